// render/view_pass.cpp: mip chain, pipelines and encoding of the view pass.
#include "render/view_pass.h"

#include <algorithm>
#include <cmath>

#include "platform/core/embedded_text.h"
#include "platform/gpu/gl.h"
#include "platform/gpu/gpu_error.h"
#include "render/render_error.h"

namespace zelto {

namespace {

// The view shaders need the output pass's geometry block and helpers, so
// their program is the prelude, the output geometry file and the view file.
std::string viewSource(std::string_view function, const std::string& defines) {
  // GLSL wants #version first, and the defines have to precede the shared texts so that their
  // conditionals see them. Defining the function's name selects which entry point gets compiled.
  const auto texts = renderShaderTexts();
  std::string s = "#version 450\n#define ";
  s += function;
  s += " 1\n";
  s += defines;
  s += findEmbeddedText(texts, "common.glsl");
  s += "\n";
  s += findEmbeddedText(texts, "output_geometry.glsl");
  s += "\n";
  s += findEmbeddedText(texts, "view.glsl");
  return s;
}

}  // namespace

ViewUniforms viewUniforms(float originX, float originY, int viewWidth, int viewHeight, double scale,
                          ViewFilter filter, bool hasChain) {
  ViewUniforms u;
  u.origin[0] = originX;
  u.origin[1] = originY;
  u.viewSize[0] = static_cast<float>(viewWidth);
  u.viewSize[1] = static_cast<float>(viewHeight);
  // One view pixel covers `step` image pixels. At scale 0.5 the step is 2 and lod is 1; at scale 2
  // the step is 0.5 and lod stays 0, because magnification needs no smaller level.
  u.step = static_cast<float>(1.0 / scale);
  u.lod = static_cast<float>(std::max(std::log2(1.0 / scale), 0.0));
  u.filter = static_cast<std::int32_t>(filter);
  u.hasChain = hasChain ? 1 : 0;
  return u;
}

void setViewOverlays(OutUniforms& out, const ViewOverlays& o) {
  // Bit 0 is clipping and bit 1 is focus peaking. `viewPipeline` uses the same two bits to pick
  // the shader variant.
  out.ovFlags = (o.clipping ? 1 : 0) | (o.focusPeaking ? 2 : 0);
  out.peakThr = std::clamp(o.peakingThreshold, 0.01f, 0.5f);
}

void snapCropToPixels(OutUniforms& out, ViewFilter filter) {
  // Snapping makes sense only when image pixels map straight to view pixels, so other filters, a
  // rotated crop or an active keyOn leave the centre as it is.
  if (filter != ViewFilter::nearest || out.sinA != 0 || out.keyOn != 0) return;
  // Rounds the crop's near edge, not its centre, so that odd sizes work: size 101 with centre 60.2
  // has its edge at 9.7, which moves to 10 and puts the centre at 60.5.
  for (int i = 0; i < 2; ++i) out.cropCenter[i] = out.cropSize[i] / 2 + std::round(out.cropCenter[i] - out.cropSize[i] / 2);
}

int chainLevelsFor(double scale, int width, int height) {
  // Level 0 of the chain is already half the source size, rounded up, which is why the chain level
  // is one less than lod.
  const int all = fullMipLevels((width + 1) / 2, (height + 1) / 2);
  // view.glsl blends chain levels floor(l) and floor(l) + 1 at l = lod - 1
  // (lod as viewUniforms sends it), the second with weight 0 when l is whole.
  const float l = static_cast<float>(std::max(std::log2(1.0 / scale), 0.0)) - 1.0f;
  // Scales of 0.5 and above need only level 0. Written as a negation, the test also catches NaN.
  if (!(l > 0)) return 1;
  const float whole = std::floor(l);
  // Scale 0.2 gives l of about 1.32, which blends levels 1 and 2 and needs 3 levels. Scale 0.125
  // gives l = 2 exactly and also needs 3, as the next level would have weight 0.
  const float levels = whole + (l > whole ? 2.0f : 1.0f);
  // The comparison is made in float before the cast, because a scale of 0 makes `levels` infinite
  // and an infinite value cannot be converted to int.
  return levels >= static_cast<float>(all) ? all : static_cast<int>(levels);
}

std::shared_ptr<Texture> ViewPass::buildMipChain(CommandBuffer& cb, const std::shared_ptr<Texture>& source,
                                                 PipelineStage stage, std::uint64_t key, int levels) {
  const int w = (source->width() + 1) / 2, h = (source->height() + 1) / 2;
  const int all = fullMipLevels(w, h);
  // Zero or a negative count asks for the full chain, and larger requests are cut to what the size
  // allows.
  levels = levels <= 0 ? all : std::min(levels, all);
  // One chain is cached, and one with more levels than requested still serves. The source itself
  // is not compared, so stage and key together must change whenever its content or size does.
  if (chain_ && chainKey_ && chainKey_->first == stage && chainKey_->second == key && chain_->mipLevels() >= levels)
    return chain_;
  if (!down2_) {
    // A failed compile gives nullptr and leaves `down2_` empty, so the next call tries again.
    // Without a chain the view is drawn with the bilinear filter.
    try {
      down2_ = library_.computePipeline(*device_, "view_down2");
    } catch (const RenderError&) {
      return nullptr;
    }
  }
  auto tex = device_->makeTexture({PixelFormat::rgba16Float, w, h, usageShaderRead | usageShaderWrite,
                                           StorageMode::privateStorage, levels});
  if (!tex) return nullptr;
  ComputeEncoder enc = cb.makeComputeEncoder();
  enc.setPipeline(down2_);
  enc.setTexture(source, 0);
  enc.setTexture(tex, 1);
  // Fills level 0 only; the remaining levels are generated from it by the command added below.
  enc.dispatchThreads(w, h);
  enc.endEncoding();
  if (tex->mipLevels() > 1) {
    const unsigned name = tex->glName();
    // The command runs later, when the buffer executes, so it holds `tex` as well as the name to
    // keep the GL texture alive until then.
    cb.addCommand([name, tex](gpu_detail::GlState&) { glGenerateTextureMipmap(name); });
  }
  // The old chain is dropped here; frames still on the GPU keep it alive
  // through their command buffers. It is not pooled: the pool's keys do not
  // tell mipmapped textures apart.
  chain_ = tex;
  // The chain counts as built as soon as it is encoded, so `cb` has to execute before any later
  // work that reads the cached texture.
  chainKey_ = std::pair{stage, key};
  return chain_;
}

std::shared_ptr<RenderPipeline> ViewPass::viewPipeline(PixelFormat format, const OutUniforms& out,
                                                       const ViewUniforms& view, std::int32_t displayMode) {
  // As in the output pass, each finishing step, filter, display mode and
  // overlay is compiled only into the variants that use it: llvmpipe runs
  // both sides of a uniform branch.
  static constexpr const char* kSteps[] = {"GEO_SHARPEN", "GEO_VIGNETTE", "GEO_GRAIN"};
  // The order must match `kSteps`, since the index picks both the define and the key bit.
  const bool on[] = {out.sharpOn != 0, out.vigOn != 0, out.grainOn != 0};
  unsigned steps = 0;
  std::string defines;
  for (unsigned i = 0; i < 3; ++i) {
    if (!on[i]) continue;
    steps |= 1u << i;
    defines += std::string("#define ") + kSteps[i] + "\n";
  }
  const int prefiltered = static_cast<int>(ViewFilter::prefiltered);
  // Prefiltering needs a chain to read, so without one the bilinear variant is used instead.
  const int filter = view.filter == prefiltered && view.hasChain == 0 ? static_cast<int>(ViewFilter::bilinear)
                                                                     : std::clamp(view.filter, 0, 3);
  const int mode = std::clamp(displayMode, 0, 3);
  const int overlays = out.ovFlags & 3;
  defines += "#define VIEW_FILTER " + std::to_string(filter) + "\n#define DISP_MODE " + std::to_string(mode) +
             "\n#define VIEW_OVERLAYS " + std::to_string(overlays) + "\n";
  // Packs the variant into one key: steps in bits 0-2, filter in 3-4, mode in 5-6, overlays in
  // 7-8. The clamps to 0...3 keep each field within its two bits. Grain with filter 1, mode 2 and
  // overlay 1 gives 4 + 8 + 64 + 128 = 204.
  steps |= static_cast<unsigned>(filter) << 3 | static_cast<unsigned>(mode) << 5 | static_cast<unsigned>(overlays) << 7;
  if (auto it = pipelines_.find({format, steps}); it != pipelines_.end()) return it->second;
  // The defines go to the fragment shader alone; the vertex shader is the same for every variant.
  // Anything new that changes `defines` must also enter the key, or a cached pipeline of another
  // variant would be returned.
  RenderPipelineDescriptor d{"vs_view", viewSource("vs_view", {}), "fs_view", viewSource("fs_view", defines), format, {}};
  std::shared_ptr<RenderPipeline> p;
  try {
    p = device_->makeRenderPipeline(d);
  } catch (const GpuError& e) {
    // Translated so that `encode` has a single error type to catch. Nothing is cached on failure,
    // so a later call compiles again.
    throw RenderError::shaderCompilation(e.what());
  }
  pipelines_[{format, steps}] = p;
  return p;
}

std::shared_ptr<RenderPipeline> ViewPass::overlayPipeline(PixelFormat format) {
  // The format is the whole key here, because the overlay shader takes no defines.
  if (auto it = overlayPipelines_.find(format); it != overlayPipelines_.end()) return it->second;
  RenderPipelineDescriptor d{"vs_view", viewSource("vs_view", {}), "fs_overlay", viewSource("fs_overlay", {}), format,
                             overlayBlend()};
  std::shared_ptr<RenderPipeline> p;
  try {
    p = device_->makeRenderPipeline(d);
  } catch (const GpuError& e) {
    throw RenderError::shaderCompilation(e.what());
  }
  overlayPipelines_[format] = p;
  return p;
}

std::shared_ptr<Texture> ViewPass::dummyLUT() {
  // Stands in when the display transform has no table, so the shader's texture slot is always
  // filled. If creation fails, the result is null and the next call retries.
  if (!dummyLUT_) {
    dummyLUT_ = device_->makeTexture({PixelFormat::rgba32Float, 1, 1, usageShaderRead});
    if (dummyLUT_) {
      const float zero[4] = {};
      dummyLUT_->replace(zero, sizeof zero);
    }
  }
  return dummyLUT_;
}

int ViewPass::encode(CommandBuffer& cb, const RenderPassDescriptor& pass, const ViewDraw& draw) {
  const PixelFormat format = pass.colorTexture ? pass.colorTexture->pixelFormat() : defaultFormat_;
  std::shared_ptr<RenderPipeline> pipeline;
  try {
    ViewUniforms view = draw.view;
    // The chain actually supplied decides, whatever the caller put in `hasChain`, so the pipeline
    // chosen here agrees with the uniforms sent below.
    view.hasChain = draw.chain ? 1 : 0;
    pipeline = viewPipeline(format, draw.out, view, draw.display.uniforms.mode);
  } catch (const RenderError&) {
    return 0;
  }
  if (!dummyChain_) dummyChain_ = device_->makeTexture({PixelFormat::rgba16Float, 1, 1, usageShaderRead});
  auto lut = draw.display.lut ? draw.display.lut : dummyLUT();
  auto chain = draw.chain ? draw.chain : dummyChain_;
  // Failures return 0 before the render encoder exists, so no half-open pass is left in the
  // command buffer.
  if (!lut || !chain) return 0;
  const double W = pass.colorTexture ? pass.colorTexture->width() : draw.view.viewSize[0];
  const double H = pass.colorTexture ? pass.colorTexture->height() : draw.view.viewSize[1];
  std::array<double, 4> r = draw.imageRect.value_or(std::array<double, 4>{0, 0, W, H});
  // `imageRect` holds left, top, right and bottom edges. Rounding outwards keeps partly covered
  // pixels, so 10.4 to 20.2 becomes 10 to 21, and the limits keep the scissor inside the target.
  const int x0 = static_cast<int>(std::max(std::floor(r[0]), 0.0));
  const int y0 = static_cast<int>(std::max(std::floor(r[1]), 0.0));
  const int x1 = static_cast<int>(std::min(std::ceil(r[2]), W));
  const int y1 = static_cast<int>(std::min(std::ceil(r[3]), H));
  RenderEncoder enc = cb.makeRenderEncoder(pass);
  // An image wholly outside the target is not an error: the pass is still opened and closed, and
  // the result counts as drawn.
  if (x0 >= x1 || y0 >= y1) {
    enc.endEncoding();
    return 1;
  }
  ViewUniforms view = draw.view;
  view.hasChain = draw.chain ? 1 : 0;
  enc.setPipeline(pipeline);
  enc.setBytes(&draw.out, sizeof draw.out, 0);
  enc.setBytes(&view, sizeof view, 2);
  enc.setBytes(&draw.display.uniforms, sizeof draw.display.uniforms, 3);
  enc.setFragmentTexture(draw.image, 0);
  enc.setFragmentTexture(chain, 1);
  enc.setFragmentTexture(lut, 2);
  // Window coordinates have row 0 at the top here (the device's clip control).
  cb.addCommand([x0, y0, x1, y1](gpu_detail::GlState&) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
  });
  enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
  if (draw.overlay && draw.overlay->weight) {
    // Without its pipeline the overlay is left out and the image still counts as drawn.
    std::shared_ptr<RenderPipeline> overlay;
    try {
      overlay = overlayPipeline(format);
    } catch (const RenderError&) {
    }
    if (overlay) {
      // Drawn in the same pass while the scissor is still on, so the overlay blends over the image
      // and stays within its rectangle.
      enc.setPipeline(overlay);
      enc.setBytes(&draw.overlay->uniforms, sizeof draw.overlay->uniforms, 1);
      enc.setFragmentTexture(draw.overlay->weight, 0);
      enc.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    }
  }
  // The scissor is global GL state; left on, it would clip the draws and clears of later passes.
  cb.addCommand([](gpu_detail::GlState&) { glDisable(GL_SCISSOR_TEST); });
  enc.endEncoding();
  return 1;
}

