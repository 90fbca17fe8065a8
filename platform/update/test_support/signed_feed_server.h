// platform/update/test_support/signed_feed_server.h: a signed update feed served over https on 127.0.0.1.
//
// The signing key is made and used by the `openssl` command line (an
// independent signer: `genpkey -algorithm ed25519`, `pkeyutl -sign
// -rawin`), never by the code under test. The server is the telemetry
// tests' LocalHttpServer with a self-signed certificate; it answers in
// order, so `serve` scripts the feed, its signature and any downloads in
// the order an updater asks for them.
//
// Example:
//   TestSigner signer(dir.path());
//   SignedFeedServer server(dir.path());
//   std::string feed = feedJSON({release("1.1.0", server.url("/zelto.deb"), payload)});
//   server.serve({feed, signer.sign(feed), payload});
//   Updater u({.feedURL = server.url("/feed.json"), .publicKey = signer.publicKey(), .caFile = server.caFile(), ...});
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/update/signed_feed.h"
#include "platform/net/test_support/local_http_server.h"

namespace zelto {

class TestSigner {
 public:
  /// Makes a new Ed25519 key in `folder` with `openssl genpkey`.
  explicit TestSigner(const std::filesystem::path& folder, const std::string& name = "signing");
  /// The raw 32 public-key bytes.
  const std::string& publicKey() const { return publicKey_; }
  /// The Base64 text of the signature of `bytes`.
  std::string sign(const std::string& bytes) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path key_;
  std::string publicKey_;
};

class SignedFeedServer {
 public:
  explicit SignedFeedServer(const std::filesystem::path& folder);
  std::string url(const std::string& path) const { return server_.url(path); }
  const std::filesystem::path& caFile() const { return tls_.certificate; }
  /// Answers these bodies (status 200) in order, then 404.
  void serve(const std::vector<std::string>& bodies);
  LocalHttpServer& server() { return server_; }

 private:
  LocalHttpServer::Tls tls_;
  LocalHttpServer server_;
};

/// A release whose size and digest are those of `payload`.
FeedRelease testRelease(const std::string& version, const std::string& url, const std::string& payload,
                        std::optional<std::string> channel = std::nullopt);
/// The feed's JSON text.
std::string feedJSON(const std::vector<FeedRelease>& releases);

}  // namespace zelto
