#include "app/controls/accessible_item.h"

#include <QAccessible>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <type_traits>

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
// for the item in its place. Qt Quick's interface stays the cache's: this
// one finds it by its id at each call, so that whichever of the two the
// cache deletes first (at the end, it deletes them in no set order), the
// other never reaches a deleted interface. Going with the item, this one
// takes Qt Quick's along.
class AccessibleItem : public QAccessibleInterface {
 public:
  explicit AccessibleItem(QAccessibleInterface* quick) : quickID_(QAccessible::uniqueId(quick)) {}
  ~AccessibleItem() override {
    if (quick()) QAccessible::deleteAccessibleInterface(quickID_);
  }
  AccessibleItem(const AccessibleItem&) = delete;
  AccessibleItem& operator=(const AccessibleItem&) = delete;

  bool isValid() const override {
    const auto* q = quick();
    return q && q->isValid();
  }
  QObject* object() const override { return ask(&QAccessibleInterface::object, nullptr); }
  QWindow* window() const override { return ask(&QAccessibleInterface::window, nullptr); }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    const auto* q = quick();
    return q ? q->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>{};
  }
  QAccessibleInterface* focusChild() const override { return ask(&QAccessibleInterface::focusChild, nullptr); }
  QAccessibleInterface* childAt(int x, int y) const override {
    const auto* q = quick();
    return q ? q->childAt(x, y) : nullptr;
  }
  QAccessibleInterface* parent() const override { return ask(&QAccessibleInterface::parent, nullptr); }
  QAccessibleInterface* child(int index) const override {
    const auto* q = quick();
    return q ? q->child(index) : nullptr;
  }
  int childCount() const override { return ask(&QAccessibleInterface::childCount, 0); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* q = quick();
    return q ? q->indexOfChild(child) : -1;
  }
  QString text(QAccessible::Text kind) const override {
    const auto* q = quick();
    if (!q) return {};
    const QString said = q->text(kind);
    const bool spoken = kind == QAccessible::Name || kind == QAccessible::Description;
    return spoken && !showsPlainText(object()) ? plainAccessibleText(said) : said;
  }
  void setText(QAccessible::Text kind, const QString& text) override {
    if (auto* q = quick()) q->setText(kind, text);
  }
  QRect rect() const override { return ask(&QAccessibleInterface::rect, QRect()); }
  QAccessible::Role role() const override { return ask(&QAccessibleInterface::role, QAccessible::NoRole); }
  QAccessible::State state() const override {
    QAccessible::State state = ask(&QAccessibleInterface::state, QAccessible::State());
    if (const auto* item = qobject_cast<const QQuickItem*>(object()); item && !item->isEnabled()) {
      state.disabled = true;
      state.focusable = false;
      state.focused = false;
    }
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    auto* q = quick();
    return q ? q->interface_cast(type) : nullptr;
  }

 private:
  QAccessibleInterface* quick() const { return QAccessible::accessibleInterface(quickID_); }
  template <typename Answer>
  Answer ask(Answer (QAccessibleInterface::*question)() const, std::type_identity_t<Answer> otherwise) const {
    const auto* q = quick();
    return q ? (q->*question)() : otherwise;
  }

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
