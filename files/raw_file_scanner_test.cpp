/*
 * Runs the name test on sample names and the scan on real temporary trees, checking which entries
 * are delivered, which are recorded as passed over, and that a scan ends when the folder is
 * missing or the walk is cancelled.
 */
#include "files/raw_file_scanner.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(RawFileScannerTest, RawByExtensionOnly) {
  EXPECT_EQ(RawFileScanner::rawExtensions().size(), 21u);
  for (const char* yes : {"IMG_0001.CR2", "img_0001.cr2", "a.b.NeF", "/x/shoot.dng"}) {
    EXPECT_TRUE(RawFileScanner::isRawFile(yes)) << yes;
  }
  for (const char* no : {"IMG_0001.JPG", "IMG_0001", "cr2", "a.xmp", "a.tif"}) {
    EXPECT_FALSE(RawFileScanner::isRawFile(no)) << no;
  }
}

TEST(RawFileScannerTest, WalksTreeSkippingHiddenLinksAndFolders) {
  TempDir dir;
  const auto root = dir.path();
  writeTestFile(root / "a.CR2", "x");
  writeTestFile(root / "one/two/three/deep.nef", "xyz");
  writeTestFile(root / ".hidden.cr2", "x");
  writeTestFile(root / ".cache/in_hidden.cr2", "x");
  writeTestFile(root / "photo.jpg", "x");
  writeTestFile(root / "one/GOPR0001.GPR", "x");
  writeTestFile(root / "a.xmp", "x");
  writeTestFile(root / ".cache/thumb.jpg", "x");
  // A folder with a RAW extension passes the name test and must be rejected by its file type.
  fs::create_directories(root / "shoot.dng");
  fs::create_symlink(root / "a.CR2", root / "x.nef");
  fs::create_symlink(root / "photo.jpg", root / "link.jpg");
  std::set<std::string> found;
  auto scan = RawFileScanner::scan(root);
  while (auto f = scan->next()) {
    found.insert(fs::relative(f->url, root).string());
    if (f->url.filename() == "deep.nef") {
      EXPECT_EQ(f->size, 3);
    }
  }
  EXPECT_EQ(found, (std::set<std::string>{"a.CR2", "one/two/three/deep.nef"}));
  // A finished stream keeps returning nullopt instead of blocking.
  EXPECT_FALSE(scan->next());
  // What was passed over: regular files only, nothing hidden; a sidecar or a
  // file carried along with a photo is not left out.
  std::set<std::string> passed;
  for (const auto& p : scan->passedOver()) passed.insert(fs::relative(p, root).string());
  EXPECT_EQ(passed, (std::set<std::string>{"a.xmp", "one/GOPR0001.GPR", "photo.jpg"}));
  // Three files were passed over; dropping the sidecar a.xmp leaves 2, and naming photo.jpg as
  // carried leaves GOPR0001.GPR alone. Paths are compared whole, so the carried one is built from
  // the same root.
  EXPECT_EQ(RawFileScanner::leftOutFiles(scan->passedOver()).size(), 2u);
  EXPECT_EQ(RawFileScanner::leftOutFiles(scan->passedOver(), {root / "photo.jpg"}).size(), 1u);
}

TEST(RawFileScannerTest, MissingFolderAndCancellation) {
  auto none = RawFileScanner::scan("/nonexistent/folder");
  EXPECT_FALSE(none->next());
  TempDir dir;
  for (int i = 0; i < 200; ++i) writeTestFile(dir.path() / ("f" + std::to_string(i) + ".dng"), "x");
  auto scan = RawFileScanner::scan(dir.path());
  auto first = scan->next();
  ASSERT_TRUE(first);
  scan->cancel();
  int rest = 0;
  while (scan->next()) ++rest;
  // One of the 200 files is already taken, so at most 199 remain even if the walk finished before
  // the cancel.
  EXPECT_LT(rest, 200);
  EXPECT_FALSE(first->url.empty());
}

}  // namespace
}  // namespace zelto
