/*
 * Runs the move on real files in a temporary folder, first towards a taken name and then a free
 * one, through the errno form and the throwing form.
 */
#include "platform/fs/no_replace_rename.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"

namespace zelto {

TEST(NoReplaceRename, MovesIntoPlaceAndNeverReplaces) {
  TempDir dir;
  writeTestFile(dir.path() / "tmp", "new");
  writeTestFile(dir.path() / "taken", "old");
  EXPECT_EQ(renameNoReplaceErrno(dir.path() / "tmp", dir.path() / "taken"), EEXIST);
  EXPECT_EQ(readTestFile(dir.path() / "taken"), "old");
  // A refused move must leave its source alone; the last move below still needs it.
  EXPECT_EQ(readTestFile(dir.path() / "tmp"), "new");
  try {
    renameNoReplace(dir.path() / "tmp", dir.path() / "taken");
    FAIL();
  } catch (const FsError& e) {
    EXPECT_EQ(e.kase, FsError::Case::alreadyExists);
  }
  renameNoReplace(dir.path() / "tmp", dir.path() / "free");
  EXPECT_EQ(readTestFile(dir.path() / "free"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp"));
}

}  // namespace zelto
