// platform/net/url_test.cpp
#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(Url, ParsesAndJoinsPaths) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* joined;  // with "batch/" appended
  };
  // The rows vary the base path: none, a bare slash, no trailing slash, a trailing slash before a
  // query. The last has an IPv6 host whose brackets must go on parsing and return in text().
  const Case cases[] = {
      {"https://eu.example.org", "https", "eu.example.org", "", "https://eu.example.org/batch/"},
      {"https://eu.example.org/", "https", "eu.example.org", "", "https://eu.example.org/batch/"},
      {"http://127.0.0.1:8080/ingest", "http", "127.0.0.1", "8080", "http://127.0.0.1:8080/ingest/batch/"},
      {"http://localhost/a/?x=1", "http", "localhost", "", "http://localhost/a/batch/?x=1"},
      {"http://[::1]:9/", "http", "::1", "9", "http://[::1]:9/batch/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Url::parse(c.text);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->appendingPath("batch/").text(), c.joined);
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  for (const char* text : {"", "example.org/x", "$(ZELTO_HOST)", "https://", "ht tp://x", "1http://x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text));
  }
  // Parse refuses these two as well, yet callers can tell them from plain text: "not a url" fails
  // for its spaces.
  EXPECT_TRUE(looksLikeRelativeReference("$(ZELTO_HOST)"));
  EXPECT_TRUE(looksLikeRelativeReference("example.org/x"));
  EXPECT_FALSE(looksLikeRelativeReference("not a url"));
  EXPECT_FALSE(looksLikeRelativeReference(""));
}

}  // namespace
}  // namespace zelto
