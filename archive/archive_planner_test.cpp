/*
 * Plans real files in a temporary folder and compares the resulting entries and issues with exact
 * lists. The first group of tests walks a folder tree with `plan`, the later one hands explicit
 * photo lists to `planFiles`. Nothing is copied, so the destinations are mere paths whose length
 * and shape matter. Expected lists follow the byte order of the archive paths, and some names
 * differ only in case, so the temporary folder must be case-sensitive.
 */
#include "archive/archive_planner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/testing/archive_fixtures.h"
#include "platform/fs/fs_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_run.h"

namespace zelto {

namespace {

std::vector<std::string> paths(const ArchivePlan& plan) {
  std::vector<std::string> out;
  for (const auto& e : plan.entries) out.push_back(e.path);
  return out;
}

ArchivePlan planOf(const std::filesystem::path& source) {
  return ArchivePlanner::plan(localJob(source, "/mnt/nas/dest"));
}

}  // namespace

TEST(ArchivePlanner, MissingOrFileSourceFails) {
  TempDir dir;
  writeTestFile(dir.path() / "file", "x");
  for (auto source : {dir.path() / "missing", dir.path() / "file"}) {
    try {
      planOf(source);
      FAIL();
    } catch (const FsError& e) {
      EXPECT_EQ(e.kase, FsError::Case::notFound);
      EXPECT_EQ(e.path, source);
    }
  }
  // The source itself may be a link to a folder, unlike links found below it, which become issues.
  std::filesystem::create_directories(dir.path() / "real");
  writeTestFile(dir.path() / "real" / "a.jpg", "a");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_EQ(paths(planOf(dir.path() / "link")), std::vector<std::string>{"a.jpg"});
}

TEST(ArchivePlanner, SkipsSystemNamesLinksAndSpecialFiles) {
  TempDir dir;
  auto src = dir.path() / "src";
  // `.hidden.jpg` must survive: a leading dot alone is no reason to skip. The two files under
  // `.Spotlight-V100` sit at different depths to show that skipping the folder drops its whole
  // subtree.
  for (const char* name : {"a.jpg", ".DS_Store", "._a.jpg", "a.jpg.zelto-part", "archive-manifest.json",
                           ".zelto-archive.lock", "Thumbs.db", ".hidden.jpg", ".Spotlight-V100/x.jpg",
                           ".Spotlight-V100/deep/y.jpg", "Bundle.app/Contents/z"}) {
    writeTestFile(src / name, "x");
  }
  // Links are reported, while the pipe and the system names vanish without an issue. Following
  // `folderlink` would list `z` a second time.
  std::filesystem::create_symlink(src / "a.jpg", src / "filelink.jpg");
  std::filesystem::create_directory_symlink(src / "Bundle.app", src / "folderlink");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0);
  ArchivePlan plan = planOf(src);
  EXPECT_EQ(paths(plan), (std::vector<std::string>{".hidden.jpg", "Bundle.app/Contents/z", "a.jpg"}));
  ASSERT_EQ(plan.issues.size(), 2u);
  for (const auto& issue : plan.issues) {
    EXPECT_EQ(issue.kind, ArchiveIssueKind::skipped);
    EXPECT_EQ(issue.message, "Symbolic link skipped");
  }
  EXPECT_EQ(plan.job, localJob(src, "/mnt/nas/dest"));
}

TEST(ArchivePlanner, UnreadableFileIsAnIssue) {
  // Root reads every file whatever its mode: the body runs as an ordinary user.
  testing_support::runUnprivileged([] {
    TempDir dir;
    writeTestFile(dir.path() / "locked.jpg", "x");
    ::chmod((dir.path() / "locked.jpg").c_str(), 0);
    ArchivePlan plan = planOf(dir.path());
    ASSERT_EQ(plan.issues.size(), 1u);
    EXPECT_EQ(plan.issues[0], (ArchiveIssue{"locked.jpg", ArchiveIssueKind::unreadable, "Not readable"}));
  });
}

