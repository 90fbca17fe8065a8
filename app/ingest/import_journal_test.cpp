// The import journal over real files: what a run leaves, what the next
// start says of it, and a start whose recovery comes after a new run began.
#include "app/ingest/import_journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

JournalRecord recordOf(const std::string& card, const fs::path& folder) {
  JournalRecord r;
  r.source = "/media/" + card;
  r.sourceName = card;
  r.photos = 3;
  r.folders = {folder};
  r.names = {{"Harbour", {"DCIM/IMG_0001.CR2"}}};
  return r;
}

// Recovery at start runs in the background; the user may start an import
// before it does. The run that began is not an interrupted one: recovery
// leaves it unsaid and unmarked, and the run that was interrupted before it
// is said once all the same.
TEST(ImportJournal, ARunThatBeganBeforeTheRecoveryIsNotTakenForAnInterruptedOne) {
  TempDir dir;
  const fs::path folder = dir.path() / "Import journal";
  const fs::path earlier = dir.path() / "Harbour", now = dir.path() / "Lighthouse";
  fs::create_directories(earlier);
  fs::create_directories(now);
  const fs::path partial = earlier / ".IMG_0002.CR2.0123456789abcdef.ingest-partial";
  {
    ImportJournal killed(folder);  // a process that was killed mid-copy
    killed.begin(recordOf("OLD", earlier));
    killed.landed({earlier / "IMG_0001.CR2"});
    std::ofstream(partial) << "half a photo";
  }

  ImportJournal journal(folder);  // the next start
  const JournalRecord running = recordOf("NEW", now);
  const auto interrupted = journal.begin(running);
  ASSERT_TRUE(interrupted) << "the interrupted import is said by the run that began first";
  EXPECT_EQ(interrupted->sourceName, "OLD");
  EXPECT_EQ(interrupted->copied, 1);
  EXPECT_EQ(interruptedImportText(*interrupted),
            "An import from OLD was interrupted: 1 of 3 photos were copied. Import the folder again to copy the rest.");
  EXPECT_FALSE(fs::exists(partial)) << "its unfinished copies are cleared";
  journal.landed({now / "IMG_0001.CR2", now / "IMG_0002.CR2"});
  EXPECT_EQ(journal.recover(), std::nullopt) << "the running import read as interrupted";
  const auto kept = journal.read();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source, running.source);
  EXPECT_FALSE(kept->reported);
  EXPECT_EQ(kept->copied, 2);
  journal.end();
  EXPECT_EQ(journal.read(), std::nullopt);
  EXPECT_EQ(journal.begin(running), std::nullopt) << "nothing was interrupted";
}

}  // namespace
}  // namespace zelto
