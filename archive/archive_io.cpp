#include "archive/archive_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "photo/mount_info.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace {

constexpr std::size_t bufferAlignment = 16384;

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, AlignedFree>;

std::size_t roundedUp(std::size_t size) { return (size + bufferAlignment - 1) / bufferAlignment * bufferAlignment; }

Buffer allocateBuffer(std::size_t size) {
  auto* p = static_cast<unsigned char*>(std::aligned_alloc(bufferAlignment, roundedUp(size)));
  if (!p) throw std::bad_alloc();
  return Buffer(p);
}

/// The size of one buffer for a file of `fileSize` read in chunks of
/// `chunk`: the chunk, or less when the whole file and its end fit in one
/// read (a small photo's copy holds kilobytes, not four chunks).
std::size_t bufferSizeFor(std::int64_t fileSize, std::size_t chunk) {
  if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) >= chunk) return chunk;
  return std::min(chunk, roundedUp(static_cast<std::size_t>(fileSize) + 1));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now and returns close's errno (0 on success).
  int close() {
    if (fd_ < 0) return 0;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }
  void reset() { (void)close(); }

 private:
  int fd_;
};

/// The buffer pool of one copy: the reader fills free buffers, the writer
/// empties filled ones; a write failure wakes the reader.
class ChunkQueue {
 public:
  ChunkQueue(std::size_t count, std::size_t size) {
    for (std::size_t i = 0; i < count; ++i) {
      all_.push_back(allocateBuffer(size));
      free_.push_back(all_.back().get());
    }
  }

  unsigned char* takeFree() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return !free_.empty() || failure_ != 0; });
    if (failure_ != 0) return nullptr;
    unsigned char* b = free_.back();
    free_.pop_back();
    return b;
  }
  void putFree(unsigned char* b) {
    std::lock_guard g(m_);
    free_.push_back(b);
    cv_.notify_all();
  }
  void putFilled(unsigned char* b, std::size_t n) {
    std::lock_guard g(m_);
    filled_.emplace_back(b, n);
    cv_.notify_all();
  }
  /// The oldest filled buffer, or {nullptr, 0} once finished and empty.
  std::pair<unsigned char*, std::size_t> takeFilled() {
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return !filled_.empty() || finished_; });
    if (filled_.empty()) return {nullptr, 0};
    auto front = filled_.front();
    filled_.erase(filled_.begin());
    return front;
  }
  void finish() {
    std::lock_guard g(m_);
    finished_ = true;
    cv_.notify_all();
  }
  void fail(int code) {
    std::lock_guard g(m_);
    failure_ = code;
    cv_.notify_all();
  }
  int failure() const {
    std::lock_guard g(m_);
    return failure_;
  }
  bool hasFree() const {
    std::lock_guard g(m_);
    return !free_.empty();
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Buffer> all_;
  std::vector<unsigned char*> free_;
  std::vector<std::pair<unsigned char*, std::size_t>> filled_;
  bool finished_ = false;
  int failure_ = 0;
};

