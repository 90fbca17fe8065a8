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
// A frame with a viewport, or with a display other than sRGB, ends with this
// pass: the runtime makes its `ViewContext` (the viewport mapping over the
// recipe's output, the resolved display, the chain when prefiltering) and
// `encodeViewPass` draws it with the recipe's output sharpening, vignette
// and grain. Other frames take the plain output pass.
//
// The target a desktop viewport shows is a texture of the view's size
// (`makeViewTarget`); a toolkit that cannot share the GL context reads it
// back. The runtime holds one `ViewPass`; everything here runs under the
// runtime's lock (one frame at a time); the state has no lock of its own.
//
// Example:
//   auto ctx = makeViewContext(*cb, runtime.view(), viewport, display, recipe, image, 1280, 800, stage, key);
//   int status = encodeViewPass(*cb, runtime.view(), ctx, image, recipe, sw, sh, pass, overlays);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "render/display_transform.h"
#include "render/mask_overlay.h"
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
  std::optional<OverlayDraw> overlay;      // mask overlay, drawn over the image with the same mapping
  /// The visible image in view pixels (x0, y0, x1, y1); absent: the whole view.
  std::optional<std::array<double, 4>> imageRect;
};

/// The chain levels (render/shaders/view.glsl) a view at `scale` (view
/// pixels per image pixel) of a width x height image reads: 1 up to half
/// size, then as many as its level of detail blends, at most all of them.
int chainLevelsFor(double scale, int width, int height);

class ViewPass {
 public:
  /// Nothing is compiled until first use. `defaultFormat` serves passes
  /// whose attachment has no texture.
  ViewPass(std::shared_ptr<Device> device, const ShaderLibrary& library, PixelFormat defaultFormat)
      : device_(std::move(device)), library_(library), defaultFormat_(defaultFormat) {}
  explicit ViewPass(RenderEngine& engine)
      : ViewPass(engine.sharedDevice(), engine.library(), engine.defaultPixelFormat()) {}

  /// The half-resolution chain of `source` for (stage, key): the cached one
  /// when both match and it has at least `levels` levels (0: all of them),
  /// else a new one of that many levels encoded into `cb` (replacing the
  /// old). nullptr when the kernel or the texture cannot be had (not remembered).
  std::shared_ptr<Texture> buildMipChain(CommandBuffer& cb, const std::shared_ptr<Texture>& source,
                                         PipelineStage stage, std::uint64_t key, int levels = 0);
  /// The current chain's texture, if any; dropped under memory pressure.
  std::shared_ptr<Texture> mipChain() const { return chain_; }
  void dropMipChain() {
    chain_.reset();
    chainKey_.reset();
  }

  /// vs_view + fs_view drawing into `format` with the finishing steps and
  /// overlays `out` turns on, the filter `view` samples with (prefiltered
  /// without a chain is bilinear) and the display mode `displayMode`, made
  /// once per such variant. Throws RenderError.
  std::shared_ptr<RenderPipeline> viewPipeline(PixelFormat format, const OutUniforms& out, const ViewUniforms& view,
                                               std::int32_t displayMode);
  /// `vs_view` + `fs_overlay` into `format`, blending with source alpha;
  /// built once per format. Throws RenderError::shaderCompilation.
  std::shared_ptr<RenderPipeline> overlayPipeline(PixelFormat format);
  /// The 1-entry lookup texture bound when a frame has none.
  std::shared_ptr<Texture> dummyLUT();
  DisplayLUTCache& luts() { return luts_; }
  Device& device() const { return *device_; }

  /// Encodes the pass: 1 when encoded (drawn, or nothing visible), 0 when no
  /// pipeline could be had. Throws nothing.
  int encode(CommandBuffer& cb, const RenderPassDescriptor& pass, const ViewDraw& draw);

 private:
  std::shared_ptr<Device> device_;
  const ShaderLibrary& library_;
  PixelFormat defaultFormat_;
  std::shared_ptr<ComputePipeline> down2_;
  std::map<std::pair<PixelFormat, unsigned>, std::shared_ptr<RenderPipeline>> pipelines_;
  std::map<PixelFormat, std::shared_ptr<RenderPipeline>> overlayPipelines_;
  std::shared_ptr<Texture> dummyLUT_, dummyChain_;
  DisplayLUTCache luts_;
  std::optional<std::pair<PipelineStage, std::uint64_t>> chainKey_;
  std::shared_ptr<Texture> chain_;
};

/// What one frame's view pass draws with.
struct ViewContext {
  ViewportMapping mapping;         // view pixels to output-image pixels
  std::shared_ptr<Texture> chain;  // mip chain, when the mapping prefilters and it could be built
  ResolvedDisplay display;         // display uniforms and lookup texture
};

/// The context of a frame whose last stage `stage` (cache key `key`) is
/// `image`, shown in a view of viewWidth x viewHeight: none without a
/// viewport when the display resolves to plain sRGB (the output pass then
/// draws the frame); without a viewport but with another display, the
/// whole picture fitted with bilinear sampling. The chain, when needed, is
/// encoded into `cb`.
std::optional<ViewContext> makeViewContext(CommandBuffer& cb, ViewPass& view, const std::optional<Viewport>& viewport,
                                           const std::optional<DisplayTransform>& display, const EditRecipe& recipe,
                                           const std::shared_ptr<Texture>& image, double viewWidth,
                                           double viewHeight, PipelineStage stage, std::uint64_t key);

/// Draws `image` (the finished frame of a source of sw x sh) through
/// `context` into `pass`: 1 when encoded (drawn, or nothing visible), 0 when
/// no pipeline could be had, 2 without a context (nothing encoded).
int encodeViewPass(CommandBuffer& cb, ViewPass& view, const std::optional<ViewContext>& context,
                   const std::shared_ptr<Texture>& image, const EditRecipe& recipe, int sw, int sh,
                   const RenderPassDescriptor& pass, const ViewOverlays& overlays,
                   const std::optional<OverlayDraw>& overlay = std::nullopt);

/// A w x h RGBA 8-bit target a viewport can show (shader read, render
/// target); nullptr for a zero or negative side.
std::shared_ptr<Texture> makeViewTarget(Device& device, int width, int height);

}  // namespace zelto
