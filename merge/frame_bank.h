// merge/frame_bank.h: the decoded frames of one merge, within a memory bound.
//
// The bank decodes frames on demand through each `MergeFrame::load`, keeps
// at most `capacity` decoded mosaics (least recently used evicted first),
// and on a frame's first successful decode learns its `SensorModel`,
// thumbnail and camera facts. A frame whose size or colour-filter layout
// differs from the lowest-numbered frame already known is refused with
// MergeError::incompatibleFrames; decoder errors pass through unchanged.
// Mosaics are handed out as shared immutable values, so a hit costs no
// copy of the sensor data. One bank per merge, used by one thread.
//
// Example:
//   FrameBank bank(frames, 3, 1400);
//   bank.preload(control, 0, 0.1);        // "Reading <name>" up to 0.1
//   auto mosaic = bank.mosaic(2);         // decoded again if evicted
//   bank.geometry()->width
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "merge/merge_matrix.h"
#include "merge/merge_types.h"
#include "merge/registration.h"
#include "merge/sensor_model.h"

namespace zelto {

class FrameBank {
 public:
  struct FrameMeta {
    std::string make;
    std::string model;
    std::int64_t orientation = 1;

    bool operator==(const FrameMeta&) const = default;
  };

  /// Decodes nothing. A capacity below 1 counts as 1.
  FrameBank(std::vector<MergeFrame> frames, std::int64_t capacity, std::int64_t thumbLongEdge);

  /// Frame `index`'s mosaic (0 ≤ index < frame count), decoding it when it
  /// is not resident. Throws the decoder's error, the sensor model's
  /// unsupportedSource, or incompatibleFrames("<name> has a different size
  /// or sensor layout"); on a throw nothing in the bank changes.
  std::shared_ptr<const RawMosaic> mosaic(std::size_t index);

  /// Decodes every frame without a model once, checking `control` before
  /// each frame and reporting "Reading <name>" at min(base + span·(i + 1)/n, 1).
  void preload(MergeControl& control, double base, double span);

  /// The size of the lowest-numbered frame known; absent before any decode.
  std::optional<FrameGeometry> geometry() const;

  const std::vector<MergeFrame>& frames() const { return frames_; }
  std::int64_t capacity() const { return capacity_; }
  const std::optional<SensorModel>& model(std::size_t i) const { return models_[i]; }
  const std::optional<FrameThumb>& thumb(std::size_t i) const { return thumbs_[i]; }
  const std::optional<FrameMeta>& meta(std::size_t i) const { return meta_[i]; }
  std::int64_t loadCount() const { return loadCount_; }
  /// Resident frame indices, least recently used first.
  std::vector<std::size_t> residentOrder() const;

 private:
  std::vector<MergeFrame> frames_;
  std::int64_t capacity_;
  std::int64_t thumbLongEdge_;
  std::vector<std::optional<SensorModel>> models_;
  std::vector<std::optional<FrameThumb>> thumbs_;
  std::vector<std::optional<FrameMeta>> meta_;
  std::vector<std::pair<std::size_t, std::shared_ptr<const RawMosaic>>> resident_;
  std::int64_t loadCount_ = 0;
};

}  // namespace zelto
