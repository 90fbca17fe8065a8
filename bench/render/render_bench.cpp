// bench/render/render_bench.cpp: full renders of the sample CR2 on this machine's GL (llvmpipe here).
//
// BM_ColdFullRender: mosaic decode + upload + demosaic (high) + stages +
//   output pass + read-back of the full-size RGBA16F result, caches empty.
//   Goal: no slower than darktable-cli's whole run on the same file.
// BM_WarmExposureChange2560: an exposure change on a 2560-pixel-wide
//   source, every stage re-run from white balance on, output included.
//   Goal: <= 100 ms on llvmpipe (16 ms on a real GPU).
// After the benchmarks, darktable-cli and rawtherapee-cli are timed on the
// same file when installed, and the ratios printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "raw/libraw_decoder.h"
#include "render/render_engine.h"

namespace zelto {
namespace {

double gColdSeconds = 0;

EditRecipe typicalRecipe() {
  EditRecipe r = EditRecipe::plainRecipe();
  r.exposure = 0.3f;
  r.wb = {WhiteBalance::Mode::custom, 5200, 5};
  r.tone.contrast = 10;
  r.detail.sharpenAmount = 40;
  r.vignette.amount = -10;
  return r;
}

bool renderAndWait(RenderEngine& e, const std::shared_ptr<Texture>& src, const std::shared_ptr<Texture>& target,
                   const EditRecipe& recipe) {
  RenderRequest r;
  r.source = src;
  r.recipe = recipe;
  r.pass = {target};
  r.width = target->width();
  r.height = target->height();
  std::promise<void> done;
  r.completion = [&](double) { done.set_value(); };
  if (!e.render(r)) return false;
  done.get_future().get();
  return true;
}

void BM_ColdFullRender(benchmark::State& state) {
  auto engine = RenderEngine::create(PixelFormat::rgba16Float);
  LibRawDecoder raw;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    RawMosaic mosaic = raw.mosaic(ZELTO_CR2_SAMPLE);
    auto src = engine->makeSource(mosaic, DemosaicQuality::high).texture;
    engine->purgeCaches();
    auto target = engine->device().makeTexture(
        {PixelFormat::rgba16Float, src->width(), src->height(), usageShaderRead | usageRenderTarget});
    if (!renderAndWait(*engine, src, target, typicalRecipe())) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(target->readBytes());
    gColdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_ColdFullRender)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmExposureChange2560(benchmark::State& state) {
  auto engine = RenderEngine::create(PixelFormat::rgba16Float);
  LibRawDecoder raw;
  RawMosaic full = raw.mosaic(ZELTO_CR2_SAMPLE);
  // A 2560-wide cut of the mosaic stands for the proxy: the stages' work
  // depends only on the pixel count.
  const std::int64_t w = 2560, h = std::min<std::int64_t>(full.height, 1706);
  RawMosaic proxy = full;
  proxy.width = w;
  proxy.height = h;
  proxy.orientation = 1;
  proxy.pixels.clear();
  for (std::int64_t y = 0; y < h; ++y) {
    auto row = full.pixels.begin() + y * full.width;
    proxy.pixels.insert(proxy.pixels.end(), row, row + w);
  }
  auto src = engine->makeSource(proxy, DemosaicQuality::high).texture;
  auto target = engine->device().makeTexture(
      {PixelFormat::rgba16Float, src->width(), src->height(), usageShaderRead | usageRenderTarget});
  EditRecipe r = typicalRecipe();
  renderAndWait(*engine, src, target, r);
  const bool change = state.range(0) != 0;
  float ev = 0;
  for (auto _ : state) {
    if (change) ev = ev > 1 ? 0 : ev + 0.1f;
    r.exposure = ev;
    if (!renderAndWait(*engine, src, target, r)) state.SkipWithError("render failed");
  }
  state.counters["stagesPerFrame"] = static_cast<double>(engine->stats().totalExecuted()) /
                                     static_cast<double>(std::max<std::int64_t>(engine->stats().frames, 1));
}
// Arg 1: an exposure change (the goal above). Arg 0: an unchanged recipe,
// which encodes no stage: the output pass alone.
BENCHMARK(BM_WarmExposureChange2560)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

void timeExternal(const char* tool, const std::string& arguments) {
  if (std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) != 0) {
    std::printf("%s: not installed, skipped\n", tool);
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system((std::string(tool) + " " + arguments + " > /dev/null 2>&1").c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s: %.3f s (exit %d); our cold full render %.3f s, ratio ours/theirs %.2f\n", tool, s, rc,
              gColdSeconds, gColdSeconds / s);
}

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "zelto-render-bench";
  std::filesystem::create_directories(out);
  const std::string file = ZELTO_CR2_SAMPLE;
  zelto::timeExternal("darktable-cli", "'" + file + "' '" + (out / "dt.jpg").string() + "'");
  zelto::timeExternal("rawtherapee-cli", "-o '" + (out / "rt.jpg").string() + "' -Y -c '" + file + "'");
  std::filesystem::remove_all(out);
  return 0;
}
