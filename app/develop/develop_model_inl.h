// app/develop/develop_model_inl.h: the develop model's way to the worker pool and back.
#pragma once

#include "app/develop/develop_model.h"
#include "app/library/gui_gate.h"
#include "platform/dispatch/worker_pool.h"

#include <string>
#include <vector>

namespace zelto {

// What the decode hands back: a texture, or the error's description.
struct DevelopModel::Decoded {
  std::shared_ptr<Texture> texture;
  std::string error;
  bool missing = false;  // no file at the path
  std::string damage;    // the sensor data were read in part
  std::string method;
  std::int64_t width = 0, height = 0;
  double ms = 0;
};

// What the catalog and the store hand back for the photo.
struct DevelopModel::LoadedRecords {
  std::optional<EditRecipe> recipe;
  std::optional<std::string> readError;  // the stored recipe could not be read
  bool newerSchema = false;              // ... because a newer version wrote it
  std::vector<VersionInfo> versions;
  std::optional<VersionID> active;
  std::vector<SnapshotInfo> snapshots;
};

struct DevelopModel::PendingLoad {
  std::uint64_t generation = 0;
  ImageSummary summary;
  std::optional<Decoded> decoded;
  std::optional<LoadedRecords> records;
  std::shared_ptr<Texture> preview;
  /// The newest write of the photo still unanswered when the load began:
  /// its recipe may be newer than what the records read finds stored.
  std::optional<UnsavedEdit> beingWritten;
};


// `work` runs on the pool; `then` gets its result on the GUI thread, unless
// the model is gone by then. `busy_` counts the work still running (writes
// to the store and the catalog, and what leads to them), which the
// destructor always waits for: what it writes must be written.
template <class Work, class Then>
void DevelopModel::inBackground(Work work, Then then) {
  busy_->fetch_add(1);
  pool_.submit(
      [gate = gate_, busy = busy_, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        busy->fetch_sub(1);
        gate->post([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
      },
      Priority::userInitiated);
}

template <class Work, class Then>
void DevelopModel::readInBackground(Work work, Then then) {
  reads_->running.fetch_add(1);
  pool_.submit(
      [gate = gate_, reads = reads_, work = std::move(work), then = std::move(then)]() mutable {
        if (reads->ended.load()) {
          reads->running.fetch_sub(1);
          return;
        }
        auto result = work();
        reads->running.fetch_sub(1);
        gate->post([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
      },
      Priority::userInitiated);
}

}  // namespace zelto
