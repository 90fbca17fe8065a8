/*
 * Checks the row list, marks, menus and creation message as plain values, without a window or a
 * catalog. Lists owns the data that SidebarInputs only points to; a test fills it, builds rows,
 * changes it and builds again. Many checks address rows by index, which rests on the fixed start
 * of the list: the Library header, two sources and the Folders header take 0 to 3, so the first
 * folder is row 4. Where wording varies by state, tables of named cases run through one loop.
 */
#include "app/sidebar/sidebar_rows.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

// Owning storage behind a SidebarInputs. Every list starts empty, so a test sets only what it is
// about.
struct Lists {
  std::vector<FolderNode> folders;
  std::map<std::string, std::string> aliases;
  std::vector<KeywordItem> keywords;
  std::vector<CollectionNode> tree;
  std::vector<ArchiveLocation> locations;
  std::unordered_map<CollectionID, CollectionArchive> archives;
  std::set<std::string> disconnected, lost;
  std::optional<ArchivingNow> archiving;
  // The result points into this object, so it must not outlive it, and later edits to the lists
  // show through it. The last field, unconfirmedVolumes, is not listed and stays null.
  SidebarInputs inputs() const {
    return {&folders, &aliases, &keywords, &tree, &locations, &archives, &disconnected, &lost,
            archiving ? &*archiving : nullptr};
  }
};

// The image count is derived from the id, ten times its value, so a count can be traced to its
// node: id 4 gives 40.
CollectionNode node(std::int64_t id, std::string name, CollectionKind kind, std::vector<CollectionNode> children = {}) {
  return {CollectionInfo{CollectionID{id}, std::move(name), kind, id * 10, std::nullopt}, std::move(children)};
}

std::vector<std::string> keys(const std::vector<SidebarRow>& rows) {
  std::vector<std::string> out;
  // Adding the depth lets one comparison cover order, identity and nesting, as in
  // "collection:3@2".
  for (const SidebarRow& r : rows) out.push_back(r.key + "@" + std::to_string(r.depth));
  return out;
}

TEST(SidebarRowsTest, SectionsInOrderTreesFlattenedDepthFirst) {
  Lists l;
  l.folders = {{"/photos/2024", 3}, {"/photos/2024/trip", 5}};
  // Collection 1 holds 2, which holds 3, and 4 is a sibling of 1. Sibling 4 must come after the
  // whole branch, back at depth 0.
  l.tree = {node(1, "Sets", CollectionKind::set, {node(2, "Inner", CollectionKind::set, {node(3, "Best", CollectionKind::manual)})}),
            node(4, "Smart", CollectionKind::smart)};
  std::vector<SidebarRow> rows = buildSidebarRows(l.inputs(), {});
  EXPECT_EQ(keys(rows), (std::vector<std::string>{
                            "header:Library@0", "source:All Photographs@0", "source:Last Import@0",
                            "header:Folders@0", "folder:/photos/2024@0", "folder:/photos/2024/trip@0",
                            "header:Collections@0",  // no keywords: no keyword section
                            "collection:1@0", "collection:2@1", "collection:3@2", "collection:4@0"}));
  // Collections 1 to 4 are rows 7 to 10 here: four fixed rows, two folders and the Collections
  // header come before them.
  EXPECT_EQ(rows[7].symbol, "folder.fill");
  EXPECT_TRUE(rows[7].expandable);
  EXPECT_FALSE(rows[9].expandable);  // a leaf has no disclosure control
  EXPECT_EQ(rows[10].symbol, "folder.badge.gearshape");
  EXPECT_EQ(rows[10].scope, LibraryScope::collection(CollectionID{4}));
  EXPECT_EQ(rows[10].count, 40);

  SidebarViewState collapsed;
  collapsed.collapsedCollections.insert(1);
  // Collapsing collection 1 hides both its child and its grandchild, hence two rows fewer, though
  // only one id is in the set.
  EXPECT_EQ(buildSidebarRows(l.inputs(), collapsed).size(), rows.size() - 2);

  l.keywords = KeywordItem::fromNodes({KeywordNode{KeywordID{8}, std::nullopt, "Places", "Places", 0, 4, {}}});
  rows = buildSidebarRows(l.inputs(), {});
  // The keyword section goes in right after the two folders, taking index 6 from the Collections
  // header. The assertion stops the test before row 7 is read as the keyword.
  ASSERT_EQ(rows[6].key, "header:Keywords");
  EXPECT_EQ(rows[7].tooltip, "Places");
  EXPECT_EQ(rows[7].count, 4);
}

