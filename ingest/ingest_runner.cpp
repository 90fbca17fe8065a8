#include "ingest/ingest_runner.h"

#include <time.h>

#include <algorithm>
#include <mutex>

#include "metadata/xmp_descriptive.h"
#include "perf/perf.h"
#include "perf/volume_kind.h"
#include "platform/dispatch/clock.h"

namespace zelto {

namespace fs = std::filesystem;

IngestConfiguration::IngestConfiguration(std::int64_t concurrency, bool verify, std::int64_t chunkSize,
                                         std::optional<IngestMetadata> metadata,
                                         std::shared_ptr<const FreeSpaceProvider> freeSpace,
                                         std::function<void(const IngestFinishedFile&)> onFileFinished)
    : concurrency(std::max<std::int64_t>(concurrency, 1)),
      verify(verify),
      chunkSize(std::max<std::int64_t>(chunkSize, 4096)),
      metadata(std::move(metadata)),
      freeSpace(std::move(freeSpace)),
      onFileFinished(std::move(onFileFinished)) {}

MetadataEdit IngestMetadata::resolved(std::int64_t year) const {
  if (const auto* e = std::get_if<MetadataEdit>(&value)) return *e;
  const auto& p = std::get<Preset>(value);
  return p.preset.resolvedEdit({year, p.creator});
}

IngestSession::~IngestSession() {
  // Releasing the session before the run ended cancels it; the run then
  // stops at its next chunk, so the join is short.
  if (events_) events_->close();
  run_.join();
}

namespace {

using State = IngestFileState::Kind;

struct ItemResult {
  std::int64_t id = 0;
  IngestFileState state;
  std::vector<std::string> companionFailures;
  std::optional<std::string> metadataFailure;
  std::int64_t bytes = 0;
  int restored = 0;  // companions copied beside a primary that was there
  std::map<fs::path, FileCopier::SourceRecord> records;
};

std::int64_t yearOf(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm local{};
  localtime_r(&secs, &local);
  return local.tm_year + 1900;
}

class Run {
 public:
  Run(IngestPlan plan, IngestConfiguration config, std::shared_ptr<IngestControl> control,
      std::shared_ptr<EventStream<IngestEvent>> events)
      : plan_(std::move(plan)),
        config_(std::move(config)),
        control_(std::move(control)),
        events_(std::move(events)),
        mode_(plan_.options.collisionPolicy == CollisionPolicy::overwrite ? FileCopier::CollisionPolicyLite::overwrite
                                                                           : FileCopier::CollisionPolicyLite::neverReplace) {}

  IngestSummary operator()();

 private:
  void sendState(std::int64_t id, IngestFileState state) {
    IngestEvent e;
    e.kind = IngestEvent::Kind::fileState;
    e.itemID = id;
    e.state = std::move(state);
    events_->push(std::move(e));
  }
  void sendProgress(IngestProgress p) {
    IngestEvent e;
    e.kind = IngestEvent::Kind::progress;
    e.progress = p;
    events_->push(std::move(e));
  }
  ItemResult copyItem(const IngestItem& item, ProgressTracker& tracker, EventStream<IngestFinishedFile>& finished);
  void copyFile(const IngestItem& item, const IngestFile& file, ProgressTracker& tracker, bool& present,
                std::int64_t& work, std::int64_t& bytes, ItemResult& result);
  void writeMetadata(const IngestItem& item, ItemResult& result);
  void recordResult(const ItemResult& r);

