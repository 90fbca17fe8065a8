#include "app/shell/slow_start_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QQmlEngine>
#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/library/logic/silent_volume.h"
#include "app/shell/startup_wiring.h"
#include "app/shell/system_fonts.h"
#include "platform/fs/app_folders.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

// Shared by a step's thread and the wait; `loop` is the GUI thread's alone.
struct SlowStartWindow::Step {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  QEventLoop* loop = nullptr;  // the wait's, while it runs one

  bool hasEnded() {
    const std::lock_guard guard(mutex);
    return ended;
  }
};

SlowStartWindow::SlowStartWindow(QQmlEngine& engine, Clock::time_point moment) : engine_(engine), moment_(moment) {}

SlowStartWindow::~SlowStartWindow() = default;

SlowStartWindow::Clock::time_point SlowStartWindow::momentAfterProcessStart() {
  const auto age = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(secondsSinceProcessStart().value_or(0)));
  return Clock::now() + std::max(Clock::duration::zero(), Clock::duration(kSlowStartWindowAfter) - age);
}

StartAlertWords SlowStartWindow::words(const std::string& mountPoint) {
  return {"Zelto Is Opening Its Catalog", "Zelto is opening its catalog",
          QString::fromStdString("The share at " + mountPoint +
                                 " answers slowly: the catalog is being opened there. The library comes as soon "
                                 "as it is open.")};
}

bool SlowStartWindow::waitFor(const Place& place, std::function<void()> run) {
  const auto step = std::make_shared<Step>();
  // Not joined: a step held in a share may outlive the start.
  std::thread([step, run = std::move(run), app = QCoreApplication::instance()] {
    run();
    {
      const std::lock_guard guard(step->mutex);
      step->ended = true;
    }
    step->changed.notify_all();
    QMetaObject::invokeMethod(app, [step] {
      if (step->loop) step->loop->quit();
    }, Qt::QueuedConnection);
  }).detach();
  {
    std::unique_lock guard(step->mutex);
    if (!window_ && step->changed.wait_until(guard, moment_, [&] { return step->ended; })) return true;
    if (step->ended) return true;
  }
  if (!window_ && !showFor(place())) {
    std::unique_lock guard(step->mutex);
    step->changed.wait(guard, [&] { return step->ended; });
    return true;
  }
  // The window is drawn and answers while the step runs.
  QEventLoop loop;
  QObject::connect(quit_.get(), &SlowStartQuit::quitRequested, &loop, [&loop] { loop.exit(1); });
  step->loop = &loop;
  const bool ended = step->hasEnded() || loop.exec() == 0;
  step->loop = nullptr;
  return ended;
}

bool SlowStartWindow::showFor(const std::filesystem::path& place) {
  const SilentVolume volume = silentVolumes({place.string()}, MountTable::current()).front();
  if (!volume.isShare) return false;
  // Whether that share still answers is not known yet: the window's text
  // must not have fontconfig read the user's fonts there on this thread.
  if (keepFontsOffVolume(AppFolders::fromEnvironment(), volume.mountPoint)) {
    std::fprintf(stderr, "Zelto uses the system's fonts in this session: your own fonts are on %s too.\n",
                 volume.mountPoint.c_str());
  }
  quit_ = std::make_unique<SlowStartQuit>();
  // The settings may lie on that share: the window wears the default appearance.
  window_ = startWaitAlert(engine_, words(volume.mountPoint), std::make_shared<InMemoryDefaults>(), quit_.get());
  if (window_) return true;
  quit_.reset();
  return false;
}

void SlowStartWindow::close() {
  window_.reset();
  quit_.reset();
}

}  // namespace zelto

#include "moc_slow_start_window.cpp"
