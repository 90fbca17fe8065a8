// merge/merge_types.h: what a merge is given, what it reports and how it fails.
//
// A merge (HDR or panorama) receives one `MergeFrame` per source photo and
// one `MergeControl`. It reports progress through the control, polls the
// control for cancellation at the checkpoints each engine documents, and
// either returns its result (which holds a `MergeOutput`) or throws
// `MergeError`, whose what() is the one-line text the merge dialog shows
// after its own prefix. Errors of a frame's `load` (the RAW decoder's) pass
// through every engine unchanged.
//
// Example:
//   auto control = MergeControl::make([](const MergeProgress& p) { show(p); });
//   control->report("Merging", 0.3);   // delivers 0.3
//   control->report("Merging", 0.2);   // delivers 0.3 again, new stage text
//   control->cancel();
//   control->checkpoint();             // throws MergeError::cancelled()
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "raw/raw_types.h"

namespace zelto {

/// Exposure settings from a photo's metadata. Each value is 0 when unknown.
struct FrameExposure {
  double shutter = 0;   // seconds
  double iso = 0;       // ISO speed
  double aperture = 0;  // f-number

  bool operator==(const FrameExposure&) const = default;
};

/// One input photo of a merge.
struct MergeFrame {
  std::string name;  // display name, used in progress stages and error texts
  FrameExposure exposure;
  std::optional<TimePoint> captureDate;  // absent when not recorded
  double focalLength = 0;                // millimetres; 0 when not recorded
  // Decodes the frame's sensor data anew on every call, or throws the
  // decoder's error. The frame bank decides when and how often it is called.
  std::function<RawMosaic()> load;
};

/// What a finished merge wrote.
struct MergeOutput {
  std::string url;  // path of the DNG actually published
  std::int64_t width = 0;
  std::int64_t height = 0;
  double baselineExposureEV = 0;
  std::string make;
  std::string model;
  std::vector<std::string> warnings;  // user-facing remarks, in the order they arose

  bool operator==(const MergeOutput&) const = default;
};

/// One progress report. Within one merge the fractions never decrease.
struct MergeProgress {
  double fraction = 0;  // 0…1
  std::string stage;    // the current step, for the user

  bool operator==(const MergeProgress&) const = default;
};

/// The merge engine's one error. what() is the dialog's text.
/// - unsupportedSource: a photo that is not a Bayer or X-Trans RAW file.
/// - incompatibleFrames: frames of different size or layout, too many frames.
/// - alignmentFailed: the frames could not be brought into register.
/// - outputTooLarge: the result would not fit a classic TIFF (width, height).
/// - writeFailed: the file could not be created, written or published.
/// - cancelled: the requester cancelled at a checkpoint.
/// - needTwoFrames: fewer than two photos were given.
class MergeError : public Error {
 public:
  enum class Case {
    unsupportedSource,
    incompatibleFrames,
    alignmentFailed,
    outputTooLarge,
    writeFailed,
    cancelled,
    needTwoFrames
  };

  static MergeError unsupportedSource(std::string text) { return {Case::unsupportedSource, std::move(text)}; }
  static MergeError incompatibleFrames(std::string text) { return {Case::incompatibleFrames, std::move(text)}; }
  static MergeError alignmentFailed(std::string text) { return {Case::alignmentFailed, std::move(text)}; }
  static MergeError outputTooLarge(std::int64_t width, std::int64_t height);
  static MergeError writeFailed(std::string text) { return {Case::writeFailed, std::move(text)}; }
  static MergeError cancelled() { return {Case::cancelled, {}}; }
  static MergeError needTwoFrames() { return {Case::needTwoFrames, {}}; }

  /// Same case and equal payloads.
  bool operator==(const MergeError& other) const {
    return kase == other.kase && text == other.text && width == other.width && height == other.height;
  }

  Case kase;
  std::string text;        // payload of the text cases; empty otherwise
  std::int64_t width = 0;  // outputTooLarge only
  std::int64_t height = 0;

 private:
  MergeError(Case kase, std::string text, std::int64_t width = 0, std::int64_t height = 0);
};

/// The progress-and-cancel object one requester shares with one merge. Safe
/// from any thread. Not reusable: nothing resets `cancel`.
class MergeControl {
 public:
  using ProgressHandler = std::function<void(const MergeProgress&)>;

  explicit MergeControl(ProgressHandler onProgress = {}) : onProgress_(std::move(onProgress)) {}
  static std::shared_ptr<MergeControl> make(ProgressHandler onProgress = {}) {
    return std::make_shared<MergeControl>(std::move(onProgress));
  }

  /// Asks the running merge to stop at its next checkpoint.
  void cancel();
  bool isCancelled() const;
  /// Throws MergeError::cancelled() when cancel() was called.
  void checkpoint() const;

  /// Delivers one report: the fraction is capped at 1 (NaN counts as 1),
  /// never clamped from below, and the highest fraction so far is what the
  /// handler receives, with the given stage, on the calling thread and
  /// outside the lock. Every call reaches the handler.
  void report(const std::string& stage, double fraction);
  /// The highest fraction delivered so far (0 before the first report).
  double last() const;

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  double last_ = 0;
  const ProgressHandler onProgress_;
};

}  // namespace zelto
