/*
 * Compares digests with fixed SHA-256 values, then checks that hashing in pieces, in one call and
 * from a file agree. The file cases work in a temporary folder.
 */
#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Only a prefix goes into the trace, since one input is a million characters long.
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(sha256Hex(c.input), c.hex);
  }
}

TEST(Sha256, StreamedEqualsWholeAndFileEqualsBytes) {
  std::string bytes;
  for (int i = 0; i < 3'000'000; ++i) bytes += static_cast<char>(i * 7);
  Sha256 h;
  // 12345 is no multiple of the 64-byte block, so pieces end inside blocks; substr shortens the
  // last one to the 165 bytes left after 243 full pieces.
  for (size_t i = 0; i < bytes.size(); i += 12345) h.update(std::string_view(bytes).substr(i, 12345));
  std::string streamed = h.finalHex();
  EXPECT_EQ(streamed, sha256Hex(bytes));
  EXPECT_EQ(h.finalHex(), sha256Hex(""));  // final resets

  TempDir dir;
  writeTestFile(dir.path() / "f.bin", bytes);
  EXPECT_EQ(sha256HexOfFile(dir.path() / "f.bin"), streamed);
  EXPECT_THROW(sha256HexOfFile(dir.path() / "missing"), FsError);
}

}  // namespace
}  // namespace zelto