  IngestPlan plan_;
  IngestConfiguration config_;
  std::shared_ptr<IngestControl> control_;
  std::shared_ptr<EventStream<IngestEvent>> events_;
  FileCopier::CollisionPolicyLite mode_;
  IngestSummary summary_;
};

void Run::copyFile(const IngestItem& item, const IngestFile& file, ProgressTracker& tracker, bool& present,
                   std::int64_t& work, std::int64_t& bytes, ItemResult& result) {
  if (file.alreadyThere) {
    present = true;
    return;
  }
  FileCopier::Params p;
  p.source = file.source;
  p.destination = file.destination;
  p.expectedSize = file.size;
  p.plannedModified = file.modified;
  p.policy = mode_;
  p.verify = config_.verify;
  p.chunkSize = config_.chunkSize;
  p.afterWrite = config_.afterWrite;
  bool verifying = false;
  FileCopier::SourceRecord record;
  try {
    present = FileCopier::copy(
        p, *control_,
        [&](std::int64_t n, bool verifyChunk) {
          if (verifyChunk && !verifying) {
            verifying = true;
            sendState(item.id, IngestFileState::of(State::verifying));
          }
          work += n;
          if (!verifyChunk) bytes += n;
          tracker.recordBytes(n, verifyChunk);
        },
        &record);
    if (!present) result.records[file.source] = std::move(record);
  } catch (const FileCopyError&) {
    throw;
  } catch (const std::exception& e) {
    // Anything else (out of memory, a throwing afterWrite) fails this file
    // rather than the whole run.
    throw FileCopyError({IngestFailure::Kind::destinationNotWritable, e.what()});
  }
}

void Run::writeMetadata(const IngestItem& item, ItemResult& result) {
  if (!config_.metadata) return;
  MetadataEdit edit = config_.metadata->resolved(yearOf(item.captureDate.value_or(item.primary.modified)));
  if (edit.isEmpty()) return;
  try {
    XMPDescriptive::writeSidecar(item.primary.destination, edit);
  } catch (const std::exception& e) {
    result.metadataFailure = e.what();
  }
}

ItemResult Run::copyItem(const IngestItem& item, ProgressTracker& tracker, EventStream<IngestFinishedFile>& finished) {
  ItemResult result{item.id, IngestFileState::of(State::pending), {}, {}, 0, 0, {}};
  if (control_->isCancelled()) {
    result.state = IngestFileState::of(State::cancelled);
    sendState(item.id, result.state);
    return result;
  }
  sendState(item.id, IngestFileState::of(State::copying));
  const std::int64_t expected = item.bytesToCopy();
  const std::int64_t factor = config_.verify ? 2 : 1;
  std::int64_t work = 0, bytes = 0;
  auto finish = [&](ProgressTracker::Outcome outcome) {
    sendState(item.id, result.state);
    tracker.fileFinished(outcome, std::max<std::int64_t>(0, expected * factor - work),
                         std::max<std::int64_t>(0, expected - bytes));
  };

  bool present = false;
  try {
    copyFile(item, item.primary, tracker, present, work, bytes, result);
  } catch (const FileCopyError& e) {
    const bool cancelled = e.isCancelled();
    result.state = cancelled ? IngestFileState::of(State::cancelled) : IngestFileState::failedWith(e.failure());
    finish(cancelled ? ProgressTracker::Outcome::skipped : ProgressTracker::Outcome::failed);
    return result;
  }
  for (const auto& companion : item.companions) {
    bool companionPresent = false;
    try {
      copyFile(item, companion, tracker, companionPresent, work, bytes, result);
      if (present && !companionPresent) ++result.restored;
    } catch (const FileCopyError& e) {
      result.companionFailures.push_back(companion.source.filename().string() + ": " +
                                         (e.isCancelled() ? std::string("cancelled") : e.failure().description()));
    }
  }
  if (present) {
    result.state = IngestFileState::of(State::alreadyPresent);
  } else {
    result.state = IngestFileState::of(State::copied);
    writeMetadata(item, result);
  }
  result.bytes = expected;
  finish(present ? ProgressTracker::Outcome::skipped : ProgressTracker::Outcome::completed);

  IngestFinishedFile photo{item.id, item.primary.destination, {}, item.primary.size, item.primary.modified,
                           item.captureDate, item.camera, item.lens, item.contentHash, present};
  for (const auto& c : item.companions) photo.companionURLs.push_back(c.destination);
  finished.push(std::move(photo));
  return result;
}

void Run::recordResult(const ItemResult& r) {
  switch (r.state.kind) {
    case State::copied:
      summary_.copied.push_back(r.id);
      summary_.bytesCopied += r.bytes;
      break;
    case State::alreadyPresent: summary_.alreadyPresent.push_back(r.id); break;
    case State::cancelled: summary_.cancelled.push_back(r.id); break;
    case State::failed: summary_.failed[r.id] = r.state.failure; break;
    case State::pending:
    case State::copying:
    case State::verifying: break;
  }
  summary_.companionsRestored += r.restored;
  summary_.copiedSources.insert(r.records.begin(), r.records.end());
  if (!r.companionFailures.empty()) summary_.companionFailures[r.id] = r.companionFailures;
  if (r.metadataFailure) summary_.metadataFailures[r.id] = *r.metadataFailure;
}

IngestSummary Run::operator()() {
  const std::int64_t t0 = monotonicNanos();
  const std::vector<IngestItem> items = plan_.selectedItems();
  // What earlier, interrupted attempts left where this run writes.
  std::vector<fs::path> destinations;
  for (const auto& item : items) {
    for (const auto& f : item.allFiles()) destinations.push_back(f.destination);
  }
  FileCopier::sweepPartialsBeside(destinations);
  ProgressTracker tracker(static_cast<int>(items.size()), plan_.selectedBytes(), config_.verify,
                          [this](IngestProgress p) { sendProgress(p); }, *control_);
  summary_.verified = config_.verify;
  sendProgress(tracker.snapshot());

  EventStream<IngestFinishedFile> finished;
  std::thread delivery([&] {
    while (auto photo = finished.next()) {
      if (config_.onFileFinished) config_.onFileFinished(*photo);
    }
  });

  // Workers take items in plan order; results are recorded in the order
  // the items ended.
  std::mutex m;
  std::size_t next = 0;
  std::vector<ItemResult> results;
  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::lock_guard lock(m);
        if (control_->isCancelled() || next >= items.size()) return;
        index = next++;
      }
      ItemResult r = copyItem(items[index], tracker, finished);
      std::lock_guard lock(m);
      results.push_back(std::move(r));
    }
  };
  std::vector<std::thread> workers;
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(config_.concurrency, 0, static_cast<std::int64_t>(items.size())));
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  for (const auto& r : results) recordResult(r);
  for (std::size_t i = next; i < items.size(); ++i) {
    sendState(items[i].id, IngestFileState::of(State::cancelled));
    summary_.cancelled.push_back(items[i].id);
  }

  finished.close();
  delivery.join();
  summary_.wasCancelled = control_->isCancelled();
  summary_.duration = static_cast<double>(monotonicNanos() - t0) / 1e9;
  const bool metrics = config_.recordsImportMetrics && !summary_.wasCancelled && !control_->wasPausedAtSomePoint();

  sendProgress(tracker.snapshot());
  IngestEvent end;
  end.kind = IngestEvent::Kind::finished;
  end.summary = summary_;
  events_->push(std::move(end));
  events_->close();
  if (metrics) IngestRunner::recordMetrics(summary_, plan_);
  return summary_;
}

}  // namespace

void IngestRunner::recordMetrics(const IngestSummary& summary, const IngestPlan& plan) {
  const auto n = static_cast<double>(summary.copied.size());
  const double d = summary.duration;
  if (n < 5 || d <= 0) return;
  const std::string tag = VolumeKind::routeTag(plan.source, plan.destination);
  Perf::record("import.throughput", tag, n / d, "img/s");
  if (summary.bytesCopied > 0) {
    Perf::record("import.copy-verify-rate", tag, static_cast<double>(summary.bytesCopied) / 1e6 / d, "MB/s");
  }
}

std::shared_ptr<IngestSession> IngestRunner::start(const IngestPlan& plan) const {
  plan.preflight(*configuration.freeSpace);
  std::shared_ptr<IngestSession> session(new IngestSession());
  auto control = std::make_shared<IngestControl>();
  auto events = std::make_shared<EventStream<IngestEvent>>();
  events->setOnClose([control] { control->cancel(); });
  session->control_ = control;
  session->events_ = events;
  session->run_.start(Run(plan, configuration, control, events));
  return session;
}

}  // namespace zelto
