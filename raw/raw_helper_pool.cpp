#include "raw/raw_helper_pool.h"

#include <fcntl.h>
#include <libraw/libraw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/core/warm_memory.h"
#include "raw/raw_file_opener.h"
#include "raw/raw_helper_wire.h"

extern char** environ;

namespace zelto {

using std::filesystem::path;
using namespace RawHelperWire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kHelperName = "zelto_raw_helper";
constexpr std::size_t kMaxRemembered = 4096;
constexpr int kPipeBytes = 1 << 20;

// The kinds of operation a failure is remembered for.
enum Kind { kMetadata, kThumbnail, kMosaic, kDecode };

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

RawError helperFailure(const path& file, const std::string& what) {
  return RawError::unpackFailed(-1, "the RAW helper " + what, file);
}

std::string seconds(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// A descriptor moved to at least `minimum`, so that placing the helper's
// descriptors at 3 and 4 cannot overwrite one with the other.
UniqueFd above(int fd, int minimum) {
  UniqueFd moved(::fcntl(fd, F_DUPFD_CLOEXEC, minimum));
  ::close(fd);
  return moved;
}

}  // namespace

// The file as opened here, closed on the opener's thread (closing waits on
// the file's volume too).
struct RawHelperPool::OpenFile {
  int fd = -1;
  Stamp stamp;
  OpenFile(int fd, Stamp stamp) : fd(fd), stamp(stamp) {}
  ~OpenFile() { RawFileOpener::shared().close(fd); }
  OpenFile(OpenFile&& o) noexcept : fd(std::exchange(o.fd, -1)), stamp(o.stamp) {}
  OpenFile& operator=(OpenFile&&) = delete;
};

struct RawHelperPool::Request {
  Operation op;
  std::int64_t minLongEdge = 0;
  int kind = kMetadata;
  std::chrono::milliseconds timeout;
};

// One running helper: its process, the application's end of its socket and
// the read end of its bulk pipe.
struct RawHelperPool::Helper {
  pid_t pid = -1;
  UniqueFd socket;
  UniqueFd bulk;
  // The helper's result arena, mapped read-only here.
  const std::uint8_t* arena = nullptr;
  std::size_t arenaSize = 0;

  ~Helper() {
    end();
    unmapArena();
  }

  void unmapArena() {
    if (arena) ::munmap(const_cast<std::uint8_t*>(arena), arenaSize);
    arena = nullptr;
    arenaSize = 0;
  }

