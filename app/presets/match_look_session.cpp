// app/presets/match_look_session.cpp: analyses, the debounced refresh, apply and close.
#include "app/presets/match_look_session.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/presets/batch_edit_model.h"
#include "app/library/gui_gate.h"
#include "app/library/image_wrap.h"
#include "app/library/library_model.h"
#include "platform/dispatch/worker_pool.h"
#include "presets/look_source.h"

namespace zelto {

namespace {

// How long the settings must rest before a refresh starts, so that a dragged slider does not
// render at every step.
constexpr auto refreshPause = std::chrono::milliseconds(120);
// Side passed to the render that the target's statistics are measured from; the picture on the
// sheet uses previewSide.
constexpr std::int64_t measureSide = 224;
constexpr std::int64_t previewSide = 560;

// The format must take exactly one double. Output beyond 63 characters is cut off, which the short
// formats used here do not reach for ordinary values.
std::string formatted(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Makes a copy that does not depend on the rendition. Rows are copied one by one because QImage
// sets its own line stride, while the source rows are packed at 4 bytes a pixel. No rendition
// gives a null image.
QImage imageOf(const std::optional<Rendition>& r) {
  if (!r) return {};
  QImage image(static_cast<int>(r->width), static_cast<int>(r->height), QImage::Format_RGB32);
  const std::size_t row = static_cast<std::size_t>(r->width) * 4;
  for (int y = 0; y < image.height(); ++y) std::memcpy(image.scanLine(y), r->pixels.data() + y * row, row);
  return image;
}

// What the worker hands back to prepare(). An empty source stands for a photo that could not be
// decoded; otherwise the source is kept for later renders.
struct TargetAnalysis {
  std::shared_ptr<LookSource> source;
  std::optional<LookStats> stats;
  QImage image;
};

TargetAnalysis analyseTarget(const std::filesystem::path& file, const EditRecipe& recipe) {
  TargetAnalysis out;
  try {
    out.source = LookSource::make(file);
  } catch (const std::exception&) {
    return {};
  }
  // The statistics come from a render with a plain recipe, so the photo's present edits do not
  // shift them. Only the picture below uses the photo's own recipe.
  const std::optional<Rendition> plain = out.source->render(EditRecipe{}, measureSide);
  // Returns without the source as well, so that prepare() reports a failed render as a photo it
  // could not decode.
  if (!plain) return {};
  out.stats = measureRendition(*plain);
  out.image = imageOf(out.source->render(recipe, previewSide));
  return out;
}

}  // namespace

std::string matchResultSummary(const MatchLook::Result& r) {
  std::vector<std::string> parts;
  if (r.options.matchTone) parts.push_back(formatted("exposure %+.2f EV", r.exposure));
  if (r.options.matchWhiteBalance) {
    // Without a temperature the solver left white balance alone, and the text says so instead of
    // showing a number.
    parts.push_back(r.temperature ? "white balance " + std::to_string(static_cast<long>(*r.temperature)) + " K, tint " +
                                        std::to_string(static_cast<long>(r.tint))
                                  : std::string("white balance unchanged"));
  }
  if (r.options.matchColor) {
    parts.push_back(formatted("saturation %+.0f", r.saturation) + formatted(", vibrance %+.0f", r.vibrance));
  }
  std::string line = "Full strength: ";
  // The separator goes before each part but the first, so a single part stands without one.
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " \u00b7 " : "") + parts[i];
  return line;
}

// Returns null without a cursor. With photos 3, 5 and 9 selected and the cursor on 5, selection
// mode makes all three targets; otherwise 5 is the target and 3 and 9 are offered first as
// references.
std::unique_ptr<MatchLookSession> MatchLookSession::create(BatchEditModel& batch, bool selectionMode) {
  LibraryModel& library = batch.library();
  const std::optional<ImageID> cursor = library.cursor();
  if (!cursor) return nullptr;
  const auto& selection = library.selection();
  std::vector<ImageID> targets;
  std::vector<ImageID> preferred;
  if (selectionMode && selection.size() > 1) {
    targets.assign(selection.begin(), selection.end());
  } else {
    targets = {*cursor};
    // Selection mode with fewer than two photos falls back to the cursor photo and offers no
    // preferred references.
    if (!selectionMode) {
      for (ImageID id : selection) {
        if (id != *cursor) preferred.push_back(id);
      }
      // Sorted by ID, so the cells keep one order however the selection is iterated.
      std::sort(preferred.begin(), preferred.end(), [](ImageID a, ImageID b) { return a.rawValue < b.rawValue; });
    }
  }
  return std::make_unique<MatchLookSession>(batch, std::move(targets), std::move(preferred));
}

MatchLookSession::MatchLookSession(BatchEditModel& batch, std::vector<ImageID> targets,
                                   std::vector<ImageID> preferred)
    : batch_(batch), targets_(std::move(targets)), preferred_(std::move(preferred)) {}

// Queued work holds its own copy of alive_. Once it reads false, the posted callbacks return
// before they touch the destroyed session.
MatchLookSession::~MatchLookSession() { *alive_ = false; }

// ---- properties -------------------------------------------------------------

QString MatchLookSession::title() const {
  return targets_.size() < 2 ? QStringLiteral("Match Look") : QStringLiteral("Match Look of %1 Photos").arg(targets_.size());
}

QString MatchLookSession::matchTitle() const {
  return targets_.size() < 2 ? QStringLiteral("Match") : QStringLiteral("Match %1 Photos").arg(targets_.size());
}

// The revision is part of the address because QML would not load an unchanged address again. Each
// new picture therefore needs a higher imageRevision_ before imagesChanged is emitted.
QString MatchLookSession::imageSource() const {
  if (shownImage().isNull()) return {};
  return QStringLiteral("image://matchlook/%1/%2").arg(id_.toString(QUuid::WithoutBraces)).arg(imageRevision_);
}

QString MatchLookSession::resultSummaryText() const {
  return result_ ? QString::fromStdString(matchResultSummary(*result_)) : QString();
}

void MatchLookSession::setStatus(std::string s) {
  if (s == status_) return;
  status_ = std::move(s);
  emit statusChanged();
}

void MatchLookSession::setWorking(bool v) {
  if (v == isWorking_) return;
  // canMatch() is read before and after the change, so its signal goes out only if the answer
  // flipped. The other places that change its inputs do the same.
  const bool could = canMatch();
  isWorking_ = v;
  emit isWorkingChanged();
  if (could != canMatch()) emit canMatchChanged();
}

void MatchLookSession::setImages(QImage before, QImage after) {
  before_ = std::move(before);
  after_ = std::move(after);
  // Raised before the signal, so a binding that reads imageSource() in response already gets the
  // new address.
  ++imageRevision_;
  emit imagesChanged();
}

void MatchLookSession::setResult(std::optional<MatchLook::Result> r) {
  if (r == result_) return;
  result_ = std::move(r);
  emit resultChanged();
}

// The five option setters end here, so an unchanged value neither notifies nor starts a refresh.
void MatchLookSession::setOptions(const MatchLook::Options& o) {
  if (o == options_) return;
  options_ = o;
  emit optionsChanged();
  scheduleRefresh();
}

void MatchLookSession::setMatchTone(bool v) { auto o = options_; o.matchTone = v; setOptions(o); }
void MatchLookSession::setMatchWhiteBalance(bool v) { auto o = options_; o.matchWhiteBalance = v; setOptions(o); }
void MatchLookSession::setMatchColor(bool v) { auto o = options_; o.matchColor = v; setOptions(o); }
void MatchLookSession::setMatchGrading(bool v) { auto o = options_; o.matchGrading = v; setOptions(o); }
void MatchLookSession::setFitCurve(bool v) { auto o = options_; o.fitCurve = v; setOptions(o); }

void MatchLookSession::setStrength(double s) {
  // clamp would let NaN through, and NaN never equals the stored strength. Infinite values are
  // dropped too, while 130 becomes 100.
  if (!std::isfinite(s)) return;
  s = std::clamp(s, 0.0, 100.0);
  if (s == strength_) return;
  strength_ = s;
  emit strengthChanged();
  scheduleRefresh();
}

void MatchLookSession::setShowBefore(bool v) {
  if (v == showBefore_) return;
  showBefore_ = v;
  // Both pictures are already held, so switching needs no render, only a new address to make QML
  // ask again.
  ++imageRevision_;
  emit showBeforeChanged();
  emit imagesChanged();
}

std::optional<EditRecipe> MatchLookSession::matchedRecipe() const {
  if (!targetStats_ || !referenceStats_) return std::nullopt;
  // The strength goes from 0 to 100 here and from 0 to 1 in the free function: 40 becomes 0.4. The
  // zelto:: prefix is needed because the member of the same name hides that function.
  return zelto::matchedRecipe(targetRecipe_, *targetStats_, *referenceStats_, options_, strength_ / 100);
}

QVariantList MatchLookSession::candidates(bool showAll) const {
  QVariantList out;
  // The preferred photos are listed alone until showAll is set. With none preferred, the list
  // falls through to the photos in view that are not targets.
  if (!preferred_.empty() && !showAll) {
    for (ImageID id : preferred_) out.append(QVariant::fromValue<qint64>(id.rawValue));
    return out;
  }
  for (ImageID id : batch_.library().ids()) {
    if (std::find(targets_.begin(), targets_.end(), id) == targets_.end()) out.append(QVariant::fromValue<qint64>(id.rawValue));
  }
  return out;
}

QString MatchLookSession::fileName(qint64 id) const {
  const std::optional<ImageSummary> s = batch_.library().summary(ImageID{id});
  return s ? QString::fromStdString(s->fileName) : QStringLiteral("Photo");
}

// ---- the work ---------------------------------------------------------------

void MatchLookSession::prepare() {
  // The analysis runs once per session; later calls do nothing.
  if (prepareStarted_) return;
  prepareStarted_ = true;
  if (targets_.empty()) {
    setStatus("Could not read the target photo.");
    // Set even without a target, so a reference chosen later is stored at once and not parked for
    // an analysis that never ends.
    prepared_ = true;
    return;
  }
  const ImageID first = targets_.front();
  // Read before the task is queued. A live recipe takes precedence over the stored one, which the
  // worker then does not load.
  const std::optional<EditRecipe> live = batch_.liveRecipe(first);
  setWorking(true);
  setStatus("Analysing the target\u2026");
  // The worker uses the captured copies and never reads the session itself. It passes this on to
  // the gate callback, which checks alive before using it.
  batch_.pool().submit([store = batch_.library().store(), gate = batch_.gate(), alive = alive_, first, live, this] {
    std::optional<ImageSummary> summary;
    EditRecipe recipe = live.value_or(EditRecipe::defaultRecipe());
    try {
      std::vector<ImageSummary> rows = store->summaries({first});
      if (!rows.empty()) summary = rows.front();
      if (!live) recipe = store->recipe(first).value_or(EditRecipe::defaultRecipe());
    } catch (const std::exception&) {
      // No row: reported below; an unreadable recipe: the default one.
    }
    // Without a summary there is no path to decode. The callback tells this case from a failed
    // decode by found, and gives each its own message.
    TargetAnalysis analysis = summary ? analyseTarget(summary->absolutePath, recipe) : TargetAnalysis{};
    gate->post([this, alive, found = summary.has_value(), recipe, analysis = std::move(analysis)]() mutable {
      if (!*alive) return;
      prepared_ = true;
      setWorking(false);
      targetRecipe_ = recipe;
      if (!found) {
        setStatus("Could not read the target photo.");
      } else if (!analysis.source) {
        setStatus("Could not decode the target photo.");
      } else {
        // Taken after setWorking(false), which has already signalled its own effect, so only the
        // effect of the new statistics is compared.
        const bool could = canMatch();
        source_ = std::move(analysis.source);
        targetStats_ = analysis.stats;
        // Until the first refresh there is no match to show, so the target's picture stands for
        // both before and after.
        setImages(analysis.image, analysis.image);
        if (could != canMatch()) emit canMatchChanged();
        setStatus(referenceStats_ ? "Ready." : "Choose a reference photo.");
        if (referenceStats_) scheduleRefresh();
      }
      // Comes last, when the target's results are in place, so that the refresh started by
      // storeReference finds both statistics. It also runs after a failed target analysis.
      if (parkedReference_) {
        auto [photo, stats] = std::move(*parkedReference_);
        parkedReference_.reset();
        storeReference(photo, std::move(stats));
      }
    });
  });
}

void MatchLookSession::chooseReference(qint64 raw) {
  const ImageID photo{raw};
  if (std::find(targets_.begin(), targets_.end(), photo) != targets_.end()) {
    setStatus("Pick a photo that is not being matched.");
    return;
  }
  const bool could = canMatch();
  if (reference_ != photo) {
    reference_ = photo;
    emit referenceChanged();
  }
  // The old statistics go at once, so Match cannot run with the former reference while the new one
  // is measured. Choosing the same photo again also measures it afresh.
  referenceStats_.reset();
  if (could != canMatch()) emit canMatchChanged();
  setStatus("Analysing the reference\u2026");
  setWorking(true);
  batch_.pool().submit([store = batch_.library().store(), gate = batch_.gate(), alive = alive_, photo, this] {
    std::optional<std::filesystem::path> file;
    try {
      std::vector<ImageSummary> rows = store->summaries({photo});
      if (!rows.empty()) file = rows.front().absolutePath;
    } catch (const std::exception&) {
      file.reset();
    }
    std::optional<LookStats> stats = file ? measurePhoto(*file) : std::nullopt;
    gate->post([this, alive, photo, found = file.has_value(), stats = std::move(stats)]() mutable {
      if (!*alive) return;
      if (!found) {
        // If another reference has been chosen meanwhile, its own analysis is still running and
        // the working state belongs to that one.
        if (reference_ == photo) setWorking(false);
        return;
      }
      // Both analyses run on the pool and may end in either order. A reference that is measured
      // first waits here until the target's callback picks it up.
      if (!prepared_) {
        parkedReference_ = std::pair{photo, std::move(stats)};  // stored once the target analysis has ended
        return;
      }
      storeReference(photo, std::move(stats));
    });
  });
}

void MatchLookSession::storeReference(ImageID photo, std::optional<LookStats> stats) {
  // Comparing photos drops a late result: if A is chosen and then B, the statistics of A are
  // ignored when they arrive, and the working state stays for B.
  if (reference_ != photo) return;  // a later reference replaced it
  setWorking(false);
  if (!stats) {
    setStatus("Could not decode the reference photo.");
    return;
  }
  const bool could = canMatch();
  referenceStats_ = std::move(stats);
  if (could != canMatch()) emit canMatchChanged();
  scheduleRefresh();
}

void MatchLookSession::scheduleRefresh() {
  if (stopped_) return;
  // Each call makes the earlier ones stale and starts the pause again. Three changes at 0, 50 and
  // 100 ms give one refresh, at about 220 ms.
  const std::uint64_t generation = ++refreshGeneration_;
  refreshTimer_ = batch_.timers().after(refreshPause, [this, generation] {
    if (generation == refreshGeneration_) refresh();
  });
}

void MatchLookSession::refresh() {
  const std::optional<EditRecipe> matched = matchedRecipe();
  // Nothing to do until both photos are measured, or once stop() has released the source.
  if (!matched || !source_) return;
  // The result shown as text is solved without the strength, hence its words "Full strength"; the
  // rendered recipe does take the strength into account.
  setResult(MatchLook::solve(*targetStats_, *referenceStats_, options_));
  const std::uint64_t generation = refreshGeneration_;
  // The captured source is shared, so stop() can release the session's own hold while this render
  // is still going on.
  batch_.pool().submit([source = source_, gate = batch_.gate(), alive = alive_, recipe = *matched, generation, this] {
    QImage image = imageOf(source->render(recipe, previewSide));
    gate->post([this, alive, generation, image = std::move(image)] {
      // Any later change raised the generation. Without this check a slow older render could
      // overwrite the picture of newer settings.
      if (!*alive || stopped_ || generation != refreshGeneration_) return;  // a newer refresh was asked for
      setImages(before_, image);
      setStatus("Ready.");
    });
  });
}

void MatchLookSession::apply() {
  if (!referenceStats_) return;
  // Everything the batch needs is copied to locals first, the batch reference included, because
  // close() may destroy this session and its members.
  const std::vector<ImageID> targets = targets_;
  const LookStats reference = *referenceStats_;
  const MatchLook::Options options = options_;
  const double strength = strength_ / 100;
  BatchEditModel& batch = batch_;
  close();  // the session may be gone from here on
  batch.applyMatchLook(targets, reference, options, strength);
}

void MatchLookSession::stop() {
  stopped_ = true;
  refreshTimer_.reset();
  // Resetting the timer stops only a refresh that has not begun. The raised generation also makes
  // a render already under way drop its picture.
  ++refreshGeneration_;
  source_.reset();
}

void MatchLookSession::close() {
  stop();
  // Must stay the last statement, since the batch model may destroy the session in this call.
  batch_.closeMatchSheet(this);
}

QImage MatchLookThumbnails::thumbnail(ImageID photo) const {
  // Held for the whole call, the slow disk or file read included, so detach() cannot clear the
  // library while it is in use. Being shared, it lets several image requests run side by side.
  const std::shared_lock lock(mutex_);
  if (!library_) return {};
  PreviewProvider& previews = library_->previews();
  QImage image = wrapImage(previews.cachedImage(photo, 0, PreviewTier::thumb));
  // A grid picture in memory is good enough for a cell and saves reading the disk.
  if (image.isNull()) image = wrapImage(previews.cachedImage(photo, 0, PreviewTier::grid));
  if (!image.isNull()) return image;
  // Not in memory (the editor's previews push thumbnails out): the disk
  // cache's, or one made anew from the file. This runs on QML's image
  // thread, so waiting here holds no window.
  std::optional<ImageSummary> summary;
  try {
    std::vector<ImageSummary> rows = library_->store()->summaries({photo});
    if (!rows.empty()) summary = rows.front();
  } catch (const std::exception&) {
    return {};  // no row: a plain cell
  }
  if (!summary) return {};
  const std::optional<PreviewResult> made =
      previews.preview(PreviewRequest{photo, summary->absolutePath, PreviewTier::thumb});
  return made && made->isReady() ? wrapImage(made->image().image) : QImage();
}

void MatchLookThumbnails::detach() {
  // Waits for the thumbnail calls in progress to finish. Those that come later find no library and
  // return a null image.
  const std::unique_lock lock(mutex_);
  library_ = nullptr;
}

MatchLookImageProvider::MatchLookImageProvider(BatchEditModel& batch)
    : QQuickImageProvider(QQuickImageProvider::Image), batch_(batch), thumbnails_(batch.matchThumbnails()) {}

QImage MatchLookImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  QImage image;
  if (id.startsWith(QStringLiteral("thumb/"))) {
    // An id such as "thumb/42" gives photo 42: the six characters of the prefix are cut off.
    image = thumbnails_->thumbnail(ImageID{id.mid(6).toLongLong()});  // reads nothing of the session
  } else if (const MatchLookSession* s = batch_.matchSession();
             s && id.startsWith(s->id().toString(QUuid::WithoutBraces))) {
    image = s->shownImage();
  }
  // Reports the size before scaling, so the caller learns the picture's own dimensions.
  if (size) *size = image.size();
  if (requestedSize.isValid() && !image.isNull()) image = image.scaled(requestedSize, Qt::KeepAspectRatio);
  return image;
}

}  // namespace zelto

#include "moc_match_look_session.cpp"
