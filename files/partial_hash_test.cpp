#include "files/partial_hash.h"

#include <gtest/gtest.h>

#include "platform/crypto/sha256.h"
#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

std::string sizePrefix(std::uint64_t n) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  return s;
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
  return s;
}

TEST(PartialHashTest, KnownFingerprints) {
  TempDir dir;
  writeTestFile(dir.path() / "empty", "");
  writeTestFile(dir.path() / "abc", "abc");
  EXPECT_EQ(PartialHash::compute(dir.path() / "empty"),
            "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
  EXPECT_EQ(PartialHash::compute(dir.path() / "abc"),
            "ce91dc5eec0139adf091900d225971d6ad246a845bad791b5693a9d0d55dd391");
}

TEST(PartialHashTest, PiecesAtTheDocumentedOffsets) {
  TempDir dir;
  const auto whole = pattern(196'608);
  writeTestFile(dir.path() / "whole", whole);
  EXPECT_EQ(PartialHash::compute(dir.path() / "whole"), sha256Hex(sizePrefix(196'608) + whole));
  const auto big = pattern(196'609);
  writeTestFile(dir.path() / "big", big);
  const std::string expected = sizePrefix(196'609) + big.substr(0, 65'536) +
                               big.substr(65'536, 65'536) + big.substr(131'073, 65'536);
  EXPECT_EQ(PartialHash::compute(dir.path() / "big"), sha256Hex(expected));

  // Bytes outside the pieces do not matter; the size does.
  auto large = pattern(1'000'000);
  writeTestFile(dir.path() / "l1", large);
  large[300'000] ^= 0x55;
  writeTestFile(dir.path() / "l2", large);
  EXPECT_EQ(PartialHash::compute(dir.path() / "l1"), PartialHash::compute(dir.path() / "l2"));
  writeTestFile(dir.path() / "l3", large + "x");
  EXPECT_NE(PartialHash::compute(dir.path() / "l2"), PartialHash::compute(dir.path() / "l3"));
}

TEST(PartialHashTest, MissingFileThrows) {
  EXPECT_THROW(PartialHash::compute("/nonexistent/file.cr2"), FsError);
}

}  // namespace
}  // namespace zelto
