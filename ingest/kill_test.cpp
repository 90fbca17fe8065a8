// A card import killed with SIGKILL at random moments loses nothing, and
// the next import of the card completes it and leaves nothing behind.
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

pid_t launchKillHarness(const fs::path& card, const fs::path& events, const fs::path& backup) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(ZELTO_INGEST_KILL_HARNESS, ZELTO_INGEST_KILL_HARNESS, card.c_str(), events.c_str(), backup.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

bool harnessSucceeds(const fs::path& card, const fs::path& events, const fs::path& backup) {
  int status = 0;
  ::waitpid(launchKillHarness(card, events, backup), &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every visible file under `folder` (event files aside) by name.
std::vector<fs::path> visibleFilesUnder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->path().filename().native().starts_with('.')) out.push_back(it->path());
  }
  return out;
}

// The event the harness puts a photo in: even or odd file number.
std::string killEventOf(const fs::path& file) { return "Event " + std::to_string((file.stem().string().back() - '0') % 2); }

TEST(KillTest, AnImportKilledAtAnyMomentLosesNothingAndTheNextRunCompletesEveryPhoto) {
  TempDir dir;
  const fs::path pristine = dir.path() / "pristine", shots = pristine / "DCIM/100CANON";
  for (int i = 0; i < 6; ++i) {
    const std::string stem = "IMG_" + std::to_string(i);
    writeTestFile(shots / (stem + ".CR2"), patternBytes(300'000, i));
    writeTestFile(shots / (stem + ".JPG"), patternBytes(120'000, 20 + i));
    writeTestFile(shots / (stem + ".XMP"), "<x:xmpmeta>" + std::to_string(i) + "</x:xmpmeta>");
  }
  auto freshCard = [&](const fs::path& root) {
    fs::create_directories(root);
    fs::copy(pristine, root / "card", fs::copy_options::recursive);
  };
  // How long a whole import takes here, to spread the kills over it.
  freshCard(dir.path() / "full");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(harnessSucceeds(dir.path() / "full/card", dir.path() / "full/Events", dir.path() / "full/Backup"));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(visibleFilesUnder(dir.path() / "full/card").empty());

  std::mt19937 rng(12345);
  for (int round = 0; round < 8; ++round) {
    const fs::path root = dir.path() / ("r" + std::to_string(round));
    freshCard(root);
    const fs::path card = root / "card", events = root / "Events", backup = root / "Backup";
    pid_t pid = launchKillHarness(card, events, backup);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole)(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& file : visibleFilesUnder(events)) {
      EXPECT_TRUE(sameBytes(file, shots / file.filename())) << "round " << round << ": " << file;
    }
    for (const auto& file : visibleFilesUnder(backup)) {
      EXPECT_TRUE(sameBytes(file, shots / file.filename())) << "round " << round << ": " << file;
    }
    for (const auto& original : visibleFilesUnder(pristine)) {
      if (fs::exists(card / "DCIM/100CANON" / original.filename())) continue;
      EXPECT_TRUE(sameBytes(original, events / killEventOf(original) / original.filename()) &&
                  sameBytes(original, backup / killEventOf(original) / original.filename()))
          << "round " << round << ": " << original.filename() << " erased without two copies";
    }

    // The next import of the same card finishes the job: every photo with
    // all its files in its event and in the backup, no temporary file left.
    EXPECT_TRUE(harnessSucceeds(card, events, backup)) << "round " << round;
    EXPECT_EQ(partialsUnder(root), std::vector<fs::path>{}) << "round " << round;
    for (const auto& original : visibleFilesUnder(pristine)) {
      for (const fs::path& copy : {events / killEventOf(original) / original.filename(),
                                   backup / killEventOf(original) / original.filename()}) {
        EXPECT_TRUE(sameBytes(original, copy)) << "round " << round << ": " << copy << " missing or different";
      }
    }
  }
}

}  // namespace
}  // namespace zelto
