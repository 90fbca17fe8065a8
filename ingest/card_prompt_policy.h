// ingest/card_prompt_policy.h: whether a mounted volume is offered for
// import as a memory card.
//
// `CardPromptPolicy::decide` judges one volume from its facts (first
// matching rule wins: boot volume, network, backup volume, internal disk,
// dismissed by the user, then media found or a camera folder).
// `CardMediaProbe::hasMedia` looks for photos or video on a volume without
// a camera folder, within a depth and an entry budget. `CardPromptGate` is
// the card monitor's memory: it suppresses bursts of mount events of one
// key, never offers a volume twice while it stays mounted, and never offers
// a second card while an offer or import window is open.
//
// Example:
//   if (gate.shouldPrompt(volume.key(), now)) {
//     bool media = CardMediaProbe::hasMedia(volume, 4, 2000);   // off the GUI thread
//     if (CardPromptPolicy::decide(volume, media, dismissed) == Decision::prompt()) {
//       gate.markPrompted(volume.key());
//       offer(volume);
//     }
//   }
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ingest/volume_info.h"
#include "platform/core/dates.h"

namespace zelto {

namespace CardPromptPolicy {

enum class Reason { bootVolume, internalDisk, network, timeMachine, dismissedByUser, noMedia, notRemovable };

/// The reason's name ("bootVolume", ...).
std::string_view reasonName(Reason reason);

struct Decision {
  bool shouldPrompt = false;
  Reason reason = Reason::noMedia;  // meaningful when not prompting

  static Decision prompt() { return {true, Reason::noMedia}; }
  static Decision ignore(Reason r) { return {false, r}; }
  bool operator==(const Decision& o) const {
    return shouldPrompt == o.shouldPrompt && (shouldPrompt || reason == o.reason);
  }
};

Decision decide(const VolumeInfo& volume, bool hasMedia, const std::set<std::string>& dismissedUUIDs);

}  // namespace CardPromptPolicy

namespace CardMediaProbe {

/// Video and cinema clip extensions, lower case, without the dot.
const std::set<std::string>& videoExtensions();

/// True when the volume has a camera folder, or an entry with a RAW or
/// video extension within `maxDepth` folder levels and the first
/// `maxEntries` entries looked at. Hidden entries are skipped and ".app"
/// folders never entered. Never fails: unreadable folders count as empty.
bool hasMedia(const VolumeInfo& volume, int maxDepth, int maxEntries);

}  // namespace CardMediaProbe

class CardPromptGate {
 public:
  explicit CardPromptGate(double debounceSeconds) : debounce_(debounceSeconds) {}

  /// Whether a mount event of `key` at `now` may lead to a prompt; records
  /// the event time either way.
  bool shouldPrompt(const std::string& key, TimePoint now);
  void markPrompted(const std::string& key);
  void clearOpenPrompt() { openPromptKey_.reset(); }
  void forget(const std::string& key);

  const std::optional<std::string>& openPromptKey() const { return openPromptKey_; }

 private:
  double debounce_;
  std::map<std::string, TimePoint> lastMountEvent_;
  std::set<std::string> promptedMounts_;
  std::optional<std::string> openPromptKey_;
};

}  // namespace zelto