void writeAll(ChunkQueue& queue, int fd) {
  off_t offset = 0;
  while (true) {
    auto [buffer, count] = queue.takeFilled();
    if (!buffer) return;
    std::size_t written = 0;
    while (written < count) {
      ssize_t n = ::write(fd, buffer + written, count - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        queue.fail(errno);
        return;
      }
      written += static_cast<std::size_t>(n);
    }
    // The disk starts on the chunk now; the later sync waits for the rest.
    (void)::sync_file_range(fd, offset, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
    offset += static_cast<off_t>(count);
    queue.putFree(buffer);
  }
}

bool fsyncUnsupported(int e) { return e == ENOTSUP || e == EINVAL || e == ENOSYS; }

std::int64_t nanosOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

int openReadOnly(const std::filesystem::path& p, int extra = 0) {
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | extra);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

/// One read of up to `chunk` bytes: the count, or −errno.
ssize_t readChunk(int fd, unsigned char* buffer, std::size_t chunk) {
  while (true) {
    ssize_t n = ::read(fd, buffer, chunk);
    if (n >= 0 || errno != EINTR) return n < 0 ? -errno : n;
  }
}

/// Reads `fd` to its end in reads of `chunk` bytes, feeding `hash` and
/// `progress`. After a full chunk the next one is read into the second
/// buffer while this one is hashed (a direct read has no readahead of the
/// kernel's to hide the disk behind the hashing); after a short one, which
/// as a rule is the file's end, the next read is made in line.
/// Returns 0, or the errno of a failed read (nothing hashed past it).
int hashLoop(int fd, unsigned char* buffers[2], std::size_t chunk, Sha256& hash, const ChunkCallback& progress) {
  ssize_t n = readChunk(fd, buffers[0], chunk);
  for (int current = 0;; current ^= 1) {
    if (n <= 0) return static_cast<int>(-n);
    std::future<ssize_t> next;
    if (static_cast<std::size_t>(n) == chunk) {
      next = std::async(std::launch::async, readChunk, fd, buffers[current ^ 1], chunk);
    }
    hash.update(buffers[current], static_cast<std::size_t>(n));
    if (progress) progress(n);  // may throw: `next` waits for its read as it goes
    n = next.valid() ? next.get() : readChunk(fd, buffers[current ^ 1], chunk);
  }
}

}  // namespace

ArchiveIOError::ArchiveIOError(int code, Side side, std::string path)
    : Error(describe(code, side, path)), code(code), side(side), path(std::move(path)) {}

std::string ArchiveIOError::describe(int code, Side side, const std::string& path) {
  return std::string(sideText(side)) + " " + path + ": " + std::strerror(code) + " (errno " +
         std::to_string(code) + ")";
}

std::string hexDigest(const unsigned char* digest, std::size_t size) { return toHex(digest, size); }

