/*
 * Runs a folder watcher on real temporary folders and checks the events its stream hands out:
 * files that are new, moved or removed, and the watched folder itself going away and coming back.
 * A test starts a watch with the short timings of `fast`, changes files on disk, gathers events
 * with `collect` and compares them. Where existing files are not asked for, the changes must come
 * after `settle`, because whatever the first look finds counts as known and is not announced.
 * Expected paths are built from `root`, since events carry resolved paths.
 */
#include "ingest/folder_watcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = FolderWatchEvent::Kind;

void writeBytes(const fs::path& p, const std::string& bytes, bool append = false) {
  // Without `app` an existing file is emptied first, which the in-place change of e.CR2 uses. With
  // it the earlier chunks stay and the sizes add up.
  std::ofstream out(p, append ? std::ios::app | std::ios::binary : std::ios::binary);
  out << bytes;
}

FolderWatcherConfiguration fast(bool reportExisting) {
  FolderWatcherConfiguration c;
  // In seconds: a file must stay unchanged for 150 ms before it is reported. The default quiet
  // time of `collect`, 1500 ms, is ten times that, so a pending file has time to show up.
  c.stability = 0.15;
  c.pollInterval = 0.02;
  c.reportExistingFiles = reportExisting;
  // True keeps a file, so skip.tmp is dropped while the .CR2 files pass.
  c.filter = [](const fs::path& p) { return p.extension() != ".tmp"; };
  return c;
}

// Events until `count` arrived or nothing came for `quiet`.
std::vector<FolderWatchEvent> collect(FolderWatchStream& s, std::size_t count,
                                      std::chrono::milliseconds quiet = 1500ms) {
  std::vector<FolderWatchEvent> out;
  // The quiet time starts afresh for each event. Asking for one event more than expected makes the
  // loop wait that time out, which is how the tests show that nothing extra came.
  while (out.size() < count) {
    auto e = s.next(quiet);
    if (!e) break;
    out.push_back(*e);
  }
  return out;
}

// Lets the step thread take its first look at the folder.
void settle() { std::this_thread::sleep_for(150ms); }

std::string root(const TempDir& dir) {
  char buffer[PATH_MAX];
  // Resolves links in the temporary path; otherwise comparing with event paths would fail wherever
  // that folder sits behind a link. The folder must exist, as realpath gives null when it cannot
  // resolve it.
  return realpath(dir.path().c_str(), buffer);
}

TEST(FolderWatcherTest, ReportsANewFileOnceItStopsGrowingAndNeverWhileEmpty) {
  TempDir dir;
  auto config = fast(false);
  config.stability = 0.5;  // well above the writer's pauses, even on a loaded machine
  // The watcher is a temporary that is gone after this statement, so the stream has to work
  // without it.
  auto events = FolderWatcher{dir.path(), config, {}, {}}.events();
  settle();
  fs::path file = dir.path() / "IMG_1.CR2";
  writeBytes(file, "");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(events->next(10ms)) << "an empty file waits";
  for (int i = 0; i < 4; ++i) {  // a slow writer: each chunk restarts the wait
    writeBytes(file, std::string(1000, 'x'), true);
    std::this_thread::sleep_for(80ms);
  }
  // Four chunks of 1000 bytes make 4000. A report between two chunks would show up here as a
  // second event or as a smaller size.
  auto got = collect(*events, 2, 1500ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, Kind::newFile);
  EXPECT_EQ(got[0].file.url, fs::path(root(dir)) / "IMG_1.CR2");
  EXPECT_EQ(got[0].file.size, 4000);
}