  // Maps the arena the helper made; it must be sealed against shrinking, so
  // that no read of it here can fault.
  void adoptArena(int fd) {
    const UniqueFd owned(fd);
    const int seals = ::fcntl(fd, F_GET_SEALS);
    struct stat st {};
    if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(fd, &st) != 0 || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxBulk) {
      throw WireError("result arena not sealed");
    }
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) throw WireError("result arena cannot be mapped");
    unmapArena();
    arena = static_cast<const std::uint8_t*>(at);
    arenaSize = static_cast<std::size_t>(st.st_size);
  }

  // Kills and reaps the process; what ended it, for the message.
  std::string end() {
    if (pid < 0) return {};
    int status = 0;
    pid_t got = 0;
    // A helper that closed its socket is on its way out: give it a moment.
    for (int i = 0; i < 200 && (got = ::waitpid(pid, &status, WNOHANG)) == 0; ++i) {
      if (i == 0) {
        pollfd p{socket.get(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP)) break;  // still serving: kill it
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (got == 0) {
      ::kill(pid, SIGKILL);
      got = ::waitpid(pid, &status, 0);
    }
    pid = -1;
    socket.reset();
    bulk.reset();
    if (got <= 0) return "ended";
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      const char* name = sigdescr_np(sig);  // thread-safe, unlike strsignal
      return "ended with signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    return "ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
};

namespace {

// Waits until `fd` is readable or `deadline` passes; false on time-out.
// `spin`: spins that long before sleeping (see RawHelperWire::kReplySpin).
bool readable(int fd, Clock::time_point deadline, std::chrono::microseconds spin = {}) {
  const auto ready = [fd] {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  };
  if (spinUntil(spin, ready)) return true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read that follows reports it
  }
}

enum class Outcome { ok, timedOut, gone };

// Fills `out` from the pipe before `deadline`.
Outcome readBulk(int fd, std::span<std::uint8_t> out, Clock::time_point deadline) {
  while (!out.empty()) {
    if (!readable(fd, deadline)) return Outcome::timedOut;
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Outcome::gone;
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return Outcome::ok;
}

// The bytes at `address` in the helper's memory, copied into `out`; false
// where the kernel does not allow it or the range is not all there.
bool copyFromHelper(pid_t pid, std::uint64_t address, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    iovec local{out.data() + done, out.size() - done};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)), out.size() - done};
    const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Where a result's bulk bytes go: `bytes` of them into one vector of the
// result, either copied from memory in one pass (`assign`, from the arena,
// where they are all present) or taken in as they come (`fill`: the vector
// grows a piece at a time, each piece filled from `source` before the next
// is added, so that a claim without bytes behind it costs no memory).
struct RawHelperPool::Bulk {
  using Source = std::function<bool(std::span<std::uint8_t> piece, std::size_t offset)>;
  std::size_t bytes = 0;
  std::function<void(const std::uint8_t*)> assign;
  std::function<bool(const Source&)> fill;
};

namespace {

constexpr std::size_t kPieceBytes = std::size_t{8} << 20;

template <typename T>
RawHelperPool::Bulk bulkInto(std::vector<T>& v, std::uint64_t bytes) {
  if (bytes % sizeof(T) != 0 || bytes > kMaxBulk) throw WireError("bulk size does not match the result");
  const std::size_t count = static_cast<std::size_t>(bytes / sizeof(T));
  return {static_cast<std::size_t>(bytes),
          [&v, count](const std::uint8_t* from) {
            const T* first = reinterpret_cast<const T*>(from);
            v.assign(first, first + count);
          },
          [&v, count](const RawHelperPool::Bulk::Source& source) {
            v.clear();
            v.reserve(count);  // address space only: pages come as pieces are filled
            while (v.size() < count) {
              const std::size_t at = v.size();
              v.resize(at + std::min(count - at, kPieceBytes / sizeof(T)));
              const std::span<std::uint8_t> piece(reinterpret_cast<std::uint8_t*>(v.data() + at),
                                                  (v.size() - at) * sizeof(T));
              if (!source(piece, at * sizeof(T))) return false;
            }
            return true;
          }};
}

// The bulk bytes a reply announces, checked against the result's fields.
void expectBulk(bool fits) {
  if (!fits) throw WireError("bulk size does not match the result");
}

// Pixels of a result, checked against what any sensor gives.
std::uint64_t pixelsOf(std::int64_t width, std::int64_t height) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxPixels) throw WireError("result larger than any photo");
  return pixels;
}

// A helper's failure on one attempt, for which another helper is tried.
struct AttemptFailed {
  RawError error;
};

std::string replyFault(ReceiveFault fault) {
  switch (fault) {
    case ReceiveFault::tooLarge:
      return "sent a reply larger than the " + std::to_string(kMaxMessage >> 10) + " KiB allowed, and was stopped";
    case ReceiveFault::descriptors:
      return "sent a reply with more than one descriptor, and was stopped";
    case ReceiveFault::gone:
      break;
  }
  return {};
}

}  // namespace

RawHelperPool::RawHelperPool(Options options) : options_(std::move(options)) {
  // Each starts in the background; one that cannot start is reported by
  // the first read that needs it.
  for (std::size_t i = 0; i < std::min(options_.warm, options_.maxIdle); ++i) {
    try {
      idle_.push_back(start({}));
    } catch (const RawError&) {
      break;
    }
  }
}

RawHelperPool::~RawHelperPool() = default;

namespace {
std::mutex& sharedMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<RawHelperPool>& sharedPool() {
  static auto* p = new std::shared_ptr<RawHelperPool>;
  return *p;
}
}  // namespace

