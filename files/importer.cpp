#include "files/importer.h"

#include <sys/stat.h>

#include <cmath>
#include <deque>

#include "files/location_reader.h"
#include "files/partial_hash.h"
#include "files/sidecar_file.h"
#include "files/xmp_sidecar.h"
#include "perf/perf.h"
#include "perf/volume_kind.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/raw_file_opener.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often progress is reported while the counts change.
constexpr auto kReportEvery = std::chrono::milliseconds(250);
// How long a prepared photo waits for the rest of its batch: the photos
// read beside files that hang reach the catalog this soon.
constexpr auto kBatchWait = std::chrono::seconds(1);
// How long a file's first look waits for its open; a file that has not
// answered by then is looked at again once every other file is read.
constexpr auto kFirstLook = std::chrono::seconds(2);
// The longest the hash's reads of an opened file may take.
constexpr auto kHashReadLimit = std::chrono::seconds(20);
// How often the files the walk found are taken while reads are under way.
constexpr auto kSourceLook = std::chrono::milliseconds(100);
// After a cancel, how long the reads under way are waited for.
constexpr auto kCancelGrace = std::chrono::seconds(2);

// What a file's content hash read gave.
struct Hash {
  enum class Kind { read, unreadable, unanswered, notYet };
  Kind kind = Kind::unreadable;
  std::string hex;
};

// The content hash of `file`, opened through the RAW file opener (which
// waits on no volume past its caller's patience) and read on one of the
// opener's threads within kHashReadLimit.
Hash contentHash(const fs::path& file, bool firstLook) {
  RawFileOpener& opener = RawFileOpener::shared();
  const auto opened = firstLook ? opener.open(file, SteadyClock::now() + kFirstLook) : opener.openOrVerdict(file);
  if (!opened) return {firstLook ? Hash::Kind::notYet : Hash::Kind::unanswered, {}};
  if (opened->fd < 0) return {};
  // The read owns the descriptor: it may end after this caller stopped
  // waiting for it, or never run; the descriptor is closed when it goes.
  const std::shared_ptr<const int> fd(new int(opened->fd), [](const int* p) {
    RawFileOpener::shared().close(*p);
    delete p;
  });
  // A photo's name may stand for a pipe or a device by the time it is read.
  if (!S_ISREG(opened->status.st_mode)) return {};
  auto hex = std::make_shared<std::optional<std::string>>();
  const bool ended = opener.run(
      file,
      [fd, file, hex] {
        try {
          *hex = PartialHash::compute(*fd, file);
        } catch (const std::exception&) {
        }
      },
      SteadyClock::now() + kHashReadLimit);
  if (!ended) return {Hash::Kind::unanswered, {}};
  if (!*hex) return {};
  return {Hash::Kind::read, std::move(**hex)};
}

}  // namespace

