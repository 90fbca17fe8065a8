// bench/metadata/metadata_bench.cpp: metadata reads of a folder of RAW files
// and batch edits of their sidecars, all in the page cache.
//
// The folder holds 1,000 names of the sample CR2: one copy and 999 hard
// links to it, which read exactly like copies once cached but keep the
// benchmark's disk use at one file.
//
// Goals:
//   BM_ReadMetadata1000     ≥ 10× faster than BM_ExiftoolFast1000 in the same run
//   BM_ExiftoolFast1000     reference: `exiftool -fast` over the same 1,000 files
//   BM_BatchEdit1000        ≥ 1,000 sidecars/s (concurrency 4, every sidecar changes)
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/metadata_batch.h"
#include "metadata/metadata_reader.h"
#include "metadata/xmp_descriptive.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

struct Folder {
  TempDir dir;
  fs::path root = dir.path() / "photos";
  std::vector<fs::path> files;
  Folder() {
    fs::create_directories(root);
    const fs::path first = root / "IMG_0.CR2";
    fs::copy_file(ZELTO_CR2_SAMPLE, first);
    files.push_back(first);
    for (int i = 1; i < 1000; ++i) {
      files.push_back(root / ("IMG_" + std::to_string(i) + ".CR2"));
      fs::create_hard_link(first, files.back());
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_ReadMetadata1000(benchmark::State& state) {
  const auto& files = folder().files;
  for (auto _ : state) {
    for (const auto& f : files) benchmark::DoNotOptimize(MetadataReader::read(f));
  }
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(files.size()) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadMetadata1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExiftoolFast1000(benchmark::State& state) {
  const std::string command = "exiftool -fast -q -q -s -Make -Model -LensModel -ISO -ExposureTime -FNumber "
                              "-FocalLength -DateTimeOriginal '" + folder().root.string() + "' >/dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("exiftool failed");
  }
  state.counters["files/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExiftoolFast1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BatchEdit1000(benchmark::State& state) {
  TempDir dir;
  std::vector<fs::path> photos;
  for (int i = 0; i < 1000; ++i) photos.push_back(dir.path() / ("IMG_" + std::to_string(i) + ".CR2"));
  MetadataEdit seed;
  seed.creator = TextChange::set("Ann Lee");
  seed.appendKeywords = {"Travel|Italy|Rome", "Sea"};
  MetadataBatch::apply(seed, photos, 4);
  int round = 0;
  for (auto _ : state) {
    MetadataEdit e;
    e.title = TextChange::set("Round " + std::to_string(++round));
    if (!MetadataBatch::apply(e, photos, 4).empty()) state.SkipWithError("a sidecar failed");
  }
  state.counters["sidecars/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchEdit1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
