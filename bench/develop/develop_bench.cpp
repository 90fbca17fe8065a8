// Develop session benchmarks on this machine's GPU (Mesa llvmpipe where there is none).
//
// Goals (llvmpipe on this machine; the product budget on a GPU is 16 ms for
// a slider step):
//   BM_OpenToFirstFrame   the CR2 sample from `load` (mosaic not cached) to
//                         the first frame drawn at 1280 x 853: <= 600 ms
//                         (counter "first_frame_ms", the model's own mark).
//   BM_SliderToPixels     one exposure step on a 2560-pixel proxy, warm,
//                         from the recipe change to the frame's completion:
//                         <= 50 ms (counter "latency_ms").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <future>

#include "app/develop/develop_gpu.h"
#include "app/develop/develop_model.h"
#include "app/develop/proxy_scaler.h"
#include "app/library/mosaic_cache.h"
#include "bench/library/library_bench_support.h"
#include "raw/libraw_decoder.h"
#include "render/view_pass.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

constexpr int kViewWidth = 1280, kViewHeight = 853;

// Runs the event loop until `done` holds (or a minute passes); whether it held.
bool waitFor(const std::function<bool()>& done) {
  bench_support::waitUntil(done, 60000);
  return done();
}

std::shared_ptr<RenderEngine> engine() {
  static auto e = RenderEngine::create(PixelFormat::bgra8Unorm);
  return e;
}

// Draws what the viewport would draw and reports the frame to the model.
void drawFrame(DevelopModel& model, const std::shared_ptr<Texture>& target) {
  auto done = std::make_shared<std::promise<double>>();
  RenderRequest r;
  r.source = model.renderSource().texture;
  r.recipe = model.displayRecipe();
  r.pass = RenderPassDescriptor{target};
  r.width = kViewWidth;
  r.height = kViewHeight;
  r.viewport = model.viewport();
  r.completion = [done](double gpu) { done->set_value(gpu); };
  if (!engine()->render(r)) return;
  model.recordFrame(done->get_future().get());
}

ImageSummary sampleSummary() {
  ImageSummary s;
  s.id = ImageID{1};
  s.absolutePath = ZELTO_CR2_SAMPLE;
  s.fileName = std::filesystem::path(s.absolutePath).filename().string();
  return s;
}

DevelopModel::Options options(MosaicCache* mosaics, const std::filesystem::path& profiles) {
  DevelopModel::Options o;
  o.makeEngine = [] { return engine(); };
  o.mosaics = mosaics;
  o.profileFolder = profiles;
  return o;
}

void BM_OpenToFirstFrame(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  TempHome home;
  auto target = makeViewTarget(engine()->device(), kViewWidth, kViewHeight);
  double total = 0, decode = 0;
  for (auto _ : state) {
    MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
    DevelopModel model(options(&mosaics, home.path()));
    model.waitForEngine();
    QElapsedTimer t;
    t.start();
    model.load(sampleSummary());
    if (!waitFor([&] { return model.hasPhoto() || !model.isLoading(); }) || !model.hasPhoto()) {
      return state.SkipWithError("the sample did not load");
    }
    drawFrame(model, target);
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    total += model.loadTimeline().firstFrameMs.value_or(0);
    decode += model.loadTimeline().decodedMs.value_or(0);
  }
  state.counters["first_frame_ms"] = total / double(state.iterations());
  state.counters["decoded_ms"] = decode / double(state.iterations());
}
BENCHMARK(BM_OpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SliderToPixels(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  TempHome home;
  MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
  DevelopModel model(options(&mosaics, home.path()));
  model.waitForEngine();
  model.load(sampleSummary());
  if (!waitFor([&] { return model.hasPhoto(); })) return state.SkipWithError("the sample did not load");
  // The sample's long edge (3522) needs no proxy of its own; a 2560-pixel
  // copy made by the proxy scaler stands for the proxy a larger photo gets.
  ProxyScaler scaler(engine()->sharedDevice());
  const auto& src = model.texture().texture;
  const double f = 2560.0 / std::max(src->width(), src->height());
  auto proxy2560 = scaler.scale(src, int(src->width() * f + 0.5), int(src->height() * f + 0.5));
  auto target = makeViewTarget(engine()->device(), kViewWidth, kViewHeight);
  EditRecipe recipe = model.recipe();
  auto frame = [&] {
    auto done = std::make_shared<std::promise<double>>();
    RenderRequest r;
    r.source = proxy2560;
    r.recipe = model.recipe();
    r.pass = RenderPassDescriptor{target};
    r.width = kViewWidth;
    r.height = kViewHeight;
    r.viewport = Viewport::fit();
    r.completion = [done](double gpu) { done->set_value(gpu); };
    if (engine()->render(r)) model.recordFrame(done->get_future().get());
  };
  frame();  // warm: every stage cached once
  double total = 0;
  int step = 0;
  for (auto _ : state) {
    recipe.exposure = float(++step % 20) * 0.05f;
    model.setRecipe(recipe);
    frame();
    total += model.lastLatencyMs().value_or(0);
  }
  state.counters["latency_ms"] = total / double(state.iterations());
  // Which stages an exposure step runs again with the photo's own recipe.
  for (const auto& [stage, count] : engine()->stats().executed) state.counters[toString(stage)] = double(count);
}
BENCHMARK(BM_SliderToPixels)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
