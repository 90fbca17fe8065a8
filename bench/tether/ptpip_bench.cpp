// PTP/IP transfer, framer and live-view extraction benchmarks.
//
// Goals:
//   BM_GetObjectIntoFile: a GetObject of 100 MB on loopback, written to a
//     file through `transact` with `onData`, reaches >= 0.8x the throughput
//     of a plain asio stream of the same bytes between two sockets written
//     to a file in the same run (counter `vs_plain`), with <= 1 MiB held by
//     the transfer (counter `held_MiB`: growth of the resident set during the
//     transfer; the camera's answers are encoded beforehand).
//   BM_FramerDataPackets: decoding 64 KiB Data packets >= 4 GB/s.
//   BM_FramerCmdResponses: >= 5 million small CmdResponse packets per second.
//   BM_ExtractJPEG: LiveViewJPEG::extract of a 300 KB live-view object <= 10 us.
//   BM_DataFlood: a camera floods a GetObject collected in memory with 1 MiB
//     Data packets (600 MiB in all) /0 without StartData, /1 after a
//     StartData announcing 4 GiB, /2 after one announcing 64 MiB: the
//     growth of the resident set until the transaction fails (`held_MiB`)
//     stays within what was announced and may be held (0, 0 and 64 MiB, each
//     with a few MiB of the socket's buffers).
//   BM_NeverSilentPeer: a camera that never answers a GetObject with a 2 s
//     answer time-out (default time-outs) but is never silent for a second:
//     /0 a probe request every second, /1 an event every second, /2 the
//     response trickled a byte a second. `seconds`: when the transaction
//     fails with its time-out, at most three times the answer time-out.
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <asio.hpp>

#include "bench/tether/loopback_copy.h"
#include "tests/support/temp_dir.h"
#include "tether/liveview/live_view_jpeg.h"
#include "tether/ptp/ptp.h"
#include "tether/ptpip/ptpip_connection.h"
#include "tether/ptpip/test_support/ptpip_peer.h"

