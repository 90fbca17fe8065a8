// render/view_pass.h: drawing a finished image into a zoomed, panned view through the display.
//
// For every view pixel the view pass finds the image position through the
// viewport (origin and step in output-image pixels) and the recipe's output
// geometry (`OutUniforms`, render/stage_math.h), fetches the linear image
// with the viewport's filter (nearest, bilinear, Catmull-Rom bicubic, or a
// prefiltered mip chain for strong minification), converts it for the
// display (render/display_transform.h) and draws the clipping and focus
// peaking aids. The mip chain starts at half resolution (`view_down2`, a 2x2
// box with the last row and column repeated), is generated down to 1 x 1
// and is rebuilt only when the last stage or its key changes.
//
// The target a desktop viewport shows is a texture of the view's size
// (`makeViewTarget`); a toolkit that cannot share the GL context reads it
// back. Everything here runs under the engine's runtime lock (one frame at
// a time); the state has no lock of its own.
//
// Example:
//   ViewPass view(*engine);
//   auto chain = view.buildMipChain(*cb, image, PipelineStage::toneColor, key);
//   ViewDraw d{image, out, viewUniforms(...), resolveDisplay(t, view.luts(), engine->device()), chain};
//   int status = view.encode(*cb, RenderPassDescriptor{target}, d);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "render/display_transform.h"
#include "render/recipe_runtime.h"
#include "render/render_engine.h"
#include "render/stage_math.h"

namespace zelto {

enum class ViewFilter : std::int32_t { nearest = 0, bilinear = 1, bicubic = 2, prefiltered = 3 };

// Mirrors `ViewU` in render/shaders/view.glsl (std140, 32 bytes).
struct ViewUniforms {
  float origin[2] = {0, 0};    // output-image pixel at the view's top-left corner
  float viewSize[2] = {1, 1};  // target size in pixels
  float step = 1;              // output-image pixels per view pixel
  float lod = 0;               // prefilter level, 0 = full resolution
  std::int32_t filter = 1;     // ViewFilter
  std::int32_t hasChain = 0;
};
static_assert(sizeof(ViewUniforms) == 32);

/// The view block of a view at `scale` view pixels per image pixel:
/// step = 1 / scale, lod = max(log2(1 / scale), 0).
ViewUniforms viewUniforms(float originX, float originY, int viewWidth, int viewHeight, double scale,
                          ViewFilter filter, bool hasChain);

/// The view's aids, as the output block carries them: bit 0 clipping, bit 1
/// focus peaking, the threshold clamped to 0.01...0.5.
void setViewOverlays(OutUniforms& out, const ViewOverlays& overlays);

/// Moves a nearest-filtered, unrotated crop so its top-left corner is on a
/// whole source pixel (halves away from zero), so source pixels show
/// without a half-pixel shift.
void snapCropToPixels(OutUniforms& out, ViewFilter filter);

struct ViewDraw {
  std::shared_ptr<Texture> image;  // the finished linear image
  OutUniforms out;                 // geometry, outSize, ovFlags, peakThr
  ViewUniforms view;
  ResolvedDisplay display;
  std::shared_ptr<Texture> chain;          // mip chain, optional
  std::shared_ptr<Texture> overlayWeight;  // mask overlay weight, optional (drawn when the overlay kernel exists)
  /// The visible image in view pixels (x0, y0, x1, y1); absent: the whole view.
  std::optional<std::array<double, 4>> imageRect;
};

class ViewPass {
 public:
  /// Nothing is compiled until first use.
  explicit ViewPass(RenderEngine& engine) : engine_(engine) {}

  /// The half-resolution chain of `source` for (stage, key): the cached one
  /// when both match, else a new one encoded into `cb` (replacing the old).
  /// nullptr when the kernel or the texture cannot be had (not remembered).
  std::shared_ptr<Texture> buildMipChain(CommandBuffer& cb, const std::shared_ptr<Texture>& source,
                                         PipelineStage stage, std::uint64_t key);
  /// The current chain's texture, if any; dropped under memory pressure.
  std::shared_ptr<Texture> mipChain() const { return chain_; }
  void dropMipChain() { chain_.reset(); }

  /// vs_view + fs_view drawing into `format`, made once per format. Throws RenderError.
  std::shared_ptr<RenderPipeline> viewPipeline(PixelFormat format);
  /// The 1-entry lookup texture bound when a frame has none.
  std::shared_ptr<Texture> dummyLUT();
  DisplayLUTCache& luts() { return luts_; }

  /// Encodes the pass: 1 when encoded (drawn, or nothing visible), 0 when no
  /// pipeline could be had. Throws nothing.
  int encode(CommandBuffer& cb, const RenderPassDescriptor& pass, const ViewDraw& draw);

 private:
  RenderEngine& engine_;
  std::shared_ptr<ComputePipeline> down2_;
  std::map<PixelFormat, std::shared_ptr<RenderPipeline>> pipelines_;
  std::shared_ptr<Texture> dummyLUT_, dummyChain_;
  DisplayLUTCache luts_;
  std::optional<std::pair<PipelineStage, std::uint64_t>> chainKey_;
  std::shared_ptr<Texture> chain_;
};

/// A w x h RGBA 8-bit target a viewport can show (shader read, render
/// target); nullptr for a zero or negative side.
std::shared_ptr<Texture> makeViewTarget(Device& device, int width, int height);

}  // namespace zelto
