// raw/raw_helper_main.cpp: the RAW helper process, in which LibRaw reads
// files for Zelto (see raw/raw_helper_pool.h, which starts it).
//
// It enters its sandbox, then answers requests one at a time on descriptor 3
// until the application closes its end: each request brings an open file,
// which the helper maps read-only and hands to `LibRawReader`; the reply goes
// back on the socket, and the application copies the result's bulk bytes
// out of this process (or has them sent through the pipe on descriptor 4).
// A fault inside LibRaw ends this process only.
//
// Options: --memory-limit BYTES (the address-space limit), --test-faults (a
// file whose bytes begin with "ZELTO-RAW-HELPER-FAULT:crash", ":hang" or
// ":balloon" makes the helper do that, ":truncated" acts as a file that
// shrinks while mapped, and ":escape" makes it crash if it can create a
// socket or open a file; only tests start it so).
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The whole file, mapped read-only for one request. `populate`: every page
// is mapped at once, for reads of the whole file (an unpack), where faulting
// them in one at a time costs more than reading the file with pread.
class FileMapping {
 public:
  FileMapping(int fd, bool populate) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                      MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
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
  if (fault.starts_with("truncated")) std::raise(SIGBUS);
  if (fault.starts_with("hang")) {
    // Asleep, as a process held in the kernel is (the sandbox refuses
    // pause(), which would return at once and spin).
    for (;;) ::sleep(60);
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

// A mapped file that shrank or whose volume went away raises SIGBUS on the
// next read of a lost page: the application hears of a read error, which is
// no fault of the file's, and this helper ends (LibRaw's state is lost).
// The reply it sends, made before each request with that request's number.
std::uint8_t busErrorReply[9];

void prepareBusErrorReply(std::uint64_t number) {
  Writer w;
  putReplyHead(w, Status::readError, number);
  std::memcpy(busErrorReply, w.bytes().data(), sizeof busErrorReply);
}

void onBusError(int) {
  iovec v{busErrorReply, sizeof busErrorReply};
  msghdr msg{};
  msg.msg_iov = &v;
  msg.msg_iovlen = 1;
  (void)::sendmsg(kSocketFd, &msg, MSG_NOSIGNAL);
  ::_exit(4);
}

// The result of a request, kept until the application says it has its bulk
// bytes: it reads them from this process's memory, or vmsplice hands the
// pipe the result's own pages. Previews and decoded images keep their bytes
// in LibRaw's buffers (until LibRawReader::tidy), so they are copied once.
using Result = std::variant<std::monostate, LibRawReader::HeldPreview, RawMosaic, LibRawReader::HeldImage>;

std::span<const std::uint8_t> bulkOf(const Result& result) {
  if (auto* p = std::get_if<LibRawReader::HeldPreview>(&result)) return p->bytes;
  if (auto* m = std::get_if<RawMosaic>(&result)) {
    return std::span(reinterpret_cast<const std::uint8_t*>(m->pixels.data()), m->pixels.size() * 2);
  }
  if (auto* d = std::get_if<LibRawReader::HeldImage>(&result)) return d->samples;
  return {};
}

// Results of at most kArenaLimit bytes are copied into a memory file shared
// with the application, made once and grown when needed: the application
// maps it read-only and copies from it (sealed, it cannot shrink under the
// application's reads). It is written only while a request runs, after the
// application has taken the last result.
constexpr std::size_t kArenaLimit = std::size_t{8} << 20;

class Arena {
 public:
  // Room for `n` bytes, or null; `madeFd` is the descriptor of a new arena
  // that the reply must carry, else -1.
  std::uint8_t* reserve(std::size_t n, int& madeFd) {
    madeFd = -1;
    if (n <= size_) return data_;
    const std::size_t size = std::max<std::size_t>((n + 0xFFFF) & ~std::size_t{0xFFFF}, std::size_t{1} << 20);
    const int fd = ::memfd_create("zelto-raw-result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    void* at = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0) {
      at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (at == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
    if (data_) {
      ::munmap(data_, size_);
      ::close(fd_);
    }
    fd_ = fd;
    data_ = static_cast<std::uint8_t*>(at);
    size_ = size;
    madeFd = fd;
    return data_;
  }

 private:
  int fd_ = -1;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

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

Writer reply(Status status, std::uint64_t number) {
  Writer w;
  putReplyHead(w, status, number);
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
      result = op == Operation::thumbnail ? LibRawReader::heldThumbnail(file)
                                          : LibRawReader::heldThumbnail(file, minLongEdge);
      put(w, std::get<LibRawReader::HeldPreview>(result).preview);
      return;
    case Operation::mosaic:
    case Operation::libRawMosaic:
      result = LibRawReader::mosaic(file, op == Operation::mosaic);
      put(w, std::get<RawMosaic>(result));
      return;
    case Operation::decode:
      result = LibRawReader::heldDecode(file);
      put(w, std::get<LibRawReader::HeldImage>(result).image);
      return;
  }
  throw WireError("unknown operation");
}

// Answers one request; false when the application is gone or broke the
// protocol, which ends the helper.
bool answer(const Message& request, bool testFaults, Arena& arena) {
  Reader r(request.bytes);
  const auto [op, number, minLongEdge] = getRequest(r);
  if (request.fd < 0) return false;
  prepareBusErrorReply(number);
  const bool unpacks = op == Operation::mosaic || op == Operation::libRawMosaic || op == Operation::decode;
  const FileMapping mapping(request.fd, unpacks);
  Result result;
  Writer w = reply(Status::ok, number);
  try {
    if (testFaults) actOnFaultFixture(mapping.bytes());
    run(op, minLongEdge, mapping.bytes(), w, result);
  } catch (const RawError& e) {
    w = reply(Status::rawError, number);
    put(w, e);
    result = {};
  } catch (const std::bad_alloc&) {
    w = reply(Status::outOfMemory, number);
    result = {};
  }
  const auto bulk = bulkOf(result);
  int madeFd = -1;
  bool inArena = false;
  if (!bulk.empty() && bulk.size() <= kArenaLimit) {
    if (std::uint8_t* at = arena.reserve(bulk.size(), madeFd)) {
      std::memcpy(at, bulk.data(), bulk.size());
      inArena = true;
    }
  }
  if (w.bytes()[0] == static_cast<std::uint8_t>(Status::ok)) {
    w.u64(bulk.size());
    w.u8(inArena);
    w.u64(reinterpret_cast<std::uintptr_t>(bulk.data()));
  }
  if (!sendMessage(kSocketFd, w.bytes(), madeFd)) return false;
  if (bulk.empty() || inArena) {
    LibRawReader::tidy();  // while the application takes the reply
    return true;
  }
  // The application copies the bytes out of this process's memory itself,
  // or asks for them through the pipe where the kernel does not let it.
  // Either way its word that it has them comes before the result goes.
  std::optional<Message> word = receiveMessage(kSocketFd, kReplySpin);
  if (word && word->fd < 0 && word->bytes.size() == 1 && word->bytes[0] == kSendThroughPipe) {
    if (!sendBulk(bulk)) return false;
    word = receiveMessage(kSocketFd, kReplySpin);
  }
  LibRawReader::tidy();
  return word && word->fd < 0 && word->bytes.size() == 1 && word->bytes[0] == kBulkReceived;
}

int serve(bool testFaults) {
  Arena arena;
  for (;;) {
    // Kept awake a moment for the next request, which in a burst of
    // previews follows at once.
    std::optional<Message> request = receiveMessage(kSocketFd, kRequestSpin);
    if (!request) return 0;  // the application closed its end
    try {
      if (!answer(*request, testFaults, arena)) return 0;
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
  struct sigaction bus {};
  bus.sa_handler = onBusError;
  sigaction(SIGBUS, &bus, nullptr);
  // Each malloc arena reserves 64 MiB of address space; LibRaw's OpenMP
  // workers would otherwise take one each out of the memory limit.
  mallopt(M_ARENA_MAX, 4);
  RawHelperSandbox::prepareTimeZone();
  LibRawReader::tidy();  // the first handle, and whatever LibRaw sets up once, before the filter
  if (memoryLimit > 0) RawHelperSandbox::limitMemory(memoryLimit);
  RawHelperSandbox::filterSystemCalls();
  return serve(testFaults);
}
