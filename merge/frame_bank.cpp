/*
 * Decoding and caching run together in mosaic(), which the other methods rely on or read from. A
 * frame's model, thumbnail and camera facts stay after its mosaic is evicted, so preload can visit
 * more frames than fit and geometry can answer without decoding.
 */
#include "merge/frame_bank.h"

#include <algorithm>

namespace zelto {

// The sizes come from the member frames_, which is declared first and already holds the moved
// list.
FrameBank::FrameBank(std::vector<MergeFrame> frames, std::int64_t capacity, std::int64_t thumbLongEdge)
    : frames_(std::move(frames)), capacity_(std::max<std::int64_t>(capacity, 1)), thumbLongEdge_(thumbLongEdge),
      models_(frames_.size()), thumbs_(frames_.size()), meta_(frames_.size()) {}

std::shared_ptr<const RawMosaic> FrameBank::mosaic(std::size_t index) {
  auto hit = std::find_if(resident_.begin(), resident_.end(), [&](const auto& e) { return e.first == index; });
  if (hit != resident_.end()) {
    auto entry = *hit;
    // The copy above keeps the entry valid through the erase; re-adding it at the back marks it as
    // most recently used.
    resident_.erase(hit);
    resident_.push_back(entry);
    return entry.second;
  }
  auto decoded = std::make_shared<const RawMosaic>(frames_[index].load());
  ++loadCount_;
  if (!models_[index]) {
    SensorModel model(*decoded);
    auto reference = std::find_if(models_.begin(), models_.end(), [](const auto& m) { return m.has_value(); });
    if (reference != models_.end()) {
      const SensorModel& ref = **reference;
      if (model.width != ref.width || model.height != ref.height || model.isXTrans != ref.isXTrans ||
          model.cfa != ref.cfa) {
        throw MergeError::incompatibleFrames(frames_[index].name + " has a different size or sensor layout");
      }
    }
    thumbs_[index] = FrameThumb::make(*decoded, model, thumbLongEdge_);
    meta_[index] = FrameMeta{decoded->make, decoded->model, decoded->orientation};
    // Stored last, since the thumbnail is made from it and its presence marks the frame as known.
    models_[index] = std::move(model);
  }
  // Capacity is at least 1, so evicting from the front never drops this entry.
  resident_.emplace_back(index, decoded);
  while (static_cast<std::int64_t>(resident_.size()) > capacity_) resident_.erase(resident_.begin());
  return decoded;
}

void FrameBank::preload(MergeControl& control, double base, double span) {
  std::size_t n = frames_.size();
  for (std::size_t i = 0; i < n; ++i) {
    control.checkpoint();
    if (!models_[i]) mosaic(i);
    control.report("Reading " + frames_[i].name,
                                              std::min(base + span * static_cast<double>(i + 1) / static_cast<double>(n), 1.0));
  }
}

std::optional<FrameGeometry> FrameBank::geometry() const {
  for (const auto& m : models_) {
    if (m) return FrameGeometry{m->width, m->height};
  }
  return std::nullopt;
}

std::vector<std::size_t> FrameBank::residentOrder() const {
  std::vector<std::size_t> order;
  for (const auto& e : resident_) order.push_back(e.first);
  return order;
}

}  // namespace zelto
