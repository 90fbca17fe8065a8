// The editor as the user sees it, on this machine's GPU (Mesa llvmpipe
// where there is none), in a window drawn by the scene graph
// (bench/develop/editor_window.h).
//
//   BM_OpenToFirstFrame/cold:1  the CR2 sample from `load` to its first
//                               frame on screen in a 1280 × 853 view, the
//                               mosaic decoded from the file: <= 1000 ms
//                               (counter "first_frame_ms", the embedded
//                               preview's frame; "full_frame_ms" is the first
//                               full-resolution frame on screen and
//                               "decoded_ms" the model's mark of the decode's end)
//   BM_OpenToFirstFrame/cold:0  the same with the mosaic already decoded
//                               (a photo opened again): for the record
//   BM_SliderToPixels           one exposure step of the panel's slider
//                               during a drag, from the value to the frame on
//                               screen in a 2560 × 1440 view: <= 60 ms
//                               (counter "latency_ms"; "gpu_ms" is the
//                               render's own GPU time as the engine reports it,
//                               what a real GPU would shorten)
#include <benchmark/benchmark.h>

#include "bench/develop/editor_window.h"
#include "bench/support/bench_goals.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using bench::EditorWindow;

void BM_OpenToFirstFrame(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  const bool cold = state.range(0) != 0;
  TempHome home;
  auto mosaics = bench::makeMosaics();
  EditorWindow editor(1280, 853, *mosaics, home.path());
  // Cold: each open is of another photo (the same file under a new id), so
  // nothing of it is cached; warm: the photo opened once before.
  std::int64_t id = 1;
  if (!cold) editor.openSampleFully(id);
  std::vector<double> firstFrame, fullFrame, decoded;
  for (auto _ : state) {
    editor.model().unload();
    const std::int64_t t0 = bench_support::SwapClock::now();
    const auto ms = editor.openSample(cold ? ++id : id);
    const auto full = ms ? editor.untilFullFrameOnScreen(t0) : std::nullopt;
    if (!ms || !full || !editor.model().hasPhoto()) return state.SkipWithError("the sample did not reach the screen");
    state.SetIterationTime(*ms / 1000);
    firstFrame.push_back(*ms);
    fullFrame.push_back(*full);
    decoded.push_back(editor.model().loadTimeline().decodedMs.value_or(0));
  }
  state.counters["first_frame_ms"] = bench_support::percentile(firstFrame, 0.5);
  state.counters["full_frame_ms"] = bench_support::percentile(fullFrame, 0.5);
  state.counters["decoded_ms"] = bench_support::percentile(decoded, 0.5);
}
BENCHMARK(BM_OpenToFirstFrame)
    ->ArgName("cold")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SliderToPixels(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  TempHome home;
  auto mosaics = bench::makeMosaics();
  EditorWindow editor(2560, 1440, *mosaics, home.path());
  if (!editor.openSampleFully()) return state.SkipWithError("the sample did not load");
  AdjustmentPanelModel& panel = editor.panel();
  std::vector<double> latency, gpu;
  int step = 0;
  const auto move = [&]() -> std::optional<double> {
    const int shown = editor.viewport().framesShown();
    const std::int64_t t0 = bench_support::SwapClock::now();
    panel.dragTo("exposure", double(++step % 20) * 0.05);
    return editor.untilOnScreen(shown, t0);
  };
  panel.beginDrag();
  move();  // warm: every stage compiled and cached once
  for (auto _ : state) {
    const auto ms = move();
    if (!ms) return state.SkipWithError("a slider step brought no frame");
    state.SetIterationTime(*ms / 1000);
    latency.push_back(*ms);
    gpu.push_back(editor.lastGpuMs());
  }
  panel.endDrag();
  state.counters["latency_ms"] = bench_support::percentile(latency, 0.5);
  state.counters["latency_p95_ms"] = bench_support::percentile(latency, 0.95);
  state.counters["gpu_ms"] = bench_support::percentile(gpu, 0.5);
}
BENCHMARK(BM_SliderToPixels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_OpenToFirstFrame/cold:1", "first_frame_ms", atMost(1000)},
    {"BM_OpenToFirstFrame", "decoded_ms", bench::noGoal()},
    {"BM_OpenToFirstFrame", "full_frame_ms", bench::noGoal()},
    {"BM_OpenToFirstFrame/cold:0", "first_frame_ms", bench::noGoal()},
    {"BM_SliderToPixels", "latency_ms", atMost(60)},
    {"BM_SliderToPixels", "gpu_ms", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
