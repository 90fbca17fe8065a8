// app/shell/start_alert.h: the small window a start shows in place of the
// library window when it cannot open the catalog: another live process has
// it, or nothing can tell whether one has it (catalog_lock.h), or the
// share holding it does not answer (start_folders.h); and while it opens
// the catalog on a share that answers slowly (slow_start_window.h).
//
// Example:
//   auto alert = startAlert(engine, {"Zelto Is Already Open", "Zelto is already open", text}, defaults);
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QQmlEngine;

namespace zelto {

class UserDefaults;

struct StartAlertWords {
  QString title;    // the window's title
  QString heading;  // the bold first line
  QString text;     // what happened and what the user can do
};

/// The window, in the appearance the user chose in `defaults` (null when it
/// cannot be made). Without `retry` it has an OK button, and closing it
/// ends the event loop; with it (a StartFolderLook), Try Again and Quit,
/// which call its tryAgain() and quit(). With `goOn`, the label of a button
/// that goes on all the same (the window's `wentOn` then turns true before
/// it closes), beside Quit, which closes it and has the focus.
std::unique_ptr<QObject> startAlert(QQmlEngine& engine, const StartAlertWords& words,
                                    std::shared_ptr<UserDefaults> defaults, QObject* retry = nullptr,
                                    const QString& goOn = {});

/// The window of a start that waits (slow_start_window.h): Quit alone,
/// which calls `waiting`'s quit(), as closing the window does.
std::unique_ptr<QObject> startWaitAlert(QQmlEngine& engine, const StartAlertWords& words,
                                        std::shared_ptr<UserDefaults> defaults, QObject* waiting);

}  // namespace zelto