namespace zelto {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kObject = 100'000'000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// Peak resident set so far, in bytes; the process's high-water mark.
double residentPeak() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

/// The plain copy of `bytes` on loopback, written to `file`.
double plainStream(const Bytes& bytes, const std::filesystem::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  const double elapsed = loopbackCopy(bytes, out);
  std::fclose(out);
  return elapsed;
}

/// The camera's whole answer to GetObject `tid`: StartData, Data packets of
/// 1 MiB, EndData and the response, encoded before the clock runs so that
/// the camera's side costs no more than the plain sender's.
Bytes encodedAnswer(const Bytes& object, std::uint32_t tid) {
  Bytes out = PTPIP::encoded(PTPIP::StartData{tid, object.size()});
  constexpr std::size_t chunk = 1'048'576 - 12;
  for (std::size_t o = 0; o < object.size(); o += chunk) {
    const std::size_t n = std::min(chunk, object.size() - o);
    Bytes payload(object.begin() + static_cast<std::ptrdiff_t>(o), object.begin() + static_cast<std::ptrdiff_t>(o + n));
    const Bytes p = o + n < object.size() ? PTPIP::encoded(PTPIP::Data{tid, std::move(payload)})
                                          : PTPIP::encoded(PTPIP::EndData{tid, std::move(payload)});
    out.insert(out.end(), p.begin(), p.end());
  }
  const Bytes response = PTPIP::encoded(PTPIP::CmdResponse{0x2001, tid, {}});
  out.insert(out.end(), response.begin(), response.end());
  return out;
}

void BM_GetObjectIntoFile(benchmark::State& state) {
  TempDir dir;
  const Bytes object(kObject, 0x5A);
  constexpr int kRuns = 3;
  std::vector<Bytes> answers;
  for (int tid = 1; tid <= kRuns; ++tid) answers.push_back(encodedAnswer(object, static_cast<std::uint32_t>(tid)));
  PTPIPPeer peer;
  peer.run([&](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    for (int i = 0; i < kRuns; ++i) {
      s.command->readRequest(30);
      s.command->sendRaw(answers[static_cast<std::size_t>(i)]);
    }
    s.command->read(30);  // until the initiator hangs up
  });
  auto c = PTPIPConnection::make(peer.endpoint(), Bytes(16, 1), "bench", {}, nullptr, "bench");
  c->handshake();
  double ours = 0, plain = 0, held = 0;
  for (auto _ : state) {
    const double before = residentPeak();
    std::FILE* out = std::fopen((dir.path() / "object").c_str(), "wb");
    const auto t0 = Clock::now();
    {
      AsyncGate::Hold hold(c->gate);
      c->transact(PTP::Op::getObject, {1}, std::nullopt,
                  [out](ByteView b) { std::fwrite(b.data(), 1, b.size(), out); }, 30);
    }
    std::fclose(out);
    ours += seconds(Clock::now() - t0);
    held = std::max(held, (residentPeak() - before) / 1'048'576);
    plain += plainStream(object, dir.path() / "plain");
  }
  c->close();
  peer.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kObject));
  state.counters["vs_plain"] = plain / ours;
  state.counters["held_MiB"] = held;
  state.counters["ours_MBps"] = static_cast<double>(state.iterations() * kObject) / ours / 1e6;
  state.counters["plain_MBps"] = static_cast<double>(state.iterations() * kObject) / plain / 1e6;
}
BENCHMARK(BM_GetObjectIntoFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();  // kRuns

void BM_FramerDataPackets(benchmark::State& state) {
  Bytes stream;
  for (int i = 0; i < 64; ++i) {
    const Bytes p = PTPIP::encoded(PTPIP::Data{1, Bytes(65'536, static_cast<std::uint8_t>(i))});
    stream.insert(stream.end(), p.begin(), p.end());
  }
  for (auto _ : state) {
    PTPIP::Framer f;
    // As from the socket: 262,144 bytes at a time.
    for (std::size_t o = 0; o < stream.size(); o += 262'144) {
      f.append(ByteView(stream.data() + o, std::min<std::size_t>(262'144, stream.size() - o)));
      while (auto p = f.next()) benchmark::DoNotOptimize(p);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FramerDataPackets);

void BM_FramerCmdResponses(benchmark::State& state) {
  Bytes stream;
  constexpr int kPackets = 10'000;
  for (int i = 0; i < kPackets; ++i) {
    const Bytes p = PTPIP::encoded(PTPIP::CmdResponse{0x2001, static_cast<std::uint32_t>(i), {1}});
    stream.insert(stream.end(), p.begin(), p.end());
  }
  for (auto _ : state) {
    PTPIP::Framer f;
    f.append(stream);
    while (auto p = f.next()) benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_FramerCmdResponses);

void BM_ExtractJPEG(benchmark::State& state) {
  Bytes blob(384, 0x11);
  blob.insert(blob.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  for (std::size_t i = 0; i < 300'000; ++i) blob.push_back(static_cast<std::uint8_t>((i * 131) % 251));
  blob.insert(blob.end(), {0xFF, 0xD9});
  blob.insert(blob.end(), 10, 0);
  for (auto _ : state) benchmark::DoNotOptimize(LiveViewJPEG::extract(blob));
}
BENCHMARK(BM_ExtractJPEG)->Unit(benchmark::kMicrosecond);

/// The resident set's high-water mark since the last `resetResidentPeak`, in bytes.
double residentPeakSinceReset() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
}

void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Runs `camera` against one GetObject with `answerTimeout`, collected in
/// memory; what the transaction threw (empty when it succeeded) and its seconds.
std::pair<std::string, double> hostileGetObject(const std::function<void(PeerChannel&, std::uint32_t)>& camera,
                                                double answerTimeout) {
  PTPIPPeer peer;
  peer.run([&](PTPIPPeer& p) {
    auto s = p.acceptHandshake();
    const auto r = s.command->readRequest();
    try {
      camera(*s.command, r.command.tid);
    } catch (const PTPIPFailure&) {
      // the initiator hung up
    }
  });
  auto c = PTPIPConnection::make(peer.endpoint(), Bytes(16, 1), "bench", {}, nullptr, "bench");
  c->handshake();
  std::string failure;
  const auto t0 = Clock::now();
  try {
    AsyncGate::Hold hold(c->gate);
    c->transact(PTP::Op::getObject, {1}, std::nullopt, {}, answerTimeout);
  } catch (const PTPIPFailure& f) {
    failure = f.plainText();
  }
  const double took = seconds(Clock::now() - t0);
  c->close();
  peer.join();
  return {failure, took};
}

void BM_DataFlood(benchmark::State& state) {
  const std::uint64_t announced[] = {0, 4ull << 30, 64ull << 20};
  const std::uint64_t announce = announced[state.range(0)];
  double held = 0;
  for (auto _ : state) {
    resetResidentPeak();
    const double before = residentPeakSinceReset();
    const auto [failure, took] = hostileGetObject(
        [&](PeerChannel& c, std::uint32_t tid) {
          const Bytes packet = PTPIP::encoded(PTPIP::Data{tid, Bytes(1'048'576 - 12, 0x5A)});
          if (announce > 0) c.send(PTPIP::StartData{tid, announce});
          for (int i = 0; i < 600; ++i) c.sendRaw(packet);
          c.read(30);  // until the initiator hangs up
        },
        30);
    held = std::max(held, (residentPeakSinceReset() - before) / 1'048'576);
    if (failure.empty()) state.SkipWithError("the flood was taken");
  }
  state.counters["held_MiB"] = held;
}
BENCHMARK(BM_DataFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(0)->Arg(1)->Arg(2);

void BM_NeverSilentPeer(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  double took = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::string failure;
    std::tie(failure, took) = hostileGetObject(
        [&](PeerChannel& c, std::uint32_t tid) {
          const Bytes response = PTPIP::encoded(PTPIP::CmdResponse{0x2001, tid, {1, 2, 3, 4, 5}});
          for (std::size_t i = 0; i < response.size(); ++i) {
            if (kind == 0) c.send(PTPIP::ProbeRequest{});
            if (kind == 1) c.send(PTPIP::Event{PTP::Event::devicePropChanged, 0, {0x5007}});
            if (kind == 2) c.sendRaw(Bytes{response[i]});
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        },
        2);
    if (failure.empty()) state.SkipWithError("the transaction was answered");
    std::printf("never-silent peer /%d: %s after %.2f s\n", kind, failure.c_str(), took);
  }
  state.counters["seconds"] = took;
}
BENCHMARK(BM_NeverSilentPeer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()->Arg(0)->Arg(1)->Arg(2);

[[maybe_unused]] const bool kGoals = bench::declareGoals({
    {"BM_DataFlood/0", "held_MiB", bench::atMost(16)},
    {"BM_DataFlood/1", "held_MiB", bench::atMost(16)},
    {"BM_DataFlood/2", "held_MiB", bench::atMost(64 + 16)},
    {"BM_NeverSilentPeer/0", "seconds", bench::atMost(6.5)},
    {"BM_NeverSilentPeer/1", "seconds", bench::atMost(6.5)},
    {"BM_NeverSilentPeer/2", "seconds", bench::atMost(6.5)},
});

}  // namespace
}  // namespace zelto

ZELTO_BENCHMARK_MAIN()