std::shared_ptr<RawHelperPool> RawHelperPool::shared() {
  std::lock_guard lock(sharedMutex());
  if (!sharedPool()) sharedPool() = std::make_shared<RawHelperPool>(Options{.warm = 2});
  return sharedPool();
}

void RawHelperPool::setShared(std::shared_ptr<RawHelperPool> pool) {
  std::shared_ptr<RawHelperPool> old;
  {
    std::lock_guard lock(sharedMutex());
    old = std::exchange(sharedPool(), std::move(pool));
  }
}

path RawHelperPool::helperPath() {
  std::error_code ec;
  const path beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / kHelperName;
  if (!ec && ::access(beside.c_str(), X_OK) == 0) return beside;
#ifdef ZELTO_RAW_HELPER_BUILD_PATH
  if (::access(ZELTO_RAW_HELPER_BUILD_PATH, X_OK) == 0) return ZELTO_RAW_HELPER_BUILD_PATH;
#endif
  return beside;
}

std::size_t RawHelperPool::helpersStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::unique_ptr<RawHelperPool::Helper> RawHelperPool::acquire(const path& file) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto helper = std::move(idle_.back());
      idle_.pop_back();
      return helper;
    }
  }
  return start(file);
}

std::unique_ptr<RawHelperPool::Helper> RawHelperPool::start(const path& file) {
  int sv[2], pp[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    throw helperFailure(file, std::string("cannot be started: ") + std::strerror(errno));
  }
  UniqueFd ours = above(sv[0], 0), theirs = above(sv[1], kBulkFd + 1);
  if (::pipe2(pp, O_CLOEXEC) != 0) {
    throw helperFailure(file, std::string("cannot be started: ") + std::strerror(errno));
  }
  UniqueFd bulkIn = above(pp[0], 0), bulkOut = above(pp[1], kBulkFd + 1);
  (void)::fcntl(bulkOut.get(), F_SETPIPE_SZ, kPipeBytes);

  const path program = options_.helper.empty() ? helperPath() : options_.helper;
  const std::string limit = std::to_string(options_.memoryLimit);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--memory-limit"),
                             const_cast<char*>(limit.c_str())};
  if (options_.testFaults) argv.push_back(const_cast<char*>("--test-faults"));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kSocketFd);
  posix_spawn_file_actions_adddup2(&actions, bulkOut.get(), kBulkFd);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) throw helperFailure(file, "cannot be started (" + program.string() + ": " + std::strerror(r) + ")");
  auto helper = std::make_unique<Helper>();
  helper->pid = pid;
  helper->socket = std::move(ours);
  helper->bulk = std::move(bulkIn);
  std::lock_guard lock(mutex_);
  ++started_;
  return helper;
}

void RawHelperPool::release(std::unique_ptr<Helper> helper) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < options_.maxIdle) idle_.push_back(std::move(helper));
  // else it ends here: its socket closes and it is reaped
}

void RawHelperPool::remember(const OpenFile& f, int kind, const RawError& e) {
  std::lock_guard lock(mutex_);
  if (failed_.size() >= kMaxRemembered) failed_.clear();
  failed_.insert_or_assign({e.path.native(), kind}, Failure{f.stamp, e});
}

RawHelperPool::OpenFile RawHelperPool::open(const path& file, const Request& request) {
  std::optional<RawFileOpener::Opened> opened =
      RawFileOpener::shared().open(file, Clock::now() + request.timeout);
  if (!opened) {
    throw RawError::openFailed(LIBRAW_IO_ERROR,
                               "the file could not be opened within " + seconds(request.timeout) +
                                   ": its volume does not answer",
                               file);
  }
  if (opened->fd < 0 && (opened->error == ENOENT || opened->error == ENOTDIR)) throw RawError::missing(file);
  if (opened->fd < 0) throw RawError::openFailed(-1, std::strerror(opened->error), file);
  OpenFile f{opened->fd, {}};
  const struct stat& st = opened->status;
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    throw RawError::openFailed(LIBRAW_IO_ERROR, libraw_strerror(LIBRAW_IO_ERROR), file);
  }
  f.stamp = {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
  return f;
}