TEST(SidebarRowsTest, FolderTitlesTooltipsAndArchiveMarks) {
  Lists l;
  l.folders = {{"/shoots/a", 1}, {"/shoots/a/sub", 2}, {"/shoots/b", 3}, {"/shoots/c", 4}};
  l.aliases = {{"/shoots/b", "Wedding"}};
  ArchiveLocation moved{.folderPath = "/shoots/a", .state = ArchiveLocationState::moved, .volumeRoot = "/mnt/nas"};
  ArchiveLocation copy{.folderPath = "/shoots/c", .state = ArchiveLocationState::copy, .volumeRoot = "/mnt/nas2",
                       .volumeName = std::string("Tank")};
  // "/shoots/b" has no location on purpose: it must end up with an empty mark. Only "Tank" is
  // named, so the other volume shows the fallback text.
  l.locations = {moved, copy};
  // Both volumes are disconnected, so the difference between rows a and c below comes from moved
  // against copy and not from the connection.
  l.disconnected = {"/mnt/nas", "/mnt/nas2"};
  const std::vector<SidebarRow> rows = buildSidebarRows(l.inputs(), {});
  const SidebarRow& a = rows[4];
  const SidebarRow& sub = rows[5];
  const SidebarRow& b = rows[6];
  const SidebarRow& c = rows[7];
  EXPECT_EQ(a.title, "a");
  EXPECT_EQ(a.symbol, "externaldrive");
  EXPECT_TRUE(a.offline);
  EXPECT_EQ(a.mark.symbol, "externaldrive.badge.xmark");
  EXPECT_EQ(a.mark.colour, "orange");
  EXPECT_EQ(a.tooltip, "/shoots/a\nOffline (NAS)");
  EXPECT_EQ(sub.symbol, "externaldrive");  // a subfolder takes its archived parent's state
  EXPECT_EQ(sub.mark, a.mark);
  EXPECT_EQ(b.title, "Wedding");
  EXPECT_EQ(b.tooltip, "/shoots/b\nShown as \"Wedding\"; the folder on disk is not renamed");
  EXPECT_EQ(b.mark, ArchiveMark{});
  EXPECT_FALSE(c.offline);  // a verified copy is never offline
  EXPECT_EQ(c.mark.help, "A verified copy is on Tank");

  // With the volume connected again, the same record gives the plain archived mark.
  l.disconnected.clear();
  EXPECT_EQ(buildSidebarRows(l.inputs(), {})[4].mark.help, "Archived on the NAS");
}

