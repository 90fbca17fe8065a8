/*
 * Compares the text of each kind of import error word for word, then runs the destination and
 * free-space checks on a temporary folder that holds a usable folder, a plain file and, unless run
 * as root, a locked folder.
 */
#include "ingest/ingest_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Kind = IngestError::Kind;

TEST(IngestErrorTest, UserTexts) {
  struct Case {
    IngestError error;
    const char* text;
  } cases[] = {
      {{Kind::sourceMissing, "/media/CARD"}, "The source \"/media/CARD\" does not exist or is not readable."},
      {{Kind::sourceNotDirectory, "/a.CR2"}, "The source \"/a.CR2\" is not a folder."},
      {{Kind::destinationNotDirectory, "/x"}, "The destination \"/x\" exists but is not a folder."},
      {{Kind::destinationNotWritable, "/x"}, "The destination \"/x\" is not writable."},
      {{Kind::sourceDestinationOverlap, "the destination is inside the source"},
       "Source and destination overlap: the destination is inside the source."},
      {IngestError::insufficientSpace(1'067'108'864, 245'300'000),
       "Not enough free space on the destination: 1.1 GB needed (including a safety margin), 245.3 MB available."},
      {IngestError::nothingToCopy(), "There are no selected files to copy."},
  };
  // The byte counts show the rounding to one decimal in decimal units: 1'067'108'864 reads 1.1 GB
  // and 245'300'000 reads 245.3 MB.
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
}

TEST(IngestErrorTest, DestinationChecksAndTheNearestExistingAncestor) {
  TempDir dir;
  fs::create_directories(dir.path() / "photos");
  writeTestFile(dir.path() / "file", "x");
  EXPECT_NO_THROW(validateDestination(dir.path() / "photos"));
  EXPECT_NO_THROW(validateDestination(dir.path() / "photos/2024/new"));
  // An empty result means the destination was accepted.
  auto kindOf = [](const fs::path& p) {
    try {
      validateDestination(p);
    } catch (const IngestError& e) {
      return std::optional<Kind>(e.kind());
    }
    return std::optional<Kind>();
  };
  EXPECT_EQ(kindOf(dir.path() / "file"), Kind::destinationNotDirectory);
  // The nearest existing ancestor is the plain file, so the answer is "not writable"; "not a
  // folder" is kept for a destination that itself exists.
  EXPECT_EQ(kindOf(dir.path() / "file/below"), Kind::destinationNotWritable);
  try {
    // Without a throw this block would check nothing, but the expectation before it already
    // demands one.
    validateDestination(dir.path() / "file/below");
  } catch (const IngestError& e) {
    EXPECT_EQ(e.payload(), (dir.path() / "file/below").string()) << "names the destination, not the ancestor";
  }
  if (geteuid() != 0) {  // root writes everywhere
    fs::create_directories(dir.path() / "locked");
    // Read and enter but no write, so the folder exists and still fails.
    chmod((dir.path() / "locked").c_str(), 0500);
    EXPECT_EQ(kindOf(dir.path() / "locked"), Kind::destinationNotWritable);
    EXPECT_EQ(kindOf(dir.path() / "locked/new"), Kind::destinationNotWritable);
    chmod((dir.path() / "locked").c_str(), 0700);
  }
  // Nothing below photos exists, so the climb ends there.
  EXPECT_EQ(existingAncestor(dir.path() / "photos/a/b/../c"), dir.path() / "photos");
  EXPECT_EQ(existingAncestor("/no-such-top/deeper"), fs::path("/"));
  EXPECT_GT(SystemFreeSpaceProvider().availableBytes(dir.path() / "photos/not/yet"), 0);
}

}  // namespace
}  // namespace zelto
