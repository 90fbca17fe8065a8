// app/library/window_key_router.h: every key of the library window, offered to one handler first.
//
// The router watches the application's key events (an application-wide
// event filter, so it sees a key before the window delivers it and before
// any shortcut: Qt asks the focused item with a ShortcutOverride first) and
// narrows them to its own window. For each press, automatic repeat and
// release it builds a `KeyInput` and calls the handler; a key the handler
// consumed goes no further (no control and no shortcut sees it), any other
// key continues as if the router were not there.
//
// Left alone, by fixed rules: keys of other windows; keys while a text field
// or text area has focus; keys while a popup, menu or dialog of the window
// is open (a tooltip keeps none); and, while a button, slider or other control has focus, the
// arrows, Space, Return and Tab (other keys reach the handler first). On
// X11 a held key arrives as release/press pairs marked as automatic
// repeats; those releases are not a real release and are never routed as
// `up`, so a held key gives one `down`, then `repeat`s, then one `up`.
//
// The router also gives the keys back to the window once the pointer or an
// entry is done with them, so that the window's keys work again without a
// further click: a control (a slider, a button) that took the focus from a
// click lets it go when the click ends, whatever the click did (a drag of
// a slider leaves the arrows to the photos), and keeps no key while it
// holds it (a drop-down after its list closed); a text field lets it go when
// its entry ends: Return or Enter that the field takes as the end of its
// entry (it finishes editing), Escape, or a click outside it; a control the
// keyboard focused (Tab) keeps its keys until a click outside it. While a
// popup, menu or dialog is open the focus is left as it is.
//
// Example:
//   WindowKeyRouter router(window);
//   router.setHandler([&](const KeyInput& k) { return table.handle(k); });
#pragma once

#include <QJSValue>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <functional>
#include <optional>

#include "app/library/logic/key_input.h"

namespace zelto {

/// The `KeyInput` of a Qt key event; nullopt for modifier-only keys and
/// for the release half of an automatic repeat.
std::optional<KeyInput> keyInputFromEvent(const QKeyEvent& event);

/// Whether a modal popup (a sheet, a dialog, a picker) of `window` is open:
/// the window behind it then takes no keys of its menus.
bool modalPopupOpen(const QQuickWindow* window);

class WindowKeyRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  /// A QML function taking {key, characters, shift, control, option, command, phase}
  /// and answering true when it used the key; used when no C++ handler is set.
  Q_PROPERTY(QJSValue handler READ jsHandler WRITE setJsHandler NOTIFY handlerChanged)

 public:
  using Handler = std::function<bool(const KeyInput&)>;

  explicit WindowKeyRouter(QObject* parent = nullptr);
  explicit WindowKeyRouter(QQuickWindow* window, QObject* parent = nullptr);
  ~WindowKeyRouter() override;

  QQuickWindow* window() const { return window_; }
  /// Routes the keys of `window` (none: routes nothing).
  void setWindow(QQuickWindow* window);
  void setHandler(Handler h) { handler_ = std::move(h); }
  QJSValue jsHandler() const { return jsHandler_; }
  void setJsHandler(const QJSValue& f);

  /// True when `key` goes to the handler with the window's current focus and popups.
  bool routes(const KeyInput& key) const;

 signals:
  void windowChanged();
  void handlerChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void noteEntryFinished();

 private:
  bool belongsToWindow(QObject* receiver) const;
  bool popupOpen() const;
  bool offer(const KeyInput& key);
  // The focus rules above, fed with the window's presses, releases, focus
  // changes and keys before they are delivered; each hands the item back
  // once the event it follows has been delivered.
  void watchFocus(QObject* watched, QEvent* event);
  void giveBackAfterDelivery(QQuickItem* item);
  // Watches `field` (none: nothing) for the end of its entry on the Return being delivered.
  void watchEntry(QQuickItem* field);

  QPointer<QQuickWindow> window_;
  Handler handler_;
  QJSValue jsHandler_;
  // The event last offered (Qt delivers it to the window and then to the
  // focus item) and the ShortcutOverride whose press is still to come.
  struct Delivered {
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    int key = 0;
    bool consumed = false;
  };
  std::optional<Delivered> last_, override_;
  // The text field or control that had the focus when a press came outside it (until
  // the press's release), and the control the pointer last gave the focus.
  QPointer<QQuickItem> pressedOutside_, pointerFocused_;
  bool pressed_ = false;
  // The field that finished its entry on the Return being delivered.
  QMetaObject::Connection entryWatch_;
  QPointer<QQuickItem> finishedEntry_;
};

}  // namespace zelto
