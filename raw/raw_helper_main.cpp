// raw/raw_helper_main.cpp: the RAW helper process, in which LibRaw reads
// files for Zelto (see raw/raw_helper_pool.h, which starts it).
//
// It enters its sandbox, then answers requests one at a time on descriptor 3
// until the application closes its end: each request brings an open file,
// which the helper maps read-only and hands to `LibRawReader`; the reply goes
// back on the socket and the result's bulk bytes through the pipe on
// descriptor 4. A fault inside LibRaw ends this process only.
//
// Options: --memory-limit BYTES (the address-space limit), --test-faults (a
// file whose bytes begin with "ZELTO-RAW-HELPER-FAULT:crash", ":hang" or
// ":balloon" makes the helper do that, and ":escape" makes it crash if it
// can create a socket or open a file; only tests start it so).
#include <fcntl.h>
#include <malloc.h>
#include <libraw/libraw.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "raw/libraw_reader.h"
#include "raw/raw_helper_sandbox.h"
#include "raw/raw_helper_wire.h"

namespace zelto {
namespace {

using namespace RawHelperWire;

// The whole file, mapped read-only for one request.
class FileMapping {
 public:
  explicit FileMapping(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return;
    data_ = static_cast<const std::uint8_t*>(at);
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~FileMapping() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    ::close(fd_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  LibRawReader::Bytes bytes() const { return {data_, size_}; }

 private:
  int fd_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

constexpr std::string_view kFaultMark = "ZELTO-RAW-HELPER-FAULT:";

// The test fixtures' faults: a crash as a wild write would give, a hang, and
// allocations without end.
void actOnFaultFixture(LibRawReader::Bytes file) {
  const std::string_view head(reinterpret_cast<const char*>(file.data()), file.size());
  if (!head.starts_with(kFaultMark)) return;
  const std::string_view fault = head.substr(kFaultMark.size());
  if (fault.starts_with("crash")) std::raise(SIGSEGV);
  if (fault.starts_with("hang")) {
    for (;;) ::pause();
  }
  if (fault.starts_with("escape")) {
    const int net = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int own = ::open("/etc/hostname", O_RDONLY | O_CLOEXEC);
    if (net >= 0 || own >= 0) std::raise(SIGSEGV);
  }
  if (fault.starts_with("balloon")) {
    static std::vector<std::unique_ptr<char[]>> kept;  // never freed
    for (;;) kept.emplace_back(new char[64 << 20])[0] = 1;
  }
}

// The result of the last request, kept until the application says it has
// read the bulk bytes: vmsplice hands the pipe the result's own pages.
using Result = std::variant<std::monostate, EmbeddedPreview, RawMosaic, DecodedImage>;

std::span<const std::uint8_t> bulkOf(const Result& result) {
  const auto bytes = [](const auto& v) {
    return std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof v[0]);
  };
  if (auto* p = std::get_if<EmbeddedPreview>(&result)) return bytes(p->data);
  if (auto* m = std::get_if<RawMosaic>(&result)) return bytes(m->pixels);
  if (auto* d = std::get_if<DecodedImage>(&result)) return bytes(d->rgb16);
  return {};
}

bool sendBulk(std::span<const std::uint8_t> bulk) {
  while (!bulk.empty()) {
    iovec v{const_cast<std::uint8_t*>(bulk.data()), bulk.size()};
    ssize_t n = ::vmsplice(kBulkFd, &v, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) n = ::write(kBulkFd, bulk.data(), bulk.size());
    if (n <= 0) return false;
    bulk = bulk.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

Writer okReply() {
  Writer w;
  w.u8(static_cast<std::uint8_t>(Status::ok));
  return w;
}

// Runs one operation; the reply's fields go to `w`, the result to `result`.
void run(Operation op, std::int64_t minLongEdge, LibRawReader::Bytes file, Writer& w, Result& result) {
  switch (op) {
    case Operation::metadata:
      put(w, LibRawReader::metadata(file));
      return;
    case Operation::thumbnail:
    case Operation::thumbnailAtLeast:
      result = op == Operation::thumbnail ? LibRawReader::thumbnail(file)
                                          : LibRawReader::thumbnail(file, minLongEdge);
      put(w, std::get<EmbeddedPreview>(result));
      return;
    case Operation::mosaic:
    case Operation::libRawMosaic:
      result = LibRawReader::mosaic(file, op == Operation::mosaic);
      put(w, std::get<RawMosaic>(result));
      return;
    case Operation::decode:
      result = LibRawReader::decode(file);
      put(w, std::get<DecodedImage>(result));
      return;
  }
  throw WireError("unknown operation");
}

// Answers one request; false when the application is gone or broke the
// protocol, which ends the helper.
bool answer(const Message& request, bool testFaults) {
  Reader r(request.bytes);
  const auto op = static_cast<Operation>(r.u8());
  const std::int64_t minLongEdge = r.i64();
  r.finish();
  if (request.fd < 0) return false;
  const FileMapping mapping(request.fd);
  Result result;
  Writer w = okReply();
  try {
    if (testFaults) actOnFaultFixture(mapping.bytes());
    run(op, minLongEdge, mapping.bytes(), w, result);
    w.u64(bulkOf(result).size());
  } catch (const RawError& e) {
    w = Writer();
    w.u8(static_cast<std::uint8_t>(Status::rawError));
    put(w, e);
    result = {};
  } catch (const std::bad_alloc&) {
    w = Writer();
    w.u8(static_cast<std::uint8_t>(Status::outOfMemory));
    result = {};
  }
  if (!sendMessage(kSocketFd, w.bytes())) return false;
  const auto bulk = bulkOf(result);
  if (bulk.empty()) return true;
  if (!sendBulk(bulk)) return false;
  // The application's word that the pipe is drained: the pages may go.
  const std::optional<Message> drained = receiveMessage(kSocketFd);
  return drained && drained->fd < 0;
}

int serve(bool testFaults) {
  for (;;) {
    std::optional<Message> request = receiveMessage(kSocketFd);
    if (!request) return 0;  // the application closed its end
    try {
      if (!answer(*request, testFaults)) return 0;
    } catch (const WireError&) {
      return 2;
    }
  }
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  using namespace zelto;
  std::uint64_t memoryLimit = 0;
  bool testFaults = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--memory-limit" && i + 1 < argc) memoryLimit = std::stoull(argv[++i]);
    if (arg == "--test-faults") testFaults = true;
  }
  // Nothing the application held but the two descriptors comes along.
  ::close_range(RawHelperWire::kBulkFd + 1, ~0u, 0);
  std::signal(SIGPIPE, SIG_IGN);
  // Each malloc arena reserves 64 MiB of address space; LibRaw's OpenMP
  // workers would otherwise take one each out of the memory limit.
  mallopt(M_ARENA_MAX, 4);
  RawHelperSandbox::prepareTimeZone();
  libraw_close(libraw_init(0));  // whatever LibRaw sets up once, before the filter
  if (memoryLimit > 0) RawHelperSandbox::limitMemory(memoryLimit);
  RawHelperSandbox::filterSystemCalls();
  return serve(testFaults);
}
