// export/export_queue.h: runs export jobs with bounded concurrency, tracks
// their states and reports every change to its subscribers.
//
// Each started job runs `runJob` on one of the queue's own `maxConcurrency`
// workers (not on the shared worker pool, because jobs block in the
// renderer) and is cancelled through its own stop token. All state is guarded by one mutex; no lock is held while a job
// renders or while a subscriber's handler runs. Events go into each
// subscriber's own unbounded queue and reach its handler in order on that
// subscription's delivery thread, so a slow subscriber never slows the
// queue. A subscriber first receives one aggregate with the current totals.
//
// Events by cause: enqueue of n jobs → n job(queued) then an aggregate; a
// job starting → job(running rendering 0.05), aggregate; each progress
// report → job(running …), aggregate; a job ending → job(final), aggregate;
// cancelling a waiting job → job(cancelled), aggregate; pause and resume →
// aggregate. Totals cover the current batch: the jobs enqueued since the
// queue was last idle.
//
// Example:
//   ExportQueue queue(renderer, ExportQueue::defaultConcurrency());
//   auto sub = queue.events([](const ExportEvent& e) { ... });
//   queue.enqueue(jobs);
//   queue.waitUntilIdle();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/export_job.h"
#include "export/export_renderer.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

struct ExportProgress {
  std::int64_t total = 0, queued = 0, running = 0, completed = 0, skipped = 0, failed = 0, cancelled = 0;
  bool isPaused = false;
  double fractionCompleted = 0;  // 0...1; 1 for an empty batch

  std::int64_t finished() const { return completed + skipped + failed + cancelled; }
  bool isIdle() const { return queued == 0 && running == 0; }
  bool operator==(const ExportProgress&) const = default;
};

struct ExportJobUpdate {
  std::string jobID;
  ImageID imageID;
  ExportJobState state;
  bool operator==(const ExportJobUpdate&) const = default;
};

using ExportEvent = std::variant<ExportJobUpdate, ExportProgress>;

class ExportQueue {
 public:
  /// A subscriber's registration; unsubscribes (and stops delivering) when
  /// destroyed. Events queued for it but not yet delivered are dropped then.
  class Subscription {
   public:
    struct State;
    explicit Subscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&&) = delete;
    /// Must not run inside the subscription's own handler.
    ~Subscription();

   private:
    std::shared_ptr<State> state_;
  };

  /// `maxConcurrency` below 1 counts as 1.
  ExportQueue(std::shared_ptr<ExportRenderer> renderer, int maxConcurrency,
              Priority priority = Priority::userInitiated);
  /// Cancels every job and waits for the running ones to end.
  ~ExportQueue();
  ExportQueue(const ExportQueue&) = delete;
  ExportQueue& operator=(const ExportQueue&) = delete;

  /// The performance cores (/sys/devices/cpu_core/cpus on a hybrid CPU),
  /// else the CPUs this process may run on; at least 1.
  static int defaultConcurrency();
  /// The number of CPUs in a kernel CPU list such as "0-7,16"; 0 for text
  /// that is not one.
  static int countCPUList(const std::string& list);

  /// The totals of a batch whose jobs are in `states`, in batch order.
  static ExportProgress totals(const std::vector<ExportJobState>& states, bool paused);

  int maxConcurrency() const;
  /// Jobs started later run at it; this platform has no per-thread
  /// priorities for ordinary users, so it is kept for the callers' record.
  void setPriority(Priority priority);
  std::vector<std::string> enqueue(const std::vector<ExportJob>& jobs);
  std::string enqueue(const ExportJob& job);
  Subscription events(std::function<void(const ExportEvent&)> handler);
  std::optional<ExportJobState> state(const std::string& jobID) const;
  ExportProgress progress() const;
  void cancel(const std::string& jobID);
  void cancelAll();
  void pause();
  void resume();
  void removeFinished();
  /// Returns once no job is queued or running.
  void waitUntilIdle();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<WorkerPool> workers_;
};

}  // namespace zelto
