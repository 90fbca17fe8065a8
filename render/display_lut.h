// render/display_lut.h: 33-point display lookup tables, their cache and their textures.
//
// When the display transform takes the lookup-table plan, the view pass
// converts every pixel through a 33 x 33 x 33 RGB table built on the CPU
// with Little CMS: sRGB-encoded input to the display's encoded values,
// optionally through a soft-proof profile (with paper simulation) and with
// a per-entry out-of-gamut measure in the fourth channel. Tables are kept
// in one process-wide cache of 12, shared by every engine; each engine
// keeps the textures it uploaded in its own `DisplayLUTCache`.
//
// Entry (r, g, b), each 0..32, is at b*1089 + g*33 + r (red fastest); its
// input colour is (r, g, b) / 32. A texture holds the table as a 2D RGBA32F
// image of 33 x 1089 texels, texel (r, g + 33 b) being entry (r, g, b): the
// slices of the cube stacked top to bottom, the same bytes a 33^3 volume
// holds (528 bytes per row, 17,424 per slice).
//
// Example:
//   auto data = lutData(transform, key);          // nullptr when it cannot be built
//   auto tex = makeLUTTexture(*data, device);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/color/color_space.h"
#include "platform/gpu/device.h"

namespace zelto {

struct DisplayTransform;

inline constexpr int kDisplayLUTSize = 33;
inline constexpr std::size_t kDisplayLUTEntries = 33 * 33 * 33;  // 35,937

struct DisplayLUTKey {
  std::uint64_t display = 0;  // profile identity of the display space
  RenderingIntent intent = RenderingIntent::relativeColorimetric;
  bool bpc = false;
  std::optional<std::uint64_t> proof;  // profile identity of the proof space
  RenderingIntent proofIntent = RenderingIntent::relativeColorimetric;
  bool proofBPC = false;
  bool paper = false;
  bool gamut = false;
  auto operator<=>(const DisplayLUTKey&) const = default;
};

/// RGBA floats of kDisplayLUTEntries entries.
using DisplayLUTData = std::vector<float>;

/// The table of `key`, from the process cache or built and cached; nullptr
/// when it cannot be built (nothing is remembered then).
std::shared_ptr<const DisplayLUTData> lutData(const DisplayTransform& transform, const DisplayLUTKey& key);
/// Builds the table without the cache.
std::shared_ptr<const DisplayLUTData> buildLUTData(const DisplayTransform& transform, const DisplayLUTKey& key);
/// The out-of-gamut measure of one entry: the largest channel difference D
/// of the proof round trip, damped linearly below a largest input channel of 0.1.
float gamutMeasure(const float input[3], const float backConverted[3]);

/// Uploads `data` into a new texture (layout above); nullptr when the
/// device cannot make it.
std::shared_ptr<Texture> makeLUTTexture(const DisplayLUTData& data, Device& device);

/// The textures one engine has uploaded, by key. Touched only under the
/// engine's runtime lock.
struct DisplayLUTCache {
  std::map<DisplayLUTKey, std::shared_ptr<Texture>> textures;
  std::size_t byteCount() const;
};

}  // namespace zelto
