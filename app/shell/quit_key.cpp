#include "app/shell/quit_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>

#include "app/qt_text.h"
#include "app/shell/commands/menu_table.h"

namespace zelto {

namespace {

// The File menu's Quit key, as the menu table gives it.
QKeySequence quitSequence() {
  for (const MenuEntry& e : menuTable()) {
    if (e.id == "quit") return QKeySequence::fromString(q(e.shortcut));
  }
  return {};
}

}  // namespace

QuitKey::QuitKey(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)), sequence_(quitSequence()) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QuitKey::~QuitKey() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (sequence_.isEmpty() || QKeySequence(key->keyCombination()) != sequence_) return false;
  // The override is taken so that no shortcut also runs Quit; the press
  // itself reaches its window first, and quits once.
  event->accept();
  if (type == QEvent::KeyPress && watched->isWindowType() && !key->isAutoRepeat()) quit_();
  return true;
}

}  // namespace zelto

#include "moc_quit_key.cpp"
