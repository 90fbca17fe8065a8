/*
 * Runs the eraser on real files in a temporary folder, with a plan and a summary built by hand
 * instead of by an import. The fixture starts in a state where every photo may be erased; each
 * case then spoils one thing and compares the whole outcome, so an unexpected problem line fails
 * as surely as a wrong count. The second test covers linked paths and a card where only one photo
 * must stay.
 */
#include "ingest/card_eraser.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "ingest/testing/ingest_fixtures.h"
#include "platform/crypto/sha256.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;

// Photos on a card, each with a JPEG, and their copies in "out".
struct ErasedCard {
  TempDir dir;
  fs::path card = dir.path() / "card";
  fs::path out = dir.path() / "out";
  IngestPlan plan;
  IngestSummary summary;

  // Photo i gets id i, and its two files hold the same 1000 bytes, already copied to "out". The
  // summary marks them all as copied and verified.
  explicit ErasedCard(int photos) {
    summary.verified = true;
    for (int i = 0; i < photos; ++i) {
      IngestItem item;
      item.id = i;
      for (const char* ext : {".CR2", ".JPG"}) {
        const std::string name = "IMG_" + std::to_string(i) + ext;
        writeTestFile(card / "DCIM" / name, patternBytes(1000, i));
        fs::create_directories(out);
        fs::copy_file(card / "DCIM" / name, out / name);
        IngestFile file = plannedFile(card / "DCIM" / name, out / name);
        // The first extension, .CR2, finds the primary still empty and fills it; .JPG then becomes
        // the companion. Problem lines about missing copies therefore name the .CR2.
        if (item.primary.source.empty()) {
          item.primary = file;
        } else {
          item.companions.push_back(file);
        }
      }
      plan.items.push_back(item);
      summary.copied.push_back(i);
    }
    recordCopies();
  }
  // What the verified copy read of every source, as the copy engine records it.
  void recordCopies() {
    // Starts from an empty map, so a test that changes a source path in the plan can call this
    // again and leave no record under the old path.
    summary.copiedSources.clear();
    for (const auto& item : plan.items) {
      for (const auto& f : item.allFiles()) {
        struct stat st {};
        ::stat(f.source.c_str(), &st);
        summary.copiedSources[f.source] = {static_cast<std::int64_t>(st.st_size),
                                           static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                           sha256HexOfFile(f.source)};
      }
    }
  }
  fs::path source(int i, const char* ext = ".CR2") const { return card / "DCIM" / ("IMG_" + std::to_string(i) + ext); }
};