TEST(FolderWatcherTest, KnownFilesMoveAndVanishWithoutBeingReportedNew) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub/deeper");
  writeBytes(dir.path() / "a.CR2", "aaaa");
  writeBytes(dir.path() / "sub/b.CR2", "bbbb");
  writeBytes(dir.path() / "sub/deeper/c.CR2", "cccc");
  writeBytes(dir.path() / "d.CR2", "dddd");
  writeBytes(dir.path() / "e.CR2", "eeee");
  // The five files are already there at the first look, so they become known silently; the steps
  // below would otherwise meet newFile events.
  auto events = FolderWatcher{dir.path(), fast(false), {}, {}}.events();
  settle();
  std::string r = root(dir);
  fs::rename(dir.path() / "a.CR2", dir.path() / "renamed.CR2");
  auto got = collect(*events, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], FolderWatchEvent::moved(r + "/a.CR2", r + "/renamed.CR2"));

  fs::rename(dir.path() / "sub", dir.path() / "moved");  // subtree move: one move per file
  got = collect(*events, 2);
  ASSERT_EQ(got.size(), 2u);
  // A set, because the order in which the two moves arrive is not part of what is checked.
  std::set<std::pair<std::string, std::string>> moves;
  for (const auto& e : got) {
    EXPECT_EQ(e.kind, Kind::fileMoved);
    moves.emplace(e.from, e.to);
  }
  EXPECT_EQ(moves, (std::set<std::pair<std::string, std::string>>{
                       {r + "/sub/b.CR2", r + "/moved/b.CR2"},
                       {r + "/sub/deeper/c.CR2", r + "/moved/deeper/c.CR2"}}));

  fs::rename(dir.path() / "d.CR2", dir.path() / ".d.CR2");  // hidden now: removed
  got = collect(*events, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], FolderWatchEvent::removed(r + "/d.CR2"));

  fs::remove_all(dir.path() / "moved");  // a folder removed: each known file under it
  got = collect(*events, 2);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& e : got) EXPECT_EQ(e.kind, Kind::fileRemoved);

  writeBytes(dir.path() / "e.CR2", "changed in place");  // known: no event
  // 500 ms is over three times the stability time, so a wrong report of e.CR2 would have arrived
  // by then.
  EXPECT_TRUE(collect(*events, 1, 500ms).empty());
}

TEST(FolderWatcherTest, FilesMovedInOrRenamedAsCandidatesAreNewOnceAtTheirLastPath) {
  TempDir outside;
  fs::create_directories(outside.path() / "incoming/x");
  writeBytes(outside.path() / "incoming/1.CR2", "1");
  writeBytes(outside.path() / "incoming/x/2.CR2", "2");
  writeBytes(outside.path() / "incoming/skip.tmp", "filtered");
  TempDir dir;
  auto events = FolderWatcher{dir.path(), fast(false), {}, {}}.events();
  settle();
  std::string r = root(dir);
  writeBytes(dir.path() / "cand.CR2", "c");
  // Follows the write at once, inside the 150 ms stability time, so cand.CR2 has not been reported
  // yet and no move is expected, just final.CR2 as new.
  fs::rename(dir.path() / "cand.CR2", dir.path() / "final.CR2");  // still a candidate
  fs::rename(outside.path() / "incoming", dir.path() / "incoming");
  // Three files are due; a fourth event would mean that skip.tmp got through or that a file was
  // told twice.
  auto got = collect(*events, 4);
  std::set<std::string> news;
  for (const auto& e : got) {
    EXPECT_EQ(e.kind, Kind::newFile);
    news.insert(e.file.url);
  }
  EXPECT_EQ(news, (std::set<std::string>{r + "/final.CR2", r + "/incoming/1.CR2", r + "/incoming/x/2.CR2"}));
  // The set folds repeats, so the count is checked too: a file reported twice would leave `news`
  // right but make this 4.
  EXPECT_EQ(got.size(), 3u);

  // A folder created after the start gets its own watch: later files in it are seen.
  writeBytes(dir.path() / "incoming/x/3.CR2", "3");
  got = collect(*events, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file.url, fs::path(r + "/incoming/x/3.CR2"));
}

TEST(FolderWatcherTest, ExistingFilesAreReportedWhenAskedExceptKnownOnes) {
  TempDir dir;
  writeBytes(dir.path() / "new.CR2", "n");
  writeBytes(dir.path() / "seen.CR2", "s");
  writeBytes(dir.path() / "known.CR2", "k");
  writeBytes(dir.path() / ".hidden.CR2", "h");
  // Of the four files just new.CR2 is due: seen.CR2 is in the set of paths handed over, known.CR2
  // is caught by the predicate and the dot file is hidden.
  FolderWatcher watcher{dir.path(), fast(true), {(dir.path() / "seen.CR2").string()},
                        [](const fs::path& p) { return p.filename() == "known.CR2"; }};
  auto events = watcher.events();
  auto got = collect(*events, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file.url, fs::path(root(dir)) / "new.CR2");
  fs::remove(dir.path() / "seen.CR2");  // known all the same: its removal is told
  got = collect(*events, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], FolderWatchEvent::removed(fs::path(root(dir)) / "seen.CR2"));

  // A second read of `events` is an independent watch reporting the same files.
  auto again = watcher.events();
  EXPECT_EQ(collect(*again, 2).size(), 1u);
}

