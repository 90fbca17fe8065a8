/*
 * Turns the library's lists into the sidebar's flat row list, and a finished row into its context
 * menu. buildSidebarRows hands both arguments to a RowBuilder, which appends the sections in a
 * fixed order and walks the keyword and collection trees recursively. Folder and collection rows
 * look up their archive record first, get a mark from it, and then have that mark replaced if the
 * item is being archived. sidebarMenu reads nothing but the row and one flag, so the state stored
 * on the row has to match the records it was built from.
 */
#include "app/sidebar/sidebar_rows.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zelto {

namespace {

// The fallback is worded to fit mid-sentence: "Archived on " becomes "Archived on the NAS". Only a
// missing name triggers it; a name that is present is used as it stands.
std::string volumeText(const std::optional<std::string>& name) { return name ? *name : "the NAS"; }

// Why a moved folder reads offline, in its tooltip.
std::string offlineReason(const VolumesMounted& unconfirmed, const std::string& root) {
  const auto mounted = unconfirmed.find(root);
  // No entry means no unconfirmed volume is mounted at this root, so the tooltip line stays the
  // short "Offline (NAS)".
  if (mounted == unconfirmed.end()) return "NAS";
  if (mounted->second == ArchiveLocation::VolumeState::unidentified)
    return "the disk mounted at " + root + " cannot be identified";
  return "another volume is mounted at " + root;
}

std::string lastComponent(const std::string& path) {
  std::filesystem::path p(path);
  std::string name = p.filename().string();
  // A path ending in a slash has an empty filename: for "/photos/2024/" the parent path is
  // "/photos/2024", which gives "2024".
  return name.empty() ? p.parent_path().filename().string() : name;
}

const char* collectionSymbol(CollectionKind kind) {
  switch (kind) {
    case CollectionKind::manual: return "folder";
    case CollectionKind::smart: return "folder.badge.gearshape";
    case CollectionKind::set: return "folder.fill";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // still warn when a new kind is not handled.
  return "folder";
}

SidebarRow header(std::string title) {
  SidebarRow r;
  // The key is composed before the title is moved from; the other way round it would lose its
  // text. The row's kind stays at its default, header.
  r.key = "header:" + title;
  r.title = std::move(title);
  return r;
}

// Collects the rows for one list. It keeps references to the inputs and the view state, so both
// must outlive it, and build() gives its rows away, so a builder serves for a single call.
class RowBuilder {
 public:
  RowBuilder(const SidebarInputs& in, const SidebarViewState& state) : in_(in), state_(state) {}

  std::vector<SidebarRow> build() {
    // Only a capacity hint. Keyword and collection rows are not counted, and the vector grows if
    // they need more room.
    rows_.reserve(in_.folders->size() + 16);
    rows_.push_back(header("Library"));
    addSource("All Photographs", "photo.on.rectangle", LibraryScope::all(), "");
    addSource("Last Import", "clock", LibraryScope::lastImport(), "The photos you imported most recently");
    rows_.push_back(header("Folders"));
    for (const FolderNode& f : *in_.folders) addFolder(f);
    // Without keywords the whole section is left out, header included, while the Folders and
    // Collections headers are shown even over empty lists. Row positions after the folders
    // therefore depend on whether keywords exist.
    if (!in_.keywordTree->empty()) {
      rows_.push_back(header("Keywords"));
      for (const KeywordItem& k : *in_.keywordTree) addKeyword(k, 0);
    }
    rows_.push_back(header("Collections"));
    for (const CollectionNode& c : *in_.collectionTree) addCollection(c, 0);
    // A member is not moved implicitly on return, so without std::move the whole list would be
    // copied.
    return std::move(rows_);
  }

 private:
  void addSource(std::string title, std::string symbol, LibraryScope scope, std::string tooltip) {
    SidebarRow r;
    r.kind = SidebarRow::Kind::source;
    r.key = "source:" + title;
    r.title = std::move(title);
    r.symbol = std::move(symbol);
    r.scope = std::move(scope);
    r.tooltip = std::move(tooltip);
    rows_.push_back(std::move(r));
  }

  // The ring takes the badge's place while the row's item is being archived.
  void markArchiving(SidebarRow& r) const {
    r.archiving = true;
    // Dereferences in_.archiving, so callers check it for null first. They also call this after
    // setting the row's mark, which would otherwise overwrite the ring.
    r.archiveFraction = in_.archiving->fraction;
    r.mark = archivingMark(r.archiveFraction);
  }

  void addFolder(const FolderNode& f) {
    SidebarRow r;
    r.kind = SidebarRow::Kind::folder;
    r.key = "folder:" + f.path;
    r.path = f.path;
    r.scope = LibraryScope::folder(f.path);
    r.count = f.imageCount;
    auto alias = in_.folderAliases->find(f.path);
    r.hasAlias = alias != in_.folderAliases->end();
    // The alias iterator may be read only when hasAlias is true; otherwise it is the map's end.
    r.title = r.hasAlias ? alias->second : lastComponent(f.path);
    // The record may belong to a parent: with "/shoots/a" recorded, "/shoots/a/sub" gets the same
    // record and so the same symbol, volume and offline state. It is null when no location covers
    // the path.
    const ArchiveLocation* record = archiveRecordOf(*in_.archiveLocations, f.path);
    r.archivedMoved = record && record->state == ArchiveLocationState::moved;
    r.archivedCopy = record && record->state == ArchiveLocationState::copy;
    if (record) r.volumeRoot = record->volumeRoot;
    r.symbol = r.archivedMoved ? "externaldrive" : "folder";
    // archivedMoved implies a record, so the short circuit also keeps a null record from being
    // dereferenced. A folder that was only copied is never offline, as its originals are still
    // local.
    r.offline = r.archivedMoved && in_.disconnectedVolumes->contains(record->volumeRoot);
    // An empty map for the reference below to bind to when the caller gives no unconfirmed
    // volumes.
    static const VolumesMounted none;
    const VolumesMounted& unconfirmed = in_.unconfirmedVolumes ? *in_.unconfirmedVolumes : none;
    r.mark = folderArchiveMark(record, *in_.disconnectedVolumes, unconfirmed);
    // An exact path match, unlike the record lookup: a subfolder gets the ring only if its own
    // path is in the set.
    if (in_.archiving && in_.archiving->folderPaths.contains(f.path)) markArchiving(r);
    r.tooltip = f.path;
    if (r.hasAlias) r.tooltip += "\nShown as \"" + alias->second + "\"; the folder on disk is not renamed";
    if (r.offline) r.tooltip += "\nOffline (" + offlineReason(unconfirmed, record->volumeRoot) + ")";
    rows_.push_back(std::move(r));
  }

  void addKeyword(const KeywordItem& k, int depth) {
    SidebarRow r;
    r.kind = SidebarRow::Kind::keyword;
    r.key = "keyword:" + std::to_string(k.node.id.rawValue);
    r.title = k.node.name;
    r.symbol = "tag";
    r.count = k.node.totalCount;
    r.depth = depth;
    r.scope = LibraryScope::keyword(k.node.id);
    r.tooltip = k.node.path;
    r.expandable = !k.children.empty();
    // A node without children is never expanded, and an id left in the collapsed set does no harm.
    r.expanded = r.expandable && !state_.collapsedKeywords.contains(k.node.id.rawValue);
    // Taken before the row is moved into the list, so that the moved-from row is not read
    // afterwards. Pushing the parent before its children is what makes the order depth-first.
    const bool descend = r.expanded;
    rows_.push_back(std::move(r));
    if (descend) {
      for (const KeywordItem& child : k.children) addKeyword(child, depth + 1);
    }
  }

  void addCollection(const CollectionNode& c, int depth) {
    SidebarRow r;
    r.kind = SidebarRow::Kind::collection;
    r.key = "collection:" + std::to_string(c.info.id.rawValue);
    r.title = c.info.name;
    r.collectionKind = c.info.kind;
    r.symbol = collectionSymbol(c.info.kind);
    r.count = c.info.imageCount;
    r.depth = depth;
    r.scope = LibraryScope::collection(c.info.id);
    r.expandable = !c.children.empty();
    r.expanded = r.expandable && !state_.collapsedCollections.contains(c.info.id.rawValue);
    auto record = in_.collectionArchives->find(c.info.id);
    // Points into the inputs' map; null stands for a collection that was never archived, which
    // collectionArchiveMark answers with an empty mark.
    const CollectionArchive* archive = record == in_.collectionArchives->end() ? nullptr : &record->second;
    r.mark = collectionArchiveMark(archive, *in_.lostArchiveFolders);
    r.archived = archive != nullptr;
    // During a folder archive the optional collection is empty and equals no id, so no collection
    // gets the ring.
    if (in_.archiving && in_.archiving->collection == c.info.id) markArchiving(r);
    // Set even when the ring has replaced the warning mark, so the menu still offers to locate the
    // folder while an archive runs.
    if (archive && archive->state == ArchiveLocationState::moved && in_.lostArchiveFolders->contains(archive->archivePath))
      r.lostArchivePath = archive->archivePath;
    const bool descend = r.expanded;
    rows_.push_back(std::move(r));
    if (descend) {
      for (const CollectionNode& child : c.children) addCollection(child, depth + 1);
    }
  }

  const SidebarInputs& in_;
  const SidebarViewState& state_;
  std::vector<SidebarRow> rows_;
};

}  // namespace

std::vector<SidebarRow> buildSidebarRows(const SidebarInputs& in, const SidebarViewState& state) {
  return RowBuilder(in, state).build();
}

const ArchiveLocation* archiveRecordOf(const std::vector<ArchiveLocation>& locations, const std::string& path) {
  for (const ArchiveLocation& l : locations) {
    // The added slash limits the match to whole components: "/shoots/a" covers "/shoots/a/sub" but
    // not "/shoots/ab". List order decides between nested locations. The returned pointer goes
    // into the vector and is valid only while that is unchanged.
    if (path == l.folderPath || path.starts_with(l.folderPath + "/")) return &l;
  }
  return nullptr;
}

ArchiveMark archivingMark(std::optional<double> fraction) {
  // Truncating keeps an unfinished archive from reading as done: 0.999 gives 99, and 100 needs a
  // fraction of 1. The clamp comes first, so 1.2 also shows 100 and a negative value shows 0.
  const auto percent = static_cast<long long>(std::trunc(std::clamp(fraction.value_or(0.0), 0.0, 1.0) * 100.0));
  return {"progress", "", "Archiving to the NAS: " + std::to_string(percent) + "%", ""};
}

ArchiveMark folderArchiveMark(const ArchiveLocation* record, const std::set<std::string>& disconnected,
                              const VolumesMounted& unconfirmed) {
  if (!record) return {};
  if (record->state == ArchiveLocationState::moved) {
    // Unconfirmed roots are tested before disconnected ones because they are disconnected too; the
    // general message would otherwise hide the precise one. Within them, unidentified comes first,
    // as the branch after it accepts any remaining state.
    const auto mounted = unconfirmed.find(record->volumeRoot);
    if (mounted != unconfirmed.end() && mounted->second == ArchiveLocation::VolumeState::unidentified) {
      return {"externaldrive.badge.xmark", "orange",
              "Offline: the disk mounted at " + record->volumeRoot + " cannot be identified (its UUID cannot be "
                  "read), so it may not be " + volumeText(record->volumeName) + ". Previews still work.",
              "Offline, the disk there cannot be identified"};
    }
    if (mounted != unconfirmed.end()) {
      return {"externaldrive.badge.xmark", "orange",
              "Offline: another volume is mounted at " + record->volumeRoot + " in place of " +
                  volumeText(record->volumeName) + ". Previews still work.",
              "Offline, another volume mounted there"};
    }
    if (disconnected.contains(record->volumeRoot)) {
      return {"externaldrive.badge.xmark", "orange", "Offline: the NAS is not connected. Previews still work.",
              "Offline, NAS not connected"};
    }
    return {"externaldrive.badge.checkmark", "secondary", "Archived on " + volumeText(record->volumeName),
            "Archived to NAS"};
  }
  // Reached by copies, whatever the volume's connection, since the originals do not depend on it.
  return {"externaldrive.badge.checkmark", "secondary", "A verified copy is on " + volumeText(record->volumeName),
          "Archived to NAS"};
}

ArchiveMark collectionArchiveMark(const CollectionArchive* record, const std::set<std::string>& lost) {
  if (!record) return {};
  if (record->state == ArchiveLocationState::moved) {
    // Only a moved collection can be reported as lost; a copy falls through to the last return
    // even if its path is in the set.
    if (lost.contains(record->archivePath)) {
      return {"exclamationmark.triangle.fill", "orange",
              "Archived, but its folder is no longer at " + record->archivePath +
                  ". If it was renamed or moved on the NAS, choose Locate Archive Folder\u2026 from this "
                  "collection's menu.",
              "Archive folder not found"};
    }
    return {"externaldrive.badge.checkmark", "secondary",
            "Archived on " + volumeText(record->volumeName) + ": its photos were moved there", "Archived to NAS"};
  }
  return {"externaldrive", "secondary",
          "A verified copy is on " + volumeText(record->volumeName) + "; the photos are also on this computer",
          "Copied to NAS"};
}

std::vector<SidebarMenuEntry> sidebarMenu(const SidebarRow& row, bool archiveConfigured) {
  std::vector<SidebarMenuEntry> menu;
  if (row.kind == SidebarRow::Kind::folder) {
    menu.push_back({"Show in Files", "reveal"});
    menu.push_back({"Rename\u2026", "rename"});
    if (row.hasAlias) menu.push_back({"Use Folder's Own Name", "ownName"});
    menu.push_back({"Relink Folder\u2026", "relink"});
    // The default entry has an empty title and so acts as the separator.
    menu.push_back({});
    // A folder gets one of three archive entries: a disabled status line when moved, freeing space
    // when copied, or archiving otherwise. Only the last depends on archiveConfigured.
    if (row.archivedMoved) {
      menu.push_back({"Archived on NAS", "", false});
      if (row.offline) menu.push_back({"Connect to NAS\u2026", "connect"});
    } else if (row.archivedCopy) {
      menu.push_back({"Free Up Local Copy\u2026", "freeUp"});
    } else {
      menu.push_back({"Archive to NAS\u2026", "archive", archiveConfigured});
    }
    return menu;
  }
  // Headers, sources and keywords have no menu.
  if (row.kind != SidebarRow::Kind::collection) return menu;
  // Needs at least one photo as well as a configured archive; an unknown count is treated as 0 and
  // disables the entry.
  menu.push_back({row.archived ? "Archive to NAS Again\u2026" : "Archive to NAS\u2026", "archiveCollection",
                  archiveConfigured && row.count.value_or(0) >= 1});
  if (row.lostArchivePath) menu.push_back({"Locate Archive Folder\u2026", "locateArchive"});
  menu.push_back({});
  switch (row.collectionKind) {
    case CollectionKind::manual:
      menu.push_back({"Add Selection", "addSelection"});
      menu.push_back({"Delete Collection", "delete", true, true});
      break;
    case CollectionKind::smart:
      menu.push_back({"Edit Rules\u2026", "editRules"});
      menu.push_back({"Delete Smart Collection", "delete", true, true});
      break;
    case CollectionKind::set:
      menu.push_back({"New Collection Set Inside\u2026", "newSetInside"});
      // A set uses its own action, "deleteTree", because its contents go with it; the other kinds
      // send "delete". The two trailing flags are enabled and destructive.
      menu.push_back({"Delete Set and Everything Inside", "deleteTree", true, true});
      break;
  }
  return menu;
}

std::string newCollectionMessage(std::size_t photos) {
  if (photos == 0) return "Give the collection a name.";
  return "The " + std::to_string(photos) + " selected photo" + (photos == 1 ? "" : "s") + " will be added to it.";
}

}  // namespace zelto
