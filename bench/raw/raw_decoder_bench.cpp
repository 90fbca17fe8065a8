// bench/raw/raw_decoder_bench.cpp: per-file cost of the LibRaw decoder over
// a batch of 100 copies of the sample CR2 (in the page cache), against the
// command-line peers run once over the same batch.
//
// Goals (per file, same run):
//   BM_EmbeddedPreview  at least 3× faster than `dcraw -e` over the batch
//   BM_Metadata         at least 10× faster than `exiftool -fast` over the batch
//   BM_Decode           no slower than `dcraw_emu -T` on one file
// The peers are timed here, once each, and the ratios printed after the
// benchmarks; a peer that is not installed is skipped with a message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "raw/libraw_decoder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

struct Batch {
  TempDir dir;
  std::vector<fs::path> files;
  Batch() {
    for (int i = 0; i < 100; ++i) {
      files.push_back(dir.path() / ("IMG_" + std::to_string(i) + ".CR2"));
      fs::copy_file(ZELTO_CR2_SAMPLE, files.back());
    }
  }
};

Batch& batch() {
  static Batch b;
  return b;
}

double g_metadata = 0, g_preview = 0, g_decode = 0;

void BM_Metadata(benchmark::State& state) {
  const LibRawDecoder raw;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& f : batch().files) benchmark::DoNotOptimize(raw.metadata(f));
  }
  g_metadata = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations() * batch().files.size());
  state.counters["per_file_ms"] = g_metadata * 1000;
}
BENCHMARK(BM_Metadata)->Unit(benchmark::kMillisecond);

void BM_EmbeddedPreview(benchmark::State& state) {
  const LibRawDecoder raw;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& f : batch().files) benchmark::DoNotOptimize(raw.embeddedPreview(f, 1024));
  }
  g_preview = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations() * batch().files.size());
  state.counters["per_file_ms"] = g_preview * 1000;
}
BENCHMARK(BM_EmbeddedPreview)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const LibRawDecoder raw;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(raw.decode(batch().files.front()));
  g_decode = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
             static_cast<double>(state.iterations());
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(3);

bool installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Seconds the shell command takes, or a negative value when it failed.
double timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int r = std::system((command + " >/dev/null 2>&1").c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r == 0 ? s : -1;
}

std::string allFiles() {
  std::string list;
  for (const auto& f : batch().files) list += " '" + f.string() + "'";
  return list;
}

void comparePeer(const char* tool, const std::string& command, double ours, double files,
                 double goal, const char* what) {
  if (!installed(tool)) {
    std::printf("%s: not installed, comparison skipped\n", tool);
    return;
  }
  const double theirs = timed(command);
  if (theirs < 0) {
    std::printf("%s: failed to run, comparison skipped\n", tool);
    return;
  }
  const double perFile = theirs / files;
  std::printf("%-40s %8.3f ms/file, ours %8.3f ms/file: %5.1fx (goal %.0fx) %s\n", what,
              perFile * 1000, ours * 1000, perFile / ours, goal,
              perFile / ours >= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  batch();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string files = allFiles();
  std::printf("\nLibRaw %s; preview selection among listed thumbnails: %s\n",
              LibRawDecoder::version().c_str(),
              LibRawDecoder::selectsAmongThumbnails() ? "yes" : "no (default thumbnail)");
  if (g_preview > 0) {
    comparePeer("dcraw", "cd '" + batch().dir.path().string() + "' && dcraw -e" + files,
                g_preview, 100, 3, "embeddedPreview vs dcraw -e");
    comparePeer("exiftool", "exiftool -b -PreviewImage" + files, g_preview, 100, 1,
                "embeddedPreview vs exiftool -b -PreviewImage");
  }
  if (g_metadata > 0) {
    comparePeer("exiftool", "exiftool -fast" + files, g_metadata, 100, 10,
                "metadata vs exiftool -fast");
  }
  if (g_decode > 0) {
    comparePeer("dcraw_emu", "dcraw_emu -T '" + batch().files.front().string() + "'",
                g_decode, 1, 1, "decode vs dcraw_emu -T (one file)");
  }
  return 0;
}
