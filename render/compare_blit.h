// render/compare_blit.h: before/after views composed from offscreen renderings.
//
// The develop viewport renders each version into an offscreen target and
// then copies rectangles of those textures into the drawable on the GPU:
// side by side (two blits with a clear) or split (one blit of the before
// image over the after image, no clear). Rectangles are clipped to both the
// source and the destination; one with a negative origin or nothing left is
// skipped. Clears use the compare backdrop (0.18, 0.18, 0.18, 1).
//
// Example:
//   auto [tex, pass] = makeCompareTarget(*engine, 800, 600, PixelFormat::bgra8Unorm);
//   presentCompare(*engine, {{before, 0, 0, 400, 600, 0, 0}}, drawableTex, true, drawable, nullptr);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "render/render_engine.h"

namespace zelto {

struct CompareBlit {
  std::shared_ptr<Texture> texture;
  int srcX = 0, srcY = 0;
  int width = 0, height = 0;
  int dstX = 0, dstY = 0;
};

inline constexpr std::array<double, 4> kCompareBackdrop{0.18, 0.18, 0.18, 1};

/// A render target (shader read, render target, private) and a pass that
/// clears it to the backdrop; both absent for a side that is not positive
/// or a texture the device cannot make.
std::pair<std::shared_ptr<Texture>, std::optional<RenderPassDescriptor>> makeCompareTarget(RenderEngine& engine,
                                                                                           int width, int height,
                                                                                           PixelFormat format);

/// Copies `blits` in order into `destination`, after clearing it when
/// asked, presents `drawable` and commits; `completion` gets the GPU time
/// in seconds. False when nothing was committed.
bool presentCompare(RenderEngine& engine, const std::vector<CompareBlit>& blits,
                    const std::shared_ptr<Texture>& destination, bool clear, std::optional<Drawable> drawable,
                    std::function<void(double)> completion);

}  // namespace zelto
