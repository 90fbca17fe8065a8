/*
 * Takes a card or folder from scan through event drafts to a finished import, and turns that state
 * into texts, lists and maps for QML. A scan on the worker pool yields the plan, from which the
 * drafts are made; the user edits these, and startImport() freezes them into jobs that a thread of
 * its own follows to the end. Background code changes the model's members only through posts to
 * gate_, and scan posts carry a generation number so that those of a replaced scan are dropped.
 * Several calls act only in certain phases.
 */
#include "app/ingest/card_import_model.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/ingest/card_ejector.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/import_texts.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "app/sidebar/catalog_center.h"
#include "app/sidebar/event_catalog_sink.h"
#include "catalog/catalog_store.h"
#include "ingest/catalog_duplicate_checker.h"
#include "perf/perf.h"
#include "photo/catalog_locator.h"
#include "platform/core/uuid.h"
#include "platform/dispatch/worker_pool.h"
#include "raw/libraw_decoder.h"
#include "raw/raw_damage.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDestinationKey = "ingestDestination";
constexpr int kThumbnailWorkers = 3;
constexpr std::size_t kFailuresWhileImporting = 8, kFailuresWhenFinished = 10;

std::string home() { return QDir::homePath().toStdString(); }

// Reads the time in UTC, so the computer's own zone shifts nothing: a photo time stored as 09:00
// shows as 09:00 in any zone.
QDateTime utc(TimePoint t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

/// The locale's short time without seconds, which some locales' short
/// format ("HH:mm:ss" of the C locale) still carries.
QString shortTime(const QLocale& locale, QTime t) {
  // "HH:mm:ss" becomes "HH:mm" and "HH.mm.ss" becomes "HH.mm"; a fraction such as ".zzz" after the
  // seconds goes with them.
  static const QRegularExpression seconds(QStringLiteral("[:.]ss?(\\.z+)?"));
  return locale.toString(t, locale.timeFormat(QLocale::ShortFormat).remove(seconds));
}

/// "Saturday, 10 October 2026, 09:00 to 17:30", or both days when they differ.
QString dateRange(const DetectedEvent& e) {
  if (!e.start || !e.end) return QStringLiteral("Unknown date");
  const QLocale locale;
  const QDateTime a = utc(*e.start), b = utc(*e.end);
  const QString dayA = locale.toString(a.date(), QLocale::LongFormat);
  const QString dayB = locale.toString(b.date(), QLocale::LongFormat);
  const QString timeA = shortTime(locale, a.time());
  const QString timeB = shortTime(locale, b.time());
  if (dayA == dayB) return dayA + ", " + timeA + " to " + timeB;
  return dayA + " " + timeA + " to " + dayB + " " + timeB;
}

// ejectVolume() is overloaded and takes its bus as a default argument, which a pointer to it would
// lose; this wrapper fits ejector_, which is called with the path alone.
std::optional<std::string> defaultEject(const fs::path& mount) { return ejectVolume(mount); }

/// Where the second copy goes, or that none is made though one is asked for.
std::string backupText(const EventWorkflowSettings& s) {
  if (!s.enabled || !s.secondBackupEnabled) return "";
  if (s.secondBackupPath.empty()) return "No second copy is made: no backup folder is chosen (Settings ▸ Import).";
  return "A second copy goes to " + s.secondBackupPath + ".";
}

/// "1 photo does not decode and stayed on the card:"; "" for none.
std::string undecodableText(std::size_t count, bool erasing) {
  if (count == 0) return "";
  return std::to_string(count) + (count == 1 ? " photo does not decode" : " photos do not decode") +
         (erasing ? " and stayed on the card:" : ":");
}

/// A picture of at most `size` pixels on the long edge from a decoded RAW
/// (linear 16-bit RGB): each pixel the nearest sample, given a display gamma.
QImage scaledPicture(const DecodedImage& image, int size) {
  const std::int64_t w = image.width, h = image.height;
  // The loop below indexes the samples unchecked, so a buffer of any other length gives a null
  // image. 6000 x 4000 pixels need 72,000,000 samples; the 64-bit sides keep the product of larger
  // ones from overflowing an int.
  if (w <= 0 || h <= 0 || image.rgb16.size() != static_cast<std::size_t>(w * h * 3)) return {};
  // Capped at 1, so a small picture is never enlarged. At size 300, 6000 x 4000 gives scale 0.05
  // and 300 x 200.
  const double scale = std::min(1.0, double(size) / double(std::max(w, h)));
  // A very thin picture keeps at least one row: 10000 x 10 at scale 0.03 would otherwise round to
  // a height of 0.
  const int tw = std::max(1, int(std::lround(double(w) * scale))), th = std::max(1, int(std::lround(double(h) * scale)));
  // Indexed by the top 8 bits of a 16-bit sample: 12800 >> 8 is 50, which the 1/2.2 power lifts to
  // 122. As a function-local static it is built once, even when several thumbnail workers arrive
  // together.
  static const auto gamma = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 1 / 2.2)));
    return t;
  }();
  QImage out(tw, th, QImage::Format_RGB888);
  for (int y = 0; y < th; ++y) {
    // At scale 0.05, row 10 of the picture reads row 200 of the source. The clamp keeps the index
    // inside the last row.
    const std::int64_t sy = std::min<std::int64_t>(h - 1, std::int64_t(double(y) / scale));
    uchar* line = out.scanLine(y);
    for (int x = 0; x < tw; ++x) {
      const std::int64_t sx = std::min<std::int64_t>(w - 1, std::int64_t(double(x) / scale));
      const std::uint16_t* px = &image.rgb16[static_cast<std::size_t>((sy * w + sx) * 3)];
      for (int c = 0; c < 3; ++c) line[x * 3 + c] = gamma[px[c] >> 8];
    }
  }
  return out;
}

/// The photos of `plan` already catalogued whose catalogued copy does not
/// decode (as an earlier import of the card found), each with
/// "IMG_1.CR2: why"; none when the catalog cannot say.
std::map<std::int64_t, std::string> damagedInCatalog(const IngestPlan& plan, const DuplicateChecker* checker) {
  // Works in two passes so that the catalog is asked once for all hashes. The second pass goes
  // back over the items, so two files on the card with the same content each get a line under
  // their own name.
  std::map<std::int64_t, std::string> out;
  if (!checker) return out;
  std::vector<std::string> hashes;
  for (const IngestItem& item : plan.items) {
    if (item.contentHash && item.skipReason && item.skipReason->kind == IngestSkipReason::Kind::duplicateInCatalog) {
      hashes.push_back(*item.contentHash);
    }
  }
  if (hashes.empty()) return out;
  std::map<std::string, std::string> why;
  try {
    why = checker->damagedCopies(hashes);
  } catch (const std::exception&) {
    return out;  // they read as imported before, as without the mark
  }
  for (const IngestItem& item : plan.items) {
    if (!item.contentHash || !item.skipReason || item.skipReason->kind != IngestSkipReason::Kind::duplicateInCatalog) continue;
    if (auto it = why.find(*item.contentHash); it != why.end()) {
      out[item.id] = item.primary.source.filename().string() + ": " + it->second;
    }
  }
  return out;
}

