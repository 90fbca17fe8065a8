// app/archive/archive_view_texts.cpp: what the archive views show.
#include "app/archive/archive_view_texts.h"

#include <ctime>

#include "app/archive/archive_texts.h"
#include "platform/core/byte_count.h"

namespace zelto {

namespace {

// Turns previews, choices, progress and usage records into the texts, totals and yes-or-no rules
// that the archive views show. The functions keep no state and work from their arguments, so a
// view has to call them again when a choice changes. For a collection, collectionBytes feeds both
// the total line and the space check, and that check gates the start button, so the size shown and
// the button follow the same sum. Fixed phrases that name the computer are passed through
// localWording where they still carry the other desktop's wording.
std::string n(std::int64_t v) { return std::to_string(v); }

// An unknown free space yields no text at all, which keeps it distinct from a known value of zero.
std::string freeSpacePart(const ArchivePreview& preview) {
  if (!preview.freeSpace) return {};
  return " (" + formatByteCount(*preview.freeSpace) + " free on the NAS)";
}

// The day is taken from tm_mday rather than from strftime, so it has no leading zero: "5 Oct
// 2026". The date is in the local time zone, and the month name follows the C locale.
std::string shortDate(TimePoint t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&s, &local);
  char text[32];
  std::strftime(text, sizeof text, "%b %Y", &local);
  return std::to_string(local.tm_mday) + " " + text;
}

}  // namespace

FolderItemLines folderItemLines(const ArchiveItemPreview& item, bool includeExports) {
  FolderItemLines l;
  l.name = item.source.filename().string();
  l.counts = n(item.fileCount) + " files, " + formatByteCount(item.bytes);
  if (item.alreadyThere >= 1) l.counts += ", " + n(item.alreadyThere) + " already in the archive";
  l.destination = "To " + item.destination.string();
  // Both an export folder and the user's choice are needed; otherwise the field stays unset, which
  // tells the view to show no exports line.
  if (item.exportSource && includeExports) {
    l.exports = "Exports: " + n(item.exportCount) + " files, " + formatByteCount(item.exportBytes) + " to " +
                (item.exportDestination ? item.exportDestination->filename().string() : std::string());
  }
  if (item.issues >= 1) {
    l.issues = n(item.issues) + " item" + pluralS(item.issues) +
               " will be skipped (unreadable, links or names the NAS cannot hold).";
  }
  return l;
}

// Exports are added for each item without an include flag: items with 10 and 5 files and 2 exports
// each give 19.
std::int64_t folderFiles(const ArchivePreview& preview) {
  std::int64_t sum = 0;
  for (const ArchiveItemPreview& i : preview.items) sum += i.fileCount + i.exportCount;
  return sum;
}

std::int64_t folderBytes(const ArchivePreview& preview) {
  std::int64_t sum = 0;
  for (const ArchiveItemPreview& i : preview.items) sum += i.bytes + i.exportBytes;
  return sum;
}

std::string folderTotalLine(const ArchivePreview& preview) {
  return "Total " + n(folderFiles(preview)) + " files, " + formatByteCount(folderBytes(preview)) +
         freeSpacePart(preview);
}

std::int64_t collectionBytes(const CollectionArchivePreview& c, bool archiveRejected, bool includeExports) {
  return c.candidateBytes(archiveRejected) + (includeExports ? c.exportBytes : 0);
}

// Unknown free space never counts as lacking, and an exact fit is enough. With 100 bytes free, 80
// bytes of photos fit, but 30 bytes of included exports raise the need to 110 and the result is
// true.
bool collectionLacksSpace(const ArchivePreview& preview, const CollectionArchivePreview& c, bool archiveRejected,
                          bool includeExports) {
  return preview.freeSpace && *preview.freeSpace < collectionBytes(c, archiveRejected, includeExports);
}

std::string collectionTotalLine(const ArchivePreview& preview, const CollectionArchivePreview& c,
                                bool archiveRejected, bool includeExports) {
  // Only photos are counted here, while the size that follows also holds the exports when they are
  // included.
  const auto photos = static_cast<std::int64_t>(c.candidates(archiveRejected).size());
  return "Total " + n(photos) + " photo" + pluralS(photos) + ", " +
         formatByteCount(collectionBytes(c, archiveRejected, includeExports)) + freeSpacePart(preview);
}

std::optional<std::string> archivedBeforeLine(const CollectionArchivePreview& c) {
  if (!c.existing) return std::nullopt;
  return std::string("Archived before (") + (c.existing->state == ArchiveLocationState::moved ? "moved" : "copied") +
         " " + shortDate(c.existing->archivedAt) + "). Files already on the NAS are verified, not copied again.";
}

