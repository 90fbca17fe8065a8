// app/library/qml_view_host.h: a QML file's view in a window of its own,
// offscreen, for the views' tests.
//
// `show` creates the view from its file in the engine's root context, so the
// context properties are set first, and makes it fill a new window. Each
// error of the component fails the running test, and so does each warning
// logged while the host lives whose text names `warningScope` (a binding to
// a missing property, a type that does not load). `close` deletes the view,
// then the window; call it before the models the view binds to go.
//
// Example:
//   QmlViewHost host{"qrc:/zelto/sidebar"};
//   host.engine.rootContext()->setContextProperty("sidebar", &sidebar);
//   host.show(QUrl("qrc:/zelto/sidebar/qml/SidebarView.qml"), {300, 700});
//   host.find("creationSheet")->property("opened");
#pragma once

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

namespace zelto::testing_support {

class QmlViewHost {
 public:
  /// Records the warnings that name `warningScope` from now until `close`.
  explicit QmlViewHost(QString warningScope);
  ~QmlViewHost() { close(); }
  QmlViewHost(const QmlViewHost&) = delete;
  QmlViewHost& operator=(const QmlViewHost&) = delete;

  /// Shows the view of `url` filling a new window of `size`, then lets it
  /// settle for `settleMs`; `view` stays null when the file does not load.
  void show(const QUrl& url, QSize size, int settleMs = 30);
  /// The view's object named `name` (popups are objects, not items); when
  /// there is none the test fails and a placeholder object comes back.
  QObject* find(const char* name) const;
  /// Saves the window, after `settleMs` of settling, as `name` under the
  /// build's artefacts.
  void saveImage(const char* name, int settleMs) const;
  /// Fails the test for each warning recorded, stops recording, and deletes
  /// the view and the window. Does nothing the second time.
  void close();

  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* view = nullptr;

 private:
  static void record(QtMsgType type, const QMessageLogContext& context, const QString& text);

  QString scope_;
  std::vector<std::string> warnings_;
  QtMessageHandler previous_ = nullptr;
  bool closed_ = false;
};

}  // namespace zelto::testing_support