template <typename Result, typename Read>
Result RawHelperPool::call(const path& file, const Request& request, Read&& read) {
  keepFreedMemoryWarm();  // results of megabytes, freed per file
  const OpenFile f = open(file, request);
  {
    std::lock_guard lock(mutex_);
    if (auto it = failed_.find({file.native(), request.kind});
        it != failed_.end() && it->second.stamp == f.stamp) {
      throw it->second.error;
    }
  }
  // A helper can be killed or stopped from outside: the file is tried once
  // more, in another helper, before its failure is believed.
  try {
    return attempt<Result>(file, f, request, read);
  } catch (const AttemptFailed&) {
  }
  try {
    return attempt<Result>(file, f, request, read);
  } catch (const AttemptFailed& second) {
    remember(f, request.kind, second.error);
    throw second.error;
  }
}

template <typename Result, typename Read>
Result RawHelperPool::attempt(const path& file, const OpenFile& f, const Request& request, Read&& read) {
  RawHelperWire::Request sent{request.op, 0, request.minLongEdge};
  {
    std::lock_guard lock(mutex_);
    sent.number = ++requests_;
  }
  Writer w;
  put(w, sent);
  std::unique_ptr<Helper> helper = acquire(file);
  // A helper that went away while idle (nothing of this file reached it)
  // is replaced once.
  if (!sendMessage(helper->socket.get(), w.bytes(), f.fd)) {
    helper.reset();
    helper = acquire(file);
    if (!sendMessage(helper->socket.get(), w.bytes(), f.fd)) {
      throw AttemptFailed{helperFailure(file, "stopped before it read the file (" + helper->end() + ")")};
    }
  }

  const auto deadline = Clock::now() + request.timeout;
  const auto fail = [&](const std::string& what) { return AttemptFailed{helperFailure(file, what)}; };
  const auto timedOut = [&] {
    helper->end();
    return fail("did not finish within " + seconds(request.timeout) + " and was stopped");
  };
  if (!readable(helper->socket.get(), deadline, kReplySpin)) throw timedOut();
  ReceiveFault fault = ReceiveFault::gone;
  std::optional<Message> reply = receiveMessage(helper->socket.get(), {}, &fault);
  if (!reply) {
    const std::string said = replyFault(fault);
    const std::string ended = helper->end();
    throw fail(said.empty() ? ended + " while reading the file" : said);
  }
  UniqueFd arenaFd(reply->fd);
  try {
    Reader r(reply->bytes);
    const Status status = getReplyHead(r, sent.number);
    if (status == Status::rawError) {
      const RawError e = getError(r);
      r.finish();
      // LibRaw out of memory: its answer stands, the helper's heap goes.
      if (e.code == LIBRAW_UNSUFFICIENT_MEMORY) {
        helper->end();
      } else {
        release(std::move(helper));
      }
      throw RawError(e.kase, e.code, e.message, file);
    }
    if (status == Status::outOfMemory) {
      r.finish();
      helper->end();
      throw fail("exceeded its memory limit of " + std::to_string(options_.memoryLimit >> 20) + " MiB");
    }
    if (status == Status::readError) {
      r.finish();
      helper->end();
      throw RawError::unpackFailed(LIBRAW_IO_ERROR, libraw_strerror(LIBRAW_IO_ERROR), file);
    }
    Result result;
    const Bulk into = read(r, result, static_cast<std::uint64_t>(f.stamp.size));
    const bool inArena = r.u8() != 0;
    const std::uint64_t address = r.u64();
    r.finish();
    if (arenaFd.get() >= 0) helper->adoptArena(arenaFd.release());
    if (inArena) {
      if (!helper->arena || into.bytes > helper->arenaSize) throw WireError("result outside its arena");
      into.assign(helper->arena);
    } else if (into.bytes > 0) {
      const auto say = [&](std::uint8_t word) { return sendMessage(helper->socket.get(), std::span(&word, 1)); };
      const auto fromMemory = [&](std::span<std::uint8_t> piece, std::size_t offset) {
        return copyFromHelper(helper->pid, address + offset, piece);
      };
      if (!options_.readHelperMemory || !into.fill(fromMemory)) {
        if (!say(kSendThroughPipe)) throw fail(helper->end() + " while handing over the result");
        Outcome got = Outcome::ok;
        into.fill([&](std::span<std::uint8_t> piece, std::size_t) {
          got = readBulk(helper->bulk.get(), piece, deadline);
          return got == Outcome::ok;
        });
        if (got == Outcome::timedOut) throw timedOut();
        if (got == Outcome::gone) throw fail(helper->end() + " while handing over the result");
      }
      if (!say(kBulkReceived)) {
        helper->end();
        return result;
      }
    }
    release(std::move(helper));
    return result;
  } catch (const WireError& e) {
    helper->end();
    throw fail(std::string("answered with a damaged reply (") + e.what() + ")");
  } catch (const std::bad_alloc&) {
    helper->end();
    throw RawError::unpackFailed(LIBRAW_UNSUFFICIENT_MEMORY, "the result does not fit in memory", file);
  }
}

