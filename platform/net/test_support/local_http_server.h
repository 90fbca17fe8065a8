// platform/net/test_support/local_http_server.h: a small HTTP(S) server on 127.0.0.1 for tests.
//
// It answers scripted replies in order (then the default reply), records
// every request's method, path, headers (names lower-cased) and body, and
// can set cookies, redirect, hold a request until released, close the
// connection without answering, or answer as a hostile server would (a body
// repeated to any size, no length, one byte every few seconds). With a certificate and key it speaks TLS.
// Each connection on its own thread; one request per connection
// ("Connection: close") unless `keepConnectionsOpen` lets a client send
// several over one connection.
//
// Example:
//   LocalHttpServer server;
//   server.script({{.status = 503}, {.status = 200}});
//   post(server.url("/batch/"));  ...  server.requests()[0].body
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wait_limits.h"

namespace zelto {

class LocalHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closeWithoutAnswer = false;
    /// The body is sent this many times over (one length for all), so a
    /// huge answer never has to be held in memory.
    std::size_t bodyRepeats = 1;
    /// Without "Content-Length": the body ends when the connection closes.
    bool sendLength = true;
    /// Above zero: the reply, status line and headers included, goes out one
    /// byte at a time this far apart (until the client goes or the server
    /// stops).
    std::chrono::milliseconds trickle{0};
  };
  struct Tls {
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
  };

  explicit LocalHttpServer(std::optional<Tls> tls = std::nullopt);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port><path>" (https with TLS).
  std::string url(const std::string& path = "/") const;

  void script(std::vector<Reply> replies);
  void setDefaultReply(Reply reply);
  /// Answers "Connection: keep-alive" and reads further requests on the
  /// connection until the client closes it or asks to close.
  void keepConnectionsOpen(bool keep);
  /// While holding, each request is recorded and then waits for `release`.
  void hold(bool holding);
  void release();

  std::vector<Request> requests() const;
  std::size_t requestCount() const;
  /// Connections accepted so far.
  std::size_t connectionCount() const;
  /// Replies written whole so far (a client that left early ends one short).
  std::size_t repliesSent() const;
  /// Waits until at least `n` requests have arrived; false on time-out.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = testing_support::kWaitLimit) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

/// A self-signed certificate for 127.0.0.1 made with `openssl req` in
/// `folder`; it is its own authority, so it also serves as the CA file.
LocalHttpServer::Tls makeTestCertificate(const std::filesystem::path& folder);

/// A gzip stream (RFC 1952) that inflates to `size` zero bytes, for
/// `size` a multiple of 1 MiB: about 1 KB per MiB, made in milliseconds
/// (each MiB after the first compresses to the same bytes, so they are
/// repeated rather than compressed). 1 GiB gives about 1 MB.
std::string gzippedZeros(std::uint64_t size);

/// The standard output of `command` run by the shell.
std::string runCommand(const std::string& command);

/// `jq -c <filter>` over `json`, its output without the trailing newline.
std::string jq(const std::string& filter, const std::string& json);

}  // namespace zelto
