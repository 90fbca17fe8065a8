// The import windows at card scale: each benchmark runs once and reports
// its figures as counters beside the goal.
//
// Goals:
//   BM_ScanToReady2000      a 2,000-photo card against a 100,000-photo catalog
//                           (duplicate check in four queries of 500): scan to
//                           ready <= 2.5 s warm; each draft edit (rename, merge,
//                           split, with the list the window reads) <= 16 ms of
//                           GUI-thread time.
//   BM_Thumbnails           >= 100 thumbnails per second with three workers from
//                           the embedded JPEGs; exiftool -b -PreviewImage over the
//                           same files is measured beside it.
//   BM_EndToEnd200          200 CR2 files (about 1.5 GB) imported as two events
//                           with verification, a second backup and the catalog:
//                           >= 0.5 x the throughput of cp -r + sync to two
//                           folders in the same run; no GUI-thread stall above
//                           50 ms.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/ingest/card_import_model.h"
#include "app/ingest/event_workflow.h"
#include "library_bench_support.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using bench_support::threadCpuMs;
using bench_support::waitUntil;

// Measures the card import in three benchmarks: scanning a generated card and editing its drafts,
// making thumbnails on three threads, and a whole import timed against cp. The first and last
// drive a Home, which joins a catalog, an event workflow and an import model under one temporary
// directory. Its scan has to reach the ready phase before drafts are edited or an import starts.
// Figures leave as counters, and a check that fails marks its benchmark through SkipWithError.
double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

int run(const std::string& command) { return std::system(command.c_str()); }

// Members are destroyed in reverse order, so the model goes before the workflow and library it
// holds as raw pointers, and the temporary directory goes last.
struct Home {
  TempDir dir;
  fs::path path = dir.path();
  // The loader returns an empty mosaic, so no raw decoding through this cache enters the timings.
  MosaicCache mosaics{320'000'000, [](const fs::path&) { return RawMosaic{}; }};
  std::unique_ptr<LibraryModel> library;
  std::shared_ptr<InMemoryDefaults> defaults = std::make_shared<InMemoryDefaults>();
  std::unique_ptr<EventWorkflow> workflow;
  std::unique_ptr<CardImportModel> model;

  explicit Home(int catalogued, EventWorkflowSettings settings) {
    // The generated rows carry hashes such as old-7, which no real digest equals, so they give the
    // duplicate check bulk to search without matching a card photo by hash.
    library = bench_support::openLibrary(path, mosaics, 0);
    bench_support::insertGenerated(*library->store(), catalogued, [](int i) {
      NewImage n;
      n.absolutePath = "/photos/old/IMG_" + std::to_string(i) + ".CR2";
      n.fileSize = 25'000'000;
      n.contentHash = "old-" + std::to_string(i);
      return n;
    });
    workflow = std::make_unique<EventWorkflow>(defaults);
    // Set here for every caller, so imported files land inside the temporary directory.
    settings.importRoot = (path / "Pictures/Zelto").string();
    workflow->setSettings(settings);
    model = std::make_unique<CardImportModel>(defaults, path / "data");
    model->attach(library.get(), workflow.get(), nullptr);
  }
  bool scan(const fs::path& card) {
    model->start(card, std::nullopt);
    // Ends on any phase but scanning, so a failed scan ends it too and the return value tells the
    // two apart. It relies on start having entered the scanning phase by the time it returns;
    // otherwise the phase left by an earlier scan could end the wait at once.
    waitUntil([&] { return model->phase() != CardImportModel::Phase::scanning; });
    return model->phase() == CardImportModel::Phase::ready;
  }
};

