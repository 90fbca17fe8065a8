#include "app/develop/viewport/viewport_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "render/compare_blit.h"

namespace zelto {
namespace {

// Whether two requests render the same edited image of the same source
// (their layouts may differ: the stages they share are the source's).
bool sameWork(const ViewportFrameRequest& a, const ViewportFrameRequest& b) {
  return a.source == b.source && a.recipe == b.recipe;
}

bool sameDisplay(const std::optional<DisplayTransform>& a, const std::optional<DisplayTransform>& b) {
  if (!a || !b) return !a && !b;
  return a->colorSpace == b->colorSpace && a->intent == b->intent &&
         a->blackPointCompensation == b->blackPointCompensation && a->method == b->method && a->edr == b->edr &&
         a->softProof.has_value() == b->softProof.has_value();  // the proof itself is named by `displayKey`
}

// Whether two requests draw the same picture: all but their generation and
// how they give way.
bool samePicture(const ViewportFrameRequest& a, const ViewportFrameRequest& b) {
  return sameWork(a, b) && a.sourceID == b.sourceID && a.denoised == b.denoised && a.beforeRecipe == b.beforeRecipe &&
         a.viewport == b.viewport && a.overlays == b.overlays && a.layout == b.layout && !a.maskOverlay &&
         !b.maskOverlay && sameDisplay(a.display, b.display) && a.displayKey == b.displayKey &&
         a.visibleOnly == b.visibleOnly;
}

}  // namespace

std::shared_ptr<std::uint8_t[]> FrameMemory::acquire(std::size_t bytes) {
  std::unique_ptr<std::uint8_t[]> block;
  {
    std::lock_guard lock(free_->mutex);
    auto& blocks = free_->blocks;
    // The newest block first: its pages are the likeliest still in cache.
    auto it = std::find_if(blocks.rbegin(), blocks.rend(), [&](const auto& b) { return b.first == bytes; });
    if (it != blocks.rend()) {
      block = std::move(it->second);
      blocks.erase(std::next(it).base());
    }
  }
  if (!block) block = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
  return {block.release(), [free = std::weak_ptr<Free>(free_), bytes](std::uint8_t* p) {
            std::unique_ptr<std::uint8_t[]> owned(p);
            auto f = free.lock();
            if (!f) return;
            std::lock_guard lock(f->mutex);
            if (f->blocks.size() >= kKept) f->blocks.erase(f->blocks.begin());
            f->blocks.emplace_back(bytes, std::move(owned));
          }};
}

std::size_t FrameMemory::freeBlocks() const {
  std::lock_guard lock(free_->mutex);
  return free_->blocks.size();
}

std::shared_ptr<std::uint8_t[]> readFrame(const Texture& texture, FrameMemory& memory) {
  const std::size_t bytes = std::size_t(texture.width()) * std::size_t(texture.height()) * 4;
  auto block = memory.acquire(bytes);
  texture.readInto(block.get(), bytes);
  return block;
}

// What the renderer's thread works on; shared with it, so that it may
// outlive the renderer while a frame is under way.
struct ViewportRenderer::Worker {
  struct BeforeKey {
    std::uint64_t sourceID = 0;
    int width = 0, height = 0;
    Viewport viewport;
    EditRecipe recipe;
    ViewOverlays overlays;
    std::string displayKey;
    bool operator==(const BeforeKey&) const = default;
  };
  struct Target {
    std::shared_ptr<Texture> texture;
    std::optional<RenderPassDescriptor> pass;
  };

  Worker(std::shared_ptr<RenderEngine> e, std::function<void(ViewportFrame)> f)
      : engine(std::move(e)), onFrame(std::move(f)) {}

  void run();
  void prepare(ViewportFrameRequest r);
  void fillWhole(ViewportFrameRequest r);
  void fillCache(const ViewportFrameRequest& r);
  bool hasNewerRequest(const ViewportFrameRequest& r);
  std::optional<ViewportFrame> render(const ViewportFrameRequest& r);
  bool renderInto(const ViewportFrameRequest& r, const EditRecipe& recipe, Target& target, int w, int h,
                  std::function<void(double)> completion);
  const std::shared_ptr<Texture>* before(const ViewportFrameRequest& r, int w, int h);
  Target* target(std::optional<Target>& slot, int w, int h);

