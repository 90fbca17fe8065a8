/*
 * Exercises the denoised-image cache from key to file and back, on small generated textures in a
 * temporary home. The fixture supplies the device, the cache folder, source files with their keys,
 * and options that keep the machine's own memory state out of the results. The tests follow a
 * texture through a queued write, a file on disk and a reload by a second cache with empty memory.
 * Writes run on a queue, so a test that stores a texture and then looks at its file first calls
 * waitUntilIdle. Eviction, disk clean-up, refused folders and damaged files are checked on the
 * same path.
 */
#include "export/denoise_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/core/fnv1a.h"
#include "recipe/half_float.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

using namespace std::chrono_literals;

class DenoiseCacheTest : public testing::Test {
 protected:
  // Declared before `folder`, which is built from its path; members are initialised in this order.
  TempHome home;
  std::shared_ptr<Device> device = Device::createDefault();
  // Apart from the source files, which lie directly in the home, so files() lists only what a
  // cache wrote.
  std::filesystem::path folder = home.path() / "cache";

  DenoiseCache::Options options(std::optional<std::int64_t> budget = std::nullopt) {
    DenoiseCache::Options o;
    o.budgetBytes = budget;
    o.directory = folder;
    // Pressure is read from a path with no file rather than the machine's own meminfo, so a busy
    // host should not empty a cache halfway through a test.
    o.pressure = {"", "/nonexistent/meminfo", 1000ms, std::nullopt};
    return o;
  }
  /// An rgba16Float texture of a smooth seeded pattern.
  std::shared_ptr<Texture> texture(int w, int h, unsigned seed = 1) {
    auto t = device->makeTexture({PixelFormat::rgba16Float, w, h, usageShaderRead});
    std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) {
      // Channel c holds values from c up to c + 1, so swapped channels would show. With seed 1 the
      // first pixel's red is 13/97 and its green 1 + 13/97; seed 2 starts at 26/97, which makes
      // two seeds differ in their bytes.
      px[i] = halfBitsFromFloat(static_cast<float>((i / 4 + seed * 13) % 97) / 97.0f + static_cast<float>(i % 4));
    }
    t->replace(px.data(), static_cast<std::size_t>(w) * 8);
    return t;
  }
  /// A source file and the key of a w x h float texture from it.
  DenoiseCache::Key key(const std::string& name, int w, int h, std::int64_t photo = 1) {
    // The file has to exist before its fingerprint is taken, and rewriting it under the same name
    // can change the modification time and with it the key. Call this once per name and keep the
    // result.
    writeTestFile(home.path() / name, "raw " + name);
    return {photo, true, w, h, DenoiseCache::fingerprint(home.path() / name)};
  }
  std::vector<std::filesystem::path> files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error code makes a folder that does not exist yet give an empty list instead of an
    // exception. The order of the entries is unspecified, so tests index the list only after
    // checking that it holds one file.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
  }
};

TEST_F(DenoiseCacheTest, FingerprintAndFileName) {
  const auto file = home.path() / "IMG_1.CR2";
  writeTestFile(file, "12345");
  // Access time, then modification time. 1700000000 s and 123456789 ns must come out as
  // 1700000000123 ms, with the rest cut off.
  const timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(file.string())));
  const std::string fp = std::string(hash) + "-5-1700000000123";
  EXPECT_EQ(DenoiseCache::fingerprint(file), fp);
  EXPECT_EQ(DenoiseCache::fileName({7, true, 64, 32, fp}), fp + "-64x32-f-v3.zdn");
  EXPECT_EQ(DenoiseCache::fileName({7, false, 3, 2, fp}), fp + "-3x2-u-v3.zdn");
  // The stand-in's files keep their names; a model's result has a name of its own.
  EXPECT_EQ(DenoiseCache::fileName({7, true, 64, 32, fp, kStandInDenoiser}), fp + "-64x32-f-v3.zdn");
  EXPECT_EQ(DenoiseCache::fileName({7, true, 64, 32, fp, "model-" + fp}), fp + "-64x32-f-model-" + fp + "-v3.zdn");
  EXPECT_FALSE(DenoiseCache::fingerprint(home.path() / "missing"));
  EXPECT_EQ(DenoiseCache::defaultDirectory(), home.path() / ".cache/Zelto/denoise");
  // An eighth of 4 GiB is 512 MiB and is raised to 1 GiB; 16 GiB gives 2 GiB unchanged; 64 GiB
  // would give 8 GiB and is held at 4.
  EXPECT_EQ(DenoiseCache::memoryBudgetFor({4ull << 30}), 1ll << 30);
  EXPECT_EQ(DenoiseCache::memoryBudgetFor({16ull << 30}), 2ll << 30);
  EXPECT_EQ(DenoiseCache::memoryBudgetFor({64ull << 30}), 4ll << 30);
  const MemoryLimit held{64ull << 30, MemoryGroup{"/g", 2, 3ull << 29}};  // inside 1.5 GiB
  // The 1 GiB minimum must not apply inside a limit: an eighth of even the whole 1.5 GiB is only
  // 192 MiB.
  EXPECT_EQ(DenoiseCache::memoryBudgetFor(held), static_cast<std::int64_t>(held.cacheBytes() / 8));
}