ImportStream::~ImportStream() {
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

void ImportStream::cancel() { task_.request_stop(); }

void ImportProgress::add(const ImportProgress& other) {
  scanned += other.scanned;
  imported += other.imported;
  duplicates += other.duplicates;
  failed += other.failed;
  leftOut.insert(leftOut.end(), other.leftOut.begin(), other.leftOut.end());
  unreadCount += other.unreadCount;
  leftSidecarCount += other.leftSidecarCount;
  unansweredCount += other.unansweredCount;
  cancelled = cancelled || other.cancelled;
  for (const auto& [to, from] : {std::pair{&unread, &other.unread}, std::pair{&leftSidecars, &other.leftSidecars},
                                 std::pair{&unanswered, &other.unanswered}}) {
    for (const std::string& name : *from) {
      if (to->size() < kMaxUnreadNames) to->push_back(name);
    }
  }
}

void ImportStream::deliver(const ImportProgress& p) {
  {
    std::lock_guard g(m_);
    pending_ = p;
  }
  cv_.notify_all();
}

void ImportStream::finish() {
  {
    std::lock_guard g(m_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::optional<ImportProgress> ImportStream::next() {
  std::unique_lock g(m_);
  cv_.wait(g, [this] { return pending_.has_value() || ended_; });
  if (!pending_) return std::nullopt;
  auto p = *pending_;
  pending_.reset();
  return p;
}

Importer::Importer(std::shared_ptr<CatalogStore> store, std::shared_ptr<const RawDecoder> decoder,
                   std::int64_t batchSize, std::int64_t concurrency, NewImagesCallback onNewImages,
                   CaptureTimeReader captureTime)
    : store_(std::move(store)),
      decoder_(std::move(decoder)),
      batchSize_(std::max<std::int64_t>(1, batchSize)),
      concurrency_(std::max<std::int64_t>(1, concurrency)),
      onNewImages_(std::move(onNewImages)),
      captureTime_(std::move(captureTime)) {}

std::int64_t Importer::defaultConcurrency() {
  return std::max<std::int64_t>(static_cast<std::int64_t>(std::thread::hardware_concurrency()) - 2, 2);
}

std::unique_ptr<ImportStream> Importer::importFolder(const fs::path& folder) {
  auto stream = std::make_unique<ImportStream>();
  auto self = shared_from_this();
  ImportStream* s = stream.get();
  stream->task_ = std::jthread([self, s, folder](std::stop_token stop) {
    auto scan = RawFileScanner::scan(folder);
    self->run(
        stop, *s,
        [&scan](SteadyClock::time_point until) {
          auto file = scan->next(until);
          return Next{file, !file && scan->ended()};
        },
        "import.throughput", folder,
        [&scan] { return RawFileScanner::leftOutFiles(scan->passedOver()); });
  });
  return stream;
}

std::unique_ptr<ImportStream> Importer::importFiles(const std::vector<fs::path>& files) {
  auto list = std::make_shared<std::deque<ScannedFile>>();
  for (const auto& url : files) {
    if (!RawFileScanner::isRawFile(url)) continue;
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    list->push_back(ScannedFile{
        url, static_cast<std::int64_t>(st.st_size),
        TimePoint(std::chrono::duration_cast<TimePoint::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)))});
  }
  std::optional<fs::path> source;
  if (!files.empty()) source = files.front();
  auto stream = std::make_unique<ImportStream>();
  auto self = shared_from_this();
  ImportStream* s = stream.get();
  stream->task_ = std::jthread([self, s, list, source](std::stop_token stop) {
    self->run(
        stop, *s,
        [list](SteadyClock::time_point) {
          if (list->empty()) return Next{std::nullopt, true};
          auto f = std::move(list->front());
          list->pop_front();
          return Next{std::move(f)};
        },
        "import.index-rate", source);
  });
  return stream;
}

std::optional<NewImage> Importer::makeNewImage(const ScannedFile& file) const {
  return readFile(file, Patience::untilVerdict).image;
}

Importer::FileRead Importer::readFile(const ScannedFile& file, Patience patience) const {
  using Outcome = FileRead::Outcome;
  Hash read = contentHash(file.url, patience == Patience::firstLook);
  switch (read.kind) {
    case Hash::Kind::read: break;
    case Hash::Kind::unreadable: return {Outcome::unreadable};
    case Hash::Kind::unanswered: return {Outcome::unanswered};
    case Hash::Kind::notYet: return {Outcome::putAside};
  }
  const std::string hash = std::move(read.hex);
  RawMetadata meta;
  try {
    meta = decoder_->metadata(file.url);
  } catch (const std::exception&) {
    // The decoder opens the file through the opener too: its verdict tells
    // a file that does not answer from one that cannot be read.
    return {RawFileOpener::shared().knownNotToAnswer(file.url) ? Outcome::unanswered : Outcome::unreadable};
  }
  if (captureTime_) {
    if (auto captured = captureTime_(file.url)) meta.captureDate = captured;
  }
  const auto sidecar = XMPSidecar::read(file.url);
  const auto outcome = LocationReader::read(file.url);
  const auto location = outcome.location();
  auto nonEmpty = [](const std::string& s) -> std::optional<std::string> {
    if (s.empty()) return std::nullopt;
    return s;
  };
  auto positive = [](float v) -> std::optional<double> {
    if (v > 0) return static_cast<double>(v);
    return std::nullopt;
  };
  std::optional<std::int64_t> iso;
  if (meta.iso > 0 && std::isfinite(meta.iso)) iso = static_cast<std::int64_t>(meta.iso);
  return {Outcome::photo, NewImage(file.url.string(), file.size, file.modified, hash, meta.captureDate,
                  nonEmpty(meta.make), nonEmpty(meta.model), nonEmpty(meta.lens), iso,
                  positive(meta.shutter), positive(meta.aperture), positive(meta.focalLength),
                  meta.width, meta.height, meta.orientation,
                  sidecar && sidecar->rating ? *sidecar->rating : 0,
                  sidecar && sidecar->flag ? *sidecar->flag : Flag::none,
                  sidecar && sidecar->label ? *sidecar->label : ColorLabel::none,
                  location ? location->latitude : std::nullopt,
                  location ? location->longitude : std::nullopt,
                  location ? location->altitude : std::nullopt,
                  location ? location->place : std::nullopt, outcome.readable)};
}

void Importer::run(std::stop_token stop, ImportStream& stream, Source source, const char* metric,
                   std::optional<fs::path> sourceURL, std::function<std::vector<fs::path>()> leftOut) {
  using Outcome = FileRead::Outcome;
  const std::int64_t start = monotonicNanos();
  ImportProgress progress, delivered;
  std::optional<SteadyClock::time_point> deliveredAt;
  std::vector<NewImage> pending;
  SteadyClock::time_point pendingSince;
  // Files found and not yet read, and files whose first look had no answer.
  std::deque<ScannedFile> waiting, putAside;
  bool walked = false;  // the source has ended

  // Finished file jobs, handed back from the pool to this thread.
  struct Done {
    FileRead read;
    ScannedFile file;
    std::optional<std::string> leftSidecar;  // the sidecar left alone, with why
  };
  struct Results {
    std::mutex m;
    std::condition_variable_any cv;
    std::deque<Done> done;
  };
  auto results = std::make_shared<Results>();
  std::int64_t inFlight = 0;

  auto deliver = [&] {
    stream.deliver(progress);
    delivered = progress;
    deliveredAt = SteadyClock::now();
  };
  auto flush = [&] {
    if (pending.empty()) return;
    std::vector<NewImage> batch;
    batch.swap(pending);
    try {
      const auto answers = store_->insertImages(batch);
      std::vector<InsertResult> inserted;
      for (const auto& a : answers) {
        if (a.kind == InsertResult::Kind::duplicate) {
          ++progress.duplicates;
          progress.duplicateOf = a.id;
        } else {
          ++progress.imported;
          inserted.push_back(a);
        }
      }
      if (!inserted.empty() && onNewImages_) onNewImages_(inserted);
    } catch (const std::exception&) {
      progress.failed += static_cast<std::int64_t>(batch.size());
    }
    deliver();
  };
  auto name = [](std::vector<std::string>& names, const fs::path& file) {
    if (names.size() < ImportProgress::kMaxUnreadNames) names.push_back(file.filename().string());
  };
  auto collect = [&](Done done) {
    switch (done.read.outcome) {
      case Outcome::photo:
        if (done.leftSidecar) {
          ++progress.leftSidecarCount;
          if (progress.leftSidecars.size() < ImportProgress::kMaxUnreadNames) progress.leftSidecars.push_back(*done.leftSidecar);
        }
        if (pending.empty()) pendingSince = SteadyClock::now();
        pending.push_back(std::move(*done.read.image));
        if (static_cast<std::int64_t>(pending.size()) >= batchSize_) flush();
        return;
      case Outcome::putAside:
        if (!stop.stop_requested()) putAside.push_back(std::move(done.file));
        return;
      case Outcome::unanswered:
        if (stop.stop_requested()) return;
        ++progress.failed;
        ++progress.unansweredCount;
        name(progress.unanswered, done.file.url);
        return;
      case Outcome::unreadable:
        if (stop.stop_requested()) return;
        ++progress.failed;
        ++progress.unreadCount;
        name(progress.unread, done.file.url);
        return;
    }
  };
  // Collects the jobs that end by `until` (or by a stop of `waitStop`).
  auto collectBy = [&](SteadyClock::time_point until, std::stop_token waitStop) {
    std::deque<Done> ended;
    {
      std::unique_lock g(results->m);
      results->cv.wait_until(g, waitStop, until, [&] { return !results->done.empty(); });
      ended.swap(results->done);
    }
    inFlight -= static_cast<std::int64_t>(ended.size());
    for (Done& d : ended) collect(std::move(d));
  };
  // Takes the files found by `until`, every one found so far once one came.
  auto take = [&](SteadyClock::time_point until) {
    while (!walked && !stop.stop_requested()) {
      Next next = source(until);
      walked = next.ended;
      if (!next.file) return;
      ++progress.scanned;
      waiting.push_back(std::move(*next.file));
      until = SteadyClock::now();
    }
  };
  auto self = shared_from_this();
  auto read = [&](ScannedFile file, Patience patience) {
    ++inFlight;
    WorkerPool::shared().submit(
        [self, results, stop, patience, f = std::move(file)]() mutable {
          Done done;
          if (!stop.stop_requested()) done.read = self->readFile(f, patience);
          if (const auto why = done.read.image ? XMPSidecar::unreadReason(f.url) : std::nullopt) {
            done.leftSidecar = XMPSidecar::sidecarURL(f.url).filename().string() + " (" + *why + ")";
          }
          done.file = std::move(f);
          {
            std::lock_guard g(results->m);
            results->done.push_back(std::move(done));
          }
          results->cv.notify_one();
        },
        Priority::utility);
  };
  auto pop = [](std::deque<ScannedFile>& files) {
    ScannedFile f = std::move(files.front());
    files.pop_front();
    return f;
  };

  for (;;) {
    take(SteadyClock::now());
    while (!stop.stop_requested() && inFlight < concurrency_) {
      if (!waiting.empty()) read(pop(waiting), Patience::firstLook);
      else if (walked && !putAside.empty()) read(pop(putAside), Patience::untilVerdict);
      else break;
    }
    if (stop.stop_requested() || (walked && inFlight == 0 && waiting.empty() && putAside.empty())) break;
    // Waits for a job, for the walk, for the batch's time or the report's.
    SteadyClock::time_point until = SteadyClock::now() + (walked ? std::chrono::milliseconds(std::chrono::minutes(1)) : kSourceLook);
    if (!pending.empty()) until = std::min(until, pendingSince + kBatchWait);
    const bool changed = !(progress == delivered);
    if (changed) until = std::min(until, deliveredAt ? *deliveredAt + kReportEvery : SteadyClock::now());
    if (inFlight > 0) collectBy(until, stop);
    else take(until);
    const auto now = SteadyClock::now();
    if (!pending.empty() && now >= pendingSince + kBatchWait) flush();
    if (!(progress == delivered) && (!deliveredAt || now >= *deliveredAt + kReportEvery)) deliver();
  }
  if (stop.stop_requested()) {
    // What was read is written at once; the reads under way are waited for
    // a moment only, as one may hang on its file.
    flush();
    const auto until = SteadyClock::now() + kCancelGrace;
    while (inFlight > 0 && SteadyClock::now() < until) collectBy(until, {});
  }
  flush();
  const bool cancelled = stop.stop_requested();
  const std::int64_t end = monotonicNanos();
  if (leftOut && !cancelled) progress.leftOut = leftOut();
  progress.cancelled = cancelled;
  progress.finished = true;
  stream.deliver(progress);
  stream.finish();
  if (cancelled) return;
  const std::int64_t count = progress.imported + progress.duplicates;
  const double elapsed = static_cast<double>(end - start) / 1e9;
  if (count >= 5 && elapsed > 0) {
    std::optional<std::string> tag;
    if (sourceURL) tag = std::string(VolumeKind::classify(*sourceURL).rawValue());
    Perf::record(metric, tag, static_cast<double>(count) / elapsed, "img/s");
  }
}

}  // namespace zelto