TEST(ArchivePlanner, CaseAndAccentCollisionsInByteOrder) {
  TempDir dir;
  auto src = dir.path();
  writeTestFile(src / "photo.jpg", "1");
  writeTestFile(src / "Photo.JPG", "2");
  writeTestFile(src / "B.jpg", "3");
  writeTestFile(src / "a.jpg", "4");
  writeTestFile(src / "a" / "b.jpg", "5");
  writeTestFile(src / "Caf\u00e9.jpg", "6");
  writeTestFile(src / "Cafe\u0301.jpg", "7");
  ArchivePlan plan = planOf(src);
  auto got = paths(plan);
  // Uppercase sorts before lowercase, so `Photo.JPG` is kept and `photo.jpg` becomes the
  // duplicate. `a.jpg` precedes `a/b.jpg` because '.' is 0x2E and '/' is 0x2F: paths compare as
  // whole strings, not folder by folder.
  EXPECT_EQ(got, (std::vector<std::string>{"B.jpg", "Caf\u00e9.jpg", "Photo.JPG", "a.jpg", "a/b.jpg"}));
  ASSERT_EQ(plan.issues.size(), 2u);
  std::vector<std::string> dupes;
  for (const auto& i : plan.issues) {
    EXPECT_EQ(i.kind, ArchiveIssueKind::duplicateName);
    EXPECT_EQ(i.message, "Another file has the same name apart from case or accents");
    dupes.push_back(i.path);
  }
  EXPECT_EQ(dupes, (std::vector<std::string>{"Caf\u00e9.jpg", "photo.jpg"}));
  // The entry keeps the spelling of the file system as its source path.
  for (const auto& e : plan.entries) {
    if (e.path == "Caf\u00e9.jpg") {
      EXPECT_TRUE(std::filesystem::exists(src / e.sourcePath));
    }
  }
}

TEST(ArchivePlanner, NameAndPathLimits) {
  TempDir dir;
  auto src = dir.path();
  // Both names are on the allowed side: 255 bytes is the longest that passes, and the folder's 252
  // bytes count separately from `x.jpg`, since the limit applies to one path component at a time.
  writeTestFile(src / std::string(255, 'n'), "ok");
  writeTestFile(src / std::string(252, 'f') / "x.jpg", "long folder");
  ArchivePlan plan = planOf(src);
  EXPECT_EQ(plan.entries.size(), 2u);

  // Destination "/d" + "/" + path: 1000 bytes pass, 1001 do not.
  std::string base = "/" + std::string(2, 'd');
  // Four names of 200 bytes, four slashes and one name of 192 make 996. With the 3 bytes of `/dd`
  // and a joining slash that is 1000; one more `d` in the destination gives 1001 and an issue.
  std::string rel997 = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" +
                       std::string(200, 'e') + "/" + std::string(192, 'g');
  ASSERT_EQ(base.size() + 1 + rel997.size(), 1000u);
  writeTestFile(src / "deep" / rel997, "x");
  ArchivePlan limited = ArchivePlanner::plan(localJob(src / "deep", base));
  EXPECT_EQ(limited.entries.size(), 1u);
  ArchivePlan over = ArchivePlanner::plan(localJob(src / "deep", base + "d"));
  ASSERT_EQ(over.issues.size(), 1u);
  EXPECT_EQ(over.issues[0].kind, ArchiveIssueKind::pathTooLong);
  EXPECT_EQ(over.issues[0].message, "The destination path would exceed 1000 bytes");
}

