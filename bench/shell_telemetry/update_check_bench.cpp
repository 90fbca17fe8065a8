// bench/shell_telemetry/update_check_bench.cpp: an update check of a 64 KiB signed feed from 127.0.0.1.
// Goal: the check ≤ 15 ms and ≤ 0.5× the peer.
// Peer in the same run: one `curl` fetching the feed and its signature (over
// one connection where the server keeps it open), then
// `openssl pkeyutl -verify -rawin` (BM_CurlOpensslPeer).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <cstdlib>

#include "platform/defaults/user_defaults.h"
#include "platform/update/test_support/signed_feed_server.h"
#include "platform/update/updater.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;

// Times one update check two ways over the same kind of rig: in process through `Updater`, and as
// a shell pipeline of curl, base64 and openssl, whose time includes starting those programs. Each
// benchmark builds its rig outside the timed loop, then hands the feed and signature to the server
// anew before each fetch. `dir` has to stay the first member, since the signer and the server are
// constructed from its path and must be destroyed before it.
struct FeedRig {
  TempDir dir;
  TestSigner signer{dir.path()};
  SignedFeedServer server{dir.path()};
  std::string feed, signature;
  InMemoryDefaults defaults;
  FeedRig() {
    std::vector<FeedRelease> releases;
    // The size is known only once the JSON is rendered, so the whole feed is rendered again after
    // each added release (1.0.0, 1.0.1 and so on). It stops at the first size of 65,536 bytes or
    // more.
    while (feed.size() < 64 * 1024) {
      releases.push_back(testRelease("1.0." + std::to_string(releases.size()), server.url("/z.deb"), "z"));
      feed = feedJSON(releases);
    }
    // Signs the finished bytes; a later change to `feed` would need a new signature.
    signature = signer.sign(feed);
  }
};

void BM_UpdateCheck64KiB(benchmark::State& state) {
  FeedRig rig;
  Updater updater({.feedURL = rig.server.url("/feed.json"), .publicKey = rig.signer.publicKey(), .version = "0.1.0",
                   .systemVersion = "Linux", .defaults = &rig.defaults, .downloads = rig.dir.path(),
                   .caFile = rig.server.caFile()});
  for (auto _ : state) {
    rig.server.serve({rig.feed, rig.signature});
    benchmark::DoNotOptimize(updater.check({"beta"}));
  }
}
BENCHMARK(BM_UpdateCheck64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlOpensslPeer(benchmark::State& state) {
  FeedRig rig;
  const auto feedFile = rig.dir.path() / "feed.json", sigFile = rig.dir.path() / "feed.sig",
             rawSig = rig.dir.path() / "feed.sig.raw", key = rig.dir.path() / "signing.pem";
  const std::string ca = rig.server.caFile().string();
  for (auto _ : state) {
    rig.server.serve({rig.feed, rig.signature});
    // The `&&` chain stops at the first command that exits non-zero, so a rejected signature
    // reaches the status test below. The signature arrives as base64 and openssl wants raw bytes,
    // hence the decoding step.
    const std::string command =
        "curl -s --cacert '" + ca + "' -o '" + feedFile.string() + "' '" + rig.server.url("/feed.json") +
        "' -o '" + sigFile.string() + "' '" + rig.server.url("/feed.json.sig") +
        "' && base64 -d '" + sigFile.string() + "' > '" + rawSig.string() + "' && openssl pkeyutl -verify -rawin -inkey '" +
        key.string() + "' -in '" + feedFile.string() + "' -sigfile '" + rawSig.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) state.SkipWithError("the peer failed");
  }
}
BENCHMARK(BM_CurlOpensslPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

ZELTO_BENCHMARK_MAIN()
