// render/render_scheduler.cpp: submission, the pump and the default renderer.
#include "render/render_scheduler.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace zelto {

namespace {

// Queue threads that ended on their own scheduler's last reference. They
// cannot join themselves; they are joined when the process exits, so that
// none still tears down an engine while the process's statics go.
class EndedQueues {
 public:
  ~EndedQueues() {
    std::lock_guard g(m_);
    for (std::thread& t : threads_) t.join();
  }
  void adopt(std::thread t) {
    std::lock_guard g(m_);
    threads_.push_back(std::move(t));
  }

 private:
  std::mutex m_;
  std::vector<std::thread> threads_;
};

EndedQueues& endedQueues() {
  static EndedQueues q;
  return q;
}

}  // namespace

// A serial queue with a thread of its own, so that the scheduler may be
// destroyed from one of its own tasks (the thread then ends once its queue
// is empty and is joined at exit).
struct RenderScheduler::Queue {
  std::mutex m;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;

  static std::shared_ptr<Queue> start() {
    endedQueues();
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
      endedQueues().adopt(std::move(thread));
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
    queue_->async([weak] { pumpScheduler(weak); });
  }
}

void RenderScheduler::pumpScheduler(const std::weak_ptr<RenderScheduler>& weak) {
  // Callers waiting for idle resume only once this task holds the scheduler
  // no longer, so that the caller's release, not this queue's, ends it.
  std::vector<std::promise<void>> idle;
  if (auto self = weak.lock()) idle = self->pump();
  for (auto& w : idle) w.set_value();
}

std::vector<std::promise<void>> RenderScheduler::pump() {
  EditRecipe recipe;
  {
    std::lock_guard g(lock_);
    if (!pending_) {
      inFlight_ = false;
      return std::exchange(idleWaiters_, {});
    }
    recipe = std::move(*pending_);
    pending_.reset();
    ++counters_.rendered;
  }
  std::weak_ptr<RenderScheduler> weak = weak_from_this();
  renderer_(recipe, [weak, recipe](double gpu) { frameDone(weak, recipe, gpu); });
  return {};
}

void RenderScheduler::frameDone(const std::weak_ptr<RenderScheduler>& weak, const EditRecipe& recipe,
                                double gpuSeconds) {
  // The next pump, which may resume callers waiting for idle, is queued only
  // once this frame's handler holds the scheduler no longer: a caller that
  // then drops it ends it on its own thread, not on the GPU's.
  std::shared_ptr<Queue> queue;
  if (auto self = weak.lock()) {
    if (FrameCallback cb = self->onFrame()) cb(recipe, gpuSeconds);
    queue = self->queue_;
  }
  if (queue) queue->async([weak] { pumpScheduler(weak); });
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
