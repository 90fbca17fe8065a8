#include "platform/fs/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace zelto {

namespace {

constexpr std::size_t kReadLimit = 4096;
// Takes made again when the file found went from its place before its
// lock was held (its holder let go, or took over from an ended one).
constexpr int kTakes = 4;

enum class Locking { held, free, unsupported };

// Takes the open's write lock (a read lock when it is open for reading
// only: it still meets a holder's write lock), without waiting.
Locking lockOpen(int fd, bool forWriting, int& error) {
  struct flock whole {};
  whole.l_type = forWriting ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  int r;
  while ((r = ::fcntl(fd, F_OFD_SETLK, &whole)) != 0 && errno == EINTR) {
  }
  if (r == 0) return Locking::free;
  error = errno;
  return error == EAGAIN || error == EACCES ? Locking::held : Locking::unsupported;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool notAFileError(int e) { return e == EISDIR || e == ELOOP || e == ENXIO || e == ENOTDIR; }

}  // namespace

LockFile LockFile::take(const std::filesystem::path& path) {
  for (int i = 0; i < kTakes; ++i) {
    LockFile lock(path, State::failed, 0);
    lock.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    lock.made_ = lock.fd_ >= 0;
    bool forWriting = true;
    if (!lock.made_ && errno == EEXIST) {
      // O_NONBLOCK: a pipe at the lock's place must not hold the take.
      lock.fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (lock.fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        lock.error_ = errno;
        forWriting = false;
        lock.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      }
      if (lock.fd_ < 0 && errno == ENOENT) continue;  // gone meanwhile: make it
    } else if (!lock.made_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      return LockFile(path, State::readOnly, errno);  // nothing there, and nothing can be made
    }
    if (lock.fd_ < 0) {
      lock.error_ = errno;
      lock.state_ = notAFileError(lock.error_) ? State::notAFile : forWriting ? State::failed : State::readOnly;
      return lock;
    }
    struct stat st {};
    if (::fstat(lock.fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      lock.error_ = S_ISREG(st.st_mode) ? errno : 0;
      lock.close();
      lock.state_ = State::notAFile;
      return lock;
    }
    lock.readFound();
    int lockError = 0;
    switch (lockOpen(lock.fd_, forWriting, lockError)) {
      case Locking::held:
        lock.state_ = State::held;
        return lock;
      case Locking::unsupported:
        lock.state_ = State::unsupported;
        lock.error_ = lockError;
        return lock;
      case Locking::free:
        break;
    }
    if (!lock.stillAtItsPlace()) continue;  // its holder let go of it as we opened it
    if (!forWriting) {
      // The read lock stays until replace() or a let-go: no writer takes
      // the file meanwhile.
      lock.state_ = State::readOnly;
      return lock;
    }
    lock.state_ = State::taken;
    lock.owned_ = true;
    return lock;
  }
  // The file went from its place at each take: others take and let go of it.
  return LockFile(path, State::held, 0);
}

void LockFile::readFound() {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    written_ = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                         std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  }
  contents_.resize(kReadLimit);
  std::size_t done = 0;
  while (done < kReadLimit) {
    const ssize_t n = ::pread(fd_, contents_.data() + done, kReadLimit - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  contents_.resize(done);
}

bool LockFile::stillAtItsPlace() const {
  struct stat mine {}, there {};
  return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &there) == 0 && sameFile(mine, there);
}

bool LockFile::write(std::string_view text) {
  if (fd_ < 0 || (state_ != State::taken && state_ != State::unsupported)) return false;
  if (::ftruncate(fd_, 0) != 0) {
    error_ = errno;
    return false;
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  owned_ = true;
  return true;
}

LockFile::State LockFile::replace() {
  if (state_ != State::readOnly || fd_ < 0) return state_;
  // Of the takes that found this file, the one that holds it exclusively
  // replaces it: a flock, which an open for reading may take, and which
  // the open-file-description locks do not meet.
  int r;
  while ((r = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    if (errno == EWOULDBLOCK) return becomeHeld();  // another take replaces it now
    error_ = errno;
    close();
    return state_;
  }
  if (!stillAtItsPlace()) return becomeHeld();  // replaced already, by a take that let go of it since
  std::string name = path_.string() + ".new-XXXXXX";
  const int fresh = ::mkostemp(name.data(), O_CLOEXEC);
  if (fresh < 0) {
    error_ = errno;
    close();
    return state_;
  }
  int lockError = 0;
  const bool ready = ::fchmod(fresh, 0644) == 0 && lockOpen(fresh, true, lockError) == Locking::free;
  if (!ready || ::rename(name.c_str(), path_.c_str()) != 0) {
    error_ = ready ? errno : lockError != 0 ? lockError : errno;
    ::unlink(name.c_str());
    ::close(fresh);
    close();
    return state_;
  }
  // The old file's read lock (and flock) go with its open, once the new
  // file holds the place.
  close();
  fd_ = fresh;
  state_ = State::taken;
  error_ = 0;
  owned_ = true;
  return state_;
}

LockFile::State LockFile::becomeHeld() {
  close();
  state_ = State::held;
  return state_;
}

bool LockFile::touch() {
  if (fd_ < 0 || (state_ != State::taken && !(state_ == State::unsupported && owned_))) return false;
  if (::futimens(fd_, nullptr) == 0) return true;
  error_ = errno;
  return false;
}

bool LockFile::removeFound() {
  if (state_ != State::held && state_ != State::unsupported) return false;
  const bool removed = stillAtItsPlace() && ::unlink(path_.c_str()) == 0;
  close();
  return removed;
}

void LockFile::release() {
  // Removed while still held, so that a take that opens it meanwhile finds
  // it gone from its place once it gets the lock, and takes again.
  if (owned_ && stillAtItsPlace()) ::unlink(path_.c_str());
  close();
}

void LockFile::leave() { close(); }

void LockFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owned_ = false;
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)),
      state_(other.state_),
      error_(other.error_),
      fd_(std::exchange(other.fd_, -1)),
      made_(other.made_),
      owned_(std::exchange(other.owned_, false)),
      contents_(std::move(other.contents_)),
      written_(other.written_) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    state_ = other.state_;
    error_ = other.error_;
    fd_ = std::exchange(other.fd_, -1);
    made_ = other.made_;
    owned_ = std::exchange(other.owned_, false);
    contents_ = std::move(other.contents_);
    written_ = other.written_;
  }
  return *this;
}

LockFile::~LockFile() { release(); }

}  // namespace zelto