TEST(ArchivePlanner, NamesOf256BytesAreIssues) {
  // The disk refuses names over 255 bytes, but NFC can lengthen one:
  // U+0958 (3 bytes) composes to U+0915 U+093C (6 bytes).
  TempDir dir;
  std::string grows;
  // 85 copies take 255 bytes on disk and 85 times 6 = 510 once normalised, so the check has to
  // measure the NFC form rather than the name as read.
  for (int i = 0; i < 85; ++i) grows += "\u0958";
  ASSERT_EQ(grows.size(), 255u);
  writeTestFile(dir.path() / std::string(255, 'x'), "ok");
  writeTestFile(dir.path() / grows, "file");
  writeTestFile(dir.path() / "f" / grows / "x.jpg", "folder");
  ArchivePlan plan = planOf(dir.path());
  EXPECT_EQ(paths(plan), std::vector<std::string>{std::string(255, 'x')});
  ASSERT_EQ(plan.issues.size(), 2u);
  for (const auto& i : plan.issues) {
    EXPECT_EQ(i.kind, ArchiveIssueKind::nameTooLong);
    EXPECT_EQ(i.message, "A name is longer than 255 bytes");
  }
  // The overlong folder is reported through the file below it. That path comes first because 'f'
  // is 0x66, while the other name begins with a byte above 0x7F.
  EXPECT_TRUE(plan.issues[0].path.starts_with("f/"));
  EXPECT_TRUE(plan.issues[0].path.ends_with("/x.jpg"));
}

TEST(ArchivePlanner, EntriesCarrySizeAndNanosecondTimes) {
  TempDir dir;
  writeSizedFile(dir.path() / "a.bin", 12345, 1);
  // `UTIME_OMIT` leaves the access time alone. The integer field is seconds times 1,000,000,000
  // plus 123,456,789; near 1.7 billion seconds a double steps by about 240 nanoseconds, so `mtime`
  // alone could not tell two close times apart.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "a.bin").c_str(), times, 0), 0);
  ArchivePlan plan = planOf(dir.path());
  ASSERT_EQ(plan.entries.size(), 1u);
  EXPECT_EQ(plan.entries[0].size, 12345);
  EXPECT_EQ(plan.entries[0].mtimeNanos, 1'700'000'000'123'456'789);
  EXPECT_DOUBLE_EQ(plan.entries[0].mtime, 1'700'000'000.123456789);
}

TEST(ArchivePlannerFiles, TwoPhotosOfOneNameWithSidecars) {
  TempDir dir;
  auto x = dir.path() / "x" / "2024";
  for (const char* f : {"A/IMG_1.CR3", "A/IMG_1.xmp", "B/IMG_1.CR3", "B/IMG_1.xmp"}) writeTestFile(x / f, f);
  // B is passed first, yet A gets the plain name, so names are not handed out in list order. The
  // missing volume root is derived from the destination: `/mnt/nas/c` gives `/mnt/nas`.
  ArchivePlan plan = ArchivePlanner::planFiles({x / "B/IMG_1.CR3", x / "A/IMG_1.CR3"}, "/mnt/nas/c", std::nullopt,
                                               ArchiveJob::Kind::event, std::nullopt, true);
  // The source is the deepest folder shared by both photos, and `sourcePath` is relative to it.
  // Archive path and source path can therefore differ: `IMG_1.CR3` comes from `A/IMG_1.CR3`.
  EXPECT_EQ(plan.job.source, x);
  EXPECT_TRUE(plan.job.isFileList);
  EXPECT_EQ(plan.job.volumeRoot, "/mnt/nas");
  EXPECT_EQ(paths(plan), (std::vector<std::string>{"B/IMG_1.CR3", "B/IMG_1.xmp", "IMG_1.CR3", "IMG_1.xmp"}));
  std::vector<std::string> sources;
  for (const auto& e : plan.entries) sources.push_back(e.sourcePath);
  EXPECT_EQ(sources, (std::vector<std::string>{"B/IMG_1.CR3", "B/IMG_1.xmp", "A/IMG_1.CR3", "A/IMG_1.xmp"}));
  EXPECT_TRUE(plan.issues.empty());
}

TEST(ArchivePlannerFiles, AThirdPhotoOfOneNameAndItsSidecarAreNotArchived) {
  TempDir dir;
  auto r = dir.path();
  // The first photo has no sidecar, which leaves `P.xmp` free in the archive root. The third photo
  // finds both `P.jpg` and `X/P.jpg` taken, and there is no second fallback.
  writeTestFile(r / "a/X/P.jpg", "1");
  writeTestFile(r / "b/X/P.jpg", "2");
  writeTestFile(r / "b/X/P.xmp", "2x");
  writeTestFile(r / "c/X/P.jpg", "3");
  writeTestFile(r / "c/X/P.xmp", "3x");
  ArchivePlan plan = ArchivePlanner::planFiles({r / "a/X/P.jpg", r / "b/X/P.jpg", r / "c/X/P.jpg"}, "/mnt/nas/c",
                                               std::nullopt, ArchiveJob::Kind::event, std::nullopt, true);
  EXPECT_EQ(paths(plan), (std::vector<std::string>{"P.jpg", "X/P.jpg", "X/P.xmp"}));
  ASSERT_EQ(plan.issues.size(), 2u);
  EXPECT_EQ(plan.issues[0], (ArchiveIssue{(r / "c/X/P.jpg").string(), ArchiveIssueKind::duplicateName,
                                          "Another file in this archive has the same name and folder name"}));
  // Planned alone it would land beside the first P.jpg, as that photo's sidecar.
  EXPECT_EQ(plan.issues[1],
            (ArchiveIssue{(r / "c/X/P.xmp").string(), ArchiveIssueKind::skipped, "Its photo was not archived."}));
}

TEST(ArchivePlannerFiles, MissingFoldersDuplicatesAndEmptyLists) {
  TempDir dir;
  writeTestFile(dir.path() / "a.jpg", "a");
  std::filesystem::create_directories(dir.path() / "folder");
  // Naming `a.jpg` twice gives one entry and no issue, whereas the missing file and the folder
  // each give an issue and the rest of the list is still planned.
  ArchivePlan plan = ArchivePlanner::planFiles(
      {dir.path() / "a.jpg", dir.path() / "a.jpg", dir.path() / "gone.jpg", dir.path() / "folder"}, "/mnt/nas/c",
      std::nullopt, ArchiveJob::Kind::exports, std::nullopt, true);
  EXPECT_EQ(paths(plan), std::vector<std::string>{"a.jpg"});
  ASSERT_EQ(plan.issues.size(), 2u);
  for (const auto& i : plan.issues) {
    EXPECT_EQ(i.kind, ArchiveIssueKind::unreadable);
    EXPECT_EQ(i.message, "The file is missing or is not a regular file");
  }
  ArchivePlan empty = ArchivePlanner::planFiles({}, "/mnt/nas/c", std::filesystem::path("/mnt/nas"),
                                                ArchiveJob::Kind::event, std::nullopt, true);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.issues.empty());
  EXPECT_EQ(empty.job.source, "/");
}

