// telemetry/telemetry_service.h: the engine of opt-in telemetry.
//
// Nothing is recorded and nothing leaves the machine unless a configuration
// exists and the stored consent is "in". Recorded events (with the version
// properties, the service's dimensions and "session_id" merged in) go to
// the persistent queue; a flush sends them oldest first in batches of at
// most 50 through the transport, one request at a time:
//   delivered  the batch leaves the queue; the back-off ends; the body is
//              kept as the last sent batch
//   drop       the batch leaves the queue
//   retry      the batch stays; the back-off becomes 60, 120, 240, 480,
//              960, 1920, then 3600 s, and no flush starts before it ends
// Consent and install identifier are read afresh from the user defaults at
// every gate, and again right before each request, so nothing is sent once
// the user has said no, not even the batch a flush was preparing.
//
// Threads: the service has one telemetry thread of its own. While running
// (with `runsBackgroundWork`) a repeating timer wakes it every
// `flushInterval`: it summarises and resets the performance recorder's
// window into a "perf_summary" event and flushes; at launch it flushes
// once before the first wait; after each platform diagnostic it flushes.
// A request may take 30 s, so none of this holds a thread of the shared
// pool. `flush`, `checkpoint` and `shutdown` block their caller; the
// others return after short locked work. The service's lock guards its
// state only and is never held with the queue's lock, nor across a
// request, a file access or a user-defaults access.
//
// Example:
//   TelemetryService service({.config = TelemetryConfig::load(BundleInfo::main(), env),
//                             .channel = "stable", .store = {&defaults},
//                             .queue = std::make_shared<EventQueue>(EventQueue::defaultURL()),
//                             .transport = std::make_shared<HttpTransport>(),
//                             .recorder = &PerfRecorder::shared()});
//   service.startIfConsented();
//   service.record("import_finished", {{"count", 120}});
//   service.shutdown();   // at exit: the last summary is in the queue file
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "perf/perf_recorder.h"
#include "platform/dispatch/timer_service.h"
#include "telemetry/consent_store.h"
#include "telemetry/device_context.h"
#include "telemetry/diagnostics_hub.h"
#include "telemetry/event_queue.h"
#include "telemetry/telemetry_config.h"
#include "telemetry/telemetry_transport.h"

namespace zelto {

class TelemetryService {
 public:
  static constexpr std::size_t batchSize = 50;
  static constexpr double minimumBackoff = 60;   // seconds
  static constexpr double maximumBackoff = 3600;  // seconds

  struct Parts {
    std::optional<TelemetryConfig> config;
    std::string channel;                          // "stable", "beta", "alpha"
    ConsentStore store;
    std::shared_ptr<EventQueue> queue;
    std::shared_ptr<TelemetryTransport> transport;
    PerfRecorder* recorder = nullptr;
    std::function<TimePoint()> now;               // the wall clock when empty
    double flushInterval = 1800;                  // seconds
    bool runsBackgroundWork = true;
    std::function<DeviceContext()> contextProvider;  // this machine's when empty
    DiagnosticsHub* diagnostics = nullptr;        // DiagnosticsHub::shared() when null
  };

  /// Without a configuration, or with a stored consent other than "in",
  /// empties the queue (its file is deleted) and removes the install
  /// identifier and the opt-in date.
  explicit TelemetryService(Parts parts);
  /// Stops the timer and the reporter, waits for the telemetry thread.
  ~TelemetryService();
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;

  const std::optional<TelemetryConfig>& config() const { return config_; }
  const ConsentStore& store() const { return store_; }
  EventQueue& queue() const { return *queue_; }

  bool isConfigured() const { return config_.has_value(); }
  /// optedOut without a configuration, else the stored consent.
  TelemetryConsent consent() const;
  /// A configuration exists and the stored consent is "in".
  bool isEnabled() const;
  /// The stored identifier while enabled; nullopt otherwise.
  std::optional<std::string> installID() const;

