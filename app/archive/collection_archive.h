// app/archive/collection_archive.h: archiving the photos of one collection.
//
// `previewCollection` sorts a collection's photos into the lists the sheet
// shows (only here, also in another collection, rejected, archived before,
// unavailable), works out the archive folder, finds an export folder beside
// the photos and measures the archive root. `runCollectionArchive` copies
// the chosen photos (and the export folder), records the collection in the
// catalog, frees the local copies of photos no other collection holds when
// asked, and moves rejected photos to the Trash when asked. Plain C++ off
// the GUI thread; the Trash itself is handed in, as the desktop provides it.
//
// As with folders, only the files the commit may remove are pointed at the
// archive before the commit, and kept files point back afterwards; a
// refused commit leaves every row on its local file and the collection
// recorded as a copy.
//
// Example:
//   CollectionPreviewResult r = previewCollection(input, io);
//   RunEnd end = runCollectionArchive(runInput, callbacks);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/archive_records.h"
#include "app/archive/archive_runs.h"
#include "archive/archive_io.h"
#include "archive/archive_settings.h"

namespace zelto {

class CatalogStore;

struct CollectionPreviewInput {
  CollectionInfo collection;
  std::vector<ArchiveCandidate> candidates;
  std::optional<CollectionArchive> existing;
  std::filesystem::path root;
  std::filesystem::path volumeRoot;  // tested for `volumeConnected`
  ArchiveSettings settings;
};

struct CollectionPreviewResult {
  CollectionArchivePreview collection;
  ArchivePreview preview;  // no items; the root's free space and connection
};

CollectionPreviewResult previewCollection(const CollectionPreviewInput& input, const ArchiveIO& io);

/// Files and bytes of an export folder (0 and 0 without one or when it cannot be read).
std::pair<std::int64_t, std::int64_t> countExportFolder(const std::optional<std::filesystem::path>& folder);

/// `preview` with `folder` as its export source and the counts given.
CollectionArchivePreview withExportFolder(CollectionArchivePreview preview,
                                          const std::optional<std::filesystem::path>& folder,
                                          std::pair<std::int64_t, std::int64_t> counts,
                                          const std::filesystem::path& root, const ArchiveSettings& settings);

/// Moves one file to the Trash; false when it could not.
using TrashFile = std::function<bool(const std::filesystem::path&)>;

/// The file ids of the candidates whose file went to the Trash (their
/// sidecars follow, failures ignored), in order.
std::vector<std::int64_t> trashRejectedPhotos(const std::vector<ArchiveCandidate>& candidates,
                                              const TrashFile& trash);

struct CollectionRunInput {
  CollectionArchivePreview preview;
  std::string volumeRoot;
  std::optional<ArchiveLocalChoice> localChoice;
  std::optional<ArchiveRejectedChoice> rejectedChoice;
  std::shared_ptr<CatalogStore> store;  // none: nothing recorded, removed or trashed
  std::shared_ptr<const ArchiveEngine> engine;
  std::shared_ptr<ArchiveControl> control;
  std::shared_ptr<const RunShared> shared;
  TrashFile trash;
};

/// Records a cleanly copied collection and frees the local copies of the
/// photos no other collection holds when `move`.
void finishCollectionArchive(const CollectionArchivePreview& preview, const std::vector<ArchiveCandidate>& archived,
                             bool move, bool includeExports, const ArchivePlan& plan, const ArchiveReport& report,
                             CatalogStore& store, const ArchiveIO& io, ArchiveItemResult& result);

RunEnd runCollectionArchive(const CollectionRunInput& input, const RunCallbacks& callbacks);

}  // namespace zelto
