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
// The ratios are printed after the benchmarks; vips is skipped when it is
// not installed.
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

void BM_WriteJPEG(benchmark::State& state) {
  const auto settings = ExportSettings::make(ExportFormat::jpeg(92), {}, ExportColorSpace::sRGB, OutputSharpening::none,
                                             {MetadataPolicy::Mode::keepAll, {}, {}, {}}, {});
  for (auto _ : state) {
    ExportWriter::write(photo24(), settings, fs::path(ZELTO_CR2_SAMPLE), scratch().path(), "out.jpg",
                        CollisionPolicy::overwrite, [] { return false; });
  }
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

void BM_Finish(benchmark::State& state) {
  ExportSettings settings = ExportSettings::make(ExportFormat::jpeg(85), 2048, ExportColorSpace::sRGB,
                                                 OutputSharpening::screen, {}, {});
  for (auto _ : state) benchmark::DoNotOptimize(BitmapOps::finish(photo24(), settings));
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
  for (auto _ : state) {
    ExportQueue queue(std::make_shared<InstantRenderer>(), ExportQueue::defaultConcurrency());
    queue.enqueue(jobs);
    queue.waitUntilIdle();
  }
  state.counters["us_per_job"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Queue)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double timedCommand(const std::string& command) {
  return seconds([&] {
    if (std::system(command.c_str()) != 0) std::printf("failed: %s\n", command.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int status = zelto::bench::runBenchmarks(argc, argv);

  // The ratios, timed again here so that they come from one run.
  const auto jpegSettings = ExportSettings::make(ExportFormat::jpeg(92), {}, ExportColorSpace::sRGB,
                                                 OutputSharpening::none, {MetadataPolicy::Mode::keepAll, {}, {}, {}}, {});
  tjhandle tj = tjInitCompress();
  const auto& b = photo24();
  double bare = 1e9, write = 1e9, finish = 1e9;
  for (int i = 0; i < 3; ++i) {
    bare = std::min(bare, seconds([&] {
      unsigned char* out = nullptr;
      unsigned long size = 0;
      tjCompress2(tj, b.data().data(), 6000, static_cast<int>(b.bytesPerRow()), 4000, TJPF_RGBX, &out, &size,
                  TJSAMP_444, 92, TJFLAG_ACCURATEDCT);
      tjFree(out);
    }));
    write = std::min(write, seconds([&] {
      ExportWriter::write(b, jpegSettings, fs::path(ZELTO_CR2_SAMPLE), scratch().path(), "out.jpg",
                          CollisionPolicy::overwrite, [] { return false; });
    }));
    const auto web = ExportSettings::make(ExportFormat::jpeg(85), 2048, ExportColorSpace::sRGB,
                                          OutputSharpening::screen, {}, {});
    finish = std::min(finish, seconds([&] { benchmark::DoNotOptimize(BitmapOps::finish(b, web)); }));
  }
  tjDestroy(tj);
  std::printf("\nwrite JPEG %.1f ms vs bare tjCompress2 %.1f ms: %.2fx (goal <= 1.15x) %s\n", write * 1e3,
              bare * 1e3, write / bare, write / bare <= 1.15 ? "met" : "MISSED");

  if (std::system("command -v vips >/dev/null 2>&1") == 0) {
    const auto ppm = scratch().path() / "in.ppm";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n6000 4000\n255\n";
      for (std::size_t i = 0; i < b.byteCount(); i += 4) out.write(reinterpret_cast<const char*>(&b.data()[i]), 3);
    }
    const std::string dir = scratch().path().string();
    const std::string convert = "vips copy '" + ppm.string() + "' '" + dir + "/in.v'";
    std::system(convert.c_str());
    double vips = 1e9;
    for (int i = 0; i < 3; ++i) {
      vips = std::min(vips, timedCommand("vips resize '" + dir + "/in.v' '" + dir + "/small.v' 0.3413333 --kernel lanczos3 && "
                                         "vips sharpen '" + dir + "/small.v' '" + dir + "/sharp.v'"));
    }
    std::printf("finish 24 MP -> 2048 screen %.1f ms vs vips resize + sharpen %.1f ms: %.2fx (goal <= 1x) %s\n",
                finish * 1e3, vips * 1e3, finish / vips, finish <= vips ? "met" : "MISSED");
  } else {
    std::printf("vips: not installed, comparison skipped\n");
  }
  return status;
}
