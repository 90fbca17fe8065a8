// platform/update/signed_feed.h: the update feed, its signature and what it offers.
//
// The feed is a JSON array of releases, each an object:
//   {"version": "1.4.0", "build": "140", "channel": "beta",   (channel optional:
//    "url": "https://…/zelto_1.4.0_amd64.deb",                  none = final)
//    "size": 1234567, "sha256": "<64 hex digits>", "notes": "…"}
// served beside a detached Ed25519 signature over the feed's exact bytes
// (the feed address + ".sig", Base64 text). The signature is checked with
// OpenSSL before a single byte of the feed is parsed; a feed that does not
// verify is refused whole. A release whose download is not https, or whose
// size or digest is missing or malformed, makes the whole feed invalid.
//
// `checkUpdateSetup` decides whether a build may update at all: the feed
// address must be an https URL with a host (tested first), the public key
// strict Base64 of exactly 32 bytes.
//
// Example:
//   auto releases = verifiedFeed(feedBytes, sigText, key);   // throws UpdateError
//   auto offer = pickOffer(releases, {"beta"}, "1.3.0");
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace zelto {

/// A refused feed, signature or download. `what()` is one plain sentence
/// for the check dialog.
class UpdateError : public Error {
 public:
  enum class Case { notConfigured, network, unsigned_, badSignature, malformedFeed, insecureDownload,
                    downloadMismatch, cannotSave };
  UpdateError(Case c, const std::string& sentence) : Error(sentence), kase(c) {}
  Case kase;
};

struct FeedRelease {
  std::string version;
  std::string build;
  std::optional<std::string> channel;  // none: a final release
  std::string url;                     // https
  std::uint64_t size = 0;
  std::string sha256;                  // lower-case hex
  std::string notes;
  bool operator==(const FeedRelease&) const = default;
};

struct UpdateSetup {
  bool configured = false;
  std::string explanation;  // why not, when not configured
  std::string publicKey;    // the 32 key bytes, when configured
};

inline constexpr std::string_view kNoFeedExplanation = "This build has no update feed configured.";
inline constexpr std::string_view kNoKeyExplanation = "This build has no update signing key.";

/// An https URL with a host.
bool isSecureFeed(std::string_view feedURL);
UpdateSetup checkUpdateSetup(std::string_view feedURL, std::string_view publicKeyBase64);

/// True when `signature` (64 bytes) is `publicKey`'s (32 bytes) Ed25519
/// signature of `message`.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

/// Verifies `signatureBase64` over `feed`, then parses it. Throws
/// UpdateError (unsigned_, badSignature, malformedFeed, insecureDownload).
std::vector<FeedRelease> verifiedFeed(std::string_view feed, std::string_view signatureBase64,
                                      std::string_view publicKey);
/// Parses feed bytes that have been verified. Throws UpdateError.
std::vector<FeedRelease> parseFeed(std::string_view feed);

/// Compares dotted numeric versions ("1.10" > "1.9"; missing parts are 0;
/// a non-numeric part compares as text). Negative, 0 or positive.
int compareVersions(std::string_view a, std::string_view b);

/// The newest release newer than `currentVersion` that is final or on one
/// of `allowed`; none when the build is up to date.
std::optional<FeedRelease> pickOffer(const std::vector<FeedRelease>& releases, const std::set<std::string>& allowed,
                                     std::string_view currentVersion);

}  // namespace zelto
