// telemetry/telemetry_config.cpp
#include "telemetry/telemetry_config.h"

#include "platform/core/unicode.h"

namespace zelto {
namespace {

// What a host text stands for: an endpoint, a reference without a scheme
// (which no endpoint may be), or nothing usable (the default is taken).
struct HostReading {
  std::optional<Url> url;
  bool schemeless = false;
};

HostReading readHost(const std::string& text) {
  if (auto url = Url::parse(text)) return {std::move(url), false};
  if (looksLikeRelativeReference(text)) return {std::nullopt, true};
  return {};
}

std::optional<std::string> firstText(const BundleInfo& bundle, std::string_view key,
                                     const Environment& environment, std::string_view variable) {
  if (auto value = bundle.text(key)) return value;
  const auto it = environment.find(variable);
  if (it == environment.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

Url TelemetryConfig::batchURL() const { return host.appendingPath("batch/"); }

const Url& TelemetryConfig::defaultHost() {
  static const Url host = *Url::parse("https://us.i.posthog.com");
  return host;
}

std::optional<TelemetryConfig> TelemetryConfig::make(std::string_view key, std::optional<Url> host) {
  std::string trimmed = trimmedWhitespace(key);
  if (trimmed.empty() || trimmed.starts_with("$(")) return std::nullopt;
  Url endpoint = host ? std::move(*host) : defaultHost();
  const bool local = endpoint.host == "localhost" || endpoint.host == "127.0.0.1";
  if (!(endpoint.scheme == "https" || (endpoint.scheme == "http" && local))) return std::nullopt;
  return TelemetryConfig{std::move(trimmed), std::move(endpoint)};
}

std::optional<TelemetryConfig> TelemetryConfig::load(const BundleInfo& bundle, const Environment& environment) {
  const std::string key = firstText(bundle, "ZeltoPostHogKey", environment, "ZELTO_POSTHOG_KEY").value_or("");
  std::optional<Url> host;
  if (auto text = firstText(bundle, "ZeltoPostHogHost", environment, "ZELTO_POSTHOG_HOST")) {
    HostReading reading = readHost(*text);
    if (reading.schemeless) return std::nullopt;
    host = std::move(reading.url);
  }
  return make(key, std::move(host));
}

}  // namespace zelto
