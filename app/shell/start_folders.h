// app/shell/start_folders.h: the first look at the folders a start reads
// before its window comes: the data folder (the catalog, its lock and the
// list of catalogs), the settings' folder, the previews' folder and the
// folder of the catalog chosen last, when it is not the data folder.
//
// Reading them can wait without end when one lies on a share whose server
// has stopped answering, and such a wait cannot be cut short. So each
// folder is first looked at off the GUI thread (through RawFileOpener,
// which keeps such waits on threads of its own), and waited for until it
// answers, however slowly, or the opener's verdict comes that it does not
// (a look given up on that still hangs many seconds later: a share that
// takes 3 to 10 s for each call answers well before). When one does not
// answer, the start opens nothing: it shows a window that says so
// in words, with Try Again (the look made again, off the GUI thread) and
// Quit, and goes on as ever once the folders answer. The look writes
// nothing (system_fonts.h says how that window gets its fonts when the
// user's own are on the same share).
//
// Example:
//   if (!waitForStartFolders(engine, AppFolders::fromEnvironment(), slow)) return 1;  // the user quit
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/shell/quit_key.h"
#include "platform/fs/app_folders.h"

class QQmlEngine;

namespace zelto {

class SlowStartWindow;

/// How long each of the start's looks waits before it looks again or
/// asks whether its folder is known not to answer.
inline constexpr std::chrono::seconds kStartFolderLookLimit{3};
/// How long the start waits on one file of a folder that answers (the list
/// of catalogs, the catalog's lock, the catalog itself) before it says that
/// the file does not: a slow share answers each open and read well within it.
inline constexpr std::chrono::seconds kStartCatalogFileLimit{15};

struct SilentStartFolder {
  std::string title;    // "Zelto Cannot Open Its Catalog"
  std::string heading;  // "Zelto cannot open its catalog"
  std::string text;     // "Could not open the catalog: the share at … does not answer. …"
  std::string mountPoint;  // of the volume that does not answer
  bool operator==(const SilentStartFolder&) const = default;
};

/// The words for the first of the start's folders in `folders` that does
/// not answer, by the opener's verdict (a slow share that answers is never
/// taken for one that does not); nullopt when every one answered (a folder
/// that does not exist yet answers too). The list of catalogs is read once
/// the data folder answered, through the opener, waited for up to
/// `fileLimit`.
std::optional<SilentStartFolder> silentStartFolder(const AppFolders& folders, std::chrono::milliseconds fileLimit);

/// Whether `folder` answers, looked at through the opener until it does,
/// however slowly, or the opener's verdict is that it does not.
bool startFolderAnswers(const std::filesystem::path& folder);

/// The words for a catalog in `folder` that does not open: the volume
/// holding it does not answer, or with `file`, that file alone does not
/// answer while the rest of its volume does.
SilentStartFolder silentCatalogWords(const std::filesystem::path& folder, const std::filesystem::path& file = {});

/// The look made again when the user asks, off the GUI thread: the window
/// of waitInStartWindow calls tryAgain() and quit(); Quit's key (Ctrl+Q)
/// quits too while it lives.
class StartFolderLook : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool looking READ looking NOTIFY lookingChanged)

 public:
  /// What the look finds: the words for what does not answer, nullopt when
  /// all answered. It runs on a thread of its own, which it may outlive
  /// (it owns all it touches), and waits no longer than its bound.
  using Look = std::function<std::optional<SilentStartFolder>()>;
  /// The look at the start's folders (silentStartFolder).
  StartFolderLook(AppFolders folders, std::chrono::milliseconds fileLimit, QObject* parent = nullptr);
  explicit StartFolderLook(Look look, QObject* parent = nullptr);

  bool looking() const { return looking_; }
  /// Looks at the folders again; `answered` or `stillSilent` follows.
  Q_INVOKABLE void tryAgain();
  /// The user chose to quit.
  Q_INVOKABLE void quit() { emit quitRequested(); }

 signals:
  void lookingChanged();
  void answered();
  void stillSilent(const QString& title, const QString& heading, const QString& text);
  void quitRequested();

 private:
  void ended(const std::optional<SilentStartFolder>& silent);

  Look look_;
  bool looking_ = false;
  QuitKey quitKey_{[this] { quit(); }};
};

/// Looks at the start's folders, waiting through `slow` (its window says
/// so while the look waits on a slow share); when one does not answer, says
/// so on stderr and in a window until they answer (true) or the user quits
/// (false). Returns as soon as they answered.
bool waitForStartFolders(QQmlEngine& engine, const AppFolders& folders, SlowStartWindow& slow);

/// Says `silent` on stderr and in the start's window, whose Try Again makes
/// `look` again, until it finds all answering (true) or the user quits
/// (false). The window wears the default appearance and, when the user's
/// fonts lie on the volume that does not answer, the system's fonts.
bool waitInStartWindow(QQmlEngine& engine, const AppFolders& folders, const SilentStartFolder& silent,
                       StartFolderLook& look);

}  // namespace zelto