/// Records in the event's catalog which of its copies do not decode whole,
/// so that they read as damaged wherever photos show their state.
void markDamaged(const EventJobResult& job, EventCatalogSink& sink, const std::shared_ptr<CatalogStore>& mainStore) {
  if (job.damagedCopies.empty()) return;
  try {
    std::shared_ptr<CatalogStore> store = mainStore;
    // An event with a catalog of its own is marked there, through a store opened on that catalog's
    // path; any other event is marked in the open library's store, or nowhere when there is none.
    if (auto* separate = dynamic_cast<SeparateCatalogSink*>(&sink)) store = std::make_shared<CatalogStore>(separate->path());
    if (!store) return;
    for (const auto& [copy, why] : job.damagedCopies) store->setDamage(copy.string(), why);
  } catch (const std::exception&) {
    // the finished screen names them all the same
  }
}

}  // namespace

/// The run's own state, shared with the thread that follows it.
struct CardRun {
  // Keyed by the job's place in the importer's list, which can be lower than the draft's place
  // because some drafts get no job.
  std::map<int, std::shared_ptr<EventCatalogSink>> sinks;  // settled before the session starts

  /// Cancels the run, before or after its session exists.
  void cancel() {
    std::lock_guard lock(mutex);
    // The flag stays set, for adopt() to find when the cancel comes while event catalogs are still
    // being created and there is no session yet.
    cancelled = true;
    if (session) session->cancel();
  }
  void adopt(std::shared_ptr<EventImportSession> s) {
    // Shares the mutex with cancel(), so that a cancel falls either before the session is stored,
    // and is carried out below, or after it, and reaches the session directly.
    std::lock_guard lock(mutex);
    session = std::move(s);
    if (cancelled) session->cancel();
  }

 private:
  std::mutex mutex;
  bool cancelled = false;
  std::shared_ptr<EventImportSession> session;
};

// A missing defaults object is replaced by an in-memory one, so later code uses defaults_ without
// a null check. An empty data folder means the application support directory, a choice
// startImport() repeats for the catalogs.
CardImportModel::CardImportModel(std::shared_ptr<UserDefaults> defaults, fs::path dataFolder, QObject* parent)
    : QObject(parent),
      gate_(std::make_shared<GuiGate>(this)),
      defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>()),
      dataFolder_(std::move(dataFolder)),
      journal_(std::make_shared<ImportJournal>(
          (dataFolder_.empty() ? CatalogLocator::applicationSupportDirectory() : dataFolder_) / "Import journal")),
      ejector_(defaultEject) {}

CardImportModel::~CardImportModel() {
  // The gate closes first, because pool tasks and detached threads may still be running and hold a
  // raw pointer to this for their posts. The run's thread keeps its CardRun and journal alive by
  // shared ownership.
  gate_->close();
  cancelTasks();
  if (run_) run_->cancel();
}

// Any of the three may be null, and the other methods check before use; without a workflow
// startImport() does nothing.
void CardImportModel::attach(LibraryModel* library, EventWorkflow* workflow, CardMonitor* monitor) {
  library_ = library;
  workflow_ = workflow;
  monitor_ = monitor;
  if (workflow_) connect(workflow_, &EventWorkflow::settingsChanged, this, &CardImportModel::changed);
  if (monitor_) connect(monitor_, &CardMonitor::cardsChanged, this, &CardImportModel::changed);
}

EventWorkflowSettings CardImportModel::settings() const {
  return workflow_ ? workflow_->settings() : EventWorkflowSettings{};
}

void CardImportModel::setPhase(Phase p) {
  if (p == phase_) return;
  phase_ = p;
  emit phaseChanged();
}

// ---- starting and scanning ----------------------------------------------------

void CardImportModel::start(const fs::path& source, std::optional<VolumeInfo> card) {
  // Runs before anything is cleared: it raises scanGeneration_, so posts from an earlier scan
  // cannot refill the members emptied below.
  cancelTasks();
  forgetFolders();
  source_ = source;
  card_ = std::move(card);
  plan_.reset();
  drafts_.clear();
  photos_.clear();
  thumbnails_.clear();
  scanError_.reset();
  result_.reset();
  failures_.clear();
  jobProgress_.clear();
  jobResults_.clear();
  jobStarted_.clear();
  catalogNotes_.clear();
  ejectNote_.reset();
  cardRemoved_ = false;
  scanProgress_.reset();
  setPhase(Phase::scanning);

  const EventWorkflowSettings s = settings();
  // From here on these are this card's own switches: the setters change the copies and leave the
  // stored settings alone.
  ownCatalogs_ = s.enabled && s.separateCatalogs;
  ejectWhenDone_ = s.ejectWhenDone;
  openWhenDone_ = s.openFirstEventWhenDone;
  splitIntoEvents_ = s.enabled;
  // A folder chosen for an earlier card stays; otherwise the saved one is taken, then the
  // settings' import root.
  if (!plainDestination_) plainDestination_ = savedDestination().value_or(s.importRootURL());
  emit changed();

  // The name is unique to each scan, since a cancelled scan may still be winding down while the
  // next one runs.
  const fs::path scratch = fs::temp_directory_path() / ("ZeltoScan-" + newUUIDString());
  const EventDetectionOptions detection = s.detectionOptions();
  const std::uint64_t generation = ++scanGeneration_;
  auto cancel = std::make_shared<CancellationSource>();
  scanCancel_ = cancel;
  const std::vector<std::string> recent = workflow_ ? workflow_->recentNames() : std::vector<std::string>{};
  // The captures are evaluated here on the calling thread, which is why the duplicate checker, the
  // recent names and the import root are taken now: the worker must not reach into library_ or
  // workflow_.
  WorkerPool::shared().submit(
      [gate = gate_, this, source, scratch, detection, generation, cancel, root = s.importRootURL(), recent,
       checker = checkerFor(library_)] {
        auto suggestions = suggestNames(root, recent);
        gate->post([this, generation, suggestions] {
          if (generation != scanGeneration_) return;
          nameSuggestions_ = suggestions;
          emit changed();
        });
        IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), checker, 4);
        auto progress = [gate, this, generation](const IngestPlanProgress& p) {
          gate->post([this, generation, p] {
            // A post may run after a new scan began, hence the generation test; a report equal to
            // the last one causes no signal.
            if (generation != scanGeneration_ || scanProgress_ == p) return;
            scanProgress_ = p;
            emit changed();
          });
        };
        try {
          IngestPlan plan = planner.plan(source, scratch, IngestOptions{}, progress, cancel->token());
          if (cancel->isCancelled()) return;
          std::map<std::int64_t, std::string> damaged = damagedInCatalog(plan, checker.get());
          gate->post([this, generation, plan = std::move(plan), detection, damaged = std::move(damaged)]() mutable {
            if (generation == scanGeneration_) scanFinished(std::move(plan), detection, std::move(damaged));
          });
        } catch (const PlanCancelled&) {
        } catch (const std::exception& e) {
          // An error that follows a cancel is dropped, because a newer scan or reset() may own the
          // screen by now.
          if (cancel->isCancelled()) return;
          gate->post([this, generation, text = std::string(e.what())] {
            if (generation != scanGeneration_) return;
            scanError_ = text;
            setPhase(Phase::idle);
            emit changed();
          });
        }
      },
      Priority::utility);
}

