/*
 * Checks folder name parsing, event lookup, destination templates and name cleaning against exact
 * expected values. Parsing and rendering cases run from tables, so a new case is one more row.
 * Tests that need an event file build real folders in a `TempDir` and write the file part-way
 * through: assertions before the write cover the fallback to the folder name, those after it cover
 * the file. The order of statements in those tests therefore matters.
 */
#include "archive/archive_layout.h"

#include <gtest/gtest.h>

#include "photo/event_info.h"
#include "tests/support/temp_dir.h"

namespace zelto {

namespace {
const DefaultEventFolderNaming naming;
}

TEST(EventFolderNaming, ParsesImportFolderNames) {
  struct Case {
    const char* name;
    std::optional<ImportFolderParts> parts;
  };
  // The date ends at the first " - " and the suffix starts at the last, so "Trip - Day 2" stays
  // whole. "2024_05_01" passes because ten characters with eight digits are enough, while
  // "24-05-01" has just eight characters. The suffix match is case-sensitive, and an e followed by
  // U+0301 comes back as the single character é.
  for (const Case& c : {
           Case{"2024-05-01 - Trip - import", ImportFolderParts{"2024-05-01", "Trip"}},
           Case{"2024-05-01 - Trip - Day 2 - import", ImportFolderParts{"2024-05-01", "Trip - Day 2"}},
           Case{"2024_05_01 - Trip - import", ImportFolderParts{"2024_05_01", "Trip"}},
           Case{"2024-05-01 - Caf\u0065\u0301 - import", ImportFolderParts{"2024-05-01", "Caf\u00e9"}},
           Case{"2024-05-01 - Trip - export", std::nullopt},
           Case{"2024-05-01 - Trip - Import", std::nullopt},
           Case{"24-05-01 - Trip - import", std::nullopt},
           Case{"2024-05-01 -  - import", std::nullopt},
           Case{"2024-05-01 - import", std::nullopt},
       }) {
    EXPECT_EQ(naming.parseImportFolderName(c.name), c.parts) << c.name;
  }
  EXPECT_EQ(naming.exportFolderName("2024-05-01 - Trip - import"), "2024-05-01 - Trip - export");
  EXPECT_EQ(naming.exportFolderName("Trip"), std::nullopt);
}

TEST(ArchiveEventInfo, FromTheEventFileElseTheFolderName) {
  TempDir dir;
  auto named = dir.path() / "2024-05-01 - Trip - import";
  std::filesystem::create_directories(named);
  EXPECT_EQ(ArchiveEventInfo::forFolder(named, naming),
            (ArchiveEventInfo{"Trip", "2024-05-01", "2024-05-01 - Trip - import"}));

  EventInfo info("Japan");
  info.write(named);
  // The event file's name wins over the folder's, but the file was given no start date, so the
  // date still comes from the folder name.
  EXPECT_EQ(ArchiveEventInfo::forFolder(named, naming),
            (ArchiveEventInfo{"Japan", "2024-05-01", "2024-05-01 - Trip - import"}));

  auto other = dir.path() / "Holiday";
  std::filesystem::create_directories(other);
  EXPECT_EQ(ArchiveEventInfo::forFolder(other, naming), std::nullopt);
  EventInfo dated("Ski");
  dated.startDate = *parseISO8601("2024-02-29T23:30:00Z");
  dated.write(other);
  // The day is taken in UTC: 23:30Z on 29 February would already be 1 March in a zone east of UTC.
  // The folder's own name is recorded even though it is not an import folder name.
  EXPECT_EQ(ArchiveEventInfo::forFolder(other, naming), (ArchiveEventInfo{"Ski", "2024-02-29", "Holiday"}));
  EventInfo unnamed("");
  unnamed.write(other);
  // An empty name in the event file counts as no name, and "Holiday" cannot be parsed instead.
  EXPECT_EQ(ArchiveEventInfo::forFolder(other, naming), std::nullopt);
}

TEST(ArchiveEventInfo, JSONNeedsOnlyTheName) {
  ArchiveEventInfo e{"Trip", std::nullopt, "x"};
  // An absent date is left out of the JSON rather than written as null; reading takes null as
  // absent.
  EXPECT_EQ(toJSON(e), Json::parse(R"({"name":"Trip","importFolderName":"x"})"));
  EXPECT_EQ(archiveEventInfoFromJSON(Json::parse(R"({"name":"Trip","date":null})")),
            (ArchiveEventInfo{"Trip", std::nullopt, std::nullopt}));
  EXPECT_THROW(archiveEventInfoFromJSON(Json::parse(R"({"date":"2024-05-01"})")), JsonError);
}

TEST(EventFolders, FindsTheEventFolderWithinFourLevels) {
  TempDir dir;
  auto event = dir.path() / "2024-05-01 - Trip - import";
  auto photo = event / "DCIM" / "100CANON" / "IMG_1.CR3";
  std::filesystem::create_directories(photo.parent_path() / "deeper");
  // The photo, "100CANON", "DCIM" and the event folder are the four levels examined. One folder
  // deeper, the search ends at "DCIM" and finds nothing. The photo itself is not created, so the
  // name match works on the path alone.
  EXPECT_EQ(EventFolders::eventFolder(photo, naming), event);
  EXPECT_EQ(EventFolders::eventFolder(photo.parent_path() / "deeper" / "x.jpg", naming), std::nullopt);

  auto plain = dir.path() / "Anything";
  std::filesystem::create_directories(plain);
  EventInfo("Party").write(plain);
  EXPECT_EQ(EventFolders::eventFolder(plain, naming), plain);
  EXPECT_EQ(EventFolders::eventFolder("/media", naming), std::nullopt);

  // No event file exists in this folder yet, so the result comes from its name; the write below
  // switches it to the recorded name.
  EXPECT_EQ(EventFolders::exportFolder(event, naming), dir.path() / "2024-05-01 - Trip - export");
  EventInfo withExport("Trip");
  withExport.exportFolderName = "Trip exports";
  withExport.write(event);
  EXPECT_EQ(EventFolders::exportFolder(event, naming), dir.path() / "Trip exports");
  EXPECT_EQ(EventFolders::exportFolderByName(event, naming), dir.path() / "2024-05-01 - Trip - export");
  EXPECT_EQ(EventFolders::replacingSuffix(event, "export", "import"), dir.path() / "2024-05-01 - Trip - export");
  EXPECT_EQ(EventFolders::replacingSuffix(plain, "export", "import"), std::nullopt);
}

TEST(ArchiveLayout, RendersDestinations) {
  const std::filesystem::path root = "/mnt/nas/Archive";
  const std::filesystem::path event = "/home/ann/Pictures/2024-05-01 - Trip - import";
  ArchiveEventInfo info{"Trip", "2024-05-01", "2024-05-01 - Trip - import"};
  struct Case {
    const char* layout;
    std::optional<ArchiveEventInfo> info;
    const char* expected;
  };
  // Without event info the date is not taken from the folder name, hence "Undated", while {event}
  // falls back to that name. An empty template means the default one. Empty levels vanish and
  // unknown tokens stay as text. A "/" inside a value becomes "-" instead of opening a new level,
  // and {export folder name} is not expanded for originals.
  for (const Case& c : {
           Case{"{year}/{event folder name}", info, "2024/2024-05-01 - Trip - import"},
           Case{"", info, "2024/2024-05-01 - Trip - import"},
           Case{"{year}/{event folder name}", std::nullopt, "Undated/2024-05-01 - Trip - import"},
           Case{"{year}/{month}/{date}/{event}", std::nullopt, "Undated/00/undated/2024-05-01 - Trip - import"},
           Case{"//{year}//{unknown}/{month}/", info, "2024/{unknown}/05"},
           Case{"{event}", ArchiveEventInfo{"Rome/Paris", "2024-05-01", std::nullopt}, "Rome-Paris"},
           Case{" .raw. /{export folder name}/ . /{folder name}", info,
                "raw/{export folder name}/2024-05-01 - Trip - import"},
       }) {
    EXPECT_EQ(ArchiveLayout::eventDestination(root, c.layout, event, c.info, std::nullopt), root / c.expected)
        << c.layout;
  }
  auto noon = *parseISO8601("2023-07-09T12:00:00Z");
  EXPECT_EQ(ArchiveLayout::eventDestination(root, "{date}", event, std::nullopt, noon), root / "2023-07-09");
  // The only level cleans to nothing, so the root itself is the destination.
  EXPECT_EQ(ArchiveLayout::eventDestination(root, "...", event, info, std::nullopt), root);

  auto originals = root / "2024" / "2024-05-01 - Trip - import";
  // A blank export template puts the exports beside the originals; the next case has its own
  // template and starts from the root again.
  EXPECT_EQ(ArchiveLayout::exportDestination(root, "   ", "2024-05-01 - Trip - export", originals,
                                             event.filename().string(), info, std::nullopt),
            root / "2024" / "2024-05-01 - Trip - export");
  EXPECT_EQ(ArchiveLayout::exportDestination(root, "export/{year}/{export folder name}", "2024-05-01 - Trip - export",
                                             originals, event.filename().string(), info, std::nullopt),
            root / "export" / "2024" / "2024-05-01 - Trip - export");
}

TEST(ArchiveLayout, SanitizesFolderNames) {
  EXPECT_EQ(ArchiveLayout::sanitize(" .a/b:c\\d\te. "), "a-b-c-d-e");
  EXPECT_EQ(ArchiveLayout::sanitize("Cafe\u0301"), "Caf\u00e9");
  // The no-break space is trimmed like a plain one, so a mixed run of dots and spaces leaves
  // nothing.
  EXPECT_EQ(ArchiveLayout::sanitize(" .\u00a0. "), "");
  EXPECT_EQ(ArchiveLayout::sanitize(std::string(300, 'a')), std::string(255, 'a'));
  std::string cut = std::string(254, 'a') + "\u00e9z";  // the 2-byte é straddles byte 255
  EXPECT_EQ(ArchiveLayout::sanitize(cut), std::string(254, 'a'));
  std::string cluster = std::string(253, 'a') + "e\u0301\u0301z";  // one character of 5 bytes
  // Composed to é, the letter would fill the name to exactly 255 bytes, but the second accent
  // makes it 257. The whole character goes, not just the accent.
  EXPECT_EQ(ArchiveLayout::sanitize(cluster), std::string(253, 'a'));
  EXPECT_EQ(ArchiveLayout::sibling("/a/b/c", "x:y"), std::filesystem::path("/a/b/x-y"));
  // Bytes that are not UTF-8 become U+FFFD, so the name is always UTF-8.
  EXPECT_EQ(ArchiveLayout::sanitize("Reise\xE9"), "Reise\uFFFD");
  // The length counts after replacement: U+FFFD takes 3 bytes, so 254 + 3 exceeds 255 and it is
  // dropped.
  EXPECT_EQ(ArchiveLayout::sanitize(std::string(254, 'a') + "\xE9"), std::string(254, 'a'));
}

TEST(ArchiveLayout, CollectionFolderNames) {
  EXPECT_EQ(ArchiveLayout::collectionFolderNames("Best of 2024", "import", "export"),
            (CollectionFolderNames{"Best of 2024 - import", "Best of 2024 - export",
                                   {"Best of 2024", std::nullopt, "Best of 2024 - import"}}));
  EXPECT_EQ(ArchiveLayout::collectionFolderNames("2024-05-01 - Rome", "import", "export"),
            (CollectionFolderNames{"2024-05-01 - Rome - import", "2024-05-01 - Rome - export",
                                   {"Rome", "2024-05-01", "2024-05-01 - Rome - import"}}));
  // A suffix already present in the collection name is not doubled.
  EXPECT_EQ(ArchiveLayout::collectionFolderNames("2024-05-01 - Rome - import", "import", "export").exportFolderName,
            "2024-05-01 - Rome - export");
  EXPECT_EQ(ArchiveLayout::collectionFolderNames("///", "import", "export").importFolderName, "--- - import");
  // A name that cleans to nothing becomes "Collection", whereas slashes turn into dashes and so
  // still count as a name.
  EXPECT_EQ(ArchiveLayout::collectionFolderNames("   ", "import", "export").importFolderName, "Collection - import");
}

}  // namespace zelto
