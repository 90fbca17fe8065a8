// A card import killed with SIGKILL at random moments loses nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "ingest/file_copier.h"
#include "ingest/testing/ingest_fixtures.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace zelto::testing;

pid_t launch(const fs::path& card, const fs::path& events, const fs::path& backup) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(ZELTO_INGEST_KILL_HARNESS, ZELTO_INGEST_KILL_HARNESS, card.c_str(), events.c_str(), backup.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

// Every visible file under `folder` (event files aside) by name.
std::vector<fs::path> finalFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->path().filename().native().starts_with('.')) out.push_back(it->path());
  }
  return out;
}

TEST(KillTest, AnImportKilledAtAnyMomentLeavesOnlyIntactCopiesAndHiddenPartials) {
  TempDir dir;
  const fs::path pristine = dir.path() / "pristine";
  for (int i = 0; i < 6; ++i) writeTestFile(pristine / "DCIM/100CANON" / ("IMG_" + std::to_string(i) + ".CR2"), patternBytes(300'000, i));
  // How long a whole import takes here, to spread the kills over it.
  auto timed = [&](const fs::path& root) {
    fs::create_directories(root);
    fs::copy(pristine, root / "card", fs::copy_options::recursive);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = launch(root / "card", root / "Events", root / "Backup");
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  };
  const auto whole = timed(dir.path() / "full");
  EXPECT_TRUE(finalFiles(dir.path() / "full" / "card").empty());

  std::mt19937 rng(12345);
  for (int round = 0; round < 6; ++round) {
    const fs::path root = dir.path() / ("r" + std::to_string(round));
    fs::create_directories(root);
    fs::copy(pristine, root / "card", fs::copy_options::recursive);
    pid_t pid = launch(root / "card", root / "Events", root / "Backup");
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole)(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& folder : {root / "Events", root / "Backup"}) {
      for (const auto& file : finalFiles(folder)) {
        EXPECT_TRUE(sameBytes(file, pristine / "DCIM/100CANON" / file.filename())) << "round " << round << ": " << file;
      }
    }
    for (const auto& original : finalFiles(pristine)) {
      if (fs::exists(root / "card/DCIM/100CANON" / original.filename())) continue;
      bool inEvent = false, inBackup = false;
      for (const char* event : {"Event 0", "Event 1"}) {
        inEvent |= sameBytes(original, root / "Events" / event / original.filename());
        inBackup |= sameBytes(original, root / "Backup" / event / original.filename());
      }
      EXPECT_TRUE(inEvent && inBackup) << "round " << round << ": " << original.filename() << " erased without two copies";
    }
    FileCopier::sweepPartials(root);
    EXPECT_TRUE(partialsUnder(root).empty());
  }
}

}  // namespace
}  // namespace zelto
