#include "ingest/ingest_runner.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>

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

// One file of an item between its copy and its read-back.
struct StagedFile {
  const IngestFile* file = nullptr;
  std::optional<FileCopier::StagedCopy> copy;  // none: already there, or failed
  std::optional<std::string> failure;          // a companion's failure line
};

// An item whose files are written and wait for their read-backs.
struct StagedItem {
  const IngestItem* item = nullptr;
  ItemResult result;
  std::int64_t work = 0, bytes = 0;  // reported so far
  bool present = false;              // the primary was already there
  StagedFile primary;
  std::vector<StagedFile> companions;
  std::optional<ItemResult> ended;  // the item ended while its files were written
};

std::int64_t yearOf(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm local{};
  localtime_r(&secs, &local);
  return local.tm_year + 1900;
}

// Runs one half of a copy; anything but a FileCopyError (out of memory, a
// throwing afterWrite) fails this file rather than the whole run.
template <typename Step>
auto guardedStep(Step&& step) {
  try {
    return step();
  } catch (const FileCopyError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileCopyError({IngestFailure::Kind::destinationNotWritable, e.what()});
  }
}

std::string companionFailureLine(const IngestFile& companion, const FileCopyError& e) {
  return companion.source.filename().string() + ": " +
         (e.isCancelled() ? std::string("cancelled") : e.failure().description());
}

// The hand-over from the copy workers to the read-back workers: `push`
// returns once a read-back worker has taken the item, so each copy worker
// runs one item ahead of the read-backs, no more.
class StagedHandover {
 public:
  void push(std::unique_ptr<StagedItem> item) {
    std::unique_lock lock(m_);
    waiting_.push_back(std::move(item));
    const std::uint64_t ticket = ++pushed_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return taken_ >= ticket; });
  }
  void close() {
    std::lock_guard lock(m_);
    closed_ = true;
    cv_.notify_all();
  }
  /// Null once closed and empty.
  std::unique_ptr<StagedItem> next() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (waiting_.empty()) return nullptr;
    auto item = std::move(waiting_.front());
    waiting_.pop_front();
    ++taken_;
    cv_.notify_all();
    return item;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<StagedItem>> waiting_;
  std::uint64_t pushed_ = 0, taken_ = 0;
  bool closed_ = false;
};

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
  FileCopier::Params paramsFor(const IngestFile& file) const;
  FileCopier::Progress progressFor(StagedItem& staged, ProgressTracker& tracker);
  std::optional<ItemResult> writeItem(StagedItem& staged, ProgressTracker& tracker);
  ItemResult finishItem(StagedItem& staged, ProgressTracker& tracker, EventStream<IngestFinishedFile>& finished);
  void endItem(StagedItem& staged, ProgressTracker& tracker, ProgressTracker::Outcome outcome);
  void writeMetadata(const IngestItem& item, ItemResult& result);
  void recordResult(const ItemResult& r);

  IngestPlan plan_;
  IngestConfiguration config_;
  std::shared_ptr<IngestControl> control_;
  std::shared_ptr<EventStream<IngestEvent>> events_;
  FileCopier::CollisionPolicyLite mode_;
  IngestSummary summary_;
};

FileCopier::Params Run::paramsFor(const IngestFile& file) const {
  FileCopier::Params p;
  p.source = file.source;
  p.destination = file.destination;
  p.expectedSize = file.size;
  p.plannedModified = file.modified;
  p.policy = mode_;
  p.verify = config_.verify;
  p.chunkSize = config_.chunkSize;
  p.afterWrite = config_.afterWrite;
  return p;
}

// The progress of one half of one file's copy; the item is told
// `verifying` at the first read-back chunk of each file.
FileCopier::Progress Run::progressFor(StagedItem& staged, ProgressTracker& tracker) {
  auto verifying = std::make_shared<bool>(false);
  return [this, &staged, &tracker, verifying](std::int64_t n, bool verifyChunk) {
    if (verifyChunk && !*verifying) {
      *verifying = true;
      sendState(staged.item->id, IngestFileState::of(State::verifying));
    }
    staged.work += n;
    if (!verifyChunk) staged.bytes += n;
    tracker.recordBytes(n, verifyChunk);
  };
}

void Run::endItem(StagedItem& staged, ProgressTracker& tracker, ProgressTracker::Outcome outcome) {
  const std::int64_t expected = staged.item->bytesToCopy();
  const std::int64_t factor = config_.verify ? 2 : 1;
  sendState(staged.item->id, staged.result.state);
  tracker.fileFinished(outcome, std::max<std::int64_t>(0, expected * factor - staged.work),
                       std::max<std::int64_t>(0, expected - staged.bytes));
}

