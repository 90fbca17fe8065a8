/*
 * Runs the profile scan, the device class reader, the folder list and the file cache against real
 * files in temporary folders. Generated matrix profiles get their class patched in and are written
 * to disk, so that Little CMS opens them as it would installed ones. The folder test changes the
 * process environment and puts it back at its end.
 */
#include "platform/color/installed_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

constexpr double kPrimaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr double kWhite[2] = {0.3127, 0.3290};
// One value, because ICC function type 0 is a pure power curve whose only parameter is the
// exponent.
constexpr double kGamma[1] = {2.2};

/// A valid matrix profile described as `name`, of device class `cls`.
std::vector<std::uint8_t> profile(const std::string& name, const char* cls) {
  auto icc = makeMatrixTRCProfile(kPrimaries, kWhite, 0, kGamma, name);
  // Overwrites the class field at bytes 12 to 15, the one the scan reads. Exactly four characters
  // are copied, without a terminator, so `cls` must hold at least four.
  std::copy(cls, cls + 4, icc.begin() + 12);
  return icc;
}

void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before a test reads it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Sorted, so a comparison of names does not depend on the order of the scan.
std::vector<std::string> names(const std::vector<InstalledProfile>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.name);
  std::sort(out.begin(), out.end());
  return out;
}

// A fixture tree laid out as the Debian colour folders are: profiles of
// packages sit in their own subfolders (colord/, ghostscript/).
TEST(InstalledProfiles, ListsPrinterAndDisplayProfilesOfEveryFolderAndItsSubfolders) {
  TempDir a, b;
  write(a.path() / "printer.icc", profile("Printer", "prtr"));
  write(a.path() / "DISPLAY.ICM", profile("Display", "mntr"));
  write(a.path() / "scanner.icc", profile("Scanner", "scnr"));   // input device
  write(a.path() / "space.icc", profile("Space", "spac"));       // colour space
  // The whole extension has to match; starting with ".icc" is not enough.
  write(a.path() / "other.icc2", profile("Other", "mntr"));
  write(a.path() / "noext", profile("No extension", "mntr"));
  write(a.path() / ".hidden.icc", profile("Hidden", "mntr"));
  // The file's own name is not hidden; it is left out because the scan does not descend into a
  // folder whose name starts with a dot.
  write(a.path() / ".cache" / "inside.icc", profile("In a hidden folder", "mntr"));
  write(a.path() / "colord" / "Gamma5000K.icc", profile("Colord display", "mntr"));
  write(a.path() / "ghostscript" / "default_cmyk.icc", profile("Ghostscript printer", "prtr"));
  // Entries directly in the scanned folder have depth 0, so "g" has depth 6, where recursion is
  // switched off, and the file at depth 7 is never reached.
  write(a.path() / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "too-deep.icc", profile("Too deep", "mntr"));
  std::filesystem::create_directory_symlink(a.path(), a.path() / "colord" / "loop");  // never followed
  std::vector<std::uint8_t> shortFile(15, 'x');
  write(a.path() / "short.icc", shortFile);
  std::vector<std::uint8_t> fake(64, 0);
  std::copy_n("mntr", 4, fake.begin() + 12);
  write(a.path() / "fake.icc", fake);  // the right class, but no profile
  write(b.path() / "second.icm", profile("Second", "mntr"));
  write(b.path() / "padded.icc", profile("Padded \x1b[1m  ", "prtr"));  // as some packages pad theirs

  // The missing folder stands in the middle to show that it is skipped without ending the scan:
  // the profiles of `b` must still appear.
  const auto list = listInstalledProfiles({a.path(), a.path() / "missing", b.path()});
  EXPECT_EQ(names(list), (std::vector<std::string>{"Colord display", "Display", "Ghostscript printer", "Padded",
                                                   "Printer", "Second"}));
  // Uses the unsorted list: of six results the last two come from `b`, so index 4 is its first,
  // padded.icc.
  EXPECT_EQ(list[list.size() - 2].path.parent_path(), b.path()) << "folder order is kept";
}

TEST(InstalledProfiles, DeviceClassNeedsSixteenBytes) {
  TempDir dir;
  std::vector<std::uint8_t> bytes(16, ' ');
  std::copy_n("prtr", 4, bytes.begin() + 12);
  write(dir.path() / "a.icc", bytes);
  EXPECT_EQ(iccDeviceClass(dir.path() / "a.icc"), "prtr");
  bytes.resize(15);
  write(dir.path() / "b.icc", bytes);
  EXPECT_EQ(iccDeviceClass(dir.path() / "b.icc"), std::nullopt);
  EXPECT_EQ(iccDeviceClass(dir.path() / "none.icc"), std::nullopt);
}

TEST(InstalledProfiles, FoldersFollowTheEnvironment) {
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied into strings because the pointers from getenv may no longer be valid once setenv or
  // unsetenv has run.
  const std::string savedHome = home ? home : "", savedData = data ? data : "";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(profileFolders(), (std::vector<std::filesystem::path>{"/usr/share/color/icc", "/usr/local/share/color/icc",
                                                                  "/data/color/icc", "/home/u/.local/share/icc"}));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(profileFolders()[2], "/home/u/.local/share/color/icc");
  // An unset HOME comes back as an empty string, which profileFolders() treats like an unset one.
  setenv("HOME", savedHome.c_str(), 1);
  if (data) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
}

TEST(ProfileFileCache, ReadsAFileOncePerModificationAndForgetsADeletedOne) {
  TempDir dir;
  const auto file = dir.path() / "proof.icc";
  write(file, profile("Proof", "prtr"));
  ProfileFileCache cache;
  auto first = cache.open(file);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name(), "Proof");
  EXPECT_EQ(cache.open(file), first);
  EXPECT_EQ(cache.reads(), 1);

  // Moves the time explicitly, since two quick writes could share a timestamp. The bytes stay the
  // same: the cache goes by modification time, not by content.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_NE(cache.open(file), nullptr);
  EXPECT_EQ(cache.reads(), 2) << "a changed file is read again";

  std::filesystem::remove(file);
  // The failed time lookup also drops the cached entry, so the file written next is read anew
  // whatever its timestamp.
  EXPECT_EQ(cache.open(file), nullptr);
  write(file, profile("Proof", "prtr"));
  EXPECT_NE(cache.open(file), nullptr) << "a restored file works again";

  write(dir.path() / "junk.icc", std::vector<std::uint8_t>(40, 1));
  EXPECT_EQ(cache.open(dir.path() / "junk.icc"), nullptr);
}

}  // namespace
}  // namespace zelto
