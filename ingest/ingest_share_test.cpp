// An event imported from a card onto a real share served by the tests' own
// FUSE server, whose disk keeps only what was synced, with the card erased
// after the verified copy; then the share's power cut. No photo may leave
// the card unless its copy is still on the share after the cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ingest/event_importer.h"
#include "ingest/testing/ingest_fixtures.h"
#include "platform/crypto/sha256.h"
#include "tests/support/test_mount.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;

constexpr int kPhotos = 4;

struct ShareImport {
  TempDir dir;
  fs::path card = dir.path() / "card";
  fs::path real = dir.path() / "disk";
  fs::path at = dir.path() / "share";
  // The import makes the year's folder and the event's below "Pictures".
  fs::path event = at / "Pictures" / "2026" / "2026-05-01 - Walk";
  std::unique_ptr<FuseMount> mount;
  std::map<std::string, std::string> originals;  // file name: SHA-256
  std::vector<EventImportEvent> events;

  explicit ShareImport(FuseMount::FolderSyncs syncs) {
    fs::create_directories(real / "Pictures");
    mount = FuseMount::losingUnsynced(real, at, syncs);
    for (int i = 0; i < kPhotos; ++i) {
      const std::string name = "IMG_" + std::to_string(2000 + i) + ".CR2";
      writeTestFile(card / "DCIM/100CANON" / name, patternBytes(60'000 + i, i));
      originals[name] = sha256HexOfFile(card / "DCIM/100CANON" / name);
    }
  }

  /// The import of the card as one event, with "erase after a verified import".
  EventJobResult importAndErase() {
    EventImportSettings settings;
    settings.options.fallbackTimeZone = TemplateTimeZone::utc();
    settings.concurrency = 2;
    settings.freeSpace = std::make_shared<FixedFreeSpace>(std::nullopt);
    settings.eraseAfterVerified = true;
    const IngestPlanner planner(std::make_shared<FixedFreeSpace>(std::nullopt), nullptr, 2);
    std::vector<IngestItem> items = planner.plan(card, dir.path() / "scratch", settings.options).items;
    std::set<std::int64_t> ids;
    for (const auto& item : items) ids.insert(item.id);
    const EventInfo::SourceCard sourceCard{"EOS_DIGITAL", std::nullopt, "Canon EOS R5", std::chrono::system_clock::now()};
    auto session = EventImporter{planner, settings}.start(card, items, sourceCard, {{EventInfo("Walk"), ids, event}},
                                                          [](int, const std::vector<fs::path>&) {});
    while (auto e = session->events().next()) events.push_back(*e);
    return session->result().jobs.at(0);
  }

  /// File name: SHA-256 of every photo in `folder`.
  static std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".CR2") out[it->path().filename()] = sha256HexOfFile(it->path());
    }
    return out;
  }
  std::map<std::string, std::string> onCard() const { return filesIn(card / "DCIM/100CANON"); }
  /// The event's copies on the disk itself, past the share.
  std::map<std::string, std::string> onDisk() const { return filesIn(real / fs::relative(event, at)); }
};

TEST(ImportOntoAShare, FolderSyncsThatFailEraseNothingAndSayWhy) {
  ShareImport share(FuseMount::FolderSyncs::failWithEIO);
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const EventJobResult job = share.importAndErase();
  EXPECT_EQ(job.copied, 0);
  EXPECT_EQ(job.failed, kPhotos);
  EXPECT_EQ(job.erased, 0);
  int said = 0;
  for (const auto& e : share.events) {
    if (e.kind != EventImportEvent::Kind::fileFailed) continue;
    ++said;
    EXPECT_NE(e.reason.find("did not confirm that the copy was saved"), std::string::npos) << e.reason;
    EXPECT_NE(e.reason.find(std::strerror(EIO)), std::string::npos) << e.reason;
  }
  EXPECT_EQ(said, kPhotos);
  EXPECT_EQ(share.onCard(), share.originals) << "a photo left the card";
  ASSERT_GE(share.mount->cutPower(), 0) << "the share's server did not cut its power";
  EXPECT_EQ(share.onCard(), share.originals);
}

TEST(ImportOntoAShare, WhatTheEraseRemovedSurvivesAPowerCutInTheFoldersTheImportMade) {
  ShareImport share(FuseMount::FolderSyncs::work);
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const EventJobResult job = share.importAndErase();
  ASSERT_EQ(job.copied, kPhotos);
  ASSERT_EQ(job.erased, kPhotos) << job.eraseSkippedReason.value_or("");
  EXPECT_TRUE(share.onCard().empty());
  ASSERT_GE(share.mount->cutPower(), 0) << "the share's server did not cut its power";
  EXPECT_EQ(share.onDisk(), share.originals) << "copies whose originals were erased are gone with their folders";
}

TEST(ImportOntoAShare, AShareThatCannotSyncFoldersImportsAndErasesAsBefore) {
  ShareImport share(FuseMount::FolderSyncs::unsupported);
  if (!share.mount) GTEST_SKIP() << "FUSE is not available here (/dev/fuse missing or the mount refused)";
  const EventJobResult job = share.importAndErase();
  EXPECT_EQ(job.copied, kPhotos);
  EXPECT_EQ(job.failed, 0);
  EXPECT_EQ(job.erased, kPhotos) << job.eraseSkippedReason.value_or("");
  EXPECT_EQ(ShareImport::filesIn(share.event), share.originals);
  EXPECT_TRUE(share.onCard().empty());
}

}  // namespace
}  // namespace zelto
