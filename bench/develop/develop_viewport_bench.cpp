// The editor's viewport end to end on this machine's GPU (Mesa llvmpipe
// where there is none): a recipe change, as a slider or a tool makes it,
// through the viewport's request, the render on the viewport's thread, the
// read-back, the frame handed to the scene graph and drawn by it, to the
// swap of that frame (bench/develop/editor_window.h).
//
// Goals (llvmpipe on this machine; view 1280 x 853, the CR2 sample), on
// the median of "latency_ms" ("gpu_ms" is the render's own GPU time):
//   BM_ViewportSliderToPixels/slider:0   exposure, the panel's slider: <= 50 ms
//   BM_ViewportSliderToPixels/slider:1   a curve point: <= 150 ms
//   BM_ViewportSliderToPixels/slider:2   clarity: <= 150 ms
//   BM_ViewportSliderToPixels/slider:3   a radial layer's exposure: <= 150 ms
//   BM_ReadBack2560x1440/viewport:1      <= 3 ms a frame of wall time (the copy alone)
// In a 1920 x 1080 editor (the sample's proxy drawn while interacting, the
// full-resolution source 0.22 s after the last change):
//   BM_EditorDragSettle/slider:0  exposure: settle_ms, release to the settled
//                           picture's swap: <= 200 ms (darktable's darkroom on
//                           this machine: 180-200 ms); drag_fps, pictures a
//                           second during the drag: >= 15
//   BM_EditorDragSettle/slider:1  noise reduction (every pass at the
//                           full-resolution source once settled): settle_ms
//                           <= 1000 ms, drag_fps >= 10
//   BM_EditorDragSettle/slider:2  noise reduction at 100 % (every drag frame at
//                           the full-resolution source): settle_ms <= 1000 ms,
//                           drag_fps >= 1
//   BM_EditorProfileChange  shown_ms and settle_ms: <= 500 ms
// ("full_gpu_ms": the settled frame's own GPU time)
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>

#include "app/develop/develop_model.h"
#include "app/develop/logic/develop_rules.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/develop/viewport/viewport_renderer.h"
#include "app/library/mosaic_cache.h"
#include "bench/develop/editor_window.h"
#include "bench/library/library_bench_support.h"
#include "bench/support/bench_goals.h"
#include "raw/libraw_decoder.h"
#include "render/compare_blit.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

std::shared_ptr<RenderEngine> engine() { return bench::editorEngine(); }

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
  auto mosaics = bench::makeMosaics();
  bench::EditorWindow editor(1280, 853, *mosaics, home.path());
  DevelopModel& model = editor.model();
  if (!editor.openSampleFully()) return state.SkipWithError("the sample did not load");
  // The proxy a photo larger than the proxy size has is made after the first frame.
  const auto& full = *model.texture().texture;
  if (proxySize(full.width(), full.height()) && !waitFor([&] { return bool(model.proxy()); })) {
    return state.SkipWithError("no proxy");
  }
  int step = 0;
  const auto frame = [&]() -> std::optional<double> {
    const int shown = editor.viewport().framesShown();
    const std::int64_t t0 = bench_support::SwapClock::now();
    ++step;
    if (slider == Slider::exposure) {
      editor.panel().dragTo("exposure", float(step % 10 + 1) / 10);  // the slider's value
    } else {
      model.editRecipe([&](EditRecipe& r) { change(r, slider, step); });  // as the tool edits
    }
    return editor.untilOnScreen(shown, t0);
  };
  // A slider drag: the model renders from its proxy until the drag ends.
  editor.panel().beginDrag();
  frame();  // warm: every stage compiled and cached once
  std::vector<double> ms, gpu;
  for (auto _ : state) {
    const auto shown = frame();
    if (!shown) return state.SkipWithError("a change brought no frame");
    state.SetIterationTime(*shown / 1000);
    ms.push_back(*shown);
    gpu.push_back(editor.lastGpuMs());
  }
  editor.panel().endDrag();
  state.counters["latency_ms"] = bench_support::percentile(ms, 0.5);
  state.counters["gpu_ms"] = bench_support::percentile(gpu, 0.5);
}
BENCHMARK(BM_ViewportSliderToPixels)
    ->ArgName("slider")
    ->Arg(int(Slider::exposure))
    ->Arg(int(Slider::curve))
    ->Arg(int(Slider::clarity))
    ->Arg(int(Slider::local))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

