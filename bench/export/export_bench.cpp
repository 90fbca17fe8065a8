// bench/export/export_bench.cpp: the export engine's three hot paths, each
// against its peer in the same run.
//
// Goals:
//   BM_WriteJPEG   ExportWriter::write of a 24 MP 8-bit bitmap as a quality
//                  92 JPEG with keepAll metadata from the CR2 (encode, ICC,
//                  exiv2, flush, placement): at most 1.15× BM_BareEncode,
//                  TurboJPEG's tjCompress2 of the same pixels.
//   BM_Finish      BitmapOps::finish from 24 MP to a 2048-pixel long edge
//                  with screen sharpening: no slower than `vips resize
//                  --kernel lanczos3` plus `vips sharpen` on the same image.
//   BM_Queue       10,000 jobs through the queue with a renderer that
//                  returns at once: at most 50 µs of queue overhead per job.
// Each peer is timed in the same benchmark as our figure, interleaved, the
// fastest of each kept; vips shows as absent when it is not installed.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "export/bitmap_ops.h"
#include "export/export_queue.h"
#include "export/export_writer.h"
#include "platform/core/uuid.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;
namespace fs = std::filesystem;

const ExportBitmap& photo24() {
  static const ExportBitmap b(6000, 4000, 8, ExportColorSpace::sRGB, [](std::int64_t x, std::int64_t y) {
    // Smooth gradients with fine texture, closer to a photo than noise.
    const auto v = static_cast<std::uint32_t>((x * 7 + y * 3 + ((x * y) % 13)) & 0xFF);
    return v | ((v + static_cast<std::uint32_t>(y / 16)) & 0xFF) << 8 | ((255 - v) << 16);
  });
  return b;
}

TempDir& scratch() {
  static TempDir dir;
  return dir;
}

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double bareEncode(tjhandle tj) {
  const auto& b = photo24();
  return seconds([&] {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, b.data().data(), 6000, static_cast<int>(b.bytesPerRow()), 4000, TJPF_RGBX, &out, &size,
                TJSAMP_444, 92, TJFLAG_ACCURATEDCT);
    tjFree(out);
  });
}

void BM_WriteJPEG(benchmark::State& state) {
  const auto settings = ExportSettings::make(ExportFormat::jpeg(92), {}, ExportColorSpace::sRGB, OutputSharpening::none,
                                             {MetadataPolicy::Mode::keepAll, {}, {}, {}}, {});
  tjhandle tj = tjInitCompress();
  double write = 1e9, bare = 1e9;
  for (auto _ : state) {
    write = std::min(write, seconds([&] {
      ExportWriter::write(photo24(), settings, fs::path(ZELTO_CR2_SAMPLE), scratch().path(), "out.jpg",
                          CollisionPolicy::overwrite, [] { return false; });
    }));
    state.PauseTiming();
    bare = std::min(bare, bareEncode(tj));
    state.ResumeTiming();
  }
  tjDestroy(tj);
  state.counters["write_ms"] = write * 1e3;
  state.counters["bare_ms"] = bare * 1e3;
}
BENCHMARK(BM_WriteJPEG)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareEncode(benchmark::State& state) {
  tjhandle tj = tjInitCompress();
  const auto& b = photo24();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, b.data().data(), 6000, static_cast<int>(b.bytesPerRow()), 4000, TJPF_RGBX, &out, &size,
                TJSAMP_444, 92, TJFLAG_ACCURATEDCT);
    tjFree(out);
  }
  tjDestroy(tj);
}
BENCHMARK(BM_BareEncode)->Unit(benchmark::kMillisecond)->Iterations(5);

double timedCommand(const std::string& command) {
  return seconds([&] {
    if (std::system(command.c_str()) != 0) std::printf("failed: %s\n", command.c_str());
  });
}

// vips resize (lanczos3) and sharpen of the same 24 MP image, the fastest of
// three; negative when vips is not installed.
double vipsFinish() {
  if (std::system("command -v vips >/dev/null 2>&1") != 0) return -1;
  const auto& b = photo24();
  const auto ppm = scratch().path() / "in.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n6000 4000\n255\n";
    for (std::size_t i = 0; i < b.byteCount(); i += 4) out.write(reinterpret_cast<const char*>(&b.data()[i]), 3);
  }
  const std::string dir = scratch().path().string();
  if (std::system(("vips copy '" + ppm.string() + "' '" + dir + "/in.v'").c_str()) != 0) return -1;
  double vips = 1e9;
  for (int i = 0; i < 3; ++i) {
    vips = std::min(vips, timedCommand("vips resize '" + dir + "/in.v' '" + dir + "/small.v' 0.3413333 --kernel lanczos3 && "
                                       "vips sharpen '" + dir + "/small.v' '" + dir + "/sharp.v'"));
  }
  return vips;
}

void BM_Finish(benchmark::State& state) {
  ExportSettings settings = ExportSettings::make(ExportFormat::jpeg(85), 2048, ExportColorSpace::sRGB,
                                                 OutputSharpening::screen, {}, {});
  double finish = 1e9;
  for (auto _ : state) finish = std::min(finish, seconds([&] { benchmark::DoNotOptimize(BitmapOps::finish(photo24(), settings)); }));
  state.counters["finish_ms"] = finish * 1e3;
  if (const double vips = vipsFinish(); vips > 0) {
    state.counters["vips_ms"] = vips * 1e3;
  } else {
    state.counters["vips_ms_absent"] = 1;
  }
}
BENCHMARK(BM_Finish)->Unit(benchmark::kMillisecond)->Iterations(5);

class InstantRenderer final : public ExportRenderer {
 public:
  using ExportRenderer::render;
  // Returns at once; failing keeps encoding and files out of the figure.
  ExportBitmap render(const ExportJob::Source&, const EditRecipe&, std::optional<std::int64_t>, ExportBitDepth,
                      const std::optional<Watermark>&, std::stop_token) override {
    throw ExportError::renderFailed("instant");
  }
};

void BM_Queue(benchmark::State& state) {
  std::vector<ExportJob> jobs;
  for (int i = 0; i < 10000; ++i) {
    jobs.push_back(ExportJob{newUUIDString(), {ImageID{i}, "/none/IMG.cr2", {}}, EditRecipe{},
                             ExportPreset::builtIns()[0], scratch().path() / "q", i});
  }
  double total = 0;
  for (auto _ : state) {
    total += seconds([&] {
      ExportQueue queue(std::make_shared<InstantRenderer>(), ExportQueue::defaultConcurrency());
      queue.enqueue(jobs);
      queue.waitUntilIdle();
    });
  }
  state.counters["us_per_job"] = total * 1e6 / (10000.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Queue)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

[[maybe_unused]] const bool kGoals = zelto::bench::declareGoals({
    {"BM_WriteJPEG", "write_ms", zelto::bench::atMostPeer(1.15), "bare_ms"},
    {"BM_Finish", "finish_ms", zelto::bench::atMostPeer(1.0), "vips_ms"},
    {"BM_Queue", "us_per_job", zelto::bench::atMost(50)},
});

}  // namespace

ZELTO_BENCHMARK_MAIN()
