// cull/cull_analyzer.h: the cull analysis of photos, in batches, with bounded
// concurrency and the result store in front.
//
// For each photo the analyzer measures whole-image sharpness, finds faces
// and their eye states and makes a feature print, one after another, and
// returns them as one `CullAnalysis`. A valid store entry answers at once,
// without a slot and without fetching the image. Otherwise the job waits for
// one of `maxConcurrent` slots, handed out strictly first come, first
// served; the slot is held while the image is fetched and analysed. New
// results are saved to the store (when the job has a stamp).
//
// `analyzeBatch` returns at once with a `CullBatch`, the batch's
// subscription: `onProgress` receives one `CullProgress` per job in the
// order jobs finish (`completed` counts 1, 2, ...), then `onFinished` runs
// once. Handlers are called one at a time from the analyzer's threads; they
// must not destroy the batch. Cancelling (or destroying) the batch makes
// waiting jobs give their slot back without fetching their image and
// running analyses stop at their next checkpoint (before sharpness, faces
// and the print); a destroyed batch delivers nothing more.
//
// Jobs run on the analyzer's own threads (one per slot), never on the
// shared pool: an analysis is long and its image operation usually waits
// for a preview, and neither may keep the pool's threads from its short
// tasks. Nothing here fails:
// every problem becomes a missing or reduced result.
//
// Example:
//   CullAnalyzer analyzer(CullResultStore::defaultDirectory(), 2);
//   auto batch = analyzer.analyzeBatch(jobs, [](const CullProgress& p) { show(p); },
//                                      [] { done(); });
//   batch->cancel();   // or let it run; destroying it cancels too
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cull/cull_analysis.h"
#include "cull/cull_result_store.h"
#include "cull/cull_suggestion_engine.h"
#include "cull/face_analyzer.h"
#include "cull/sharpness_analyzer.h"
#include "files/preview_types.h"
#include "platform/dispatch/cancellation.h"

namespace zelto {

struct AnalysisJob {
  ImageID imageID;
  std::optional<SourceStamp> stamp;  // absent: neither looked up nor cached
  std::function<ImageRef()> image;   // the pixels, or nullptr; blocking, any thread
};

struct CullProgress {
  std::int64_t completed = 0;  // jobs finished in this batch, this one included
  std::int64_t total = 0;
  ImageID imageID;
  std::optional<CullAnalysis> analysis;  // absent: no image, or cancelled
  bool fromCache = false;
};

class CullBatch {
 public:
  ~CullBatch();
  CullBatch(const CullBatch&) = delete;
  CullBatch& operator=(const CullBatch&) = delete;

  void cancel();
  /// Blocks until `onFinished` has run.
  void wait();

  struct State;
  explicit CullBatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class CullAnalyzer {
 public:
  using ProgressHandler = std::function<void(const CullProgress&)>;
  using FinishHandler = std::function<void()>;

  /// A cache folder gives a store with algorithm 1; a maximum below 1 is 1.
  CullAnalyzer(std::optional<std::filesystem::path> cacheFolder, std::int64_t maxConcurrent,
               CullThresholds thresholds = {}, SharpnessAnalyzer::Configuration sharpness = {},
               FaceAnalyzer faces = {});
  /// Cancels every batch and waits for running jobs to end (unless they
  /// are left to the process's end).
  ~CullAnalyzer();
  CullAnalyzer(const CullAnalyzer&) = delete;
  CullAnalyzer& operator=(const CullAnalyzer&) = delete;

  std::int64_t maxConcurrent() const;
  const CullResultStore* store() const;
  /// The process ends at once after this analyzer: its destructor cancels
  /// and leaves a job still under way (a face search takes seconds) to the
  /// process's end. A cancelled job stores nothing.
  void leaveRunningJobsAtEnd() { leaveRunningJobs_ = true; }

  std::unique_ptr<CullBatch> analyzeBatch(std::vector<AnalysisJob> jobs, ProgressHandler onProgress,
                                          FinishHandler onFinished = {});
  /// One photo, blocking: the store's entry, else an analysis after waiting
  /// for a slot; none when `cancel` fired first.
  std::optional<CullAnalysis> analyze(ImageID imageID, const ImageRef& image,
                                      std::optional<SourceStamp> stamp, CancellationToken cancel = {});
  /// The store's valid entry; always none without a store.
  std::optional<CullAnalysis> cachedAnalysis(ImageID imageID, SourceStamp stamp) const;
  /// The suggestion engine with the analyzer's thresholds.
  CullSuggestions suggestions(const std::vector<CullAnalysis>& analyses, const CullMetadataMap& metadata) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;     // shared with batches still being planned
  std::vector<std::thread> threads_;  // one per slot, joined on destruction
  bool leaveRunningJobs_ = false;
};

}  // namespace zelto