/// The frames the viewport shows from now on: when each came, and whether
/// the model had settled (draws the full-resolution source) by then.
class ShownFrames {
 public:
  explicit ShownFrames(bench::EditorWindow& e) : editor_(e) {
    connection_ = QObject::connect(&e.viewport(), &DevelopViewport::frameShown, [this] {
      at_.push_back(bench_support::SwapClock::now());
      settled_.push_back(!editor_.model().isInteracting());
    });
  }
  ~ShownFrames() { QObject::disconnect(connection_); }
  ShownFrames(const ShownFrames&) = delete;
  ShownFrames& operator=(const ShownFrames&) = delete;

  /// Frames shown at or after `sinceNs`.
  int countSince(std::int64_t sinceNs) const {
    return int(std::count_if(at_.begin(), at_.end(), [&](std::int64_t t) { return t >= sinceNs; }));
  }
  /// Runs until the model has settled and the viewport shows the frame of
  /// its newest request, one shown after `sinceNs` and after settling;
  /// then ms from `sinceNs` to the swap of the last frame shown (the last
  /// changed pixel), or nullopt after a minute.
  std::optional<double> untilSettled(std::int64_t sinceNs) {
    auto& v = editor_.viewport();
    const auto done = [&] {
      if (editor_.model().isInteracting() || v.frameScheduled() || v.shownGeneration() != v.requestedGeneration()) {
        return false;
      }
      return !at_.empty() && at_.back() >= sinceNs && settled_.back();
    };
    if (!waitFor(done)) return std::nullopt;
    const std::int64_t last = at_.back();
    const auto swapped = editor_.swapAfter(last);
    if (!swapped) return std::nullopt;
    return double(last - sinceNs) / 1e6 + *swapped;
  }

 private:
  bench::EditorWindow& editor_;
  QMetaObject::Connection connection_;
  std::vector<std::int64_t> at_;
  std::vector<bool> settled_;
};

/// Runs the event loop for `ms`.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  bench_support::waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

/// Opens the sample in a 1920 x 1080 editor and waits for its proxy.
bool openForEditing(bench::EditorWindow& editor) {
  if (!editor.openSampleFully()) return false;
  const auto& full = *editor.model().texture().texture;
  return !proxySize(full.width(), full.height()) || waitFor([&] { return bool(editor.model().proxy()); });
}

// The editor filling a 1920 x 1080 screen with the sample open, in a home
// of its own.
struct FullScreenEditor {
  TempHome home;
  std::unique_ptr<MosaicCache> mosaics = bench::makeMosaics();
  bench::EditorWindow editor{1920, 1080, *mosaics, home.path()};
  bool opened = openForEditing(editor);
};

// The sliders the drag benchmark moves, each over ten values unless said.
struct DraggedSlider {
  const char* key;
  float from, to;
  int steps = 10;              // values, 50 ms apart
  bool actualPixels = false;  // dragged with the photo at 100 %, else fitted
};
constexpr DraggedSlider kDragged[] = {{"exposure", 0.1f, 1.0f},
                                      {"detail.lumaNoiseReduction", 50, 96},
                                      {"detail.lumaNoiseReduction", 50, 96, 40, true}};