TEST(FolderWatcherTest, FolderThatGoesAwayAndReturnsIsToldOnceEachWay) {
  TempDir dir;
  fs::path folder = dir.path() / "card";
  // The watched folder does not exist yet. Starting is still allowed, and a folder missing from
  // the start is not announced as unavailable.
  auto events = FolderWatcher{folder, fast(false), {}, {}}.events();
  settle();
  EXPECT_FALSE(events->next(10ms));
  fs::create_directories(folder);
  // Written right after the folder appears, and expected as new although existing files are not
  // asked for: the first look found no folder, so nothing in it was known.
  writeBytes(folder / "first.CR2", "1");
  auto got = collect(*events, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], FolderWatchEvent::available());
  EXPECT_EQ(got[1].file.url, fs::path(root(dir)) / "card/first.CR2");

  fs::path parked = dir.path() / "parked";
  fs::rename(folder, parked);
  // One event for the whole folder: first.CR2 went with it but is not told as moved or removed.
  got = collect(*events, 2, 500ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], FolderWatchEvent::unavailable());

  writeBytes(parked / "while-away.CR2", "w");
  fs::rename(parked, folder);
  // Just the file added in the meantime is new. The watch still knows first.CR2 after the gap, so
  // a third event would be a repeat.
  got = collect(*events, 3, 800ms);
  ASSERT_EQ(got.size(), 2u) << "first.CR2 is not reported again";
  EXPECT_EQ(got[0], FolderWatchEvent::available());
  EXPECT_EQ(got[1].file.url, fs::path(root(dir)) / "card/while-away.CR2");
}

TEST(FolderWatcherTest, ARootGivenThroughASymbolicLinkReportsResolvedPaths) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "real/loop");  // not followed
  auto events = FolderWatcher{dir.path() / "link", fast(false), {}, {}}.events();
  settle();
  writeBytes(dir.path() / "link/a.CR2", "a");
  // If the loop link were followed, a.CR2 would turn up again below real/loop, and asking for two
  // events would catch it.
  auto got = collect(*events, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].file.url, fs::path(root(dir)) / "real/a.CR2");
}

// The kernel drops events beyond max_queued_events (read when the inotify
// instance is made); the next step then rescans and still finds every file.
TEST(FolderWatcherTest, AQueueOverflowIsMadeGoodByARescan) {
  const char* knob = "/proc/sys/fs/inotify/max_queued_events";
  if (geteuid() != 0 || access(knob, W_OK) != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::unique_ptr<FolderWatchStream> events;
  {
    // The limit is system-wide: runs in parallel take turns, and a value
    // left low by a killed run is never taken for the one to restore.
    int lock = open("/tmp/zelto-inotify-queue.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // Blocks until another run holding the lock has restored the limit.
    flock(lock, LOCK_EX);
    std::string old;
    std::ifstream(knob) >> old;
    // A limit below 1024 is taken for a leftover: if a killed run left 16 behind, 16384 is written
    // back instead of 16.
    if (old.empty() || std::stol(old) < 1024) old = "16384";
    std::ofstream(knob) << 16;
    events = FolderWatcher{dir.path(), fast(false), {}, {}}.events();
    // Keeps the low limit in place until the step thread has started; restoring it earlier could
    // give the watch a full-sized queue and no overflow to test.
    settle();
    std::ofstream(knob) << old;
    flock(lock, LOCK_UN);
    close(lock);
  }
  const int count = 200;
  for (int i = 0; i < count; ++i) writeBytes(dir.path() / ("f" + std::to_string(i) + ".CR2"), "x");
  // One more than the 200 files, so that a file reported both from the queue and by the rescan
  // would be noticed.
  auto got = collect(*events, count + 1, 1500ms);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(count));
}

}  // namespace
}  // namespace zelto