// Rebuilds everything derived from the plan, in order: items by id, the short photo records the
// detector reads, the drafts, then their names, which are matched through the drafts' photos.
// Thumbnails come last because they are chosen from the drafts' samples.
void CardImportModel::scanFinished(IngestPlan plan, EventDetectionOptions options,
                                   std::map<std::int64_t, std::string> damaged) {
  damagedOnCard_ = std::move(damaged);
  itemsByID_.clear();
  photos_.clear();
  const TemplateTimeZone zone = TemplateTimeZone::current();
  for (const IngestItem& item : plan.items) {
    itemsByID_[item.id] = item;
    photos_.push_back({item.id, item.wallClockDate(zone), item.totalBytes(), !item.captureDate});
  }
  const auto events = EventDetector::detect(photos_, options);
  drafts_ = draftsFor(events);
  applyRememberedNames();  // an interrupted import's names come back with its card
  // With the workflow off, a card that holds one event or none is imported whole, into dated
  // folders instead of an event folder.
  if (events.size() <= 1 && !settings().enabled) splitIntoEvents_ = false;
  // Read before the move below, which leaves the plan's contents unspecified.
  const bool empty = plan.items.empty();
  plan_ = std::move(plan);
  if (empty) scanError_ = noPhotosText(sourceName());
  setPhase(empty ? Phase::idle : Phase::ready);
  emit changed();
  loadThumbnails();
}

// The token stops the planner, the flag stops the thumbnail workers, and the raised generation
// discards posts already queued. A running import is left alone; that is what CardRun::cancel() is
// for.
void CardImportModel::cancelTasks() {
  if (scanCancel_) scanCancel_->cancel();
  if (thumbCancel_) thumbCancel_->store(true);
  ++scanGeneration_;  // late reports of the cancelled scan are dropped
}

void CardImportModel::loadThumbnails() {
  if (thumbCancel_) thumbCancel_->store(true);
  std::vector<std::pair<std::int64_t, fs::path>> wanted;
  for (const EventDraft& d : drafts_) {
    for (std::int64_t id : d.samples) {
      auto item = itemsByID_.find(id);
      if (thumbnails_.count(id) || item == itemsByID_.end()) continue;
      if (std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == id; })) {
        wanted.emplace_back(id, item->second.primary.source);
      }
    }
  }
  if (wanted.empty()) return;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  thumbCancel_ = cancel;
  auto shared = std::make_shared<const decltype(wanted)>(std::move(wanted));
  // Hands out positions in the list to all workers: with five files, 0 to 4 each go to one worker,
  // and a worker that draws 5 or more stops. No worker waits on another's slow file.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  for (int w = 0; w < kThumbnailWorkers; ++w) {
    WorkerPool::shared().submit(
        [gate = gate_, this, cancel, shared, next] {
          for (std::size_t i = (*next)++; i < shared->size() && !*cancel; i = (*next)++) {
            const auto& [id, file] = (*shared)[i];
            QImage image = makeThumbnail(file);
            if (image.isNull()) continue;
            gate->post([this, cancel, id, image] {
              // Tested again on arrival: the batch may have been replaced, or the card changed,
              // after the image was posted.
              if (*cancel) return;
              thumbnails_[id] = image;
              emit changed();
            });
          }
        },
        Priority::utility);
  }
}

// Prefers the JPEG embedded in the RAW file, which is much quicker than a full decode, and renders
// the RAW data only when there is none. A decoder error ends as a null image, so a worker goes on
// to its next file.
QImage CardImportModel::makeThumbnail(const fs::path& raw, int size) {
  EmbeddedPreview preview;
  try {
    preview = LibRawDecoder().embeddedPreview(raw, size);
  } catch (const std::exception&) {
    preview = {};
  }
  if (preview.format != EmbeddedPreview::Format::jpeg || preview.data.empty()) {
    // A file without a JPEG preview (many DNGs) is rendered from its RAW data.
    try {
      return scaledPicture(LibRawDecoder().decode(raw), size);
    } catch (const std::exception&) {
      return {};
    }
  }
  QByteArray bytes(reinterpret_cast<const char*>(preview.data.data()), static_cast<qsizetype>(preview.data.size()));
  // The buffer reads from bytes in place, so bytes must outlive the reader.
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  // Has the JPEG reader scale while it decodes; a preview already within the size is left as it
  // is. At size 400, 1600 x 1200 becomes 400 x 300, and as the box is square a quarter turn
  // afterwards still fits.
  if (full.isValid() && std::max(full.width(), full.height()) > size) {
    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
  }
  return reader.read();
}

QImage CardImportModel::thumbnail(std::int64_t photoID) const {
  auto it = thumbnails_.find(photoID);
  return it == thumbnails_.end() ? QImage() : it->second;
}

// ---- opening ----------------------------------------------------------------------

void CardImportModel::prepareCard(const std::optional<VolumeInfo>& card) {
  // reset() below would cancel a running import, so the run wins over the new card.
  if (phase_ == Phase::importing) return;
  if (monitor_) monitor_->setOffer(std::nullopt);
  reset();
  if (monitor_) monitor_->markOpened(card);
  if (card) start(card->url, card);
}

void CardImportModel::openCard(int index) {
  if (!monitor_ || index < 0 || index >= static_cast<int>(monitor_->cards().size())) return;
  const VolumeInfo card = monitor_->cards()[static_cast<std::size_t>(index)];
  monitor_->markOpened(card);
  start(card.url, card);
}

void CardImportModel::openFolder(const QUrl& folder) {
  if (!folder.isLocalFile() || phase_ == Phase::importing) return;
  // Both sides of the comparison below are normalised, so "/media/x/./CARD" still matches a card
  // at "/media/x/CARD".
  const fs::path chosen = fs::path(folder.toLocalFile().toStdString()).lexically_normal();
  if (monitor_) monitor_->markOpened(std::nullopt);
  // Only a folder that is itself a card's mount point brings the card's name and UUID along; a
  // folder inside the card is imported as a plain folder.
  std::optional<VolumeInfo> card;
  if (monitor_) {
    for (const VolumeInfo& v : monitor_->cards()) {
      if (v.url.lexically_normal() == chosen) {
        card = v;
        break;
      }
    }
  }
  start(chosen, card);
}

// Stops the scan and the thumbnails but not an import, which goes on with its window closed.
void CardImportModel::windowClosed() {
  cancelTasks();
  if (monitor_) monitor_->endPrompt();
}

// Cancelling comes before run_ is let go, since afterwards nothing here could reach the session.
// The run's thread holds its own reference and ends by itself.
void CardImportModel::reset() {
  cancelTasks();
  if (run_) run_->cancel();
  run_.reset();
  source_.reset();
  card_.reset();
  plan_.reset();
  drafts_.clear();
  photos_.clear();
  thumbnails_.clear();
  result_.reset();
  scanError_.reset();
  failures_.clear();
  setPhase(Phase::idle);
  emit changed();
}

