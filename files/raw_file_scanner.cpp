/*
 * Walks a folder tree on a background thread and passes the RAW files found to a consumer through
 * a locked queue. The walking thread appends to the queue and to the list of passed-over files;
 * next takes from the front and sleeps on the condition variable while nothing is queued. One
 * flag, set when the walk ends for whatever reason, releases a waiting consumer. The two filter
 * functions split the passed-over list into sidecars and the rest, and see all of it once next has
 * returned nullopt.
 */
#include "files/raw_file_scanner.h"

#include <sys/stat.h>

#include <algorithm>

namespace zelto {

namespace fs = std::filesystem;

namespace RawFileScanner {

const std::set<std::string>& rawExtensions() {
  static const std::set<std::string> extensions = {
      "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "raf", "rw2", "orf",
      "pef", "dng", "srw", "3fr", "erf", "kdc", "mrw", "x3f", "iiq", "rwl"};
  return extensions;
}

bool isRawFile(const fs::path& url) {
  const std::string name = url.filename().string();
  // The last dot counts: "a.b.NeF" gives "NeF", then "nef". A name like ".cr2" passes too; hidden
  // files are dropped by the walk, not here.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return rawExtensions().count(ext) != 0;
}

namespace {

bool isSidecar(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".xmp";
}

}  // namespace

std::vector<fs::path> leftOutFiles(const std::vector<fs::path>& passedOver, const std::set<fs::path>& carried) {
  std::vector<fs::path> out;
  for (const fs::path& p : passedOver) {
    if (!isSidecar(p) && carried.count(p) == 0) out.push_back(p);
  }
  return out;
}

std::vector<fs::path> unclaimedSidecars(const std::vector<fs::path>& passedOver, const std::set<fs::path>& carried) {
  std::vector<fs::path> out;
  for (const fs::path& p : passedOver) {
    if (isSidecar(p) && carried.count(p) == 0) out.push_back(p);
  }
  return out;
}

std::unique_ptr<ScanStream> scan(const fs::path& folder) {
  return std::make_unique<ScanStream>(folder);
}

}  // namespace RawFileScanner

// The thread starts walking inside this initializer, so thread_ must stay the last member
// declared: the mutex, queue and flag it uses have to exist first.
ScanStream::ScanStream(fs::path folder)
    : thread_([this, folder = std::move(folder)](std::stop_token stop) { walk(stop, folder); }) {}

ScanStream::~ScanStream() {
  thread_.request_stop();
  thread_.join();
}

void ScanStream::cancel() { thread_.request_stop(); }

std::optional<ScannedFile> ScanStream::next() {
  std::unique_lock g(m_);
  cv_.wait(g, [this] { return !buffer_.empty() || finished_; });
  return takeLocked();
}

std::optional<ScannedFile> ScanStream::next(std::chrono::steady_clock::time_point until) {
  std::unique_lock g(m_);
  // The wait's result is not needed, since takeLocked looks at the queue again. A deadline already
  // past makes this a poll that still returns a queued file.
  cv_.wait_until(g, until, [this] { return !buffer_.empty() || finished_; });
  return takeLocked();
}

bool ScanStream::ended() const {
  std::lock_guard g(m_);
  return finished_ && buffer_.empty();
}

std::optional<ScannedFile> ScanStream::takeLocked() {
  if (buffer_.empty()) return std::nullopt;
  ScannedFile f = std::move(buffer_.front());
  buffer_.pop_front();
  return f;
}

std::vector<fs::path> ScanStream::passedOver() const {
  std::lock_guard g(m_);
  return passedOver_;
}

void ScanStream::walk(std::stop_token stop, fs::path folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (!ec) {
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) {
        // An entry that cannot be read: skip it and carry on where possible.
        ec.clear();
        if (it == fs::recursive_directory_iterator()) break;
        continue;
      }
      if (stop.stop_requested()) break;
      const fs::path& path = it->path();
      if (path.filename().string().starts_with(".")) {
        // Without this the iterator would enter the hidden folder next.
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (!RawFileScanner::isRawFile(path)) {
        if (it->symlink_status(ec).type() == fs::file_type::regular) {
          std::lock_guard g(m_);
          passedOver_.push_back(path);
        }
        ec.clear();
        continue;
      }
      struct stat st {};
      // lstat does not follow links, so a link named x.nef is dropped, as is a folder named
      // shoot.dng, though the walk still enters that folder.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      ScannedFile file;
      file.url = path;
      file.size = static_cast<std::int64_t>(st.st_size);
      file.modified = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      {
        std::lock_guard g(m_);
        buffer_.push_back(std::move(file));
      }
      cv_.notify_one();
    }
  }
  {
    // Reached also after a cancel or a folder that failed to open; otherwise next would wait
    // forever.
    std::lock_guard g(m_);
    finished_ = true;
  }
  cv_.notify_all();
}

}  // namespace zelto
