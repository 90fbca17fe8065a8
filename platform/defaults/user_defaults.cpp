#include "platform/defaults/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/core/dates.h"
#include "platform/fs/app_folders.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/fs_error.h"

namespace zelto {

bool UserDefaults::boolOr(std::string_view key, bool fallback) const {
  auto v = value(key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::int64_t UserDefaults::intOr(std::string_view key, std::int64_t fallback) const {
  auto v = value(key);
  return v && v->is_number_integer() ? v->get<std::int64_t>() : fallback;
}

double UserDefaults::doubleOr(std::string_view key, double fallback) const {
  auto v = value(key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

std::string UserDefaults::stringOr(std::string_view key, std::string_view fallback) const {
  auto v = value(key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::optional<Json> InMemoryDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void InMemoryDefaults::set(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
}

void InMemoryDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  values_.erase(std::string(key));
}

JsonFileDefaults::JsonFileDefaults(std::filesystem::path path) : path_(std::move(path)) {
  std::string text;
  try {
    text = readFile(path_);
  } catch (const FsError& e) {
    if (e.kase != FsError::Case::notFound) loadProblem_ = e.what();
    return;
  }
  try {
    Json j = parseJSON(text);
    if (j.is_object()) {
      values_ = std::move(j);
      return;
    }
  } catch (const JsonError&) {
    // handled below: the file is kept aside
  }
  std::filesystem::path aside = path_;
  aside += ".corrupt-" + formatDate(std::chrono::system_clock::now(), "yyyyMMdd-HHmmss");
  std::error_code ec;
  std::filesystem::rename(path_, aside, ec);
  loadProblem_ = ec ? "The settings file \"" + path_.string() +
                          "\" could not be read and could not be moved aside; settings start empty "
                          "and the file is left as it is until a setting changes"
                    : "The settings file could not be read; it was kept as \"" + aside.string() +
                          "\" and settings start empty";
}

std::filesystem::path JsonFileDefaults::standardPath() {
  return AppFolders::fromEnvironment().config / "defaults.json";
}

std::optional<Json> JsonFileDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void JsonFileDefaults::set(std::string_view key, Json value) {
  {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = value;
    unwritten_.insert_or_assign(std::string(key), std::move(value));
  }
  save();
}

void JsonFileDefaults::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) == 0) return;
    unwritten_.insert_or_assign(std::string(key), std::nullopt);
  }
  save();
}

namespace {

/// The settings hold what paired cameras trust (the client GUID): the file
/// is readable by its user only. The atomic write keeps the mode of the
/// file it replaces, so the file is made (or narrowed to) 0600 first.
void keepPrivate(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return;
  }
  if ((st.st_mode & 0777) != 0600) ::chmod(path.c_str(), 0600);
}

/// Holds an exclusive lock of `folder` while it lives: writers of other
/// processes wait for it. Without the lock (a folder that cannot be opened)
/// the write goes ahead, as it did before anyone shared the file.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

/// The settings object the file holds now; none when it is absent or cannot be read as one.
std::optional<Json> readStored(const std::filesystem::path& path) {
  try {
    Json j = parseJSON(readFile(path));
    if (j.is_object()) return j;
  } catch (const std::exception&) {
    // absent, unreadable or not JSON: this copy's values stand
  }
  return std::nullopt;
}

void applyChanges(Json& values, const std::map<std::string, std::optional<Json>, std::less<>>& changes) {
  for (const auto& [key, value] : changes) {
    if (value) {
      values[key] = *value;
    } else {
      values.erase(key);
    }
  }
}

}  // namespace

void JsonFileDefaults::save() {
  // Writers may race; the write lock orders this copy's writers and the
  // folder's lock other processes'. Each takes the changes not yet written
  // when its turn comes and writes them over what the file holds then.
  std::lock_guard write(writeMutex_);
  ensureFolder(path_.parent_path());
  const FolderLock folder(path_.parent_path());
  std::map<std::string, std::optional<Json>, std::less<>> changes;
  std::optional<Json> stored = readStored(path_);
  {
    std::lock_guard lock(mutex_);
    changes.swap(unwritten_);
    if (!stored) stored = values_;
  }
  applyChanges(*stored, changes);
  try {
    keepPrivate(path_);
    writeFileAtomically(path_, stored->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  } catch (...) {
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : changes) unwritten_.try_emplace(key, std::move(value));  // newer ones stand
    throw;
  }
  std::lock_guard lock(mutex_);
  values_ = std::move(*stored);
  applyChanges(values_, unwritten_);  // changes made while this one was written
}

}  // namespace zelto
