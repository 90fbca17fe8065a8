// bench/cull/cull_bench.cpp: the cull analysis of photos from their previews
// (the sample CR2's embedded preview at the grid tier, 1024 pixels on the
// long edge, as the analyzer is given it; and at the fit tier, 2560).
//
// Goals:
//   BM_Sharpness, BM_Faces, BM_FeaturePrint   reported (the parts of one analysis)
//   BM_FullAnalysisOneCore/1024               ≤ 40 ms per photo on one core
//   BM_FullAnalysisOneCore/2560               reported (from the fit preview)
//   BM_Shoot1000/8                            ≤ 10 s for 1,000 photos on 8 cores
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <atomic>

#include "cull/cull_analyzer.h"
#include "platform/imageio/jpeg_codec.h"
#include "raw/libraw_decoder.h"

namespace {

using namespace zelto;

ImageRef preview(std::int64_t longEdge) {
  static const ImageRef full = decodeJpeg(LibRawDecoder().embeddedPreview(ZELTO_CR2_SAMPLE).data);
  const double s = std::min(1.0, static_cast<double>(longEdge) / static_cast<double>(full->longEdge()));
  return areaDownscale(*full, std::llround(full->width() * s), std::llround(full->height() * s));
}

void BM_Sharpness(benchmark::State& state) {
  const ImageRef image = preview(1024);
  const SharpnessAnalyzer analyzer;
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.analyze(*image));
}
BENCHMARK(BM_Sharpness)->Unit(benchmark::kMillisecond);

void BM_Faces(benchmark::State& state) {
  const ImageRef image = preview(1024);
  const FaceAnalyzer analyzer;
  (void)analyzer.analyze(*image);  // loads the landmark model once
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.analyze(*image));
}
BENCHMARK(BM_Faces)->Unit(benchmark::kMillisecond);

void BM_FeaturePrint(benchmark::State& state) {
  const ImageRef image = preview(1024);
  for (auto _ : state) benchmark::DoNotOptimize(FeaturePrintGenerator::generate(*image));
}
BENCHMARK(BM_FeaturePrint)->Unit(benchmark::kMillisecond);

void BM_FullAnalysisOneCore(benchmark::State& state) {
  const ImageRef image = preview(state.range(0));
  CullAnalyzer analyzer(std::nullopt, 1);
  (void)analyzer.analyze(ImageID{0}, image, std::nullopt);
  std::int64_t id = 1;
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.analyze(ImageID{id++}, image, std::nullopt));
}
BENCHMARK(BM_FullAnalysisOneCore)->Arg(1024)->Arg(2560)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1,000-photo batch through the analyzer with as many slots as cores; the
// previews are in memory, as they are once the preview cache holds them.
void BM_Shoot1000(benchmark::State& state) {
  const ImageRef image = preview(1024);
  CullAnalyzer analyzer(std::nullopt, state.range(0));
  (void)analyzer.analyze(ImageID{0}, image, std::nullopt);
  for (auto _ : state) {
    std::vector<AnalysisJob> jobs;
    for (int i = 0; i < 1000; ++i) jobs.push_back({ImageID{i}, std::nullopt, [image] { return image; }});
    std::atomic<int> analysed{0};
    analyzer.analyzeBatch(std::move(jobs), [&](const CullProgress& p) { analysed += p.analysis ? 1 : 0; })->wait();
    state.counters["analysed"] = analysed.load();
  }
}
BENCHMARK(BM_Shoot1000)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
