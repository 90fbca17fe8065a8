// telemetry/telemetry_transport.h: posts one batch and says what to do with it next.
//
// `send` never throws; every failure is an outcome:
//   delivered  2xx
//   retry      no answer (no network, refused, time-out, TLS failure),
//              408, 429 and 500 or above
//   drop       every other status, redirects included
// No answer header is consulted (a request to wait changes nothing), and no
// redirect is followed: a 3xx would carry the batch, with the project key
// and the install identifier, to another host, possibly over plain http.
//
// `HttpTransport` posts over platform/net's HttpClient: "POST",
// "Content-Type" "application/json", "User-Agent" "Zelto", 15 s to connect,
// 15 s without data, 30 s in all, no cookies, no stored credentials, TLS
// verified. On a metered connection (NetworkManager's "Metered", see
// platform/net/metered_network.h) no request is made and the outcome is
// `retry`: the batch waits for a connection that costs nothing.
//
// Example:
//   HttpTransport transport;
//   TransportOutcome o = transport.send(body, config.batchURL());
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/net/http_client.h"
#include "platform/net/metered_network.h"
#include "platform/net/url.h"

namespace zelto {

enum class TransportOutcome { delivered, retry, drop };

/// The outcome of an HTTP answer with `status`.
TransportOutcome outcomeForStatus(long status);

class TelemetryTransport {
 public:
  virtual ~TelemetryTransport() = default;
  /// Posts `body` (one JSON document) to `destination`; blocks until the
  /// answer or the failure. Safe from several threads at once.
  virtual TransportOutcome send(const std::string& body, const Url& destination) = 0;
};

class HttpTransport : public TelemetryTransport {
 public:
  /// Trusts the system's CA store, or only `caFile` when given (tests);
  /// asks `network` whether the connection is metered before each request.
  explicit HttpTransport(std::optional<std::filesystem::path> caFile = std::nullopt,
                         MeteredNetwork network = MeteredNetwork());
  TransportOutcome send(const std::string& body, const Url& destination) override;

 private:
  HttpClient client_;
  MeteredNetwork network_;
};

}  // namespace zelto
