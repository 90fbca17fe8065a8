// telemetry/telemetry_config.h: where telemetry goes and under which project key.
//
// A configuration exists only with a real key and a secure endpoint: the
// key trimmed of white space, neither empty nor an unexpanded build
// variable ("$(…)"); the endpoint https, or plain http only towards
// "localhost" or "127.0.0.1" (compared as text; not even "::1"). Without a
// configuration the build records and sends nothing.
//
// `load` reads the information keys "ZeltoPostHogKey" and "ZeltoPostHogHost"
// and, only where one is missing or empty, the environment variables
// "ZELTO_POSTHOG_KEY" and "ZELTO_POSTHOG_HOST" in its place. Host text:
//   - an absolute URL is the endpoint;
//   - a reference without a scheme ("$(HOST)", "example.org") is refused:
//     no configuration;
//   - text that is no URL at all (spaces, stray characters) counts as no
//     host, so the built-in default endpoint is used.
//
// Example:
//   auto config = TelemetryConfig::make(" key\n", Url::parse("http://127.0.0.1:9000"));
//   config->apiKey == "key";
//   config->batchURL().text() == "http://127.0.0.1:9000/batch/"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/url.h"
#include "telemetry/bundle_info.h"

namespace zelto {

struct TelemetryConfig {
  std::string apiKey;  // trimmed; never empty in a configuration from `make`
  Url host;            // the ingestion endpoint's base address

  /// `host` with "batch/" appended after exactly one slash; port and query stay.
  Url batchURL() const;

  /// The configuration from the build's keys and, as described above, the
  /// environment; nullopt when there is none.
  static std::optional<TelemetryConfig> load(const BundleInfo& bundle, const Environment& environment);
  /// Validates `key` and the endpoint (`host`, or `defaultHost` without one).
  static std::optional<TelemetryConfig> make(std::string_view key, std::optional<Url> host);
  /// The analytics service's public ingestion endpoint, https, no path.
  static const Url& defaultHost();

  bool operator==(const TelemetryConfig&) const = default;
};

}  // namespace zelto
