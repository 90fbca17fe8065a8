// bench/merge/merge_bench.cpp: the merge engine against its peers, each
// peer timed in the same benchmark over the same data.
//
// Goals (bench::declareGoals below):
// - HdrMerge3Frames24MP: three 24 MP Bayer frames (in memory) to a DNG on
//   local disk within 2× dcraw_emu decoding and demosaicing one CFA DNG of
//   that size (merge_ms against dcraw_emu_ms) and ≤ 2.5 s; peak memory
//   (max_rss_mb) ≤ 600 MB.
// - DngWrite24MP at ≥ 0.8× the throughput of `cp` + `sync` of a file of the
//   same size on the same disk (MBps against cp_MBps).
// - Registration1400: two 1400-pixel thumbnails registered in ≤ 30 ms.
// - Panorama5Frames24MP: five 24 MP frames of a rotating camera to a 16-bit
//   linear DNG faster than OpenCV's panorama stitcher on the same views as
//   8-bit images (stitch_s against opencv_s); peak memory ≤ 2 GB, read
//   before the stitcher runs.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <opencv2/stitching.hpp>
#include <sys/resource.h>

#include "merge/hdr_merge.h"
#include "merge/linear_dng_writer.h"
#include "merge/panorama_stitch.h"
#include "merge/merge_test_support.h"
#include "merge/registration.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t W = 6000, H = 4000;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double maxRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024;
}

RawMosaic frame24(double ratio) {
  testing::SceneOptions o;
  o.width = W;
  o.height = H;
  o.ratio = ratio;
  o.white = 16383;
  return testing::renderMosaic([](double x, double y, int) { return testing::texture(x / 3, y / 3); }, o);
}

/// Seconds dcraw_emu takes to decode and demosaic a CFA DNG of one frame;
/// the benchmark fails when it cannot.
double dcrawEmuDecode(benchmark::State& state, const fs::path& dir) {
  RawMosaic m = frame24(1);
  DngOptions d;
  d.width = W;
  d.height = H;
  d.pixels = m.pixels;
  d.whiteLevel = 16383;
  const fs::path file = dir / "frame.dng";
  writeTestFile(file, makeDng(d));
  const std::string command = "dcraw_emu -4 -T '" + file.string() + "' >/dev/null 2>&1";
  const auto t0 = Clock::now();
  const int status = std::system(command.c_str());
  const double t = secondsSince(t0);
  if (status != 0) state.SkipWithError("dcraw_emu failed");
  fs::remove(file);
  fs::remove(file.string() + ".tiff");
  return t;
}

void HdrMerge3Frames24MP(benchmark::State& state) {
  std::vector<MergeFrame> frames;
  const double ratios[] = {1, 4, 0.25};
  for (int i = 0; i < 3; ++i) {
    auto mosaic = std::make_shared<RawMosaic>(frame24(ratios[i]));
    MergeFrame f;
    f.name = "F" + std::to_string(i);
    f.exposure = {0.01 * ratios[i], 100, 8};
    f.load = [mosaic] { return *mosaic; };
    frames.push_back(f);
  }
  TempDir dir;
  double merge = 0, peer = 0;
  for (auto _ : state) {
    auto control = MergeControl::make();
    const auto t0 = Clock::now();
    auto r = HDRMerge::merge(frames, {}, (dir.path() / "hdr.dng").string(), *control);
    merge += secondsSince(t0);
    state.PauseTiming();
    fs::remove(r.output.url);
    peer += dcrawEmuDecode(state, dir.path());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["merge_ms"] = merge / n * 1000;
  state.counters["dcraw_emu_ms"] = peer / n * 1000;
  state.counters["max_rss_mb"] = maxRssMB();
}
BENCHMARK(HdrMerge3Frames24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The writer's stream of rows to a published DNG, beside `cp` + `sync` of
// a file of the same size on the same disk in the same iteration.
void DngWrite24MP(benchmark::State& state) {
  TempDir dir;
  std::vector<std::uint16_t> rows(static_cast<std::size_t>(W * 96 * 3), 1234);
  const fs::path source = dir.path() / "source.bin", copy = dir.path() / "copy.bin";
  writeTestFile(source, std::string(static_cast<std::size_t>(W * H * 6), '\x5a'));
  const std::string cp = "cp '" + source.string() + "' '" + copy.string() + "' && sync '" + copy.string() + "'";
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    LinearDNGWriter writer((dir.path() / "w.dng").string(), W, H, {}, 0);
    for (std::int64_t y = 0; y < H; y += 96) writer.writeRows(0, y, W, std::min<std::int64_t>(96, H - y), rows.data());
    const std::string written = writer.finish();
    ours += secondsSince(t0);
    state.PauseTiming();
    fs::remove(written);
    ::sync();
    t0 = Clock::now();
    if (std::system(cp.c_str()) != 0) state.SkipWithError("cp failed");
    peer += secondsSince(t0);
    fs::remove(copy);
    ::sync();
    state.ResumeTiming();
  }
  const double megabytes = static_cast<double>(state.iterations() * W * H * 6) / 1e6;
  state.SetBytesProcessed(state.iterations() * W * H * 6);
  state.counters["MBps"] = megabytes / ours;
  state.counters["cp_MBps"] = megabytes / peer;
}
BENCHMARK(DngWrite24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Registration1400(benchmark::State& state) {
  const std::int64_t w = 1400, h = 933;
  auto plane = [&](double dx, double dy) {
    std::vector<float> img(static_cast<std::size_t>(w * h)), wgt(img.size(), 1);
    for (std::int64_t j = 0; j < h; ++j) {
      for (std::int64_t i = 0; i < w; ++i) {
        img[static_cast<std::size_t>(j * w + i)] =
            static_cast<float>(std::sqrt(testing::texture(static_cast<double>(i) - dx, static_cast<double>(j) - dy)));
      }
    }
    return Registration::pyramid(img, wgt, w, h, 20, 4);
  };
  auto a = plane(0, 0), b = plane(3.4, -2.2);
  Registration::Result r;
  for (auto _ : state) {
    r = Registration::align(a, b, w * 4, h * 4, Registration::Model::rotation,
                            MergeMatrix::identity(), true, 0.15, 0.15);
    benchmark::DoNotOptimize(r);
  }
  state.counters["passes"] = static_cast<double>(r.iterations);
}
BENCHMARK(Registration1400)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scene on the sphere of directions as seen by a camera turned by `yaw`
// (focal 1.2 × half the long side), as raw values 0…4095.
std::vector<std::uint16_t> panoramaView(double yaw) {
  std::vector<std::uint16_t> px(static_cast<std::size_t>(W * H));
  const double R = W / 2.0, cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, f = 1.2, c = std::cos(yaw), s = std::sin(yaw);
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      double dx = (static_cast<double>(x) - cx) / R, dy = (static_cast<double>(y) - cy) / R;
      double wx = c * dx + s * f, wz = -s * dx + c * f;
      double a = std::atan2(wx, wz), p = std::atan2(dy, std::hypot(wx, wz));
      px[static_cast<std::size_t>(y * W + x)] =
          static_cast<std::uint16_t>(std::round(4095 * testing::texture(a * 1500 + 9000, p * 1500 + 9000)));
    }
  }
  return px;
}