TEST_F(DenoiseCacheTest, StoresAndReadsBackThroughANewCacheInAPrivateFolder) {
  // 257 rows make one full band and a second of a single row, so the round trip crosses a band
  // border.
  const auto k = key("a.cr2", 20, 257);
  auto t = texture(20, 257);
  {
    DenoiseCache cache(options());
    cache.store(t, k);
    EXPECT_EQ(cache.cachedTexture(k), t);
    cache.waitUntilIdle();
  }
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0].filename(), DenoiseCache::fileName(k));
  ASSERT_EQ(stat(files()[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  DenoiseCache again(options());
  // A new cache starts with empty memory, and this call never looks at the disk, so it misses
  // although the file is there. The next call reads the file and keeps the texture, which is why
  // the later fetch returns the very same pointer.
  EXPECT_FALSE(again.cachedTexture(k));
  auto read = again.texture(k, device);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->readBytes(), t->readBytes());
  EXPECT_EQ(again.memoryEntryCount(), 1u);
  EXPECT_EQ(again.fetchTexture(k, device).get(), read);  // from memory now
  DenoiseCache::Key other = k;
  other.width = 21;
  EXPECT_FALSE(again.texture(other, device));
  DenoiseCache::Key byModel = k;  // the stored result is the stand-in's
  byModel.denoiser = "model-0123456789abcdef-10-20";
  EXPECT_FALSE(again.cachedTexture(byModel));
  EXPECT_FALSE(again.texture(byModel, device)) << "an estimate is not a model's result";
  // Without a fingerprint there is no file to look for, and the entry in memory does not match
  // either, since the fingerprint is part of the key.
  EXPECT_FALSE(again.fetchTexture(DenoiseCache::Key{1, true, 20, 257, std::nullopt}, device).get());
}

TEST_F(DenoiseCacheTest, BandsOfTwoHundredFiftySixRowsCheckedByPythonAndZstd) {
  if (std::system("command -v python3 >/dev/null && command -v zstd >/dev/null") != 0) {
    GTEST_SKIP() << "python3 and zstd are needed for the independent check";
  }
  DenoiseCache cache(options());
  // One python3 run for all files: it starts slowly here.
  const std::string script = R"(
import struct, subprocess, sys
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    magic, w, h, r = data[:4], *struct.unpack('<III', data[4:16])
    at, out = 16, []
    while at < len(data):
        n, = struct.unpack('<I', data[at:at + 4])
        block = data[at + 4:at + 4 + n]
        at += 4 + n
        out.append(len(subprocess.run(['zstd', '-d', '-c'], input=block, capture_output=True, check=True).stdout))
    print(magic.decode(), w, h, r, *out)
)";
  writeTestFile(home.path() / "check.py", script);
  std::string cmd = "python3 " + (home.path() / "check.py").string();
  // A single row, exactly one full band, and one row more than a band.
  for (int h : {1, 256, 257}) {
    const auto file = folder / ("h" + std::to_string(h) + ".zdn");
    cache.writeFile(*texture(6, h), file);
    cmd += " " + file.string();
  }
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string got;
  char line[256];
  while (fgets(line, sizeof line, p)) got += line;
  pclose(p);
  // A row is 6 x 8 = 48 bytes, so a full band unpacks to 256 x 48 = 12288. The header says 256
  // rows per band even when the image has fewer.
  EXPECT_EQ(got, "ZDN1 6 1 256 48\nZDN1 6 256 256 12288\nZDN1 6 257 256 12288 48\n");
}

TEST_F(DenoiseCacheTest, MemoryBudgetStoringTwiceAndPressure) {
  DenoiseCache::Options o = options(20 * 10 * 8);  // one 20 x 10 texture
  const auto meminfo = home.path() / "meminfo";
  writeTestFile(meminfo, "MemTotal: 1000 kB\nMemAvailable: 900 kB\n");
  o.pressure = {"", meminfo.string(), 5ms, std::nullopt};
  DenoiseCache cache(o);
  const auto a = key("a.cr2", 20, 10), b = key("b.cr2", 20, 10);
  // 40 x 40 x 8 = 12800 bytes against a budget of 1600. The next store adds 1600 more, so the
  // older entry goes and the new one fits exactly.
  cache.store(texture(40, 40), a);  // alone above the budget: kept
  EXPECT_EQ(cache.memoryEntryCount(), 1u);
  auto first = texture(20, 10, 1), second = texture(20, 10, 2);
  cache.store(first, b);
  EXPECT_EQ(cache.memoryEntryCount(), 1u);  // a evicted
  EXPECT_FALSE(cache.cachedTexture(a));
  // The same key again replaces the texture in memory but not the file. From here the two differ,
  // which shows below where a result came from.
  cache.store(second, b);
  EXPECT_EQ(cache.cachedTexture(b), second);
  cache.waitUntilIdle();
  const auto file = folder / DenoiseCache::fileName(b);
  // The file of the first store stays.
  EXPECT_EQ(DenoiseCache::readFile(file, 20, 10, *device)->readBytes(), first->readBytes());

  writeTestFile(meminfo, "MemTotal: 1000 kB\nMemAvailable: 20 kB\n");
  // The monitor empties the cache on its own thread, so the count is polled. The reload then
  // brings back the first texture, proof that it came from disk.
  testing_support::pollUntil([&] { return cache.memoryEntryCount() == 0; });
  EXPECT_EQ(cache.memoryEntryCount(), 0u);
  auto reloaded = cache.texture(b, device);
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->readBytes(), first->readBytes());
}

