// bench/telemetry/telemetry_bench.cpp: recording, the queue file, uploads and the export.
// Goals: `record` ≤ 2 µs median and ≤ 20 µs at p99 from four threads; the
// queue file write of 200 events ≤ 5 ms; a flush of 200 events (four
// batches) to a local server ≤ 25 ms in all and ≤ 0.5× four `curl` runs
// posting the same bodies; the diagnostics export of 200 metrics ≤ 10 ms.
// Peers in the same run: `curl` (BM_CurlPeerFourBatches) and nlohmann's
// `dump` of the same event array (BM_DumpFloor200, the encoding floor).
#include <benchmark/benchmark.h>

#include "bench/support/bench_goals.h"

#include <algorithm>
#include <fstream>

#include "platform/core/uuid.h"
#include "platform/dispatch/clock.h"
#include "platform/fs/atomic_file.h"
#include "telemetry/diagnostics_export.h"
#include "telemetry/telemetry_service.h"
#include "platform/net/test_support/local_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zelto;

// The fixture shared by BM_Record, BM_QueueFileWrite200, BM_Flush200 and BM_CurlPeerFourBatches.
// Member order matters: `hub` is built from `dir.path()`, so `dir` comes first, and `service`
// comes last because it holds pointers to `defaults`, `recorder` and `hub`.
struct Rig {
  TempDir dir;
  InMemoryDefaults defaults;
  LocalHttpServer server;
  PerfRecorder recorder;
  DiagnosticsHub hub{dir.path() / "state", "0.1.0"};
  std::unique_ptr<TelemetryService> service;

  Rig() {
    DeviceContext context = DeviceContext::make(BundleInfo{{{"CFBundleShortVersionString", "0.1.0"}}}, "stable",
                                                "12.0.0", {"chip", "model", 8, "llvmpipe"}, {16ull << 30, 8});
    // The service gets bare pointers into this Rig, so the Rig must stay where it is and outlive
    // the service. `context` is a local of this constructor, hence the lambda holds its own copy.
    // Background work is off, so uploads wait for BM_Flush200 to ask for them.
    service = std::make_unique<TelemetryService>(TelemetryService::Parts{
        .config = TelemetryConfig::make("phc_bench", Url::parse(server.url("/"))),
        .channel = "stable",
        .store = {&defaults},
        .queue = std::make_shared<EventQueue>(dir.path() / "queue.json"),
        .transport = std::make_shared<HttpTransport>(),
        .recorder = &recorder,
        .runsBackgroundWork = false,
        .contextProvider = [context] { return context; },
        .diagnostics = &hub});
    service->setOptedIn(true);
  }
};

// Built on first use. A function-local static is initialised once even when the four threads of
// BM_Record arrive together. It is never deleted, so nothing is torn down at exit, and whatever
// one benchmark leaves in the service is still there for the next.
Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

// One property each of floating-point, string, integer and boolean type, varied by `i`: 3 gives
// 15.5, "NEF", 3 and false.
JSONObject typicalProperties(int i) {
  return {{"duration_ms", 12.5 + i}, {"file_type", "NEF"}, {"count", i}, {"cached", i % 2 == 0}};
}

std::vector<TelemetryEvent> events200() {
  std::vector<TelemetryEvent> out;
  JSONObject base = bundleVersionProperties(BundleInfo::main(), "stable");
  for (int i = 0; i < 200; ++i) {
    JSONObject p = base;
    // Overwrites on a clash, so an event's own property wins over a bundle property of the same
    // name.
    for (auto& [k, v] : typicalProperties(i)) p.insert_or_assign(k, v);
    p.insert_or_assign("session_id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    out.push_back({newUUIDString(), "preview_rendered", std::move(p), std::chrono::system_clock::now()});
  }
  return out;
}

void BM_Record(benchmark::State& state) {
  Rig& r = rig();
  std::vector<double> samples;
  // Room for 1,048,576 samples up front. Should the vector still grow, the sample is computed
  // before `push_back` runs, so the reallocation is not part of it.
  samples.reserve(1 << 20);
  int i = 0;
  for (auto _ : state) {
    const std::int64_t t0 = monotonicNanos();
    // The property object is built between the two clock reads, so each sample covers building it
    // as well as recording it.
    r.service->record("preview_rendered", typicalProperties(i++));
    samples.push_back(static_cast<double>(monotonicNanos() - t0) / 1000.0);
  }
  std::sort(samples.begin(), samples.end());
  // The indices stay below the size: 1,000 samples read entries 500 and 990, and a single sample
  // reads entry 0 twice.
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  }
}
BENCHMARK(BM_Record)->Threads(1)->Threads(4)->UseRealTime();

