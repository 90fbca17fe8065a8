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

namespace zelto {

namespace fs = std::filesystem;

namespace {
constexpr std::int64_t kScanReportNanos = 250'000'000;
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
  for (const auto& [to, from] : {std::pair{&unread, &other.unread}, std::pair{&leftSidecars, &other.leftSidecars}}) {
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
        stop, *s, [&scan] { return scan->next(); }, "import.throughput", folder,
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
        [list]() -> std::optional<ScannedFile> {
          if (list->empty()) return std::nullopt;
          auto f = std::move(list->front());
          list->pop_front();
          return f;
        },
        "import.index-rate", source);
  });
  return stream;
}

std::optional<NewImage> Importer::makeNewImage(const ScannedFile& file) const {
  std::string hash;
  RawMetadata meta;
  try {
    hash = PartialHash::compute(file.url);
    meta = decoder_->metadata(file.url);
  } catch (const std::exception&) {
    return std::nullopt;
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
  return NewImage(file.url.string(), file.size, file.modified, hash, meta.captureDate,
                  nonEmpty(meta.make), nonEmpty(meta.model), nonEmpty(meta.lens), iso,
                  positive(meta.shutter), positive(meta.aperture), positive(meta.focalLength),
                  meta.width, meta.height, meta.orientation,
                  sidecar && sidecar->rating ? *sidecar->rating : 0,
                  sidecar && sidecar->flag ? *sidecar->flag : Flag::none,
                  sidecar && sidecar->label ? *sidecar->label : ColorLabel::none,
                  location ? location->latitude : std::nullopt,
                  location ? location->longitude : std::nullopt,
                  location ? location->altitude : std::nullopt,
                  location ? location->place : std::nullopt, outcome.readable);
}

void Importer::run(std::stop_token stop, ImportStream& stream, Source source, const char* metric,
                   std::optional<fs::path> sourceURL, std::function<std::vector<fs::path>()> leftOut) {
  const std::int64_t start = monotonicNanos();
  ImportProgress progress;
  std::vector<NewImage> pending;

  // Finished file jobs, handed back from the pool to this thread.
  struct Done {
    std::optional<NewImage> image;
    fs::path unread;                        // the file, when it could not be read
    std::optional<std::string> leftSidecar;  // the sidecar left alone, with why
  };
  struct Results {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Done> done;
  };
  auto results = std::make_shared<Results>();
  std::int64_t inFlight = 0;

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
    stream.deliver(progress);
  };
  auto collect = [&](Done done) {
    if (!done.image) {
      if (stop.stop_requested()) return;
      ++progress.failed;
      ++progress.unreadCount;
      if (progress.unread.size() < ImportProgress::kMaxUnreadNames) progress.unread.push_back(done.unread.filename().string());
      return;
    }
    if (done.leftSidecar) {
      ++progress.leftSidecarCount;
      if (progress.leftSidecars.size() < ImportProgress::kMaxUnreadNames) progress.leftSidecars.push_back(*done.leftSidecar);
    }
    pending.push_back(std::move(*done.image));
    if (static_cast<std::int64_t>(pending.size()) >= batchSize_) flush();
  };
  auto waitOne = [&] {
    Done r;
    {
      std::unique_lock g(results->m);
      results->cv.wait(g, [&] { return !results->done.empty(); });
      r = std::move(results->done.front());
      results->done.pop_front();
    }
    --inFlight;
    collect(std::move(r));
  };

  // The files found are reported as the walk goes, the first at once and
  // then a few times a second: a slow card shows its import before the
  // first batch is written.
  std::int64_t lastReport = 0;
  auto reportScan = [&] {
    const std::int64_t now = monotonicNanos();
    if (progress.scanned > 1 && now - lastReport < kScanReportNanos) return;
    lastReport = now;
    stream.deliver(progress);
  };

  auto self = shared_from_this();
  while (auto file = source()) {
    if (stop.stop_requested()) break;
    ++progress.scanned;
    reportScan();
    if (inFlight >= concurrency_) waitOne();
    ++inFlight;
    WorkerPool::shared().submit(
        [self, results, stop, f = std::move(*file)] {
          Done done;
          if (!stop.stop_requested()) done.image = self->makeNewImage(f);
          if (!done.image) done.unread = f.url;
          if (const auto why = done.image ? XMPSidecar::unreadReason(f.url) : std::nullopt) {
            done.leftSidecar = XMPSidecar::sidecarURL(f.url).filename().string() + " (" + *why + ")";
          }
          {
            std::lock_guard g(results->m);
            results->done.push_back(std::move(done));
          }
          results->cv.notify_one();
        },
        Priority::utility);
  }
  while (inFlight > 0) waitOne();
  flush();
  const bool cancelled = stop.stop_requested();
  const std::int64_t end = monotonicNanos();
  if (leftOut && !cancelled) progress.leftOut = leftOut();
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
