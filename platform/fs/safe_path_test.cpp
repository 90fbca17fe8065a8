/*
 * Table tests for the two lexical path checks, one row for each form of name, with no files on
 * disk. A SCOPED_TRACE names the row in a failure message.
 */
#include "platform/fs/safe_path.h"

#include <gtest/gtest.h>

#include "platform/fs/fs_error.h"

namespace zelto {
namespace {

TEST(JoinInside, KeepsNamesInsideTheBase) {
  struct Case {
    std::string_view relative;
    const char* expected;  // nullptr: refused
  };
  // The explicit length 3 keeps the NUL inside the view; built from the bare literal it would end
  // at "a" and be accepted.
  const Case cases[] = {
      {"2026/2026-03-01", "/out/2026/2026-03-01"},
      {"a/./b", "/out/a/b"},
      {"a/../b", "/out/b"},
      {"a/b/../../c", "/out/c"},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"/etc/passwd", nullptr},
      {"", nullptr},
      {std::string_view("a\0b", 3), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relative));
    if (c.expected) {
      EXPECT_EQ(joinInside("/out", c.relative), std::filesystem::path(c.expected));
    } else {
      try {
        (void)joinInside("/out", c.relative);
        // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
        ADD_FAILURE() << "accepted";
      } catch (const FsError& e) {
        EXPECT_EQ(e.kase, FsError::Case::escapesBase);
      }
    }
  }
}

TEST(IsInsideFolder, ComparesWholeComponentsCaseSensitively) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  // The "../New" row shows that normalising comes first: its text begins with the folder, yet it
  // means "/Photos/New/a". A path equal to the folder counts as inside, its parent does not.
  const Case cases[] = {
      {"/Photos/Old/a.cr2", "/Photos/Old", true},
      {"/Photos/Old", "/Photos/Old", true},
      {"/Photos/Old/a.cr2", "/Photos/Old/", true},
      {"/Photos/Older/a.cr2", "/Photos/Old", false},
      {"/photos/old/a.cr2", "/Photos/Old", false},
      {"/Photos", "/Photos/Old", false},
      {"/Photos/Old/../New/a", "/Photos/Old", false},
      {"/Photos/Old/a.cr2", "", false},  // an empty folder holds nothing
      {"", "", false},
      {"a", ".", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isInsideFolder(c.path, c.folder), c.inside);
  }
}

}  // namespace
}  // namespace zelto
