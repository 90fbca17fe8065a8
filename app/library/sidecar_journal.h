// app/library/sidecar_journal.h: marks the catalog holds, written into the
// photos' sidecars.
//
// A rating, flag or label is written to the catalog together with a note
// that the photos' sidecars owe it (`CatalogStore::setRating` with
// `sidecarsOwed`). `flush` then writes the catalog's values into those
// sidecars, a group of photos at a time in the catalog's order (a group's
// files looked at and its sidecars written side by side), and clears
// each note once its sidecar was written, or refused for what the file is
// (no regular file, too large, not XML), which is reported. A write that
// failed (a full disk, a share that stalled, a read-only remount) is
// reported and stays owed, for the photo's next change or the next start.
// A session that ends part-way leaves the notes of the rest, and the next
// session's `flush` writes them. A mark that another program changed in the
// sidecar after the change was noted is not written over: it is read into
// the catalog, as the newer change. A photo not found at its path gets no
// sidecar there; its note stays until it is there again (one changed while
// it was already missing gets its sidecar beside its path). Photos whose volume is offline, or where
// another volume is mounted in its place, are checked again before each
// group and stay owed; so do those whose volume does not answer, which are
// reported with why.
//
// A journal's flushes run one at a time, in the order asked, on its own
// serial queue of the shared pool: a flush that waits on a slow volume holds
// one pool thread, and those asked meanwhile wait in the queue, not on
// threads of the pool. The journal ends once every flush asked of it has run
// (one whose stop was requested stops at its next group), so none outlives
// its model: a flush left on the pool at the process's end would run in the
// static destruction, among the writer's and the catalog's statics already
// gone.
//
// Example:
//   store->setRating(5, ids, true);
//   journal->flush(store, ids, available, stop, [](SidecarJournal::Outcome o) { report(o.failures); });
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/library/logic/silent_volume.h"
#include "catalog/catalog_store.h"
#include "files/xmp_sidecar.h"
#include "platform/dispatch/serial_queue.h"

namespace zelto {

class SidecarJournal {
 public:
  SidecarJournal();
  /// Waits until every flush asked of it has run.
  ~SidecarJournal();
  SidecarJournal(const SidecarJournal&) = delete;
  SidecarJournal& operator=(const SidecarJournal&) = delete;

  /// The photos whose sidecars could not be written, with why.
  using Failures = std::map<std::filesystem::path, std::string>;
  struct Outcome {
    Failures failures;
    std::vector<SilentVolume> silent;  // the volumes of failures that do not answer (their notes stay)
    std::optional<std::string> error;  // the catalog failed: the flush stopped there
  };

  /// Queues the writing of what the sidecars of `photos` owe (every owing
  /// photo when empty), in groups; a flush stops between groups once `stop`
  /// is requested. Flushes never overlap, so each writes the catalog's
  /// latest values. `done` gets the outcome, on the queue's thread.
  void flush(std::shared_ptr<CatalogStore> store, std::vector<ImageID> photos, CatalogStore::VolumeCheck available,
             std::stop_token stop, std::function<void(Outcome)> done);

 private:
  void flushNow(CatalogStore& store, std::vector<ImageID> ids, const CatalogStore::VolumeCheck& available,
                std::stop_token stop, Outcome& out);
  std::map<std::filesystem::path, std::exception_ptr> writeGroup(const std::vector<CatalogStore::PendingSidecar>& owed);

  SidecarWriter writer_;
  SerialQueue queue_;  // last: it ends first, once its flushes have run
};

}  // namespace zelto
