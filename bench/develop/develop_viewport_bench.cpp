// The editor's viewport end to end on this machine's GPU (Mesa llvmpipe
// where there is none): a recipe change, as a slider makes it, through the
// viewport's request, the render on the viewport's thread, the read-back
// and the frame handed to the scene graph on the GUI thread.
//
// Goals (llvmpipe on this machine; view 1280 x 853, the CR2 sample):
//   BM_ViewportSliderToPixels/exposure   <= 50 ms  (counter "latency_ms")
//   BM_ViewportSliderToPixels/curve      <= 150 ms
//   BM_ViewportSliderToPixels/clarity    <= 150 ms
//   BM_ViewportSliderToPixels/local      <= 150 ms (a radial layer's exposure)
//   BM_ReadBack2560x1440/viewport:1      <= 3 ms a frame (the copy alone)
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>

#include "app/develop/develop_model.h"
#include "app/develop/logic/develop_rules.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/develop/viewport/viewport_renderer.h"
#include "app/library/mosaic_cache.h"
#include "bench/library/library_bench_support.h"
#include "raw/libraw_decoder.h"
#include "render/compare_blit.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

std::shared_ptr<RenderEngine> engine() {
  static auto e = RenderEngine::create(PixelFormat::bgra8Unorm);
  return e;
}

bool waitFor(const std::function<bool()>& done) {
  bench_support::waitUntil(done, 60000);
  return done();
}

enum class Slider { exposure, curve, clarity, local };

void change(EditRecipe& r, Slider s, int step) {
  const float t = float(step % 10 + 1) / 10;
  switch (s) {
    case Slider::exposure: r.exposure = t; break;
    case Slider::curve: r.curve.rgb = {{0, 0}, {0.5f, 0.5f + 0.2f * t}, {1, 1}}; break;
    case Slider::clarity: r.detail.clarity = 10 + 50 * t; break;
    case Slider::local: {
      LocalAdjustment layer;
      layer.id = "7D3F0E52-0B1C-4C39-9C8E-0A0000000001";
      layer.shape = LocalShape(RadialGradient{});
      layer.settings.exposure = t;
      if (r.masks.empty()) {
        r.addMask(layer);
      } else {
        r.updateMask(layer);
      }
      break;
    }
  }
}

void BM_ViewportSliderToPixels(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  const auto slider = Slider(state.range(0));
  TempHome home;
  MosaicCache mosaics(1'200'000'000, [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
  DevelopModel::Options o;
  o.makeEngine = [] { return engine(); };
  o.mosaics = &mosaics;
  o.profileFolder = home.path();
  DevelopModel model(o);
  model.waitForEngine();
  QQuickWindow window;
  window.resize(1280, 853);
  DevelopViewport viewport(window.contentItem());
  viewport.setSize(QSizeF(1280, 853));
  viewport.setModel(&model);
  window.show();
  ImageSummary s;
  s.id = ImageID{1};
  s.absolutePath = ZELTO_CR2_SAMPLE;
  s.fileName = std::filesystem::path(s.absolutePath).filename().string();
  model.load(s);
  if (!waitFor([&] { return model.hasPhoto() && viewport.framesShown() > 0; })) {
    return state.SkipWithError("the sample did not load");
  }
  // The proxy a photo larger than the proxy size has is made after the first frame.
  const auto& full = *model.texture().texture;
  if (proxySize(full.width(), full.height()) && !waitFor([&] { return bool(model.proxy()); })) {
    return state.SkipWithError("no proxy");
  }
  int step = 0;
  const auto frame = [&] {
    const int shown = viewport.framesShown();
    ++step;
    model.editRecipe([&](EditRecipe& r) { change(r, slider, step); });  // as the slider edits
    waitFor([&] { return viewport.framesShown() > shown; });
  };
  // A slider drag: the model renders from its proxy until the drag ends.
  model.beginContinuousEdit();
  frame();  // warm: every stage compiled and cached once
  double total = 0;
  for (auto _ : state) {
    frame();
    total += model.lastLatencyMs().value_or(0);
  }
  state.counters["latency_ms"] = total / double(state.iterations());
  model.endContinuousEdit();
}
BENCHMARK(BM_ViewportSliderToPixels)
    ->ArgName("slider")
    ->Arg(int(Slider::exposure))
    ->Arg(int(Slider::curve))
    ->Arg(int(Slider::clarity))
    ->Arg(int(Slider::local))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// /1: the viewport's read-back, an RGBA target copied into reused frame
// memory (the goal). /0: the former path for comparison, a BGRA target read
// into a new vector (swizzled and zero-filled first).
void BM_ReadBack2560x1440(benchmark::State& state) {
  const bool viewport = state.range(0) == 1;
  auto [texture, pass] =
      makeCompareTarget(*engine(), 2560, 1440, viewport ? PixelFormat::rgba8Unorm : PixelFormat::bgra8Unorm);
  if (!texture) return state.SkipWithError("no target");
  engine()->clear(*pass, std::nullopt);
  FrameMemory memory;
  readFrame(*texture, memory);  // the clear has finished: what follows is the copy alone
  for (auto _ : state) {
    if (viewport) {
      benchmark::DoNotOptimize(readFrame(*texture, memory));
    } else {
      benchmark::DoNotOptimize(texture->readBytes());
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 2560 * 1440 * 4);
}
BENCHMARK(BM_ReadBack2560x1440)->ArgName("viewport")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
