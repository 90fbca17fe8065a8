/*
 * Keeps one record per job id and moves it from queued through running to a final state, with the
 * rendering done on the queue's own workers. Callers and workers change records under the one lock
 * in `Impl`, and `startJobs` fills free slots when jobs arrive, when a job ends and on resume.
 * State changes adjust the batch counters and are pushed under that same lock into the
 * subscribers' mailboxes, which separate delivery threads empty. Where two locks are held
 * together, the queue's is taken first and the subscriber's second.
 */
#include "export/export_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "export/export_metrics.h"
#include "export/export_pipeline.h"
#include "platform/core/uuid.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

// One subscriber's mailbox with the thread that empties it. It holds the queue weakly, so a
// subscription may outlive the queue.
struct ExportQueue::Subscription::State {
  std::function<void(const ExportEvent&)> handler;
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ExportEvent> events;
  bool stopped = false;
  std::weak_ptr<ExportQueue::Impl> queue;
  std::jthread delivery;

  // Runs with the queue's lock held, so it only appends and signals. That lock also makes the
  // mailbox order the order of the state changes.
  void push(const ExportEvent& e) {
    {
      std::lock_guard guard(lock);
      events.push_back(e);
    }
    ready.notify_one();
  }

  void deliver() {
    std::unique_lock guard(lock);
    while (true) {
      ready.wait(guard, [&] { return stopped || !events.empty(); });
      // Tested before an event is taken, so a stop abandons the backlog and the joining destructor
      // waits for one handler call at most.
      if (stopped) return;
      ExportEvent e = std::move(events.front());
      events.pop_front();
      // Unlocked during the handler; otherwise a slow one would block `push`, and with it
      // whichever thread holds the queue's lock.
      guard.unlock();
      handler(e);
      guard.lock();
    }
  }
};

struct ExportQueue::Impl : std::enable_shared_from_this<Impl> {
  struct Record {
    ExportJob job;
    ExportJobState state;
    // Set by `start` and cleared by `finishJob`, so a value here also means that the record is
    // counted in `active`.
    std::optional<std::stop_source> stop;  // while the job holds one of the queue's workers
    // Cleared when a new batch begins. The record still answers `state`, but its changes no longer
    // touch `counts`.
    bool inBatch = false;
  };

  // Totals of the batch, kept as states change so that the aggregate sent
  // with every event costs no walk over the batch (10,000-job runs would
  // otherwise spend quadratic time here, see bench/export).
  struct Counts {
    std::int64_t total = 0, queued = 0, running = 0, completed = 0, skipped = 0, failed = 0, cancelled = 0;
    double runningFractions = 0;

    // A call with -1 undoes an earlier +1 only when given the same state, fraction included. A job
    // going from 0.10 to 0.60 takes out 0.10 and then adds 0.60.
    void add(const ExportJobState& s, int sign) {
      total += sign;
      switch (s.kind) {
        case ExportJobState::Kind::queued: queued += sign; break;
        case ExportJobState::Kind::running: running += sign; runningFractions += sign * s.fraction; break;
        case ExportJobState::Kind::completed: completed += sign; break;
        case ExportJobState::Kind::skipped: skipped += sign; break;
        case ExportJobState::Kind::failed: failed += sign; break;
        case ExportJobState::Kind::cancelled: cancelled += sign; break;
      }
    }
  };

  std::shared_ptr<ExportRenderer> renderer;
  WorkerPool* workers = nullptr;  // the queue's own, as many as `maxConcurrency`
  int maxConcurrency = 1;
  Priority priority = Priority::userInitiated;

  mutable std::mutex lock;
  std::condition_variable idle;
  std::map<std::string, Record> records;
  std::deque<std::string> pending;
  bool paused = false;
  std::map<std::uint64_t, std::shared_ptr<Subscription::State>> subscribers;
  std::uint64_t nextSubscriber = 0;
  std::vector<std::string> batchIDs;
  ExportMetrics::Run run;
  Counts counts;                    // of the records in the batch
  int active = 0;                   // records with a running job

  // ---- called with `lock` held ----

  ExportProgress progressLocked() const {
    ExportProgress p{counts.total, counts.queued, counts.running, counts.completed, counts.skipped,
                     counts.failed, counts.cancelled, paused, 1.0};
    if (p.total > 0) {
      // Repeated adding and subtracting can leave a tiny rounding remainder in the sum. Dropping
      // it when nothing runs lets a finished batch report exactly 1.0.
      const double running = p.running > 0 ? counts.runningFractions : 0;
      p.fractionCompleted = (static_cast<double>(p.finished()) + running) / static_cast<double>(p.total);
    }
    return p;
  }

