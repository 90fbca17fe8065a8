/*
 * Analyses photos for culling on a fixed set of threads and reports batch results through
 * handlers. A batch is walked on the shared worker pool: cache hits are reported there, and the
 * other photos queue in Core for a thread. A single analysis uses the same queue but blocks its
 * caller until the result is ready. Batch jobs share ownership of Core and the batch state, so
 * they can outlive the analyzer and the batch handle. Cancelled jobs are not removed from the
 * queue; they still run, stop at the next check and are counted, which lets a waiting caller
 * return.
 */
#include "cull/cull_analyzer.h"

#include <deque>
#include <future>
#include <thread>

#include "platform/dispatch/worker_pool.h"

namespace zelto {

// The gate and the analyzer's threads in one: a first-come, first-served
// queue of slot holders and `maxConcurrent` threads that each take the
// oldest waiter, so a slot is a thread and hand-over keeps arrival order.
struct CullAnalyzer::Core {
  std::optional<CullResultStore> store;
  CullThresholds thresholds;
  SharpnessAnalyzer::Configuration sharpness;
  FaceAnalyzer faces;
  std::int64_t maxConcurrent = 1;

  // Guards `waiters` and `stopping`. Holders are called after it is released, so a long analysis
  // does not block the queue.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> waiters;
  bool stopping = false;
  CancellationSource shutdown;

  /// Runs `holder` once a slot is free; at shutdown it runs at once on the
  /// caller's thread (it then sees the shutdown and ends without work).
  void acquire(std::function<void()> holder) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        waiters.push_back(std::move(holder));
        wake.notify_one();
        return;
      }
    }
    holder();
  }

  void serve() {
    for (;;) {
      std::function<void()> holder;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !waiters.empty(); });
        // Tests for an empty queue, not for `stopping`, so holders queued before shutdown still
        // run. Dropping them would leave their batch or their blocked caller without an answer.
        if (waiters.empty()) return;
        holder = std::move(waiters.front());
        waiters.pop_front();
      }
      holder();  // holds the slot until it returns: that is the release
    }
  }

  std::optional<CullAnalysis> lookup(ImageID id, const std::optional<SourceStamp>& stamp) const {
    if (!stamp || !store) return std::nullopt;
    return store->load(id, *stamp);
  }

  // Nullopt means cancelled; a failed face detection or a feature print error still gives an
  // analysis. Saving comes last, so a run stopped at a check stores nothing. A cancel that arrives
  // during the print step is no longer noticed, and the result is saved and returned.
  std::optional<CullAnalysis> runAnalysis(const Image& image, ImageID id, const std::optional<SourceStamp>& stamp,
                                          const std::function<bool()>& cancelled) const {
    if (cancelled()) return std::nullopt;
    const SharpnessAnalyzer analyzer(sharpness);
    const auto plane = SharpnessAnalyzer::greyPlane(image, sharpness.analysisLongEdge);
    CullAnalysis analysis{id, plane ? analyzer.measure(*plane) : analyzer.zeroResult(), {}, std::nullopt};
    if (cancelled()) return std::nullopt;
    try {
      analysis.faces.faces = faces.analyze(image);
    } catch (const std::exception&) {
      // Detection could not run (model missing or damaged, or the detector
      // refused the image): the photo is analysed without faces.
    }
    if (cancelled()) return std::nullopt;
    try {
      analysis.featurePrint = FeaturePrintGenerator::generate(image);
    } catch (const FeaturePrintError&) {
      // No print: the photo takes no part in look-alike grouping.
    }
    if (stamp && store) store->save(analysis, *stamp);
    return analysis;
  }
};

struct CullBatch::State {
  CancellationSource cancel;
  std::int64_t total = 0;
  CullAnalyzer::ProgressHandler onProgress;
  CullAnalyzer::FinishHandler onFinished;

  std::mutex mutex;  // completed, finished
  std::condition_variable done;
  std::int64_t completed = 0;
  bool finished = false;

  // Taken before `mutex` when both are needed; keep that order.
  std::mutex delivery;  // one handler at a time; guards `detached`
  bool detached = false;

  // Counting and reporting happen under one hold of `delivery`, so the progress handler sees 1, 2,
  // 3 in order even when jobs end on different threads. The job that reaches `total` also finishes
  // the batch.
  void finishJob(ImageID id, std::optional<CullAnalysis> analysis, bool fromCache) {
    std::lock_guard handlers(delivery);
    std::int64_t count = 0;
    {
      std::lock_guard lock(mutex);
      count = ++completed;
    }
    if (!detached && onProgress) onProgress({count, total, id, std::move(analysis), fromCache});
    if (count == total) finish();
  }

  // Called with `delivery` held.
  void finish() {
    if (!detached && onFinished) onFinished();
    {
      std::lock_guard lock(mutex);
      // Set only after the finish handler has returned, so wait() cannot return while that handler
      // is still running.
      finished = true;
    }
    done.notify_all();
  }
};

// Taking `delivery` waits for a handler that is running, and `detached` stops later calls, so
// handlers may use objects that live as long as the batch. Jobs are not waited for. Destroy the
// batch outside its own handlers, which run with this mutex held.
CullBatch::~CullBatch() {
  state_->cancel.cancel();
  std::lock_guard handlers(state_->delivery);
  state_->detached = true;
}

