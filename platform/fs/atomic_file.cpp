#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <algorithm>
#include <vector>

#include "platform/fs/fs_error.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;

// Temporaries are ".<name>.tmp-<pid>-XXXXXX", so one left by a killed
// process can be told from one still being written.
std::string temporaryPrefix(const fs::path& destination) {
  return "." + destination.filename().string() + ".tmp-";
}

bool processIsRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporaries of `destination` older than a minute whose
// process has ended (a kill -9 in the middle of a write leaves them).
void sweepStaleTemporaries(const fs::path& folder, const fs::path& destination) {
  const std::string prefix = temporaryPrefix(destination);
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    pid_t pid = 0;
    const auto [next, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed != std::errc() || pid <= 0 || next == rest.data() + rest.size() || *next != '-' ||
        processIsRunning(pid)) {
      continue;
    }
    std::error_code timeError;
    const auto written = it->last_write_time(timeError);
    if (timeError || written > cutoff) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  std::filesystem::path folder = destination_.parent_path();
  if (folder.empty()) folder = ".";
  sweepStaleTemporaries(folder, destination_);
  std::string pattern = (folder / (temporaryPrefix(destination_) + std::to_string(getpid()) +
                                   "-XXXXXX")).string();
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw FsError::fromErrno(errno, "create a file in", folder);
  temp_ = pattern;
  struct stat old {};
  mode_t mode = 0644;
  if (stat(destination_.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FsError::fromErrno(errno, "write", destination_);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void AtomicFile::commit() {
  if (fsync(fd_) != 0) throw FsError::fromErrno(errno, "write", destination_);
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw FsError::fromErrno(errno, "write", destination_);
  if (rename(temp_.c_str(), destination_.c_str()) != 0) {
    throw FsError::fromErrno(errno, "replace", destination_);
  }
  committed_ = true;
  std::filesystem::path folder = destination_.parent_path();
  int dirfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);  // the rename is done; a failed folder sync only weakens durability
    close(dirfd);
  }
}

void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes) {
  AtomicFile file(destination);
  file.write(bytes);
  file.commit();
}

void readFileInPieces(const std::filesystem::path& path, std::size_t pieceSize,
                      const std::function<void(std::string_view)>& piece) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FsError::fromErrno(errno, "read", path);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buf(std::max<std::size_t>(pieceSize, 1));
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      throw FsError::fromErrno(e, "read", path);
    }
    if (n == 0) break;
    try {
      piece(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    } catch (...) {
      close(fd);
      throw;
    }
  }
  close(fd);
}

std::string readFile(const std::filesystem::path& path) {
  std::string out;
  readFileInPieces(path, 1 << 16, [&](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace zelto
