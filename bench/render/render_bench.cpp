// bench/render/render_bench.cpp: full renders of the sample CR2 on this machine's GL (llvmpipe here).
//
// BM_ColdFullRender: the whole job of a command-line render, in this
//   process: engine start, its preparation for a source of the size the
//   metadata gives and the output's target and image beside the mosaic
//   decode, upload,
//   highlight-preserving demosaic (high), the default look's stages, output pass, read-back,
//   JPEG encoding and the file written. The same job is then timed as a
//   whole process of ours (this binary run with --render-to FILE) beside
//   darktable-cli and rawtherapee-cli when installed (benchmark peers only,
//   skipped when missing): the same file to a JPEG of our output's size at
//   quality 90, each process once untimed (the disk cache and a peer's
//   first-run set-up warm), then the median of five runs. The peers run
//   with a private HOME and configuration in a temporary folder, so they
//   write nothing into the user's home.
//   Goal: our whole process at most 0.8x darktable-cli's.
// BM_WarmExposureChange2560: an exposure change on a 2560-pixel-wide
//   source, every stage re-run from white balance on, output included.
//   Goal: <= 60 ms on llvmpipe (16 ms on a real GPU).
// BM_Demosaic: the demosaic alone, for the record (no goal).
// BM_WholeProcess: that whole process beside darktable-cli's and
// rawtherapee-cli's when installed, each a figure of the goal table; NO_PEERS
// in the environment leaves the peers out.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/imageio/jpeg_codec.h"
#include "raw/libraw_decoder.h"
#include "render/render_engine.h"

