#include "app/library/window_key_router.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>

namespace zelto {

namespace {

bool isTextEditor(const QObject* o) {
  return o && (o->inherits("QQuickTextInput") || o->inherits("QQuickTextEdit"));
}

// A control that holds keys of its own; a pane (a toolbar, a frame, a page)
// only holds other controls.
bool isKeyControl(const QObject* o) {
  return o && o->inherits("QQuickControl") && !o->inherits("QQuickPane") && !isTextEditor(o);
}

bool isReturn(const QKeyEvent& e) { return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter; }

bool contains(QQuickItem* item, QPointF scenePoint) {
  return item->contains(item->mapFromScene(scenePoint));
}

// Qt's characters carry control codes with Ctrl held; the table wants the
// key's own character, Shift reflected.
QString charactersIgnoringModifiers(const QKeyEvent& e) {
  const int k = e.key();
  const bool shift = e.modifiers() & Qt::ShiftModifier;
  if (k >= Qt::Key_A && k <= Qt::Key_Z) {
    const QChar c(k);
    return shift ? QString(c) : QString(c.toLower());
  }
  const QString text = e.text();
  const bool controlHeld = e.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!text.isEmpty() && (!controlHeld || text.at(0).isPrint())) return text;
  if (k >= 0x20 && k < 0x7f) return QString(QChar(k));
  return text.isEmpty() || !text.at(0).isPrint() ? QString() : text;
}

}  // namespace

std::optional<KeyInput> keyInputFromEvent(const QKeyEvent& e) {
  switch (e.key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock: case Qt::Key_Super_L:
    case Qt::Key_Super_R: return std::nullopt;
    default: break;
  }
  if (e.type() == QEvent::KeyRelease && e.isAutoRepeat()) return std::nullopt;
  KeyInput k;
  const QString chars = charactersIgnoringModifiers(e);
  k.characters = chars.toStdString();
  switch (e.key()) {
    case Qt::Key_Return: case Qt::Key_Enter: k.key = KeyInput::returnKey; break;
    case Qt::Key_Tab: case Qt::Key_Backtab: k.key = KeyInput::tab; break;
    case Qt::Key_Space: k.key = KeyInput::space; break;
    case Qt::Key_Escape: k.key = KeyInput::escape; break;
    case Qt::Key_Left: k.key = KeyInput::leftArrow; break;
    case Qt::Key_Right: k.key = KeyInput::rightArrow; break;
    case Qt::Key_Up: k.key = KeyInput::upArrow; break;
    case Qt::Key_Down: k.key = KeyInput::downArrow; break;
    case Qt::Key_Home: k.key = KeyInput::home; break;
    case Qt::Key_End: k.key = KeyInput::end; break;
    default: {
      const QList<uint> cps = chars.toUcs4();
      k.key = cps.isEmpty() ? 0 : static_cast<char32_t>(cps.front());
    }
  }
  const Qt::KeyboardModifiers m = e.modifiers();
  k.modifiers.shift = m & Qt::ShiftModifier;
  k.modifiers.command = m & Qt::ControlModifier;
  k.modifiers.option = m & Qt::AltModifier;
  k.modifiers.control = m & Qt::MetaModifier;
  k.phase = e.type() == QEvent::KeyRelease ? KeyInput::Phase::up
            : e.isAutoRepeat()               ? KeyInput::Phase::repeat
                                             : KeyInput::Phase::down;
  return k;
}

WindowKeyRouter::WindowKeyRouter(QObject* parent) : QObject(parent) {
  QGuiApplication::instance()->installEventFilter(this);
}

WindowKeyRouter::WindowKeyRouter(QQuickWindow* window, QObject* parent) : WindowKeyRouter(parent) {
  setWindow(window);
}

WindowKeyRouter::~WindowKeyRouter() {
  if (auto* app = QGuiApplication::instance()) app->removeEventFilter(this);
}

