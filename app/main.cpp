// app/main.cpp: the zelto executable.
//
// Checks that a display is usable (else one line on stderr and a non-zero
// exit) and whether the data folder can be written (else one line on
// stderr, and the program goes on with its catalog read-only or temporary,
// as its window says), creates the application object with
// its long-lived models, shows the library window and runs Qt's event loop.
//
// Quitting: once the event loop has returned, the application object ends
// in order (windows, taken from the display at once, then models: pending edits written; the telemetry
// queue was written as the loop ended), the catalog's write-ahead log is
// copied into the catalog file (which alone then holds the session: a copy
// of it, a backup by hand; while it runs the log is copied now and then),
// and the process then exits at once, without waiting in static
// destructors for the worker threads' tasks still under way (a render or
// an analysis of a photo): their results are no longer wanted, and what
// they write is written to a temporary name first or by SQLite, so cutting
// them short loses nothing. A catalog whose share does not answer is
// waited for a few seconds at most: what its file lacks stays in its log,
// which the next open reads; the catalog's lock is then let go, waiting a
// second at most (the lock of an ended process is taken over by the next
// start). If ending the application object itself is
// held (an import's worker stuck in the open of a file on a stalled
// volume), the process ends after a few seconds all the same, letting go
// of the catalog's lock first: threads the kernel holds in a share that
// does not answer can outlive the process's end by minutes, and the next
// start must not find the catalog held. After one second, when Quit was confirmed with edits still waiting on a catalog
// whose disk does not answer: the end would only wait on that disk.
//
// The start's reads of the data folder (its look, the check that it can be
// written, the telemetry queue's file, the list of catalogs, the catalog's
// lock and open) run off the GUI thread, each under a bound.
// On a share that answers slowly, the start's reads of its folders and of
// the catalog can add up to many seconds: a small window comes about when
// the library window would, saying that the catalog is being opened on the
// share, with Quit, and goes as the library window comes.
//
// When the data folder, the settings' folder or the previews' folder lies
// on a share that does not answer, the start waits for it in a small window
// that says so, with Try Again and Quit, before it opens anything; the
// catalog's lock and open then wait on a thread of their own, and the same
// window comes when they do not end within the start's bound. A folder
// that answers, however slowly, is waited for (in the window of a slow
// start); one is said not to answer on the opener's verdict alone. Quit in
// any of the start's windows ends the process at once, its windows gone
// from the display first: a thread the kernel holds in the share may
// outlive it.
//
// SIGTERM (a desktop session's end), SIGINT (Ctrl+C) and SIGHUP end the
// program as a confirmed Quit does; a second one ends it at once.
//
// Only one live process opens a catalog: a second start on the catalog of
// a running one says so (on stderr and in a small window) and exits with 1.
//
// With ZELTO_QUIT_AFTER_FIRST_FRAME set (the start-up benchmark and the
// smoke tests set it), the program prints "first-frame <ms>" on stdout once
// the library window's first frame is out and its start-up work has begun,
// and quits.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/onboarding/telemetry_center.h"
#include "app/scene_graph_atlas.h"
#include "app/shell/app_environment.h"
#include "app/shell/catalog_lock.h"
#include "app/shell/end_signal.h"
#include "app/shell/slow_start_window.h"
#include "app/shell/start_catalog.h"
#include "app/shell/start_folders.h"
#include "app/shell/startup_wiring.h"
#include "app/shell/zelto_app.h"
#include "platform/core/warm_memory.h"
#include "platform/dispatch/exit_deadline.h"
#include "raw/raw_file_opener.h"
#include "raw/raw_helper_pool.h"