// ---- drafts -------------------------------------------------------------------------

void CardImportModel::renameEvent(qint64 id, const QString& name) {
  // The id is used as a position in drafts_, so one from before a merge or split may be out of
  // range or name another event.
  if (id < 0 || id >= static_cast<qint64>(drafts_.size())) return;
  drafts_[static_cast<std::size_t>(id)].name = name.toStdString();
  emit changed();
}

void CardImportModel::setEventIncluded(bool included, qint64 id) {
  if (id < 0 || id >= static_cast<qint64>(drafts_.size())) return;
  drafts_[static_cast<std::size_t>(id)].included = included;
  emit changed();
}

void CardImportModel::mergeWithNext(qint64 id) {
  if (id < 0 || id + 1 >= static_cast<qint64>(drafts_.size())) return;
  drafts_ = mergedWithNext(drafts_, id);
  emit changed();
  loadThumbnails();
}

void CardImportModel::splitEvent(qint64 id, qint64 photoID) {
  auto next = splitAt(drafts_, id, photoID, photos_);
  if (!next) return;
  drafts_ = std::move(*next);
  // Splitting by hand turns event folders on, even where scanFinished() chose a whole-card import
  // for a single event.
  splitIntoEvents_ = true;
  emit changed();
  loadThumbnails();
}

void CardImportModel::setSplitIntoEvents(bool v) {
  if (v == splitIntoEvents_) return;
  splitIntoEvents_ = v;
  emit changed();
}

void CardImportModel::setOwnCatalogs(bool v) {
  if (v == ownCatalogs_) return;
  ownCatalogs_ = v;
  emit changed();
}

void CardImportModel::setEjectWhenDone(bool v) {
  if (v == ejectWhenDone_) return;
  ejectWhenDone_ = v;
  emit changed();
}

void CardImportModel::setOpenWhenDone(bool v) {
  if (v == openWhenDone_) return;
  openWhenDone_ = v;
  emit changed();
}

// ---- destinations and figures -------------------------------------------------------

std::optional<fs::path> CardImportModel::savedDestination() const {
  const std::string saved = defaults_->stringOr(kDestinationKey, "");
  if (saved.empty()) return std::nullopt;
  return fs::path(saved);
}

void CardImportModel::setPlainDestination(const QUrl& folder) {
  if (!folder.isLocalFile()) return;
  plainDestination_ = fs::path(folder.toLocalFile().toStdString());
  try {
    defaults_->set(kDestinationKey, plainDestination_->string());
  } catch (const std::exception&) {
  }
  emit changed();
}

QUrl CardImportModel::folderDialogStart() const { return mediaFolderStart(); }

std::shared_ptr<DuplicateChecker> checkerFor(LibraryModel* library) {
  if (!library || !library->store()) return nullptr;
  return std::make_shared<CatalogDuplicateChecker>(library->store());
}

QUrl mediaFolderStart() {
  const QString user = qEnvironmentVariable("USER");
  for (const QString& base : {QStringLiteral("/run/media/"), QStringLiteral("/media/")}) {
    if (!user.isEmpty() && QDir(base + user).exists()) return QUrl::fromLocalFile(base + user);
  }
  return {};
}

std::string CardImportModel::sourceName() const {
  if (card_) return card_->name;
  // A path that ends in a slash has an empty filename: "/mnt/CARD/" then yields "CARD" through its
  // parent path.
  if (source_) return source_->filename().empty() ? source_->parent_path().filename().string() : source_->filename().string();
  return "Import";
}

std::string CardImportModel::cameraName() const {
  if (!plan_) return "";
  // The camera most frames came from; of equals, the one met first.
  std::map<std::string, int> frames;
  std::string best;
  for (const IngestItem& item : plan_->items) {
    if (item.camera.empty()) continue;
    const int n = ++frames[item.camera];
    // The lead is compared as the counts grow, so one pass is enough: for A, B, B it passes to B
    // at the third photo.
    if (best.empty() || n > frames[best]) best = item.camera;
  }
  return best;
}

std::vector<std::string> CardImportModel::cameraNames() const {
  std::vector<std::string> names;
  if (!plan_) return names;
  for (const IngestItem& item : plan_->items) {
    if (!item.camera.empty() && std::find(names.begin(), names.end(), item.camera) == names.end()) {
      names.push_back(item.camera);
    }
  }
  return names;
}

CardSummary CardImportModel::cardSummary() const {
  std::set<std::int64_t> damaged;
  for (const auto& [id, line] : damagedOnCard_) damaged.insert(id);
  return plan_ ? summarize(*plan_, damaged) : CardSummary{};
}

std::vector<EventDraft> CardImportModel::draftsToImport() const {
  // A whole-card import covers every photo, whether its draft is included or not, and takes over a
  // typed name only when there is exactly one draft.
  if (!splitIntoEvents_) return {wholeCardDraft(photos_, drafts_.size() == 1 ? drafts_.front().name : "")};
  std::vector<EventDraft> out;
  for (const EventDraft& d : drafts_) {
    if (d.included) out.push_back(d);
  }
  return out;
}

std::int64_t CardImportModel::photosToImport() const {
  std::int64_t n = 0;
  for (const EventDraft& d : draftsToImport()) n += static_cast<std::int64_t>(importableIDs(d.event.photoIDs, itemsByID_).size());
  return n;
}

fs::path CardImportModel::destinationRoot() const {
  const EventWorkflowSettings s = settings();
  if (s.enabled) return s.importRootURL();
  return plainDestination_.value_or(s.importRootURL());
}

fs::path CardImportModel::destination(const EventDraft& draft, std::int64_t index) const {
  const EventWorkflowSettings s = settings();
  if (!splitIntoEvents_ && !s.enabled) return destinationRoot();
  // Positions count from 0 here and from 1 in names, so the first event gets number 1.
  return destinationRoot() / s.naming.importFolderName(draft.event.start, draft.name, cameraName(), index + 1);
}

std::int64_t CardImportModel::runIndex(std::size_t draftPosition) const {
  if (!splitIntoEvents_) return 0;
  std::int64_t index = 0;
  // An event's position among the included ones: with drafts included, excluded, included, the
  // third has position 2 here and index 1 in the run.
  for (std::size_t i = 0; i < draftPosition && i < drafts_.size(); ++i) index += drafts_[i].included ? 1 : 0;
  return index;
}

std::vector<fs::path> CardImportModel::runFolders() const {
  const auto drafts = draftsToImport();
  std::vector<fs::path> folders;
  // Must keep one folder per draft, in the same order, because startImport() and draftList() find
  // a draft's folder by position. distinctFolders() works on the whole list at once, so one
  // draft's folder can depend on the others.
  for (std::size_t i = 0; i < drafts.size(); ++i) folders.push_back(destination(drafts[i], static_cast<std::int64_t>(i)));
  return distinctFolders(std::move(folders));
}

double CardImportModel::overallFraction() const { return zelto::overallFraction(plannedJobs_, jobProgress_, jobResults_); }

// ---- the run --------------------------------------------------------------------------

