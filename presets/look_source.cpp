// presets/look_source.cpp: the shared engine, decoding, rendering and measuring.
#include "presets/look_source.h"

#include <algorithm>
#include <future>
#include <mutex>

#include "platform/core/embedded_text.h"
#include "platform/gpu/command_buffer.h"
#include "presets/preset_scope.h"
#include "presets/recipe_sections.h"
#include "raw/libraw_decoder.h"
#include "raw/raw_types.h"
#include "recipe/crop_area.h"
#include "render/render_engine.h"
#include "render/render_error.h"
#include "render/shader_library.h"
#include "render/stage_math.h"

namespace zelto {

std::optional<std::pair<std::int64_t, std::int64_t>> renditionSize(std::int64_t width, std::int64_t height,
                                                                   std::int64_t length) {
  if (width < 1 || height < 1 || length < 1) return std::nullopt;
  // One rounded factor serves both sides, so even the long side can fall a pixel short: 1077 × 718
  // at 224 gives 223 × 149. Replacing this with integer arithmetic would change such sizes.
  const double s = static_cast<double>(length) / static_cast<double>(std::max(width, height));
  // The floor of 1 keeps very long images renderable: 10000 × 20 at 224 gives 0.448 for the short
  // side, which truncates to 0.
  auto side = [s](std::int64_t v) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(s * static_cast<double>(v))); };
  return std::pair{side(width), side(height)};
}

std::span<const EmbeddedText> presetsShader_look_reduce();

namespace {

// Mirrors `LookReduce` in presets/shaders/look_reduce.glsl (std140).
struct LookReduceUniforms {
  // Source pixels per output pixel, horizontally and vertically.
  float ratio[2] = {1, 1};
  // Fills the block up to the 16 bytes asserted below; change it together with the shader's block.
  float pad[2] = {};
};
static_assert(sizeof(LookReduceUniforms) == 16);

/// The shared engine and the kernel that averages sources down, made once.
struct SharedLookGPU {
  std::shared_ptr<RenderEngine> engine;
  std::shared_ptr<ComputePipeline> reduce;  // none: sources are rendered at full size
  std::shared_ptr<CommandQueue> queue;
};

const SharedLookGPU& sharedLookGPU() {
  static std::once_flag once;
  static SharedLookGPU gpu;
  // Both failures are caught inside the lambda. An exception leaving it would keep the once flag
  // unset, and the next call would try the whole setup again.
  std::call_once(once, [] {
    try {
      gpu.engine = RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, true);
    } catch (const std::exception&) {
      gpu.engine = nullptr;  // no GPU: every look source reports noEngine from now on
      return;
    }
    // A failure here costs only the reduction step. The engine stays usable, and workingCopy then
    // hands back its input.
    try {
      const ShaderLibrary library(presetsShader_look_reduce(), {});
      gpu.reduce = library.computePipeline(gpu.engine->device(), "look_reduce");
      gpu.queue = gpu.engine->device().makeCommandQueue();
    } catch (const std::exception&) {
      gpu.reduce = nullptr;
    }
  });
  return gpu;
}

