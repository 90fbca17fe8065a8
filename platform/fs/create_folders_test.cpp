#include "platform/fs/create_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// A volume unmounted under a run shows its bare mount-point folder, on
// another device: no folder is made there.
TEST(CreateFolders, FoldersAreMadeOnlyOnTheGivenDevice) {
  TempDir dir;
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  const dev_t elsewhere = st.st_dev + 1;
  EXPECT_EQ(createFolders(dir.path() / "a" / "b", elsewhere), ENODEV);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
  EXPECT_EQ(createFolders(dir.path(), elsewhere), 0) << "a folder that is there is not made";
  EXPECT_EQ(createFolders(dir.path() / "a" / "b", st.st_dev), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  writeTestFile(dir.path() / "file", "x");
  EXPECT_EQ(createFolders(dir.path() / "file" / "c", st.st_dev), ENOTDIR);
}

// Each new folder goes through the caller's maker, outermost first; one
// that fails is the answer, and nothing below it is made.
TEST(CreateFolders, EachNewFolderIsMadeThroughTheCaller) {
  TempDir dir;
  std::vector<std::filesystem::path> made;
  auto noting = [&](const std::filesystem::path& folder, const std::function<int()>& make) {
    made.push_back(folder);
    return make();
  };
  std::filesystem::create_directories(dir.path() / "a");
  EXPECT_EQ(createFolders(dir.path() / "a" / "b" / "c", std::nullopt, noting), 0);
  EXPECT_EQ(made, (std::vector<std::filesystem::path>{dir.path() / "a" / "b", dir.path() / "a" / "b" / "c"}));
  made.clear();
  EXPECT_EQ(createFolders(dir.path() / "a" / "b" / "c", std::nullopt, noting), 0);
  EXPECT_TRUE(made.empty()) << "a folder that is there is not made";
  EXPECT_EQ(createFolders(dir.path() / "x" / "y", std::nullopt,
                          [](const std::filesystem::path&, const std::function<int()>&) { return EIO; }),
            EIO);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
}

}  // namespace
}  // namespace zelto
