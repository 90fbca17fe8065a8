// files/raw_file_scanner.h: which files are RAW photos, and finding them.
//
// `isRawFile` looks at the name only (the lower-cased extension against
// the 21 RAW extensions). `scan` walks a folder tree on its own thread and
// hands each regular RAW file to the consumer as it is found; the buffer is
// unbounded so a slow importer never stalls the walk. Hidden entries (names
// beginning with a dot) are neither reported nor entered, symbolic links
// are not followed or reported, and unreadable folders are passed over.
// The regular files it passes over as not RAW are kept for `passedOver`,
// so a caller can say what was left out and why.
// Dropping the stream (or `cancel`) stops the walk; files already
// delivered stay valid.
//
// Example:
//   auto scan = RawFileScanner::scan("/photos");
//   while (auto file = scan->next()) index(*file);
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dates.h"

namespace zelto {

struct ScannedFile {
  std::filesystem::path url;
  std::int64_t size = 0;  // bytes; 0 when the listing gave none
  TimePoint modified{TimePoint::min()};  // the distant past when unknown
  bool operator==(const ScannedFile&) const = default;
};

/// A scan in progress: one consumer takes files with `next`.
class ScanStream {
 public:
  explicit ScanStream(std::filesystem::path folder);
  ~ScanStream();
  ScanStream(const ScanStream&) = delete;
  ScanStream& operator=(const ScanStream&) = delete;

  /// The next file, waiting for the walk; nullopt once it has ended.
  std::optional<ScannedFile> next();
  /// The next file found by `until`: nullopt when none came by then, or
  /// when the walk has ended (`ended` tells which).
  std::optional<ScannedFile> next(std::chrono::steady_clock::time_point until);
  /// Whether the walk has ended and every file it found was taken.
  bool ended() const;
  /// The regular files (not hidden) that the walk passed over as not RAW,
  /// in walk order; whole once `next` has returned nullopt.
  std::vector<std::filesystem::path> passedOver() const;
  void cancel();

 private:
  void walk(std::stop_token stop, std::filesystem::path folder);
  std::optional<ScannedFile> takeLocked();
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<ScannedFile> buffer_;
  std::vector<std::filesystem::path> passedOver_;
  bool finished_ = false;
  std::jthread thread_;
};

namespace RawFileScanner {

const std::set<std::string>& rawExtensions();
bool isRawFile(const std::filesystem::path& url);
/// Of the files a scan passed over, those that are photos or other files
/// left behind, in walk order: XMP sidecars (which belong to a photo) and
/// the files in `carried` (copied along with a photo) are not among them.
std::vector<std::filesystem::path> leftOutFiles(const std::vector<std::filesystem::path>& passedOver,
                                                const std::set<std::filesystem::path>& carried = {});
/// Of the files a scan passed over, the XMP sidecars not in `carried`:
/// those that belong to no photo copied (another program's naming, a photo
/// that is gone), in walk order.
std::vector<std::filesystem::path> unclaimedSidecars(const std::vector<std::filesystem::path>& passedOver,
                                                     const std::set<std::filesystem::path>& carried);
std::unique_ptr<ScanStream> scan(const std::filesystem::path& folder);

}  // namespace RawFileScanner

}  // namespace zelto
