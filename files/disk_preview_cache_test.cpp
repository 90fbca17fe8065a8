/*
 * Exercises the preview cache from outside, through its public calls and the files it leaves in a
 * temporary folder. The static naming functions are checked first, because the later tests use
 * `fileName` to predict which files must exist or be gone. Cache tests either store a small
 * generated picture or plant files before the first use, then compare counts, byte totals and hit
 * counters with the folder. Queued writes are waited for, or finished by the destructor, before
 * the disk is examined.
 */
#include "files/disk_preview_cache.h"

#include <gtest/gtest.h>

#include "files/preview_coding.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

ImageRef picture(int w = 64, int h = 48) {
  auto img = Image::make(w, h);
  // Only byte 0 of each pixel is set, as a horizontal ramp. At the default width it ends at 63 * 4
  // = 252, which still fits a byte; from x = 64 on the cast would wrap.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->pixel(x, y)[0] = static_cast<std::uint8_t>(x * 4);
  return img;
}
// Recipe hash and tier are fixed, so two keys differ exactly when their ids do.
PreviewKey key(std::int64_t id) { return {ImageID{id}, 0, PreviewTier::grid}; }

TEST(DiskPreviewCacheTest, FileNamesAsDocumented) {
  EXPECT_EQ(DiskPreviewCache::fileName({ImageID{42}, 0x9f3a6c1d2e4b5a70, PreviewTier::grid},
                                       {1'700'000'000'123'456'789, 25'165'824}, false),
            "2a_9f3a6c1d2e4b5a70_g_17979cfe3d85cd15_1800000.jpg");
  EXPECT_EQ(DiskPreviewCache::fileName({ImageID{7}, 0, PreviewTier::thumb},
                                       {1'700'000'000'000'000'000, 180'224}, true),
            "7_0_t_17979cfe362a0000_2c000u.jpg");
  // A negative id is written as its 64-bit two's complement, so -1 becomes sixteen f digits and no
  // minus sign.
  EXPECT_EQ(DiskPreviewCache::entryKey({ImageID{-1}, 1, PreviewTier::fit}), "ffffffffffffffff_1_f");
}

TEST(DiskPreviewCacheTest, ParsesFileNames) {
  using P = DiskPreviewCache::ParsedName;
  // The key part is kept as text while stamp and size are read as hexadecimal: 10 and 20 give 16
  // and 32. Parsing is looser than `fileName`, taking capitals and a plus sign. One trailing u is
  // taken as the undersized mark, so "uu" leaves a stray u and "u" alone leaves no digits; both
  // are refused.
  const std::vector<std::pair<std::string, std::optional<P>>> cases = {
      {"a_b_t_1_2.jpg", P{"a_b_t", {1, 2}, false}},
      {"2a_0_g_10_20u.jpg", P{"2a_0_g", {16, 32}, true}},
      {"2a_0_g_AB_+Fu.jpg", P{"2a_0_g", {0xab, 0xf}, true}},
      {"x_1_t_1.jpg", std::nullopt},
      {"x_1_t_1_2_3.jpg", std::nullopt},
      {"x_1_t__2.jpg", std::nullopt},
      {"x_1_t_1_zz.jpg", std::nullopt},
      {"x_1_t_1_2.JPG", std::nullopt},
      {"2a_0_g_10_uu.jpg", std::nullopt},
      {"2a_0_g_10_u.jpg", std::nullopt},
      {"2a_0_g_10_10000000000000000.jpg", std::nullopt},  // overflow
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(DiskPreviewCache::parseFileName(name), want) << name;
  }
}

TEST(DiskPreviewCacheTest, StoreLoadAndStamps) {
  TempDir dir;
  DiskPreviewCache cache(dir.path() / "c");
  const SourceStamp stamp{1000, 50};
  EXPECT_EQ(cache.count(), 0);  // folder missing: empty index
  cache.store(*picture(), key(1), stamp, true);
  auto hit = cache.load(key(1), stamp);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first->width(), 64);
  EXPECT_TRUE(hit->second);
  EXPECT_FALSE(cache.load(key(1), SourceStamp{1000, 51}));  // size differs: miss, file stays
  EXPECT_TRUE(cache.loadIgnoringStamp(key(1)));
  // The matching load is the hit and the one with size 51 is the miss. `loadIgnoringStamp`
  // succeeded in between without moving either counter.
  EXPECT_EQ(cache.counters(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
  // A new version replaces the file of the old one.
  cache.store(*picture(), key(1), SourceStamp{2000, 50}, false);
  EXPECT_EQ(cache.count(), 1);
  // The old name differs in both stamp and u mark, so renaming the new file into place cannot
  // overwrite it; it has to be deleted separately.
  EXPECT_FALSE(fs::exists(dir.path() / "c" / DiskPreviewCache::fileName(key(1), stamp, true)));
  // Same name again: overwritten in place, still counted once.
  cache.store(*picture(), key(1), SourceStamp{2000, 50}, false);
  EXPECT_EQ(cache.count(), 1);
  EXPECT_TRUE(fs::exists(dir.path() / "c" / DiskPreviewCache::fileName(key(1), {2000, 50}, false)));
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
}

TEST(DiskPreviewCacheTest, LaterStoresAnswerLoadsUntilWrittenAndLoseOnlyTheEntryOnFailure) {
  TempDir dir;
  const fs::path folder = dir.path() / "c";
  {
    DiskPreviewCache cache(folder);
    ImageRef image = picture();
    cache.storeLater(image, key(1), {1, 1}, true);
    // Queued or written, the preview is there at once and never half read.
    auto hit = cache.load(key(1), {1, 1});
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->second);
    EXPECT_TRUE(cache.loadIgnoringStamp(key(1)));
    EXPECT_FALSE(cache.load(key(1), {1, 2}));

    // A newer version queued behind the first: only its file remains.
    cache.storeLater(picture(), key(1), {2, 2}, false);
    // The first write may or may not have landed before the second was queued. The checks below
    // hold either way, but only once the queue is empty.
    cache.waitForWrites();
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(fs::exists(folder / DiskPreviewCache::fileName(key(1), {2, 2}, false)));
    EXPECT_FALSE(fs::exists(folder / DiskPreviewCache::fileName(key(1), {1, 1}, true)));

    // Cleared while queued: nothing is written back.
    cache.storeLater(picture(), key(2), {1, 1}, false);
    cache.removeAll();
    cache.waitForWrites();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(cache.load(key(2), {1, 1}));
    EXPECT_FALSE(fs::exists(folder / DiskPreviewCache::fileName(key(2), {1, 1}, false)));

    // Going away with a write queued finishes it first.
    cache.storeLater(picture(), key(3), {1, 1}, false);
  }
  // A fresh cache knows only what the folder lists. The one entry is key 3, since `removeAll` took
  // key 1 and key 2 was never recorded afterwards.
  EXPECT_EQ(DiskPreviewCache(folder).count(), 1);

  // A folder that cannot be made: the write fails and the entry is gone.
  writeTestFile(dir.path() / "file", "x");
  // The parent is a regular file, so creating the folder fails whatever the user's permissions
  // are.
  DiskPreviewCache blocked(dir.path() / "file" / "c");
  blocked.storeLater(picture(), key(1), {1, 1}, false);
  blocked.waitForWrites();
  // The image held in memory must be dropped after the failed write too, or this load would still
  // be answered from it.
  EXPECT_FALSE(blocked.load(key(1), {1, 1}));
  EXPECT_EQ(blocked.count(), 0);
}

TEST(DiskPreviewCacheTest, CorruptFileIsDeletedAndCountsAsMiss) {
  TempDir dir;
  const SourceStamp stamp{5, 6};
  const auto name = DiskPreviewCache::fileName(key(3), stamp, false);
  // The name is valid, so the index accepts the file; only decoding reveals the bad content.
  writeTestFile(dir.path() / name, "not a jpeg");
  DiskPreviewCache cache(dir.path());
  EXPECT_FALSE(cache.load(key(3), stamp));
  EXPECT_FALSE(fs::exists(dir.path() / name));
  EXPECT_EQ(cache.counters(), std::make_pair(std::int64_t{0}, std::int64_t{1}));
  EXPECT_EQ(cache.totalBytes(), 0);
}

TEST(DiskPreviewCacheTest, IndexRebuildKeepsNewestAndCleansTemporaries) {
  TempDir dir;
  const auto older = DiskPreviewCache::fileName(key(1), {1, 1}, false);
  const auto newer = DiskPreviewCache::fileName(key(1), {2, 2}, false);
  writeTestFile(dir.path() / older, std::string(10, 'a'));
  writeTestFile(dir.path() / newer, std::string(20, 'b'));
  writeTestFile(dir.path() / ".x.jpg.tmp-abc", "partial");
  writeTestFile(dir.path() / "notes.txt", "keep");
  const auto now = fs::file_time_type::clock::now();
  // Explicit dates keep the order clear, as two files written back to back could share a
  // modification time. The sizes 10 and 20 then show which one was counted.
  fs::last_write_time(dir.path() / older, now - std::chrono::hours(2));
  fs::last_write_time(dir.path() / newer, now - std::chrono::hours(1));
  DiskPreviewCache cache(dir.path());
  // This first use builds the index and does the clean-up checked below; creating the cache
  // touches nothing.
  EXPECT_EQ(cache.count(), 1);
  EXPECT_EQ(cache.totalBytes(), 20);
  EXPECT_FALSE(fs::exists(dir.path() / older));
  EXPECT_FALSE(fs::exists(dir.path() / ".x.jpg.tmp-abc"));
  EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
}

TEST(DiskPreviewCacheTest, EvictsOldestDownToNineTenths) {
  TempDir dir;
  const auto size = static_cast<std::int64_t>(encodeImage(*picture(), "public.jpeg", 0.82)->size());
  // Three files of one size against a cap of 2.5 files: the third store
  // goes over, the target is 2.25 files, and deleting the oldest suffices.
  DiskPreviewCache cache(dir.path(), size * 5 / 2);
  for (int i = 1; i <= 3; ++i) cache.store(*picture(), key(i), {i, i}, false);
  EXPECT_EQ(cache.count(), 2);
  EXPECT_FALSE(cache.loadIgnoringStamp(key(1)));
  EXPECT_TRUE(cache.loadIgnoringStamp(key(2)));
  // A single file over the cap stays; every other goes.
  DiskPreviewCache tiny(dir.path() / "tiny", 10);
  tiny.store(*picture(), key(1), {1, 1}, false);
  // Each store shields its own key from eviction, so key 1 outlived its own store but goes now.
  tiny.store(*picture(), key(2), {1, 1}, false);
  EXPECT_EQ(tiny.count(), 1);
  EXPECT_TRUE(tiny.loadIgnoringStamp(key(2)));
}

TEST(DiskPreviewCacheTest, FolderAndBudgetFromEnvironment) {
  TempDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", dir.path().c_str());
  fs::create_directories(dir.path() / "Zelto" / "Previews");
  EXPECT_EQ(DiskPreviewCache::defaultDirectory(), dir.path() / "Zelto" / "Previews-v2");
  InMemoryDefaults defaults;
  // The fallback is 2 × 10^9 bytes, not the constructor's default of 2'147'483'648.
  EXPECT_EQ(DiskPreviewCache::maxBytesFromDefaults(defaults), 2'000'000'000);
  defaults.set("previewCacheGB", 0.1);
  // 0.1 is raised to the floor of 0.25 before it is multiplied by 10^9.
  EXPECT_EQ(DiskPreviewCache::maxBytesFromDefaults(defaults), 250'000'000);
  defaults.set("previewCacheGB", "lots");
  EXPECT_EQ(DiskPreviewCache::maxBytesFromDefaults(defaults), 2'000'000'000);
  defaults.set("previewCacheGB", 5.5);
  EXPECT_EQ(DiskPreviewCache::maxBytesFromDefaults(defaults), 5'500'000'000);
}

}  // namespace
}  // namespace zelto
