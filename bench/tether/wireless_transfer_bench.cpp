// The wireless transfer's chunked fetch from the simulated camera on
// loopback, through real link sessions and into real files.
//
// Goals (BM_WirelessChunkedFetch, one 60 MB object per iteration):
//   vs_getObject >= 0.85: GetPartialObjectEx in 1 MiB chunks reaches at
//   least 0.85x the throughput of one GetObject of the same object in the
//   same run (both through NikonWirelessTransfer::fetchObject, file
//   included);
//   resume_vs_budget <= 1: a fetch whose first chunk loses the link costs
//   at most the reconnect plus one chunk more than an undisturbed fetch
//   (extra_ms against reconnect_ms + chunk_ms, plus the 20 ms the simulated
//   camera waits between cutting its data and closing its sockets).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "platform/defaults/user_defaults.h"
#include "tether/ptpip/ptpip_link_session.h"
#include "tether/testing/mock_ptpip_camera.h"
#include "tether/wifi/nikon_wireless_transfer.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Mode = MockPTPIPCamera::NikonWirelessMode;
constexpr std::size_t kObject = 60'000'000;
constexpr double cameraCutPause = 0.02;  // the simulated camera's pause before it closes a cut transfer

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// A simulated camera in one wireless mode, its link session and a transfer.
struct Wireless {
  std::shared_ptr<MockPTPIPCamera> camera;
  std::shared_ptr<PTPIPLinkSession> link;
  InMemoryDefaults defaults;
  std::unique_ptr<NikonWirelessTransfer> xfer;
  std::uint32_t handle = 0;

  Wireless(Mode mode, const Bytes& object, const fs::path& scratch) {
    camera = MockPTPIPCamera::make({.model = "Z 8", .nikonExtension = true, .wireless = mode});
    handle = *camera->addObject({"DSC_0001.NEF", object, std::chrono::system_clock::now()}, false);
    link = PTPIPLinkSession::make("bench", PTPIPEndpoint::hostPort("127.0.0.1", camera->start()), Bytes(16, 3),
                                  "bench", {}, {0.0, 0.05, 0.1}, nullptr);
    link->start();
    xfer = std::make_unique<NikonWirelessTransfer>(link, nullptr, "bench", PTPIPXferTuning{},
                                                   XferMemoryStore{defaults}, link->info().operations, scratch);
  }
  ~Wireless() {
    xfer.reset();
    link->close();
  }
  /// Seconds of one fetch; the file is removed afterwards.
  double fetch(XferStrategy strategy, benchmark::State& state) {
    const auto t0 = Clock::now();
    const auto r = xfer->fetchObject(handle, strategy, "DSC_0001.NEF", std::nullopt, std::nullopt);
    const double elapsed = seconds(Clock::now() - t0);
    if (!r.success || r.object.size != static_cast<std::int64_t>(kObject)) state.SkipWithError("fetch failed");
    std::error_code ec;
    fs::remove(r.object.url, ec);
    return elapsed;
  }
};

void BM_WirelessChunkedFetch(benchmark::State& state) {
  Bytes object(kObject);
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
  const fs::path scratch = fs::temp_directory_path() / ("zelto-wireless-bench-" + std::to_string(::getpid()));
  Wireless partial(Mode::lockedPartialEx, object, scratch);
  Wireless whole(Mode::lockedGetObject, object, scratch);
  double chunked = 0, single = 0, extra = 0, reconnect = 0;
  for (auto _ : state) {
    single += whole.fetch(XferStrategy::getObject, state);
    const double undisturbed = partial.fetch(XferStrategy::partialObjectEx, state);
    chunked += undisturbed;
    partial.camera->updateFaults([](auto& f) { f.dropObjectTransferAfterBytes = 512 * 1024; });
    extra += partial.fetch(XferStrategy::partialObjectEx, state) - undisturbed;
    const auto t0 = Clock::now();
    partial.link->dropConnection();
    partial.link->connection();
    reconnect += seconds(Clock::now() - t0);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  const double n = static_cast<double>(state.iterations());
  const double chunkSeconds = chunked / n / (static_cast<double>(kObject) / 1'048'576.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(n * kObject));
  state.counters["chunked_MBps"] = n * kObject / chunked / 1e6;
  state.counters["getObject_MBps"] = n * kObject / single / 1e6;
  state.counters["vs_getObject"] = single / chunked;
  state.counters["extra_ms"] = extra / n * 1e3;
  state.counters["reconnect_ms"] = reconnect / n * 1e3;
  state.counters["chunk_ms"] = chunkSeconds * 1e3;
  state.counters["resume_vs_budget"] = (extra / n) / (reconnect / n + chunkSeconds + cameraCutPause);
}
BENCHMARK(BM_WirelessChunkedFetch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_WirelessChunkedFetch", "chunked_MBps", bench::atLeastPeer(0.85), "getObject_MBps"},
    {"BM_WirelessChunkedFetch", "resume_vs_budget", bench::atMost(1)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
