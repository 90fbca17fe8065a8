// bench/export/gpu_export_bench.cpp: the GPU export renderer, the denoiser
// and the denoise cache, each against its goal in the same run.
//
// Goals:
//   BM_GpuExportQueue   16 copies of the CR2 through the export queue
//                       (concurrency 8, two engines, full size, 8-bit JPEG)
//                       on llvmpipe: images per second at least the faster
//                       of darktable-cli and rawtherapee-cli converting the
//                       same files 8 processes at a time (a tool that is
//                       not installed is skipped).
//   BM_DenoiserOwnCost  a 24 MP rgba16Float texture through the denoiser
//                       with an identity 1x1 model: the run less the
//                       model's time (tiling, colour conversion, low-
//                       frequency restoration, accumulation, upload) at
//                       most 1.5 s.
//   BM_CacheWrite/Read  the cache file of a 24 MP rgba16Float image (192 MB):
//                       a write at least 0.8x the throughput of
//                       `zstd -T8 -1` on the same bytes; a read at least 1 GB/s.
// Run it once with the default LP_NUM_THREADS and once with LP_NUM_THREADS=4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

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
  if (queue.progress().completed != 16) std::printf("only %lld of 16 exported\n", (long long)queue.progress().completed);
  return s;
}

void BM_GpuExportQueue(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(exportQueueSeconds());
  state.counters["images_per_s"] = benchmark::Counter(16.0 * double(state.iterations()), benchmark::Counter::kIsRate);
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

DenoiseCache& cache() {
  static DenoiseCache c(DenoiseCache::Options{std::nullopt, scratch().path() / "denoise", {}});
  return c;
}

void BM_CacheWrite(benchmark::State& state) {
  auto t = photoTexture();
  for (auto _ : state) {
    fs::remove(scratch().path() / "denoise/photo.zdn");
    cache().writeFile(*t, scratch().path() / "denoise/photo.zdn");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kImageBytes) * state.iterations());
}
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CacheRead(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(DenoiseCache::readFile(scratch().path() / "denoise/photo.zdn", kW, kH, *device()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kImageBytes) * state.iterations());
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

bool hasTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

double timedCommand(const std::string& command) {
  return seconds([&] {
    if (std::system(command.c_str()) != 0) std::printf("failed: %s\n", command.c_str());
  });
}

/// The 16 files converted by `tool` 8 processes at a time.
double peerSeconds(const std::string& perFile) {
  std::string list;
  for (const auto& f : cr2Copies()) list += f.string() + "\n";
  std::ofstream(scratch().path() / "list.txt") << list;
  return timedCommand("xargs -P 8 -I{} sh -c '" + perFile + "' < " + (scratch().path() / "list.txt").string());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("\nLP_NUM_THREADS=%s\n", threads ? threads : "(default)");
  const double ours = 16 / exportQueueSeconds();
  double peer = 0;
  for (const auto& [tool, cmd] :
       {std::pair<const char*, std::string>{"darktable-cli", "darktable-cli {} {}.dt.jpg >/dev/null 2>&1"},
        std::pair<const char*, std::string>{"rawtherapee-cli", "rawtherapee-cli -Y -o {}.rt.jpg -c {} >/dev/null 2>&1"}}) {
    if (!hasTool(tool)) {
      std::printf("%s not installed: skipped\n", tool);
      continue;
    }
    const double rate = 16 / peerSeconds(cmd);
    std::printf("%s: %.2f images/s\n", tool, rate);
    peer = std::max(peer, rate);
  }
  std::printf("export queue: %.2f images/s (goal >= the faster peer%s)\n", ours,
              peer > 0 ? (ours >= peer ? ": met" : ": NOT met") : ": no peer installed");

  identityDenoiser().run(*device(), photoTexture(), [] { return false; }, nullptr);
  const auto d = identityDenoiser().lastRunStats();
  std::printf("denoiser own cost %.2f s (run %.2f s, model %.2f s, %d tiles; goal <= 1.5 s) %s\n",
              d.seconds - d.modelSeconds, d.seconds, d.modelSeconds, d.tiles,
              d.seconds - d.modelSeconds <= 1.5 ? "met" : "NOT met");

  const fs::path raw = scratch().path() / "photo.bin";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(photoHalfs().data()), static_cast<std::streamsize>(kImageBytes));
  double write = 1e9, read = 1e9, zstd1 = 1e9, zstd3 = 1e9;
  const fs::path file = scratch().path() / "denoise/photo.zdn";
  for (int i = 0; i < 3; ++i) {
    fs::remove(file);
    write = std::min(write, seconds([&] { cache().writeFile(*photoTexture(), file); }));
    read = std::min(read, seconds([&] { DenoiseCache::readFile(file, kW, kH, *device()); }));
    if (hasTool("zstd")) {
      zstd1 = std::min(zstd1, timedCommand("zstd -q -f -T8 -1 " + raw.string() + " -o " + raw.string() + ".zst"));
      zstd3 = std::min(zstd3, timedCommand("zstd -q -f -T8 -3 " + raw.string() + " -o " + raw.string() + ".3.zst"));
    }
  }
  const double gb = kImageBytes / 1e9;
  std::printf("cache write %.2f GB/s (file %.0f MB), zstd -T8 -1 %.2f GB/s (-3: %.2f GB/s): %.2fx (goal >= 0.8x) %s\n",
              gb / write, double(fs::file_size(file)) / 1e6, gb / zstd1, gb / zstd3, zstd1 / write,
              zstd1 / write >= 0.8 ? "met" : "NOT met");
  std::printf("cache read %.2f GB/s (goal >= 1 GB/s) %s\n", gb / read, gb / read >= 1 ? "met" : "NOT met");
  return 0;
}