  std::shared_ptr<RenderEngine> engine;
  std::function<void(ViewportFrame)> onFrame;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<ViewportFrameRequest> pending;
  std::optional<ViewportFrameRequest> fullSize;  // a settled full-size frame queued behind a drag frame
  std::optional<ViewportFrameRequest> prepared;  // rendered into the cache when nothing else waits
  bool stopping = false;
  std::uint64_t rendering = 0;  // the generation of the frame under way, 0 when idle (guarded by `mutex`)
  // The thread's own state.
  struct Ready {
    ViewportFrameRequest request;
    ViewportFrame frame;
    bool partial = false;
  };
  std::optional<Ready> ready;  // the picture prepared last, handed out when it is asked for
  std::optional<Target> frame, afterHalf, beforeTarget;
  std::optional<BeforeKey> beforeKey;
  std::atomic<int> beforeRenders{0};
  FrameMemory memory;
};

ViewportRenderer::ViewportRenderer(std::shared_ptr<RenderEngine> engine, std::function<void(ViewportFrame)> onFrame,
                                   bool waitAtEnd)
    : worker_(std::make_shared<Worker>(std::move(engine), std::move(onFrame))), waitAtEnd_(waitAtEnd),
      thread_([w = worker_] { w->run(); }) {}

ViewportRenderer::~ViewportRenderer() {
  bool busy = false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
    busy = worker_->rendering != 0;
  }
  worker_->wake.notify_all();
  // An idle thread ends at once; one under way ends after its frame, which
  // it drops, holding the worker (and so the engine) until then.
  if (busy && !waitAtEnd_) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

int ViewportRenderer::beforeRenders() const { return worker_->beforeRenders; }

bool ViewportRenderer::frameUnderWay() const { return generationUnderWay() != 0; }

std::uint64_t ViewportRenderer::generationUnderWay() const {
  std::lock_guard lock(worker_->mutex);
  return worker_->rendering;
}

const std::shared_ptr<RenderEngine>& ViewportRenderer::engine() const { return worker_->engine; }

void ViewportRenderer::request(ViewportFrameRequest r) {
  Worker& w = *worker_;
  {
    std::lock_guard lock(w.mutex);
    using enum ViewportFrameRequest::GivesWay;
    if (r.givesWay == toAny && w.pending && w.pending->givesWay == never) {
      // A drag frame of a cheaper source not yet drawn goes first, so the
      // drag's last state shows at once; the slower full-size frame follows it.
      w.fullSize = std::move(r);
    } else {
      w.pending = std::move(r);
      w.fullSize.reset();  // older than this one
    }
    // A frame prepared ahead for what is no longer drawn is not wanted.
    if (w.prepared && !sameWork(*w.prepared, w.fullSize ? *w.fullSize : *w.pending)) w.prepared.reset();
  }
  w.wake.notify_all();
}

void ViewportRenderer::prepare(ViewportFrameRequest r) {
  Worker& w = *worker_;
  r.givesWay = ViewportFrameRequest::GivesWay::toOtherWork;
  {
    std::lock_guard lock(w.mutex);
    w.prepared = std::move(r);
  }
  w.wake.notify_all();
}

void ViewportRenderer::Worker::run() {
  for (;;) {
    ViewportFrameRequest next;
    {
      std::unique_lock lock(mutex);
      rendering = 0;
      wake.wait(lock, [this] { return stopping || pending || fullSize || prepared; });
      if (stopping) return;
      if (!pending && !fullSize) {
        next = std::move(*prepared);
        prepared.reset();
        rendering = 1;
        lock.unlock();
        prepare(std::move(next));
        continue;
      }
      auto& from = pending ? pending : fullSize;
      next = std::move(*from);
      from.reset();
      rendering = std::max<std::uint64_t>(next.generation, 1);
    }
    std::optional<ViewportFrame> f;
    bool partial = false;
    if (ready && samePicture(ready->request, next)) {
      // Drawn ahead already: the settled frame is the picture prepared for it.
      f = std::move(ready->frame);
      f->generation = next.generation;
      partial = ready->partial;
    } else {
      const std::int64_t partialBefore = engine->stats().partialFrames;
      f = render(next);
      partial = engine->stats().partialFrames != partialBefore;  // only this thread asks for parts
    }
    ready.reset();
    {
      // Handed on under the lock: once the renderer has ended, no frame goes out.
      std::lock_guard lock(mutex);
      if (stopping) return;
      if (f) onFrame(std::move(*f));
    }
    if (f && partial && next.givesWay == ViewportFrameRequest::GivesWay::toAny) fillWhole(std::move(next));
  }
}

void ViewportRenderer::Worker::prepare(ViewportFrameRequest r) {
  // The whole frame, read back, so that the settled frame it prepares is
  // shown as soon as it is asked for instead of being drawn a second time.
  ready.reset();
  const std::int64_t partialBefore = engine->stats().partialFrames;
  auto f = render(r);
  if (f) ready = Ready{std::move(r), std::move(*f), engine->stats().partialFrames != partialBefore};
}

void ViewportRenderer::Worker::fillWhole(ViewportFrameRequest r) {
  // A settled frame of the shown part: the whole photo's stages follow into
  // the engine's cache, so that a pan draws from there; nothing is shown,
  // and any request stops it.
  r.visibleOnly = false;
  fillCache(r);
}

void ViewportRenderer::Worker::fillCache(const ViewportFrameRequest& r) {
  const int w = r.layout.renderWidth, h = r.layout.height;
  // The edited image's own target: a side-by-side frame's is its half.
  auto& slot = r.layout.kind == FrameLayout::Kind::sideBySide ? afterHalf : frame;
  if (Target* t = target(slot, w, h)) renderInto(r, r.recipe, *t, w, h, nullptr);
}

ViewportRenderer::Worker::Target* ViewportRenderer::Worker::target(std::optional<Target>& slot, int w, int h) {
  if (!slot || slot->texture->width() != w || slot->texture->height() != h) {
    auto [texture, pass] = makeCompareTarget(*engine, w, h, PixelFormat::rgba8Unorm);
    if (!texture || !pass) return nullptr;
    slot = Target{std::move(texture), std::move(pass)};
  }
  return &*slot;
}

bool ViewportRenderer::Worker::renderInto(const ViewportFrameRequest& r, const EditRecipe& recipe, Target& t, int w,
                                          int h, std::function<void(double)> completion) {
  RenderRequest req;
  req.source = r.source;
  req.denoised = r.denoised;
  req.recipe = recipe;
  req.pass = *t.pass;
  req.width = w;
  req.height = h;
  req.overlays = r.overlays;
  if (&recipe == &r.recipe) req.maskOverlay = r.maskOverlay;
  req.display = r.display;
  req.viewport = r.viewport;
  req.completion = std::move(completion);
  req.visibleOnly = r.visibleOnly;
  if (r.givesWay == ViewportFrameRequest::GivesWay::never) return engine->render(req);
  return engine->runtime().render(req, [this, &r] { return hasNewerRequest(r); });
}

bool ViewportRenderer::Worker::hasNewerRequest(const ViewportFrameRequest& r) {
  using enum ViewportFrameRequest::GivesWay;
  std::lock_guard lock(mutex);
  if (stopping) return true;
  if (r.givesWay == toAny) return pending || fullSize;
  if (r.givesWay == toOtherWork) {
    const auto other = [&r](const std::optional<ViewportFrameRequest>& q) { return q && !sameWork(*q, r); };
    return other(pending) || other(fullSize);
  }
  const auto settled = [](const std::optional<ViewportFrameRequest>& q) { return q && q->givesWay == toAny; };
  return settled(pending) || settled(fullSize);
}

const std::shared_ptr<Texture>* ViewportRenderer::Worker::before(const ViewportFrameRequest& r, int w, int h) {
  BeforeKey key{r.sourceID, w, h, r.viewport, r.beforeRecipe, r.overlays, r.displayKey};
  if (beforeKey == key && beforeTarget) return &beforeTarget->texture;
  beforeKey.reset();
  Target* t = target(beforeTarget, w, h);
  if (!t || !renderInto(r, r.beforeRecipe, *t, w, h, nullptr)) return nullptr;
  beforeKey = std::move(key);
  ++beforeRenders;
  return &t->texture;
}

std::optional<ViewportFrame> ViewportRenderer::Worker::render(const ViewportFrameRequest& r) {
  const FrameLayout& l = r.layout;
  const int w = l.kind == FrameLayout::Kind::sideBySide ? l.afterX + l.renderWidth : l.renderWidth;
  if (!r.source || w <= 0 || l.height <= 0) return std::nullopt;
  Target* out = target(frame, w, l.height);
  if (!out) return std::nullopt;
  auto gpu = std::make_shared<std::atomic<double>>(0.0);
  auto done = [gpu](double s) { gpu->store(s > 0 ? s : 0); };
  bool ok = false;
  switch (l.kind) {
    case FrameLayout::Kind::single:
      ok = renderInto(r, r.recipe, *out, w, l.height, done);
      break;
    case FrameLayout::Kind::split: {
      if (!renderInto(r, r.recipe, *out, w, l.height, nullptr)) return std::nullopt;
      const auto* b = before(r, w, l.height);
      if (!b) return std::nullopt;
      ok = presentCompare(*engine, {{*b, 0, 0, l.splitColumn, l.height, 0, 0}}, out->texture, false, std::nullopt,
                          done);
      break;
    }
    case FrameLayout::Kind::sideBySide: {
      Target* after = target(afterHalf, l.renderWidth, l.height);
      const auto* b = before(r, l.renderWidth, l.height);
      if (!after || !b) return std::nullopt;
      if (!renderInto(r, r.recipe, *after, l.renderWidth, l.height, nullptr)) return std::nullopt;
      ok = presentCompare(*engine,
                          {{*b, 0, 0, l.renderWidth, l.height, 0, 0},
                           {after->texture, 0, 0, l.renderWidth, l.height, l.afterX, 0}},
                          out->texture, true, std::nullopt, done);
      break;
    }
  }
  if (!ok) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  ViewportFrame f{r.generation, w, l.height, readFrame(*out->texture, memory), 0, 0};
  f.readBackMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  f.gpuSeconds = gpu->load();
  return f;
}

}  // namespace zelto