  // The old state leaves the counters before it is overwritten. Assigning `state` directly on a
  // batch record would make the totals drift.
  void setState(Record& r, ExportJobState state) {
    if (r.inBatch) counts.add(r.state, -1);
    r.state = std::move(state);
    if (r.inBatch) counts.add(r.state, +1);
  }

  void clearBatch() {
    for (const auto& id : batchIDs) {
      if (auto it = records.find(id); it != records.end()) it->second.inBatch = false;
    }
    batchIDs.clear();
    counts = Counts{};
  }

  void broadcast(const ExportEvent& e) {
    for (auto& [id, s] : subscribers) s->push(e);
  }

  // Call it after `setState`: both events are built from the stored record and counters, the job's
  // own event first.
  void announce(const std::string& id) {
    auto it = records.find(id);
    if (it == records.end()) return;
    broadcast(ExportJobUpdate{id, it->second.job.imageID(), it->second.state});
    broadcast(progressLocked());
  }

  int activeCount() const { return active; }

  void startJobs() {
    if (paused) return;
    // A local copy that hides the member. `start` raises the member, and the loop raises this copy
    // in step with it.
    int active = activeCount();
    while (active < maxConcurrency && !pending.empty()) {
      const std::string id = pending.front();
      pending.pop_front();
      auto it = records.find(id);
      if (it == records.end() || it->second.state.kind != ExportJobState::Kind::queued) continue;
      start(it->second);
      ++active;
    }
  }

  void start(Record& r) {
    // The first job to start opens the measured run, and its destination stands for the whole run.
    if (!run.started) {
      run.started = ExportMetrics::now();
      run.destination = r.job.destinationRoot;
    }
    setState(r, ExportJobState::running(ExportStage::rendering, 0.05));
    ++active;
    // Weak, so that a job on a worker does not keep the queue's state alive. The job and the
    // renderer are copied into the task, which therefore never reads the record.
    std::weak_ptr<Impl> self = weak_from_this();
    r.stop.emplace();
    // On one of the queue's workers, kept for its life (a thread made for
    // each job cost more than a job that fails at once); the stop source
    // stays in the record to cancel the job.
    workers->submit(
        [self, job = r.job, renderer = renderer, stop = r.stop->get_token()] {
          // Runs on the worker without the lock. `start` still holds it until the 0.05 event has
          // gone out, so a first report cannot overtake that event.
          auto report = [&](ExportStage stage, double fraction) {
            if (auto q = self.lock()) q->updateJob(job.id, stage, fraction);
          };
          const ExportJobState final = runJob(job, *renderer, report, stop);
          if (auto q = self.lock()) q->finishJob(job.id, final);
        },
        priority);
    announce(r.job.id);
  }

  // Queued jobs count as work even while paused, so a paused queue with jobs waiting is not idle.
  // `cancelAll` on an unused queue also comes through here, so `finish` is handed runs that never
  // started.
  void notifyIfIdle() {
    if (!progressLocked().isIdle()) return;
    ExportMetrics::finish(run);
    idle.notify_all();
  }

  // ---- called from the workers ----

  void updateJob(const std::string& id, ExportStage stage, double fraction) {
    std::lock_guard guard(lock);
    auto it = records.find(id);
    if (it == records.end() || it->second.state.kind != ExportJobState::Kind::running) return;
    setState(it->second, ExportJobState::running(stage, fraction));
    announce(id);
  }

  void finishJob(const std::string& id, const ExportJobState& final) {
    std::lock_guard guard(lock);
    if (final.kind == ExportJobState::Kind::completed) ++run.exported;
    auto it = records.find(id);
    if (it != records.end()) {
      if (it->second.stop) {
        // Gives the slot back before `startJobs` below. With a limit of 1, that call would
        // otherwise still see one active job and start nothing.
        it->second.stop.reset();
        --active;
      }
      setState(it->second, final);
      announce(id);
    }
    startJobs();
    notifyIfIdle();
    idle.notify_all();  // the destructor waits for the last running job
  }
};

