// bench/recipe/recipe_bench.cpp: recipe JSON and render keys on one core.
//
// Goals (a full recipe: every section set, 20 masks, 64 spots):
//   BM_EncodeDecode      encode + decode under 50 us
//   BM_AllFingerprints   the keys of all ten stages under 20 us
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include "platform/core/uuid.h"
#include "recipe/edit_recipe.h"

namespace zelto {
namespace {

// Builds the one heavy recipe that the benchmarks below share. Each of them calls it before its
// timed loop, so the cost of filling the recipe and drawing its ids stays out of the figures. Ids
// come from newUUIDString() on each call, so don't rely on two calls giving identical bytes.
EditRecipe benchRecipe() {
  EditRecipe r;
  r.wb = {WhiteBalance::Mode::custom, 6100, -7.5f};
  r.exposure = 0.35f;
  r.tone = {10, -20, 30, 5, -5};
  r.curve.addPoint(CurveChannel::rgb, 0.4f, 0.5f);
  r.color.vibrance = 12;
  r.color.hsl.setBand(ColorBand::magenta, 1, 2, 3);
  r.color.grading.shadows = {200, 30, -10};
  r.color.bw.setWeight(ColorBand::blue, -30);
  r.color.skinTone.hueUniformity = 20;
  r.detail = {40, 1.5f, 10, 20, 30, 15, -5, 8, 50};
  r.lens.enabled = true;
  LensProfile p;
  p.lensModel = "Lens 24-70";
  p.distortion = LensDistortion{LensDistortion::Model::ptlens, {0.01f, -0.02f, 0.003f}};
  p.vignetting = LensVignetting{LensVignetting::Model::pa, {-0.3f, 0.1f, 0}};
  p.tca = LensTCA{LensTCA::Model::poly3, {1.0001f, 0, 0}, {0.9999f, 0, 0}};
  r.lens.profile = p;
  r.geometry.crop = {0.1f, 0.2f, 0.7f, 0.6f};
  r.geometry.angle = -2.25f;
  r.geometry.perspective.vertical = 12;
  r.profile = ProfileRef::builtin("Vivid");
  r.vignette = {-20, 40, 60, 10};
  r.grain = {25, 30, 40};
  r.highlightRecovery = 45;
  for (int i = 0; i < 20; ++i) {
    LocalAdjustment a;
    a.id = newUUIDString();
    a.name = "Layer " + std::to_string(i);
    // Runs from 0 for the first mask to about 1.9 for the last; the fixed contrast below keeps the
    // first one from being neutral.
    a.settings.exposure = 0.1f * static_cast<float>(i);
    a.settings.contrast = 12.5f;
    // Cycles the shapes so that the encoder meets each kind: over 20 masks this gives 7 radial, 7
    // linear and 6 brush.
    if (i % 3 == 0) {
      a.shape = RadialGradient{{0.3f, 0.4f}, 0.2f, 0.25f, 15, 0.5f, false};
    } else if (i % 3 == 1) {
      a.shape = LinearGradient{{0.5f, 0.1f}, {0.5f, 0.6f}, 0.8f};
      a.range = RangeMask{LuminanceRange{0.2f, 0.9f, 0.1f}, std::nullopt};
    } else {
      BrushStroke s;
      // Sixteen points per stroke, x from 0 to 0.15, so the six brush masks add 96 points to the
      // recipe.
      for (int k = 0; k < 16; ++k) s.points.push_back({0.01f * static_cast<float>(k), 0.3f});
      a.shape = BrushShape{{s}};
      a.components.push_back({newUUIDString(), MaskOp::subtract, RadialGradient{}, false});
    }
    r.addMask(a);
  }
  for (int i = 0; i < 64; ++i) {
    // Odd i clones and even i heals, 32 of each. The first point's x runs from 0 to 0.63 and the
    // second lies 0.05 to its right, so both stay below 1.
    r.addSpot({newUUIDString(), i % 2 ? SpotMode::clone : SpotMode::heal,
               {0.01f * static_cast<float>(i), 0.4f}, {0.01f * static_cast<float>(i) + 0.05f, 0.4f}, 0.02f,
               0.4f, 100, true});
  }
  return r;
}

// Both strings and recipes made in the loop are also destroyed there, so the time includes their
// allocation and release.
void BM_EncodeDecode(benchmark::State& state) {
  EditRecipe r = benchRecipe();
  for (auto _ : state) {
    std::string bytes = r.encodedJSON();
    EditRecipe back = EditRecipe::decodedJSON(bytes);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_EncodeDecode)->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
  EditRecipe r = benchRecipe();
  for (auto _ : state) benchmark::DoNotOptimize(r.encodedJSON());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

// Encodes once before the loop, leaving only the decode to be timed.
void BM_Decode(benchmark::State& state) {
  std::string bytes = benchRecipe().encodedJSON();
  for (auto _ : state) benchmark::DoNotOptimize(EditRecipe::decodedJSON(bytes));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

void BM_AllFingerprints(benchmark::State& state) {
  EditRecipe r = benchRecipe();
  for (auto _ : state) benchmark::DoNotOptimize(r.allFingerprints());
}
BENCHMARK(BM_AllFingerprints)->Unit(benchmark::kMicrosecond);

void BM_CopyAndCompareWithDefault(benchmark::State& state) {
  EditRecipe r = benchRecipe();
  for (auto _ : state) {
    // A fresh copy each pass starts again from 0.35, so the added 0.01 never accumulates.
    EditRecipe copy = r;
    copy.exposure += 0.01f;
    benchmark::DoNotOptimize(copy.isDefault());
  }
}
BENCHMARK(BM_CopyAndCompareWithDefault)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
