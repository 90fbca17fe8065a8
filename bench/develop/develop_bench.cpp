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
//   BM_PreviewlessPicture       a 12 MP DNG that holds no embedded preview,
//                               from the library's request for its picture
//                               to the grid-sized rendition stored in every
//                               tier of the preview caches, the renderer made
//                               on first need: <= 3000 ms (counter
//                               "picture_ms", the median; "first_ms" the
//                               first photo's, which makes the renderer);
//                               "other_thumb_ms" another photo's thumbnail
//                               from its embedded preview asked for while
//                               the picture renders, beside
//                               "other_thumb_alone_ms" with nothing else
//                               running (medians, for the record)
#include <benchmark/benchmark.h>

#include "app/develop/edited_preview_service.h"
#include "bench/develop/editor_window.h"
#include "bench/support/bench_goals.h"
#include "raw/testing/tiff_writer.h"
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

void BM_PreviewlessPicture(benchmark::State& state) {
  TempHome home;
  DngOptions o;
  o.width = 4000;
  o.height = 3000;
  const std::string dng = makeDng(o);
  auto catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  auto decoder = std::make_shared<LibRawDecoder>();
  PreviewProvider previews{decoder, std::make_shared<DiskPreviewCache>(home.path() / "previews"), 256'000'000};
  EditedPreviewService service{catalog, previews, {nullptr, decoder}};
  std::vector<double> ms, others, othersAlone;
  std::int64_t n = 0, other = 0;
  const auto otherThumbnailMs = [&] {
    const auto path = home.path() / ("OTHER_" + std::to_string(++other) + ".CR2");
    std::filesystem::copy_file(ZELTO_CR2_SAMPLE, path);
    const std::int64_t t = bench_support::SwapClock::now();
    const auto result = previews.preview({ImageID{1'000'000 + other}, path, PreviewTier::thumb});
    return result && result->isReady() ? double(bench_support::SwapClock::now() - t) / 1e6 : -1.0;
  };
  for (auto _ : state) {
    // Each photo is another file, so nothing of it is cached.
    const auto path = home.path() / ("IMG_" + std::to_string(++n) + ".dng");
    writeTestFile(path, dng);
    NewImage image;
    image.absolutePath = path.string();
    image.contentHash = path.filename().string();
    catalog->insertImages({image});
    const ImageSummary photo = catalog->summaries({ImageID{n}}).front();
    std::optional<std::int64_t> readyAt;
    service.onReady = [&](ImageID id, std::uint64_t) {
      if (id == photo.id && !readyAt) readyAt = bench_support::SwapClock::now();
    };
    // Another photo's thumbnail from its embedded preview, alone and then
    // while the picture renders; each from a file never read before.
    const double alone = otherThumbnailMs();
    const std::int64_t t0 = bench_support::SwapClock::now();
    service.requestPicture(photo);
    const double beside = otherThumbnailMs();
    bench_support::waitUntil([&] { return readyAt.has_value(); }, 60000);
    if (!readyAt || !previews.cachedImage(photo.id, 0, PreviewTier::grid))
      return state.SkipWithError("the picture was never stored");
    ms.push_back(double(*readyAt - t0) / 1e6);
    others.push_back(beside);
    othersAlone.push_back(alone);
    state.SetIterationTime(ms.back() / 1000);
    // The full-size rendition follows; the next photo starts after it.
    bench_support::waitUntil([&] { return !service.isWorking(); }, 60000);
  }
  state.counters["picture_ms"] = bench_support::percentile(ms, 0.5);
  state.counters["first_ms"] = ms.empty() ? 0 : ms.front();
  state.counters["other_thumb_ms"] = bench_support::percentile(others, 0.5);
  state.counters["other_thumb_alone_ms"] = bench_support::percentile(othersAlone, 0.5);
}
BENCHMARK(BM_PreviewlessPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_OpenToFirstFrame/cold:1", "first_frame_ms", atMost(1000)},
    {"BM_OpenToFirstFrame", "decoded_ms", bench::noGoal()},
    {"BM_OpenToFirstFrame", "full_frame_ms", bench::noGoal()},
    {"BM_OpenToFirstFrame/cold:0", "first_frame_ms", bench::noGoal()},
    {"BM_SliderToPixels", "latency_ms", atMost(60)},
    {"BM_SliderToPixels", "gpu_ms", bench::noGoal()},
    {"BM_PreviewlessPicture", "picture_ms", atMost(3000)},
    {"BM_PreviewlessPicture", "first_ms", bench::noGoal()},
    {"BM_PreviewlessPicture", "other_thumb_ms", bench::noGoal()},
    {"BM_PreviewlessPicture", "other_thumb_alone_ms", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
