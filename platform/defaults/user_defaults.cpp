#include "platform/defaults/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <utility>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/dispatch/serial_queue.h"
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

namespace {

using Changes = std::map<std::string, std::optional<Json>, std::less<>>;

/// How long the end of a copy of the settings waits for its writes: past
/// it, the folder does not answer (the program's own end is bounded too).
constexpr std::chrono::seconds kEndWait{2};

/// The one queue every settings write of the process runs on, in order.
/// Never destroyed: a write held by a share that does not answer may
/// outlive everything else.
SerialQueue& writeQueue() {
  static auto* queue = new SerialQueue(WorkerPool::shared(), "zelto.defaults.write");
  return *queue;
}

/// Writes `bytes` to `file` atomically, readable by its user only: the
/// settings hold what paired cameras trust (the client GUID). The new file
/// is made private before it takes the name, so that it never shows to
/// others, nor empty or half made to a reader (another process of the
/// program would take an empty file for an unreadable one and keep it aside).
void writePrivately(const std::filesystem::path& file, std::string_view bytes) {
  AtomicFile out(file);
  out.write(bytes);
  if (::chmod(out.temporaryPath().c_str(), 0600) != 0) throw FsError::fromErrno(errno, "write", file);
  out.commit();
}

/// The file a write of `path` replaces: `path` itself, or the file a
/// symbolic link at `path` leads to (settings kept in a dotfiles folder), so
/// that the new file is made beside that one and renamed onto it, and the
/// link stays. Throws FsError for a link that leads to nothing, or round a
/// loop: nothing is written then, and the link is left as it is.
std::filesystem::path writtenFile(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path target = fs::canonical(path, ec);
  if (!ec) return target;
  const bool loop = ec == std::errc::too_many_symbolic_link_levels;
  const fs::path leadsTo = fs::read_symlink(path, ec);
  const std::string where = loop ? "that leads round a loop of links" : "to \"" + leadsTo.string() + "\", which does not exist";
  throw FsError(loop ? FsError::Case::ioError : FsError::Case::notFound, path,
                "\"" + path.string() + "\" is a symbolic link " + where + "; it was left as it is");
}

/// writtenFile of `path`, or `path` itself where it throws.
std::filesystem::path writtenFileOr(const std::filesystem::path& path) {
  try {
    return writtenFile(path);
  } catch (const FsError&) {
    return path;
  }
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

void applyChanges(Json& values, const Changes& changes) {
  for (const auto& [key, value] : changes) {
    if (value) {
      values[key] = *value;
    } else {
      values.erase(key);
    }
  }
}

}  // namespace

// The values in memory and the changes the file does not hold yet. A write
// task holds it too, so that a write waiting on the folder keeps what it
// writes when the copy of the settings has ended.
class JsonFileDefaults::File : public std::enable_shared_from_this<File> {
 public:
  explicit File(std::filesystem::path path, Json values) : path_(std::move(path)), values_(std::move(values)) {}

  std::optional<Json> value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
  }

  /// Records the change (`value`, or none for a removal) and asks for a
  /// write. False when a removal found nothing to remove.
  bool change(std::string_view key, std::optional<Json> value) {
    std::lock_guard lock(mutex_);
    if (value) {
      values_[std::string(key)] = *value;
    } else if (values_.erase(std::string(key)) == 0) {
      return false;
    }
    unwritten_.insert_or_assign(std::string(key), std::move(value));
    queueWriteLocked();
    return true;
  }

  void onWriteProblem(std::function<void(const std::string&)> told) {
    std::exception_ptr standing;
    {
      std::lock_guard lock(mutex_);
      told_ = told;
      standing = failure_;
    }
    if (standing && told) told(errorText(standing));
  }

