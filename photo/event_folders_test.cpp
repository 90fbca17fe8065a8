/*
 * Pins down the naming rule as a table of names, then checks the folder lookups against real
 * folders in a temporary directory. The lookup tests build paths under `TempDir` and write event
 * files through `EventInfo::write`, so they also depend on that record being readable again.
 */
#include "photo/event_folders.h"

#include <gtest/gtest.h>

#include "photo/event_info.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(DefaultEventFolderNaming, RecognisesImportFolderNames) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::string>> parts;
  };
  // The "Cafe" row goes in as "e" plus a combining accent and comes out as the single precomposed
  // letter, which shows that the parts are returned in NFC.
  const Case cases[] = {
      {"2024-05-01 - Trip - import", std::pair<std::string, std::string>{"2024-05-01", "Trip"}},
      {"2024-05-01 - Trip - Day 2 - import", std::pair<std::string, std::string>{"2024-05-01", "Trip - Day 2"}},
      {"2024_05_01 - Trip - import", std::pair<std::string, std::string>{"2024_05_01", "Trip"}},
      {"2024-05-01 - Cafe\xCC\x81 - import", std::pair<std::string, std::string>{"2024-05-01", "Caf\xC3\xA9"}},
      {"2024-05-01 - Trip - export", std::nullopt},   // wrong suffix
      {"2024-05-01 - Trip - Import", std::nullopt},   // suffix is case-sensitive
      {"24-05-01 - Trip - import", std::nullopt},     // 8-character date part
      {"2024-05-01 -  - import", std::nullopt},       // empty event name: " - " not found after the date
      {"2024-05-01 - import", std::nullopt},          // no event name part
      {"abcd-ef-gh - Trip - import", std::nullopt},   // not 8 numbers
      {"Holidays", std::nullopt},
  };
  DefaultEventFolderNaming naming;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(naming.parseImportFolderName(c.name), c.parts);
  }
  EXPECT_EQ(naming.exportFolderName("2024-05-01 - Trip - import"), "2024-05-01 - Trip - export");
  EXPECT_EQ(naming.exportFolderName("Holidays"), std::nullopt);
}

TEST(EventFolders, FindsTheEventFolderByNameOrFileWithinFourLevels) {
  TempDir dir;
  const DefaultEventFolderNaming naming;
  const fs::path event = dir.path() / "2024-05-01 - Trip - import";
  const fs::path photo = event / "DCIM" / "100CANON" / "a.cr2";
  writeTestFile(photo, "raw");
  EXPECT_EQ(EventFolders::eventFolder(photo, naming), event);  // the fourth candidate
  writeTestFile(event / "DCIM" / "100CANON" / "deeper" / "b.cr2", "raw");
  // The four candidates are b.cr2, deeper, 100CANON and DCIM; the event folder would be the fifth,
  // so it is not reached although its name matches.
  EXPECT_EQ(EventFolders::eventFolder(event / "DCIM" / "100CANON" / "deeper" / "b.cr2", naming), std::nullopt);

  // Any name holding the event file; a trailing slash changes nothing.
  const fs::path shoot = dir.path() / "Shoot";
  // The comma expression creates the folder before `write` runs, since `write` needs an existing
  // folder, and then passes `shoot` as the argument.
  EventInfo("Shoot").write((fs::create_directories(shoot), shoot));
  EXPECT_EQ(EventFolders::eventFolder(shoot.string() + "/", naming), shoot);
  // Neither "Elsewhere" nor the file exists: the walk works on the path's text, and a missing
  // folder simply holds no event file.
  EXPECT_EQ(EventFolders::eventFolder(dir.path() / "Elsewhere" / "x.cr2", naming), std::nullopt);
  EXPECT_EQ(EventFolders::eventFolder("/", naming), std::nullopt);
}

TEST(EventFolders, ExportFolderFromTheEventFileElseFromTheName) {
  TempDir dir;
  const DefaultEventFolderNaming naming;
  const fs::path event = dir.path() / "2024-05-01 - Trip - import";
  fs::create_directories(event);
  // No event file has been written yet, so the name decides.
  EXPECT_EQ(EventFolders::exportFolder(event, naming), dir.path() / "2024-05-01 - Trip - export");

  EventInfo info("Trip");
  info.exportFolderName = "Trip exports";
  info.write(event);
  // The same folder now answers differently: the stored name wins over the one its own name would
  // still give.
  EXPECT_EQ(EventFolders::exportFolder(event, naming), dir.path() / "Trip exports");

  const fs::path plain = dir.path() / "Shoot";
  fs::create_directories(plain);
  EXPECT_EQ(EventFolders::exportFolder(plain, naming), std::nullopt);
  EventInfo("Shoot").write(plain);  // an empty export name derives nothing from "Shoot"
  EXPECT_EQ(EventFolders::exportFolder(plain, naming), std::nullopt);
}

}  // namespace
}  // namespace zelto
