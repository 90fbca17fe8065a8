#include "app/controls/accessible_item.h"

#include <QAccessible>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace zelto {

namespace {

// A text item set to show its text as written ("<none>" stays so).
bool showsPlainText(const QObject* object) {
  const QVariant format = object ? object->property("textFormat") : QVariant();
  return format.isValid() && format.toInt() == Qt::PlainText;
}

// Qt Quick's interface of one item, with the enabled state and plain texts.
//
// Qt Quick keeps its interfaces in the accessibility cache, which the
// factory below cannot reach but through the cache itself: it asks for the
// item's interface once more (Qt Quick's factory answers, and the cache
// records that answer), then hands this one back, which the cache records
// for the item in its place. This interface owns Qt Quick's from then on
// and removes it from the cache when the item goes.
class AccessibleItem : public QAccessibleInterface {
 public:
  explicit AccessibleItem(QAccessibleInterface* quick) : quick_(quick), quickID_(QAccessible::uniqueId(quick)) {}
  ~AccessibleItem() override { QAccessible::deleteAccessibleInterface(quickID_); }
  AccessibleItem(const AccessibleItem&) = delete;
  AccessibleItem& operator=(const AccessibleItem&) = delete;

  bool isValid() const override { return quick_->isValid(); }
  QObject* object() const override { return quick_->object(); }
  QWindow* window() const override { return quick_->window(); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    return quick_->relations(match);
  }
  QAccessibleInterface* focusChild() const override { return quick_->focusChild(); }
  QAccessibleInterface* childAt(int x, int y) const override { return quick_->childAt(x, y); }
  QAccessibleInterface* parent() const override { return quick_->parent(); }
  QAccessibleInterface* child(int index) const override { return quick_->child(index); }
  int childCount() const override { return quick_->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override { return quick_->indexOfChild(child); }
  QString text(QAccessible::Text kind) const override {
    const QString said = quick_->text(kind);
    const bool spoken = kind == QAccessible::Name || kind == QAccessible::Description;
    return spoken && !showsPlainText(object()) ? plainAccessibleText(said) : said;
  }
  void setText(QAccessible::Text kind, const QString& text) override { quick_->setText(kind, text); }
  QRect rect() const override { return quick_->rect(); }
  QAccessible::Role role() const override { return quick_->role(); }
  QAccessible::State state() const override {
    QAccessible::State state = quick_->state();
    if (const auto* item = qobject_cast<const QQuickItem*>(object()); item && !item->isEnabled()) {
      state.disabled = true;
      state.focusable = false;
      state.focused = false;
    }
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override { return quick_->interface_cast(type); }

 private:
  QAccessibleInterface* quick_;
  QAccessible::Id quickID_;
};

// True while the factory asks for Qt Quick's own interface.
thread_local bool askingQtQuick = false;

QAccessibleInterface* accessibleItem(const QString& /*className*/, QObject* object) {
  if (askingQtQuick || !object || !object->isQuickItemType()) return nullptr;
  askingQtQuick = true;
  QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
  askingQtQuick = false;
  return quick ? new AccessibleItem(quick) : nullptr;
}

}  // namespace

void installAccessibleItems() {
  // Factories installed later are asked first, Qt Quick's among them.
  static const bool installed = (QAccessible::installFactory(accessibleItem), true);
  (void)installed;
}

QString plainAccessibleText(const QString& text) {
  static const QRegularExpression markup(R"(<\s*/?\s*[A-Za-z][^<>]*>|&(#\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);)");
  if (!text.contains(markup)) return text;
  return QTextDocumentFragment::fromHtml(text).toPlainText();
}

}  // namespace zelto
