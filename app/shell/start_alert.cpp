/*
 * Builds both start windows from one QML component: each entry point passes the properties that
 * set its window apart, and alertWith adds the words and colors they share.
 */
#include "app/shell/start_alert.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>

#include "app/shell/appearance.h"

namespace zelto {

namespace {

std::unique_ptr<QObject> alertWith(QQmlEngine& engine, const StartAlertWords& words,
                                   std::shared_ptr<UserDefaults> defaults, QVariantMap properties) {
  Appearance appearance(std::move(defaults));
  appearance.apply();
  // A qrc URL loads synchronously, so the object can be created right below without waiting for a
  // status change.
  QQmlComponent component(&engine, QUrl("qrc:/zelto/shell/qml/StartAlert.qml"));
  properties["title"] = words.title;
  properties["heading"] = words.heading;
  properties["text"] = words.text;
  properties["colors"] = appearance.colors();
  // The properties are set before creation completes, so the window never shows without its words;
  // the caller owns the result.
  return std::unique_ptr<QObject>(component.createWithInitialProperties(properties));
}

}  // namespace

std::unique_ptr<QObject> startAlert(QQmlEngine& engine, const StartAlertWords& words,
                                    std::shared_ptr<UserDefaults> defaults, QObject* retry, const QString& goOn) {
  return alertWith(engine, words, std::move(defaults), {{"retry", QVariant::fromValue(retry)}, {"goOnText", goOn}});
}

std::unique_ptr<QObject> startWaitAlert(QQmlEngine& engine, const StartAlertWords& words,
                                        std::shared_ptr<UserDefaults> defaults, QObject* waiting) {
  return alertWith(engine, words, std::move(defaults), {{"waiting", QVariant::fromValue(waiting)}});
}

}  // namespace zelto