// The first row is present even at zero, so the list is never empty. The others appear only when
// they have something to count, and only the row for files that cannot be archived now is marked
// orange.
std::vector<CountRow> collectionCountRows(const CollectionArchivePreview& c) {
  auto count = [](const std::vector<ArchiveCandidate>& l) { return static_cast<std::int64_t>(l.size()); };
  std::vector<CountRow> rows;
  rows.push_back({count(c.main), std::string("photo") + pluralS(count(c.main)) + " only in this collection", false});
  if (!c.shared.empty()) {
    rows.push_back({count(c.shared),
                    localWording("also in another collection: copied to the NAS and always kept on this Mac"), false});
  }
  if (!c.archivedBefore.empty()) {
    rows.push_back({count(c.archivedBefore), "already on an archive volume: nothing to do", false});
  }
  if (!c.unavailableFiles.empty()) {
    rows.push_back({count(c.unavailableFiles), "missing or offline: cannot be archived now", true});
  }
  return rows;
}

// An empty preview cannot start even with the volume connected, and canStart adds the caller's own
// condition to the checks made here.
bool folderCanStart(const ArchivePreview& preview, bool canStart) {
  return preview.volumeConnected && !preview.items.empty() && !preview.lacksSpace() && canStart;
}

bool collectionCanStart(const ArchivePreview& preview, const CollectionArchivePreview& c, bool canStart,
                        std::optional<ArchiveRejectedChoice> rejected, bool includeExports) {
  // An empty optional equals neither choice, so while the question of rejected photos is open they
  // are left out of both the candidates and the size.
  const bool archiveRejected = rejected == ArchiveRejectedChoice::archive;
  // Trashing rejected photos is work in its own right: with no photo to copy and no exports,
  // choosing remove still allows a start. Exports count only when they are included and the
  // collection has a source for them.
  const bool work = !c.candidates(archiveRejected).empty() || (includeExports && c.exportSource) ||
                    rejected == ArchiveRejectedChoice::remove;
  return preview.volumeConnected && !collectionLacksSpace(preview, c, archiveRejected, includeExports) &&
         canStart && work;
}

// An undecided choice gets the same label as keep, since only a move leads to local files being
// removed.
std::string startLabel(std::optional<ArchiveLocalChoice> local) {
  return local == ArchiveLocalChoice::move ? "Archive and Move…" : "Start Archive";
}

std::string localChoiceCaption(std::optional<ArchiveLocalChoice> local) {
  if (!local) return "Choose one to continue.";
  if (*local == ArchiveLocalChoice::keep) return localWording("The NAS gets a verified copy. Nothing is removed from this Mac.");
  return "Each photo is copied, read back from the NAS and compared first; only then is the local file removed. "
         "Exports stay on this computer.";
}

// Removing local photos and trashing rejected ones are independent choices, so each combination
// has its own wording. offerKeep comes out true only for a move without trashing, the one case
// where keeping the copies is offered as an alternative.
ConfirmTexts confirmTexts(std::optional<ArchiveLocalChoice> local, std::optional<ArchiveRejectedChoice> rejected) {
  const bool trash = rejected == ArchiveRejectedChoice::remove;
  const bool move = local == ArchiveLocalChoice::move;
  if (trash && move) {
    return {localWording("Remove the photos from this Mac after they are verified, and move the rejected ones to "
                         "the Trash?"),
            "Archive, Remove and Trash Rejected", false};
  }
  if (trash) return {"Move the rejected photos to the Trash?", "Archive and Trash Rejected", false};
  return {localWording("Remove the photos from this Mac after they are verified?"),
          localWording("Archive and Remove from This Mac"), move};
}

double progressFraction(const ArchiveProgress& p) { return p.fraction(); }

// The rate and the remaining time are dropped while they are not known. 3 of 12 files with an
// estimate of 120 seconds and no rate reads "3 of 12 files, about 2 min left".
std::string progressLine(const ArchiveProgress& p) {
  std::string line = n(p.filesDone) + " of " + n(p.filesTotal) + " files";
  if (p.bytesPerSecond > 0) line += ", " + speedText(p.bytesPerSecond);
  if (p.etaSeconds) line += ", about " + durationText(*p.etaSeconds) + " left";
  return line;
}