void CardImportModel::startImport() {
  if (phase_ != Phase::ready || !plan_ || !workflow_ || photosToImport() < 1) return;
  Perf::count("feature.import.card", 1);
  const EventWorkflowSettings s = settings();
  const std::vector<EventDraft> drafts = draftsToImport();
  const EventInfo::SourceCard sourceCard{sourceName(), card_ ? card_->uuid : std::optional<std::string>(), cameraName(),
                                         std::chrono::system_clock::now()};
  EventImportSettings runSettings;
  // Only the plain whole-card import sets a dated template: a photo of 10 October 2026 goes into
  // "2026/2026-10-10" below the chosen folder.
  if (!splitIntoEvents_ && !s.enabled) {
    try {
      runSettings.options.folderTemplate = FolderTemplate::parse("{date:yyyy}/{date:yyyy-MM-dd}");
    } catch (const std::exception&) {
    }
  }
  runSettings.verify = true;
  runSettings.concurrency = 3;
  runSettings.writeEventFiles = s.enabled;
  if (s.enabled && s.secondBackupEnabled && !s.secondBackupPath.empty()) {
    std::string p = s.secondBackupPath;
    // No shell expands the typed path, so "~/Backup" is turned here into the home folder followed
    // by "/Backup".
    if (p.rfind("~", 0) == 0) p = home() + p.substr(1);
    runSettings.backupRoot = fs::path(p);
  }
  runSettings.eraseAfterVerified = s.enabled && s.eraseAfterVerifiedImport;
  runSettings.damageOf = rawDamage;
  catalogNotes_.clear();

  const fs::path dataFolder = dataFolder_.empty() ? CatalogLocator::applicationSupportDirectory() : dataFolder_;
  auto run = std::make_shared<CardRun>();
  std::vector<EventImportJob> jobs;
  std::vector<PlannedJob> planned;
  std::vector<std::string> names;
  const std::vector<fs::path> folders = runFolders();
  // One sink for every event that goes to the open catalog: its batches are one import.
  std::shared_ptr<EventCatalogSink> mainSink;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const EventDraft& d = drafts[i];
    names.push_back(d.name);
    // An event with nothing new gets no job: no folder, no catalog, no line;
    // unless its catalogued photos are to complete the second copy.
    const auto ids = importableIDs(d.event.photoIDs, itemsByID_);
    const std::set<std::int64_t> catalogued = runSettings.backupRoot ? cataloguedIDs(d.event.photoIDs, itemsByID_)
                                                                     : std::set<std::int64_t>{};
    if (ids.empty() && catalogued.empty()) continue;
    // An event with nothing new only completes its second copy: it copies
    // nothing into a folder, so it gets no catalog and nothing to catalog.
    const bool copies = !ids.empty();
    // The job number is the place in jobs, while folders and names go by the draft's place i. If
    // the second of three drafts has nothing to do, the third becomes job 1 but keeps folders[2]
    // and number 3 in its export name.
    const int job = static_cast<int>(jobs.size());
    EventInfo info(trimSpacesAndTabs(d.name));
    info.startDate = d.event.start;
    info.endDate = d.event.end;
    info.exportFolderName = s.naming.exportFolderName(d.event.start, d.name, cameraName(), static_cast<std::int64_t>(i) + 1);
    const fs::path folder = folders[i];
    if (library_ && copies) {
      // Every job that copies points to the same sink until the run's thread replaces it for
      // events with their own catalog.
      if (!mainSink) mainSink = MainCatalogSink::forLibrary(*library_);
      run->sinks[job] = mainSink;
    }
    std::set<std::int64_t> idSet(ids.begin(), ids.end());
    std::int64_t bytes = 0;
    for (std::int64_t id : idSet) {
      if (auto it = itemsByID_.find(id); it != itemsByID_.end()) bytes += it->second.totalBytes();
    }
    // The id set is empty for a job that only completes the second copy; the run's thread tells
    // such jobs by that and makes no catalog for them.
    jobs.push_back({info, idSet, folder, catalogued});
    // The event catalog is named after its folder; the run confirms the name once it exists.
    planned.push_back({job, d.name.empty() ? folder.filename().string() : d.name, folder,
                       bytes, static_cast<std::int64_t>(idSet.size()),
                       ownCatalogs_ && copies ? std::optional<std::string>(folder.filename().string()) : std::nullopt});
  }
  plannedJobs_ = std::move(planned);
  workflow_->rememberNames(names);
  const JournalRecord record = journalRecord(drafts, jobs, runSettings.backupRoot);

  IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), checkerFor(library_), 4);
  run_ = run;
  failures_.clear();
  jobProgress_.clear();
  jobResults_.clear();
  jobStarted_.clear();
  isBackingUp_ = false;
  isChecking_ = false;
  // Frozen for this run: the switches can still be changed while photos are copied, and runEnded()
  // goes by these copies.
  runEject_ = ejectWhenDone_;
  runShow_ = openWhenDone_;
  runErases_ = runSettings.eraseAfterVerified;
  setPhase(Phase::importing);
  emit changed();

  // Event catalogs are created and the run started off the GUI thread: both touch the disk.
  std::thread([run, gate = gate_, this, planner, runSettings, source = plan_->source, items = plan_->items, sourceCard,
               jobs = std::move(jobs), own = ownCatalogs_, catalogsFolder = s.catalogsFolderURL(), dataFolder,
               journal = journal_, record, mainStore = library_ ? library_->store() : nullptr]() mutable {
    // An interrupted import the start's recovery has not said yet is said now.
    if (auto interrupted = journal->begin(record)) gate->post([this, was = *interrupted] { sayInterrupted(was); });
    // Needed to notice below when an event's catalog turns out to be the open one, which is to be
    // written through the open library's sink and not through a second store.
    const fs::path activeFolder = CatalogLocator::resolveActiveCatalog(dataFolder).lexically_normal();
    std::vector<std::string> notes;
    std::map<std::int64_t, std::optional<std::string>> catalogNames;
    for (std::size_t i = 0; own && i < jobs.size(); ++i) {
      if (jobs[i].itemIDs.empty()) continue;  // a backup of catalogued photos only
      const std::string folderName = jobs[i].destination.filename().string();
      try {
        CatalogEntry e = CatalogCenter::openCatalogStore(folderName, catalogsFolder, dataFolder);
        if (fs::path(e.path).lexically_normal() == activeFolder) {
          // The job keeps the sink it got in startImport(); the empty name takes back the one
          // planned there.
          catalogNames[static_cast<std::int64_t>(i)] = std::nullopt;  // the open catalog: its own sink
          continue;
        }
        jobs[i].info.catalogID = e.id;
        jobs[i].info.catalogName = e.name;
        jobs[i].info.catalogPath = e.path;
        catalogNames[static_cast<std::int64_t>(i)] = e.name;
        // Must be done before start() below: from then on the callback looks jobs up in this map
        // without a lock.
        run->sinks[static_cast<int>(i)] = std::make_shared<SeparateCatalogSink>(e.databaseURL());
      } catch (const std::exception& e) {
        // A catalog that cannot be created does not stop the import: the job keeps its earlier
        // sink, and the note reaches the screen through catalogNotes_.
        catalogNames[static_cast<std::int64_t>(i)] = std::nullopt;
        notes.push_back("Could not create a catalog for " + folderName + ": " + e.what() + ". Using the open catalog.");
      }
    }
    // The run holds the session, and the session may hold this callback; a shared pointer in it
    // would let the two keep each other alive.
    std::weak_ptr<CardRun> weakRun = run;
    auto session = EventImporter{planner, runSettings}.start(
        source, items, sourceCard, jobs, [weakRun, journal](int job, const std::vector<fs::path>& files) {
          // The journal is told first and whether or not the run still exists, so files already on
          // disk are on record even with no catalog to add them to.
          journal->landed(files);
          auto r = weakRun.lock();
          if (!r) return;
          if (auto it = r->sinks.find(job); it != r->sinks.end()) it->second->add(files);
        });
    run->adopt(session);
    gate->post([this, run, notes, catalogNames] {
      // After reset() or a newer import, plannedJobs_ no longer describes this run.
      if (run_ != run) return;
      for (const auto& [job, name] : catalogNames) {
        if (job < static_cast<std::int64_t>(plannedJobs_.size())) plannedJobs_[static_cast<std::size_t>(job)].catalogName = name;
      }
      catalogNotes_.insert(catalogNotes_.end(), notes.begin(), notes.end());
      emit changed();
    });
    // Waits for each event and ends when the session has no more, so the result is asked for only
    // after the last one.
    while (auto e = session->events().next()) {
      gate->post([this, e = *e] { applyRunEvent(e); });
    }
    EventImportResult result = session->result();
    std::vector<std::string> sinkFailures;
    for (auto& [job, sink] : run->sinks) {
      // The shared sink turns up here once for each of its jobs, so finish() must bear being
      // called again.
      sink->finish();
      if (auto* separate = dynamic_cast<SeparateCatalogSink*>(sink.get())) {
        if (auto failure = separate->failure()) sinkFailures.push_back(*failure);
      }
      // Marks follow finish(), once the sink has handled the copies they refer to.
      if (job < static_cast<int>(result.jobs.size())) markDamaged(result.jobs[static_cast<std::size_t>(job)], *sink, mainStore);
    }
    journal->end();  // the run ended: nothing to say at the next start
    // Posted last, after every sink has finished, because runEnded() refreshes the library.
    gate->post([this, result, sinkFailures] { runEnded(result, sinkFailures); });
  }).detach();
}

