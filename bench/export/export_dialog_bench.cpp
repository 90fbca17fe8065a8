// bench/export/export_dialog_bench.cpp: the export dialog's run as the
// GUI thread sees it.
//
// ExportStart5000: from the Export button to the first job starting, for
// 5,000 photos with saved edits (summaries, the batched recipes, the
// capture facts, 5,000 jobs built and enqueued), beside the floor: one
// batched recipes read of the same ids in the same run.
// Goal: at most 300 ms, and at most twice the floor.
//
// GuiDuringExport50: the GUI thread while 50 copies of the CR2 export on
// llvmpipe through the GPU renderer (long edge 1024): the longest pass of
// the event loop and the stall monitor's "main.stall" samples.
// Goal: no stall above 16 ms (no "main.stall" sample).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <QGuiApplication>
#include <atomic>
#include <chrono>

#include "app/export/export_jobs.h"
#include "app/export/export_model.h"
#include "app/library/mosaic_cache.h"
#include "app/shell/stall_watch.h"
#include "bench/library/library_bench_support.h"
#include "export/export_renderer.h"
#include "perf/perf_recorder.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using Clock = std::chrono::steady_clock;

// Records when the first job reaches the renderer; every job then ends at once.
class FirstJobClock final : public ExportRenderer {
 public:
  using ExportRenderer::render;
  ExportBitmap render(const ExportJob::Source&, const EditRecipe&, std::optional<std::int64_t>, ExportBitDepth,
                      const std::optional<Watermark>&, std::stop_token) override {
    Clock::time_point none{};
    first.compare_exchange_strong(none, Clock::now());
    throw ExportError::renderFailed("timing only");
  }
  std::atomic<Clock::time_point> first{};
};

struct Catalog {
  explicit Catalog(int count, const std::filesystem::path& file = {}) {
    CatalogStore store(home.path() / "data" / "catalog.sqlite");
    bench_support::insertGenerated(store, count, [&](int i) {
      NewImage n;
      n.absolutePath = file.empty() ? (home.path() / ("p" + std::to_string(i) + ".cr2")).string()
                                    : (home.path() / ("copy" + std::to_string(i)) / file.filename()).string();
      n.contentHash = "h" + std::to_string(i);
      n.make = "Canon";
      n.model = "Canon EOS 30D";
      n.captureDate = timeFromSeconds(1'715'000'000 + i);
      return n;
    });
    std::vector<std::pair<ImageID, EditRecipe>> edits;
    EditRecipe edited;
    edited.exposure = 0.5f;
    for (int i = 1; i <= count; ++i) edits.emplace_back(ImageID{i}, edited);
    store.saveRecipes(edits);
    library = bench_support::openLibrary(home.path(), mosaics, static_cast<std::size_t>(count));
    library->selectPhotos(library->ids());
  }
  TempHome home;
  MosaicCache mosaics{64'000'000, [](const std::filesystem::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> library;
};

void ExportStart5000(benchmark::State& state) {
  Catalog c(5000);
  double floorMs = 0, startMs = 0;
  for (auto _ : state) {
    const auto f0 = Clock::now();
    benchmark::DoNotOptimize(c.library->store()->recipes(c.library->ids()));
    floorMs = std::chrono::duration<double, std::milli>(Clock::now() - f0).count();

    auto renderer = std::make_shared<FirstJobClock>();
    ExportModelOptions o;
    o.makeRenderer = [renderer] { return renderer; };
    o.presetDirectory = c.home.path() / "presets";
    ExportModel model(o);
    model.chooseDestination(c.home.path() / "out");
    const auto t0 = Clock::now();
    model.startExport(*c.library);
    bench_support::waitUntil([&] { return renderer->first.load() != Clock::time_point{}; });
    startMs = std::chrono::duration<double, std::milli>(renderer->first.load() - t0).count();
    state.SetIterationTime(startMs / 1000);
    bench_support::waitUntil([&] { return !model.isRunning(); });
  }
  // Where the start goes: the rows, then the edits, facts and jobs.
  auto ms = [](Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); };
  const auto s0 = Clock::now();
  const auto rows = c.library->store()->summaries(c.library->ids());
  state.counters["rows_ms"] = ms(s0);
  const auto b0 = Clock::now();
  benchmark::DoNotOptimize(readAndBuildJobs(*c.library->store(), rows, ExportPreset::builtIns()[0], "/out"));
  state.counters["jobs_ms"] = ms(b0);
  state.counters["start_ms"] = startMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["ratio"] = floorMs > 0 ? startMs / floorMs : 0;
}
BENCHMARK(ExportStart5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void GuiDuringExport50(benchmark::State& state) {
  const std::filesystem::path cr2 = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(cr2)) return state.SkipWithError("no CR2 sample");
  Catalog c(50, cr2);
  for (int i = 0; i < 50; ++i) {
    std::filesystem::create_directories(c.home.path() / ("copy" + std::to_string(i)));
    std::filesystem::create_symlink(cr2, c.home.path() / ("copy" + std::to_string(i)) / cr2.filename());
  }
  for (auto _ : state) {
    ExportModelOptions o;
    o.presetDirectory = c.home.path() / "presets";
    ExportModel model(o);
    model.chooseDestination(c.home.path() / "out");
    model.setLimitSize(true);
    model.setLongEdge(1024);
    model.setCollisionText("overwrite");
    PerfRecorder::shared().reset();
    StallWatch watch(PerfRecorder::shared());
    const auto t0 = Clock::now();
    model.startExport(*c.library);
    const double longest = bench_support::waitUntil([&] { return !model.isRunning(); }, 600000);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    std::int64_t stalls = 0;
    double worst = 0;
    for (const MetricSummary& m : PerfRecorder::shared().snapshot(false).metrics) {
      if (m.name == "main.stall") stalls = m.count, worst = m.max;
    }
    state.counters["longest_pass_ms"] = longest;
    state.counters["stalls"] = static_cast<double>(stalls);
    state.counters["worst_stall_ms"] = worst;
    state.SetLabel(model.message().value_or(""));
  }
}
BENCHMARK(GuiDuringExport50)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int status = zelto::bench::runBenchmarks(argc, argv);
  return status;
}