ExportQueue::Subscription::~Subscription() {
  if (!state_) return;
  {
    // Setting the flag under the lock keeps the delivery thread from missing it between testing
    // its condition and going to sleep.
    std::lock_guard guard(state_->lock);
    state_->stopped = true;
  }
  state_->ready.notify_all();
  // Joined before the queue's lock is taken, because a handler in progress may itself be waiting
  // for that lock in a call to the queue.
  if (state_->delivery.joinable()) state_->delivery.join();
  if (auto q = state_->queue.lock()) {
    std::lock_guard guard(q->lock);
    std::erase_if(q->subscribers, [&](const auto& e) { return e.second == state_; });
  }
}

// The pool size and the start limit are the same clamped number, so each started job finds a
// worker of its own.
ExportQueue::ExportQueue(std::shared_ptr<ExportRenderer> renderer, int maxConcurrency, Priority priority)
    : impl_(std::make_shared<Impl>()),
      workers_(std::make_unique<WorkerPool>(static_cast<std::size_t>(std::max(maxConcurrency, 1)))) {
  impl_->renderer = std::move(renderer);
  impl_->workers = workers_.get();
  impl_->maxConcurrency = std::max(maxConcurrency, 1);
  impl_->priority = priority;
}

ExportQueue::~ExportQueue() {
  cancelAll();
  std::unique_lock guard(impl_->lock);
  // `cancelAll` has emptied the pending line, so the jobs that end now start no others and the
  // count can only fall to 0.
  impl_->idle.wait(guard, [&] { return impl_->activeCount() == 0; });
  impl_->subscribers.clear();
  guard.unlock();
  workers_.reset();  // the last jobs return from their workers
}

// Works the totals out by walking the states, where the live queue uses its counters. An ended job
// counts 1 whatever its outcome, a running one its fraction and a queued one 0.
ExportProgress ExportQueue::totals(const std::vector<ExportJobState>& states, bool paused) {
  ExportProgress p;
  double sum = 0;
  for (const auto& s : states) {
    ++p.total;
    switch (s.kind) {
      case ExportJobState::Kind::queued: ++p.queued; break;
      case ExportJobState::Kind::running: ++p.running; sum += s.fraction; break;
      case ExportJobState::Kind::completed: ++p.completed; sum += 1; break;
      case ExportJobState::Kind::skipped: ++p.skipped; sum += 1; break;
      case ExportJobState::Kind::failed: ++p.failed; sum += 1; break;
      case ExportJobState::Kind::cancelled: ++p.cancelled; sum += 1; break;
    }
  }
  p.isPaused = paused;
  p.fractionCompleted = p.total == 0 ? 1.0 : sum / static_cast<double>(p.total);
  return p;
}

// Adds up the sizes of the comma-separated parts: "0-7,16" gives 8 + 1 = 9. A part that does not
// parse, or a range running backwards, makes the whole result 0.
int ExportQueue::countCPUList(const std::string& list) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    std::string part = list.substr(pos, end - pos);
    while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.pop_back();
    try {
      const auto dash = part.find('-');
      std::size_t used = 0;
      const int first = std::stoi(part, &used);
      // `stoi` stops at the dash, so "0-7" has already given 0 as `first`; a part without a dash
      // is a range of one.
      const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
      if (last < first) return 0;
      count += last - first + 1;
    } catch (const std::exception&) {
      return 0;
    }
    pos = end + 1;
  }
  return count;
}

int ExportQueue::defaultConcurrency() {
  std::ifstream in("/sys/devices/cpu_core/cpus");
  std::string list;
  if (in && std::getline(in, list)) {
    if (const int p = countCPUList(list); p > 0) return p;
  }
  return static_cast<int>(WorkerPool::usableCores());
}

int ExportQueue::maxConcurrency() const { return impl_->maxConcurrency; }

void ExportQueue::setPriority(Priority priority) {
  std::lock_guard guard(impl_->lock);
  impl_->priority = priority;
}

std::vector<std::string> ExportQueue::enqueue(const std::vector<ExportJob>& jobs) {
  std::vector<std::string> ids;
  {
    std::lock_guard guard(impl_->lock);
    // Decided before any job is added, so even an empty list sent to an idle queue starts a new,
    // empty batch.
    if (impl_->progressLocked().isIdle()) impl_->clearBatch();
    for (const auto& job : jobs) {
      // A job id enqueued again replaces its record (a run of it under way
      // ends on its own).
      if (auto old = impl_->records.find(job.id); old != impl_->records.end()) {
        if (old->second.inBatch) impl_->counts.add(old->second.state, -1);
        if (old->second.stop) --impl_->active;
        std::erase(impl_->batchIDs, job.id);
      }
      impl_->records[job.id] = Impl::Record{job, ExportJobState::queued(), std::nullopt, true};
      impl_->counts.add(ExportJobState::queued(), +1);
      impl_->pending.push_back(job.id);
      impl_->batchIDs.push_back(job.id);
      impl_->broadcast(ExportJobUpdate{job.id, job.imageID(), ExportJobState::queued()});
      ids.push_back(job.id);
    }
    impl_->broadcast(impl_->progressLocked());
    impl_->startJobs();
  }
  return ids;
}