namespace zelto {
namespace {

double gColdSeconds = 0;

EditRecipe typicalRecipe() {
  EditRecipe r = EditRecipe::plainRecipe();
  r.exposure = 0.3f;
  r.wb = {WhiteBalance::Mode::custom, 5200, 5};
  r.tone.contrast = 10;
  r.detail.sharpenAmount = 40;
  r.vignette.amount = -10;
  return r;
}

bool renderAndWait(RenderEngine& e, const std::shared_ptr<Texture>& src, const std::shared_ptr<Texture>& target,
                   const EditRecipe& recipe) {
  RenderRequest r;
  r.source = src;
  r.recipe = recipe;
  r.pass = {target};
  r.width = target->width();
  r.height = target->height();
  std::promise<void> done;
  r.completion = [&](double) { done.set_value(); };
  if (!e.render(r)) return false;
  done.get_future().get();
  return true;
}

// The whole job: a new engine, the file decoded and rendered with the
// default look from the highlight-preserving source, encoded and written.
// While the file decodes, the engine starts and gets ready for a source of
// the size the file's metadata gives, and the output target and image are
// made, as a command-line render would do it.
bool renderFileToJpeg(const std::filesystem::path& file, const std::filesystem::path& jpeg) {
  struct Started {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Texture> target;
    std::shared_ptr<Image> image;  // cleared, so its pages are in place before the read-back
  };
  auto makeTarget = [](RenderEngine& e, std::int64_t w, std::int64_t h) {
    return e.device().makeTexture(
        {PixelFormat::rgba8Unorm, static_cast<int>(w), static_cast<int>(h), usageShaderRead | usageRenderTarget});
  };
  auto starting = std::async(std::launch::async, [&] {
    const RawMetadata m = LibRawDecoder().metadata(file);
    const bool turned = ImageOrientation::swapsDimensions(m.orientation);
    const std::int64_t w = turned ? m.height : m.width, h = turned ? m.width : m.height;
    auto clearing = std::async(std::launch::async, [w, h] { return Image::make(w, h); });
    Started s{RenderEngine::create(PixelFormat::rgba8Unorm), nullptr, nullptr};
    // Unprepared, makeSource does the same work itself.
    (void)s.engine->prepareSource(m.width, m.height, m.orientation, DemosaicQuality::high, true);
    s.target = makeTarget(*s.engine, w, h);
    s.image = clearing.get();
    return s;
  });
  RawMosaic mosaic = LibRawDecoder().mosaic(file);
  auto [engine, target, image] = starting.get();
  auto src = engine->makeSource(mosaic, DemosaicQuality::high, true).texture;
  if (!target || target->width() != src->width() || target->height() != src->height()) {
    target = makeTarget(*engine, src->width(), src->height());
  }
  if (!renderAndWait(*engine, src, target, EditRecipe::defaultRecipe())) return false;
  // The image's rows are packed as the texture's: read straight into them.
  if (image->width() != target->width() || image->height() != target->height()) {
    image = Image::makeForOverwrite(target->width(), target->height());
  }
  target->readInto(image->row(0), image->bytes().size());
  auto encoded = encodeJpeg(*image, 0.9);
  if (!encoded) return false;
  std::ofstream out(jpeg, std::ios::binary);
  out.write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
  return static_cast<bool>(out);
}

// This process's own folder: runs of the benchmark side by side do not share files.
std::filesystem::path benchFolder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("zelto-render-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void BM_ColdFullRender(benchmark::State& state) {
  std::vector<double> runs;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!renderFileToJpeg(ZELTO_CR2_SAMPLE, benchFolder() / "ours.jpg")) state.SkipWithError("render failed");
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  gColdSeconds = runs[runs.size() / 2];
}
BENCHMARK(BM_ColdFullRender)->Unit(benchmark::kMillisecond)->Iterations(3);

// The demosaic of the full CR2 mosaic alone (upload included), for the
// record beside the whole job: /0 bilinear (`fast`), /1 the edge-aware
// `high`, /2 the highlight-preserving `high`. One demosaic before the
// timing compiles the kernels and fills the pool, as an open editor has.
void BM_Demosaic(benchmark::State& state) {
  auto engine = RenderEngine::create(PixelFormat::rgba16Float);
  const RawMosaic mosaic = LibRawDecoder().mosaic(ZELTO_CR2_SAMPLE);
  const DemosaicQuality q = state.range(0) == 0 ? DemosaicQuality::fast : DemosaicQuality::high;
  (void)engine->makeSource(mosaic, q, state.range(0) == 2);
  for (auto _ : state) benchmark::DoNotOptimize(engine->makeSource(mosaic, q, state.range(0) == 2).texture);
}
BENCHMARK(BM_Demosaic)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_WarmExposureChange2560(benchmark::State& state) {
  auto engine = RenderEngine::create(PixelFormat::rgba16Float);
  LibRawDecoder raw;
  RawMosaic full = raw.mosaic(ZELTO_CR2_SAMPLE);
  // A 2560-wide cut of the mosaic stands for the proxy: the stages' work
  // depends only on the pixel count.
  const std::int64_t w = 2560, h = std::min<std::int64_t>(full.height, 1706);
  RawMosaic proxy = full;
  proxy.width = w;
  proxy.height = h;
  proxy.orientation = 1;
  proxy.pixels.clear();
  for (std::int64_t y = 0; y < h; ++y) {
    auto row = full.pixels.begin() + y * full.width;
    proxy.pixels.insert(proxy.pixels.end(), row, row + w);
  }
  auto src = engine->makeSource(proxy, DemosaicQuality::high).texture;
  auto target = engine->device().makeTexture(
      {PixelFormat::rgba16Float, src->width(), src->height(), usageShaderRead | usageRenderTarget});
  EditRecipe r = typicalRecipe();
  renderAndWait(*engine, src, target, r);
  const bool change = state.range(0) != 0;
  float ev = 0;
  for (auto _ : state) {
    if (change) ev = ev > 1 ? 0 : ev + 0.1f;
    r.exposure = ev;
    if (!renderAndWait(*engine, src, target, r)) state.SkipWithError("render failed");
  }
  state.counters["stagesPerFrame"] = static_cast<double>(engine->stats().totalExecuted()) /
                                     static_cast<double>(std::max<std::int64_t>(engine->stats().frames, 1));
}
// Arg 1: an exposure change (the goal above). Arg 0: an unchanged recipe,
// which encodes no stage: the output pass alone.
BENCHMARK(BM_WarmExposureChange2560)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_WarmExposureChange2560/1", "time", bench::atMost(60)},
});