/// `source` averaged down to a long side of kLookWorkingSide, with the
/// source's colour facts; `source` itself when it is that small already or
/// the GPU cannot make the copy.
std::shared_ptr<Texture> workingCopy(const SharedLookGPU& gpu, std::shared_ptr<Texture> source) {
  // A 2240 × 1680 source has a factor of 0.5 and becomes 1120 × 840. The guard below returns the
  // source when the computed width is no smaller, so nothing is ever enlarged, and it limits the
  // kernel to 16-bit RGBA input.
  const auto size = renditionSize(source->width(), source->height(), kLookWorkingSide);
  if (!gpu.reduce || !gpu.queue || !size || size->first >= source->width() ||
      source->pixelFormat() != PixelFormat::rgba16Unorm)
    return source;
  const auto [w, h] = *size;
  auto out = gpu.engine->device().makeTexture({PixelFormat::rgba16Unorm, static_cast<int>(w), static_cast<int>(h),
                                               usageShaderRead | usageShaderWrite, StorageMode::privateStorage});
  // A failed texture leaves cb null too, so the one check below covers both allocations.
  auto cb = out ? gpu.queue->makeCommandBuffer() : nullptr;
  if (!cb) return source;
  LookReduceUniforms u;
  // Taken from the truncated sizes, not the scale factor, so the output pixels together span
  // exactly the source's width and height.
  u.ratio[0] = static_cast<float>(source->width()) / static_cast<float>(w);
  u.ratio[1] = static_cast<float>(source->height()) / static_cast<float>(h);
  ComputeEncoder enc = cb->makeComputeEncoder();
  enc.setPipeline(gpu.reduce);
  enc.setTexture(source, 0);
  enc.setTexture(out, 1);
  enc.setBytes(&u, sizeof u, 0);
  enc.dispatchThreads(static_cast<int>(w), static_cast<int>(h));
  enc.endEncoding();
  // A promise can only be moved; sharing it keeps the handler copyable.
  auto done = std::make_shared<std::promise<bool>>();
  auto finished = done->get_future();
  // The handler must be attached before the commit, as the GPU may finish right after it.
  cb->addCompletedHandler([done](CommandBuffer& b) { done->set_value(b.status() == CommandBufferStatus::completed); });
  cb->commit();
  // Blocks until the GPU is done. A failed run falls back to the full source, so a half-written
  // copy is never used.
  if (!finished.get()) return source;
  // The colour facts are looked up by texture, so the new texture has none until they are
  // registered for it.
  OpticalStages& optical = gpu.engine->runtime().optical();
  if (auto info = optical.info(source)) optical.registerSource(out, *info);
  return out;
}

}  // namespace

// The size fallbacks read the member texture_, not the parameter, which has been moved from by
// then. This relies on texture_ being declared before width_ and height_. The texture must not be
// null when either size is left at 0.
LookSource::LookSource(std::shared_ptr<RenderEngine> engine, std::shared_ptr<Texture> texture, std::int64_t width,
                       std::int64_t height)
    : engine_(std::move(engine)),
      texture_(std::move(texture)),
      width_(width > 0 ? width : texture_->width()),
      height_(height > 0 ? height : texture_->height()) {}

std::shared_ptr<RenderEngine> LookSource::sharedEngine() { return sharedLookGPU().engine; }

std::shared_ptr<LookSource> LookSource::make(const std::filesystem::path& file) {
  const SharedLookGPU& gpu = sharedLookGPU();
  std::shared_ptr<RenderEngine> engine = gpu.engine;
  if (!engine) throw LookSourceError(LookSourceError::Case::noEngine);
  const LibRawDecoder decoder;
  const RawMosaic mosaic = decoder.mosaic(file);
  std::shared_ptr<Texture> texture;
  std::int64_t width = 0, height = 0;  // the photo's full, upright size
  if (mosaic.isUsable()) {
    // Orientations with a quarter turn swap the sides: a 3504 × 2336 mosaic then counts as 2336
    // wide and 3504 high.
    const bool turned = ImageOrientation::swapsDimensions(mosaic.orientation);
    width = turned ? mosaic.height : mosaic.width;
    height = turned ? mosaic.width : mosaic.height;
    // A Bayer mosaic is demosaiced straight into the working copy; others come full size.
    const auto working = renditionSize(width, height, kLookWorkingSide);
    texture = engine->makeSource(mosaic, DemosaicQuality::fast, false, working.value_or(std::pair{0L, 0L})).texture;
  } else {
    // The fallback for files without a usable mosaic decodes the image on the CPU and uploads it
    // whole; its size is read from the texture below.
    const DecodedImage image = decoder.decode(file);
    texture = engine->makeTexture(static_cast<int>(image.width), static_cast<int>(image.height), image.rgb16);
  }
  if (!texture) throw RenderError::textureCreation();
  // Must come before workingCopy, which may replace the texture with a smaller one; renditions
  // would otherwise be sized from the copy.
  if (width == 0) {
    width = texture->width();
    height = texture->height();
  }
  texture = workingCopy(gpu, std::move(texture));
  return std::make_shared<LookSource>(std::move(engine), std::move(texture), width, height);
}

