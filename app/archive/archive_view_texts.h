// app/archive/archive_view_texts.h: what the archive views show, without Qt.
//
// The review lines and totals of the archive sheet, the rules of its start
// button and its confirmation, the progress line, the result groups' count
// texts and which of them start open, the free-up-space rows, the offline
// alert and the archive toasts. The QML views only lay these out.
//
// Example:
//   folderTotalLine(preview);   // "Total 12 files, 48.2 MB (1.2 TB free on the NAS)"
//   confirmTexts(ArchiveLocalChoice::move, std::nullopt).title;
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/archive/archive_records.h"

namespace zelto {

struct FolderItemLines {
  std::string name;                    // the folder's name
  std::string counts;                  // "12 files, 48.2 MB, 3 already in the archive"
  std::string destination;             // "To /mnt/nas/Photos/2026/…"
  std::optional<std::string> exports;  // "Exports: 4 files, 2 MB to …"
  std::optional<std::string> issues;   // orange
};

FolderItemLines folderItemLines(const ArchiveItemPreview& item, bool includeExports);
std::int64_t folderFiles(const ArchivePreview& preview);
std::int64_t folderBytes(const ArchivePreview& preview);
std::string folderTotalLine(const ArchivePreview& preview);

/// The collection's bytes: its photos (rejected ones only when archived) and, when included, its exports.
std::int64_t collectionBytes(const CollectionArchivePreview& c, bool archiveRejected, bool includeExports);
bool collectionLacksSpace(const ArchivePreview& preview, const CollectionArchivePreview& c, bool archiveRejected,
                          bool includeExports);
std::string collectionTotalLine(const ArchivePreview& preview, const CollectionArchivePreview& c,
                                bool archiveRejected, bool includeExports);
/// "Archived before (moved 10 Oct 2026). …", or none.
std::optional<std::string> archivedBeforeLine(const CollectionArchivePreview& c);

struct CountRow {
  std::int64_t count = 0;
  std::string label;
  bool orange = false;
};
std::vector<CountRow> collectionCountRows(const CollectionArchivePreview& c);

/// Whether the start button of a review can be pressed.
bool folderCanStart(const ArchivePreview& preview, bool canStart);
bool collectionCanStart(const ArchivePreview& preview, const CollectionArchivePreview& c, bool canStart,
                        std::optional<ArchiveRejectedChoice> rejected, bool includeExports);
std::string startLabel(std::optional<ArchiveLocalChoice> local);
std::string localChoiceCaption(std::optional<ArchiveLocalChoice> local);

struct ConfirmTexts {
  std::string title;
  std::string action;
  bool offerKeep = false;  // "Archive and Keep Local Copy"
};
ConfirmTexts confirmTexts(std::optional<ArchiveLocalChoice> local, std::optional<ArchiveRejectedChoice> rejected);

/// 0…1: by bytes when known, else by files, else full.
double progressFraction(const ArchiveProgress& p);
/// "3 of 12 files, 40 MB/s, about 2 min left".
std::string progressLine(const ArchiveProgress& p);

/// "3 files, 12 MB" (no size part for zero bytes).
std::string groupCountText(const ArchiveDetailGroup& group);
/// Every group of an item starts open while the item holds 12 files or fewer.
bool groupsStartOpen(const ArchiveItemResult& item);

// ---- free-up space ----------------------------------------------------------

std::string freedSoFarText(const ArchiveUsage& usage);
std::string canBeFreedText(const ArchiveUsage& usage);
/// "Offline", "On " + name, or "On NAS".
std::string movedFolderStatus(const ArchiveLocation& location, const std::set<std::string>& disconnected);

// ---- offline alert and toasts ------------------------------------------------

std::string offlineAlertTitle(const std::optional<std::string>& volumeName);
std::string offlineAlertMessage(std::int64_t count, const std::string& action,
                                const std::optional<std::string>& volumeName);
std::string offlineToastText(std::int64_t offlineCount);

enum class ArchiveToast { none, finished, offline };
ArchiveToast archiveToast(const ArchiveStage& stage, bool showFinishedToast, bool sheetPresented, bool hasSummary,
                          std::int64_t offlineCount, bool gridMode);

/// The volume root "Connect…" of the offline toast brings up: the first
/// location whose volume is disconnected, else none.
std::optional<std::string> firstDisconnectedVolume(const std::vector<ArchiveLocation>& locations,
                                                   const std::set<std::string>& disconnected);

/// The program's own icon for one of the archive views' symbols ("folder",
/// "exclamationmark.triangle.fill", …), as a resource URL; "" for an unknown
/// one. No symbol is taken from the desktop's icon theme, which may lack it.
std::string archiveIconName(std::string_view symbol);

}  // namespace zelto
