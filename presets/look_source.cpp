// presets/look_source.cpp: the shared engine, decoding, rendering and measuring.
#include "presets/look_source.h"

#include <algorithm>
#include <future>
#include <mutex>

#include "presets/preset_scope.h"
#include "presets/recipe_sections.h"
#include "raw/libraw_decoder.h"
#include "recipe/crop_area.h"
#include "render/render_engine.h"
#include "render/render_error.h"

namespace zelto {

std::optional<std::pair<std::int64_t, std::int64_t>> renditionSize(std::int64_t width, std::int64_t height,
                                                                   std::int64_t length) {
  if (width < 1 || height < 1 || length < 1) return std::nullopt;
  const double s = static_cast<double>(length) / static_cast<double>(std::max(width, height));
  auto side = [s](std::int64_t v) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(s * static_cast<double>(v))); };
  return std::pair{side(width), side(height)};
}

std::shared_ptr<RenderEngine> LookSource::sharedEngine() {
  static std::once_flag once;
  static std::shared_ptr<RenderEngine> engine;
  std::call_once(once, [] {
    try {
      engine = RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, true);
    } catch (const std::exception&) {
      engine = nullptr;  // no GPU: every look source reports noEngine from now on
    }
  });
  return engine;
}

std::shared_ptr<LookSource> LookSource::make(const std::filesystem::path& file) {
  std::shared_ptr<RenderEngine> engine = sharedEngine();
  if (!engine) throw LookSourceError(LookSourceError::Case::noEngine);
  const LibRawDecoder decoder;
  const RawMosaic mosaic = decoder.mosaic(file);
  std::shared_ptr<Texture> texture;
  if (mosaic.isUsable()) {
    texture = engine->makeSource(mosaic, DemosaicQuality::fast, false).texture;
  } else {
    const DecodedImage image = decoder.decode(file);
    texture = engine->makeTexture(static_cast<int>(image.width), static_cast<int>(image.height), image.rgb16);
  }
  if (!texture) throw RenderError::textureCreation();
  return std::make_shared<LookSource>(std::move(engine), std::move(texture));
}

std::optional<Rendition> LookSource::render(const EditRecipe& recipe, std::int64_t length) const {
  if (!cropHasArea(recipe.geometry.crop, texture_->width(), texture_->height())) return std::nullopt;
  const auto [w, h] = engine_->outputSize(*texture_, recipe);
  const auto size = renditionSize(w, h, length);
  if (!size) return std::nullopt;
  const auto [W, H] = *size;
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
  frame.completion = [done](double) { done->set_value(); };
  if (!engine_->render(frame)) return std::nullopt;
  done->get_future().wait();
  Rendition r;
  r.pixels = target->readBytes();
  r.width = W;
  r.height = H;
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
    const std::optional<Rendition> r = source->render(plain, 224);
    if (!r) return std::nullopt;
    return measureRendition(*r);
  } catch (const std::exception&) {
    return std::nullopt;  // a missing or undecodable file, or no engine: this photo alone is skipped
  }
}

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
  return blendPreset(recipe, result.apply(recipe), PresetScope::fromSectionNames(names), strength);
}

EditRecipe applySuggestion(EditRecipe recipe, const AutoEdit::Suggestion& s) {
  recipe.exposure = s.exposure;
  recipe.tone = {s.contrast, s.highlights, s.shadows, s.whites, s.blacks};
  recipe.color.vibrance = s.vibrance;
  return recipe;
}

}  // namespace zelto
