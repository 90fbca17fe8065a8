// app/ingest/event_workflow.h: what the user decided about card imports,
// kept between launches.
//
// The settings, the cards not to be offered again (UUID to the card's name
// when dismissed) and the event names of earlier imports, newest first.
// Each lives in the user defaults under its own versioned key; a stored
// value that cannot be read starts empty (or as the default settings) and
// is not rewritten until that field changes. Signals fire only on real
// changes. GUI thread only.
//
// Example:
//   EventWorkflow workflow(defaults);
//   workflow.rememberNames({"Japan"});
//   workflow.dismissCard("0A1B-2C3D", "EOS_DIGITAL");
#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "photo/event_workflow_settings.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

class EventWorkflow : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY settingsChanged)
  Q_PROPERTY(bool askForNames READ askForNames NOTIFY settingsChanged)
  Q_PROPERTY(QVariantList dismissedCards READ dismissedCardList NOTIFY dismissedCardsChanged)
  Q_PROPERTY(QVariantMap values READ valueMap NOTIFY settingsChanged)

 public:
  static constexpr std::string_view dismissedKey = "eventWorkflow.dismissedCards.v1";
  static constexpr std::string_view recentNamesKey = "eventWorkflow.recentNames.v1";

  explicit EventWorkflow(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

  const EventWorkflowSettings& settings() const { return settings_; }
  /// Saves and notifies when `s` differs from the current settings.
  void setSettings(const EventWorkflowSettings& s);
  const std::map<std::string, std::string>& dismissedCards() const { return dismissed_; }
  const std::vector<std::string>& recentNames() const { return recent_; }

  Q_INVOKABLE void dismissCard(const QString& key, const QString& name);
  Q_INVOKABLE void askAgain(const QString& key);
  void rememberNames(const std::vector<std::string>& names);

  // The settings pane's controls, by field name ("enabled", "importRoot",
  // "importTemplate", "eventGapHours", ...); an unknown key or a value of the
  // wrong type changes nothing.
  Q_INVOKABLE void setValue(const QString& key, const QVariant& value);
  Q_INVOKABLE void resetNames();

  bool enabled() const { return settings_.enabled; }
  bool askForNames() const { return settings_.askForNames; }
  /// The dismissed cards as {key, name}, by name.
  QVariantList dismissedCardList() const;
  /// Every field, paths also in their "~" form, and the example folder names.
  QVariantMap valueMap() const;

 signals:
  void settingsChanged();
  void dismissedCardsChanged();
  void recentNamesChanged();

 private:
  void saveDismissed();
  std::shared_ptr<UserDefaults> defaults_;
  EventWorkflowSettings settings_;
  std::map<std::string, std::string> dismissed_;
  std::vector<std::string> recent_;
};

}  // namespace zelto
