/*
 * Checks how a path becomes a volume kind: the raw names, the decision made from three optional
 * facts, the facts taken from a mount record, and the caching around `classify`. The caching tests
 * pass a fake reader and a cache of their own, so they can check which paths were asked about and
 * share no cached state. The last test uses neither and works on the real temporary folder.
 */
#include "perf/volume_kind.h"

#include <gtest/gtest.h>

#include "photo/mount_info.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// A facts source that answers the same for every path and notes each query.
struct FakeFacts {
  // nullopt stands for facts that could not be read. A test may change this between calls.
  std::optional<VolumeFacts> answer;
  std::vector<std::string> queried;
  VolumeFactsReader reader() {
    // The lambda holds `this`, so the fake must outlive the reader and stay where it is. Through
    // that pointer a later change of `answer` takes effect and each query lands in `queried`.
    return [this](const std::string& path) {
      queried.push_back(path);
      return answer;
    };
  }
};

// The same values as the first row of the table in DecisionFromFacts, which give internalDisk.
const VolumeFacts internalFacts{true, true, false};

TEST(VolumeKind, RawValues) {
  const std::pair<VolumeKind, std::string_view> cases[] = {{VolumeKind::internalDisk, "internal"},
                                                           {VolumeKind::external, "external"},
                                                           {VolumeKind::network, "network"},
                                                           {VolumeKind::unknown, "unknown"}};
  for (const auto& [kind, raw] : cases) {
    SCOPED_TRACE(raw);
    EXPECT_EQ(kind.rawValue(), raw);
    EXPECT_EQ(VolumeKind::fromRawValue(raw), kind);
  }
  // The raw text of internalDisk is "internal", so the enumerator's own name must not be accepted.
  EXPECT_FALSE(VolumeKind::fromRawValue("internalDisk"));
  EXPECT_FALSE(VolumeKind::fromRawValue(""));
}

TEST(VolumeKind, DecisionFromFacts) {
  const std::optional<bool> n;  // not available
  struct Case {
    VolumeFacts facts;
    VolumeKind kind;
  };
  // Rows that differ in one fact show its weight. {true, true, false} is internal but {true, true,
  // true} external, so a true third fact outweighs the second. With the first fact missing, {n,
  // true, n} still gives internalDisk, while {n, true, true} is too contradictory and gives
  // unknown.
  const Case cases[] = {
      {{true, true, false}, VolumeKind::internalDisk}, {{n, true, n}, VolumeKind::internalDisk},
      {{true, false, n}, VolumeKind::external},        {{true, true, true}, VolumeKind::external},
      {{n, true, true}, VolumeKind::unknown},          {{false, true, false}, VolumeKind::network},
      {{n, n, n}, VolumeKind::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind.rawValue()));
    EXPECT_EQ(VolumeKind::decide(c.facts), c.kind);
  }
}

TEST(VolumeKind, FactsOfMounts) {
  struct Case {
    const char* mountPoint;
    const char* fsType;
    bool removableDevice;
    VolumeKind kind;
  };
  // The card is external although its device is not flagged removable, so the mount point or file
  // system type must tell. The cifs share lies under /home, like an internal row, yet is network.
  const Case cases[] = {{"/", "ext4", false, VolumeKind::internalDisk},
                        {"/home", "btrfs", false, VolumeKind::internalDisk},
                        {"/media/ann/CARD", "vfat", false, VolumeKind::external},
                        {"/srv/usb", "exfat", true, VolumeKind::external},
                        {"/srv/nas", "nfs4", false, VolumeKind::network},
                        {"/home/ann/share", "cifs", false, VolumeKind::network}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountPoint);
    Mount m;
    m.mountPoint = c.mountPoint;
    m.fsType = c.fsType;
    m.removableDevice = c.removableDevice;
    EXPECT_EQ(VolumeKind::decide(VolumeFacts::of(m)), c.kind);
  }
}

