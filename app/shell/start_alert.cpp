#include "app/shell/start_alert.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include "app/shell/appearance.h"

namespace zelto {

std::unique_ptr<QObject> startAlert(QQmlEngine& engine, const StartAlertWords& words,
                                    std::shared_ptr<UserDefaults> defaults, QObject* retry, const QString& goOn) {
  Appearance appearance(std::move(defaults));
  appearance.apply();
  QQmlComponent component(&engine, QUrl("qrc:/zelto/shell/qml/StartAlert.qml"));
  return std::unique_ptr<QObject>(component.createWithInitialProperties({{"title", words.title},
                                                                         {"heading", words.heading},
                                                                         {"text", words.text},
                                                                         {"retry", QVariant::fromValue(retry)},
                                                                         {"goOnText", goOn},
                                                                         {"colors", appearance.colors()}}));
}

}  // namespace zelto
