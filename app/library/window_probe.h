// app/library/window_probe.h: what UI tests ask of a window of real QML,
// item by object name (tests only).
//
// A test harness that owns `std::unique_ptr<QQuickWindow> window` derives
// from `WindowProbe<Harness>` and gets `item`, `shown`, `enabled`, `text`,
// `click` and `scrollToEnd`; the harness keeps owning the window, so it still
// goes before the engine that made it.
//
// Example:
//   struct SheetUI : WindowProbe<SheetUI> { QQmlEngine engine; std::unique_ptr<QQuickWindow> window; };
//   EXPECT_EQ(ui.text("copy"), "Copy 0 Photos");
#pragma once

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

#include "app/library/library_model_test_support.h"

namespace zelto::testing_support {

/// The first item named `name` in `root`'s tree, depth first.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

template <class Harness>
struct WindowProbe {
  QQuickItem* item(const char* name) {
    QQuickWindow* w = windowOf();
    return w ? findItem(w->contentItem(), name) : nullptr;
  }
  bool shown(const char* name) {
    QQuickItem* i = item(name);
    return i && i->isVisible();
  }
  bool enabled(const char* name) {
    QQuickItem* i = item(name);
    return i && i->isEnabled();
  }
  QString text(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString("<missing>");
  }
  void click(const char* name) {
    QQuickItem* i = item(name);
    ASSERT_TRUE(i) << name;
    const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
    QTest::mouseClick(windowOf(), Qt::LeftButton, {}, centre.toPoint());
    settle(20);
  }
  /// Scrolls the ScrollView named `name` to the end of its content.
  void scrollToEnd(const char* name) {
    QQuickItem* view = item(name);
    ASSERT_TRUE(view) << name;
    auto* flick = qvariant_cast<QQuickItem*>(view->property("contentItem"));
    ASSERT_TRUE(flick);
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
    settle(30);
  }

 private:
  QQuickWindow* windowOf() { return static_cast<Harness*>(this)->window.get(); }
};

}  // namespace zelto::testing_support