TEST(VolumeKind, FilesAreCachedWithTheirFolder) {
  TempDir dir;
  std::string folder = dir.path().string();
  writeTestFile(dir.path() / "a.cr2", "x");
  FakeFacts facts{internalFacts, {}};
  OSAllocatorLockedCache cache;

  EXPECT_EQ(VolumeKind::classify(dir.path() / "a.cr2", facts.reader(), cache), VolumeKind::internalDisk);
  EXPECT_EQ(facts.queried, std::vector<std::string>{folder + "/a.cr2"});
  // The reader was asked about the file, but the result is stored under the folder, which is what
  // lets neighbours share it.
  EXPECT_EQ(cache.lookup(folder), VolumeKind::internalDisk);
  // The same file and its neighbours come from the cache.
  facts.answer = VolumeFacts{false, std::nullopt, std::nullopt};
  EXPECT_EQ(VolumeKind::classify(dir.path() / "a.cr2", facts.reader(), cache), VolumeKind::internalDisk);
  EXPECT_EQ(VolumeKind::classify(dir.path() / "b.cr2", facts.reader(), cache), VolumeKind::internalDisk);
  // Still the one query of the first call. b.cr2 was never written, so a missing file in a cached
  // folder needs no query either.
  EXPECT_EQ(facts.queried.size(), 1u);
}

TEST(VolumeKind, MissingDestinationIsClassifiedByItsFolder) {
  TempDir dir;
  FakeFacts facts{VolumeFacts{true, false, true}, {}};
  OSAllocatorLockedCache cache;
  // None of the last three components exists, so the reader must be asked about the nearest
  // ancestor that does, the temporary folder.
  std::filesystem::path target = dir.path() / "new" / "deeper" / "out.jpg";
  EXPECT_EQ(VolumeKind::classify(target, facts.reader(), cache), VolumeKind::external);
  EXPECT_EQ(facts.queried, std::vector<std::string>{dir.path().string()});
  EXPECT_EQ(cache.size(), 1u);  // only the destination itself
  EXPECT_EQ(cache.lookup(target.string()), VolumeKind::external);

  // A folder that exists is cached under itself only, not its parent.
  OSAllocatorLockedCache folderCache;
  EXPECT_EQ(VolumeKind::classify(dir.path(), facts.reader(), folderCache), VolumeKind::external);
  EXPECT_EQ(folderCache.size(), 1u);
}

TEST(VolumeKind, UnreadableFactsAreUnknownAndNotCached) {
  TempDir dir;
  FakeFacts facts{std::nullopt, {}};
  OSAllocatorLockedCache cache;
  EXPECT_EQ(VolumeKind::classify(dir.path(), facts.reader(), cache), VolumeKind::unknown);
  EXPECT_EQ(VolumeKind::classify(dir.path(), facts.reader(), cache), VolumeKind::unknown);
  // Two queries show that the failure was not stored; a cached unknown would hide facts that
  // become readable later.
  EXPECT_EQ(facts.queried.size(), 2u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(VolumeKind, CacheEmptiesWhenFull) {
  OSAllocatorLockedCache cache;
  for (std::size_t i = 0; i < OSAllocatorLockedCache::capacity; ++i) {
    cache.store("/p" + std::to_string(i), VolumeKind::external);
  }
  EXPECT_EQ(cache.size(), 512u);
  // The keys "/p0" to "/p511" fill the cache exactly. One more new key drops all 512 instead of a
  // single old one, so only "/next" remains.
  cache.store("/next", VolumeKind::network);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.lookup("/next"), VolumeKind::network);
  EXPECT_FALSE(cache.lookup("/p0"));
}

TEST(VolumeKind, RouteTagOfRealPaths) {
  // Both ends on the file system of the test's temporary folder, which is a
  // local mount; whatever its kind, the tag names it twice.
  TempDir dir;
  writeTestFile(dir.path() / "src.cr2", "x");
  VolumeKind kind = VolumeKind::classify(dir.path());
  EXPECT_NE(kind, VolumeKind::network);
  // The folder "out" does not exist, so the destination's half of the tag relies on an existing
  // ancestor. On an internal disk the result is "internal>internal".
  std::string tag = VolumeKind::routeTag(dir.path() / "src.cr2", dir.path() / "out" / "dst.cr2");
  EXPECT_EQ(tag, std::string(kind.rawValue()) + ">" + std::string(kind.rawValue()));
}

}  // namespace
}  // namespace zelto
