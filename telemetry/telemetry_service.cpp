// telemetry/telemetry_service.cpp: consent, sessions, recording and the flush loop.
#include "telemetry/telemetry_service.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "platform/core/uuid.h"

namespace zelto {
namespace {

// Merges each event's properties and appends it to the queue, then sends the queue in batches,
// reading the stored consent again around the slow steps. `record` fills the queue; `flush` peeks
// at a batch, sends it and removes it once the outcome is known. The timer and the diagnostics
// sink reach the service through the anchor and leave requests to the telemetry thread, where
// `runThread` takes posted jobs one by one in order. `mutex_` covers `state_` and `jobsMutex_` the
// jobs. Timers and reporters are moved out of the state under the lock and released after it.
std::string lowerUUID() {
  std::string id = newUUIDString();
  std::transform(id.begin(), id.end(), id.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return id;
}

// Event ids only need to be unique, not unguessable: a per-thread generator
// seeded once from the kernel avoids a getrandom call per event, which cost
// a fifth of `record` in bench/telemetry.
std::string newEventID() {
  thread_local std::mt19937_64 generator([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  // Bits 12 to 15 of the high word are cleared and set to 4; they become digit 12, at position 14
  // of the text, right after the second hyphen. The low word's top two bits become 10, so digit 16
  // is 8, 9, A or B.
  const std::uint64_t hi = (generator() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;  // version 4
  const std::uint64_t lo = (generator() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out(36, '-');
  int pos = 0;
  for (int i = 0; i < 32; ++i) {
    // The text starts as 36 hyphens, so skipping a position leaves one standing: digit 8, for
    // instance, goes to position 9.
    if (pos == 8 || pos == 13 || pos == 18 || pos == 23) ++pos;
    const std::uint64_t word = i < 16 ? hi : lo;
    out[static_cast<std::size_t>(pos++)] = hex[(word >> (60 - 4 * (i % 16))) & 15];
  }
  return out;
}

}  // namespace

TelemetryService::TelemetryService(Parts parts)
    : config_(std::move(parts.config)),
      channel_(std::move(parts.channel)),
      store_(parts.store),
      queue_(std::move(parts.queue)),
      transport_(std::move(parts.transport)),
      recorder_(parts.recorder ? parts.recorder : &PerfRecorder::shared()),
      now_(parts.now ? std::move(parts.now) : [] { return std::chrono::system_clock::now(); }),
      flushInterval_(parts.flushInterval),
      runsBackgroundWork_(parts.runsBackgroundWork),
      hub_(parts.diagnostics ? parts.diagnostics : &DiagnosticsHub::shared()) {
  if (parts.contextProvider) {
    // Copied, because the next line moves the original into the versions callback.
    contextProvider_ = parts.contextProvider;
    versionsProvider_ = [provider = std::move(parts.contextProvider)] { return provider().versionProperties(); };
  } else {
    contextProvider_ = [channel = channel_] { return DeviceContext::current(BundleInfo::main(), channel); };
    versionsProvider_ = [channel = channel_] { return bundleVersionProperties(BundleInfo::main(), channel); };
  }
  state_.sessionID = lowerUUID();
  state_.sessionStart = now_();
  anchor_->service = this;
  thread_ = std::thread([this] { runThread(); });
  if (!config_ || store_.consent() != TelemetryConsent::optedIn) {
    queue_->clear();
    store_.defaults->remove(ConsentStore::installIDKey);
    store_.defaults->remove(ConsentStore::optedInDateKey);
  }
}

TelemetryService::~TelemetryService() {
  {
    // Taking this mutex waits for a timer action or diagnostic that is already inside the service;
    // later ones find a null pointer and do nothing.
    std::lock_guard lock(anchor_->mutex);
    anchor_->service = nullptr;
  }
  Stopped stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = {std::move(state_.timer), std::move(state_.diagnostics)};
    // A moved-from optional still counts as holding a value, so it has to be reset.
    state_.timer.reset();
  }
  release(std::move(stopped));
  {
    std::lock_guard lock(jobsMutex_);
    // Set under the mutex, or the thread could test its condition, miss the notification and sleep
    // for good. A job already running finishes before the join returns.
    stopping_ = true;
  }
  jobsReady_.notify_all();
  thread_.join();
}

TelemetryConsent TelemetryService::consent() const {
  return config_ ? store_.consent() : TelemetryConsent::optedOut;
}

bool TelemetryService::isEnabled() const { return config_ && store_.consent() == TelemetryConsent::optedIn; }

std::optional<std::string> TelemetryService::installID() const {
  return isEnabled() ? store_.installID() : std::nullopt;
}

void TelemetryService::startIfConsented() {
  if (isEnabled()) start(true);
}

// The new timer and reporter are built first and swapped in under the lock with the session id and
// start time. The previous pair is then released, so a repeated call does not leave two timers
// running. The dimensions carry over into the new session.
void TelemetryService::start(bool launch) {
  store_.ensureInstallID();
  std::optional<Timer> timer;
  std::shared_ptr<const DiagnosticsReporter> reporter;
  if (runsBackgroundWork_) {
    reporter = std::make_shared<const DiagnosticsReporter>(
        [anchor = anchor_](const std::string& name, JSONObject properties) {
          std::lock_guard lock(anchor->mutex);
          if (anchor->service) anchor->service->handleDiagnostic(name, std::move(properties));
        },
        store_.optedInDate());
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(flushInterval_));
    timer = TimerService::shared().every(interval, [anchor = anchor_] {
      std::lock_guard lock(anchor->mutex);
      // The raw pointer in the posted job stays valid because the destructor joins the telemetry
      // thread before the members are destroyed.
      if (TelemetryService* self = anchor->service) self->post([self] { self->summarise(false); self->flush(); });
    });
  }
  Stopped previous;
  {
    std::lock_guard lock(mutex_);
    state_.sessionID = lowerUUID();
    state_.sessionStart = now_();
    previous = {std::move(state_.timer), std::move(state_.diagnostics)};
    state_.timer = std::move(timer);
    state_.diagnostics = reporter;
  }
  release(std::move(previous));
  if (reporter) hub_->addSubscriber(reporter);
  // Posted before the session event is queued, so this flush may run without that event, which
  // then waits for a later one.
  if (runsBackgroundWork_ && launch) post([this] { flush(); });
  record("session_started", {{"launch", launch}});
}

void TelemetryService::setOptedIn(bool optIn) {
  if (!config_) return;
  if (optIn) {
    const bool wasEnabled = isEnabled();
    store_.setConsent(TelemetryConsent::optedIn);
    store_.ensureInstallID();
    if (!wasEnabled) {
      (void)recorder_->snapshot(true);  // the first summary covers only the time after this
      start(false);
    }
    return;
  }
  // Stored before anything is cleared, so that the gates in `record` and `flush` close first. An
  // event appended after the clearing is taken out again by the second check in `record`.
  store_.setConsent(TelemetryConsent::optedOut);
  Stopped stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopLocked();
  }
  release(std::move(stopped));
  queue_->clear();
  store_.defaults->remove(ConsentStore::installIDKey);
  store_.defaults->remove(ConsentStore::optedInDateKey);
}

// Call with `mutex_` held and hand the result to `release` after unlocking. `flushing` is left
// alone: a flush still waiting for its request clears it itself, and a reset here would let a
// second one start beside it.
TelemetryService::Stopped TelemetryService::stopLocked() {
  Stopped stopped{std::move(state_.timer), std::move(state_.diagnostics)};
  state_.timer.reset();
  state_.diagnostics.reset();
  state_.backoff = 0;
  state_.retryAfter = TimePoint::min();
  state_.lastSent.reset();
  return stopped;
}

void TelemetryService::release(Stopped stopped) {
  if (stopped.timer) stopped.timer->cancel();
  if (stopped.diagnostics) hub_->removeSubscriber(stopped.diagnostics);
}

void TelemetryService::setProperty(const std::string& key, std::optional<JSONValue> value) {
  std::lock_guard lock(mutex_);
  if (value) {
    state_.dimensions.insert_or_assign(key, std::move(*value));
  } else {
    state_.dimensions.erase(key);
  }
}

void TelemetryService::record(const std::string& name, JSONObject properties) {
  if (!isEnabled()) return;
  JSONObject merged = versionsProvider_();
  std::string sessionID;
  {
    std::lock_guard lock(mutex_);
    sessionID = state_.sessionID;
    for (const auto& [key, value] : state_.dimensions) merged.insert_or_assign(key, value);
  }
  merged.insert_or_assign("session_id", std::move(sessionID));
  for (auto& [key, value] : properties) merged.insert_or_assign(key, std::move(value));
  TelemetryEvent event{newEventID(), name, std::move(merged), now_()};
  const std::string id = event.id;
  queue_->append(std::move(event));
  if (!isEnabled()) queue_->remove({id});  // an opt-out arrived while it was built
}

// The consent alone is not enough: after an opt-out and a new opt-in it reads "in" again, but the
// identifier has changed, and a flush begun under the old one has to end.
bool TelemetryService::stillSending(const std::string& keptID) const {
  if (!isEnabled()) return false;
  const auto id = store_.installID();
  return id && *id == keptID;
}

void TelemetryService::flush() {
  if (!isEnabled()) return;
  const auto keptID = store_.installID();
  if (!keptID) return;
  {
    std::lock_guard lock(mutex_);
    // Testing and setting the flag under one lock lets just one of two simultaneous callers
    // through. At exactly `retryAfter` a flush may start again.
    if (state_.flushing || now_() < state_.retryAfter) return;
    state_.flushing = true;
  }
  const Url destination = config_->batchURL();
  while (stillSending(*keptID)) {
    const std::vector<TelemetryEvent> batch = queue_->peek(batchSize);
    if (batch.empty()) break;
    std::string body;
    try {
      body = makeBatchBody(batch, config_, *keptID, true);
    } catch (const std::exception&) {
      break;  // the events stay queued for a later flush
    }
    // Building the body took time: an opt-out since the check above must
    // still stop this request.
    if (!stillSending(*keptID)) break;
    const TransportOutcome outcome = transport_->send(body, destination);
    if (outcome == TransportOutcome::retry) {
      std::lock_guard lock(mutex_);
      scheduleRetryLocked();
      break;
    }
    // Removal goes by id, not by count, since the queue may have been emptied and refilled during
    // the request; the newer events must stay.
    std::set<std::string> ids;
    for (const TelemetryEvent& e : batch) ids.insert(e.id);
    queue_->remove(ids);
    if (outcome == TransportOutcome::delivered) {
      // An opt-out during the request means the delivered body must not be kept. This reads the
      // user defaults, so it comes before the lock.
      const bool keep = stillSending(*keptID);
      std::lock_guard lock(mutex_);
      state_.backoff = 0;
      if (keep) {
        state_.lastSent = std::move(body);
      } else {
        state_.lastSent.reset();
      }
    }
  }
  std::lock_guard lock(mutex_);
  state_.flushing = false;
}

void TelemetryService::scheduleRetryLocked() {
  // A back-off of 0 doubles to 0 and is raised to 60; 1920 doubles to 3840 and is cut to 3600.
  state_.backoff = std::clamp(state_.backoff * 2, minimumBackoff, maximumBackoff);
  state_.retryAfter = now_() + std::chrono::duration_cast<TimePoint::duration>(
                                   std::chrono::duration<double>(state_.backoff));
}

double TelemetryService::backoff() const {
  std::lock_guard lock(mutex_);
  return state_.backoff;
}

void TelemetryService::summarise(bool final) {
  if (!isEnabled()) return;
  // The window is reset even when it turns out empty and no event follows.
  const PerfSnapshot snapshot = recorder_->snapshot(true);
  if (!snapshot.isEmpty()) record("perf_summary", perfSummaryProperties(snapshot, final));
}

void TelemetryService::checkpoint() {
  if (!isEnabled()) return;
  summarise(false);
  flush();
}

void TelemetryService::shutdown() {
  if (!isEnabled()) return;
  summarise(true);
  // This is the queue's own flush to its file, not the service's `flush` over the network.
  queue_->flush();
}

void TelemetryService::handleDiagnostic(const std::string& name, JSONObject properties) {
  record(name, std::move(properties));
  // The sink calls this with the anchor's mutex held. Flushing right here would make the timer's
  // action and the destructor wait for the whole request.
  post([this] { flush(); });
}

void TelemetryService::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobsMutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  jobsReady_.notify_one();
}

void TelemetryService::runThread() {
  std::unique_lock lock(jobsMutex_);
  while (true) {
    jobsReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Tested before the next job is taken, so jobs still waiting at destruction are not run.
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked during the job, so other threads, and the job itself, can post while a request is
    // under way.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace zelto
