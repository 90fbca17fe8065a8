// app/develop/viewport/viewport_renderer.h: the editor's frames rendered off the GUI thread and read back.
//
// Each request describes one frame (source, recipes, viewport, overlays,
// layout) and carries a generation. A thread of its own encodes it on the
// engine, composes the before/after layouts on the GPU and reads the frame
// back as RGBA bytes (the engine's context is headless, so a frame reaches
// the window's scene graph through memory). The targets are RGBA, the
// order the GL stores them in, so the read-back is a plain copy into
// frame memory that is reused once the GUI has let go of it. Requests that arrive while one
// renders replace each other: only the newest is rendered next (except
// that a drag frame of a cheaper source not yet drawn is drawn before the settled
// full-size frame asked after it), and a frame under way may stop for a
// newer request after its current stage or noise reduction's current pass
// (`givesWay`). The
// unedited image of the compare layouts is kept for one key (source,
// size, viewport, recipe, overlays), so a slider drag costs one rendering.
// A renderer made with `waitAtEnd` off (the application's, whose process
// ends at once after it) never waits at its end for a frame under way,
// whose GPU work may queue behind a photo's demosaic for seconds: the
// thread is left to finish that frame on state it shares, drops it and
// ends. Otherwise the end waits for the thread.
//
// Example:
//   ViewportRenderer r(engine, [](ViewportFrame f) { /* hand to the GUI thread */ });
//   r.request(std::move(frameRequest));
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/develop/logic/viewport_layout.h"
#include "render/render_engine.h"

namespace zelto {

struct ViewportFrameRequest {
  std::uint64_t generation = 0;
  std::shared_ptr<Texture> source;
  std::uint64_t sourceID = 0;
  std::shared_ptr<Texture> denoised;
  EditRecipe recipe;        // the edited side
  EditRecipe beforeRecipe;  // the unedited side of the compare layouts
  Viewport viewport;
  ViewOverlays overlays;
  FrameLayout layout;
  std::optional<MaskOverlay> maskOverlay;   // the selected layer's tint, edited side only
  std::optional<DisplayTransform> display;  // soft proof or screen conversion; none: sRGB
  std::string displayKey;                   // names `display` in the unedited image's key
  /// Whether the frame stops after any stage for a newer request, which is
  /// drawn instead: `toAny` for a settled full-size frame (a cheaper one
  /// serves drags), `toSettled` for a drag's frame of the full-size source
  /// (the next drag frame is as slow, so it waits; the settled one does not),
  /// `toOtherWork` for a frame prepared ahead, which goes on under a request
  /// of its own source and recipe (the settled frame it prepares, which then
  /// finds its stages in the cache) and stops for any other.
  enum class GivesWay { never, toSettled, toAny, toOtherWork };
  GivesWay givesWay = GivesWay::never;
  /// Only the part of the photo the view shows need be right (a frame of
  /// the full-size source): see RenderRequest::visibleOnly. A settled frame
  /// of that part alone is followed by the whole photo's stages, rendered
  /// into the engine's cache and not shown, until a newer request comes.
  bool visibleOnly = false;
};

struct ViewportFrame {
  std::uint64_t generation = 0;
  int width = 0, height = 0;
  std::shared_ptr<std::uint8_t[]> rgba;  // RGBA, alpha 255, rows packed, top row first
  double gpuSeconds = 0;
  double readBackMs = 0;
};

/// Blocks of frame memory handed out again once their last holder lets go,
/// so that a read-back writes into pages already mapped. Keeps at most
/// `kKept` free blocks; safe from any thread, and blocks may outlive it.
class FrameMemory {
 public:
  static constexpr std::size_t kKept = 3;
  /// A block of `bytes` bytes (contents undefined).
  std::shared_ptr<std::uint8_t[]> acquire(std::size_t bytes);
  std::size_t freeBlocks() const;

 private:
  struct Free {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::unique_ptr<std::uint8_t[]>>> blocks;
  };
  std::shared_ptr<Free> free_ = std::make_shared<Free>();
};

/// Reads `texture` (rgba8Unorm or bgra8Unorm) into a block of `memory`.
std::shared_ptr<std::uint8_t[]> readFrame(const Texture& texture, FrameMemory& memory);

class ViewportRenderer {
 public:
  /// `onFrame` is called on the renderer's thread after each frame.
  ViewportRenderer(std::shared_ptr<RenderEngine> engine, std::function<void(ViewportFrame)> onFrame,
                   bool waitAtEnd = true);
  ~ViewportRenderer();
  ViewportRenderer(const ViewportRenderer&) = delete;
  ViewportRenderer& operator=(const ViewportRenderer&) = delete;

  void request(ViewportFrameRequest r);
  /// Renders the edited image of `r` into the engine's cache and shows
  /// nothing, once no request waits: a frame asked for later with the same
  /// settings finds its stages there. It replaces an earlier one not begun,
  /// is dropped when a request of another source or recipe comes before it
  /// begins, and stops after its current stage or noise reduction's current
  /// pass for such a request; a request of its own source and recipe (the
  /// settled frame it prepares) waits for it instead.
  void prepare(ViewportFrameRequest r);
  /// Unedited images rendered so far (each refill of the one-entry cache).
  int beforeRenders() const;
  /// A frame is being rendered or read back.
  bool frameUnderWay() const;
  /// The generation of the frame being rendered or read back; 0 when none is.
  std::uint64_t generationUnderWay() const;
  const std::shared_ptr<RenderEngine>& engine() const;

 private:
  struct Worker;
  std::shared_ptr<Worker> worker_;
  bool waitAtEnd_ = true;
  std::thread thread_;  // last: started once the worker exists
};

}  // namespace zelto
