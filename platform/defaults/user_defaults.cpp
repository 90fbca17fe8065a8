#include "platform/defaults/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    values_[std::string(key)] = std::move(value);
  }
  save();
}

void JsonFileDefaults::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(std::string(key)) == 0) return;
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

}  // namespace

void JsonFileDefaults::save() {
  // Writers may race; the write lock orders them, and each writes the values
  // as they are when its turn comes, so the file always ends with the newest.
  std::lock_guard write(writeMutex_);
  Json latest;
  {
    std::lock_guard lock(mutex_);
    latest = values_;
  }
  ensureFolder(path_.parent_path());
  keepPrivate(path_);
  writeFileAtomically(path_, latest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace zelto
