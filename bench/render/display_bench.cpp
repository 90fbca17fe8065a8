// bench/render/display_bench.cpp: the view pass, the histogram and display table builds.
//
// Goals on Mesa llvmpipe (software GL; a real GPU is one to two orders faster),
// each a full round trip from encoding to the GPU's completion:
//   BM_ViewPassWithMips     6000x4000 -> 2560x1440, chain rebuilt each time: under 2 s
//   BM_ViewPassCachedChain  same view, chain reused (a pan or zoom):        under 600 ms,
//                           and at most 15 ns per view pixel (counter "ns_per_view_pixel")
//   BM_Histogram            2560x1440 frame:                                 under 150 ms
//   BM_DisplayLUTBuild      33^3 table through Little CMS:                   under 50 ms
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <vector>

#include "render/display_lut.h"
#include "render/display_transform.h"
#include "render/histogram.h"
#include "render/view_pass.h"

namespace zelto {
namespace {

std::shared_ptr<RenderEngine> engine() {
  static auto e = RenderEngine::create();
  return e;
}

std::shared_ptr<Texture> bigImage(int w, int h) {
  auto t = engine()->device().makeTexture({PixelFormat::rgba16Float, w, h, usageShaderRead | usageShaderWrite});
  std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h * 4, 0x3800);  // 0.5 in half float
  t->replace(px.data(), static_cast<std::size_t>(w) * 8);
  return t;
}

void viewPass(benchmark::State& state, bool rebuildChain) {
  auto e = engine();
  auto img = bigImage(6000, 4000);
  auto target = makeViewTarget(e->device(), 2560, 1440);
  ViewPass view(*e);
  ViewDraw d;
  d.image = img;
  d.out.srcSize[0] = d.out.cropSize[0] = d.out.outSize[0] = 6000;
  d.out.srcSize[1] = d.out.cropSize[1] = d.out.outSize[1] = 4000;
  d.out.cropCenter[0] = 3000;
  d.out.cropCenter[1] = 2000;
  const double scale = 1440.0 / 4000.0;
  d.view = viewUniforms(0, 0, 2560, 1440, scale, ViewFilter::prefiltered, true);
  d.display = resolveDisplay(DisplayTransform::displayP3(), view.luts(), e->device());
  std::uint64_t key = 0;
  auto pass = [&] {
    auto cb = e->queue().makeCommandBuffer();
    d.chain = view.buildMipChain(*cb, img, PipelineStage::toneColor, rebuildChain ? ++key : 0);
    view.encode(*cb, RenderPassDescriptor{target}, d);
    cb->commit();
    cb->waitUntilCompleted();
  };
  pass();  // the pipeline compiled and, for the cached case, the chain built: not part of a frame
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) pass();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["ns_per_view_pixel"] = ns / double(state.iterations()) / (2560.0 * 1440.0);
}
void BM_ViewPassWithMips(benchmark::State& s) { viewPass(s, true); }
void BM_ViewPassCachedChain(benchmark::State& s) { viewPass(s, false); }
BENCHMARK(BM_ViewPassWithMips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ViewPassCachedChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Histogram(benchmark::State& state) {
  auto e = engine();
  auto frame = bigImage(2560, 1440);
  HistogramPass pass(*e);
  for (auto _ : state) benchmark::DoNotOptimize(pass.histogram(frame).get());
}
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DisplayLUTBuild(benchmark::State& state) {
  auto t = DisplayTransform::displayP3();
  t.method = DisplayTransform::Method::lut;
  const auto key = std::get<DisplayLUTKey>(t.plan().value);
  for (auto _ : state) benchmark::DoNotOptimize(buildLUTData(t, key));
}
BENCHMARK(BM_DisplayLUTBuild)->Unit(benchmark::kMillisecond);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_ViewPassWithMips", "time", atMost(2000)},
    {"BM_ViewPassCachedChain", "time", atMost(600)},
    {"BM_ViewPassCachedChain", "ns_per_view_pixel", atMost(15)},
    {"BM_Histogram", "time", atMost(150)},
    {"BM_DisplayLUTBuild", "time", atMost(50)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
