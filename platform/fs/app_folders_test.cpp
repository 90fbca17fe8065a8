/*
 * Checks which folders AppFolders derives from the environment and what ensureFolder creates or
 * refuses. The AppFolders tests set up a temporary home first, then call fromEnvironment() and
 * compare paths; a later change to a variable or to user-dirs.dirs needs another call to show. The
 * ensureFolder tests work on real folders, with the read-only case run as an ordinary user.
 */
#include "platform/fs/app_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_run.h"

namespace zelto {
namespace {

TEST(AppFolders, FollowXDGVariablesAndHome) {
  TempHome home;
  AppFolders f = AppFolders::fromEnvironment();
  EXPECT_EQ(f.home, home.path());
  EXPECT_EQ(f.data, home.path() / ".local/share/Zelto");
  EXPECT_EQ(f.caches, home.path() / ".cache/Zelto");
  EXPECT_EQ(f.logs, home.path() / ".local/state/Zelto");
  EXPECT_EQ(f.config, home.path() / ".config/Zelto");
  EXPECT_EQ(f.pictures, home.path() / "Pictures");

  // Relative XDG values are ignored; unset ones fall back under HOME.
  ScopedEnv rel("XDG_DATA_HOME", "relative/data");
  ScopedEnv unset("XDG_CACHE_HOME", nullptr);
  // Read again, because f still holds the paths worked out before the two variables changed.
  f = AppFolders::fromEnvironment();
  EXPECT_EQ(f.data, home.path() / ".local/share/Zelto");
  EXPECT_EQ(f.caches, home.path() / ".cache/Zelto");
}

TEST(AppFolders, PicturesFromUserDirs) {
  TempHome home;
  struct Case {
    std::string line;
    std::filesystem::path expected;
  };
  // A leading $HOME becomes the home folder, an absolute path is taken as it stands, and a file
  // without the key gives the default Pictures under home.
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home.path() / "Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/photos\"\n", "/srv/photos"},
      {"# nothing here\n", home.path() / "Pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeTestFile(home.path() / ".config/user-dirs.dirs", c.line);
    EXPECT_EQ(AppFolders::fromEnvironment().pictures, c.expected);
  }
}

TEST(EnsureFolder, CreatesAndRefusesUnwritable) {
  TempDir dir;
  ensureFolder(dir.path() / "a/b/c");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/c"));

  // Root writes into read-only folders: this part runs as an ordinary user.
  testing_support::runUnprivileged([] {
    // Made inside the callback, so that the ordinary user owns the folder and the owner bits set
    // below apply to it.
    TempDir own;
    std::filesystem::create_directory(own.path() / "ro");
    // Read and execute without write: the folder exists and can be entered, so only a check for
    // writing can refuse it.
    std::filesystem::permissions(own.path() / "ro", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_exec);
    try {
      ensureFolder(own.path() / "ro");
      ADD_FAILURE() << "accepted a read-only folder";
    } catch (const FsError& e) {
      EXPECT_EQ(e.kase, FsError::Case::permissionDenied);
      EXPECT_NE(std::string(e.what()).find("writable"), std::string::npos);
    }
  });
}

TEST(EnsureFolder, RefusesAFileInTheWay) {
  TempDir dir;
  writeTestFile(dir.path() / "file", "x");
  EXPECT_THROW(ensureFolder(dir.path() / "file"), FsError);
  // Here the file stands where a parent folder is needed, so the level below it cannot be made.
  EXPECT_THROW(ensureFolder(dir.path() / "file/sub"), FsError);
}

}  // namespace
}  // namespace zelto
