/*
 * Checks that an update feed was signed with the expected key, reads its releases and picks one to
 * offer. checkUpdateSetup comes first and yields the raw key bytes; verifiedFeed checks the
 * signature over the feed text with them and hands the same text to parseFeed, and pickOffer
 * chooses from the result. A refused feed is thrown as UpdateError, while a setup problem comes
 * back as an explanation. Nothing here keeps state between calls.
 */
#include "platform/update/signed_feed.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/core/base64.h"
#include "platform/core/json.h"
#include "platform/net/url.h"

namespace zelto {

namespace {

bool isLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

FeedRelease parseRelease(const Json& item) {
  if (!item.is_object()) throw UpdateError(UpdateError::Case::malformedFeed, "The update feed is not readable.");
  FeedRelease r;
  try {
    r.version = requireString(item, "version");
    r.build = readString(item, "build", "");
    // A missing or null channel marks a final release. A value of another type makes get throw,
    // which refuses the feed.
    if (auto c = readMember(item, "channel"); c && !c->is_null()) r.channel = c->get<std::string>();
    r.url = requireString(item, "url");
    r.size = requireUInt64(item, "size");
    r.sha256 = requireString(item, "sha256");
    r.notes = readString(item, "notes", "");
  } catch (const std::exception&) {
    throw UpdateError(UpdateError::Case::malformedFeed, "The update feed is not readable.");
  }
  // Upper-case digits are lowered before the check, since FeedRelease promises lower case: "AB12"
  // becomes "ab12".
  std::transform(r.sha256.begin(), r.sha256.end(), r.sha256.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c); });
  if (r.version.empty() || r.sha256.size() != 64 || !isLowerHex(r.sha256)) {
    throw UpdateError(UpdateError::Case::malformedFeed, "The update feed is not readable.");
  }
  std::optional<Url> url = Url::parse(r.url);
  // Stands outside the try block above, so the caller sees insecureDownload and not malformedFeed.
  if (!url || url->scheme != "https" || url->host.empty()) {
    throw UpdateError(UpdateError::Case::insecureDownload,
                      "The update feed names a download that is not a secure (https) address.");
  }
  return r;
}

}  // namespace

bool isSecureFeed(std::string_view feedURL) {
  // The parser reads "https:///path" as host "path": an empty authority is no host.
  const std::size_t authority = feedURL.find("://");
  if (authority == std::string_view::npos || feedURL.substr(authority + 3).starts_with('/')) return false;
  std::optional<Url> url = Url::parse(feedURL);
  return url && url->scheme == "https" && !url->host.empty();
}

UpdateSetup checkUpdateSetup(std::string_view feedURL, std::string_view publicKeyBase64) {
  UpdateSetup setup;
  if (!isSecureFeed(feedURL)) {
    setup.explanation = kNoFeedExplanation;
    return setup;
  }
  // Text that does not decode and a key of another length get the same explanation; an Ed25519
  // public key is 32 bytes.
  std::optional<std::string> key = base64Decode(publicKeyBase64);
  if (!key || key->size() != 32) {
    setup.explanation = kNoKeyExplanation;
    return setup;
  }
  setup.configured = true;
  setup.publicKey.assign(key->data(), key->size());
  return setup;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                  publicKey.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally, so no digest is named, and the message must be verified in one call
  // rather than in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL returns 0 or a negative number on failure; comparing with 1 keeps an error from
  // counting as a match.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::vector<FeedRelease> verifiedFeed(std::string_view feed, std::string_view signatureBase64,
                                      std::string_view publicKey) {
  std::string_view sig = signatureBase64;
  while (!sig.empty() && (sig.back() == '\n' || sig.back() == '\r')) sig.remove_suffix(1);
  // Line ends are stripped first, so a signature text of only a newline counts as unsigned, not as
  // a bad signature.
  if (sig.empty()) throw UpdateError(UpdateError::Case::unsigned_, "The update feed is not signed, so it was ignored.");
  std::optional<std::string> signature = base64Decode(sig);
  if (!signature || !verifyEd25519(publicKey, feed, *signature)) {
    throw UpdateError(UpdateError::Case::badSignature,
                      "The update feed's signature does not match this build's key, so it was ignored.");
  }
  return parseFeed(feed);
}

std::vector<FeedRelease> parseFeed(std::string_view feed) {
  Json list;
  try {
    list = parseJSON(feed);
  } catch (const JsonError&) {
    throw UpdateError(UpdateError::Case::malformedFeed, "The update feed is not readable.");
  }
  if (!list.is_array()) throw UpdateError(UpdateError::Case::malformedFeed, "The update feed is not readable.");
  std::vector<FeedRelease> out;
  out.reserve(list.size());
  // One bad entry throws out of the loop, so no partial list is returned.
  for (const Json& item : list) out.push_back(parseRelease(item));
  return out;
}

// Walks both versions part by part: "1.10" against "1.9" ties on 1, then 10 > 9 gives 1. "1.2" and
// "1.2.0" are equal, as the exhausted side reads as 0.
int compareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) {
    std::size_t dot = s.find('.');
    std::string_view part = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    return part;
  };
  while (!a.empty() || !b.empty()) {
    std::string_view pa = next(a), pb = next(b);
    std::uint64_t na = 0, nb = 0;
    auto ra = std::from_chars(pa.data(), pa.data() + pa.size(), na);
    auto rb = std::from_chars(pb.data(), pb.data() + pb.size(), nb);
    // A part counts as a number only when from_chars consumes it whole, so "0-rc" and a number too
    // big for 64 bits are compared as text.
    const bool numeric = (pa.empty() || (ra.ec == std::errc() && ra.ptr == pa.data() + pa.size())) &&
                         (pb.empty() || (rb.ec == std::errc() && rb.ptr == pb.data() + pb.size()));
    if (numeric) {
      if (na != nb) return na < nb ? -1 : 1;
    } else if (int c = pa.compare(pb); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return 0;
}

std::optional<FeedRelease> pickOffer(const std::vector<FeedRelease>& releases, const std::set<std::string>& allowed,
                                     std::string_view currentVersion) {
  std::optional<FeedRelease> best;
  for (const FeedRelease& r : releases) {
    if (r.channel && !allowed.contains(*r.channel)) continue;
    if (compareVersions(r.version, currentVersion) <= 0) continue;
    // Strictly greater, so of equal versions the first in the feed stays.
    if (!best || compareVersions(r.version, best->version) > 0) best = r;
  }
  return best;
}

}  // namespace zelto