CopyResult RealArchiveIO::copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                   std::int64_t chunkSize, const ChunkCallback& progress) const {
  using Side = ArchiveIOError::Side;
  const std::size_t chunk = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1));
  FileDescriptor in(openReadOnly(source));
  if (in.get() < 0) throw ArchiveIOError(errno, Side::source, source.string());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw ArchiveIOError(errno, Side::source, source.string());
  int outFd;
  do {
    outFd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (outFd < 0 && errno == EINTR);
  if (outFd < 0) throw ArchiveIOError(errno, Side::destination, destination.string());
  FileDescriptor out(outFd);
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // A file that fits in one buffer is read, then written on this thread:
  // the writer thread, which lets reading and writing overlap, starts only
  // for a file of more than one chunk (or one that grew past its buffers).
  const std::size_t bufferSize = bufferSizeFor(st.st_size, chunk);
  ChunkQueue queue(bufferSize < chunk ? 2 : 4, bufferSize);
  std::thread writer;
  auto startWriter = [&] {
    if (!writer.joinable()) writer = std::thread([&] { writeAll(queue, out.get()); });
  };
  if (bufferSize == chunk) startWriter();
  Sha256 hash;
  std::int64_t total = 0;
  std::exception_ptr failure;
  try {
    while (true) {
      if (!queue.hasFree()) startWriter();
      unsigned char* buffer = queue.takeFree();
      if (!buffer) break;
      ssize_t n = ::read(in.get(), buffer, bufferSize);
      if (n < 0) {
        int e = errno;
        queue.putFree(buffer);
        if (e == EINTR) continue;
        throw ArchiveIOError(e, Side::source, source.string());
      }
      if (n == 0) {
        queue.putFree(buffer);
        break;
      }
      hash.update(buffer, static_cast<std::size_t>(n));
      queue.putFilled(buffer, static_cast<std::size_t>(n));
      total += n;
      if (progress) progress(n);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  queue.finish();
  if (writer.joinable()) {
    writer.join();
  } else {
    writeAll(queue, out.get());
  }
  if (failure) std::rethrow_exception(failure);
  if (int e = queue.failure()) throw ArchiveIOError(e, Side::destination, destination.string());
  if (int e = out.close()) throw ArchiveIOError(e, Side::destination, destination.string());
  (void)::posix_fadvise(in.get(), 0, 0, POSIX_FADV_DONTNEED);
  return CopyResult{hash.finalHex(), total, st.st_size, nanosOf(st)};
}

std::string RealArchiveIO::hashFile(const std::filesystem::path& file, ArchiveIOError::Side side,
                                    std::int64_t chunkSize, const ChunkCallback& progress) const {
  const std::size_t chunk = static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1));
  // A read-back must come from the volume: O_DIRECT where the file system
  // takes it (aligned buffer, read length a multiple of the block size),
  // else the file's cached pages are dropped first.
  bool direct = side == ArchiveIOError::Side::destination && chunk % 4096 == 0;
  Buffer first, second;
  std::size_t readSize = 0;
  while (true) {
    FileDescriptor fd(openReadOnly(file, direct ? O_DIRECT : 0));
    if (fd.get() < 0) {
      if (direct && errno == EINVAL) {
        direct = false;
        continue;
      }
      throw ArchiveIOError(errno, side, file.string());
    }
    if (!first) {
      struct stat st {};
      readSize = bufferSizeFor(::fstat(fd.get(), &st) == 0 ? st.st_size : -1, chunk);
      first = allocateBuffer(readSize);
      second = allocateBuffer(readSize);
    }
    unsigned char* buffers[2] = {first.get(), second.get()};
    if (side == ArchiveIOError::Side::destination && !direct) {
      (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    Sha256 hash;
    bool started = false;
    ChunkCallback counting = [&](std::int64_t n) {
      started = true;
      if (progress) progress(n);
    };
    int e = hashLoop(fd.get(), buffers, readSize, hash, counting);
    if (e == EINVAL && direct && !started) {
      direct = false;  // the file system refused direct reads after all
      continue;
    }
    if (e != 0) throw ArchiveIOError(e, side, file.string());
    return hash.finalHex();
  }
}

int ArchiveIO::syncFolder(const std::filesystem::path& folder) const { return syncFolderErrno(folder); }

int RealArchiveIO::syncFolder(const std::filesystem::path& folder) const {
  return syncFolderErrno(folder, calls_.fsyncFolder);
}

int RealArchiveIO::syncFile(const std::filesystem::path& file) const {
  FileDescriptor fd(openReadOnly(file));
  if (fd.get() < 0) return errno;
  if (calls_.fsync(fd.get()) != 0 && !fsyncUnsupported(errno)) return errno;
  // The copy is on the volume now; forget its pages so a read-back cannot
  // be answered from this machine's memory.
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  return fd.close();
}

std::string fileSHA256(const std::filesystem::path& file, std::int64_t chunkSize) {
  return RealArchiveIO().hashFile(file, ArchiveIOError::Side::source, chunkSize, nullptr);
}

std::optional<std::int64_t> RealArchiveIO::freeSpace(const std::filesystem::path& location) const {
  std::filesystem::path p = location;
  std::error_code ec;
  while (!std::filesystem::exists(p, ec) && p != p.root_path() && p.has_relative_path()) {
    p = p.parent_path();
  }
  return MountInfo::availableCapacity(p.string());
}

bool RealArchiveIO::isVolumeConnected(const std::filesystem::path& volumeRoot) const {
  struct Answer {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> value;
  };
  auto answer = std::make_shared<Answer>();
  // Detached: a dead hard-mounted share may never return from stat().
  std::thread([answer, path = volumeRoot.string()] {
    bool connected = MountInfo::isAvailableDirectory(path);
    std::lock_guard g(answer->m);
    answer->value = connected;
    answer->cv.notify_all();
  }).detach();
  std::unique_lock g(answer->m);
  answer->cv.wait_for(g, std::chrono::milliseconds(volumeCheckTimeoutMs), [&] { return answer->value.has_value(); });
  return answer->value.value_or(false);
}

}  // namespace zelto
