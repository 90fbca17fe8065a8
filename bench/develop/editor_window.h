// bench/develop/editor_window.h: the editor's photo as the user sees it, for
// the develop benchmarks: a window of the given size holding the develop
// viewport over a develop model, the adjustment panel's model whose
// sliders write the recipe, and a clock of the frames that reach the
// screen. Drawn by the default scene graph on a display (scripts/bench runs
// it under Xvfb, OpenGL on llvmpipe), else offscreen by the software renderer.
#pragma once

#include <QQuickWindow>
#include <memory>
#include <optional>

#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/develop_model.h"
#include "app/develop/viewport/develop_viewport.h"
#include "app/library/mosaic_cache.h"
#include "bench/library/library_bench_support.h"
#include "platform/defaults/user_defaults.h"
#include "raw/libraw_decoder.h"
#include "render/render_engine.h"

namespace zelto::bench {

/// One render engine for the process, as the program has.
inline std::shared_ptr<RenderEngine> editorEngine() {
  static auto e = RenderEngine::create(PixelFormat::bgra8Unorm);
  return e;
}

/// A cache of decoded mosaics as the program's; one kept across editor
/// windows makes an open of the same photo warm.
inline std::unique_ptr<MosaicCache> makeMosaics() {
  return std::make_unique<MosaicCache>(1'200'000'000,
                                       [](const std::filesystem::path& p) { return LibRawDecoder().mosaic(p); });
}

/// The sample camera file as photo `id` (another id: another photo to the caches).
inline ImageSummary sampleSummary(std::int64_t id = 1) {
  ImageSummary s;
  s.id = ImageID{id};
  s.absolutePath = ZELTO_CR2_SAMPLE;
  s.fileName = std::filesystem::path(s.absolutePath).filename().string();
  return s;
}

class EditorWindow {
 public:
  EditorWindow(int width, int height, MosaicCache& mosaics, const std::filesystem::path& profiles)
      : model_(options(mosaics, profiles)), viewport_(window_.contentItem()),
        panel_(model_, std::make_shared<InMemoryDefaults>()) {
    model_.waitForEngine();
    window_.resize(width, height);
    viewport_.setSize(QSizeF(width, height));
    viewport_.setModel(&model_);
    clock_ = std::make_unique<bench_support::SwapClock>(window_);
    window_.show();
  }
  ~EditorWindow() {
    window_.hide();
    clock_.reset();
  }

  DevelopModel& model() { return model_; }
  DevelopViewport& viewport() { return viewport_; }
  AdjustmentPanelModel& panel() { return panel_; }

  /// Runs the event loop until the viewport shows more than `shownBefore`
  /// frames, then until the frame synchronised after that is swapped; the
  /// ms from `sinceNs` to that swap, or nullopt after a minute.
  std::optional<double> untilOnScreen(int shownBefore, std::int64_t sinceNs) {
    bench_support::waitUntil([&] { return viewport_.framesShown() > shownBefore; }, 60000);
    if (viewport_.framesShown() <= shownBefore) return std::nullopt;
    const std::int64_t shownAt = bench_support::SwapClock::now();
    window_.requestUpdate();
    const auto swapped = clock_->waitForFrameSince(shownAt);
    if (!swapped) return std::nullopt;
    return static_cast<double>(shownAt - sinceNs) / 1e6 + *swapped;
  }

  /// Runs the event loop until the frame synchronised after `shownAtNs`
  /// (the viewport shows a frame by asking for one) is swapped; ms from `shownAtNs` to
  /// that swap, or nullopt after ten seconds.
  std::optional<double> swapAfter(std::int64_t shownAtNs) {
    return clock_->waitForFrameSince(shownAtNs);
  }

  /// The GPU time of the last frame the model recorded, in ms.
  double lastGpuMs() const {
    const auto& times = model_.stats().frameTimes;
    return times.empty() ? 0 : times.back() * 1000;
  }

  /// Opens the sample camera file as photo `id`; ms from the call to its
  /// first frame on screen (the embedded preview's, when it comes first).
  std::optional<double> openSample(std::int64_t id = 1) {
    const int shown = viewport_.framesShown();
    const std::int64_t t0 = bench_support::SwapClock::now();
    model_.load(sampleSummary(id));
    return untilOnScreen(shown, t0);
  }

  /// Opens the sample as photo `id` and waits for its first full-resolution
  /// frame on screen; ms from the call to that frame.
  std::optional<double> openSampleFully(std::int64_t id = 1) {
    const std::int64_t t0 = bench_support::SwapClock::now();
    if (!openSample(id)) return std::nullopt;
    return untilFullFrameOnScreen(t0);
  }

  /// After a load: runs until a frame of the full-resolution source is on
  /// screen; ms from `sinceNs` to its swap, or nullopt after a minute.
  std::optional<double> untilFullFrameOnScreen(std::int64_t sinceNs) {
    const auto settled = [&] {
      const bool failed = !model_.isLoading() && !model_.hasPhoto();
      return model_.loadTimeline().firstFrameMs.has_value() || failed;
    };
    bench_support::waitUntil(settled, 60000);
    if (!model_.loadTimeline().firstFrameMs) return std::nullopt;
    const std::int64_t shownAt = bench_support::SwapClock::now();
    window_.requestUpdate();
    const auto swapped = clock_->waitForFrameSince(shownAt);
    if (!swapped) return std::nullopt;
    return static_cast<double>(shownAt - sinceNs) / 1e6 + *swapped;
  }

 private:
  static DevelopModel::Options options(MosaicCache& mosaics, const std::filesystem::path& profiles) {
    DevelopModel::Options o;
    o.makeEngine = [] { return editorEngine(); };
    o.mosaics = &mosaics;
    o.profileFolder = profiles;
    return o;
  }

  QQuickWindow window_;
  DevelopModel model_;
  DevelopViewport viewport_;
  AdjustmentPanelModel panel_;
  std::unique_ptr<bench_support::SwapClock> clock_;
};

}  // namespace zelto::bench
