// telemetry/consent_store.cpp
#include "telemetry/consent_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/core/uuid.h"

namespace zelto {
namespace {

// A user-defaults write that cannot reach the disk still holds the value in
// memory for this run; a telemetry setting is not worth an error for it.
void quietly(const std::function<void()>& write) {
  try {
    write();
  } catch (const Error&) {
  }
}

}  // namespace

std::string_view toString(TelemetryConsent consent) {
  switch (consent) {
    case TelemetryConsent::undecided:
      return "undecided";
    case TelemetryConsent::optedIn:
      return "optedIn";
    case TelemetryConsent::optedOut:
      return "optedOut";
  }
  // Reached only by a value outside the enumerators.
  return "undecided";
}

std::optional<TelemetryConsent> telemetryConsentFromString(std::string_view text) {
  // Matching through toString() keeps both directions in step; a new case must also be added to
  // this list.
  for (auto c : {TelemetryConsent::undecided, TelemetryConsent::optedIn, TelemetryConsent::optedOut}) {
    if (toString(c) == text) return c;
  }
  return std::nullopt;
}

TelemetryConsent ConsentStore::consent() const {
  const auto stored = defaults->value(consentKey);
  // The type is checked first because get_ref throws on a JSON value that is not a string.
  if (!stored || !stored->is_string()) return TelemetryConsent::undecided;
  const auto& text = stored->get_ref<const std::string&>();
  if (text == "in") return TelemetryConsent::optedIn;
  if (text == "out") return TelemetryConsent::optedOut;
  return TelemetryConsent::undecided;
}

void ConsentStore::setConsent(TelemetryConsent c) const {
  switch (c) {
    case TelemetryConsent::undecided:
      defaults->remove(consentKey);
      return;
    case TelemetryConsent::optedOut:
      quietly([&] { defaults->set(consentKey, "out"); });
      return;
    case TelemetryConsent::optedIn:
      // Must run before "in" is stored below, or the date would never be stamped. Opting in twice
      // keeps the first date, while in, out, in records a new one.
      if (consent() != TelemetryConsent::optedIn) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        quietly([&] { defaults->set(optedInDateKey, seconds); });
      }
      quietly([&] { defaults->set(consentKey, "in"); });
      return;
  }
}

std::optional<std::string> ConsentStore::installID() const {
  const auto stored = defaults->value(installIDKey);
  if (!stored || !stored->is_string()) return std::nullopt;
  return stored->get<std::string>();
}

std::string ConsentStore::ensureInstallID() const {
  // An existing identifier is returned exactly as stored, without being lower-cased or checked.
  if (auto existing = installID()) return *existing;
  std::string id = newUUIDString();
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  quietly([&] { defaults->set(installIDKey, id); });
  // Returned even when the write failed, so the caller still gets an identifier.
  return id;
}

std::optional<TimePoint> ConsentStore::optedInDate() const {
  const auto stored = defaults->value(optedInDateKey);
  // Integers and fractions both pass this test and are read as double.
  if (!stored || !stored->is_number()) return std::nullopt;
  const auto since = std::chrono::duration<double>(stored->get<double>());
  // The cast truncates whatever is finer than the clock's tick.
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

}  // namespace zelto