// The first half of an item, on a copy worker: every file written under
// its temporary name. A result when the item already ended (cancelled, or
// its primary failed); none when it waits for its read-backs.
std::optional<ItemResult> Run::writeItem(StagedItem& staged, ProgressTracker& tracker) {
  const IngestItem& item = *staged.item;
  staged.result = ItemResult{item.id, IngestFileState::of(State::pending), {}, {}, 0, 0, {}};
  if (control_->isCancelled()) {
    staged.result.state = IngestFileState::of(State::cancelled);
    sendState(item.id, staged.result.state);
    return std::move(staged.result);
  }
  sendState(item.id, IngestFileState::of(State::copying));
  auto stage = [&](const IngestFile& file) -> std::optional<FileCopier::StagedCopy> {
    if (file.alreadyThere) return std::nullopt;
    return guardedStep([&] { return FileCopier::write(paramsFor(file), *control_, progressFor(staged, tracker)); });
  };
  staged.primary.file = &item.primary;
  try {
    staged.primary.copy = stage(item.primary);
    staged.present = !staged.primary.copy;
  } catch (const FileCopyError& e) {
    const bool cancelled = e.isCancelled();
    staged.result.state = cancelled ? IngestFileState::of(State::cancelled) : IngestFileState::failedWith(e.failure());
    endItem(staged, tracker, cancelled ? ProgressTracker::Outcome::skipped : ProgressTracker::Outcome::failed);
    return std::move(staged.result);
  }
  for (const auto& companion : item.companions) {
    StagedFile& c = staged.companions.emplace_back();
    c.file = &companion;
    try {
      c.copy = stage(companion);
    } catch (const FileCopyError& e) {
      c.failure = companionFailureLine(companion, e);
    }
  }
  return std::nullopt;
}

// The second half, on a read-back worker: the primary is read back and
// named, then each companion; a primary that fails takes its companions'
// temporary files with it.
ItemResult Run::finishItem(StagedItem& staged, ProgressTracker& tracker, EventStream<IngestFinishedFile>& finished) {
  const IngestItem& item = *staged.item;
  ItemResult& result = staged.result;
  auto finishFile = [&](StagedFile& f) {
    FileCopier::SourceRecord record;
    guardedStep([&] { FileCopier::finish(std::move(*f.copy), *control_, progressFor(staged, tracker), &record); });
    f.copy.reset();
    result.records[f.file->source] = std::move(record);
  };
  if (staged.primary.copy) {
    try {
      finishFile(staged.primary);
    } catch (const FileCopyError& e) {
      const bool cancelled = e.isCancelled();
      result.state = cancelled ? IngestFileState::of(State::cancelled) : IngestFileState::failedWith(e.failure());
      staged.companions.clear();
      endItem(staged, tracker, cancelled ? ProgressTracker::Outcome::skipped : ProgressTracker::Outcome::failed);
      return std::move(result);
    }
  }
  for (auto& c : staged.companions) {
    if (c.copy) {
      try {
        finishFile(c);
        if (staged.present) ++result.restored;
      } catch (const FileCopyError& e) {
        c.failure = companionFailureLine(*c.file, e);
      }
    }
    if (c.failure) result.companionFailures.push_back(*c.failure);
  }
  if (staged.present) {
    result.state = IngestFileState::of(State::alreadyPresent);
  } else {
    result.state = IngestFileState::of(State::copied);
    writeMetadata(item, result);
  }
  result.bytes = item.bytesToCopy();
  endItem(staged, tracker, staged.present ? ProgressTracker::Outcome::skipped : ProgressTracker::Outcome::completed);

  IngestFinishedFile photo{item.id, item.primary.destination, {}, item.primary.size, item.primary.modified,
                           item.captureDate, item.camera, item.lens, item.contentHash, staged.present};
  for (const auto& c : item.companions) photo.companionURLs.push_back(c.destination);
  finished.push(std::move(photo));
  return std::move(result);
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

  // Copy workers take items in plan order and write their files; as many
  // read-back workers verify and name them, so that one item is read back
  // while another is copied. Results are recorded in the order the items
  // ended.
  std::mutex m;
  std::size_t next = 0;
  std::vector<ItemResult> results;
  auto keep = [&](ItemResult r) {
    std::lock_guard lock(m);
    results.push_back(std::move(r));
  };
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(config_.concurrency, 0, static_cast<std::int64_t>(items.size())));
  StagedHandover staged;
  // An item holds one of `count` slots from the moment a copy worker takes
  // it until its read-back ended, so no more than `concurrency` items are
  // ever in flight, and none is taken after a cancel.
  std::counting_semaphore<> slots(static_cast<std::ptrdiff_t>(count));
  auto copyWorker = [&] {
    for (;;) {
      slots.acquire();
      std::size_t index = 0;
      {
        std::lock_guard lock(m);
        if (control_->isCancelled() || next >= items.size()) {
          slots.release();
          return;
        }
        index = next++;
      }
      auto item = std::make_unique<StagedItem>();
      item->item = &items[index];
      item->ended = writeItem(*item, tracker);
      staged.push(std::move(item));  // an item that ended here too, so one worker records in plan order
    }
  };
  auto readBackWorker = [&] {
    while (auto item = staged.next()) {
      keep(item->ended ? std::move(*item->ended) : finishItem(*item, tracker, finished));
      slots.release();
    }
  };
  std::vector<std::thread> copiers, readers;
  for (std::size_t i = 0; i < count; ++i) readers.emplace_back(readBackWorker);
  for (std::size_t i = 0; i < count; ++i) copiers.emplace_back(copyWorker);
  for (auto& w : copiers) w.join();
  staged.close();
  for (auto& w : readers) w.join();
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
