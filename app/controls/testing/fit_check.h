// app/controls/testing/fit_check.h: whether what a window or popup shows
// fits it, for the UI tests.
//
// A visible control, text or image that lies partly outside its window or
// popup, or outside a pane that clips it (content that scrolls in a
// flickable excepted); two interactive controls that overlap; a button's or
// menu item's title cut short; and a symbol that renders blank or is taken
// from the desktop's icon theme are each a fault, named with the QML file
// that declares the item.
//
// Example:
//   std::set<QString> faults;
//   fit::inspectPopup(window, dialog, "Archive", faults);
//   EXPECT_TRUE(faults.empty()) << fit::joined(faults);
#pragma once

#include <QQmlContext>
#include <QSet>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelto::fit {

// Where an object is declared: its QML file and line.
inline QString declaredAt(const QObject* o) {
  if (const QQmlContext* c = qmlContext(o)) {
    QString name = c->baseUrl().toString().section('/', -3);
    return name.isEmpty() ? QString(o->metaObject()->className()) : name;
  }
  return o->metaObject()->className();
}

inline QString describe(const QObject* o) {
  QString text = o->property("text").toString();
  if (text.isEmpty()) text = o->property("title").toString();
  QString what = QString(o->metaObject()->className()).section('_', 0, 0);
  if (!o->objectName().isEmpty()) what += " \"" + o->objectName() + "\"";
  if (!text.isEmpty()) what += " «" + text.left(60) + "»";
  return what + " of " + declaredAt(o);
}

inline bool isControl(const QObject* o) { return o->inherits("QQuickControl"); }
inline bool isInteractive(const QObject* o) {
  return o->inherits("QQuickAbstractButton") || o->inherits("QQuickTextField") || o->inherits("QQuickComboBox") ||
         o->inherits("QQuickSlider") || o->inherits("QQuickSpinBox") || o->inherits("QQuickTextArea");
}

inline QRectF sceneRect(const QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); }

inline bool outside(const QRectF& inner, const QRectF& outer) {
  constexpr qreal slack = 1.0;
  return inner.left() < outer.left() - slack || inner.top() < outer.top() - slack ||
         inner.right() > outer.right() + slack || inner.bottom() > outer.bottom() + slack;
}

// The faults found in one window or popup, as sentences.
class Inspection {
 public:
  Inspection(QString where, std::set<QString>& faults) : where_(std::move(where)), faults_(faults) {}

  // Checks `root` and what it holds against `bounds` (scene coordinates).
  void run(QQuickItem* root, QRectF bounds, const QQuickItem* skip = nullptr) {
    skip_ = skip;
    walk(root, bounds, 1.0, false, nullptr, bounds);
    for (std::size_t a = 0; a < interactive_.size(); ++a) {
      for (std::size_t b = a + 1; b < interactive_.size(); ++b) {
        const auto& [ia, ra] = interactive_[a];
        const auto& [ib, rb] = interactive_[b];
        if (ia->isAncestorOf(ib) || ib->isAncestorOf(ia)) continue;
        const QRectF both = ra.intersected(rb);
        if (both.width() > 2 && both.height() > 2) {
          fault(describe(ia) + " and " + describe(ib) + " overlap");
        }
      }
    }
  }

 private:
  void fault(const QString& text) { faults_.insert(where_ + ": " + text); }

  // `sides`: the left and right edges that content which scrolls only up
  // and down must keep within.
  void walk(QQuickItem* item, QRectF bounds, qreal opacity, bool scrolled, const QQuickItem* control, QRectF sides) {
    if (item == skip_ || !item->isVisible() || item->opacity() * opacity <= 0.01) return;
    if (item->inherits("QQuickPopupItem") && item != rootPopupItem_) return;  // another popup: checked on its own
    opacity *= item->opacity();
    const QRectF rect = sceneRect(item);
    const bool sized = item->width() > 0.5 && item->height() > 0.5;
    const bool leaf = isControl(item) || item->inherits("QQuickText") || item->inherits("QQuickImage");
    if (sized && leaf && !scrolled && outside(rect, bounds)) {
      fault(describe(item) + " lies outside its window or pane (" + rectText(rect) + " in " + rectText(bounds) + ")");
    }
    if (sized && leaf && scrolled && (rect.left() < sides.left() - 1 || rect.right() > sides.right() + 1)) {
      fault(describe(item) + " is cut off at the side of its pane (" + rectText(rect) + " in " + rectText(sides) + ")");
    }
    if (sized && isInteractive(item) && !scrolled) interactive_.emplace_back(item, rect);
    if (isControl(item)) control = item;
    checkText(item, control);
    checkSymbol(item);
    if (item->inherits("QQuickFlickable") && item->clip()) {
      // Content scrolls inside a flickable that clips it; one that does not
      // clip (a dialog's row of buttons) shows its content where it lies.
      // Content that cannot scroll sideways must fit between its sides.
      if (!scrolled || item->property("contentWidth").toReal() <= item->width() + 1) sides = rect;
      if (item->property("contentWidth").toReal() > item->width() + 1) sides = QRectF(-1e9, rect.y(), 2e9, rect.height());
      scrolled = true;
    } else if (item->clip() && sized) {
      bounds = bounds.intersected(rect);
    }
    for (QQuickItem* child : item->childItems()) walk(child, bounds, opacity, scrolled, control, sides);
  }

