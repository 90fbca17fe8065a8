// telemetry/telemetry_transport.cpp
#include "telemetry/telemetry_transport.h"

namespace zelto {

// Tests run in order, so the 4xx codes worth another try are picked out before the rest fall to
// drop: 429 gives retry, 404 and 307 give drop. Retry has no upper bound, and anything below 200
// is dropped.
TransportOutcome outcomeForStatus(long status) {
  if (status >= 200 && status <= 299) return TransportOutcome::delivered;
  if (status == 408 || status == 429 || status >= 500) return TransportOutcome::retry;
  return TransportOutcome::drop;
}

HttpTransport::HttpTransport(std::optional<std::filesystem::path> caFile, MeteredNetwork network)
    : client_({.userAgent = "Zelto", .caFile = std::move(caFile)}), network_(std::move(network)) {}

TransportOutcome HttpTransport::send(const std::string& body, const Url& destination) {
  // Asked on each call, so a change of network takes effect at the next send.
  if (network_.isMetered()) return TransportOutcome::retry;
  HttpRequest request{.method = "POST",
                      .url = destination.text(),
                      .headers = {{"Content-Type", "application/json"}},
                      .body = body,
                      .connectTimeout = std::chrono::seconds(15),
                      .totalTimeout = std::chrono::seconds(30),
                      .stallTimeout = std::chrono::seconds(15),
                      .maxResponseBytes = 1u << 20};
  try {
    return outcomeForStatus(client_.send(request).status);
  } catch (const NetError&) {
    // With no status to map, the batch is kept for another try.
    return TransportOutcome::retry;
  }
}

}  // namespace zelto