std::optional<ViewContext> makeViewContext(CommandBuffer& cb, ViewPass& view, const std::optional<Viewport>& viewport,
                                           const std::optional<DisplayTransform>& display, const EditRecipe& recipe,
                                           const std::shared_ptr<Texture>& image, double viewWidth,
                                           double viewHeight, PipelineStage stage, std::uint64_t key) {
  ResolvedDisplay resolved = resolveDisplay(display, view.luts(), view.device());
  // No viewport and an identity display mean that a view pass would change nothing, which
  // `encodeViewPass` later reports as 2.
  if (!viewport && resolved.isIdentity) return std::nullopt;
  const Viewport v = viewport.value_or(
      Viewport{Viewport::Zoom::relativeToFit(1), UnitPoint{0.5f, 0.5f}, Viewport::Resampling::bilinear});
  OutputGeometry g = StageMath::outputGeometry(recipe.geometry, image->width(), image->height());
  ViewContext c{ViewportMapping(v, g.outWidth, g.outHeight, recipe.geometry.hasEffect(), viewWidth, viewHeight),
                nullptr, std::move(resolved)};
  // Only the levels this view reads: a fit view of a proxy twice its size reads the first alone.
  if (c.mapping.isPrefiltered()) {
    const int levels = chainLevelsFor(c.mapping.scale, image->width(), image->height());
    // This may be null when the chain cannot be made; the context is still valid and draws
    // bilinearly.
    c.chain = view.buildMipChain(cb, image, stage, key, levels);
  }
  return c;
}

