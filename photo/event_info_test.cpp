/*
 * Checks the event record against real files: what decoding accepts, what a write puts on disk,
 * when an old file is kept aside, how two records merge and how a folder of events is listed.
 * Tests that need a file `write` would not produce put raw text in place with `store`; the others
 * go through `write` and `read`.
 */
#include "photo/event_info.h"

#include <gtest/gtest.h>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// The result is dereferenced unchecked, so the literal must be valid ISO 8601.
TimePoint at(const char* iso) {
  return *parseISO8601(iso);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own `dir`.
class EventInfoTest : public testing::Test {
 protected:
  TempDir dir;
  void store(const fs::path& folder, std::string_view text) {
    writeTestFile(EventInfo::fileURL(folder), text);
  }
};

TEST_F(EventInfoTest, LenientRecordStrictCards) {
  // Version 7 is above `currentVersion` and "future" is an unknown key; neither stops the read.
  store(dir.path(), R"({"name":"Japan","future":{"x":1},"version":7})");
  auto before = std::chrono::system_clock::now();
  auto a = EventInfo::read(dir.path());
  auto b = EventInfo::read(dir.path());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->name, "Japan");
  EXPECT_EQ(a->version, 7);
  EXPECT_EQ(a->photoCount, 0);
  EXPECT_TRUE(a->sources.empty() && a->importFolderName.empty() && !a->startDate && !a->catalogID);
  // The file has no dates, so the time of reading stands in; `before` was taken ahead of both
  // reads to bound it from below.
  EXPECT_GE(a->createdAt, before);
  EXPECT_EQ(a->createdAt, a->updatedAt);
  EXPECT_NE(a->id, b->id);  // a fresh id per read

  store(dir.path(), R"({"name":null,"photoCount":null})");
  EXPECT_EQ(EventInfo::read(dir.path())->name, "");

  // Each text breaks one rule: a count given as text, a card without a camera, sources that are
  // not a list, a date in another format, a bad UUID, a catalog name that is a number, truncated
  // JSON, and a top level that is not an object.
  const char* unreadable[] = {
      R"({"photoCount":"3"})",
      R"({"sources":[{"name":"EOS","importedAt":"2026-10-10T07:15:00Z"}]})",
      R"({"sources":{}})",
      R"({"startDate":"10/10/2026"})",
      R"({"id":"nope"})",
      R"({"catalogName":5})",
      R"({"name":"x")",
      R"([])",
  };
  for (const char* text : unreadable) {
    SCOPED_TRACE(text);
    store(dir.path(), text);
    EXPECT_EQ(EventInfo::read(dir.path()), std::nullopt);
  }
  EXPECT_EQ(EventInfo::read(dir.path() / "missing"), std::nullopt);
}