namespace {

// How long the application object may take to end after the loop: closing
// a large catalog takes well under a second; past this, something waits on
// a volume that will not answer.
constexpr std::chrono::seconds kEndLimit{5};
// How long, when Quit was confirmed with edits still waiting on a catalog
// whose disk does not answer: the end would only wait on that disk.
constexpr std::chrono::seconds kHeldEndLimit{1};

// Every window of the program taken down on the display, and the display
// told before this returns (the process may end just after).
void letGoOfTheDisplay() {
  for (QWindow* window : QGuiApplication::allWindows()) window->destroy();
  QGuiApplication::sync();
}

// The start ends without its library window (the user quit in one of the
// start's windows, or another process has the catalog): the windows go from
// the display first, then the process exits at once. A thread held in a
// share that does not answer keeps the process's files open until the share
// answers, its connection to the display among them: a window still on the
// display then would stay shown, as if the Quit had not been taken.
[[noreturn]] void endStart(zelto::SlowStartWindow& slow) {
  slow.close();
  letGoOfTheDisplay();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  zelto::askForLargeTextureAtlas();
  zelto::keepFreedMemoryWarm();
  if (auto problem = zelto::displayProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 2;
  }
  QGuiApplication app(argc, argv);
  zelto::setUpApplication();
  zelto::RawHelperPool::shared();  // LibRaw's helper processes start now, ready for the first photo
  // The engine outlives the application object, whose windows it made.
  QQmlApplicationEngine engine;
  // A share holding the data folder (or the settings, or the previews)
  // that does not answer holds no start: its window says so until it
  // answers or the user quits. A look given up on may still wait in the
  // kernel, which only the end without static destructors never waits for.
  const zelto::AppFolders folders = zelto::AppFolders::fromEnvironment();
  // The start's waits on a slow share say so, about when the library window would come.
  zelto::SlowStartWindow slow(engine, zelto::SlowStartWindow::momentAfterProcessStart());
  if (!zelto::waitForStartFolders(engine, folders, slow)) endStart(slow);
  // A data folder that cannot be written does not stop the program: the
  // catalog opens read-only (or a temporary one is used) and the window
  // says why; the line on stderr is for whoever started it from a terminal.
  // Asked through the opener, under the start's bound: a share that stops
  // answering just then is met, and said, by the catalog's open below.
  const auto problem = slow.wait<std::optional<std::string>>([&folders] { return folders.data; }, [&folders] {
    const auto found = std::make_shared<std::optional<std::string>>();
    const bool answered = zelto::RawFileOpener::shared().run(
        folders.data, [found] { *found = zelto::dataFolderProblem(); },
        zelto::RawFileOpener::Clock::now() + zelto::kStartFolderLookLimit);
    return answered ? *found : std::nullopt;
  });
  if (!problem) endStart(slow);  // the user quit while it waited
  if (*problem) std::fprintf(stderr, "%s\n", (*problem)->c_str());
  // The telemetry queue's file, in the data folder too, read the same way:
  // one that does not answer just then keeps its events for a later start.
  const auto telemetryQueue = slow.wait<std::shared_ptr<zelto::EventQueue>>([&folders] { return folders.data; }, [] {
    return zelto::TelemetryCenter::readQueue(zelto::EventQueue::defaultURL(), zelto::kStartFolderLookLimit);
  });
  if (!telemetryQueue) endStart(slow);  // the user quit while it waited
  // The catalog's lock and its open wait on a thread of their own, under a
  // bound: a share that stops answering just then gets the same window.
  zelto::LibraryEnvironment environment = zelto::LibraryEnvironment::standard();
  const auto catalog = zelto::openStartCatalog(engine, folders, environment.defaults, slow);
  if (!catalog) endStart(slow);
  environment.catalog = catalog->opened;
  // The application holds the settings alone: their end, as it ends, waits
  // a little for their last writes and says on stderr what it could not
  // write (the process's own end runs no destructor).
  auto zelto = std::make_unique<zelto::ZeltoApp>(zelto::ZeltoApp::Options{
      .environment = std::move(environment), .catalogs = catalog->catalogs, .telemetryQueue = *telemetryQueue, .arguments = QCoreApplication::arguments(), .processEndsAtOnce = true});
  // SIGTERM (a session's end), SIGINT and SIGHUP end as Quit does, without
  // its question: their default action would lose what is still to be written.
  // Once the end has begun (the object may already be going) there is nothing to do.
  const zelto::EndSignal endSignal([&zelto](int) {
    if (zelto && !zelto->isQuitting()) zelto->endWithoutQuestion();
  });
  if (qEnvironmentVariableIsSet("ZELTO_QUIT_AFTER_FIRST_FRAME")) {
    QObject::connect(zelto.get(), &zelto::ZeltoApp::startedUpChanged, [] {
      std::printf("first-frame %.0f\n", zelto::secondsSinceProcessStart().value_or(-1) * 1000);
      std::fflush(stdout);
      QCoreApplication::exit(0);  // nothing to ask: the start-up is all it measures
    });
  }
  if (!zelto->showLibraryWindow(engine)) {
    std::fprintf(stderr, "Zelto could not load its library window; the messages above say why.\n");
    return 1;
  }
  slow.close();
  const int status = QGuiApplication::exec();
  {
    // A worker held by the kernel (a stalled volume) never holds the process.
    // The lock is let go once, by whichever comes first: this thread's end or
    // the deadline's; neither waits on its share past a bound.
    const auto releaseLock = [&catalog] { zelto::releaseAtEnd(*catalog, zelto::kLockReleaseLimit); };
    const zelto::ExitDeadline deadline(zelto->quitLeavesWritesHeld() ? kHeldEndLimit : kEndLimit, status, "Zelto: ended without waiting any longer for work still under way (a volume that does not answer, or a machine too busy to finish it)", releaseLock);
    zelto.reset();
    letGoOfTheDisplay();  // its windows are gone from the display, whatever the catalog's share does below
    // The catalog is never closed (this process ends at once, and workers
    // may still hold it): its write-ahead log is copied into its file, so
    // that the file alone holds the session, while the deadline runs.
    zelto::checkpointAtEnd(*catalog, zelto::kEndCheckpointLimit);
    releaseLock();
  }
  std::fflush(nullptr);
  std::_Exit(status);
}