void WindowKeyRouter::setWindow(QQuickWindow* window) {
  if (window_ == window) return;
  window_ = window;
  last_.reset();
  override_.reset();
  emit windowChanged();
}

void WindowKeyRouter::setJsHandler(const QJSValue& f) {
  jsHandler_ = f;
  emit handlerChanged();
}

namespace {

// Whether a visible popup of `window` answers `wanted`. Popups, menus and
// dialogs live in the window's overlay layer, a child of its content item;
// each one's item is owned by its popup.
template <class Wanted>
bool anyPopupOpen(const QQuickWindow* window, Wanted wanted) {
  QQuickItem* content = window ? window->contentItem() : nullptr;
  if (!content) return false;
  for (QQuickItem* layer : content->childItems()) {
    if (!layer->inherits("QQuickOverlay")) continue;
    for (QQuickItem* child : layer->childItems()) {
      if (child->isVisible() && wanted(child->parent())) return true;
    }
  }
  return false;
}

}  // namespace

bool modalPopupOpen(const QQuickWindow* window) {
  return anyPopupOpen(window, [](const QObject* popup) {
    return popup && popup->inherits("QQuickPopup") && popup->property("modal").toBool();
  });
}

bool WindowKeyRouter::belongsToWindow(QObject* receiver) const {
  if (!window_ || !receiver) return false;
  if (receiver == window_) return true;
  auto* item = qobject_cast<QQuickItem*>(receiver);
  return item && item->window() == window_;
}

bool WindowKeyRouter::popupOpen() const {
  // A tooltip only shows a text: the keys stay the window's.
  return anyPopupOpen(window_, [](const QObject* popup) { return !(popup && popup->inherits("QQuickToolTip")); });
}

bool WindowKeyRouter::routes(const KeyInput& key) const {
  if (!window_ || popupOpen()) return false;
  QQuickItem* focus = window_->activeFocusItem();
  if (isTextEditor(focus)) return false;
  // The focus left on a pane, as when a text field of a toolbar lets it go,
  // keeps no key; nor does a control the pointer focused (a drop-down whose
  // list was open when its click ended keeps the focus a while).
  if (isKeyControl(focus) && focus != pointerFocused_) {
    // A focused control keeps the keys it acts on. A button acts on Space
    // only: the arrows, Return, Home and End stay the window's (Return keeps
    // a crop after the crop button was clicked, the arrows step through the
    // photos after a star was clicked); a drop-down also acts on Return, a
    // slider on the arrows, Home and End.
    const bool button = focus->inherits("QQuickAbstractButton");
    const bool controlKey = (key.isArrow() && !button) || key.key == KeyInput::space || key.key == KeyInput::tab ||
                            (key.key == KeyInput::returnKey && focus->inherits("QQuickComboBox")) ||
                            ((key.key == KeyInput::home || key.key == KeyInput::end) && !button);
    if (controlKey) return false;
  }
  return true;
}

bool WindowKeyRouter::offer(const KeyInput& key) {
  if (!routes(key)) return false;
  if (handler_) return handler_(key);
  if (!jsHandler_.isCallable()) return false;
  QJSEngine* engine = qjsEngine(this);  // set for routers made in QML
  if (!engine) return false;
  QJSValue arg = engine->newObject();
  arg.setProperty("key", static_cast<int>(key.key));
  arg.setProperty("characters", QString::fromStdString(key.characters));
  arg.setProperty("shift", key.modifiers.shift);
  arg.setProperty("control", key.modifiers.control);
  arg.setProperty("option", key.modifiers.option);
  arg.setProperty("command", key.modifiers.command);
  arg.setProperty("phase", key.phase == KeyInput::Phase::down     ? QStringLiteral("down")
                           : key.phase == KeyInput::Phase::repeat ? QStringLiteral("repeat")
                                                                  : QStringLiteral("up"));
  return jsHandler_.call({arg}).toBool();
}

