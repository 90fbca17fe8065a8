// telemetry/consent_store.h: the user's telemetry answer and its two companions.
//
// Three values live in the user defaults under fixed keys and forms:
//   "ZeltoTelemetryConsent"     "in" or "out"; absent while undecided
//   "ZeltoTelemetryInstallID"   a random lower-case UUID, sent with every event
//   "ZeltoTelemetryOptedInDate" seconds since 1970 (a number): the last opt-in
// Reading is lenient: any other stored form reads as undecided or absent.
// When the identifier and the date are made and removed is the service's
// policy; the store only writes what it is told. No member throws (a
// defaults file that cannot be written keeps the value in memory).
//
// Example:
//   ConsentStore store{defaults};
//   store.setConsent(TelemetryConsent::optedIn);   // stamps the date once
//   std::string id = store.ensureInstallID();
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dates.h"
#include "platform/defaults/user_defaults.h"

namespace zelto {

enum class TelemetryConsent { undecided, optedIn, optedOut };

/// "undecided", "optedIn", "optedOut".
std::string_view toString(TelemetryConsent consent);
/// The case of exactly one of those three names; nullopt otherwise.
std::optional<TelemetryConsent> telemetryConsentFromString(std::string_view text);

struct ConsentStore {
  static constexpr std::string_view consentKey = "ZeltoTelemetryConsent";
  static constexpr std::string_view installIDKey = "ZeltoTelemetryInstallID";
  static constexpr std::string_view optedInDateKey = "ZeltoTelemetryOptedInDate";

  UserDefaults* defaults = nullptr;  // shared, not owned; never null in use

  /// Exactly "in" or "out" stored; anything else reads as undecided.
  TelemetryConsent consent() const;
  /// undecided removes the value, optedOut stores "out"; optedIn stamps the
  /// opt-in date with the wall clock unless already opted in, then stores
  /// "in". The install identifier is never touched here.
  void setConsent(TelemetryConsent consent) const;
  /// The stored text, whatever its form; nullopt when none or not text.
  std::optional<std::string> installID() const;
  /// The stored identifier, or a new lower-case random UUID stored now.
  std::string ensureInstallID() const;
  /// The stored date when it is a number; nullopt otherwise.
  std::optional<TimePoint> optedInDate() const;
};

}  // namespace zelto
