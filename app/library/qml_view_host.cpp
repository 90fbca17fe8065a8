/*
 * Shows one QML view in a test window and turns its component errors, and the warnings of its
 * scope, into test failures. Construction installs a message handler for the whole process. It
 * stores matching texts rather than failing at once, and closing reports them.
 */
#include "app/library/qml_view_host.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <gtest/gtest.h>

#include "app/library/library_model_test_support.h"

namespace zelto::testing_support {

namespace {

// The host whose recorder is installed: a message handler is a plain
// function, and tests show one host at a time.
QmlViewHost* recording = nullptr;

}  // namespace

QmlViewHost::QmlViewHost(QString warningScope) : scope_(std::move(warningScope)) {
  recording = this;
  previous_ = qInstallMessageHandler(record);
}

void QmlViewHost::record(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Anything else, debug output included, is dropped here and not passed on to the previous
  // handler.
  if (recording && type != QtDebugMsg && text.contains(recording->scope_)) {
    recording->warnings_.push_back(text.toStdString());
  }
}

void QmlViewHost::show(const QUrl& url, QSize size, int settleMs) {
  window = std::make_unique<QQuickWindow>();
  window->resize(size);
  QQmlComponent component(&engine, url);
  QObject* object = component.create(engine.rootContext());
  for (const QQmlError& e : component.errors()) ADD_FAILURE() << e.toString().toStdString();
  view = qobject_cast<QQuickItem*>(object);
  if (view) {
    view->setParentItem(window->contentItem());
    view->setSize(window->size());
  }
  window->show();
  settle(settleMs);
}

QObject* QmlViewHost::find(const char* name) const {
  QObject* o = view ? view->findChild<QObject*>(name) : nullptr;
  if (!o) {
    ADD_FAILURE() << "no " << name;
    // A shared placeholder lets the caller go on reading properties without a null check.
    static QObject none;
    return &none;
  }
  return o;
}

void QmlViewHost::saveImage(const char* name, int settleMs) const {
  settle(settleMs);
  window->grabWindow().save(QString(ZELTO_ARTEFACTS_DIR) + "/" + name);
}

void QmlViewHost::close() {
  if (closed_) return;
  closed_ = true;
  // The previous handler returns before the view is deleted, so warnings logged during teardown
  // are not recorded.
  qInstallMessageHandler(previous_);
  recording = nullptr;
  for (const std::string& w : warnings_) ADD_FAILURE() << w;
  delete view;
  view = nullptr;
  window.reset();
}

}  // namespace zelto::testing_support
