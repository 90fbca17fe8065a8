/*
 * Exercises a ProfileStore against real files in a temporary directory, with small camera profiles
 * assembled in memory by TiffBuilder. The tests follow a profile from add or importProfile through
 * list, load and look to remove, and check the StoreError case on each refusal. Stored files are
 * named by an id computed from their bytes plus ".dcp", so tests can damage, plant or block one by
 * building its path. The quarantine test runs as one sequence: later expectations rely on the
 * files that earlier steps moved aside.
 */
#include "profiles/profile_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "profiles/testing/tiff_builder.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using testing::TiffBuilder;

// The zero is appended here because addText stores text as given. An empty name leaves tag 50936
// out altogether, so the store has to make up a name. Changing either argument changes the bytes
// and with them the id.
std::string profileBytes(const std::string& name, float scale = 1) {
  TiffBuilder t;
  if (!name.empty()) t.addText(0, 50936, name + '\0');
  t.addText(0, 50708, std::string("Cam\0", 4));
  t.addFloats(0, 50721, {scale, 0, 0, 0, scale, 0, 0, 0, scale});
  return t.build();
}

// Carries a matrix and the two-point curve (0,0), (1,1), but neither tag 50936 nor a camera model.
// LooksForReferences needs it because a profile from profileBytes yields no look.
std::string profileWithLook() {
  TiffBuilder t;
  t.addFloats(0, 50964, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  t.addFloats(0, 50940, {0, 0, 1, 1});
  return t.build();
}

// Each test gets a new fixture and so its own directory. `dir` must stay declared before `store`,
// whose initializer uses its path. The CameraProfiles subdirectory is not created here.
class ProfileStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  ProfileStore store{dir.path() / "CameraProfiles"};
  std::filesystem::path quarantine() const { return store.directory() / "quarantine"; }
};

TEST_F(ProfileStoreTest, AddListLoadRemove) {
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(std::filesystem::exists(store.directory()));  // listing creates nothing

  const ProfileStore::Entry beta = store.add(profileBytes("beta"));
  const ProfileStore::Entry alpha = store.add(profileBytes("alpha"));
  const ProfileStore::Entry alphaUpper = store.add(profileBytes("Alpha"));
  const ProfileStore::Entry unnamed = store.add(profileBytes("", 2));
  // Without a name in the file, the entry is called by the first 8 characters of its id.
  EXPECT_EQ(unnamed.name, unnamed.id.substr(0, 8));
  EXPECT_EQ(beta.cameraModel, "Cam");
  EXPECT_EQ(beta.id, ProfileStore::id(profileBytes("beta")));

  // The modification time is taken before the second add, since a rewrite with identical bytes
  // would otherwise go unnoticed.
  const auto before = std::filesystem::last_write_time(store.directory() / (beta.id + ".dcp"));
  EXPECT_EQ(store.add(profileBytes("beta")), beta);  // the same bytes: one file, untouched
  EXPECT_EQ(std::filesystem::last_write_time(store.directory() / (beta.id + ".dcp")), before);

  std::vector<ProfileStore::Entry> listed = store.list();
  ASSERT_EQ(listed.size(), 4u);
  std::erase(listed, unnamed);  // its name is a hex prefix; where it sorts depends on the digest
  ASSERT_EQ(listed.size(), 3u);
  // "alpha" and "Alpha" tie when compared without case, so the smaller id comes first. The ids are
  // digests, so the expected order is worked out here instead of being written down.
  const auto [firstAlpha, secondAlpha] = alpha.id < alphaUpper.id ? std::pair(alpha, alphaUpper) : std::pair(alphaUpper, alpha);
  EXPECT_EQ(listed[0], firstAlpha);
  EXPECT_EQ(listed[1], secondAlpha);
  EXPECT_EQ(listed[2], beta);

  EXPECT_EQ(store.load(beta.id).name, "beta");
  EXPECT_TRUE(store.contains(beta.id));
  store.remove(beta.id);
  EXPECT_FALSE(store.contains(beta.id));
  // Three ids that name nothing: the one just removed, one that is a character short, and one in
  // upper case. All of them must give notFound, so a malformed id is reported like an absent one.
  for (const std::string& bad : {beta.id, beta.id.substr(1), std::string(64, 'A')}) {
    try {
      store.remove(bad);
      ADD_FAILURE();
    } catch (const ProfileStore::StoreError& e) {
      EXPECT_EQ(e.kase, ProfileStore::StoreError::Case::notFound);
    }
  }
}

