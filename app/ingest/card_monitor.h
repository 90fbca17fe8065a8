// app/ingest/card_monitor.h: the mounted cards, and the one-time offer of a
// newly inserted card for import.
//
// `start` lists the cards already mounted (never offered) and follows
// later mounts: each asks the prompt gate (bursts of one key within 3 s,
// a key offered since its last insertion, or any open prompt refuse), then,
// 0.8 s later and off the GUI thread, probes the card for media and asks
// the prompt policy. An offer stays until the card is opened, the prompt
// ends or the card goes. Unmounts are told to `onCardRemoved`. The monitor
// opens no window itself. GUI thread only; `offerChanged` and
// `cardsChanged` fire only on real changes.
//
// Volumes are looked at only off the GUI thread, each within its bound
// (see VolumeWatcher): `start` returns at once while a share does not
// answer, the share is left out of the cards, and a card inserted
// meanwhile is offered. A volume left out so is looked at again until it
// answers: then a card inserted is offered, and one mounted before the
// start is listed.
//
// Example:
//   CardMonitor monitor(std::make_shared<SystemVolumeProvider>());
//   monitor.onCardRemoved = [&](const VolumeInfo& v) { ... };
//   monitor.start(&workflow);
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ingest/card_prompt_policy.h"
#include "ingest/volume_watcher.h"

namespace zelto {

class EventWorkflow;
class GuiGate;

class CardMonitor : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList cards READ cardList NOTIFY cardsChanged)
  Q_PROPERTY(QString openCardKey READ openCardKey NOTIFY openCardKeyChanged)

 public:
  struct Offer {
    std::string key;
    VolumeInfo volume;
    bool operator==(const Offer&) const = default;
  };
  static constexpr double debounceSeconds = 3.0;
  static constexpr int probeDelayMs = 800;

  explicit CardMonitor(std::shared_ptr<VolumeProvider> provider, QObject* parent = nullptr);
  ~CardMonitor() override;

  /// Records the workflow; the first call also starts watching.
  void start(EventWorkflow* workflow);
  EventWorkflow* workflow() const { return workflow_; }

  const std::optional<Offer>& offer() const { return offer_; }
  void setOffer(std::optional<Offer> offer);
  const std::vector<VolumeInfo>& cards() const { return cards_; }
  void setCards(std::vector<VolumeInfo> cards);
  std::function<void(const VolumeInfo&)> onCardRemoved;

  /// The window opens for `card` ("manual" without one).
  void markOpened(const std::optional<VolumeInfo>& card);
  Q_INVOKABLE void endPrompt();
  /// The key of the prompt that is open (a card's key or "manual"), else "".
  QString openCardKey() const;
  QVariantList cardList() const;

  // The watch's handlers, public for tests that drive them directly. A
  // mount arrives once its wait and media probe are done (`hasMedia`), and
  // with whether the volume was still mounted then.
  void handleMount(const VolumeInfo& volume, bool hasMedia, bool stillMounted);
  void handleUnmount(const VolumeInfo& volume);
  void refreshCards();

 signals:
  void offerChanged();
  void cardsChanged();
  void openCardKeyChanged();

 private:
  void decide(const VolumeInfo& volume, const std::string& key, bool hasMedia);
  std::shared_ptr<GuiGate> gate_;
  std::shared_ptr<VolumeWatcher> watcher_;
  QPointer<EventWorkflow> workflow_;
  CardPromptGate promptGate_{debounceSeconds};
  std::optional<Offer> offer_;
  std::vector<VolumeInfo> cards_;
  std::shared_ptr<ThreadedStream<VolumeEvent>> stream_;
  std::jthread reader_;
};

}  // namespace zelto