RawMetadata RawHelperPool::metadata(const path& file) {
  return call<RawMetadata>(file, {Operation::metadata, 0, kMetadata, options_.readTimeout},
                           [](Reader& r, RawMetadata& out, std::uint64_t) {
                             out = getMetadata(r);
                             expectBulk(r.u64() == 0);
                             return Bulk{};
                           });
}

namespace {
// A JPEG preview is bytes of the file; a bitmap at most 3 colours of 16
// bits per pixel.
RawHelperPool::Bulk readPreview(Reader& r, EmbeddedPreview& out, std::uint64_t fileSize) {
  out = getPreview(r);
  const std::uint64_t bytes = r.u64();
  const std::uint64_t most = out.format == EmbeddedPreview::Format::jpeg
                                 ? fileSize
                                 : pixelsOf(out.width, out.height) * 3 * 2;
  expectBulk(bytes > 0 && bytes <= most);
  return bulkInto(out.data, bytes);
}
}  // namespace

EmbeddedPreview RawHelperPool::thumbnail(const path& file) {
  return call<EmbeddedPreview>(file, {Operation::thumbnail, 0, kThumbnail, options_.readTimeout},
                               readPreview);
}

EmbeddedPreview RawHelperPool::thumbnail(const path& file, std::int64_t minLongEdge) {
  return call<EmbeddedPreview>(
      file, {Operation::thumbnailAtLeast, minLongEdge, kThumbnail, options_.readTimeout}, readPreview);
}

RawMosaic RawHelperPool::mosaic(const path& file, bool ownCanonDecoder) {
  const Operation op = ownCanonDecoder ? Operation::mosaic : Operation::libRawMosaic;
  return call<RawMosaic>(file, {op, 0, kMosaic, options_.unpackTimeout},
                         [](Reader& r, RawMosaic& out, std::uint64_t) {
                           out = getMosaic(r);
                           const std::uint64_t bytes = r.u64();
                           const std::uint64_t pixels = pixelsOf(out.width, out.height);
                           expectBulk(bytes == 0 || (out.pattern && bytes == pixels * 2));
                           return bulkInto(out.pixels, bytes);
                         });
}

DecodedImage RawHelperPool::decode(const path& file) {
  return call<DecodedImage>(file, {Operation::decode, 0, kDecode, options_.unpackTimeout},
                            [](Reader& r, DecodedImage& out, std::uint64_t) {
                              out = getDecoded(r);
                              const std::uint64_t bytes = r.u64();
                              // R G B, 16 bits each, for every pixel: what a decode
                              // answers and every reader of the image takes.
                              const std::uint64_t pixels = pixelsOf(out.width, out.height);
                              expectBulk(pixels > 0 && bytes == pixels * 3 * 2);
                              return bulkInto(out.rgb16, bytes);
                            });
}

}  // namespace zelto