TEST_F(ProfileStoreTest, LoadTellsMissingFromUnreadable) {
  const ProfileStore::Entry gone = store.add(profileBytes("gone"));
  store.remove(gone.id);
  const std::string blockedID = ProfileStore::id("blocked");
  // A directory sits where the profile file would be. The path exists but cannot be read as a
  // file, which must give io and not notFound.
  std::filesystem::create_directories(store.directory() / (blockedID + ".dcp"));
  for (const auto& [id, kase] : {std::pair{gone.id, ProfileStore::StoreError::Case::notFound},
                                 std::pair{blockedID, ProfileStore::StoreError::Case::io}}) {
    try {
      (void)store.load(id);
      ADD_FAILURE() << id;
    } catch (const ProfileStore::StoreError& e) {
      EXPECT_EQ(e.kase, kase) << e.what();
    }
  }
  // An io failure leaves the path alone; only content found to be invalid is moved to quarantine.
  EXPECT_TRUE(std::filesystem::is_directory(store.directory() / (blockedID + ".dcp")));
}

TEST_F(ProfileStoreTest, ImportRefusesBadFiles) {
  // One byte over the limit. The content is not TIFF either, so getting tooLarge shows that size
  // is judged before the header.
  writeTestFile(dir.path() / "big.dcp", std::string(ProfileStore::maxBytes + 1, 'x'));
  // Five bytes are fewer than the 8-byte header, so the reader reports truncated before it looks
  // at the byte order.
  writeTestFile(dir.path() / "text.dcp", "hello");
  struct Case {
    std::filesystem::path file;
    ProfileStore::StoreError::Case kase;
    std::optional<DCPError::Case> parse;
    std::string text;
  };
  const Case cases[] = {
      {dir.path() / "big.dcp", ProfileStore::StoreError::Case::invalid, DCPError::Case::tooLarge, ""},
      {dir.path() / "text.dcp", ProfileStore::StoreError::Case::invalid, DCPError::Case::truncated, ""},
      {dir.path() / "missing.dcp", ProfileStore::StoreError::Case::io, std::nullopt, "cannot read missing.dcp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename());
    try {
      (void)store.importProfile(c.file);
      ADD_FAILURE();
    } catch (const ProfileStore::StoreError& e) {
      EXPECT_EQ(e.kase, c.kase);
      // Only an invalid file carries a parse error. The io case must have none, which the nullopt
      // in its row stands for.
      EXPECT_EQ(e.parseError ? std::optional(e.parseError->kase) : std::nullopt, c.parse);
      // An empty text in a row means the message is not compared.
      if (!c.text.empty()) {
        EXPECT_EQ(std::string(e.what()), c.text);
      }
    }
  }
  writeTestFile(dir.path() / "good.dcp", profileBytes("good"));
  EXPECT_EQ(store.importProfile(dir.path() / "good.dcp").name, "good");
}

TEST_F(ProfileStoreTest, QuarantineMovesAsideAndNeverDeletes) {
  const ProfileStore::Entry kept = store.add(profileBytes("kept"));
  const ProfileStore::Entry damaged = store.add(profileBytes("damaged"));
  const std::filesystem::path damagedPath = store.directory() / (damaged.id + ".dcp");
  std::string bytes = readTestFile(damagedPath);
  // Flips the lowest bit of the last byte, which is the top byte of the matrix's final
  // little-endian float: 0x3F800000 (1.0) becomes 0x3E800000 (0.25). The file keeps its length and
  // structure, so only comparing the digest with the name reveals the change.
  bytes[bytes.size() - 1] ^= 1;
  writeTestFile(damagedPath, bytes);

  // load notices the changed byte first.
  try {
    (void)store.load(damaged.id);
    ADD_FAILURE();
  } catch (const ProfileStore::StoreError& e) {
    EXPECT_EQ(e.kase, ProfileStore::StoreError::Case::invalid);
    EXPECT_EQ(e.parseError->kase, DCPError::Case::badHeader);
  }
  EXPECT_EQ(readTestFile(quarantine() / (damaged.id + ".dcp")), bytes);

  // A second bad file of the same name keeps the first one.
  writeTestFile(damagedPath, "second bad copy");
  writeTestFile(store.directory() / "x.dcp", "not a profile");
  // The content is a valid profile, but the name is not its id, so it must be moved too.
  writeTestFile(store.directory() / (std::string(64, 'A') + ".dcp"), profileBytes("upper"));
  writeTestFile(store.directory() / "notes.txt", "left alone");
  // The extension match is case-sensitive: ".DCP" is not treated as a profile and stays in place,
  // like the text file.
  writeTestFile(store.directory() / "shout.DCP", "left alone");
  // Listing does the cleaning up: it returns just the intact entry and moves the three bad .dcp
  // files as a side effect, which the next checks look at.
  EXPECT_EQ(store.list(), (std::vector<ProfileStore::Entry>{kept}));
  EXPECT_EQ(readTestFile(quarantine() / (damaged.id + ".dcp")), bytes);
  // The name was already taken in quarantine, so the newcomer gets the suffix "-2" and the first
  // file keeps its bytes.
  EXPECT_EQ(readTestFile(quarantine() / (damaged.id + "-2.dcp")), "second bad copy");
  EXPECT_TRUE(std::filesystem::exists(quarantine() / "x.dcp"));
  EXPECT_TRUE(std::filesystem::exists(quarantine() / (std::string(64, 'A') + ".dcp")));
  EXPECT_TRUE(std::filesystem::exists(store.directory() / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(store.directory() / "shout.DCP"));
  EXPECT_THROW((void)store.load(damaged.id), ProfileStore::StoreError);

  // When the move cannot happen the file stays where it is.
  if (::geteuid() != 0) {
    // Without write permission on the quarantine directory nothing can be moved into it. Root
    // ignores permission bits, hence the test on the user id. The bad file must still be left out
    // of the list, and the mode is restored afterwards so the directory can be changed again.
    writeTestFile(store.directory() / "y.dcp", "bad");
    ::chmod(quarantine().c_str(), 0500);
    EXPECT_EQ(store.list().size(), 1u);
    ::chmod(quarantine().c_str(), 0700);
    EXPECT_EQ(readTestFile(store.directory() / "y.dcp"), "bad");
  }
}

TEST_F(ProfileStoreTest, LooksForReferences) {
  EXPECT_FALSE(store.look(ProfileRef{}));
  EXPECT_TRUE(store.look(ProfileRef::builtin("Vivid")));
  EXPECT_FALSE(store.look(ProfileRef::builtin("Neutral")));
  const ProfileStore::Entry matrices = store.add(profileBytes("matrices only"));
  EXPECT_FALSE(store.look(ProfileRef::user(matrices.id, "m")));  // an empty look
  const ProfileStore::Entry withLook = store.add(profileWithLook());
  const std::optional<ProfileLook> look =
      store.look(ProfileRef::user(withLook.id, "l"), std::array<float, 3>{1, 1, 1});
  ASSERT_TRUE(look);
  EXPECT_TRUE(look->forwardMatrix && look->toneCurve);
  store.remove(withLook.id);
  // A reference to a removed profile gives an empty result, whereas load throws for the same id.
  EXPECT_FALSE(store.look(ProfileRef::user(withLook.id, "l")));
}

}  // namespace
}  // namespace zelto