// Holds what a later start needs if this run is cut short: the folders to search for unfinished
// copies, and each event's name with the photos it belongs to.
JournalRecord CardImportModel::journalRecord(const std::vector<EventDraft>& drafts, const std::vector<EventImportJob>& jobs,
                                            const std::optional<fs::path>& backupRoot) const {
  JournalRecord r;
  r.source = source_ ? source_->string() : "";
  r.sourceName = sourceName();
  if (card_) r.cardUUID = card_->uuid;
  r.photos = photosToImport();
  for (const EventImportJob& j : jobs) {
    // With a backup root each job adds two folders: a destination "/photos/Gala" and the root
    // "/backup" give "/photos/Gala" and "/backup/Gala". The empty path stands for no backup and is
    // dropped.
    for (const fs::path& f : {j.destination, backupRoot ? *backupRoot / j.destination.filename() : fs::path()}) {
      if (!f.empty() && std::find(r.folders.begin(), r.folders.end(), f) == r.folders.end()) r.folders.push_back(f);
    }
  }
  for (const EventDraft& d : drafts) r.names.push_back({d.name, relativePhotos(d.event.photoIDs)});
  return r;
}

std::vector<std::string> CardImportModel::relativePhotos(const std::vector<std::int64_t>& ids) const {
  std::vector<std::string> out;
  for (std::int64_t id : ids) {
    auto it = itemsByID_.find(id);
    // Relative paths still match when the card is mounted elsewhere next time: with the source
    // "/media/x/CARD", "/media/x/CARD/DCIM/1.CR2" becomes "DCIM/1.CR2".
    if (it != itemsByID_.end() && source_) out.push_back(it->second.primary.source.lexically_relative(*source_).string());
  }
  return out;
}

void CardImportModel::recoverInterruptedImport() {
  // On a thread of its own, not the shared pool's: clearing the unfinished
  // copies walks the run's folders, which a card or a share that does not
  // answer may hold for as long as it does.
  std::thread([gate = gate_, this, journal = journal_] {
    std::optional<JournalRecord> interrupted = journal->recover();
    std::optional<JournalRecord> kept = journal->read();
    gate->post([this, interrupted, kept] {
      // Kept apart from the note: scanFinished() fills in event names from it when the card is
      // opened again, until a run ends and clears it.
      remembered_ = kept;
      if (interrupted) sayInterrupted(*interrupted);
      emit changed();
    });
  }).detach();
}

void CardImportModel::sayInterrupted(const JournalRecord& interrupted) {
  interruptedNote_ = interruptedImportText(interrupted);
  if (library_) library_->setErrorMessage(interruptedNote_);
  emit changed();
}

void CardImportModel::applyRememberedNames() {
  if (!remembered_ || !source_) return;
  const std::optional<std::string> uuid = card_ ? card_->uuid : std::nullopt;
  for (EventDraft& d : drafts_) {
    if (d.name.empty()) d.name = rememberedName(*remembered_, source_->string(), uuid, relativePhotos(d.event.photoIDs));
  }
}

// Runs on the GUI thread for each event the run's thread passes on. The backup and checking flags
// describe the run as a whole, not a job, so whichever step came last decides and a finished job
// clears both.
void CardImportModel::applyRunEvent(const EventImportEvent& e) {
  using K = EventImportEvent::Kind;
  switch (e.kind) {
    case K::started: jobStarted_.insert(e.job); break;
    case K::progress: jobProgress_[e.job] = e.progress; break;
    case K::fileFailed: failures_.push_back(e.name + ": " + e.reason); break;
    case K::backupStarted: isBackingUp_ = true; break;
    case K::checkingStarted:
      isBackingUp_ = false;
      isChecking_ = true;
      break;
    case K::jobFinished:
      jobResults_[e.job] = e.result;
      isBackingUp_ = false;
      isChecking_ = false;
      break;
    // No signal, as runEnded() follows with the full result.
    case K::finished: return;
  }
  emit changed();
}

void CardImportModel::runEnded(EventImportResult result, std::vector<std::string> sinkFailures) {
  forgetFolders();  // the run made its event folders
  remembered_.reset();
  result_ = result;
  run_.reset();
  if (library_) library_->refreshAfterExternalChange();
  for (std::size_t k = 0; k < result.jobs.size(); ++k) {
    const EventJobResult& j = result.jobs[k];
    const std::string name = k < plannedJobs_.size() ? plannedJobs_[k].folder.filename().string() : j.folder.filename().string();
    if (j.backupError) failures_.push_back("Backup of " + name + ": " + *j.backupError);
  }
  // An event catalog that failed would otherwise go unmentioned.
  catalogNotes_.insert(catalogNotes_.end(), sinkFailures.begin(), sinkFailures.end());
  // The phase changes before ejectCard(), which refuses to act while importing.
  setPhase(Phase::finished);
  emit changed();
  // Any failure or refusal keeps the card in place and the view unchanged. A cancelled run without
  // failures still ejects, but shows nothing.
  if (result.totalFailed() == 0 && result.totalRefused() == 0) {
    if (runEject_) ejectCard();
    if (runShow_ && !result.wasCancelled) showFirstEvent();
  }
}

