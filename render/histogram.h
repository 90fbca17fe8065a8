// render/histogram.h: the histogram and clipping counts of a rendered image, on the GPU.
//
// Counts 256 levels of red, green, blue and luma (Rec. 709 weights on the
// clamped colour) and the pixels with any channel at level 0 or 255, where a
// level is the channel clamped to 0..1, times 255, rounded half to even.
// Any number of histograms may be in flight; each owns one 4104-byte
// counter buffer from a pool until its completion has read it.
//
// Example:
//   HistogramPass pass(*engine);                  // throws RenderError
//   std::optional<Histogram> h = pass.histogram(texture).get();
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "render/render_engine.h"

namespace zelto {

struct Histogram {
  std::array<std::uint32_t, 256> red{}, green{}, blue{}, luma{};
  std::int64_t pixelCount = 0;
  float shadowClipFraction = 0;     // share of pixels with a channel at level 0
  float highlightClipFraction = 0;  // share of pixels with a channel at level 255
  bool operator==(const Histogram&) const = default;
};

class HistogramPass {
 public:
  static constexpr std::size_t kCounters = 1026;
  /// Compiles `histogram_rgb`. Throws RenderError::shaderCompilation.
  explicit HistogramPass(RenderEngine& engine);

  /// The histogram of `image`, ready once the GPU has counted it. The
  /// future always becomes ready: without a texture, a counter buffer or
  /// when the GPU work fails it holds no value.
  std::future<std::optional<Histogram>> histogram(const std::shared_ptr<Texture>& image);
  /// Counter buffers made so far (the most ever in flight at once).
  std::size_t bufferCount() const;

 private:
  RenderEngine& engine_;
  std::shared_ptr<ComputePipeline> pipeline_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Buffer>> free_;
  std::size_t made_ = 0;
};

}  // namespace zelto