int encodeViewPass(CommandBuffer& cb, ViewPass& view, const std::optional<ViewContext>& context,
                   const std::shared_ptr<Texture>& image, const EditRecipe& recipe, int sw, int sh,
                   const RenderPassDescriptor& pass, const ViewOverlays& overlays,
                   const std::optional<OverlayDraw>& overlay) {
  // 2 says that no view pass was needed, as distinct from 0 for one that could not be drawn and 1
  // for success.
  if (!context) return 2;
  const ViewportMapping& m = context->mapping;
  // The cast goes through int, so both filter enums must keep the same numbering.
  const auto filter = static_cast<ViewFilter>(static_cast<int>(m.filter));
  ViewDraw d;
  d.image = image;
  // The quad covers the target; vs_view places the image in it.
  d.out = outUniforms(recipe, sw, sh, 0, 0, overlays);
  // Has to follow `outUniforms`, which sets the crop centre that is adjusted here.
  snapCropToPixels(d.out, filter);
  d.view = viewUniforms(static_cast<float>(m.origin.x), static_cast<float>(m.origin.y),
                        static_cast<int>(m.viewWidth), static_cast<int>(m.viewHeight), m.scale, filter,
                        context->chain != nullptr);
  d.display = context->display;
  d.chain = context->chain;
  d.overlay = overlay;
  const Rect2D r = m.visibleRect();
  d.imageRect = std::array<double, 4>{r.minX(), r.minY(), r.maxX(), r.maxY()};
  return view.encode(cb, pass, d);
}

std::shared_ptr<Texture> makeViewTarget(Device& device, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Both usages are required: the view pass renders into the texture and a later step can sample
  // it.
  return device.makeTexture({PixelFormat::rgba8Unorm, width, height, usageShaderRead | usageRenderTarget,
                             StorageMode::privateStorage});
}

}  // namespace zelto
