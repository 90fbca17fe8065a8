/*
 * Checks the update path from setup and channel choice through signature and offer to the check
 * and download of a whole Updater. The first tests call the functions directly with tables of
 * cases. Those on UpdaterFixture run an Updater against a local https server, where a test must
 * queue its answers in the order of the requests, and a request beyond the queue gets 404. Keys
 * and signatures come from the openssl program, so it must be installed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/base64.h"
#include "platform/update/release_channel.h"
#include "platform/update/test_support/signed_feed_server.h"
#include "platform/update/updater.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Decodes to 32 bytes, the only length checkUpdateSetup accepts; the cases of 31 and 33 bytes miss
// it by one on either side.
const std::string kKey32 = base64Encode(std::string(32, 'k'));

TEST(UpdateSetup, FeedIsTestedBeforeTheKey) {
  struct Case {
    const char* feed;
    std::string key;
    std::string_view explanation;  // empty: configured
  };
  // The first row lacks both feed and key and must name the feed, which fixes the order of the
  // tests. The row with a newline inside an otherwise good key demands strict Base64.
  const Case cases[] = {
      {"", "", kNoFeedExplanation},
      {"http://updates.example.org/feed.json", kKey32, kNoFeedExplanation},
      {"https:///feed.json", kKey32, kNoFeedExplanation},
      {"updates.example.org/feed.json", kKey32, kNoFeedExplanation},
      {"https://updates.example.org/feed.json", "", kNoKeyExplanation},
      {"https://updates.example.org/feed.json", base64Encode(std::string(31, 'k')), kNoKeyExplanation},
      {"https://updates.example.org/feed.json", base64Encode(std::string(33, 'k')), kNoKeyExplanation},
      {"https://updates.example.org/feed.json", kKey32.substr(0, 20) + "\n" + kKey32.substr(20), kNoKeyExplanation},
      {"https://updates.example.org/feed.json", kKey32, ""},
  };
  for (const Case& c : cases) {
    UpdateSetup s = checkUpdateSetup(c.feed, c.key);
    EXPECT_EQ(s.configured, c.explanation.empty()) << c.feed << " / " << c.key;
    EXPECT_EQ(s.explanation, c.explanation) << c.feed << " / " << c.key;
    if (s.configured) {
      EXPECT_EQ(s.publicKey, std::string(32, 'k'));
    }
  }
}

TEST(ReleaseChannel, StoredChoiceThenBuildDefaultThenStable) {
  struct Case {
    std::optional<Json> stored;
    std::optional<std::string_view> bundle;
    ReleaseChannel expected;
  };
  // Rows with "Beta" show that case matters: the stored text names no channel, so the build's
  // value decides, or stable without one. The stored number 2 is passed over in the same way.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ReleaseChannel::stable},
      {std::nullopt, "stable", ReleaseChannel::stable},
      {std::nullopt, "nightly", ReleaseChannel::stable},
      {std::nullopt, "alpha", ReleaseChannel::alpha},
      {Json("Beta"), std::nullopt, ReleaseChannel::stable},
      {Json("Beta"), "alpha", ReleaseChannel::alpha},
      {Json("beta"), "alpha", ReleaseChannel::beta},
      {Json(2), "beta", ReleaseChannel::beta},
  };
  for (const Case& c : cases) {
    InMemoryDefaults defaults;
    if (c.stored) defaults.set(kUpdateChannelKey, *c.stored);
    EXPECT_EQ(currentReleaseChannel(defaults, c.bundle), c.expected);
    EXPECT_EQ(defaults.value(kUpdateChannelKey), c.stored) << "a fallback rewrites nothing";
  }
  EXPECT_EQ(allowedChannelNames(ReleaseChannel::stable), std::set<std::string>{});
  EXPECT_EQ(allowedChannelNames(ReleaseChannel::beta), std::set<std::string>{"beta"});
  EXPECT_EQ(allowedChannelNames(ReleaseChannel::alpha), (std::set<std::string>{"alpha", "beta"}));
}

TEST(SignedFeed, OffersTheNewestReleaseOfTheAllowedChannels) {
  // Not in version order, so the pick cannot rest on position. The "nightly" entry holds the
  // highest version, yet its channel is in no allowed set.
  const std::vector<FeedRelease> feed = {
      testRelease("1.2.0", "https://x.org/a.deb", "a"),
      testRelease("1.10.0-ignored", "https://x.org/b.deb", "b", "nightly"),
      testRelease("1.3.0", "https://x.org/c.deb", "c", "beta"),
      testRelease("1.4.0", "https://x.org/d.deb", "d", "alpha"),
      testRelease("1.0.0", "https://x.org/e.deb", "e"),
  };
  struct Case {
    ReleaseChannel channel;
    std::string current;
    std::optional<std::string> offered;
  };
  // The last row tells numbers from text: 1.4.0 is older than 1.10 because 4 < 10, though it would
  // sort after it as text.
  const Case cases[] = {
      {ReleaseChannel::stable, "1.1.0", "1.2.0"},
      {ReleaseChannel::beta, "1.1.0", "1.3.0"},
      {ReleaseChannel::alpha, "1.1.0", "1.4.0"},
      {ReleaseChannel::stable, "1.2.0", std::nullopt},
      {ReleaseChannel::alpha, "1.10", std::nullopt},
  };
  for (const Case& c : cases) {
    auto offer = pickOffer(feed, allowedChannelNames(c.channel), c.current);
    EXPECT_EQ(offer ? std::optional(offer->version) : std::nullopt, c.offered) << rawValue(c.channel) << c.current;
  }
}

TEST(SignedFeed, ParsesOnlyWhatVerifies) {
  TempDir dir;
  // The names differ so that the second key does not overwrite the first in the shared folder.
  TestSigner signer(dir.path()), other(dir.path(), "other");
  const std::string feed = feedJSON({testRelease("2.0.0", "https://x.org/z.deb", "payload")});
  EXPECT_EQ(verifiedFeed(feed, signer.sign(feed), signer.publicKey()).at(0).version, "2.0.0");

  std::string tampered = feed;
  // One character changes and the text stays valid JSON, so only the signature can be the reason
  // for refusal.
  tampered[tampered.find("2.0.0")] = '3';
  const std::string http = feedJSON({testRelease("2.0.0", "http://x.org/z.deb", "payload")});
  struct Case {
    std::string bytes, signature;
    UpdateError::Case expected;
  };
  // The last two rows are signed correctly, so they get past the signature and show what parsing
  // itself refuses.
  const Case cases[] = {
      {feed, "", UpdateError::Case::unsigned_},
      {tampered, signer.sign(feed), UpdateError::Case::badSignature},
      {feed, other.sign(feed), UpdateError::Case::badSignature},
      {feed, "not base64!", UpdateError::Case::badSignature},
      {"{not json", signer.sign("{not json"), UpdateError::Case::malformedFeed},
      {http, signer.sign(http), UpdateError::Case::insecureDownload},
  };
  for (const Case& c : cases) {
    try {
      verifiedFeed(c.bytes, c.signature, signer.publicKey());
      ADD_FAILURE() << "accepted " << c.bytes;
    } catch (const UpdateError& e) {
      EXPECT_EQ(e.kase, c.expected) << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
}

// dir comes first because the signer and the server are built from its path. Members are destroyed
// in reverse order, so it also outlives them.
struct UpdaterFixture : ::testing::Test {
  TempDir dir;
  TestSigner signer{dir.path()};
  SignedFeedServer server{dir.path()};
  InMemoryDefaults defaults;
  std::filesystem::path downloads = dir.path() / "Downloads";

  // Each call makes a fresh Updater on the same defaults, so a test can see what one object leaves
  // for the next.
  Updater updater(std::string version = "1.0.0") {
    return Updater({.feedURL = server.url("/feed.json"), .publicKey = signer.publicKey(), .version = version,
                    .systemVersion = "Debian GNU/Linux 12", .defaults = &defaults, .downloads = downloads,
                    .caFile = server.caFile()});
  }
};

TEST_F(UpdaterFixture, ChecksASignedFeedSendingOnlyTheUserAgent) {
  const std::string payload(5000, 'p');
  const std::string feed = feedJSON({testRelease("1.1.0", server.url("/zelto_1.1.0_amd64.deb"), payload)});
  server.serve({feed, signer.sign(feed)});
  UpdateCheck check = updater().check({});
  ASSERT_TRUE(check.offer);
  EXPECT_EQ(check.offer->version, "1.1.0");

  auto requests = server.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/feed.json");
  EXPECT_EQ(requests[1].path, "/feed.json.sig");
  EXPECT_EQ(server.server().connectionCount(), 1u) << "the signature comes over the feed's connection";
  for (const auto& r : requests) {
    EXPECT_EQ(r.headers.at("user-agent"), "Zelto/1.0.0 (Debian GNU/Linux 12)");
    // Holds the request to three headers, so an addition that tells the server more fails here.
    for (const auto& [name, value] : r.headers) {
      EXPECT_TRUE(name == "host" || name == "user-agent" || name == "accept") << name << ": " << value;
    }
  }
}

TEST_F(UpdaterFixture, RefusesAFeedWhoseSignatureIsMissingOrWrong) {
  const std::string feed = feedJSON({testRelease("1.1.0", server.url("/a.deb"), "x")});
  TestSigner other(dir.path(), "other");
  for (const std::vector<std::string>& bodies : {std::vector<std::string>{feed},  // .sig answers 404
                                                 std::vector<std::string>{feed, other.sign(feed)}}) {
    server.serve(bodies);
    EXPECT_THROW(updater().check({}), UpdateError);
  }
}

TEST_F(UpdaterFixture, SavesAMatchingDownloadWithoutExecuteBitAndDiscardsOthers) {
  const std::string payload(70'000, 'd');
  FeedRelease good = testRelease("1.1.0", server.url("/zelto_1.1.0_amd64.deb"), payload);
  // Each copy has one false field: a digest that is well formed but different, or a size of 69,999
  // for 70,000 bytes. Either must be enough for a refusal.
  FeedRelease wrongDigest = good;
  wrongDigest.sha256 = std::string(64, '0');
  FeedRelease wrongSize = good;
  wrongSize.size = payload.size() - 1;
  for (const FeedRelease& bad : {wrongDigest, wrongSize}) {
    server.serve({payload});
    try {
      updater().download(bad);
      ADD_FAILURE() << "kept a download that differs";
    } catch (const UpdateError& e) {
      EXPECT_EQ(e.kase, UpdateError::Case::downloadMismatch);
    }
    // A refused download must leave nothing under its final name.
    EXPECT_FALSE(std::filesystem::exists(downloads / "zelto_1.1.0_amd64.deb"));
  }

  server.serve({payload});
  std::filesystem::path saved = updater().download(good);
  EXPECT_EQ(saved, downloads / "zelto_1.1.0_amd64.deb");
  EXPECT_EQ(std::filesystem::file_size(saved), payload.size());
  struct stat st{};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  // 0111 covers the execute bits of owner, group and others, so none of them may be set.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 1) << "no temporary left";

  // Built by hand, this release never went through parseRelease, so download has to refuse it
  // itself.
  FeedRelease insecure = good;
  insecure.url = "http://127.0.0.1:1/zelto.deb";
  EXPECT_THROW(updater().download(insecure), UpdateError);
}

TEST_F(UpdaterFixture, AutomaticChecksAreOffUntilTickedThenDaily) {
  Updater u = updater();
  // Time is passed in, so a day goes by without waiting: at 23 hours no check is due, at 24 it is.
  const TimePoint t0 = std::chrono::system_clock::now();
  EXPECT_FALSE(u.checksAutomatically());
  EXPECT_FALSE(u.automaticCheckDue(t0));
  u.setChecksAutomatically(true);
  // With no check noted yet, ticking the setting makes one due at once.
  EXPECT_TRUE(u.automaticCheckDue(t0));
  u.noteChecked(t0);
  EXPECT_FALSE(u.automaticCheckDue(t0 + std::chrono::hours(23)));
  EXPECT_TRUE(u.automaticCheckDue(t0 + std::chrono::hours(24)));
  EXPECT_TRUE(updater().checksAutomatically()) << "the setting is kept in the defaults";
}

}  // namespace
}  // namespace zelto
