// The catalog's lock on real files: what a start finds at the lock's place
// (leftovers of earlier starts, a live holder in another process) and
// whether it takes the catalog.
#include "app/shell/catalog_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLockFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "app/library/opened_catalog.h"
#include "app/shell/start_catalog.h"
#include "catalog/catalog_store.h"
#include "platform/defaults/user_defaults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mount.h"
#include "tests/support/unprivileged_run.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

const std::filesystem::path kLockName = "zelto.lock";

// A child process of this program (the same executable, as a second start
// is) that does `hold` and then waits, until killed; its id. The child
// says on a pipe when `hold` is done, and the parent waits for that.
template <class Hold>
pid_t catalogHoldingChild(Hold hold) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    hold();
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  const bool held = child > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!held && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void killAndReap(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Kills and reaps a child as it goes, also when an assertion ends the test.
struct ReapedChild {
  pid_t pid;
  ~ReapedChild() {
    if (pid > 0) killAndReap(pid);
  }
};

void writeLeftover(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lock file as today's program and older ones write it (a QLockFile's
// lines: pid, program, host, ids of this machine and of its boot), naming
// process `pid`.
std::string olderLockText(pid_t pid) {
  TempDir dir;
  const auto path = dir.path() / kLockName;
  QLockFile mine(QString::fromStdString(path.string()));
  EXPECT_TRUE(mine.tryLock(0));
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  return std::to_string(pid) + text.substr(text.find('\n'));
}

void setWritten(const std::filesystem::path& path, std::chrono::system_clock::duration ago) {
  const auto when = std::chrono::system_clock::now() - ago;
  const auto since = when.time_since_epoch();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a start can find at the lock's place with no Zelto running: a file
// left empty (a power cut just after a start, its contents not yet on
// disk), random bytes, the lock of a process that is gone, and one three
// days old whose process id now names a live process of this program
// started since (ids are given out again after a restart). Each is taken
// over, and the lock taken holds the catalog against the next start.
TEST(CatalogLock, ALockThatNoLiveProcessHoldsIsTakenOverWhateverItHolds) {
  const pid_t reused = catalogHoldingChild([] {});
  ASSERT_GT(reused, 0);
  const pid_t gone = catalogHoldingChild([] {});
  ASSERT_GT(gone, 0);
  killAndReap(gone);
  struct Leftover {
    const char* name;
    std::string bytes;
    std::chrono::hours age{0};
  };
  const Leftover leftovers[] = {
      {"empty", ""},
      {"random bytes", std::string("\x9f\x00\xff\x13\n\x80zz\x01", 9) + std::string(300, '\xe7')},
      {"a process that is gone", olderLockText(gone)},
      {"three days old, its id given again", olderLockText(reused), std::chrono::hours(72)},
  };
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.name);
    TempDir dir;
    const auto folder = dir.path() / "Main.zeltocatalog";
    std::filesystem::create_directories(folder);
    writeLeftover(folder / kLockName, leftover.bytes);
    if (leftover.age.count() > 0) setWritten(folder / kLockName, leftover.age);
    CatalogLock lock(folder);
    EXPECT_TRUE(lock.acquire(std::chrono::milliseconds(0))) << "the leftover is taken for a live holder";
    EXPECT_FALSE(lock.unusable());
    CatalogLock next(folder);
    EXPECT_FALSE(next.acquire(std::chrono::milliseconds(0))) << "the lock taken over holds nothing";
    EXPECT_EQ(next.holder(), getpid());
  }
  killAndReap(reused);
}

// A second start while another process holds the catalog is refused and
// told that process; once it is killed (-9: it lets go of nothing itself)
// the lock is taken over, also when its file was left empty.
TEST(CatalogLock, AHolderInAnotherProcessIsRefusedUntilItIsKilled) {
  for (const bool emptied : {false, true}) {
    SCOPED_TRACE(emptied ? "its file left empty" : "its file as it wrote it");
    TempDir dir;
    const auto folder = dir.path() / "Main.zeltocatalog";
    const pid_t holder = catalogHoldingChild([folder] {
      static CatalogLock lock(folder);  // held until the child is killed
      if (!lock.acquire(std::chrono::milliseconds(0))) _exit(1);
    });
    ASSERT_GT(holder, 0);
    {
      CatalogLock second(folder);
      EXPECT_FALSE(second.acquire(std::chrono::milliseconds(100)));
      EXPECT_EQ(second.holder(), holder);
      EXPECT_FALSE(second.unusable());
    }
    killAndReap(holder);
    if (emptied) writeLeftover(folder / kLockName, "");
    CatalogLock after(folder);
    EXPECT_TRUE(after.acquire(std::chrono::milliseconds(0))) << "the killed holder " << holder << " still counts";
  }
}

// A live holder of the older kind (its lock a QLockFile, whose flock this
// program's lock does not meet) is still respected: the file names a live
// process of this program that started before the file was written.
TEST(CatalogLock, ALiveHolderOfTheOlderKindIsRespected) {
  TempDir dir;
  const auto folder = dir.path() / "Main.zeltocatalog";
  std::filesystem::create_directories(folder);
  const pid_t holder = catalogHoldingChild([folder] {
    static QLockFile older(QString::fromStdString((folder / kLockName).string()));
    if (!older.tryLock(0)) _exit(1);
  });
  ASSERT_GT(holder, 0);
  {
    CatalogLock second(folder);
    EXPECT_FALSE(second.acquire(std::chrono::milliseconds(0)));
    EXPECT_EQ(second.holder(), holder);
  }
  EXPECT_TRUE(std::filesystem::exists(folder / kLockName)) << "the older holder's file was removed";
  killAndReap(holder);
  EXPECT_TRUE(CatalogLock(folder).acquire(std::chrono::milliseconds(0)));
}

// The start on catalog `data`, run to its end.
std::shared_ptr<StartCatalogOpening> startOn(const std::filesystem::path& data, bool anyway = false) {
  auto opening = StartCatalogOpening::begin(data, anyway);
  EXPECT_EQ(opening->waitUntilEndedOrHeld(kStartFolderLookLimit), std::nullopt);
  return opening;
}

// A child process that starts on catalog `data` as the program does and
// holds the catalog, opened for writing, until it is killed.
pid_t startHoldingChild(const std::filesystem::path& data) {
  return catalogHoldingChild([data] {
    static const auto catalog = startOn(data)->catalog();
    if (!catalog || !catalog->opened->opening.store || catalog->opened->opening.readOnly) _exit(1);
  });
}

// A lock file that cannot be written (read-only, as a restore or a copy
// from read-only media leaves it) is replaced by the first start, which
// then holds the catalog: the second is told so and opens nothing.
TEST(CatalogLock, ALockFileThatCannotBeWrittenStillKeepsASecondStartOut) {
  testing_support::runUnprivileged([] {
    TempDir dir;
    CatalogStore(OpenedCatalog::fileIn(dir.path())).createCollection("Trip");
    writeLeftover(dir.path() / kLockName, olderLockText(999999));
    std::filesystem::permissions(dir.path() / kLockName, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
    const pid_t first = startHoldingChild(dir.path());
    const ReapedChild reaped{first};
    ASSERT_GT(first, 0) << "the first start did not open the catalog for writing";
    const auto second = startOn(dir.path());
    EXPECT_EQ(second->catalog(), std::nullopt) << "a second start opened the catalog the first has open";
    EXPECT_NE(second->heldText().value_or("").find("(process " + std::to_string(first) + ")"), std::string::npos)
        << second->heldText().value_or(second->doubtText().value_or("neither held nor doubted"));
  });
}

// A folder that may not be written cannot have its lock file replaced: the
// catalog opens read-only, as it would without a lock file there.
TEST(CatalogLock, ALockFileInAFolderThatCannotBeWrittenOpensTheCatalogReadOnly) {
  testing_support::runUnprivileged([] {
    TempDir dir;
    CatalogStore(OpenedCatalog::fileIn(dir.path())).createCollection("Trip");
    writeLeftover(dir.path() / kLockName, "");
    std::filesystem::permissions(dir.path() / kLockName, std::filesystem::perms::owner_read);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto start = startOn(dir.path());
    const auto catalog = start->catalog();
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    ASSERT_TRUE(catalog.has_value()) << start->doubtText().value_or(start->heldText().value_or(""));
    ASSERT_NE(catalog->opened->opening.store, nullptr);
    EXPECT_TRUE(catalog->opened->opening.readOnly);
  });
}

// A lock file naming a live process whose program cannot be read (pid 1
// to an ordinary user; a process of another pid namespace) is a doubt,
// not a holder for ever: the start asks, and Open Anyway takes the lock.
TEST(CatalogLock, AHolderWhoseProgramCannotBeReadIsADoubt) {
  testing_support::runUnprivileged([] {
    TempDir dir;
    writeLeftover(dir.path() / kLockName, olderLockText(1));
    CatalogLock lock(dir.path());
    EXPECT_FALSE(lock.acquire(std::chrono::milliseconds(0)));
    EXPECT_EQ(lock.doubt(), CatalogLockDoubt::unknownHolder);
    EXPECT_EQ(lock.holder(), 1);
    EXPECT_NE(catalogDoubtText("Main", lock.path(), lock.doubt(), lock.holder()).find("names process 1, which is running"),
              std::string::npos);
    EXPECT_TRUE(lock.acquire(std::chrono::milliseconds(0), true));
    EXPECT_FALSE(CatalogLock(dir.path()).acquire(std::chrono::milliseconds(0))) << "the lock taken anyway holds nothing";
  });
}

// On a share whose locks are each machine's own, a start on another
// computer (a host name of its own) gets every lock: the file naming it,
// written lately, is taken as that computer's hold. The start names the
// computer and opens nothing; Open Anyway takes the lock. A file from that
// computer untouched for an hour holds nothing.
TEST(CatalogLock, AHolderOnAnotherComputerIsDoubtedOnAShareThatGrantsEveryLock) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "real");
  const auto share = FuseMount::grantingLocks(dir.path() / "real", dir.path() / "share");
  if (!share) GTEST_SKIP() << "no FUSE here";
  const auto data = dir.path() / "share";
  CatalogStore(OpenedCatalog::fileIn(data)).createCollection("Trip");
  const pid_t elsewhere = catalogHoldingChild([data] {
    if (unshare(CLONE_NEWUTS) != 0 || sethostname("darkroom-2", 10) != 0) _exit(1);
    static const auto catalog = startOn(data)->catalog();
    if (!catalog || !catalog->opened->opening.store || catalog->opened->opening.readOnly) _exit(1);
  });
  if (elsewhere <= 0) GTEST_SKIP() << "no host name of its own for a child here";
  ReapedChild reaped{elsewhere};
  {
    CatalogLock probe(data);
    ASSERT_FALSE(probe.acquire(std::chrono::milliseconds(0))) << "the share keeps locks: it stands for no such share";
    EXPECT_EQ(probe.doubt(), CatalogLockDoubt::otherHost);
  }
  const auto here = startOn(data);
  EXPECT_EQ(here->catalog(), std::nullopt) << "the catalog in use on another computer was opened";
  const std::string doubt = here->doubtText().value_or("");
  EXPECT_NE(doubt.find("Zelto on the computer \u201cdarkroom-2\u201d (process " + std::to_string(elsewhere) + ")"),
            std::string::npos)
      << doubt;
  const auto anyway = startOn(data, true);
  ASSERT_TRUE(anyway->catalog().has_value());
  EXPECT_FALSE(anyway->catalog()->opened->opening.readOnly);
  killAndReap(std::exchange(reaped.pid, 0));
  std::ifstream in(data / kLockName);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("darkroom-2"), std::string::npos)
      << "the lock taken anyway still names the other computer";

  anyway->abandon(kLockReleaseLimit);
  writeLeftover(data / kLockName, std::to_string(elsewhere) + "\nzelto\ndarkroom-2\n");
  setWritten(data / kLockName, std::chrono::hours(1));
  EXPECT_TRUE(CatalogLock(data).acquire(std::chrono::milliseconds(0))) << "an hour-old file still holds";
}

