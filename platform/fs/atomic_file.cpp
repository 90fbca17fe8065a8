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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs/fs_error.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;

// Temporaries are ".<name>.tmp-<pid>-XXXXXX", so one left by a killed
// process can be told from one still being written.
constexpr std::string_view kTemporaryMark = ".tmp-";

std::string temporaryPrefix(const fs::path& destination) {
  return "." + destination.filename().string() + std::string(kTemporaryMark);
}

bool processIsRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The file name and writer of a temporary's name; nothing for other names.
struct TemporaryName {
  std::string_view file;
  pid_t pid = 0;
};

std::optional<TemporaryName> parseTemporary(std::string_view name) {
  const auto random = name.rfind('-');
  if (!name.starts_with('.') || random == std::string_view::npos || random < kTemporaryMark.size()) {
    return std::nullopt;
  }
  const auto mark = name.rfind(kTemporaryMark, random - kTemporaryMark.size());
  if (mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view digits = name.substr(mark + kTemporaryMark.size(), random - mark - kTemporaryMark.size());
  pid_t pid = 0;
  const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (parsed != std::errc() || pid <= 0 || end != digits.data() + digits.size()) return std::nullopt;
  return TemporaryName{name.substr(1, mark - 1), pid};
}

}  // namespace

// Removes the temporaries of `names` older than a minute whose process has
// ended (a kill -9 in the middle of a write leaves them).
namespace {

// The process's file mode creation mask, read without setting it: a mask
// set to read it and set back races with another thread doing the same
// (files written side by side), which can leave the process with no mask at
// all. Read as the kernel reports it; where it does not, read once.
mode_t processMask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view kField = "Umask:";
    if (!line.starts_with(kField)) continue;
    std::size_t at = kField.size();
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value, 8);
    if (error == std::errc() && end != line.data() + at) return static_cast<mode_t>(value & 0777);
    break;
  }
  static const mode_t once = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }();
  return once;
}

}  // namespace

void sweepStaleTemporaries(const fs::path& folder, const std::set<std::string>& names) {
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto temporary = parseTemporary(name);
    if (!temporary || !names.count(std::string(temporary->file)) || processIsRunning(temporary->pid)) continue;
    std::error_code timeError;
    const auto written = it->last_write_time(timeError);
    if (timeError || written > cutoff) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

AtomicFile::AtomicFile(std::filesystem::path destination, Sweep sweep) : destination_(std::move(destination)) {
  std::filesystem::path folder = destination_.parent_path();
  if (folder.empty()) folder = ".";
  if (sweep == Sweep::now) sweepStaleTemporaries(folder, {destination_.filename().string()});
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
    mode &= ~processMask();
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

void AtomicFile::startFlush() noexcept {
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: flush waits either way
}

void AtomicFile::flush() {
  if (fd_ < 0) return;
  if (fsync(fd_) != 0) throw FsError::fromErrno(errno, "write", destination_);
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw FsError::fromErrno(errno, "write", destination_);
}

void AtomicFile::commit(FolderSync folder) {
  flush();
  if (rename(temp_.c_str(), destination_.c_str()) != 0) {
    throw FsError::fromErrno(errno, "replace", destination_);
  }
  committed_ = true;
  if (folder == FolderSync::now) syncFolder(destination_.parent_path());
}

bool folderSyncUnsupported(int code) noexcept {
  switch (code) {
    case EINVAL: case EROFS: case ENOTSUP: case ENOSYS: case EBADF:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return true;
    default:
      return false;
  }
}

int syncFolderErrno(const std::filesystem::path& folder, int (*fsync)(int)) noexcept {
  int dirfd;
  do {
    dirfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dirfd < 0 && errno == EINTR);
  if (dirfd < 0) return errno;
  int code = 0;
  while (fsync(dirfd) != 0) {
    if (errno == EINTR) continue;
    code = folderSyncUnsupported(errno) ? 0 : errno;
    break;
  }
  close(dirfd);
  return code;
}

void syncFolder(const std::filesystem::path& folder) { (void)syncFolderErrno(folder); }

void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes) {
  AtomicFile file(destination);
  file.write(bytes);
  file.commit();
}

namespace {

// What a status says the file is, for a refusal's text.
std::string_view kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1 << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

FsError notRegular(const fs::path& path, mode_t mode) {
  return FsError(FsError::Case::notRegularFile, path,
                 "Could not read \"" + path.string() + "\": it is " + std::string(kindOf(mode)) +
                     ", not a regular file, and was left alone");
}

FsError tooLarge(const fs::path& path, std::uint64_t maxBytes) {
  return FsError(FsError::Case::tooLarge, path,
                 "Could not read \"" + path.string() + "\": it is larger than " + sizeText(maxBytes) +
                     ", the most such a file may hold, and was left alone");
}

std::optional<FsError> refusalOf(const fs::path& path, const struct stat& st, std::uint64_t maxBytes) {
  if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge(path, maxBytes);
  return std::nullopt;
}

struct ReadDescriptor {
  int fd = -1;
  ~ReadDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<FsError> readRefusal(const fs::path& path, std::uint64_t maxBytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return refusalOf(path, st, maxBytes);
}

int openRegularFile(const fs::path& path, std::uint64_t maxBytes) {
  // The status is looked at before the file is opened, so that opening a
  // device has no effect of its own; the descriptor's own status is then
  // checked again, in case the name was replaced in between. Opening never
  // blocks: a named pipe without a writer would otherwise hold the reader.
  if (auto refusal = readRefusal(path, maxBytes)) throw *refusal;
  ReadDescriptor in;
  in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in.fd < 0) throw FsError::fromErrno(errno, "read", path);
  struct stat st {};
  if (fstat(in.fd, &st) != 0) throw FsError::fromErrno(errno, "read", path);
  if (auto refusal = refusalOf(path, st, maxBytes)) throw *refusal;
  fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
  return std::exchange(in.fd, -1);
}

RegularFile::RegularFile(const fs::path& path, std::uint64_t maxBytes) : fd_(openRegularFile(path, maxBytes)) {}

RegularFile::~RegularFile() { close(fd_); }

std::string RegularFile::name() const { return "/proc/self/fd/" + std::to_string(fd_); }

void readFileInPieces(const std::filesystem::path& path, std::size_t pieceSize,
                      const std::function<void(std::string_view)>& piece, std::uint64_t maxBytes) {
  const RegularFile in(path, maxBytes);
  posix_fadvise(in.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buf(std::max<std::size_t>(pieceSize, 1));
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(in.fd(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FsError::fromErrno(errno, "read", path);
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > maxBytes) throw tooLarge(path, maxBytes);  // it grew while being read
    piece(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

std::string readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  std::string out;
  readFileInPieces(path, 1 << 16, [&](std::string_view piece) { out.append(piece); }, maxBytes);
  return out;
}

}  // namespace zelto
