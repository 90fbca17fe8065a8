// app/controls/testing/accessibility_check.h: what a screen reader hears of
// a window or popup, for the UI tests.
//
// Every visible control and text is looked at as the desktop's
// accessibility bus sees it: a button that has no name to say, an item whose
// accessible state calls it enabled while it is greyed (or the other way
// round), and a name or description that holds markup ("<b>", "&amp;") are
// each a fault, named with the QML file that declares the item.
//
// Example:
//   std::set<QString> faults;
//   fit::AccessibilityInspection seen("Archive", faults);
//   seen.run(window->contentItem());
//   EXPECT_GT(seen.disabledSeen, 0);
#pragma once

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <set>
#include <utility>

#include "app/controls/accessible_item.h"
#include "app/controls/testing/fit_check.h"

namespace zelto::fit {

// `item`'s interface as a screen reader gets it. With no reader on the bus
// Qt Quick makes interfaces only for items that use the Accessible
// properties; a reader's look makes one for every control and text, which
// reading such a property here does too.
inline QAccessibleInterface* accessibleOf(QQuickItem* item) {
  if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(item)) return known;
  QQmlProperty(item, "Accessible.role", qmlContext(item)).read();
  return QAccessible::queryAccessibleInterface(item);
}

// The name a reader says for `item`: its accessible name, else (a button,
// whose name Qt Quick takes from its text once a reader is on) its text
// in the plain words the program's interface gives.
inline QString spokenName(QQuickItem* item, QAccessibleInterface* iface) {
  const QString name = iface->text(QAccessible::Name);
  if (!name.trimmed().isEmpty() || !item->inherits("QQuickAbstractButton")) return name;
  return plainAccessibleText(item->property("text").toString());
}

class AccessibilityInspection {
 public:
  AccessibilityInspection(QString where, std::set<QString>& faults) : where_(std::move(where)), faults_(faults) {}

  void run(QQuickItem* root) {
    if (!root->isVisible()) return;
    const bool spoken = isInteractive(root) || root->inherits("QQuickText") ||
                        QAccessible::queryAccessibleInterface(root) != nullptr;
    if (spoken) look(root);
    for (QQuickItem* child : root->childItems()) run(child);
  }

  int buttonsSeen = 0;
  int disabledSeen = 0;

 private:
  void look(QQuickItem* item) {
    QAccessibleInterface* iface = accessibleOf(item);
    if (!iface) return;
    static const QRegularExpression markup(R"(<\s*/?\s*[A-Za-z][^<>]*>|&(#\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);)");
    const bool button = item->inherits("QQuickAbstractButton");
    if (button) {
      ++buttonsSeen;
      if (spokenName(item, iface).trimmed().isEmpty()) fault(describe(item) + " has no name to say");
    }
    const bool disabled = iface->state().disabled;
    if (!item->isEnabled()) ++disabledSeen;
    if (disabled == item->isEnabled()) {
      fault(describe(item) + (disabled ? " is said to be disabled while it can be used"
                                       : " is said to be enabled while it is greyed"));
    }
    const QVariant format = item->property("textFormat");
    if (format.isValid() && format.toInt() == Qt::PlainText) return;  // shows its text as written
    for (const auto kind : {QAccessible::Name, QAccessible::Description}) {
      const QString said = iface->text(kind);
      if (said.contains(markup)) fault(describe(item) + " says its markup: «" + said.left(60) + "»");
    }
  }
  void fault(const QString& what) { faults_.insert(where_ + ": " + what); }

  QString where_;
  std::set<QString>& faults_;
};

}  // namespace zelto::fit