void CardImportModel::cancelImport() {
  // Only asks: the phase stays importing until the thread reports back through runEnded().
  if (run_) run_->cancel();
}

void CardImportModel::ejectCard() {
  if (phase_ == Phase::importing) return;  // never while the card is read
  const std::optional<fs::path> url = card_ ? std::optional<fs::path>(card_->url) : source_;
  if (!url) return;
  const std::string name = url->filename().string();
  ejectNote_ = "Ejecting " + name + "…";
  emit changed();
  // The disk service's calls block until answered, and unmounting may have to write data out
  // first, so they stay off the GUI thread.
  WorkerPool::shared().submit(
      [gate = gate_, this, eject = ejector_, url = *url, name] {
        const std::optional<std::string> error = eject ? eject(url) : std::optional<std::string>("no way to eject");
        const std::string note =
            error ? "Could not eject " + name + ": " + *error : "Ejected " + name + ". It is safe to remove.";
        gate->post([this, note] {
          ejectNote_ = note;
          emit changed();
        });
      },
      Priority::utility);
}

void CardImportModel::showFirstEvent() {
  if (!result_ || !library_) return;
  for (const EventJobResult& j : result_->jobs) {
    if (j.copied + j.alreadyPresent > 0) {
      library_->setScope(LibraryScope::folder(j.folder.string()));
      return;
    }
  }
}

void CardImportModel::markCardRemoved() {
  if (!card_ || cardRemoved_) return;
  cardRemoved_ = true;
  emit changed();
}

void CardImportModel::backToReady() {
  // Open only after a run with refusals, and only while the plan is still held: drafts and plan
  // are reused, so the card is not scanned again.
  if (phase_ != Phase::finished || !result_ || result_->totalRefused() < 1 || !plan_) return;
  result_.reset();
  failures_.clear();
  catalogNotes_.clear();
  jobResults_.clear();
  jobProgress_.clear();
  jobStarted_.clear();
  plannedJobs_.clear();
  forgetFolders();
  setPhase(Phase::ready);
  emit changed();
}

void CardImportModel::dismissCard() {
  // A dismissal is made by UUID, so a card without one cannot be dismissed, as canDismissCard()
  // tells QML.
  if (card_ && card_->uuid && monitor_ && monitor_->workflow()) {
    monitor_->workflow()->dismissCard(q(*card_->uuid), q(card_->name));
  }
}

// ---- QML views ----------------------------------------------------------------------

QString CardImportModel::phaseName() const {
  switch (phase_) {
    case Phase::idle: return "idle";
    case Phase::scanning: return "scanning";
    case Phase::ready: return "ready";
    case Phase::importing: return "importing";
    case Phase::finished: return "finished";
  }
  return "idle";
}

QString CardImportModel::sourceNameText() const { return q(sourceName()); }

QString CardImportModel::headerSubtitleText() const {
  return q(headerSubtitle(cardSummary(), camerasText(cameraNames()), source_, home()));
}

QString CardImportModel::scanStatusText() const { return q(zelto::scanStatusText(scanProgress_)); }
QString CardImportModel::scanErrorText() const { return q(scanError_.value_or("")); }

QVariantMap CardImportModel::summaryMap() const {
  const CardSummary s = cardSummary();
  return {{"newText", q(newCountText(s.toCopy))},
          {"hasNew", s.toCopy >= 1},
          {"inCatalogText", q(inCatalogText(s.inCatalog))},
          {"damagedText", q(damagedOnCardText(s.damaged))},
          {"damaged", damagedLines()},
          {"duplicatesText", q(duplicatesOnCardText(plan_ ? duplicatesOnCard(*plan_) : 0))},
          {"leftOutText", leftOutMap()["text"]},
          {"leftOutFiles", leftOutMap()["files"]}};
}

QStringList CardImportModel::damagedLines() const {
  QStringList lines;
  for (const auto& [id, line] : damagedOnCard_) lines.append(q(line));
  return lines;
}

QVariantMap CardImportModel::leftOutMap() const {
  if (!plan_) return {{"text", QString()}, {"files", QStringList()}};
  QStringList files;
  for (const std::string& line : leftOutLines(plan_->leftOut)) files.append(q(line));
  return {{"text", q(leftOutText(plan_->leftOut))}, {"files", files}};
}

QVariantList CardImportModel::draftList() const {
  QVariantList out;
  const std::vector<fs::path> folders = runFolders();
  for (std::size_t i = 0; i < drafts_.size(); ++i) {
    const EventDraft& d = drafts_[i];
    const auto n = static_cast<std::int64_t>(d.event.photoIDs.size());
    const auto k = static_cast<std::int64_t>(importableIDs(d.event.photoIDs, itemsByID_).size());
    // The folder the run will use: its index among the imported drafts.
    const auto at = static_cast<std::size_t>(runIndex(i));
    // Only an included draft has an entry of its own in folders. With the second of three
    // excluded, its index 1 belongs to the third, so an excluded draft shows instead the folder
    // its own name would give.
    const fs::path folder = splitIntoEvents_ && d.included && at < folders.size() ? folders[at] : destination(d, runIndex(i));
    QVariantList samples;
    for (std::int64_t id : d.samples) {
      auto item = itemsByID_.find(id);
      const bool inCatalog = item != itemsByID_.end() && item->second.skipReason &&
                             item->second.skipReason->kind == IngestSkipReason::Kind::duplicateInCatalog &&
                             !damagedOnCard_.contains(id);  // not imported: it does not decode
      // canSplit is false for an event's first photo, as a split there would leave nothing before
      // it.
      samples.append(QVariantMap{{"id", qint64(id)},
                                 {"hasImage", thumbnails_.count(id) > 0},
                                 {"inCatalog", inCatalog},
                                 {"canSplit", d.event.photoIDs.empty() || d.event.photoIDs.front() != id}});
    }
    out.append(QVariantMap{{"id", qint64(d.event.id)},
                           {"name", q(d.name)},
                           {"included", d.included},
                           {"dateRange", dateRange(d.event)},
                           {"counts", q(eventCountsText(n, k, d.event.bytes))},
                           {"samples", samples},
                           {"folder", q(tildePath(folder, home()))},
                           {"folderExists", folderExists(folder)},
                           {"isLast", i + 1 == drafts_.size()}});
  }
  return out;
}

