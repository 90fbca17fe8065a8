/*
 * Turns volume events into a list of mounted cards and at most one import offer at a time. A
 * reader thread takes events from the watcher, waits and probes each mount, and posts the outcome
 * through the gate to the handlers. Those update the card list, the offer and the prompt gate,
 * which remembers the prompt now open. Listing runs apart as worker jobs that post their result
 * back the same way, so neither thread changes the monitor's state directly.
 */
#include "app/ingest/card_monitor.h"

#include <QVariantMap>
#include <algorithm>
#include <thread>

#include "app/ingest/event_workflow.h"
#include "app/library/gui_gate.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// Shared by the mount probe and the listing, so both judge a card by the same limits.
constexpr int kProbeDepth = 4;
constexpr int kProbeEntries = 2000;
const std::string kManualKey = "manual";

// Compares by `url` alone: another volume that has meanwhile taken the same mount path counts as
// still mounted.
bool stillMounted(const VolumeWatcher& watcher, const VolumeInfo& volume) {
  const auto now = watcher.currentVolumes();
  return std::any_of(now.begin(), now.end(), [&](const VolumeInfo& v) { return v.url == volume.url; });
}

}  // namespace

CardMonitor::CardMonitor(std::shared_ptr<VolumeProvider> provider, QObject* parent)
    : QObject(parent),
      gate_(std::make_shared<GuiGate>(this)),
      watcher_(std::make_shared<VolumeWatcher>(std::move(provider), /*requireDCIM=*/false)) {}

CardMonitor::~CardMonitor() {
  // The gate goes first because work posted through it holds a bare `this`. The stream must be
  // closed before the join: the reader leaves its loop only when `next()` yields nothing, and it
  // ignores the jthread's stop token. The join can still last for the rest of a probe wait and the
  // probe itself.
  gate_->close();
  if (stream_) stream_->close();
  if (reader_.joinable()) reader_.join();
}

void CardMonitor::start(EventWorkflow* workflow) {
  workflow_ = workflow;
  if (stream_) return;
  refreshCards();
  stream_ = std::shared_ptr<ThreadedStream<VolumeEvent>>(watcher_->events());
  // Each mount is handled to its end, its wait and media probe included,
  // before the next event is read: a card pulled during the wait is never
  // offered, and its removal is never handled before its mount.
  reader_ = std::jthread([stream = stream_, gate = gate_, watcher = watcher_, this] {
    while (auto e = stream->next()) {
      if (e->kind == VolumeEvent::Kind::mounted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(probeDelayMs));
        const bool media = CardMediaProbe::hasMedia(e->volume, kProbeDepth, kProbeEntries);
        // Asked after the probe, so the answer covers a removal during the wait as well as during
        // the probe.
        const bool present = stillMounted(*watcher, e->volume);
        gate->post([this, volume = e->volume, media, present] { handleMount(volume, media, present); });
      } else if (e->kind == VolumeEvent::Kind::answered) {
        gate->post([this] { refreshCards(); });  // listed now, never offered
      } else {
        gate->post([this, volume = e->volume] { handleUnmount(volume); });
      }
    }
  });
}

void CardMonitor::refreshCards() {
  // The job owns its watcher and gate and uses `this` only inside the posted call, so it can
  // outlast the monitor, whose destructor does not wait for it.
  WorkerPool::shared().submit(
      [watcher = watcher_, gate = gate_, this] {
        std::vector<VolumeInfo> found;
        for (const VolumeInfo& v : watcher->currentVolumes()) {
          // Network volumes are never looked at, as Settings ▸ Import says.
          if (v.isNetwork || !v.isLocal) continue;
          if (CardMediaProbe::hasMedia(v, kProbeDepth, kProbeEntries)) found.push_back(v);
        }
        gate->post([this, found = std::move(found)] { setCards(found); });
      },
      Priority::utility);
}

void CardMonitor::handleMount(const VolumeInfo& volume, bool hasMedia, bool stillMounted) {
  // Refreshed before any check, so the list follows the mount even when prompting is off or the
  // card is refused.
  refreshCards();
  if (!stillMounted || !workflow_ || !workflow_->settings().promptOnCardInsert) return;
  const std::string key = volume.key();
  if (!promptGate_.shouldPrompt(key, std::chrono::system_clock::now())) return;
  decide(volume, key, hasMedia);
}

void CardMonitor::decide(const VolumeInfo& volume, const std::string& key, bool hasMedia) {
  std::set<std::string> dismissed;
  if (workflow_) {
    for (const auto& [uuid, name] : workflow_->dismissedCards()) dismissed.insert(uuid);
  }
  if (!CardPromptPolicy::decide(volume, hasMedia, dismissed).shouldPrompt) return;
  // An open prompt, including one opened by hand under "manual", blocks the offer. Returning here
  // or above leaves the key unmarked.
  if (promptGate_.openPromptKey()) return;
  promptGate_.markPrompted(key);
  emit openCardKeyChanged();
  setOffer(Offer{key, volume});
}

void CardMonitor::handleUnmount(const VolumeInfo& volume) {
  // Read before `forget`, which drops what the gate knows of this key. With no open prompt the
  // comparison is simply false.
  const bool wasOpen = promptGate_.openPromptKey() == volume.key();
  promptGate_.forget(volume.key());
  if (offer_ && offer_->volume.url == volume.url) setOffer(std::nullopt);
  if (wasOpen) emit openCardKeyChanged();
  // Runs once the offer is withdrawn, so the callback sees the monitor without it. An unset
  // callback is skipped, as calling an empty `std::function` throws.
  if (onCardRemoved) onCardRemoved(volume);
  refreshCards();
}

void CardMonitor::setOffer(std::optional<Offer> offer) {
  if (offer == offer_) return;
  offer_ = std::move(offer);
  emit offerChanged();
}

void CardMonitor::setCards(std::vector<VolumeInfo> cards) {
  if (cards == cards_) return;
  cards_ = std::move(cards);
  emit cardsChanged();
}

void CardMonitor::markOpened(const std::optional<VolumeInfo>& card) {
  promptGate_.markPrompted(card ? card->key() : kManualKey);
  emit openCardKeyChanged();
}

void CardMonitor::endPrompt() {
  // Cleared before the offer, so a slot on `offerChanged` already reads an empty `openCardKey`.
  promptGate_.clearOpenPrompt();
  setOffer(std::nullopt);
  emit openCardKeyChanged();
}

QString CardMonitor::openCardKey() const {
  return QString::fromStdString(promptGate_.openPromptKey().value_or(""));
}

QVariantList CardMonitor::cardList() const {
  QVariantList out;
  for (const VolumeInfo& v : cards_) {
    out.append(QVariantMap{{"name", QString::fromStdString(v.name)}, {"path", QString::fromStdString(v.url.string())}});
  }
  return out;
}

}  // namespace zelto

#include "moc_card_monitor.cpp"