// A slider drag as the user makes it in the editor filling a 1920 x 1080
// screen: values of a slider 50 ms apart, the release with the last
// one (/slider:0 exposure, /slider:1 noise reduction from 50 to 96,
// /slider:2 the same at 100 %, where every frame draws the full-size
// source, over 40 values: two seconds).
// "settle_ms": from the release to the swap of the last frame that changed
// the picture (the full-resolution one); "drag_fps": pictures shown per
// second during the drag.
void BM_EditorDragSettle(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  const DraggedSlider slider = kDragged[state.range(0)];
  FullScreenEditor screen;
  if (!screen.opened) return state.SkipWithError("the sample did not load");
  bench::EditorWindow& editor = screen.editor;
  if (slider.actualPixels) {
    editor.model().setViewport(Viewport::actualPixels({0.5f, 0.5f}));
    if (!ShownFrames(editor).untilSettled(bench_support::SwapClock::now())) {
      return state.SkipWithError("the zoomed photo never settled");
    }
  }
  ShownFrames frames(editor);
  int drag = 0;
  std::vector<double> settle, fps, full;
  const auto dragOnce = [&]() -> std::optional<std::pair<double, double>> {
    ++drag;
    editor.panel().beginDrag();
    const std::int64_t start = bench_support::SwapClock::now();
    const int n = slider.steps;
    for (int step = 1; step <= n; ++step) {
      const float t = float(drag % 2 ? step : n - step) / float(n);
      editor.panel().dragTo(slider.key, slider.from + (slider.to - slider.from) * t);
      if (step < n) pump(50);
    }
    const std::int64_t release = bench_support::SwapClock::now();
    editor.panel().endDrag();
    const double fps = frames.countSince(start) / (double(release - start) / 1e9);
    const auto settled = frames.untilSettled(release);
    if (!settled) return std::nullopt;
    full.push_back(editor.lastGpuMs());
    return std::pair{*settled, fps};
  };
  if (!dragOnce()) return state.SkipWithError("the drag never settled");  // warm
  full.clear();
  for (auto _ : state) {
    const auto r = dragOnce();
    if (!r) return state.SkipWithError("the drag never settled");
    state.SetIterationTime(r->first / 1000);
    settle.push_back(r->first);
    fps.push_back(r->second);
  }
  state.counters["settle_ms"] = bench_support::percentile(settle, 0.5);
  state.counters["drag_fps"] = bench_support::percentile(fps, 0.5);
  state.counters["full_gpu_ms"] = bench_support::percentile(full, 0.5);
}
BENCHMARK(BM_EditorDragSettle)->ArgName("slider")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A camera profile chosen in the 1920 x 1080 editor, as the profile list
// writes it: "shown_ms" from the choice to the first frame drawn with it,
// "settle_ms" to the swap of the settled full-resolution frame. Each
// iteration chooses another built-in look than the one before.
void BM_EditorProfileChange(benchmark::State& state) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) return state.SkipWithError("no CR2 sample");
  FullScreenEditor screen;
  if (!screen.opened) return state.SkipWithError("the sample did not load");
  bench::EditorWindow& editor = screen.editor;
  ShownFrames frames(editor);
  const char* looks[] = {"Vivid", "Portrait", "Standard", "Neutral"};
  int choice = 0;
  std::vector<double> shown, settle;
  for (auto _ : state) {
    const char* look = looks[choice++ % 4];
    const int before = editor.viewport().framesShown();
    const std::int64_t t0 = bench_support::SwapClock::now();
    editor.model().editRecipe([&](EditRecipe& r) { r.profile = ProfileRef::builtin(look); });
    const auto first = editor.untilOnScreen(before, t0);
    const auto settled = frames.untilSettled(t0);
    if (!first || !settled) return state.SkipWithError("the profile change never showed");
    state.SetIterationTime(*settled / 1000);
    shown.push_back(*first);
    settle.push_back(*settled);
  }
  state.counters["shown_ms"] = bench_support::percentile(shown, 0.5);
  state.counters["settle_ms"] = bench_support::percentile(settle, 0.5);
  state.counters["full_gpu_ms"] = editor.lastGpuMs();
}
BENCHMARK(BM_EditorProfileChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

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
// Wall time: the copy waits on the GPU (llvmpipe's threads), not on this thread.
BENCHMARK(BM_ReadBack2560x1440)
    ->ArgName("viewport")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

using bench::atMost;
[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_ViewportSliderToPixels/slider:0", "latency_ms", atMost(50)},
    {"BM_ViewportSliderToPixels/slider:1", "latency_ms", atMost(150)},
    {"BM_ViewportSliderToPixels/slider:2", "latency_ms", atMost(150)},
    {"BM_ViewportSliderToPixels/slider:3", "latency_ms", atMost(150)},
    {"BM_ViewportSliderToPixels", "gpu_ms", bench::noGoal()},
    {"BM_ReadBack2560x1440/viewport:1", "time", atMost(3)},
    {"BM_EditorDragSettle/slider:0", "settle_ms", atMost(200)},
    {"BM_EditorDragSettle/slider:0", "drag_fps", bench::atLeast(15)},
    {"BM_EditorDragSettle/slider:1", "settle_ms", atMost(1000)},
    {"BM_EditorDragSettle/slider:1", "drag_fps", bench::atLeast(10)},
    {"BM_EditorDragSettle/slider:2", "settle_ms", atMost(1000)},
    {"BM_EditorDragSettle/slider:2", "drag_fps", bench::atLeast(1)},
    {"BM_EditorDragSettle", "full_gpu_ms", bench::noGoal()},
    {"BM_EditorProfileChange", "full_gpu_ms", bench::noGoal()},
    {"BM_EditorProfileChange", "shown_ms", atMost(500)},
    {"BM_EditorProfileChange", "settle_ms", atMost(500)},
});

}  // namespace
}  // namespace zelto

int main(int argc, char** argv) { return zelto::bench_support::runQuickBenchmarks(argc, argv); }
