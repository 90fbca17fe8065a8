// ingest/ingest_runner.h: copies the selected items of a plan.
//
// `start` checks the plan (`IngestPlan::preflight`: nothing selected, two
// files for one destination, an unusable destination, too little space)
// and throws that IngestError before anything exists; otherwise it starts
// the run on a thread of its own and returns the session at once. The run
// owns `concurrency` copy threads, which take items in plan order and
// write each primary and then its companions under their temporary names
// (hashing the bytes as they pass), as many read-back threads, which sync
// each written item, read it back from the disk and give it its final
// names, and one delivery thread, which hands finished photos to
// `onFileFinished` one at a time while the copying goes on. A copy thread
// hands its item over and goes on with the next while that one is read
// back, so that the disk writes one file while it reads another and the
// hashing of both runs on separate cores; but no more than `concurrency`
// items are in flight at once, written or read back, and none is begun
// after a cancel. An item that ends while it is written (cancelled, its
// primary failed) is handed over too, so that with one copy thread the
// results keep plan order.
// Multi-minute copies never sit on the shared worker pool, which serves
// previews.
//
// Before copying, the run removes the temporary files that interrupted
// copies left in the folders it writes to (never one a running copy owns).
//
// Files the planner found already at their destination (`alreadyThere`)
// are not copied: a photo already there whose companion was missing gets
// just that companion, counted in the summary's `companionsRestored`, and
// ends `alreadyPresent`.
//
// Per item: `copying`, `verifying` at the first read-back chunk of each
// file, then `copied`, `alreadyPresent`, `failed` or `cancelled`; a failed
// primary ends the item (no companion is published, no sidecar), a failed companion
// only adds a line to `companionFailures`. With metadata, a copied photo's
// sidecar gets the resolved edit; a failure goes to `metadataFailures`.
// Items never started after a cancel are reported `cancelled` at the end,
// in plan order. Runs with at least 5 copied items, neither cancelled nor
// ever paused, record "import.throughput" (img/s) and, with bytes,
// "import.copy-verify-rate" (MB/s) under the source>destination route tag.
//
// Example:
//   IngestRunner runner(IngestConfiguration(3, true, 1 << 20, {}, freeSpace));
//   auto session = runner.start(plan);   // throws IngestError
#pragma once

#include <memory>

#include "ingest/ingest_plan.h"
#include "ingest/ingest_session.h"

namespace zelto {

class IngestRunner {
 public:
  explicit IngestRunner(IngestConfiguration configuration) : configuration(std::move(configuration)) {}

  /// Throws IngestError (the plan's pre-run check); creates nothing then.
  std::shared_ptr<IngestSession> start(const IngestPlan& plan) const;

  /// Records the run's metrics when it copied at least 5 items in a
  /// positive duration.
  static void recordMetrics(const IngestSummary& summary, const IngestPlan& plan);

  IngestConfiguration configuration;
};

}  // namespace zelto
