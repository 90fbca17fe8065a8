#include "app/develop/viewport/viewport_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "render/compare_blit.h"

namespace zelto {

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

ViewportRenderer::ViewportRenderer(std::shared_ptr<RenderEngine> engine, std::function<void(ViewportFrame)> onFrame)
    : engine_(std::move(engine)), onFrame_(std::move(onFrame)), thread_([this] { run(); }) {}

ViewportRenderer::~ViewportRenderer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ViewportRenderer::request(ViewportFrameRequest r) {
  {
    std::lock_guard lock(mutex_);
    if (r.interruptible && pending_ && !pending_->interruptible) {
      // A drag frame not yet drawn goes first, so the drag's last state
      // shows at once; the slower full-size frame follows it.
      fullSize_ = std::move(r);
    } else {
      pending_ = std::move(r);
      fullSize_.reset();  // older than this one
    }
  }
  wake_.notify_all();
}

void ViewportRenderer::run() {
  for (;;) {
    ViewportFrameRequest next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || pending_ || fullSize_; });
      if (stopping_) return;
      auto& from = pending_ ? pending_ : fullSize_;
      next = std::move(*from);
      from.reset();
    }
    if (auto frame = render(next)) onFrame_(std::move(*frame));
  }
}

ViewportRenderer::Target* ViewportRenderer::target(std::optional<Target>& slot, int w, int h) {
  if (!slot || slot->texture->width() != w || slot->texture->height() != h) {
    auto [texture, pass] = makeCompareTarget(*engine_, w, h, PixelFormat::rgba8Unorm);
    if (!texture || !pass) return nullptr;
    slot = Target{std::move(texture), std::move(pass)};
  }
  return &*slot;
}

bool ViewportRenderer::renderInto(const ViewportFrameRequest& r, const EditRecipe& recipe, Target& t, int w, int h,
                                  std::function<void(double)> completion) {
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
  if (!r.interruptible) return engine_->render(req);
  return engine_->runtime().render(req, [this] { return hasNewerRequest(); });
}

bool ViewportRenderer::hasNewerRequest() {
  std::lock_guard lock(mutex_);
  return stopping_ || pending_ || fullSize_;
}

const std::shared_ptr<Texture>* ViewportRenderer::before(const ViewportFrameRequest& r, int w, int h) {
  BeforeKey key{r.sourceID, w, h, r.viewport, r.beforeRecipe, r.overlays, r.displayKey};
  if (beforeKey_ == key && beforeTarget_) return &beforeTarget_->texture;
  beforeKey_.reset();
  Target* t = target(beforeTarget_, w, h);
  if (!t || !renderInto(r, r.beforeRecipe, *t, w, h, nullptr)) return nullptr;
  beforeKey_ = std::move(key);
  ++beforeRenders_;
  return &t->texture;
}

std::optional<ViewportFrame> ViewportRenderer::render(const ViewportFrameRequest& r) {
  const FrameLayout& l = r.layout;
  const int w = l.kind == FrameLayout::Kind::sideBySide ? l.afterX + l.renderWidth : l.renderWidth;
  if (!r.source || w <= 0 || l.height <= 0) return std::nullopt;
  Target* frame = target(frame_, w, l.height);
  if (!frame) return std::nullopt;
  auto gpu = std::make_shared<std::atomic<double>>(0.0);
  auto done = [gpu](double s) { gpu->store(s > 0 ? s : 0); };
  bool ok = false;
  switch (l.kind) {
    case FrameLayout::Kind::single:
      ok = renderInto(r, r.recipe, *frame, w, l.height, done);
      break;
    case FrameLayout::Kind::split: {
      if (!renderInto(r, r.recipe, *frame, w, l.height, nullptr)) return std::nullopt;
      const auto* b = before(r, w, l.height);
      if (!b) return std::nullopt;
      ok = presentCompare(*engine_, {{*b, 0, 0, l.splitColumn, l.height, 0, 0}}, frame->texture, false,
                          std::nullopt, done);
      break;
    }
    case FrameLayout::Kind::sideBySide: {
      Target* after = target(afterHalf_, l.renderWidth, l.height);
      const auto* b = before(r, l.renderWidth, l.height);
      if (!after || !b) return std::nullopt;
      if (!renderInto(r, r.recipe, *after, l.renderWidth, l.height, nullptr)) return std::nullopt;
      ok = presentCompare(*engine_,
                          {{*b, 0, 0, l.renderWidth, l.height, 0, 0},
                           {after->texture, 0, 0, l.renderWidth, l.height, l.afterX, 0}},
                          frame->texture, true, std::nullopt, done);
      break;
    }
  }
  if (!ok) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  ViewportFrame out{r.generation, w, l.height, readFrame(*frame->texture, memory_), 0, 0};
  out.readBackMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  out.gpuSeconds = gpu->load();
  return out;
}

}  // namespace zelto
