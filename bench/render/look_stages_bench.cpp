// bench/render/look_stages_bench.cpp: each look stage on a 2560 x 1707 proxy, warm, after one slider change.
//
// Each iteration changes one setting of the stage (so nothing could be
// reused), encodes only that stage from a pooled RGBA16F input into a
// pooled output, commits and waits for the GPU. Pipelines, pool textures
// and masks are warm from a first untimed run.
// Goal: each stage <= 100 ms on llvmpipe (a frame's stage budget there);
// a real GPU is expected to be an order of magnitude faster.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <vector>

#include "profiles/builtin_profiles.h"
#include "render/clarity_stage.h"
#include "render/local_stage.h"
#include "render/noise_reduction_stage.h"
#include "render/profile_stage.h"
#include "render/render_engine.h"
#include "render/spots_stage.h"
#include "render/tone_color_stage.h"

namespace zelto {
namespace {

constexpr int kW = 2560, kH = 1707;

struct Bench {
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::bgra8Unorm, nullptr, false);
  std::shared_ptr<Texture> in, out;
  Bench() {
    in = engine->device().makeTexture({PixelFormat::rgba16Float, kW, kH, usageShaderRead | usageShaderWrite});
    out = engine->device().makeTexture({PixelFormat::rgba16Float, kW, kH, usageShaderRead | usageShaderWrite});
    std::vector<std::uint16_t> px(static_cast<std::size_t>(kW) * kH * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint16_t>(0x3000 + (i * 2654435761u >> 20) % 0x0c00);
    in->replace(px.data(), kW * 8);
  }
  template <class Encode>
  void run(benchmark::State& state, Encode&& encode) {
    int tick = 0;
    encode(tick++);  // warm
    for (auto _ : state) encode(tick++);
  }
  template <class Body>
  void frame(Body&& body) {
    auto cb = engine->queue().makeCommandBuffer();
    std::vector<std::shared_ptr<Texture>> recycle;
    body(*cb, recycle);
    cb->commit();
    cb->waitUntilCompleted();
    for (auto& t : recycle) engine->pool().recycle(t);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// Arg 0: contrast, saturation, HSL, grading and a curve; 1: contrast alone;
// 2: every setting neutral (goal: a copy of the image, a fraction of 1).
// Each through the kernel variant holding its steps only, as the render
// engine compiles it.
void BM_ToneColor(benchmark::State& state) {
  auto& b = bench();
  const auto steps = state.range(0);
  auto recipe = [&](int t) {
    EditRecipe r;
    if (steps < 2) r.tone.contrast = 10 + t % 7;
    if (steps == 0) {
      r.color.saturation = 15;
      r.color.hsl.bands[1].hue = 20;
      r.color.grading.shadows = {200, 40, 0};
      r.curve.rgb = {{0, 0}, {0.5f, 0.55f}, {1, 1}};
    }
    return r;
  };
  auto k = b.engine->library().computePipeline(b.engine->device(), "stage_tone_color",
                                               toneColorDefines(stageBUniforms(recipe(0))));
  b.run(state, [&](int t) {
    const EditRecipe r = recipe(t);
    b.frame([&](CommandBuffer& cb, auto& recycle) {
      recycle.push_back(encodeToneColor(cb, k, b.engine->pool(), b.in, b.out, r));
    });
  });
}
BENCHMARK(BM_ToneColor)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseReduction(benchmark::State& state) {
  auto& b = bench();
  NoiseReductionKernels k(b.engine->library(), b.engine->device());
  b.run(state, [&](int t) {
    Detail d;
    d.lumaNoiseReduction = 30 + t % 5;
    d.chromaNoiseReduction = 25;
    b.frame([&](CommandBuffer& cb, auto& recycle) {
      auto inter = encodeNoiseReduction(cb, k, b.engine->pool(), b.in, b.out, d);
      if (inter) recycle.insert(recycle.end(), inter->begin(), inter->end());
    });
  });
}
BENCHMARK(BM_NoiseReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Clarity(benchmark::State& state) {
  auto& b = bench();
  const ClarityKernels k = ClarityKernels::load(b.engine->library(), b.engine->device());
  b.run(state, [&](int t) {
    Detail d;
    d.clarity = 20 + t % 5, d.texture = 10, d.dehaze = 15;
    b.frame([&](CommandBuffer& cb, auto& recycle) {
      auto p = buildClarityPyramid(cb, k, b.engine->pool(), b.in);
      encodeClarity(cb, k, *p, b.in, b.out, clarityUniforms(d));
      recycle.push_back(p->fine);
      recycle.push_back(p->coarse);
    });
  });
}
BENCHMARK(BM_Clarity)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Spots16(benchmark::State& state) {
  auto& b = bench();
  auto k = b.engine->library().computePipeline(b.engine->device(), "stage_spots");
  b.run(state, [&](int t) {
    std::vector<HealSpot> spots(16);
    for (int i = 0; i < 16; ++i) {
      spots[i].center = {0.05f + 0.06f * i, 0.5f};
      spots[i].source = {0.05f + 0.06f * i, 0.2f};
      spots[i].radius = 0.01f + 0.0001f * (t % 3);
    }
    b.frame([&](CommandBuffer& cb, auto&) { encodeSpots(cb, k, b.in, b.out, spots); });
  });
}
BENCHMARK(BM_Spots16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three gradient adjustments, one with local clarity; the slider change is
// the exposure of the first, so masks and pyramid come from their caches.
void BM_Local3(benchmark::State& state) {
  auto& b = bench();
  MaskBuilder masks(b.engine->sharedDevice(), b.engine->library(), b.engine->pool(), nullptr);
  LocalPass pass(b.engine->sharedDevice(), b.engine->library(), b.engine->pool(), masks);
  b.run(state, [&](int t) {
    EditRecipe r;
    std::vector<LocalAdjustment> list(3);
    for (int i = 0; i < 3; ++i) {
      list[i].id = std::to_string(i);
      LinearGradient g;
      g.start = {0.1f * i, 0}, g.end = {1, 1};
      list[i].shape = g;
      list[i].settings.exposure = 0.2f + 0.01f * (t % 5);
      list[i].settings.contrast = 10;
    }
    list[2].settings.clarity = 30;
    r.masks = SharedList<LocalAdjustment>(list);
    const auto active = StageMath::activeLocalAdjustments(r);
    b.frame([&](CommandBuffer& cb, auto& recycle) {
      auto back = pass.encode(cb, b.in, b.out, active, 7);
      if (back) recycle.insert(recycle.end(), back->begin(), back->end());
    });
  });
}
BENCHMARK(BM_Local3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One radial adjustment's exposure, as its slider drags it.
void BM_LocalRadialExposure(benchmark::State& state) {
  auto& b = bench();
  MaskBuilder masks(b.engine->sharedDevice(), b.engine->library(), b.engine->pool(), nullptr);
  LocalPass pass(b.engine->sharedDevice(), b.engine->library(), b.engine->pool(), masks);
  b.run(state, [&](int t) {
    EditRecipe r;
    LocalAdjustment a;
    a.id = "radial";
    a.shape = RadialGradient{};
    a.settings.exposure = 0.2f + 0.01f * (t % 5);
    r.masks = SharedList<LocalAdjustment>(std::vector<LocalAdjustment>{a});
    const auto active = StageMath::activeLocalAdjustments(r);
    b.frame([&](CommandBuffer& cb, auto& recycle) {
      auto back = pass.encode(cb, b.in, b.out, active, 7);
      if (back) recycle.insert(recycle.end(), back->begin(), back->end());
    });
  });
}
BENCHMARK(BM_LocalRadialExposure)->Unit(benchmark::kMillisecond)->UseRealTime();

// The camera profile stage. Arg 0: the default built-in look (a 24 x 5
// map and a tone curve); 1: a camera profile's kind of look, a 90 x 30 x 8
// map, a 36 x 8 x 16 look table and the forward matrix.
ProfileLook cameraProfileLook() {
  auto map = [](int hd, int sd, int vd) {
    HueSatMap m{hd, sd, vd, {}, 1};
    for (int i = 0; i < hd * sd * vd; ++i)
      m.data.insert(m.data.end(), {float(i % 7) - 3, 0.9f + 0.02f * float(i % 11), 1.0f});
    return m;
  };
  ProfileLook look = *BuiltinProfiles::look("Standard");
  look.forwardMatrix = Matrix3{0.7f, 0.2f, 0.1f, 0.25f, 0.7f, 0.05f, 0.02f, 0.1f, 0.7f};
  look.hueSatMap = map(90, 30, 8);
  look.lookTable = map(36, 8, 16);
  return look;
}

void BM_Profile(benchmark::State& state) {
  auto& b = bench();
  OpticalStages optical(b.engine->library());
  const ProfileLook look = state.range(0) == 0 ? *BuiltinProfiles::look("Standard") : cameraProfileLook();
  const std::array<float, 9> camera{1.6f, -0.5f, -0.1f, -0.2f, 1.5f, -0.3f, 0.0f, -0.5f, 1.5f};
  b.run(state, [&](int) {
    b.frame([&](CommandBuffer& cb, auto&) {
      encodeProfile(cb, optical, b.engine->device(), b.in, b.out, look, std::span<const float>(camera));
    });
  });
}
BENCHMARK(BM_Profile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_ToneColor", "time", atMost(100)},
    {"BM_NoiseReduction", "time", atMost(100)},
    {"BM_Clarity", "time", atMost(100)},
    {"BM_Spots16", "time", atMost(100)},
    {"BM_Local3", "time", atMost(100)},
    {"BM_LocalRadialExposure", "time", atMost(100)},
    {"BM_Profile", "time", atMost(100)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