void WindowKeyRouter::giveBackAfterDelivery(QQuickItem* item) {
  QMetaObject::invokeMethod(
      this,
      [this, held = QPointer<QQuickItem>(item)] {
        if (!held || !window_ || window_->activeFocusItem() != held || popupOpen()) return;
        held->setFocus(false);
      },
      Qt::QueuedConnection);
}

void WindowKeyRouter::watchEntry(QQuickItem* field) {
  disconnect(entryWatch_);
  finishedEntry_.clear();
  if (!field) return;
  // A field's own handling of Return (a list that stays open on a query
  // that matches nothing) finishes no entry: only its editingFinished does.
  const QMetaObject* from = field->metaObject();
  const int finished = from->indexOfSignal("editingFinished()");
  const int note = metaObject()->indexOfSlot("noteEntryFinished()");
  if (finished >= 0) entryWatch_ = connect(field, from->method(finished), this, metaObject()->method(note));
}

void WindowKeyRouter::noteEntryFinished() { finishedEntry_ = qobject_cast<QQuickItem*>(sender()); }

void WindowKeyRouter::watchFocus(QObject* watched, QEvent* event) {
  if (!window_) return;
  QQuickItem* focus = window_->activeFocusItem();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (watched != window_) return;
      pressed_ = true;
      pressedOutside_.clear();
      // A text field, or a control the keyboard focused (Tab), lets the keys
      // go to a click outside it.
      if ((isTextEditor(focus) || isKeyControl(focus)) && !contains(focus, static_cast<QMouseEvent*>(event)->scenePosition()))
        pressedOutside_ = focus;
      return;
    case QEvent::MouseButtonRelease:
      if (watched != window_ || !pressed_ || static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) return;
      pressed_ = false;
      if (pressedOutside_) giveBackAfterDelivery(pressedOutside_);
      if (pointerFocused_ && pointerFocused_ == focus) giveBackAfterDelivery(pointerFocused_);
      return;
    case QEvent::FocusIn: {
      // A control keeps its mark while the focus comes back to it from a
      // popup or another window; the keyboard (Tab, a mnemonic) clears it.
      auto* item = qobject_cast<QQuickItem*>(watched);
      if (!item || item->window() != window_) return;
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::MouseFocusReason && isKeyControl(item)) pointerFocused_ = item;
      else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        pointerFocused_.clear();
      return;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!isTextEditor(focus) || watched != focus || key->isAutoRepeat()) return;
      if (event->type() == QEvent::KeyPress) {
        if (isReturn(*key)) watchEntry(focus);
        return;
      }
      // On the release, so that the whole key (press and release) is the field's.
      if (key->key() == Qt::Key_Escape || (isReturn(*key) && finishedEntry_ == focus)) giveBackAfterDelivery(focus);
      if (isReturn(*key)) watchEntry(nullptr);
      return;
    }
    default: return;
  }
}

bool WindowKeyRouter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::FocusIn ||
      type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    watchFocus(watched, event);
  }
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  if (!belongsToWindow(watched)) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  // Qt hands one event to the window and then to its focus item, and a
  // press comes as a ShortcutOverride first and the press itself after it;
  // each key is offered once.
  if (last_ && last_->event == event && last_->type == type && last_->key == e->key()) {
    if (last_->consumed && type == QEvent::ShortcutOverride) event->accept();
    return last_->consumed;
  }
  if (type == QEvent::KeyPress && override_ && override_->key == e->key()) {
    const bool consumed = override_->consumed;
    override_.reset();
    last_ = Delivered{event, type, e->key(), consumed};
    return consumed;
  }
  override_.reset();
  auto key = keyInputFromEvent(*e);
  if (!key) return false;
  const bool consumed = offer(*key);
  last_ = Delivered{event, type, e->key(), consumed};
  if (type == QEvent::ShortcutOverride) {
    override_ = Delivered{event, type, e->key(), consumed};
    // An accepted override keeps the key from every shortcut.
    if (consumed) event->accept();
  }
  return consumed;
}

}  // namespace zelto

#include "moc_window_key_router.cpp"
