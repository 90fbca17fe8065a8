#include "tether/liveview/live_view_supervisor.h"

#include "platform/core/uuid.h"

namespace zelto {

Receiver<LiveViewFrame> LiveViewSupervisor::frames(const std::string& cameraID, PumpFactory pump) {
  auto [tx, rx] = makeChannel<LiveViewFrame>(ChannelBuffer::newest);
  const std::string runID = newUUIDString();
  Task previous;
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(cameraID);
    if (it != runs_.end()) previous = it->second.task;
  }
  previous.cancel();
  std::weak_ptr<LiveViewSupervisor> weak = weak_from_this();
  Task task;
  {
    // Recorded under the same lock the run takes to remove itself, so a
    // run that ends at once cannot leave a stale entry behind.
    std::lock_guard lock(mutex_);
    task = Task([weak, previous, pump = std::move(pump), cameraID, runID, tx = tx] {
      previous.wait();
      try {
        std::unique_ptr<LiveViewPump> p = pump();
        p->run([&tx](LiveViewFrame frame) {
          bool replaced = false;
          tx.send(std::move(frame), replaced);
          return !replaced;
        });
        tx.finish();
      } catch (const Cancelled&) {
        tx.finish();
      } catch (...) {
        tx.finish(std::current_exception());
      }
      if (auto self = weak.lock()) {
        std::lock_guard l(self->mutex_);
        auto it = self->runs_.find(cameraID);
        if (it != self->runs_.end() && it->second.id == runID) self->runs_.erase(it);
      }
    });
    runs_[cameraID] = Run{runID, task};
  }
  tx.onTermination([task] { task.cancel(); });
  return std::move(rx);
}

void LiveViewSupervisor::stop(const std::string& cameraID) {
  Task task;
  {
    std::lock_guard lock(mutex_);
    auto it = runs_.find(cameraID);
    if (it == runs_.end()) return;
    task = it->second.task;
  }
  task.cancel();
  task.wait();
}

bool LiveViewSupervisor::isRunning(const std::string& cameraID) const {
  std::lock_guard lock(mutex_);
  return runs_.count(cameraID) > 0;
}

}  // namespace zelto