std::optional<Rendition> LookSource::render(const EditRecipe& stored, std::int64_t length) const {
  // Measured and shown as exported: nothing from outside the photo.
  EditRecipe recipe = stored;
  // From here on only the adjusted geometry is used, so the area check, the output size and the
  // render agree with each other.
  recipe.geometry = stored.geometry.onPhoto(width_, height_);
  if (!cropHasArea(recipe.geometry.crop, static_cast<int>(width_), static_cast<int>(height_))) return std::nullopt;
  const OutputGeometry g = StageMath::outputGeometry(recipe.geometry, width_, height_);
  // Scaled from the output size, which crop and rotation can change, and not from the photo's own
  // size.
  const auto size = renditionSize(g.outWidth, g.outHeight, length);
  if (!size) return std::nullopt;
  const auto [W, H] = *size;
  // Shared storage lets the CPU read the pixels back after the render.
  auto target = engine_->device().makeTexture({PixelFormat::bgra8Unorm, static_cast<int>(W), static_cast<int>(H),
                                               usageShaderRead | usageRenderTarget, StorageMode::shared});
  if (!target) return std::nullopt;
  RenderRequest frame;
  frame.source = texture_;
  frame.recipe = recipe;
  frame.pass.colorTexture = target;
  frame.pass.loadAction = LoadAction::clear;
  frame.pass.storeAction = StoreAction::store;
  frame.width = static_cast<double>(W);
  frame.height = static_cast<double>(H);
  frame.tag = "look";
  auto done = std::make_shared<std::promise<void>>();
  // A promise accepts one value only, so this relies on the engine calling the completion once per
  // frame.
  frame.completion = [done](double) { done->set_value(); };
  // Waiting starts only after the engine has accepted the frame.
  if (!engine_->render(frame)) return std::nullopt;
  done->get_future().wait();
  Rendition r;
  r.pixels = target->readBytes();
  r.width = W;
  r.height = H;
  // Confirms packed rows of four bytes per pixel: 223 × 149 must give 132908 bytes.
  // measureRendition computes its row stride from the width and depends on this.
  if (r.pixels.size() != static_cast<std::size_t>(W * H * 4)) return std::nullopt;
  return r;
}

LookStats measureRendition(const Rendition& r) {
  return LookStats::measure(r.pixels, r.width, r.height, 4, r.width * 4, true);
}

std::optional<LookStats> measurePhoto(const std::filesystem::path& file, const std::optional<Geometry>& geometry) {
  try {
    const std::shared_ptr<LookSource> source = LookSource::make(file);
    EditRecipe plain;
    if (geometry) plain.geometry = *geometry;
    // 224 is the rendition size that magicBaselineSuggestion expects its statistics to come from.
    const std::optional<Rendition> r = source->render(plain, 224);
    if (!r) return std::nullopt;
    return measureRendition(*r);
  } catch (const std::exception&) {
    return std::nullopt;  // a missing or undecodable file, or no engine: this photo alone is skipped
  }
}

// Both bin ranges include their ends. With 500 pixels in bins 250 to 255 out of 25000, the
// highlight share is 0.02. The divisor never drops below 1, so empty statistics do not divide by
// zero.
AutoEdit::Suggestion magicBaselineSuggestion(const LookStats& stats) {
  std::uint64_t highlights = 0;
  std::uint64_t shadows = 0;
  for (std::size_t i = 0; i < stats.luma.size(); ++i) {
    if (i >= 250) highlights += stats.luma[i];
    if (i <= 3) shadows += stats.luma[i];
  }
  const double count = stats.pixelCount < 2 ? 1.0 : static_cast<double>(stats.pixelCount);
  return AutoEdit::suggestion(stats.luma, static_cast<double>(highlights) / count,
                              static_cast<double>(shadows) / count);
}

EditRecipe matchedRecipe(const EditRecipe& recipe, const LookStats& target, const LookStats& reference,
                         const MatchLook::Options& options, double strength) {
  const MatchLook::Result result = MatchLook::solve(target, reference, options);
  const std::vector<std::string> names = result.changedSections();
  // The solved look is first applied in full to a copy, then mixed with the original. The scope is
  // limited to the sections the solver changed, so the rest of the recipe stays outside the blend.
  return blendPreset(recipe, result.apply(recipe), PresetScope::fromSectionNames(names), strength);
}

EditRecipe applySuggestion(EditRecipe recipe, const AutoEdit::Suggestion& s) {
  recipe.exposure = s.exposure;
  // The order is fixed by the ToneAdjustments fields, and a swapped pair would still compile. The
  // values replace the recipe's earlier tone instead of adding to it.
  recipe.tone = {s.contrast, s.highlights, s.shadows, s.whites, s.blacks};
  recipe.color.vibrance = s.vibrance;
  return recipe;
}

}  // namespace zelto