  /// True once the file holds every change made so far; false at `limit`
  /// or when the last write failed (`failure` then says why).
  bool waitUntilWritten(std::chrono::milliseconds limit, std::string* failure = nullptr) {
    const auto end = std::chrono::steady_clock::now() + limit;
    const auto idle = [this] { return !queued_ && !writing_ && !telling_; };
    std::unique_lock lock(mutex_);
    if (!written_.wait_until(lock, end, idle)) return false;
    if (!unwritten_.empty()) {  // the last write failed: once more
      queueWriteLocked();
      if (!written_.wait_until(lock, end, idle)) return false;
    }
    if (failure && failure_) *failure = errorText(failure_);
    return unwritten_.empty();
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  // Called with mutex_ held. A write queued and not yet begun takes every
  // change made until it begins.
  void queueWriteLocked() {
    if (queued_) return;
    queued_ = true;
    writeQueue().async([self = shared_from_this()] { self->write(); });
  }

  // On the write queue: reads the file again under its folder's lock and
  // writes this copy's changes over what it holds (another process's keys
  // stay), then reads what the file now holds.
  void write() {
    Changes changes;
    bool took = false;  // this write has taken the changes
    std::function<void(const std::string&)> recovered;
    try {
      ensureFolder(path_.parent_path());
      const FolderLock folder(path_.parent_path());
      std::optional<Json> stored = readStored(path_);
      {
        std::lock_guard lock(mutex_);
        queued_ = false;
        writing_ = true;
        changes.swap(unwritten_);
        took = true;
        if (!stored) stored = values_;
      }
      applyChanges(*stored, changes);
      writePrivately(writtenFile(path_), stored->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
      std::lock_guard lock(mutex_);
      values_ = std::move(*stored);
      applyChanges(values_, unwritten_);  // changes made while this one was written
      if (failure_) recovered = told_;   // a write goes in again
      failure_ = nullptr;
      writing_ = false;
      telling_ = static_cast<bool>(recovered);
    } catch (...) {
      std::function<void(const std::string&)> told;
      {
        std::lock_guard lock(mutex_);
        for (auto& [key, value] : changes) unwritten_.try_emplace(key, std::move(value));  // newer ones stand
        if (!failure_) told = told_;  // once, until a write goes in again
        failure_ = std::current_exception();
        if (!took) queued_ = false;  // else a change made since has queued the next write
        writing_ = false;
        telling_ = static_cast<bool>(told);
      }
      tell(told, errorText(std::current_exception()));
      return;
    }
    tell(recovered, "");
  }

  // Tells `told` (if any) of the write's end, and only then wakes those who
  // wait for it: a caller that waited for a write has heard of it.
  void tell(const std::function<void(const std::string&)>& told, const std::string& why) {
    if (told) {
      told(why);
      std::lock_guard lock(mutex_);
      telling_ = false;
    }
    written_.notify_all();
  }

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::condition_variable written_;
  Json values_;
  Changes unwritten_;  // a value, or none for a removed key
  bool queued_ = false;   // a write is queued and has not taken the changes yet
  bool writing_ = false;  // a write took changes and has not ended
  bool telling_ = false;  // a write ended and its listener is being told
  std::exception_ptr failure_;  // of the last write, until a write goes in
  std::function<void(const std::string&)> told_;  // of a write that failed
};

JsonFileDefaults::JsonFileDefaults(std::filesystem::path path) {
  const auto start = [&](Json values) { file_ = std::make_shared<File>(path, std::move(values)); };
  std::string text;
  try {
    text = readFile(path);
  } catch (const FsError& e) {
    if (e.kase != FsError::Case::notFound) loadProblem_ = e.what();
    start(Json::object());
    return;
  }
  try {
    Json j = parseJSON(text);
    if (j.is_object()) {
      start(std::move(j));
      return;
    }
  } catch (const JsonError&) {
    // handled below: the file is kept aside
  }
  start(Json::object());
  // Of a link (settings kept in a dotfiles folder), the file it leads to is
  // kept aside, and a new one put in its place at once: the link stays and
  // leads to the settings written from now on.
  const bool linked = std::filesystem::is_symlink(path);
  const std::filesystem::path kept = linked ? writtenFileOr(path) : path;
  std::filesystem::path aside = kept;
  aside += ".corrupt-" + formatDate(std::chrono::system_clock::now(), "yyyyMMdd-HHmmss");
  std::error_code ec;
  std::filesystem::rename(kept, aside, ec);
  if (!ec && linked) {
    try {
      writePrivately(kept, "{}\n");
    } catch (const FsError&) {
      // the first write makes it, or says why it cannot
    }
  }
  loadProblem_ = ec ? "The settings file \"" + path.string() +
                          "\" could not be read and could not be moved aside; settings start empty "
                          "and the file is left as it is until a setting changes"
                    : "The settings file could not be read; it was kept as \"" + aside.string() +
                          "\" and settings start empty";
}

JsonFileDefaults::~JsonFileDefaults() {
  std::string failure;
  if (file_->waitUntilWritten(kEndWait, &failure)) return;
  const std::string why = failure.empty() ? "its folder did not answer in time; they are written if it answers before Zelto ends" : failure;
  std::fprintf(stderr, "Zelto: the last settings changes were not written to \"%s\": %s\n", file_->path().c_str(), why.c_str());
}

std::filesystem::path JsonFileDefaults::standardPath() {
  return AppFolders::fromEnvironment().config / "defaults.json";
}

std::optional<Json> JsonFileDefaults::value(std::string_view key) const { return file_->value(key); }

void JsonFileDefaults::set(std::string_view key, Json value) { file_->change(key, std::move(value)); }

void JsonFileDefaults::remove(std::string_view key) { file_->change(key, std::nullopt); }

bool JsonFileDefaults::waitUntilWritten(std::chrono::milliseconds limit) { return file_->waitUntilWritten(limit); }

void JsonFileDefaults::onWriteProblem(std::function<void(const std::string&)> told) {
  file_->onWriteProblem(std::move(told));
}

}  // namespace zelto