TEST(ArchivePlannerFiles, XmpSidecarsOnACaseSensitiveFolder) {
  TempDir dir;
  auto photo = dir.path() / "IMG_1.CR3";
  writeTestFile(photo, "p");
  EXPECT_TRUE(ArchivePlanner::xmpSidecars(photo).empty());
  writeTestFile(dir.path() / "IMG_1.XMP", "upper");
  EXPECT_EQ(ArchivePlanner::xmpSidecars(photo), std::vector<std::filesystem::path>{dir.path() / "IMG_1.XMP"});
  writeTestFile(dir.path() / "IMG_1.xmp", "lower");
  writeTestFile(dir.path() / "IMG_1.CR3.xmp", "full");
  // Both spellings exist here; the lower-case rule that protects shares keeps the first.
  EXPECT_EQ(ArchivePlanner::xmpSidecars(photo),
            (std::vector<std::filesystem::path>{dir.path() / "IMG_1.xmp", dir.path() / "IMG_1.CR3.xmp"}));
  writeTestFile(dir.path() / "scan.xmp", "s");
  // Without an extension, replacing it and appending to it both give `scan.xmp`, which must be
  // listed once. `scan` itself is not on disk, so the lookup does not depend on the photo
  // existing.
  EXPECT_EQ(ArchivePlanner::xmpSidecars(dir.path() / "scan"),
            std::vector<std::filesystem::path>{dir.path() / "scan.xmp"});
}

}  // namespace zelto