void CullBatch::cancel() { state_->cancel.cancel(); }

void CullBatch::wait() {
  std::unique_lock lock(state_->mutex);
  state_->done.wait(lock, [&] { return state_->finished; });
}


CullAnalyzer::CullAnalyzer(std::optional<std::filesystem::path> cacheFolder, std::int64_t maxConcurrent,
                           CullThresholds thresholds, SharpnessAnalyzer::Configuration sharpness,
                           FaceAnalyzer faces)
    : core_(std::make_shared<Core>()) {
  if (cacheFolder) core_->store.emplace(*cacheFolder, 1);
  core_->thresholds = thresholds;
  core_->sharpness = sharpness;
  core_->faces = std::move(faces);
  // With no thread at all, queued holders would never run.
  core_->maxConcurrent = std::max<std::int64_t>(maxConcurrent, 1);
  for (std::int64_t i = 0; i < core_->maxConcurrent; ++i) {
    // Each thread owns a share of Core, so a detached thread can go on using it after the analyzer
    // is gone.
    threads_.emplace_back([core = core_] { core->serve(); });
  }
}

CullAnalyzer::~CullAnalyzer() {
  // Cancelled before `stopping` is set, so holders drained during shutdown, or run directly by
  // acquire, already see it and do no work.
  core_->shutdown.cancel();
  {
    std::lock_guard lock(core_->mutex);
    // Set under the mutex so that a thread about to sleep cannot miss the wake-up. Joining below
    // lasts until running jobs reach a cancellation check or end.
    core_->stopping = true;
  }
  core_->wake.notify_all();
  for (std::thread& t : threads_) leaveRunningJobs_ ? t.detach() : t.join();
}

std::int64_t CullAnalyzer::maxConcurrent() const { return core_->maxConcurrent; }

const CullResultStore* CullAnalyzer::store() const { return core_->store ? &*core_->store : nullptr; }

std::optional<CullAnalysis> CullAnalyzer::cachedAnalysis(ImageID imageID, SourceStamp stamp) const {
  return core_->lookup(imageID, stamp);
}

CullSuggestions CullAnalyzer::suggestions(const std::vector<CullAnalysis>& analyses,
                                          const CullMetadataMap& metadata) const {
  return CullSuggestionEngine::suggest(analyses, metadata, core_->thresholds);
}

std::unique_ptr<CullBatch> CullAnalyzer::analyzeBatch(std::vector<AnalysisJob> jobs, ProgressHandler onProgress,
                                                      FinishHandler onFinished) {
  auto state = std::make_shared<CullBatch::State>();
  state->total = static_cast<std::int64_t>(jobs.size());
  state->onProgress = std::move(onProgress);
  state->onFinished = std::move(onFinished);
  auto batch = std::make_unique<CullBatch>(state);
  WorkerPool::shared().submit(
      [core = core_, state, jobs = std::move(jobs)]() mutable {
        if (jobs.empty()) {
          // An empty batch has no job to reach the total, so it is finished here, with `delivery`
          // held as finish() requires.
          std::lock_guard handlers(state->delivery);
          state->finish();
          return;
        }
        const auto cancelled = [core, state] {
          return state->cancel.isCancelled() || core->shutdown.isCancelled();
        };
        for (AnalysisJob& job : jobs) {
          // Hits skip the queue, so they can be reported ahead of earlier photos that still wait
          // for a thread.
          if (auto hit = core->lookup(job.imageID, job.stamp)) {
            state->finishJob(job.imageID, std::move(hit), true);
            continue;
          }
          core->acquire([core, state, cancelled, job = std::move(job)] {
            // A cancelled job still reports, without an analysis; otherwise `completed` would
            // never reach `total`.
            if (cancelled()) return state->finishJob(job.imageID, std::nullopt, false);
            // The image is fetched only once the job has its slot, so a long batch does not load
            // all its photos at once.
            const ImageRef image = job.image ? job.image() : nullptr;
            if (!image || cancelled()) return state->finishJob(job.imageID, std::nullopt, false);
            state->finishJob(job.imageID, core->runAnalysis(*image, job.imageID, job.stamp, cancelled), false);
          });
        }
      },
      Priority::utility);
  return batch;
}

std::optional<CullAnalysis> CullAnalyzer::analyze(ImageID imageID, const ImageRef& image,
                                                  std::optional<SourceStamp> stamp, CancellationToken cancel) {
  if (auto hit = core_->lookup(imageID, stamp)) return hit;
  if (!image) return std::nullopt;
  std::promise<std::optional<CullAnalysis>> result;
  auto future = result.get_future();
  const auto cancelled = [core = core_.get(), cancel] {
    return cancel.stop_requested() || core->shutdown.isCancelled();
  };
  // Capturing locals by reference works because the caller blocks on the future below until the
  // holder has set the result.
  core_->acquire([&] { result.set_value(core_->runAnalysis(*image, imageID, stamp, cancelled)); });
  return future.get();
}

}  // namespace zelto