bool CardImportModel::folderExists(const fs::path& folder) const {
  // Looked at on the worker pool; until the answer comes the folder counts as new.
  if (auto it = folderExists_.find(folder); it != folderExists_.end()) return it->second;
  // insert() reports whether the folder is new here, so it is looked up once however often the
  // list is rebuilt.
  if (!folderAsked_.insert(folder).second) return false;
  WorkerPool::shared().submit(
      [gate = gate_, self = const_cast<CardImportModel*>(this), folder, generation = folderGeneration_] {
        std::error_code ec;
        // The error_code overload does not throw; a folder that cannot be reached counts as
        // missing.
        const bool exists = fs::exists(folder, ec);
        gate->post([self, folder, generation, exists] {
          // An answer from before forgetFolders() may predate folders that a run has made.
          if (generation != self->folderGeneration_) return;
          self->folderExists_[folder] = exists;
          // False is what the list already shows, so only an existing folder needs a redraw. That
          // redraw finds the answer stored and asks no more.
          if (exists) emit self->changed();
        });
      },
      Priority::utility);
  return false;
}

void CardImportModel::forgetFolders() {
  ++folderGeneration_;
  folderExists_.clear();
  folderAsked_.clear();
}

QStringList CardImportModel::suggestionList() const {
  QStringList out;
  for (const std::string& s : nameSuggestions_) out.append(q(s));
  return out;
}

QVariantMap CardImportModel::destinationMap() const {
  const EventWorkflowSettings s = settings();
  QVariantMap m{{"workflow", s.enabled}};
  if (s.enabled) {
    m["path"] = q(tildePath(s.importRootURL(), home()));
    m["caption"] = splitIntoEvents_ ? q("Each event gets its own folder named like \"" + s.naming.importTemplate + "\".")
                                    : QStringLiteral("The whole card goes into one folder.");
    const auto list = draftsToImport();
    m["folder"] = !splitIntoEvents_ && !list.empty() ? q("Folder: " + tildePath(destination(list.front(), 0), home())) : "";
  } else {
    m["path"] = plainDestination_ ? q(tildePath(*plainDestination_, home())) : QStringLiteral("Choose a folder…");
    m["caption"] = splitIntoEvents_ ? QStringLiteral("Each event is copied into its own folder inside this one.")
                                    : QStringLiteral("Photos are filed into dated folders (year / date) inside this one, like before.");
    m["folder"] = "";
  }
  return m;
}

QVariantMap CardImportModel::optionsMap() const {
  const EventWorkflowSettings s = settings();
  return {{"workflow", s.enabled},
          {"hasDrafts", !drafts_.empty()},
          {"erases", s.enabled && s.eraseAfterVerifiedImport},
          {"backupText", q(backupText(s))},
          {"backupMissing", s.enabled && s.secondBackupEnabled && s.secondBackupPath.empty()}};
}

QString CardImportModel::importButtonTitle() const {
  std::int64_t m = 0;
  for (const EventDraft& d : draftsToImport()) m += importableIDs(d.event.photoIDs, itemsByID_).empty() ? 0 : 1;
  return q(zelto::importButtonTitle(photosToImport(), m, splitIntoEvents_));
}

bool CardImportModel::canImport() const { return phase_ == Phase::ready && photosToImport() >= 1; }

QVariantList CardImportModel::jobList() const {
  QVariantList out;
  for (const PlannedJob& j : plannedJobs_) {
    QString state = jobStarted_.count(j.id) ? "running" : "waiting";
    if (auto r = jobResults_.find(j.id); r != jobResults_.end()) state = r->second.error || r->second.failed > 0 ? "failed" : "done";
    QVariantMap row{{"id", qint64(j.id)}, {"title", q(j.title)}, {"counts", q(jobCountText(j.count, j.bytes))},
                    {"state", state}, {"showProgress", false}};
    if (auto p = jobProgress_.find(j.id); state == "running" && p != jobProgress_.end()) {
      row["showProgress"] = true;
      row["fraction"] = p->second.fractionCompleted;
      row["progressText"] = q(jobProgressText(p->second));
    }
    out.append(row);
  }
  return out;
}

QStringList CardImportModel::failureList() const {
  const std::size_t limit = phase_ == Phase::finished ? kFailuresWhenFinished : kFailuresWhileImporting;
  QStringList out;
  for (std::size_t i = 0; i < failures_.size() && i < limit; ++i) out.append(q(failures_[i]));
  return out;
}

QString CardImportModel::importingNoteText() const { return q(importingNote(runErases_)); }

QVariantMap CardImportModel::outcomeMap() const {
  if (!result_) return {{"hasResult", false}, {"ejectNote", q(ejectNote_.value_or(""))}};
  const EventImportResult& r = *result_;
  QVariantList jobs;
  bool anyLanded = false;
  for (const EventJobResult& j : r.jobs) {
    jobs.append(QVariantMap{{"folder", q(j.folder.filename().string())}, {"summary", q(jobSummary(j))}});
    anyLanded = anyLanded || j.copied + j.alreadyPresent > 0;
  }
  QString eraseSkipped;
  for (const EventJobResult& j : r.jobs) {
    if (j.eraseSkippedReason) {
      eraseSkipped = q("The card was not erased: " + *j.eraseSkippedReason + ".");
      break;
    }
  }
  QStringList notes;
  for (const std::string& n : catalogNotes_) notes.append(q(n));
  QStringList undecodable;
  for (const EventJobResult& j : r.jobs) {
    for (const std::string& line : j.undecodable) undecodable.append(q(line));
  }
  // A run that copied everything still counts as failed when some photos do not decode.
  const bool clean = r.allSucceeded() && undecodable.isEmpty();
  // canShow is withheld when events have their own catalogs, because showFirstEvent() points the
  // open library at the folder.
  return {{"hasResult", true},
          {"headline", q(resultHeadline(r))},
          {"state", r.wasCancelled ? "cancelled" : clean ? "succeeded" : "failed"},
          {"undecodableText", q(undecodableText(static_cast<std::size_t>(undecodable.size()), runErases_))},
          {"undecodable", undecodable},
          {"jobs", jobs},
          {"catalogNotes", notes},
          {"erasedText", r.totalErased() >= 1 ? q(std::to_string(r.totalErased()) +
                                                   " photos were erased from the card after verification.")
                                              : QString()},
          {"eraseSkippedText", eraseSkipped},
          {"keptOnCardText", q(keptOnCard())},
          {"ejectNote", q(ejectNote_.value_or(""))},
          {"leftOutText", leftOutMap()["text"]},
          {"leftOutFiles", leftOutMap()["files"]},
          {"canGoBack", r.totalRefused() >= 1 && plan_.has_value()},
          {"canEject", card_.has_value() && !cardRemoved_},
          {"canShow", anyLanded && !ownCatalogs_}};
}

std::string CardImportModel::keptOnCard() const {
  if (!result_ || !runErases_ || result_->wasCancelled || !plan_) return {};
  for (const EventJobResult& j : result_->jobs) {
    if (j.eraseSkippedReason) return {};  // the card was not erased, as the line above says
  }
  // Photos known from the catalog at scan time are added to those the run found already in place:
  // 12 and 3 give 15.
  return keptOnCardText(cardSummary().inCatalog + result_->totalAlreadyPresent(), plan_->unclaimedSidecars);
}

std::string CardImportModel::importWarning() const { return result_ ? importWarningText(*result_) : std::string(); }

bool CardImportModel::canDismissCard() const { return card_ && card_->uuid; }

}  // namespace zelto

#include "moc_card_import_model.cpp"