  void checkText(QQuickItem* item, const QQuickItem* control) {
    if (!item->inherits("QQuickText") || item->property("text").toString().isEmpty()) return;
    // A button's or menu item's title is never meant to be cut short.
    if (item->property("truncated").toBool() && control && control->inherits("QQuickAbstractButton")) {
      fault("the text «" + item->property("text").toString() + "» of " + describe(control) + " is cut off");
    }
  }

  void checkSymbol(QQuickItem* item) {
    if (item->inherits("QQuickAbstractButton")) {
      const QString name = QQmlProperty::read(item, "icon.name").toString();
      const QUrl source = QQmlProperty::read(item, "icon.source").toUrl();
      if (!name.isEmpty() && source.isEmpty()) {
        fault(describe(item) + " takes its symbol \"" + name + "\" from the desktop's icon theme");
      }
    }
    if (item->inherits("QQuickImage") && !item->property("source").toUrl().isEmpty()) {
      const int status = item->property("status").toInt();  // Null, Ready, Loading, Error
      if (status == 3 || status == 0) {
        fault("the symbol " + item->property("source").toUrl().toString().section('/', -1) + " of " +
              describe(item->parentItem() ? item->parentItem() : item) + " renders blank");
      }
    }
  }

  static QString rectText(const QRectF& r) {
    return QString("%1×%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
  }

 public:
  const QQuickItem* rootPopupItem_ = nullptr;

 private:
  QString where_;
  std::set<QString>& faults_;
  const QQuickItem* skip_ = nullptr;
  std::vector<std::pair<QQuickItem*, QRectF>> interactive_;
};

// Every popup object held by `root` (a window or an item): in its object
// tree and its visual tree; tooltips are attached to their controls and
// shown only by hovering, so they are not among them.
inline std::vector<QObject*> popupsOf(QObject* root) {
  std::vector<QObject*> out;
  QSet<QObject*> seen;
  std::function<void(QObject*)> walk = [&](QObject* o) {
    if (seen.contains(o)) return;
    seen.insert(o);
    if (o->inherits("QQuickPopup") && !o->inherits("QQuickToolTip")) out.push_back(o);
    for (QObject* c : o->children()) walk(c);
    if (auto* item = qobject_cast<QQuickItem*>(o)) {
      for (QQuickItem* c : item->childItems()) walk(c);
    }
  };
  walk(root);
  if (auto* window = qobject_cast<QQuickWindow*>(root)) {
    QQuickItem* top = window->contentItem();
    while (top->parentItem()) top = top->parentItem();
    walk(top);
  }
  return out;
}

/// Checks the open `popup` of `window`: it fits the window, and what it shows fits it.
inline void inspectPopup(QQuickWindow* window, QObject* popup, const QString& where, std::set<QString>& faults) {
  auto* content = popup->property("contentItem").value<QQuickItem*>();
  if (!content || !content->parentItem()) return;
  QQuickItem* popupItem = content->parentItem();
  const QRectF windowRect(0, 0, window->width(), window->height());
  const QRectF rect = sceneRect(popupItem);
  const QString name = where + " ▸ " + declaredAt(popup);
  if (outside(rect, windowRect)) {
    faults.insert(name + ": " + describe(popup) + " does not fit its window (" +
                  QString("%1×%2 at %3,%4 in %5×%6")
                      .arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y())
                      .arg(window->width()).arg(window->height()) + ")");
  }
  if (qEnvironmentVariableIsSet("ZELTO_FIT_LIST")) std::cout << qPrintable(name) << ": " << qPrintable(describe(popup)) << "\n";
  Inspection inspection(name, faults);
  inspection.rootPopupItem_ = popupItem;
  inspection.run(popupItem, rect.intersected(windowRect), popup->property("background").value<QQuickItem*>());
}

/// The faults, one a line.
inline std::string joined(const std::set<QString>& faults) {
  QStringList lines;
  for (const QString& f : faults) lines << f;
  return lines.join("\n").toStdString();
}

}  // namespace zelto::fit
