/*
 * Turns the activity model's overall fraction into launcher signals on the bus, comparing each new
 * percentage with the last one kept, so that row changes which leave it the same send nothing.
 */
#include "app/shell/launcher_progress.h"

#include <QDBusMessage>
#include <QVariantMap>

#include "app/shell/activity_model.h"

namespace zelto {

LauncherProgress::LauncherProgress(ActivityModel& activity, QDBusConnection bus, QObject* parent)
    : QObject(parent), activity_(activity), bus_(std::move(bus)) {
  connect(&activity_, &ActivityModel::rowsChanged, this, &LauncherProgress::update);
  update();
}

void LauncherProgress::update() {
  std::optional<int> percent = launcherPercent(activity_.overallFraction());
  if (percent == shown_) return;
  const bool wasShown = shown_.has_value();
  // Kept before the bus is checked, so shownPercent() follows the jobs even without a connection.
  shown_ = percent;
  if (!percent && !wasShown) return;
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, "Update");
  QVariantMap properties{{"progress-visible", percent.has_value()}};
  // 42 goes out as 0.42; a hidden bar carries no "progress" entry.
  if (percent) properties["progress"] = *percent / 100.0;
  signal << QString::fromLatin1(kAppURI) << properties;
  bus_.send(signal);
}

}  // namespace zelto

#include "moc_launcher_progress.cpp"
