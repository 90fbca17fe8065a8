// platform/net/url.h: absolute URLs, parsed and joined.
//
// `Url::parse` reads an absolute URL ("https://host:8443/base/?q=1") into
// its parts with libcurl's URL parser; it gives nullopt for text that is no
// absolute URL. `looksLikeRelativeReference` tells apart text that is no
// URL at all (spaces, characters a URL may not hold) from text that is a
// valid reference without a scheme ("example.com/x", "$(HOST)"), which
// callers that insist on a scheme refuse rather than replace.
//
// Example:
//   auto u = Url::parse("http://127.0.0.1:8080/ingest");
//   u->scheme == "http"; u->host == "127.0.0.1"; u->port == "8080";
//   u->appendingPath("batch/").text() == "http://127.0.0.1:8080/ingest/batch/"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

struct Url {
  std::string scheme;  // lower case: "https"
  std::string host;    // as written, without brackets for IPv6 ("::1")
  std::string port;    // empty when the URL names none
  std::string path;    // "/" when the URL names none
  std::string query;   // without "?"; empty when none

  /// The URL as text: scheme, host, port, path and query.
  std::string text() const;
  /// This URL with `component` added to its path, joined by exactly one
  /// slash; the query stays.
  Url appendingPath(std::string_view component) const;

  /// Parses an absolute URL; nullopt for anything else.
  static std::optional<Url> parse(std::string_view text);
  bool operator==(const Url&) const = default;
};

/// True when `text` is not empty and holds only characters a URL reference
/// may hold (RFC 3986 unreserved, reserved and "%"), so that it reads as a
/// reference without a scheme rather than as no URL at all.
bool looksLikeRelativeReference(std::string_view text);

}  // namespace zelto