std::string groupCountText(const ArchiveDetailGroup& group) {
  const auto count = static_cast<std::int64_t>(group.files.size());
  std::string text = n(count) + " file" + pluralS(count);
  if (group.bytes() >= 1) text += ", " + formatByteCount(group.bytes());
  return text;
}

// The files of all groups are added up first, so the groups open or close together: 6 and 6 files
// start open, 6 and 7 start closed.
bool groupsStartOpen(const ArchiveItemResult& item) {
  std::size_t files = 0;
  for (const ArchiveDetailGroup& g : item.groups) files += g.files.size();
  return files < 13;
}

// The number of moved folders decides, not the bytes, so moved folders that freed nothing still
// get a size and an event count.
std::string freedSoFarText(const ArchiveUsage& u) {
  if (u.movedFolders == 0) return "Nothing yet";
  return formatByteCount(u.freedBytes) + " from " + n(u.movedFolders) + " event" + pluralS(u.movedFolders);
}

std::string canBeFreedText(const ArchiveUsage& u) {
  if (u.copiedFolders == 0) return "Nothing";
  return formatByteCount(u.reclaimableBytes) + " in " + n(u.copiedFolders) + " archived event" +
         pluralS(u.copiedFolders);
}

// The connection is tested before the name, so a disconnected volume reads "Offline" even when its
// name is known.
std::string movedFolderStatus(const ArchiveLocation& l, const std::set<std::string>& disconnected) {
  if (disconnected.contains(l.volumeRoot)) return "Offline";
  return "On " + l.volumeName.value_or("NAS");
}

namespace {

// A known name is quoted and the fallback is not, so both fit the same place in the alert's title
// and message.
std::string volumeText(const std::optional<std::string>& volumeName) {
  return volumeName ? "\"" + *volumeName + "\"" : "the NAS";
}

}  // namespace

std::string offlineAlertTitle(const std::optional<std::string>& volumeName) {
  return "The original is on " + volumeText(volumeName);
}

std::string offlineAlertMessage(std::int64_t count, const std::string& action,
                                const std::optional<std::string>& volumeName) {
  return (count == 1 ? std::string("This photo's original") : n(count) + " of these photos' originals") +
         " is archived on " + volumeText(volumeName) + ", which is not connected, so it cannot be " +
         (action == "edit" ? "edited" : "exported") +
         " right now. You can still browse it and see its preview. Connect the NAS and try again.";
}

std::string offlineToastText(std::int64_t count) {
  // The plural "s" and the verb are chosen together: 1 gives "photo is", 3 gives "photos are".
  return n(count) + " archived photo" + (count == 1 ? " is" : "s are") + " offline (NAS not connected)";
}

// The finished toast takes precedence and shows in any library mode, whereas the offline one needs
// the grid. When the sheet is open or the summary is absent, the result can still be offline.
ArchiveToast archiveToast(const ArchiveStage& stage, bool showFinishedToast, bool sheetPresented, bool hasSummary,
                          std::int64_t offlineCount, bool gridMode) {
  if (stage.is(ArchiveStage::Case::finished) && showFinishedToast && !sheetPresented && hasSummary) {
    return ArchiveToast::finished;
  }
  if (offlineCount >= 1 && gridMode) return ArchiveToast::offline;
  return ArchiveToast::none;
}

std::optional<std::string> firstDisconnectedVolume(const std::vector<ArchiveLocation>& locations,
                                                   const std::set<std::string>& disconnected) {
  // The order of the locations decides, not the order of the set, so several disconnected volumes
  // are offered one at a time in list order.
  for (const ArchiveLocation& l : locations) {
    if (disconnected.contains(l.volumeRoot)) return l.volumeRoot;
  }
  return std::nullopt;
}

// Only exact names from the list give a URL, built as the symbol plus ".svg" in the icon folder. A
// new symbol therefore needs an entry here and a drawing under the same name; otherwise the view
// gets an empty string.
std::string archiveIconName(std::string_view symbol) {
  static constexpr std::string_view drawn[] = {
      "folder",        "folder.badge.gearshape",        "exclamationmark.triangle.fill",
      "exclamationmark.triangle", "externaldrive.badge.xmark", "externaldrive.badge.checkmark",
      "externaldrive", "internaldrive", "checkmark.circle.fill", "clock", "doc.on.doc",
      "square.and.arrow.up.on.square", "trash", "laptopcomputer", "arrow.uturn.right", "xmark",
  };
  for (std::string_view name : drawn) {
    if (name == symbol) return "qrc:/zelto/controls/qml/icons/" + std::string(name) + ".svg";
  }
  return {};
}

}  // namespace zelto
