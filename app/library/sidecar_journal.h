// app/library/sidecar_journal.h: marks the catalog holds, written into the
// photos' sidecars.
//
// A rating, flag or label is written to the catalog together with a note
// that the photos' sidecars owe it (`CatalogStore::setRating` with
// `sidecarsOwed`). `flush` then writes the catalog's values into those
// sidecars, a group of photos at a time, and clears each note once its
// sidecar was written (or refused, which is reported). A session that ends
// part-way leaves the notes of the rest, and the next session's `flush`
// writes them. Photos whose volume is offline, or where another volume is
// mounted in its place, are checked again before each group and stay owed;
// so do those whose volume does not answer, which are reported with why.
//
// Example:
//   store.setRating(5, ids, true);
//   auto failures = journal.flush(store, ids, available, stop);
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/library/logic/silent_volume.h"
#include "catalog/catalog_store.h"
#include "files/xmp_sidecar.h"

namespace zelto {

class SidecarJournal {
 public:
  struct Outcome {
    /// The photos whose sidecars could not be written, and why.
    std::map<std::filesystem::path, std::string> failures;
    /// Those of them whose volume does not answer (their notes stay).
    std::vector<SilentVolume> silent;
  };

  /// Writes what the sidecars of `photos` owe (every owing photo when
  /// empty), in groups; stops between groups once `stop` is requested.
  /// Flushes never overlap, so each writes the catalog's latest values.
  Outcome flush(CatalogStore& store, const std::vector<ImageID>& photos, const CatalogStore::VolumeCheck& available,
                std::stop_token stop = {});

 private:
  std::map<std::filesystem::path, std::string> writeGroup(const std::vector<CatalogStore::PendingSidecar>& owed);

  SidecarWriter writer_;
  std::mutex serial_;
};

}  // namespace zelto