  /// At application start: `start(true)` when enabled.
  void startIfConsented();
  /// Begins a session: a new session id, the diagnostics reporter and the
  /// periodic task (with `runsBackgroundWork`), then "session_started"
  /// {"launch": launch}. Does not look at the consent.
  void start(bool launch);
  /// The user's answer. Nothing without a configuration. Yes: stores "in"
  /// (the date only when newly in), makes an install identifier and, when
  /// not already enabled, restarts the recorder's window and starts a
  /// session. No: stores "out", stops, empties the queue (the file is
  /// deleted), removes the identifier and the date.
  void setOptedIn(bool optIn);
  /// Sets (or with nullopt removes) a property added to later events.
  void setProperty(const std::string& key, std::optional<JSONValue> value);
  /// Queues one event when enabled; the caller's properties win over
  /// "session_id", which wins over the dimensions and the versions.
  void record(const std::string& name, JSONObject properties);
  /// Sends what is queued, batch after batch, unless another flush is under
  /// way or the back-off holds. Blocks until done.
  void flush();
  /// A summary of the recorder's window (reset), then a flush.
  void checkpoint();
  /// At termination: the final summary is recorded and the queue file is
  /// written before this returns. Nothing is sent.
  void shutdown();

  /// What would be sent now, as pretty JSON without the key, or one of the
  /// two fixed sentences.
  std::string pendingText() const;
  /// The last delivered body, pretty and without "api_key"; nullopt when
  /// there is none or telemetry is off.
  std::optional<std::string> lastSentText() const;

  /// The properties of a "perf_summary" event of `snapshot`.
  JSONObject perfSummaryProperties(const PerfSnapshot& snapshot, bool final) const;
  static JSONValue metricProperties(const MetricSummary& metric);
  /// The batch body of `events`: sorted keys; compact with "api_key" when
  /// `includeKey` (and a configuration is given), else pretty without it.
  std::string makeBatchBody(const std::vector<TelemetryEvent>& events, const std::optional<TelemetryConfig>& config,
                            const std::string& installID, bool includeKey) const;
  static JSONValue batchEntry(const TelemetryEvent& event, const JSONObject& deviceProperties,
                              const std::string& installID);

  /// The current back-off in seconds (0 when none); for the data sheet and tests.
  double backoff() const;

  /// The sink given to the diagnostics reporter.
  void handleDiagnostic(const std::string& name, JSONObject properties);

 private:
  struct State {
    std::string sessionID;
    TimePoint sessionStart;
    JSONObject dimensions;
    double backoff = 0;
    TimePoint retryAfter = TimePoint::min();
    bool flushing = false;
    std::optional<Timer> timer;
    std::shared_ptr<const DiagnosticsReporter> diagnostics;
    std::optional<std::string> lastSent;
  };
  // What `stopLocked` takes out of the state, released after the lock.
  struct Stopped {
    std::optional<Timer> timer;
    std::shared_ptr<const DiagnosticsReporter> diagnostics;
  };

  Stopped stopLocked();
  void release(Stopped stopped);
  void scheduleRetryLocked();
  void summarise(bool final);
  void post(std::function<void()> job);
  void runThread();
  bool stillSending(const std::string& keptID) const;

  std::optional<TelemetryConfig> config_;
  std::string channel_;
  ConsentStore store_;
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<TelemetryTransport> transport_;
  PerfRecorder* recorder_;
  std::function<TimePoint()> now_;
  double flushInterval_;
  bool runsBackgroundWork_;
  std::function<DeviceContext()> contextProvider_;
  std::function<JSONObject()> versionsProvider_;
  DiagnosticsHub* hub_;

  mutable std::mutex mutex_;
  State state_;

  // Shared with the timer's action and the reporter's sink, which may still
  // be running when the service goes: they reach the service only while
  // `service` is set, under `mutex`.
  struct Anchor {
    std::mutex mutex;
    TelemetryService* service = nullptr;
  };
  std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>();

  std::mutex jobsMutex_;
  std::condition_variable jobsReady_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelto
