// render/render_scheduler.cpp: submission, the pump and the default renderer.
#include "render/render_scheduler.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace zelto {

// A serial queue with a thread of its own, so that the scheduler may be
// destroyed from one of its own tasks (the thread is then detached and ends
// once its queue is empty).
struct RenderScheduler::Queue {
  std::mutex m;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;

  static std::shared_ptr<Queue> start() {
    auto q = std::make_shared<Queue>();
    q->thread = std::thread([q] {
      std::unique_lock l(q->m);
      for (;;) {
        q->wake.wait(l, [&] { return q->stopping || !q->tasks.empty(); });
        if (q->tasks.empty()) return;
        auto task = std::move(q->tasks.front());
        q->tasks.pop_front();
        l.unlock();
        task();
        task = nullptr;
        l.lock();
      }
    });
    return q;
  }
  void async(std::function<void()> t) {
    {
      std::lock_guard g(m);
      if (stopping) return;
      tasks.push_back(std::move(t));
    }
    wake.notify_one();
  }
  void stop() {
    {
      std::lock_guard g(m);
      stopping = true;
      tasks.clear();
    }
    wake.notify_one();
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
};

RenderScheduler::RenderScheduler() : queue_(Queue::start()) {}

RenderScheduler::~RenderScheduler() {
  queue_->stop();
  for (auto& w : idleWaiters_) w.set_value();
}

std::shared_ptr<RenderScheduler> RenderScheduler::create(Renderer renderer) {
  std::shared_ptr<RenderScheduler> s(new RenderScheduler());
  s->renderer_ = std::move(renderer);
  return s;
}

std::shared_ptr<RenderScheduler> RenderScheduler::create(std::shared_ptr<RenderEngine> engine,
                                                         std::shared_ptr<Texture> source, TargetProvider targets) {
  std::shared_ptr<RenderScheduler> s(new RenderScheduler());
  s->source_ = std::move(source);
  std::weak_ptr<RenderScheduler> weak = s;
  s->renderer_ = [weak, engine = std::move(engine), targets = std::move(targets)](
                     const EditRecipe& recipe, std::function<void(double)> done) {
    std::shared_ptr<Texture> src;
    if (auto self = weak.lock()) {
      std::lock_guard g(self->lock_);
      src = self->source_;
    }
    if (!src) return done(0);
    std::optional<RenderTarget> target = targets ? targets() : std::nullopt;
    if (!target) return done(0);
    RenderRequest r;
    r.source = src;
    r.recipe = recipe;
    r.pass = target->pass;
    r.drawable = target->drawable;
    r.width = target->width;
    r.height = target->height;
    r.overlays = ViewOverlays{false, false, 0.1f};
    r.completion = done;
    if (!engine->render(r)) done(0);
  };
  return s;
}

void RenderScheduler::submit(EditRecipe recipe) {
  bool start = false;
  {
    std::lock_guard g(lock_);
    ++counters_.submitted;
    if (pending_) ++counters_.coalesced;
    pending_ = std::move(recipe);
    if (!inFlight_) start = inFlight_ = true;
  }
  if (start) {
    std::weak_ptr<RenderScheduler> weak = weak_from_this();
    queue_->async([weak] {
      if (auto self = weak.lock()) self->pump();
    });
  }
}

void RenderScheduler::pump() {
  EditRecipe recipe;
  {
    std::lock_guard g(lock_);
    if (!pending_) {
      inFlight_ = false;
      for (auto& w : idleWaiters_) w.set_value();
      idleWaiters_.clear();
      return;
    }
    recipe = std::move(*pending_);
    pending_.reset();
    ++counters_.rendered;
  }
  std::weak_ptr<RenderScheduler> weak = weak_from_this();
  renderer_(recipe, [weak, recipe](double gpu) {
    if (auto self = weak.lock()) self->frameDone(recipe, gpu);
  });
}

void RenderScheduler::frameDone(const EditRecipe& recipe, double gpuSeconds) {
  FrameCallback cb = onFrame();
  if (cb) cb(recipe, gpuSeconds);
  std::weak_ptr<RenderScheduler> weak = weak_from_this();
  queue_->async([weak] {
    if (auto self = weak.lock()) self->pump();
  });
}

void RenderScheduler::setSource(std::shared_ptr<Texture> source) {
  std::lock_guard g(lock_);
  source_ = std::move(source);
}

RenderScheduler::FrameCallback RenderScheduler::onFrame() const {
  std::lock_guard g(lock_);
  return onFrame_;
}

void RenderScheduler::setOnFrame(FrameCallback callback) {
  std::lock_guard g(lock_);
  onFrame_ = std::move(callback);
}

RenderScheduler::Counters RenderScheduler::counters() const {
  std::lock_guard g(lock_);
  return counters_;
}

std::future<void> RenderScheduler::waitUntilIdle() {
  std::promise<void> p;
  auto f = p.get_future();
  std::lock_guard g(lock_);
  if (!inFlight_ && !pending_) {
    p.set_value();
  } else {
    idleWaiters_.push_back(std::move(p));
  }
  return f;
}

}  // namespace zelto
