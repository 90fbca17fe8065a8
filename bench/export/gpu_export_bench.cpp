// bench/export/gpu_export_bench.cpp: the GPU export renderer, the denoiser
// and the denoise cache, each against its goal in the same run.
//
// Goals:
//   BM_GpuExportQueue   16 copies of the CR2 through the export queue
//                       (concurrency 8, two engines, full size, 8-bit JPEG)
//                       on llvmpipe: images per second at least the faster
//                       of darktable-cli and rawtherapee-cli converting the
//                       same files 8 processes at a time, each process with
//                       a home, configuration and library of its own. A peer
//                       counts only when every one of its 16 JPEGs exists
//                       and is not empty; a tool that is not installed, or
//                       that failed, is reported as absent.
//   BM_DenoiserOwnCost  a 24 MP rgba16Float texture through the denoiser
//                       with an identity 1x1 model: the run less the
//                       model's time (tiling, colour conversion, low-
//                       frequency restoration, accumulation, upload) at
//                       most 1.5 s.
//   BM_DenoiserStandIn  the same 24 MP texture through the denoiser without a
//                       model file, so every tile goes through the
//                       non-local-means stand-in: at most 1.0 s per
//                       megapixel for the whole run (counter s_per_mp).
//   BM_CacheWrite/Read  the cache file of a 24 MP rgba16Float image (192 MB):
//                       a write at least 0.8x the throughput of
//                       `zstd -T8 -1` on the same bytes (counter gb_per_s,
//                       the peer's peer_gb_per_s); a read at least 1 GB/s.
// Run it once with the default LP_NUM_THREADS and once with LP_NUM_THREADS=4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include "bench/support/bench_goals.h"
#include "export/denoise_cache.h"
#include "export/export_queue.h"
#include "export/gpu_export_renderer.h"
#include "export/raw_denoiser.h"
#include "platform/core/uuid.h"
#include "raw/libraw_decoder.h"
#include "recipe/half_float.h"
#include "tests/support/onnx_model.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

constexpr int kW = 6000, kH = 4000;
constexpr double kImageBytes = double(kW) * kH * 8;

TempDir& scratch() {
  static TempDir dir;
  return dir;
}

std::shared_ptr<Device> device() {
  static auto d = Device::createDefault();
  return d;
}

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// The CR2's linear pixels mirrored out to 24 MP, as half floats.
const std::vector<std::uint16_t>& photoHalfs() {
  static const std::vector<std::uint16_t> px = [] {
    const DecodedImage img = LibRawDecoder().decode(ZELTO_CR2_SAMPLE);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(kW) * kH * 4);
    auto mirror = [](int v, int n) { v %= 2 * n; return v < n ? v : 2 * n - 1 - v; };
    for (int y = 0; y < kH; ++y) {
      const int sy = mirror(y, static_cast<int>(img.height));
      for (int x = 0; x < kW; ++x) {
        const int sx = mirror(x, static_cast<int>(img.width));
        const std::uint16_t* s = &img.rgb16[(static_cast<std::size_t>(sy) * img.width + sx) * 3];
        std::uint16_t* d = &out[(static_cast<std::size_t>(y) * kW + x) * 4];
        for (int c = 0; c < 3; ++c) d[c] = halfBitsFromFloat(s[c] / 65535.0f);
        d[3] = 0x3C00;
      }
    }
    return out;
  }();
  return px;
}

std::shared_ptr<Texture> photoTexture() {
  static auto t = [] {
    auto tex = device()->makeTexture({PixelFormat::rgba16Float, kW, kH, usageShaderRead});
    tex->replace(photoHalfs().data(), static_cast<std::size_t>(kW) * 8);
    return tex;
  }();
  return t;
}

std::vector<fs::path> cr2Copies() {
  static const std::vector<fs::path> files = [] {
    std::vector<fs::path> out;
    fs::create_directories(scratch().path() / "in");
    for (int i = 0; i < 16; ++i) {
      out.push_back(scratch().path() / "in" / ("IMG_" + std::to_string(i) + ".CR2"));
      fs::copy_file(ZELTO_CR2_SAMPLE, out.back(), fs::copy_options::overwrite_existing);
    }
    return out;
  }();
  return files;
}

