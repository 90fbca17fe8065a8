/*
 * Pins the fingerprint to fixed digests, to the exact bytes that go into it, and to its refusal of
 * anything but regular files. Expected values are assembled from the size prefix and slices of
 * generated content, then hashed in one go with `sha256Hex`.
 */
#include "files/partial_hash.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/crypto/sha256.h"
#include "platform/fs/fs_error.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

std::string sizePrefix(std::uint64_t n) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  return s;
}

// i * 31 alone repeats every 256 bytes, so blocks 65,536 bytes apart would be equal; the i / 7
// term makes them differ and a wrong offset visible.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
  return s;
}

TEST(PartialHashTest, KnownFingerprints) {
  TempDir dir;
  writeTestFile(dir.path() / "empty", "");
  writeTestFile(dir.path() / "abc", "abc");
  // Even an empty file feeds eight zero bytes, its size, into the hash.
  EXPECT_EQ(PartialHash::compute(dir.path() / "empty"),
            "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
  EXPECT_EQ(PartialHash::compute(dir.path() / "abc"),
            "ce91dc5eec0139adf091900d225971d6ad246a845bad791b5693a9d0d55dd391");
}

TEST(PartialHashTest, PiecesAtTheDocumentedOffsets) {
  TempDir dir;
  // Three times 65,536, the largest size hashed whole.
  const auto whole = pattern(196'608);
  writeTestFile(dir.path() / "whole", whole);
  EXPECT_EQ(PartialHash::compute(dir.path() / "whole"), sha256Hex(sizePrefix(196'608) + whole));
  const auto big = pattern(196'609);
  writeTestFile(dir.path() / "big", big);
  // The middle starts at 131,073 / 2, rounded down to 65,536; the byte at 131,072 falls between
  // the pieces.
  const std::string expected = sizePrefix(196'609) + big.substr(0, 65'536) +
                               big.substr(65'536, 65'536) + big.substr(131'073, 65'536);
  EXPECT_EQ(PartialHash::compute(dir.path() / "big"), sha256Hex(expected));

  // Bytes outside the pieces do not matter; the size does.
  auto large = pattern(1'000'000);
  writeTestFile(dir.path() / "l1", large);
  // The middle piece of 1,000,000 bytes starts at 467,232, so offset 300,000 lies in the first
  // gap.
  large[300'000] ^= 0x55;
  writeTestFile(dir.path() / "l2", large);
  EXPECT_EQ(PartialHash::compute(dir.path() / "l1"), PartialHash::compute(dir.path() / "l2"));
  writeTestFile(dir.path() / "l3", large + "x");
  EXPECT_NE(PartialHash::compute(dir.path() / "l2"), PartialHash::compute(dir.path() / "l3"));
}

// A missing file, and a name that is no regular file (a pipe nobody writes,
// a link to a device), fail at once instead of waiting or reading without end.
TEST(PartialHashTest, MissingAndSpecialFilesThrowAtOnce) {
  TempDir dir;
  NamedPipe pipe(dir.path() / "pipe.cr2");
  fs::create_symlink("/dev/zero", dir.path() / "zero.cr2");
  for (const fs::path& file : {fs::path("/nonexistent/file.cr2"), dir.path() / "pipe.cr2", dir.path() / "zero.cr2"}) {
    SCOPED_TRACE(file);
    // Hashing on another thread turns a blocked open or an endless read into a timeout.
    auto hashed = std::async(std::launch::async, [&] { EXPECT_THROW(PartialHash::compute(file), FsError); });
    const bool ended = hashed.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
    // A future from `std::async` waits for its task when destroyed, so a hash stuck on the pipe
    // must be let go or the test would never end.
    if (!ended) pipe.release();
    EXPECT_TRUE(ended) << "the hash waited on the file";
  }
}

}  // namespace
}  // namespace zelto