void BM_ScanToReady2000(benchmark::State& state) {
  EventWorkflowSettings s;
  s.enabled = true;
  s.minimumEventPhotos = 1;
  Home home(100'000, s);
  const fs::path card = home.path / "card";
  for (int i = 0; i < 2000; ++i) {
    DngOptions o;
    // A different pixel value per file keeps the 2,000 photos from being duplicates of each other.
    o.pixels.assign(o.width * o.height, static_cast<std::uint16_t>(i));
    // Spreads the photos over three days of 700, 700 and 600. Photo 1500 gets day 03 (1500 / 700 =
    // 2) and minute 11 (100 / 60 = 1), and the minute never passes 21, so the fields keep two
    // digits.
    o.dateTime = "2026:05:0" + std::to_string(1 + i / 700) + " 10:" + std::to_string(10 + (i % 700) / 60) + ":00";
    writeTestFile(card / "DCIM" / (std::to_string(100 + i / 100) + "CANON") / ("IMG_" + std::to_string(i) + ".DNG"), makeDng(o));
  }
  if (!home.scan(card)) state.SkipWithError("the first scan failed");  // warms the page cache
  double edits = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    if (!home.scan(card)) state.SkipWithError("the scan failed");
    // Recorded before the edits, which therefore stay out of the scan time.
    state.SetIterationTime(seconds(t));
    // Each edit with the list the window then reads, in GUI-thread CPU time.
    auto timed = [&](const std::function<void()>& edit) {
      const double start = threadCpuMs();
      edit();
      (void)home.model->draftList();
      // Keeps the slowest single edit, because the goal applies to each edit and not to their sum.
      edits = std::max(edits, threadCpuMs() - start);
    };
    const auto& drafts = home.model->drafts();
    if (drafts.size() < 2) state.SkipWithError("expected several events");
    // The id is copied because the edits below change the list it came from.
    const qint64 first = drafts[0].event.id;
    timed([&] { home.model->renameEvent(first, "Harbour"); });
    timed([&] { home.model->mergeWithNext(first); });
    // Fetched again after the merge so the split uses the merged event's own id and photos. With
    // 1,400 photos in it, the split photo is the one at index 700.
    const auto& merged = home.model->drafts()[0];
    timed([&] { home.model->splitEvent(merged.event.id, merged.event.photoIDs[merged.event.photoIDs.size() / 2]); });
  }
  state.counters["photos"] = 2000;
  state.counters["edit_ms_max"] = edits;
}
BENCHMARK(BM_ScanToReady2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Thumbnails(benchmark::State& state) {
  TempDir dir;
  constexpr int files = 90;
  std::vector<fs::path> raws;
  for (int i = 0; i < files; ++i) {
    raws.push_back(dir.path() / ("IMG_" + std::to_string(i) + ".CR2"));
    fs::copy_file(ZELTO_CR2_SAMPLE, raws.back());
  }
  (void)CardImportModel::makeThumbnail(raws[0]);  // warm the decoder and the page cache
  double rate = 0;
  for (auto _ : state) {
    std::atomic<int> next{0}, made{0};
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
      workers.emplace_back([&] {
        // The shared counter gives each index to exactly one worker, and a slow file holds up only
        // its own thread. Each worker overshoots once before stopping, so next ends at 93 for 90
        // files.
        for (int i = next++; i < files; i = next++) made += CardImportModel::makeThumbnail(raws[static_cast<std::size_t>(i)]).isNull() ? 0 : 1;
      });
    }
    for (auto& w : workers) w.join();
    state.SetIterationTime(seconds(t));
    rate = made / seconds(t);
    if (made != files) state.SkipWithError("a thumbnail was missing");
  }
  QElapsedTimer t;
  t.start();
  // One exiftool process handles the whole folder, so its start-up cost is spread over all files.
  // %f is the file name without extension, giving IMG_0_preview.jpg beside IMG_0.CR2.
  run("exiftool -q -b -PreviewImage -w '" + (dir.path() / "%f_preview.jpg").string() + "' '" + dir.path().string() +
      "' >/dev/null 2>&1");
  state.counters["thumbs_per_s"] = rate;
  state.counters["exiftool_per_s"] = files / seconds(t);
}
BENCHMARK(BM_Thumbnails)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EndToEnd200(benchmark::State& state) {
  EventWorkflowSettings s;
  s.enabled = true;
  s.minimumEventPhotos = 1;
  s.secondBackupEnabled = true;
  Home home(0, s);
  // Reads the settings back from the workflow because Home filled in importRoot there; reusing the
  // local copy would overwrite it with the old value.
  s = home.workflow->settings();
  s.secondBackupPath = (home.path / "Backup").string();
  home.workflow->setSettings(s);
  const fs::path card = home.path / "card" / "DCIM" / "100CANON";
  fs::create_directories(card);
  for (int i = 0; i < 200; ++i) {
    const fs::path f = card / ("IMG_" + std::to_string(1000 + i) + ".CR2");
    fs::copy_file(ZELTO_CR2_SAMPLE, f);
    // The appended text gives each copy of the sample content of its own, so the copies are not
    // duplicates of one photo.
    std::ofstream(f, std::ios::app) << "photo-" << i;
  }
  // Two shoot days, a hundred photos each.
  run("cd '" + card.string() + "' && exiftool -q -overwrite_original '-DateTimeOriginal=2026:05:01 10:00:00' IMG_10[0-9][0-9].CR2");
  // Numbering from 1000 lets the patterns halve the set: IMG_1000 to IMG_1099 above, IMG_1100 to
  // IMG_1199 here.
  run("cd '" + card.string() + "' && exiftool -q -overwrite_original '-DateTimeOriginal=2026:05:03 15:00:00' IMG_11[0-9][0-9].CR2");
  std::int64_t bytes = 0;
  for (const auto& e : fs::directory_iterator(card)) bytes += static_cast<std::int64_t>(e.file_size());
  // Flushes the files just written, so the cp timing does not pay for them.
  run("sync");

  QElapsedTimer cp;
  cp.start();
  // Two copies, to match an import that also writes a second backup.
  run("cp -r '" + (home.path / "card").string() + "' '" + (home.path / "cp1").string() + "' && cp -r '" +
      (home.path / "card").string() + "' '" + (home.path / "cp2").string() + "' && sync");
  const double cpSeconds = seconds(cp);

  double stall = 0, importSeconds = 0;
  for (auto _ : state) {
    if (!home.scan(home.path / "card")) state.SkipWithError("the scan failed");
    QElapsedTimer t;
    t.start();
    home.model->startImport();
    stall = waitUntil([&] { return home.model->phase() == CardImportModel::Phase::finished; }, 600000);
    // Inside the timed span because the cp run ends with a sync as well.
    run("sync");
    importSeconds = seconds(t);
    state.SetIterationTime(importSeconds);
    if (!home.model->result() || home.model->result()->totalCopied() != 200) state.SkipWithError("not every photo was copied");
  }
  state.counters["events"] = static_cast<double>(home.model->plannedJobs().size());
  state.counters["import_MB_per_s"] = bytes / 1e6 / importSeconds;
  state.counters["cp_sync_MB_per_s"] = bytes / 1e6 / cpSeconds;
  // Both rates count the card's bytes once, so their ratio reduces to the times: 10 s for cp
  // against 16 s for the import gives 0.625.
  state.counters["ratio"] = cpSeconds / importSeconds;
  state.counters["gui_stall_ms"] = stall;
}
// One iteration, since a second would scan a card whose photos the first had already imported.
BENCHMARK(BM_EndToEnd200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