TEST(CardEraserTest, ErasesOnlyVerifiedCopiedPhotosWhoseCopiesAreThere) {
  {
    ErasedCard t(3);
    // The trailing slash checks that the spelling of the card root does not matter.
    CardEraser::Outcome o = CardEraser::erase(t.plan, t.summary, t.card.string() + "/");
    EXPECT_EQ(o, (CardEraser::Outcome{3, {}}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(t.source(i)) || fs::exists(t.source(i, ".JPG")));
    EXPECT_TRUE(fs::exists(t.card / "DCIM"));
  }
  // Each case gets a fresh card with one photo, whose id is 0. An empty problem list means the
  // photo was passed over silently.
  struct Case {
    std::string name;
    std::function<void(ErasedCard&)> change;
    CardEraser::Outcome expected;
  } cases[] = {
      {"not verified", [](ErasedCard& t) { t.summary.verified = false; }, {0, {}}},
      {"cancelled", [](ErasedCard& t) { t.summary.wasCancelled = true; }, {0, {}}},
      {"companion copy missing", [](ErasedCard& t) { fs::remove(t.out / "IMG_0.JPG"); }, {0, {"IMG_0.CR2: copy not found"}}},
      {"copy of another size", [](ErasedCard& t) { writeTestFile(t.out / "IMG_0.CR2", "short"); }, {0, {"IMG_0.CR2: copy not found"}}},
      {"companion failed", [](ErasedCard& t) { t.summary.companionFailures[0] = {"IMG_0.JPG: full"}; }, {0, {}}},
      {"source outside the card", [](ErasedCard& t) {
         // The primary is skipped as off the card, but its JPEG is still on the card and
         // unchanged, so that one is removed. With one file left behind the photo is not counted:
         // 0 erased, no problem line.
         const fs::path elsewhere = t.dir.path() / "elsewhere.CR2";
         fs::copy_file(t.source(0), elsewhere);
         t.plan.items[0].primary.source = elsewhere;
       }, {0, {}}},
      {"not in copied", [](ErasedCard& t) { t.summary.copied.clear(); t.summary.alreadyPresent = {0}; }, {0, {}}},
      // The card file changed after it was copied: its new bytes exist
      // nowhere else, so the photo stays on the card.
      {"grown by 7 bytes", [](ErasedCard& t) { writeTestFile(t.source(0), patternBytes(1000, 0) + "7 bytes"); },
       {0, {"IMG_0.CR2: changed on the card after it was copied, so the photo was kept"}}},
      {"companion rewritten at the same size and time", [](ErasedCard& t) {
         // Size and modification time are put back after the rewrite, so only the SHA-256 can tell
         // the two contents apart.
         const TimePoint before = modifiedOf(t.source(0, ".JPG"));
         writeTestFile(t.source(0, ".JPG"), patternBytes(1000, 9));
         const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(before.time_since_epoch()).count();
         struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
         ::utimensat(AT_FDCWD, t.source(0, ".JPG").c_str(), times, 0);
       }, {0, {"IMG_0.JPG: changed on the card after it was copied, so the photo was kept"}}},
      {"touched", [](ErasedCard& t) {
         // The bytes and the size stay the same here; the new modification time alone is enough to
         // keep the photo.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
         ::utimensat(AT_FDCWD, t.source(0).c_str(), times, 0);
       }, {0, {"IMG_0.CR2: changed on the card after it was copied, so the photo was kept"}}},
      {"not read by this copy", [](ErasedCard& t) { t.summary.copiedSources.erase(t.source(0, ".JPG")); },
       {0, {"IMG_0.JPG: not copied by this import, so the photo was kept"}}},
  };
  for (const auto& c : cases) {
    ErasedCard t(1);
    c.change(t);
    EXPECT_EQ(CardEraser::erase(t.plan, t.summary, t.card), c.expected) << c.name;
    EXPECT_TRUE(fs::exists(c.name == "source outside the card" ? t.dir.path() / "elsewhere.CR2" : t.source(0))) << c.name;
    // The JPEG must survive along with the raw file, except in the outside case, where it is
    // erased.
    EXPECT_TRUE(c.expected.erasedPhotos > 0 || c.name == "source outside the card" || fs::exists(t.source(0, ".JPG"))) << c.name;
  }
}

TEST(CardEraserTest, LinkedSourcesCountAsOnTheCardAndOneChangedFileKeepsItsPhoto) {
  ErasedCard t(3);
  fs::create_directory_symlink(t.card, t.dir.path() / "mounted");
  t.plan.items[0].primary.source = t.dir.path() / "mounted" / "DCIM" / "IMG_0.CR2";
  // Records are looked up by the source path as the plan spells it. Without this call the path
  // through "mounted" would have no record, and photo 0 would be kept.
  t.recordCopies();
  // A folder where the JPEG was: not the file that was copied.
  fs::remove(t.source(2, ".JPG"));
  // A folder is not a regular file, so photo 2 counts as changed. Its .CR2 passes its own check
  // but must stay too, since all files are checked before the first is unlinked. Photos 0 and 1
  // go, which gives the count of 2.
  fs::create_directory(t.source(2, ".JPG"));
  CardEraser::Outcome o = CardEraser::erase(t.plan, t.summary, t.card);
  EXPECT_EQ(o.erasedPhotos, 2);
  ASSERT_EQ(o.problems.size(), 1u);
  EXPECT_TRUE(o.problems[0].starts_with("IMG_2.JPG: ")) << o.problems[0];
  EXPECT_FALSE(fs::exists(t.source(0)));
  EXPECT_TRUE(fs::exists(t.source(2)));
}

}  // namespace
}  // namespace zelto
