// app/shell/slow_start_window.h: the start's window while it waits on a
// share that answers slowly.
//
// On a share whose every open takes a second or more, the start's reads
// (its folders and the list of catalogs, start_folders.h; the check that
// the data folder can be written; the catalog's lock and open,
// start_catalog.h) add up to many seconds before the library window can
// come. So the start waits for each of them through one `SlowStartWindow`:
// the step runs on a thread of its own, and when it has not ended by the
// window's moment (about when the library window comes from a local disk)
// while what it reads lies on a share, a small window comes. It says that
// the catalog is being opened on that share, with Quit (its button, Ctrl+Q,
// or closing it), and stays through the start's later steps until `close`
// (the library window has come, or the window of a share that does not
// answer takes its place). A start that waits on a local disk (a busy
// machine) shows nothing more than before.
//
// Example:
//   SlowStartWindow slow(engine, SlowStartWindow::momentAfterProcessStart());
//   auto silent = slow.wait([&] { return folders.data; }, [folders] { return silentStartFolder(folders, limit); });
//   if (!silent) std::_Exit(1);  // the user quit while the start waited
//   ...
//   slow.close();  // the library window shows
#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/quit_key.h"
#include "app/shell/start_alert.h"

class QEventLoop;
class QQmlEngine;

namespace zelto {

/// How long after the process began the window comes while the start still
/// waits on a share.
inline constexpr std::chrono::milliseconds kSlowStartWindowAfter{1000};

/// What the window's Quit calls; Quit's key (Ctrl+Q) quits too while it lives.
class SlowStartQuit : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void quit() { emit quitRequested(); }

 signals:
  void quitRequested();

 private:
  QuitKey quitKey_{[this] { quit(); }};
};

class SlowStartWindow {
 public:
  using Clock = std::chrono::steady_clock;
  /// Where the step waited on reads: asked on the GUI thread at the moment.
  using Place = std::function<std::filesystem::path()>;

  /// The window may come from `moment` on.
  SlowStartWindow(QQmlEngine& engine, Clock::time_point moment);
  ~SlowStartWindow();
  SlowStartWindow(const SlowStartWindow&) = delete;
  SlowStartWindow& operator=(const SlowStartWindow&) = delete;

  /// kSlowStartWindowAfter after this process began.
  static Clock::time_point momentAfterProcessStart();

  /// Runs `step` on a thread of its own (which may outlive the wait: it
  /// owns all it touches) and waits for its end, past the moment in the
  /// window when `place` lies on a share: the step's result, or nullopt
  /// when the user quit in the window.
  template <class T>
  std::optional<T> wait(const Place& place, std::function<T()> step) {
    auto result = std::make_shared<std::optional<T>>();
    if (!waitFor(place, [result, step = std::move(step)] { *result = step(); })) return std::nullopt;
    return std::move(*result);
  }

  /// The window goes (a no-op without one).
  void close();
  /// The window while it shows (a StartAlert), else null.
  QObject* window() const { return window_.get(); }
  /// The words it says of the share at `mountPoint`.
  static StartAlertWords words(const std::string& mountPoint);

  struct Step;

 private:
  // Runs `run` on its thread; false when the user quit while it ran.
  bool waitFor(const Place& place, std::function<void()> run);
  // Shows the window for the folder `place`, when it lies on a share.
  bool showFor(const std::filesystem::path& place);

  QQmlEngine& engine_;
  const Clock::time_point moment_;
  std::unique_ptr<SlowStartQuit> quit_;
  std::unique_ptr<QObject> window_;
};

}  // namespace zelto