TEST_F(EventInfoTest, WriteAndReadBack) {
  EventInfo e("Trip/Day 1");
  e.startDate = at("2026-10-10T07:15:00.750Z");
  e.createdAt = at("2026-10-11T08:00:00.999Z");
  e.updatedAt = e.createdAt;
  // The second card has no volume and an empty camera, which must survive the round trip: empty
  // text is a value, unlike a missing key.
  e.sources = {{"EOS_DIGITAL", "ABCD-1234", "Canon EOS R5", at("2026-10-11T08:00:00Z")},
               {"Folder", std::nullopt, "", at("2026-10-11T09:00:00Z")}};
  e.write(dir.path());
  std::string text = readTestFile(EventInfo::fileURL(dir.path()));
  EXPECT_EQ(text.find("endDate"), std::string::npos);
  EXPECT_EQ(text.find("catalogID"), std::string::npos);
  // Empty text is still written, whereas the absent optionals above leave no key at all.
  EXPECT_NE(text.find("\"exportFolderName\": \"\""), std::string::npos);
  EXPECT_NE(text.find("Trip\\/Day 1"), std::string::npos);
  EXPECT_LT(text.find("\"createdAt\""), text.find("\"version\""));

  auto back = EventInfo::read(dir.path());
  ASSERT_TRUE(back);
  EventInfo expected = e;
  // Fractions are cut off, not rounded: 07:15:00.750 comes back as 07:15:00, and 08:00:00.999 as
  // 08:00:00, not 08:00:01.
  expected.startDate = at("2026-10-10T07:15:00Z");  // whole seconds
  expected.createdAt = expected.updatedAt = at("2026-10-11T08:00:00Z");
  EXPECT_EQ(*back, expected);

  EXPECT_THROW(e.write(dir.path() / "missing"), FsError);  // the folder is not created
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST_F(EventInfoTest, UnreadableOrNewerFileIsKeptAside) {
  // This is well-formed JSON whose count has the wrong type, so it is kept aside because it does
  // not decode, not because it does not parse.
  store(dir.path(), R"({"photoCount":"not a number","name":"precious"})");
  fs::path aside;
  EventInfo("New").write(dir.path(), &aside);
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(readTestFile(aside).find("precious"), std::string::npos);
  EXPECT_EQ(EventInfo::read(dir.path())->name, "New");

  store(dir.path(), R"({"version":3,"name":"Future"})");
  auto future = EventInfo::read(dir.path());
  ASSERT_TRUE(future);
  future->write(dir.path(), &aside);
  ASSERT_FALSE(aside.empty());
  EXPECT_NE(aside.filename().string().find(".newer-"), std::string::npos);
  // The record was read as version 3, and the smaller of 3 and 1 is what reaches the disk.
  EXPECT_EQ(EventInfo::read(dir.path())->version, 1);
  // `future` still holds version 3 in memory, but the file it now replaces is version 1, so
  // nothing is moved and `aside` is cleared.
  future->write(dir.path(), &aside);
  EXPECT_TRUE(aside.empty());  // its own file is simply replaced
}

TEST_F(EventInfoTest, Merge) {
  EventInfo::SourceCard card{"EOS", "ABCD", "R5", at("2026-10-11T08:00:00Z")};
  EventInfo stored("Kept");
  stored.startDate = at("2026-10-10T10:00:00Z");
  stored.photoCount = 2;
  stored.totalBytes = 20;
  stored.sources = {card};
  // A catalog name and path without an id: the merge goes by the id alone, so these do not count
  // as having a catalog.
  stored.catalogName = "Orphan name";
  stored.catalogPath = "/orphan";
  stored.updatedAt = at("2020-01-01T00:00:00Z");
  const EventInfo original = stored;

  EventInfo run("Other");
  run.startDate = at("2026-10-10T09:00:00Z");
  run.endDate = at("2026-10-10T18:00:00Z");
  run.photoCount = 3;
  run.totalBytes = 30;
  EventInfo::SourceCard later = card;
  later.importedAt = at("2026-10-12T08:00:00Z");
  // `card` is already stored and `later` differs from it just in its import time, so of these
  // three entries one is added.
  run.sources = {card, later, later};
  run.exportFolderName = "ignored by merge";

  stored.merged(run);
  EXPECT_EQ(stored.name, "Kept");
  EXPECT_EQ(stored.startDate, run.startDate);
  EXPECT_EQ(stored.endDate, run.endDate);
  EXPECT_EQ(stored.photoCount, 5);
  EXPECT_EQ(stored.totalBytes, 50);
  EXPECT_EQ(stored.sources, (std::vector<EventInfo::SourceCard>{card, later}));
  EXPECT_FALSE(stored.catalogName || stored.catalogPath);  // replaced by the other's absent ones
  EXPECT_EQ(stored.id, original.id);
  EXPECT_EQ(stored.exportFolderName, "");
  EXPECT_EQ(stored.createdAt, original.createdAt);
  EXPECT_GT(stored.updatedAt, original.updatedAt);

  // The reverse cases: an empty name is filled in, a start date survives a record that has none,
  // and an existing catalog id is not replaced.
  EventInfo unnamed("");
  unnamed.startDate = at("2026-01-01T00:00:00Z");
  unnamed.catalogID = "11111111-2222-4333-8444-555555555555";
  EventInfo undated("Named");
  undated.catalogID = "99999999-2222-4333-8444-555555555555";
  auto start = unnamed.startDate;
  // Sets `updatedAt` to an old time and keeps that value in `stamp`, so the later comparison does
  // not depend on how fine the clock is.
  auto stamp = unnamed.updatedAt = at("2020-01-01T00:00:00Z");
  unnamed.merged(undated);
  EXPECT_EQ(unnamed.name, "Named");
  EXPECT_EQ(unnamed.startDate, start);
  EXPECT_EQ(unnamed.catalogID, "11111111-2222-4333-8444-555555555555");
  EXPECT_GT(unnamed.updatedAt, stamp);
}

TEST_F(EventInfoTest, ListEvents) {
  for (const char* name :
       {"2024-01-10 Party", "2024-01-02 Trip", ".hidden", "b-lower", "B-upper"}) {
    fs::create_directories(dir.path() / name);
    EventInfo(name).write(dir.path() / name);
  }
  // Three children that must be skipped: a folder without an event file, one whose file does not
  // decode, and a plain file.
  fs::create_directories(dir.path() / "2024-01-05 no file");
  store(dir.path() / "2024-01-06 broken", "{");
  writeTestFile(dir.path() / "plain.txt", "x");
  std::vector<std::string> names;
  for (const auto& [folder, info] : EventInfo::listEvents(dir.path())) {
    // Each record was named after its folder, so this shows that the pairs stay together through
    // the sort.
    EXPECT_EQ(folder.filename().string(), info.name);
    names.push_back(info.name);
  }
  // The order follows the first differing byte: "." (0x2E), "2" (0x32), "B" (0x42), "b" (0x62).
  // Hidden folders are listed too.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "2024-01-02 Trip", "2024-01-10 Party",
                                             "B-upper", "b-lower"}));
  EXPECT_TRUE(EventInfo::listEvents(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace zelto