bool installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// The median wall time of five runs of `command` after one untimed run, in
// seconds; negative when a run fails (its status is printed). `output` is
// removed before each run (darktable-cli would write a new name beside it).
double medianOfFive(const std::string& command, const std::filesystem::path& output) {
  std::vector<double> runs;
  for (int i = 0; i < 6; ++i) {
    std::filesystem::remove(output);
    const auto t0 = std::chrono::steady_clock::now();
    if (const int status = std::system((command + " > /dev/null 2>&1").c_str()); status != 0) {
      std::fprintf(stderr, "exit status %d: %s\n", status, command.c_str());
      return -1;
    }
    if (i > 0) runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[2];
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::optional<JpegInfo> jpegSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return readJpegInfo(bytes);
}

// Our whole process beside each peer's (a peer not installed, failing, or
// left out by NO_PEERS shows as absent): seconds, median of five runs each.
void BM_WholeProcess(benchmark::State& state) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  const auto out = benchFolder();
  double ours = -1;
  for (auto _ : state) {
    ours = medianOfFive("'" + self + "' --render-to " + quoted(file) + " " + quoted(out / "whole.jpg"),
                        out / "whole.jpg");
  }
  const auto size = jpegSize(out / "whole.jpg");
  if (ours < 0 || !size) return state.SkipWithError("our whole-process render failed");
  state.counters["ours_s"] = ours;
  state.counters["in_process_s"] = gColdSeconds;
  const std::string w = std::to_string(size->width), h = std::to_string(size->height);

  // A private home for the peers' settings, caches and libraries.
  const auto home = out / "home";
  std::filesystem::create_directories(home / ".config");
  const std::string env = "env HOME=" + quoted(home) + " XDG_CONFIG_HOME=" + quoted(home / ".config") +
                          " XDG_CACHE_HOME=" + quoted(home / ".cache") + " ";
  // RawTherapee's default look, resized to fit our output's size.
  const auto resize = out / "resize.pp3";
  std::ofstream(resize) << "[Version]\nAppVersion=5.9\nVersion=346\n\n[Resize]\nEnabled=true\nScale=1\n"
                           "AppliedTo=Cropped area\nMethod=Lanczos\nDataSpecified=3\nWidth="
                        << w << "\nHeight=" << h << "\nAllowUpscaling=true\n";
  struct Peer {
    const char* tool;
    const char* counter;
    std::string arguments;
    std::filesystem::path output;
  };
  const Peer peers[] = {
      {"darktable-cli", "darktable_s",
       quoted(file) + " " + quoted(out / "dt.jpg") + " --width " + w + " --height " + h + " --core --configdir " +
           quoted(home / "darktable") + " --cachedir " + quoted(home / "darktable-cache") +
           " --library :memory: --conf plugins/imageio/format/jpeg/quality=90",
       out / "dt.jpg"},
      {"rawtherapee-cli", "rawtherapee_s",
       "-o " + quoted(out / "rt.jpg") + " -Y -j90 -d -p " + quoted(resize) + " -c " + quoted(file), out / "rt.jpg"},
  };
  for (const Peer& p : peers) {
    const std::string absent = std::string(p.counter) + "_absent";
    if (std::getenv("NO_PEERS") || !installed(p.tool)) {
      state.counters[absent] = 1;
      continue;
    }
    const double theirs = medianOfFive(env + p.tool + " " + p.arguments, p.output);
    if (theirs < 0 || !jpegSize(p.output)) {
      std::printf("%s: a run failed, shown as absent\n", p.tool);
      state.counters[absent] = 1;
      continue;
    }
    state.counters[p.counter] = theirs;
  }
}
BENCHMARK(BM_WholeProcess)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The figures beside the peers': ours at most 0.8× darktable-cli's; the
// others for the record.
[[maybe_unused]] const bool kPeerGoals = bench::declareGoals({
    {"BM_WholeProcess", "ours_s", bench::atMostPeer(0.8), "darktable_s"},
    {"BM_WholeProcess", "in_process_s", bench::noGoal()},
    {"BM_WholeProcess", "rawtherapee_s", bench::noGoal()},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--render-to") {
    return zelto::renderFileToJpeg(argv[2], argv[3]) ? 0 : 1;
  }
  const int status = zelto::bench::runBenchmarks(argc, argv);
  std::filesystem::remove_all(zelto::benchFolder());
  return status;
}
