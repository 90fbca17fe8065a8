// bench/files/files_bench.cpp: the browsing and indexing hot paths over a
// folder of RAW files (the sample CR2 copied under new names, plus small
// DNGs), all in the page cache.
//
// Goals:
//   BM_ScanAndPartialHash      per file: reported (the importer's read budget)
//   BM_EmbeddedToGridJpeg      ≤ 10 ms per file (embedded preview → grid JPEG)
//   BM_MemoryCacheHit          ≤ 5 µs per lookup
//   BM_DiskCacheHitGrid        ≤ 3 ms per grid-tier load
//   BM_Index1000Files          ≥ 200 files/s into a real catalog file
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <filesystem>
#include <string>
#include <vector>

#include "files/disk_preview_cache.h"
#include "files/importer.h"
#include "files/memory_preview_cache.h"
#include "files/partial_hash.h"
#include "files/preview_coding.h"
#include "files/raw_file_scanner.h"
#include "platform/core/warm_memory.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

// The allocator set as zelto's main sets it.
const bool kMemoryKeptWarm = (keepFreedMemoryWarm(), true);

// 1,000 files: 50 copies of the CR2 and 950 small DNGs with distinct content.
struct Folder {
  TempDir dir;
  fs::path root = dir.path() / "photos";
  Folder() {
    fs::create_directories(root);
    for (int i = 0; i < 50; ++i) {
      fs::copy_file(ZELTO_CR2_SAMPLE, root / ("IMG_" + std::to_string(i) + ".CR2"));
    }
    for (int i = 0; i < 950; ++i) {
      DngOptions o;
      o.pixels.assign(32 * 32, static_cast<std::uint16_t>(i));
      o.model = "Cam " + std::to_string(i);
      writeTestFile(root / ("d" + std::to_string(i) + ".dng"), makeDng(o));
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_ScanAndPartialHash(benchmark::State& state) {
  std::int64_t files = 0;
  for (auto _ : state) {
    auto scan = RawFileScanner::scan(folder().root);
    while (auto f = scan->next()) {
      benchmark::DoNotOptimize(PartialHash::compute(f->url));
      ++files;
    }
  }
  state.SetItemsProcessed(files);
}
BENCHMARK(BM_ScanAndPartialHash)->Unit(benchmark::kMillisecond);

void BM_EmbeddedToGridJpeg(benchmark::State& state) {
  LibRawDecoder decoder;
  const fs::path file = folder().root / "IMG_0.CR2";
  for (auto _ : state) {
    auto embedded = decoder.embeddedPreview(file, longEdge(PreviewTier::grid));
    auto thumb = makeThumbnail(embedded.data, PreviewTier::grid, embedded.orientation);
    benchmark::DoNotOptimize(encodeImage(*thumb->first, "public.jpeg", 0.82));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmbeddedToGridJpeg)->Unit(benchmark::kMillisecond);

void BM_MemoryCacheHit(benchmark::State& state) {
  MemoryPreviewCache cache(MemoryPreviewCache::libraryCostLimit);
  const SourceStamp stamp{1, 2};
  for (int i = 0; i < 2000; ++i) {
    cache.insert({ImageID{i}, 0, PreviewTier::thumb}, std::make_shared<Image>(1, 1, 4), stamp, false);
  }
  std::int64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.lookup({ImageID{i++ % 2000}, 0, PreviewTier::thumb}, stamp));
  }
}
BENCHMARK(BM_MemoryCacheHit);

void BM_DiskCacheHitGrid(benchmark::State& state) {
  TempDir dir;
  DiskPreviewCache cache(dir.path());
  LibRawDecoder decoder;
  auto embedded = decoder.embeddedPreview(folder().root / "IMG_0.CR2", 1024);
  auto grid = makeThumbnail(embedded.data, PreviewTier::grid, embedded.orientation);
  const PreviewKey key{ImageID{1}, 0, PreviewTier::grid};
  const SourceStamp stamp{1, 2};
  cache.store(*grid->first, key, stamp, grid->second);
  for (auto _ : state) benchmark::DoNotOptimize(cache.load(key, stamp));
}
BENCHMARK(BM_DiskCacheHitGrid)->Unit(benchmark::kMillisecond);

void BM_Index1000Files(benchmark::State& state) {
  std::int64_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TempDir catalog;
    auto store = std::make_shared<CatalogStore>(catalog.path() / "catalog.sqlite");
    auto importer = std::make_shared<Importer>(store, std::make_shared<LibRawDecoder>(), 100,
                                               Importer::defaultConcurrency());
    state.ResumeTiming();
    auto stream = importer->importFolder(folder().root);
    ImportProgress last;
    while (auto p = stream->next()) last = *p;
    // The CR2 copies share one content hash: one is imported, the rest are
    // duplicates, and both count as indexed.
    files += last.imported + last.duplicates;
    if (last.imported + last.duplicates != 1000) {
      state.SkipWithError("not every file was indexed");
      break;
    }
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Index1000Files)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
