// platform/net/http_client.h: one HTTP request at a time, over libcurl.
//
// `HttpClient::send` makes one request and waits for the whole answer. The
// client is deliberately plain, the same for every caller (telemetry
// uploads, the updater's feed):
//  - TLS peers are always verified (certificate chain and host name)
//    against the system's CA store, or against `caFile` when one is given
//    (tests use their own authority); there is no switch to turn it off;
//  - no cookie engine, no .netrc, no stored credentials, no redirects: a
//    3xx answer comes back to the caller as it is;
//  - only http and https; libcurl never installs signal handlers
//    (CURLOPT_NOSIGNAL), so requests may run on any thread;
//  - three limits: the connection (`connectTimeout`), the whole transfer
//    (`totalTimeout`) and a stall without any data (`stallTimeout`);
//  - `maxResponseBytes` bounds both the bytes that arrive and the body they
//    decode to: a compressed answer (asked for with `acceptCompressed`) is
//    inflated piece by piece as it arrives and refused as soon as its body
//    passes the limit, so a small answer that inflates to gigabytes never
//    takes more than the limit in memory; a declared length over the limit
//    is refused before its body is read;
//  - a request whose `stop` is requested ends at once (within
//    milliseconds, whatever the server does) with NetError::cancelled.
// A request that fails to get an answer throws NetError with its case; an
// answer of any status, 4xx and 5xx included, is returned. Members are safe
// from any thread; each call uses its own handle, but the calls of one client
// (and of its copies) share their open connections, TLS sessions and name
// look-ups, so a second request to the same server reuses the first one's
// connection when the server keeps it open, without a second handshake.
//
// Example:
//   HttpClient client({.userAgent = "Zelto"});
//   HttpRequest r{.method = "POST", .url = "https://example.org/batch/",
//                 .headers = {{"Content-Type", "application/json"}}, .body = json};
//   HttpResponse answer = client.send(r);   // answer.status == 200
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"

namespace zelto {

/// A request that got no HTTP answer. `what()` says why, without the
/// request's body or headers (they may carry keys).
class NetError : public Error {
 public:
  enum class Case {
    invalidRequest,    // a method or URL the client does not send
    cannotConnect,     // no network, refused, unknown host
    timedOut,          // one of the three limits
    tlsFailure,        // the peer's certificate or the handshake failed
    responseTooLarge,  // the body, as sent or decoded, exceeded `maxResponseBytes`
    cancelled,         // the request's `stop` was requested
    failed             // any other transfer failure
  };
  NetError(Case c, const std::string& description) : Error(description), kase(c) {}
  Case kase;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // absolute http or https URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;            // sent with POST
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds totalTimeout{30'000};
  std::chrono::seconds stallTimeout{15};   // longest stretch without any data
  std::size_t maxResponseBytes = 16u << 20;
  /// Asks for a gzip or deflate body ("Accept-Encoding"); the answer's body
  /// is returned decoded.
  bool acceptCompressed = false;
  std::stop_token stop;  // ends the request with NetError::cancelled
};

struct HttpResponse {
  long status = 0;   // the HTTP status, 100...599
  std::string body;  // the answer's body, as received
};

class HttpClient {
 public:
  struct Options {
    std::string userAgent;                     // "User-Agent" of every request; none when empty
    std::optional<std::filesystem::path> caFile;  // trust only these authorities
  };

  explicit HttpClient(Options options);

  /// Sends `request` and returns its answer. Throws NetError.
  HttpResponse send(const HttpRequest& request) const;

  /// Initialises libcurl for the process; idempotent and thread-safe. The
  /// first client calls it, start-up may call it earlier.
  static void globalInit();

 private:
  struct Shared;
  Options options_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zelto