double exportQueueSeconds() {
  auto renderer = std::make_shared<GpuExportRenderer>(std::make_shared<LibRawDecoder>(), 2);
  std::vector<ExportJob> jobs;
  int i = 0;
  for (const auto& f : cr2Copies()) {
    jobs.push_back(ExportJob{newUUIDString(), {ImageID{i}, f, {}}, EditRecipe{}, ExportPreset::builtIns()[0],
                             scratch().path() / "out", i});
    ++i;
  }
  fs::remove_all(scratch().path() / "out");
  ExportQueue queue(renderer, 8);
  const double s = seconds([&] {
    queue.enqueue(jobs);
    queue.waitUntilIdle();
  });
  if (queue.progress().completed != 16) return -1;
  return s;
}

bool hasTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

/// How many of `files` exist and are not empty.
int producedFiles(const std::vector<fs::path>& files) {
  int n = 0;
  for (const auto& f : files) {
    std::error_code ec;
    n += fs::is_regular_file(f, ec) && fs::file_size(f, ec) > 0;
  }
  return n;
}

struct Peer {
  const char* tool;
  const char* suffix;   // of each output beside its input
  const char* perFile;  // sh command for one file "$1", its output "$2", in a home "$3" of its own
};

// Each process runs in a home of its own, so no two share a configuration,
// a library database or its lock.
const Peer kPeers[] = {
    {"darktable-cli", ".dt.jpg",
     "HOME=\"$3\" XDG_CONFIG_HOME=\"$3/config\" XDG_CACHE_HOME=\"$3/cache\" darktable-cli \"$1\" \"$2\" "
     "--core --configdir \"$3/config\" --library :memory:"},
    {"rawtherapee-cli", ".rt.jpg",
     "HOME=\"$3\" XDG_CONFIG_HOME=\"$3/config\" XDG_CACHE_HOME=\"$3/cache\" rawtherapee-cli -Y -o \"$2\" -c \"$1\""},
};

/// Images per second of `peer` over the 16 files, 8 processes at a time;
/// nullopt when it is not installed or did not write every JPEG.
std::optional<double> peerImagesPerSecond(const Peer& peer) {
  if (!hasTool(peer.tool)) {
    std::printf("%s: not installed, absent\n", peer.tool);
    return std::nullopt;
  }
  std::vector<fs::path> outputs;
  std::string list;
  for (const auto& f : cr2Copies()) {
    outputs.push_back(f.string() + peer.suffix);
    fs::remove(outputs.back());
    list += f.string() + "\n";
  }
  const fs::path homes = scratch().path() / (std::string("homes-") + peer.tool);
  fs::remove_all(homes);
  fs::create_directories(homes);
  std::ofstream(scratch().path() / "list.txt") << list;
  const std::string command = "xargs -P 8 -I{} sh -c 'h=$(mktemp -d \"" + homes.string() + "/h.XXXXXX\") && set -- \"$1\" \"$1" +
                              peer.suffix + "\" \"$h\" && " + peer.perFile + " >/dev/null 2>&1' sh {} < " +
                              (scratch().path() / "list.txt").string();
  const double s = seconds([&] { (void)std::system(command.c_str()); });
  const int made = producedFiles(outputs);
  if (made != 16) {
    std::printf("%s: wrote %d of 16 JPEGs, absent\n", peer.tool, made);
    return std::nullopt;
  }
  return 16 / s;
}

void BM_GpuExportQueue(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const double s = exportQueueSeconds();
    if (s < 0) return state.SkipWithError("the export queue did not export all 16 photos");
    state.SetIterationTime(s);
    total += s;
  }
  state.counters["images_per_s"] = 16.0 * double(state.iterations()) / total;
  std::optional<double> best;
  for (const Peer& peer : kPeers) {
    if (auto rate = peerImagesPerSecond(peer)) best = std::max(best.value_or(0), *rate);
  }
  if (best) {
    state.counters["peer_images_per_s"] = *best;
  } else {
    state.counters["peer_images_per_s_absent"] = 1;
  }
}
BENCHMARK(BM_GpuExportQueue)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

RawDenoiser& identityDenoiser() {
  static RawDenoiser d = [] {
    writeTestFile(scratch().path() / "id.onnx", onnx_test::conv1x1Onnx(onnx_test::identityWeights()));
    return RawDenoiser({scratch().path() / "id.onnx"});
  }();
  return d;
}