TEST_F(DenoiseCacheTest, DiskBudgetBelowOneFileKeepsTheNewestAndForeignFoldersAreRefused) {
  DenoiseCache cache(options());
  // Every file is above this budget, so each clean-up leaves one file.
  cache.setDiskBudgetBytes(1);
  const auto a = key("a.cr2", 8, 8), b = key("b.cr2", 8, 8);
  cache.store(texture(8, 8), a);
  cache.waitUntilIdle();
  // The clean-up orders files by modification time; the pause keeps the two times apart, as with
  // equal ones either file could be the one to go.
  std::this_thread::sleep_for(10ms);
  cache.store(texture(8, 8), b);
  cache.waitUntilIdle();
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0].filename(), DenoiseCache::fileName(b));

  // A folder that is a link is neither written nor read.
  const auto elsewhere = home.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, home.path() / "link");
  DenoiseCache::Options o = options();
  o.directory = home.path() / "link";
  DenoiseCache linked(o);
  linked.store(texture(8, 8), a);
  linked.waitUntilIdle();
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  linked.purgeMemory();
  // A complete file under the right name now lies behind the link, so the folder being a link is
  // the only reason left for a miss.
  std::filesystem::copy(folder / DenoiseCache::fileName(b), elsewhere);
  EXPECT_FALSE(linked.texture(b, device));
}

TEST_F(DenoiseCacheTest, DamagedFilesAreMissesNeverCrashes) {
  DenoiseCache cache(options());
  const auto good = folder / "good.zdn";
  // 260 rows give two bands, of 256 and 4 rows, so the cuts below also fall inside the second
  // length and its data.
  cache.writeFile(*texture(8, 260), good);
  const std::string bytes = readTestFile(good);
  ASSERT_GT(bytes.size(), 40u);
  // The loop below reads the file once for every byte of its length, so this bound also keeps it
  // short. Unpacked, the pixels would take 16640 bytes.
  ASSERT_LT(bytes.size(), 4000u);
  ASSERT_TRUE(DenoiseCache::readFile(good, 8, 260, *device));
  EXPECT_FALSE(DenoiseCache::readFile(good, 8, 259, *device));  // other size
  const auto bad = folder / "bad.zdn";
  writeTestFile(bad, bytes);
  // Runs from one byte short down to an empty file. Each step only shortens the same file, so it
  // need not be written again.
  for (std::size_t cut = bytes.size(); cut-- > 0;) {
    std::filesystem::resize_file(bad, cut);
    ASSERT_FALSE(DenoiseCache::readFile(bad, 8, 260, *device)) << "cut at " << cut;
  }
  // Overwrites one little-endian integer in a fresh copy of the good file, so each case has a
  // single wrong field. Offset 12 is the rows per band and 16 the first band's length.
  auto patched = [&](std::size_t at, std::uint32_t v) {
    std::string b = bytes;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    writeTestFile(bad, b);
    return DenoiseCache::readFile(bad, 8, 260, *device);
  };
  EXPECT_FALSE(patched(12, 0));             // zero rows per band
  EXPECT_FALSE(patched(12, 128));           // bands of another size
  EXPECT_FALSE(patched(16, 0));             // zero length
  // Added to the data offset 20 in 32 bits, this length would wrap round to 4 and seem to fit.
  EXPECT_FALSE(patched(16, 0xFFFFFFF0u));   // band table outside the file
  std::string garbage = bytes;
  for (std::size_t i = 20; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7);
  writeTestFile(bad, garbage);
  EXPECT_FALSE(DenoiseCache::readFile(bad, 8, 260, *device));  // failed decompression
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::string noise(bytes.size(), '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    if (round % 2) noise.replace(0, 16, bytes.substr(0, 16));  // a good header over random bands
    writeTestFile(bad, noise);
    EXPECT_FALSE(DenoiseCache::readFile(bad, 8, 260, *device));
  }
}

}  // namespace
}  // namespace zelto