const std::vector<std::vector<std::uint16_t>>& panoramaViews() {
  static const auto views = [] {
    std::vector<std::vector<std::uint16_t>> v;
    for (int i = 0; i < 5; ++i) v.push_back(panoramaView(0.35 * (i - 2)));
    return v;
  }();
  return views;
}

/// Seconds OpenCV's panorama stitcher takes over the same five views as
/// 8-bit images; the benchmark fails when it cannot stitch them.
double cvStitch(benchmark::State& state) {
  std::vector<cv::Mat> images;
  for (const auto& view : panoramaViews()) {
    cv::Mat grey(static_cast<int>(H), static_cast<int>(W), CV_16U, const_cast<std::uint16_t*>(view.data()));
    cv::Mat g8, bgr;
    grey.convertTo(g8, CV_8U, 255.0 / 4095);
    cv::cvtColor(g8, bgr, cv::COLOR_GRAY2BGR);
    images.push_back(bgr);
  }
  const auto t0 = Clock::now();
  cv::Mat pano;
  auto stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
  if (stitcher->stitch(images, pano) != cv::Stitcher::OK) state.SkipWithError("the OpenCV stitcher failed");
  benchmark::DoNotOptimize(pano);
  return secondsSince(t0);
}

void Panorama5Frames24MP(benchmark::State& state) {
  std::vector<MergeFrame> frames;
  for (int i = 0; i < 5; ++i) {
    auto mosaic = std::make_shared<RawMosaic>(RawMosaic::Init{
        .isBayer = true, .width = W, .height = H, .pixels = panoramaViews()[static_cast<std::size_t>(i)],
        .cfa = {0, 1, 1, 2}, .libRawCFA = {0, 1, 3, 2}, .blackLevel = {0, 0, 0, 0}, .whiteLevel = 4095,
        .cameraMultipliers = {1, 1, 1, 1}, .cameraToSRGB = {1, 0, 0, 0, 1, 0, 0, 0, 1}});
    MergeFrame f;
    f.name = "P" + std::to_string(i);
    f.load = [mosaic] { return *mosaic; };
    frames.push_back(f);
  }
  TempDir dir;
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto control = MergeControl::make();
    const auto t0 = Clock::now();
    auto r = PanoramaStitch::stitch(frames, {}, (dir.path() / "pano.dng").string(), *control);
    ours += secondsSince(t0);
    state.PauseTiming();
    fs::remove(r.output.url);
    state.counters["max_rss_mb"] = maxRssMB();
    peer += cvStitch(state);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["stitch_s"] = ours / n;
  state.counters["opencv_s"] = peer / n;
}
BENCHMARK(Panorama5Frames24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"HdrMerge3Frames24MP", "merge_ms", bench::atMostPeer(2), "dcraw_emu_ms"},
    {"HdrMerge3Frames24MP", "time", bench::atMost(2500)},
    {"HdrMerge3Frames24MP", "max_rss_mb", bench::atMost(600)},
    {"DngWrite24MP", "MBps", bench::atLeastPeer(0.8), "cp_MBps"},
    {"Registration1400", "time", bench::atMost(30)},
    {"Panorama5Frames24MP", "stitch_s", bench::atMostPeer(1), "opencv_s"},
    {"Panorama5Frames24MP", "max_rss_mb", bench::atMost(2048)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
