// platform/net/url.cpp: Url over libcurl's URL API.
#include "platform/net/url.h"

#include <curl/curl.h>

#include <memory>

namespace zelto {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool hasScheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string Url::text() const {
  std::string out = scheme + "://";
  // An IPv6 host is stored bare, so a colon in it calls for brackets: "::1" with port "9" gives
  // "[::1]:9".
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  out += path.empty() ? "/" : path;
  if (!query.empty()) out += "?" + query;
  return out;
}

Url Url::appendingPath(std::string_view component) const {
  Url out = *this;
  // Gives "/ingest" its slash and leaves "/a/" alone. With the component's leading slashes dropped
  // below, "/a/" and "//b" join as "/a/b".
  if (out.path.empty() || out.path.back() != '/') out.path += '/';
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  out.path += component;
  return out;
}

std::optional<Url> Url::parse(std::string_view text) {
  if (!hasScheme(text)) return std::nullopt;
  std::unique_ptr<CURLU, UrlHandleDeleter> u(curl_url());
  if (!u) return std::nullopt;
  // The view need not end in a zero byte, which the C string for libcurl must.
  const std::string owned(text);
  // The flag admits schemes this libcurl cannot fetch, so a caller that needs https must test
  // `scheme` itself.
  if (curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Url out;
  out.scheme = part(u.get(), CURLUPART_SCHEME);
  out.host = part(u.get(), CURLUPART_HOST);
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']') {
    out.host = out.host.substr(1, out.host.size() - 2);
  }
  out.port = part(u.get(), CURLUPART_PORT);
  out.path = part(u.get(), CURLUPART_PATH);
  if (out.path.empty()) out.path.push_back('/');
  out.query = part(u.get(), CURLUPART_QUERY);
  return out;
}

bool looksLikeRelativeReference(std::string_view text) {
  if (text.empty()) return false;
  static constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=%";
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace zelto