void BM_DenoiserOwnCost(benchmark::State& state) {
  auto input = photoTexture();
  for (auto _ : state) {
    identityDenoiser().run(*device(), input, [] { return false; }, nullptr);
    const auto s = identityDenoiser().lastRunStats();
    state.SetIterationTime(s.seconds - s.modelSeconds);
    state.counters["model_s"] = s.modelSeconds;
    state.counters["tiles"] = s.tiles;
  }
}
BENCHMARK(BM_DenoiserOwnCost)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_DenoiserStandIn(benchmark::State& state) {
  auto input = photoTexture();
  RawDenoiser standIn({scratch().path() / "no-model.onnx"});
  for (auto _ : state) {
    standIn.run(*device(), input, [] { return false; }, nullptr);
    const auto s = standIn.lastRunStats();
    state.SetIterationTime(s.seconds);
    state.counters["s_per_mp"] = s.seconds / (double(kW) * kH / 1e6);
    state.counters["tiles"] = s.tiles;
  }
}
BENCHMARK(BM_DenoiserStandIn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

DenoiseCache& cache() {
  static DenoiseCache c(DenoiseCache::Options{std::nullopt, scratch().path() / "denoise", {}});
  return c;
}

/// GB/s of `zstd -T8 -1` on the image's bytes (best of three); nullopt
/// without zstd or when it wrote nothing.
std::optional<double> zstdGigabytesPerSecond() {
  if (!hasTool("zstd")) return std::nullopt;
  const fs::path raw = scratch().path() / "photo.bin";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(photoHalfs().data()), static_cast<std::streamsize>(kImageBytes));
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    fs::remove(raw.string() + ".zst");
    const std::string command = "zstd -q -f -T8 -1 " + raw.string() + " -o " + raw.string() + ".zst";
    best = std::min(best, seconds([&] { (void)std::system(command.c_str()); }));
    if (producedFiles({raw.string() + ".zst"}) != 1) return std::nullopt;
  }
  return kImageBytes / 1e9 / best;
}

void BM_CacheWrite(benchmark::State& state) {
  auto t = photoTexture();
  double total = 0;
  for (auto _ : state) {
    fs::remove(scratch().path() / "denoise/photo.zdn");
    total += seconds([&] { cache().writeFile(*t, scratch().path() / "denoise/photo.zdn"); });
  }
  state.counters["gb_per_s"] = kImageBytes / 1e9 * double(state.iterations()) / total;
  if (auto zstd = zstdGigabytesPerSecond()) {
    state.counters["peer_gb_per_s"] = *zstd;
  } else {
    state.counters["peer_gb_per_s_absent"] = 1;
  }
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CacheRead(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    total += seconds([&] {
      benchmark::DoNotOptimize(DenoiseCache::readFile(scratch().path() / "denoise/photo.zdn", kW, kH, *device()));
    });
  }
  state.counters["gb_per_s"] = kImageBytes / 1e9 * double(state.iterations()) / total;
}
BENCHMARK(BM_CacheRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Not goals: the GL transfers inside the cache's write and read, for the record.
void BM_TextureReadBack(benchmark::State& state) {
  auto t = photoTexture();
  for (auto _ : state) benchmark::DoNotOptimize(t->readBytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(kImageBytes) * state.iterations());
}
BENCHMARK(BM_TextureReadBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_TextureUpload(benchmark::State& state) {
  auto t = device()->makeTexture({PixelFormat::rgba16Float, kW, kH, usageShaderRead});
  for (auto _ : state) t->replace(photoHalfs().data(), static_cast<std::size_t>(kW) * 8);
  state.SetBytesProcessed(static_cast<std::int64_t>(kImageBytes) * state.iterations());
}
BENCHMARK(BM_TextureUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

using bench::atLeast;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_GpuExportQueue", "images_per_s", bench::atLeastPeer(1), "peer_images_per_s"},
    {"BM_DenoiserOwnCost", "time", bench::atMost(1500)},
    {"BM_DenoiserStandIn", "s_per_mp", bench::atMost(1.0)},
    {"BM_CacheWrite", "gb_per_s", bench::atLeastPeer(0.8), "peer_gb_per_s"},
    {"BM_CacheRead", "gb_per_s", atLeast(1)},
});

}  // namespace

int main(int argc, char** argv) {
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("LP_NUM_THREADS=%s\n", threads ? threads : "(default)");
  return bench::runBenchmarks(argc, argv);
}