void BM_QueueFileWrite200(benchmark::State& state) {
  Rig& r = rig();
  const auto events = events200();
  const auto path = r.dir.path() / "write.json";
  // Encoding is timed together with the write. Each pass writes to the same path, so from the
  // second one on it replaces an existing file.
  for (auto _ : state) writeFileAtomically(path, EventQueue::encodeFile(events));
  state.SetLabel(std::to_string(EventQueue::encodeFile(events).size()) + " bytes");
}
BENCHMARK(BM_QueueFileWrite200)->Unit(benchmark::kMillisecond);

void BM_DumpFloor200(benchmark::State& state) {
  const auto events = events200();
  Json array = Json::array();
  // The array is complete before the loop starts, so only `dump` is timed.
  for (const auto& e : events) array.push_back(toJson(e, EventDateForm::wholeSeconds));
  for (auto _ : state) benchmark::DoNotOptimize(array.dump());
}
BENCHMARK(BM_DumpFloor200)->Unit(benchmark::kMillisecond);

void BM_Flush200(benchmark::State& state) {
  Rig& r = rig();
  const auto events = events200();
  for (auto _ : state) {
    state.PauseTiming();
    // Drops whatever earlier benchmarks or iterations left queued; extra events would change the
    // number of batches checked below.
    r.service->queue().clear();
    for (const auto& e : events) {
      TelemetryEvent copy = e;
      // A fresh id for each copy, so no iteration queues an event under an id that an earlier one
      // used.
      copy.id = newUUIDString();
      r.service->queue().append(std::move(copy));
    }
    const std::size_t before = r.server.requestCount();
    state.ResumeTiming();
    r.service->flush();
    // 200 events in batches of 50 make four requests. The count is read straight after `flush`, so
    // this also relies on the uploads having reached the server by the time it returns.
    if (r.server.requestCount() != before + 4) state.SkipWithError("expected four batches");
  }
}
BENCHMARK(BM_Flush200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlPeerFourBatches(benchmark::State& state) {
  Rig& r = rig();
  const auto events = events200();
  std::vector<std::filesystem::path> bodies;
  for (int b = 0; b < 4; ++b) {
    // Cuts the events into consecutive slices of 50; `b` = 1 takes events 50 to 99.
    std::vector<TelemetryEvent> batch(events.begin() + b * 50, events.begin() + (b + 1) * 50);
    bodies.push_back(r.dir.path() / ("body" + std::to_string(b) + ".json"));
    // The temporary stream closes at the end of the statement, so the body is fully written before
    // curl opens it.
    std::ofstream(bodies.back()) << r.service->makeBatchBody(batch, r.service->config(), "id", true);
  }
  for (auto _ : state) {
    for (const auto& body : bodies) {
      const std::string command = "curl -s -o /dev/null -H 'Content-Type: application/json' -A Zelto --data-binary @'" +
                                  body.string() + "' " + r.server.url("/batch/");
      // Blocks until curl exits, so the four posts run one after another, and the time includes
      // starting a shell and a process for each.
      if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
  }
}
BENCHMARK(BM_CurlPeerFourBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiagnosticsExport200(benchmark::State& state) {
  // A recorder of its own rather than the shared one, so the export holds exactly 200 metrics of
  // 50 values each, 0.7 to 35 ms, whatever ran before.
  PerfRecorder recorder;
  for (int m = 0; m < 200; ++m) {
    for (int v = 1; v <= 50; ++v) recorder.record("metric." + std::to_string(m), std::nullopt, v * 0.7, "ms");
  }
  const DeviceContext context = DeviceContext::make(BundleInfo{}, "stable", "12.0.0", {}, {16ull << 30, 8});
  for (auto _ : state) benchmark::DoNotOptimize(DiagnosticsExport::encode(recorder, context));
}
BENCHMARK(BM_DiagnosticsExport200)->Unit(benchmark::kMillisecond);

}  // namespace

ZELTO_BENCHMARK_MAIN()