std::string ExportQueue::enqueue(const ExportJob& job) { return enqueue(std::vector<ExportJob>{job}).front(); }

ExportQueue::Subscription ExportQueue::events(std::function<void(const ExportEvent&)> handler) {
  auto state = std::make_shared<Subscription::State>();
  state->handler = std::move(handler);
  {
    std::lock_guard guard(impl_->lock);
    // The opening totals and the registration share one hold of the lock, so no change can fall
    // between them or come ahead of the totals.
    state->push(impl_->progressLocked());
    impl_->subscribers[impl_->nextSubscriber++] = state;
  }
  state->queue = impl_;
  // Started last; events pushed before this simply wait in the mailbox. The thread gets a raw
  // pointer because an owning one would make the state keep itself alive.
  state->delivery = std::jthread([raw = state.get()] { raw->deliver(); });
  return Subscription(std::move(state));
}

std::optional<ExportJobState> ExportQueue::state(const std::string& jobID) const {
  std::lock_guard guard(impl_->lock);
  auto it = impl_->records.find(jobID);
  if (it == impl_->records.end()) return std::nullopt;
  return it->second.state;
}

ExportProgress ExportQueue::progress() const {
  std::lock_guard guard(impl_->lock);
  return impl_->progressLocked();
}

void ExportQueue::cancel(const std::string& jobID) {
  std::lock_guard guard(impl_->lock);
  auto it = impl_->records.find(jobID);
  if (it == impl_->records.end() || it->second.state.isFinished()) return;
  // A waiting job is cancelled here and now. A running one is only asked to stop, and its state
  // changes when `finishJob` receives its result.
  auto p = std::find(impl_->pending.begin(), impl_->pending.end(), jobID);
  if (p != impl_->pending.end()) {
    impl_->pending.erase(p);
    impl_->setState(it->second, ExportJobState::cancelled());
    impl_->announce(jobID);
    impl_->notifyIfIdle();
  } else if (it->second.stop) {
    it->second.stop->request_stop();
  }
}

void ExportQueue::cancelAll() {
  std::lock_guard guard(impl_->lock);
  if (impl_->run.started) impl_->run.interrupted = true;
  // Neither `setState` nor `announce` touches `pending`, so it can be walked safely and is cleared
  // afterwards.
  for (const auto& id : impl_->pending) {
    auto it = impl_->records.find(id);
    if (it == impl_->records.end()) continue;
    impl_->setState(it->second, ExportJobState::cancelled());
    impl_->announce(id);
  }
  impl_->pending.clear();
  for (auto& [id, r] : impl_->records) {
    if (r.stop && !r.state.isFinished()) r.stop->request_stop();
  }
  impl_->notifyIfIdle();
}

// Holds back new starts only; running jobs carry on to their end. The run is marked interrupted if
// it has begun.
void ExportQueue::pause() {
  std::lock_guard guard(impl_->lock);
  impl_->paused = true;
  if (impl_->run.started) impl_->run.interrupted = true;
  impl_->broadcast(impl_->progressLocked());
}

void ExportQueue::resume() {
  std::lock_guard guard(impl_->lock);
  impl_->paused = false;
  impl_->broadcast(impl_->progressLocked());
  impl_->startJobs();
}

// Takes finished jobs out of the totals too, so the completed fraction may drop. No event is sent
// for this.
void ExportQueue::removeFinished() {
  std::lock_guard guard(impl_->lock);
  std::erase_if(impl_->records, [&](const auto& e) {
    if (!e.second.state.isFinished()) return false;
    if (e.second.inBatch) impl_->counts.add(e.second.state, -1);
    return true;
  });
  std::erase_if(impl_->batchIDs, [&](const std::string& id) { return !impl_->records.count(id); });
}

// While the queue is paused with jobs waiting, this blocks until they are resumed or cancelled.
void ExportQueue::waitUntilIdle() {
  std::unique_lock guard(impl_->lock);
  impl_->idle.wait(guard, [&] { return impl_->progressLocked().isIdle(); });
}

}  // namespace zelto