// A folder at the lock's place tells nothing of a holder: it is not taken
// for one. The start says so, naming the file, opens nothing, and opens
// the catalog once the user chose to open it anyway.
TEST(CatalogLock, AFolderAtTheLocksPlaceIsSaidAndCanBeOpenedAnyway) {
  TempDir dir;
  CatalogStore(OpenedCatalog::fileIn(dir.path())).createCollection("Trip");
  std::filesystem::create_directories(dir.path() / kLockName);
  {
    CatalogLock lock(dir.path());
    EXPECT_FALSE(lock.acquire(std::chrono::seconds(1)));
    EXPECT_EQ(lock.doubt(), CatalogLockDoubt::notAFile);
    EXPECT_EQ(lock.holder(), std::nullopt);
    EXPECT_FALSE(lock.unusable());
  }
  const std::string words = catalogDoubtText("Main Catalog", dir.path() / kLockName, CatalogLockDoubt::notAFile);
  EXPECT_EQ(words, "Zelto cannot tell whether the catalog \u201cMain Catalog\u201d is open in another Zelto window: "
                   "its lock file " + (dir.path() / kLockName).string() +
                   " is not a file (a folder is at its place). Open it anyway only if no other Zelto window has it "
                   "open: two windows on one catalog can lose each other\u2019s changes.");
  const auto opening = StartCatalogOpening::begin(dir.path());
  EXPECT_EQ(opening->waitUntilEndedOrHeld(kStartFolderLookLimit), std::nullopt);
  EXPECT_EQ(opening->heldText(), std::nullopt) << "the folder was taken for a holder";
  EXPECT_EQ(opening->doubtText(), words);
  EXPECT_EQ(opening->catalog(), std::nullopt);

  const auto anyway = StartCatalogOpening::begin(dir.path(), true);
  EXPECT_EQ(anyway->waitUntilEndedOrHeld(kStartFolderLookLimit), std::nullopt);
  EXPECT_EQ(anyway->doubtText(), std::nullopt);
  const auto catalog = anyway->catalog();
  ASSERT_TRUE(catalog.has_value());
  ASSERT_NE(catalog->opened->opening.store, nullptr);
  EXPECT_EQ(catalog->opened->opening.store->collections().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / kLockName)) << "the folder at the lock's place was touched";
}

// The window that asks: Quit has the focus (Return never opens a catalog
// another window may have open), Open Anyway goes on, and either ends the
// question.
TEST(CatalogLock, TheQuestionGoesOnOnlyForOpenAnyway) {
  QQmlEngine engine;
  for (const char* button : {"goOnButton", "quitButton"}) {
    SCOPED_TRACE(button);
    bool quitHadFocus = false;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
      for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(w);
        if (!window || !window->isExposed() || window->objectName() != "startAlert") continue;
        auto* quit = window->findChild<QQuickItem*>("quitButton");
        auto* pressed = window->findChild<QQuickItem*>(button);
        if (!quit || !pressed || !pressed->isVisible()) continue;
        quitHadFocus = quit->hasFocus();
        press.stop();
        QMetaObject::invokeMethod(pressed, "clicked");
        return;
      }
    });
    press.start();
    const bool wentOn =
        askToOpenDoubtfulCatalog(engine, "Zelto cannot tell.", std::make_shared<InMemoryDefaults>());
    EXPECT_EQ(wentOn, std::string(button) == "goOnButton");
    EXPECT_TRUE(quitHadFocus);
  }
}

}  // namespace
}  // namespace zelto
