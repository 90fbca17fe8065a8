// platform/gpu/render_thread.h: the thread that owns a device's GL context (internal).
//
// Jobs run one at a time in the order they were queued. Stopping drains the
// queue first, jobs queued meanwhile included, so every committed command
// buffer runs its handlers before the device's destructor returns. The
// thread's state is kept alive by the thread itself, so the last reference
// to a device may be dropped anywhere, even inside a job on this thread: the
// thread then finishes its queue, destroys the context and ends on its own,
// and is joined at the latest when the process exits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelto::gpu_detail {

/// GL objects every command buffer of a device shares, used only on the render thread.
struct GlState {
  unsigned framebuffer = 0;
  unsigned vertexArray = 0;       // empty: vertex functions compute positions from gl_VertexID
  unsigned linearClampSampler = 0;
  unsigned nearestClampSampler = 0;  // integer textures are incomplete with linear filtering
  unsigned uniformBuffers[16] = {};
  unsigned storageBuffers[16] = {};
  std::size_t storageSizes[16] = {};
};

struct RenderThread {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread::id id;
  std::thread handle;
  GlState gl;
  std::string renderer;
  int maxTextureSize = 0;

  void post(std::function<void()> job);
  /// Runs `job` on the thread and waits, rethrowing; inline when already on it.
  void run(const std::function<void()>& job);
  bool onThread() const { return std::this_thread::get_id() == id; }
};

/// Starts a render thread with a current headless context. Throws what
/// context creation throws. `stop` ends it: the thread drains its queue,
/// destroys the context and exits (joined; when called on the thread
/// itself, joined at process exit).
std::shared_ptr<RenderThread> startRenderThread();
void stopRenderThread(const std::shared_ptr<RenderThread>& t);

/// Queues `job` on `t` when it still exists; else the context and its
/// objects are gone already and there is nothing to do.
inline void postIfAlive(const std::weak_ptr<RenderThread>& t, std::function<void()> job) {
  if (auto s = t.lock()) s->post(std::move(job));
}

}  // namespace zelto::gpu_detail
