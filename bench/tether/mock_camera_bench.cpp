// Object transfer from the simulated PTP/IP camera on loopback: the hot
// path of its data phases (16 KiB Data packets through the real codec).
//
// Goal (BM_MockCameraGetObject, one GetObject of 100 MB per iteration; the
// table below): ours_GBps >= 1 (our PTP/IP initiator,
// PTPIPConnection::transact with a consumer that only counts), >= 0.5x
// plain_GBps (a plain loopback TCP copy of the same 100 MB, the physical
// limit), and at least gphoto2's download of the same object from the
// same camera (`--get-file 1 --stdout`, interop options on; gphoto2_GBps,
// absent when gphoto2 is not installed).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/tether/loopback_copy.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/ptpip_connection.h"
#include "tether/testing/mock_ptpip_camera.h"

namespace zelto {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kObject = 100'000'000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// Seconds gphoto2 takes to fetch file 1 to /dev/null; 0 when it is missing or fails.
double gphoto2Download(std::uint16_t port) {
  if (std::system("command -v gphoto2 >/dev/null 2>&1") != 0) return 0;
  char home[] = "/tmp/zelto-gphoto2-XXXXXX";
  if (!::mkdtemp(home)) return 0;
  const std::string p = std::to_string(port);
  const std::string command = std::string("HOME=") + home + " gphoto2 --port ptpip:127.0.0.1:" + p + ":" + p +
                              " --camera 'PTP/IP Camera' --get-file 1 --stdout >/dev/null 2>&1";
  const auto t0 = Clock::now();
  const int status = std::system(command.c_str());
  const double elapsed = seconds(Clock::now() - t0);
  std::system((std::string("rm -rf ") + home).c_str());
  return status == 0 ? elapsed : 0;
}

void BM_MockCameraGetObject(benchmark::State& state) {
  Bytes object(kObject);
  for (std::size_t i = 0; i < object.size(); ++i) object[i] = static_cast<std::uint8_t>(i * 31);
  auto camera = MockPTPIPCamera::make({.interopFormats = true, .storageOperations = true});
  camera->addObject({"BIG.JPG", object, std::chrono::system_clock::now()}, false);
  const std::uint16_t port = camera->start();
  auto c = PTPIPConnection::make(PTPIPEndpoint::hostPort("127.0.0.1", port), Bytes(16, 1), "bench", {}, nullptr,
                                 "bench");
  c->handshake();
  double ours = 0, plain = 0, gphoto2 = 0;
  for (auto _ : state) {
    std::size_t received = 0;
    const auto t0 = Clock::now();
    {
      AsyncGate::Hold hold(c->gate);
      c->transact(PTP::Op::getObject, {1}, std::nullopt, [&](ByteView b) { received += b.size(); }, 30);
    }
    ours += seconds(Clock::now() - t0);
    if (received != kObject) state.SkipWithError("short transfer");
    plain += loopbackCopy(object, nullptr);
    gphoto2 += gphoto2Download(port);
  }
  c->close();
  const double bytes = static_cast<double>(state.iterations() * kObject);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["ours_GBps"] = bytes / ours / 1e9;
  state.counters["plain_GBps"] = bytes / plain / 1e9;
  state.counters["gphoto2_GBps"] = gphoto2 > 0 ? bytes / gphoto2 / 1e9 : 0;
  state.counters["gphoto2_GBps_absent"] = gphoto2 > 0 ? 0 : 1;
  state.counters["vs_plain"] = plain / ours;
  state.counters["vs_gphoto2"] = gphoto2 > 0 ? gphoto2 / ours : 0;
}
BENCHMARK(BM_MockCameraGetObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_MockCameraGetObject", "ours_GBps", bench::atLeast(1)},
    {"BM_MockCameraGetObject", "ours_GBps", bench::atLeastPeer(0.5), "plain_GBps"},
    {"BM_MockCameraGetObject", "ours_GBps", bench::atLeastPeer(1), "gphoto2_GBps"},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