// An offline archived folder says why: its volume is not connected,
// another volume is mounted in its place, or the disk there cannot be told
// from another.
TEST(SidebarRowsTest, OfflineFoldersSayWhatIsMountedInTheirPlace) {
  using State = ArchiveLocation::VolumeState;
  // One state of the mounted volume with the tooltip line and the hover help it must give. The two
  // are worded by separate functions, so both are checked.
  struct Case {
    const char* name;
    VolumesMounted unconfirmed;
    std::string tooltip, help;
  };
  const Case cases[] = {
      {"not connected", {}, "/shoots/a\nOffline (NAS)", "Offline: the NAS is not connected. Previews still work."},
      {"another volume", {{"/mnt/disk", State::otherVolume}}, "/shoots/a\nOffline (another volume is mounted at /mnt/disk)",
       "Offline: another volume is mounted at /mnt/disk in place of Tank. Previews still work."},
      {"a disk that cannot be identified", {{"/mnt/disk", State::unidentified}},
       "/shoots/a\nOffline (the disk mounted at /mnt/disk cannot be identified)",
       "Offline: the disk mounted at /mnt/disk cannot be identified (its UUID cannot be read), so it may not be "
       "Tank. Previews still work."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists l;
    l.folders = {{"/shoots/a", 1}};
    l.locations = {{.folderPath = "/shoots/a", .state = ArchiveLocationState::moved, .volumeRoot = "/mnt/disk",
                    .volumeName = std::string("Tank")}};
    // The root is disconnected in every case; only the unconfirmed map varies, so it alone must
    // account for the differing texts.
    l.disconnected = {"/mnt/disk"};
    SidebarInputs in = l.inputs();
    // Set by hand because inputs() leaves it null. The pointer goes into the cases array, which
    // outlives the build.
    in.unconfirmedVolumes = &c.unconfirmed;
    const std::vector<SidebarRow> rows = buildSidebarRows(in, {});
    // Guards the indexing below: four fixed rows and one folder make five, before the Collections
    // header.
    ASSERT_GE(rows.size(), 5u);
    ASSERT_EQ(rows[4].key, "folder:/shoots/a");
    EXPECT_TRUE(rows[4].offline);
    EXPECT_EQ(rows[4].tooltip, c.tooltip);
    EXPECT_EQ(rows[4].mark.help, c.help);
  }
}

TEST(SidebarRowsTest, CollectionMarksTable) {
  struct Case {
    const char* name;
    std::optional<CollectionArchive> record;
    std::set<std::string> lost;
    std::string symbol, help;
  };
  const CollectionArchive moved{.collectionID = CollectionID{1}, .state = ArchiveLocationState::moved,
                                .archivePath = "/nas/best", .volumeName = std::string("Tank")};
  CollectionArchive copied = moved;
  copied.state = ArchiveLocationState::copy;
  // Without a name the help must fall back to "the NAS", so the copied case checks that wording
  // too.
  copied.volumeName.reset();
  const Case cases[] = {
      {"never archived", std::nullopt, {}, "", ""},
      {"moved", moved, {}, "externaldrive.badge.checkmark", "Archived on Tank: its photos were moved there"},
      {"moved, folder lost", moved, {"/nas/best"}, "exclamationmark.triangle.fill",
       "Archived, but its folder is no longer at /nas/best. If it was renamed or moved on the NAS, choose Locate "
       "Archive Folder\u2026 from this collection's menu."},
      {"copy is never lost", copied, {"/nas/best"}, "externaldrive",
       "A verified copy is on the NAS; the photos are also on this computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mark function takes a pointer, with null for a collection that has no record, so the
    // optional is converted here.
    const ArchiveMark mark = collectionArchiveMark(c.record ? &*c.record : nullptr, c.lost);
    EXPECT_EQ(mark.symbol, c.symbol);
    EXPECT_EQ(mark.help, c.help);
  }
}

TEST(SidebarRowsTest, TheRingTakesTheBadgesPlaceWhileTheItemIsArchived) {
  Lists l;
  l.folders = {{"/shoots/a", 1}, {"/shoots/a/sub", 2}};
  l.tree = {node(7, "Best", CollectionKind::manual)};
  // The volume is not in the disconnected set, so the subfolder that inherits this record must
  // show the checkmark while its parent shows the ring.
  l.locations = {{.folderPath = "/shoots/a", .state = ArchiveLocationState::moved, .volumeRoot = "/mnt/nas"}};
  l.archives = {{CollectionID{7}, {.collectionID = CollectionID{7}, .state = ArchiveLocationState::moved,
                                   .archivePath = "/nas/best"}}};
  l.lost = {"/nas/best"};
  // 0.429 is 42.9 percent, which must be truncated to 42. Only the parent folder is listed, and no
  // collection is.
  l.archiving = ArchivingNow{{"/shoots/a"}, std::nullopt, 0.429};
  std::vector<SidebarRow> rows = buildSidebarRows(l.inputs(), {});
  // Refers into rows, so it is no longer valid once rows is rebuilt below; the later checks index
  // the new list instead.
  const SidebarRow& a = rows[4];
  EXPECT_TRUE(a.archiving);
  EXPECT_EQ(a.mark.symbol, "progress");
  EXPECT_EQ(a.mark.help, "Archiving to the NAS: 42%");
  EXPECT_EQ(a.symbol, "externaldrive") << "the title symbol still follows the record";
  EXPECT_FALSE(rows[5].archiving) << "only the folder's own path is in the archive";
  EXPECT_EQ(rows[5].mark.symbol, "externaldrive.badge.checkmark");
  EXPECT_FALSE(rows[7].archiving) << "a folder archive gives no collection a ring";
  EXPECT_EQ(rows[7].mark.symbol, "exclamationmark.triangle.fill");

  // Now a collection archive without progress: the ring must move from the folder to the
  // collection, read 0% and still leave the row's fraction unset.
  l.archiving = ArchivingNow{{}, CollectionID{7}, std::nullopt};
  rows = buildSidebarRows(l.inputs(), {});
  EXPECT_FALSE(rows[4].archiving);
  EXPECT_TRUE(rows[7].archiving) << "the ring even over a lost archive folder";
  EXPECT_EQ(rows[7].mark.help, "Archiving to the NAS: 0%") << "no progress record yet";
  EXPECT_EQ(rows[7].archiveFraction, std::nullopt);

  l.archiving.reset();
  // The ring is computed on each build and the record is unchanged, so ending the archive is
  // enough to restore the earlier mark.
  EXPECT_EQ(buildSidebarRows(l.inputs(), {})[7].mark.symbol, "exclamationmark.triangle.fill") << "the warning comes back";
  EXPECT_EQ(archivingMark(1.0).help, "Archiving to the NAS: 100%");
  EXPECT_EQ(archivingMark(0.999).help, "Archiving to the NAS: 99%");
}

TEST(SidebarRowsTest, MenusByKind) {
  // Flattens a menu to its titles, adding " (off)" to disabled entries; a separator becomes an
  // empty string. Order, enabled state and separators are thus compared in one step.
  auto titles = [](const SidebarRow& r, bool configured = true) {
    std::vector<std::string> out;
    for (const SidebarMenuEntry& e : sidebarMenu(r, configured)) out.push_back(e.title + (e.enabled ? "" : " (off)"));
    return out;
  };
  using Titles = std::vector<std::string>;
  SidebarRow folder;
  folder.kind = SidebarRow::Kind::folder;
  // Each variant starts from the plain folder row and sets just the flags that sidebarMenu reads,
  // so no catalog lists are needed.
  SidebarRow copied = folder, moved = folder, offline = folder;
  copied.archivedCopy = true;
  moved.hasAlias = moved.archivedMoved = true;
  // Has no alias, unlike the moved row, so the two cases together cover "Use Folder's Own Name"
  // being present and absent.
  offline.archivedMoved = offline.offline = true;
  // Its count is left unset, which must disable archiving even when it is configured.
  SidebarRow set;
  set.kind = SidebarRow::Kind::collection;
  set.collectionKind = CollectionKind::set;
  SidebarRow smart = set;
  smart.collectionKind = CollectionKind::smart;
  // Archived, with a lost folder and a count of 3, so the entry must read "Again", be enabled and
  // be followed by the locate entry.
  smart.archived = true;
  smart.count = 3;
  smart.lostArchivePath = "/nas/x";
  SidebarRow manual = set;
  manual.collectionKind = CollectionKind::manual;
  manual.count = 2;
  const struct {
    const char* name;
    SidebarRow row;
    bool configured;
    Titles titles;
  } cases[] = {
      {"folder", folder, true, {"Show in Files", "Rename\u2026", "Relink Folder\u2026", "", "Archive to NAS\u2026"}},
      {"folder, archiving not set up", folder, false,
       {"Show in Files", "Rename\u2026", "Relink Folder\u2026", "", "Archive to NAS\u2026 (off)"}},
      {"folder copied", copied, true, {"Show in Files", "Rename\u2026", "Relink Folder\u2026", "", "Free Up Local Copy\u2026"}},
      {"folder moved", moved, true,
       {"Show in Files", "Rename\u2026", "Use Folder's Own Name", "Relink Folder\u2026", "", "Archived on NAS (off)"}},
      {"folder offline", offline, true,
       {"Show in Files", "Rename\u2026", "Relink Folder\u2026", "", "Archived on NAS (off)", "Connect to NAS\u2026"}},
      {"empty set", set, true,
       {"Archive to NAS\u2026 (off)", "", "New Collection Set Inside\u2026", "Delete Set and Everything Inside"}},
      {"archived smart collection, folder lost", smart, true,
       {"Archive to NAS Again\u2026", "Locate Archive Folder\u2026", "", "Edit Rules\u2026", "Delete Smart Collection"}},
      {"manual collection", manual, true, {"Archive to NAS\u2026", "", "Add Selection", "Delete Collection"}},
      {"manual collection, archiving not set up", manual, false,
       {"Archive to NAS\u2026 (off)", "", "Add Selection", "Delete Collection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list is compared, so an extra, missing or misplaced entry fails the case.
    EXPECT_EQ(titles(c.row, c.configured), c.titles);
  }
  // The titles above do not show the destructive flag, so it is checked separately on the set's
  // last entry, the delete.
  EXPECT_TRUE(sidebarMenu(set).back().destructive);
}

TEST(SidebarRowsTest, NewCollectionMessage) {
  EXPECT_EQ(newCollectionMessage(0), "Give the collection a name.");
  // One photo takes the singular; zero has a message of its own, since there is no selection to
  // mention.
  EXPECT_EQ(newCollectionMessage(1), "The 1 selected photo will be added to it.");
  EXPECT_EQ(newCollectionMessage(12), "The 12 selected photos will be added to it.");
}

}  // namespace
}  // namespace zelto
