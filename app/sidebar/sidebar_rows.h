// app/sidebar/sidebar_rows.h: the catalog sidebar as a flat list of rows.
//
// The sidebar is drawn as one list: section headers, the two library
// sources, one row per catalogued folder, the keyword tree and the
// collection tree flattened depth-first with each row's depth (children of
// a collapsed node left out). Everything a row shows is computed here from
// the library's lists: titles (a folder's display name, else its last path
// component), symbols, counts, tooltips, the archive mark after the name
// and the folder's "Offline" tag, and the entries of its context menu.
// Plain values without Qt; the sidebar model turns them into list roles.
//
// Symbols are named as the design's icon set names them ("folder",
// "externaldrive.badge.checkmark", ...); the views map them to glyphs.
//
// Example:
//   SidebarInputs in{.folders = &library.folders(), ...};
//   std::vector<SidebarRow> rows = buildSidebarRows(in, SidebarViewState{});
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/library/logic/library_types.h"
#include "catalog/archive_records.h"
#include "catalog/catalog_types.h"

namespace zelto {

/// The mark after a row's name; an empty `symbol` shows nothing.
struct ArchiveMark {
  std::string symbol;
  std::string colour;  // "orange" or "secondary"
  std::string help;    // hover help
  std::string accessibleName;
  bool operator==(const ArchiveMark&) const = default;
};

struct SidebarRow {
  enum class Kind { header, source, folder, keyword, collection };
  Kind kind = Kind::header;
  std::string key;    // unique in the list: "folder:/photos", "collection:7", ...
  std::string title;
  std::string symbol;
  std::optional<std::int64_t> count;
  int depth = 0;
  bool expandable = false;  // has children (a disclosure control)
  bool expanded = false;
  LibraryScope scope;       // what selecting the row shows (headers: none)
  std::string tooltip;
  ArchiveMark mark;
  bool offline = false;     // the orange "Offline" tag of a folder
  std::string path;         // folder path
  bool hasAlias = false;    // folder with a display name
  CollectionKind collectionKind = CollectionKind::manual;
  std::optional<std::string> lostArchivePath;  // collection whose archive folder is lost
  bool archivedMoved = false;                  // folder whose originals were moved
  bool archivedCopy = false;                   // folder with a verified copy on the NAS
  std::string volumeRoot;                      // the archived folder's NAS volume
  bool archived = false;                       // collection with an archive record
  bool archiving = false;                      // part of the archive that is running or paused
  std::optional<double> archiveFraction;       // that archive's progress; none: not known yet
  bool operator==(const SidebarRow&) const = default;
};

/// What is being archived now: the folders of a running or paused folder
/// archive, or the collection of a running or paused collection archive,
/// with the archive's fraction done (none without a progress record).
struct ArchivingNow {
  std::set<std::string> folderPaths;
  std::optional<CollectionID> collection;
  std::optional<double> fraction;
  bool operator==(const ArchivingNow&) const = default;
};

/// The library's lists the rows are made of (all must be set).
struct SidebarInputs {
  const std::vector<FolderNode>* folders = nullptr;
  const std::map<std::string, std::string>* folderAliases = nullptr;
  const std::vector<KeywordItem>* keywordTree = nullptr;
  const std::vector<CollectionNode>* collectionTree = nullptr;
  const std::vector<ArchiveLocation>* archiveLocations = nullptr;
  const std::unordered_map<CollectionID, CollectionArchive>* collectionArchives = nullptr;
  const std::set<std::string>* disconnectedVolumes = nullptr;
  const std::set<std::string>* lostArchiveFolders = nullptr;
  const ArchivingNow* archiving = nullptr;  // none: nothing is being archived
  const VolumesMounted* unconfirmedVolumes = nullptr;  // disconnected roots where a volume not confirmed as the recorded one is mounted
};

/// What the list itself remembers: collapsed nodes (every node with
/// children starts expanded).
struct SidebarViewState {
  std::set<std::int64_t> collapsedCollections;
  std::set<std::int64_t> collapsedKeywords;
};

std::vector<SidebarRow> buildSidebarRows(const SidebarInputs& in, const SidebarViewState& state);

/// The record of folder `path`: the first location that is the folder or
/// contains it.
const ArchiveLocation* archiveRecordOf(const std::vector<ArchiveLocation>& locations,
                                       const std::string& path);
/// The folder's mark: offline, archived (moved) or a verified copy; none
/// without a record.
ArchiveMark folderArchiveMark(const ArchiveLocation* record, const std::set<std::string>& disconnected,
                              const VolumesMounted& unconfirmed = {});
/// The collection's mark: lost folder, archived (moved) or copied; none
/// without a record.
ArchiveMark collectionArchiveMark(const CollectionArchive* record, const std::set<std::string>& lost);

/// The mark of a folder or collection being archived: the progress ring
/// (symbol "progress") with "Archiving to the NAS: N%", N the fraction
/// (0 without one) in whole percent, truncated.
ArchiveMark archivingMark(std::optional<double> fraction);

/// One entry of a row's context menu; an empty `title` is a separator.
struct SidebarMenuEntry {
  std::string title;
  std::string action;  // what the model does: "reveal", "rename", ...
  bool enabled = true;
  bool destructive = false;
  bool operator==(const SidebarMenuEntry&) const = default;
};

/// The context menu of a folder or collection row; none for other rows.
/// `archiveConfigured`: whether archiving to the NAS is set up.
std::vector<SidebarMenuEntry> sidebarMenu(const SidebarRow& row, bool archiveConfigured = false);

/// The creation sheet's message for a new collection of `photos` targets.
std::string newCollectionMessage(std::size_t photos);

}  // namespace zelto
