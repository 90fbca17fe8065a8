/*
 * Makes signing keys and feeds for the updater tests and answers requests for them over TLS.
 * TestSigner runs the openssl program for the key and each signature, passing data through files
 * in its folder. testRelease and feedJSON build the feed text, which must be signed exactly as
 * returned, and serve queues the answers in the order the requests will arrive.
 */
#include "platform/update/test_support/signed_feed_server.h"

#include <stdexcept>

#include "platform/core/base64.h"
#include "platform/core/json.h"
#include "platform/crypto/sha256.h"
#include "platform/fs/atomic_file.h"

namespace zelto {

namespace {

void run(const std::string& command) {
  // The openssl commands send their error output to /dev/null, so the command text in the
  // exception is the main clue to a failure.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TestSigner::TestSigner(const std::filesystem::path& folder, const std::string& name)
    : folder_(folder), key_(folder / (name + ".pem")) {
  const std::filesystem::path der = folder / (name + ".pub.der");
  run("openssl genpkey -algorithm ed25519 -out " + quoted(key_) + " 2>/dev/null");
  run("openssl pkey -in " + quoted(key_) + " -pubout -outform DER -out " + quoted(der) + " 2>/dev/null");
  const std::string bytes = readFile(der);
  if (bytes.size() < 32) throw std::runtime_error("no public key");
  publicKey_ = bytes.substr(bytes.size() - 32);  // the DER wrapping ends with the raw key
}

std::string TestSigner::sign(const std::string& bytes) const {
  // Each call overwrites the same two files, also for signers that share a folder, so calls must
  // not overlap.
  const std::filesystem::path message = folder_ / "message.bin", signature = folder_ / "message.sig";
  writeFileAtomically(message, bytes);
  run("openssl pkeyutl -sign -rawin -inkey " + quoted(key_) + " -in " + quoted(message) + " -out " +
      quoted(signature) + " 2>/dev/null");
  return base64Encode(readFile(signature));
}

// tls_ is declared before server_, so the certificate is made before the server takes it.
SignedFeedServer::SignedFeedServer(const std::filesystem::path& folder)
    : tls_(makeTestCertificate(folder)), server_(tls_) {
  server_.setDefaultReply({.status = 404});
  server_.keepConnectionsOpen(true);  // as a web server does for the feed and its signature
}

void SignedFeedServer::serve(const std::vector<std::string>& bodies) {
  std::vector<LocalHttpServer::Reply> replies;
  for (const std::string& b : bodies) replies.push_back({.status = 200, .body = b});
  server_.script(std::move(replies));
}

FeedRelease testRelease(const std::string& version, const std::string& url, const std::string& payload,
                        std::optional<std::string> channel) {
  return {version, "1", std::move(channel), url, payload.size(), sha256Hex(payload), "Notes of " + version};
}

std::string feedJSON(const std::vector<FeedRelease>& releases) {
  Json list = Json::array();
  for (const FeedRelease& r : releases) {
    Json item = {{"version", r.version}, {"build", r.build}, {"url", r.url},
                 {"size", r.size},       {"sha256", r.sha256}, {"notes", r.notes}};
    // A final release leaves the member out, as parseRelease reads a missing channel as none.
    if (r.channel) item["channel"] = *r.channel;
    list.push_back(item);
  }
  return list.dump(2);
}

}  // namespace zelto
