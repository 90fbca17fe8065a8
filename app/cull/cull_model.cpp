/*
 * Finds blurred shots, closed eyes and groups of alike photos in the background, and drives the
 * session in which the user keeps or rejects them. A run goes from `runAnalysis` to a worker that
 * reads rows, to `jobsReady`, to the analyzer, whose results arrive in `progress`; `recompute` and
 * `publish` turn them into suggestions, groups and badges. Workers get copies and come back
 * through `gate_`, with a run number that lets late answers be dropped. Flag changes and undo take
 * a separate path, a queue of steps that run strictly one after another.
 */
#include "app/cull/cull_model.h"

#include <algorithm>

#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

constexpr std::size_t readBatch = 1000;
// While results stream in, groups are computed anew at most about once in this time; `runFinished`
// covers what came after the last one.
constexpr auto recomputeEvery = std::chrono::seconds(1);
constexpr const char* showFacesKey = "cull.showFaces";
constexpr const char* startOnSuggestionKey = "cull.startOnSuggestion";

bool storedBool(const UserDefaults* d, const char* key) {
  // No store, a missing key and a value that is no boolean all read as true, so both settings are
  // on until switched off.
  if (!d) return true;
  const auto v = d->value(key);
  return v && v->is_boolean() ? v->get<bool>() : true;
}

/// The catalog rows of `ids`, read in batches; a failing batch is skipped.
std::vector<ImageSummary> readRows(const CatalogStore& store, const std::vector<ImageID>& ids) {
  std::vector<ImageSummary> rows;
  for (std::size_t i = 0; i < ids.size(); i += readBatch) {
    // 2500 ids give parts of 1000, 1000 and 500; `std::min` keeps the last end iterator within the
    // list.
    const std::vector<ImageID> part(ids.begin() + static_cast<std::ptrdiff_t>(i),
                                    ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + readBatch)));
    try {
      auto got = store.summaries(part);
      rows.insert(rows.end(), got.begin(), got.end());
    } catch (...) {
    }
  }
  return rows;
}

}  // namespace

CullModel::CullModel(LibraryModel& library, std::optional<std::filesystem::path> cacheFolder,
                     std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent),
      library_(&library),
      defaults_(std::move(defaults)),
      gate_(std::make_shared<GuiGate>(this)),
      analyzer_(std::move(cacheFolder), 2),
      showFaces_(storedBool(defaults_.get(), showFacesKey)),
      lastMode_(library.mode()) {
  // Each `scheduleAnalysis(false)` restarts this timer, so a burst of list changes leads to one
  // run, 1.5 seconds after the last of them.
  settle_.setSingleShot(true);
  settle_.setInterval(1500);
  connect(&settle_, &QTimer::timeout, this, &CullModel::runAnalysis);
  connect(&library, &LibraryModel::idsRevisionChanged, this, [this] { scheduleAnalysis(false); });
  connect(&library, &LibraryModel::modeChanged, this, &CullModel::libraryModeChanged);
  // "Clear Filters and Search" lifts the library's restriction: the review filter is then Everything.
  connect(&library, &LibraryModel::idRestrictionChanged, this, [this] {
    // `setReviewFilter` stores the new filter before it touches the restriction, so its own
    // changes do not pass this test; only a restriction lifted from elsewhere does.
    if (library_ && !library_->idRestriction() && reviewFilter_ != ReviewFilter::none) {
      reviewFilter_ = ReviewFilter::none;
      emit reviewFilterChanged();
    }
    // `reviewGroups` is cut down to the restriction, so an open session has to follow each change
    // of it.
    refreshSessionGroups();
  });
  // The library calls this for badges and it holds a bare `this`, which is why the destructor
  // takes the source away again.
  library.setCullBadgeSource([this](ImageID id) -> std::optional<CullBadge> {
    const auto it = badges_.find(id);
    return it == badges_.end() ? std::nullopt : std::optional(it->second);
  });
  scheduleAnalysis(false);
}

CullModel::~CullModel() {
  if (library_) library_->setCullBadgeSource({});
  // Tasks still under way hold a bare `self` beside their own share of the gate. It is closed
  // before the members go, so that a late post does not reach a deleted model.
  gate_->close();
  batch_.reset();
}

std::filesystem::path CullModel::cacheFolderFor(const std::filesystem::path& catalogFolder,
                                                const std::filesystem::path& dataFolder) {
  // The paths are compared as text after tidying: "/a/./b" equals "/a/b", but symbolic links are
  // not followed. A catalog outside the data folder keeps its results beside itself.
  if (catalogFolder.lexically_normal() == dataFolder.lexically_normal()) return CullResultStore::defaultDirectory();
  return catalogFolder / "CullAnalysis";
}

// ---- analysis ------------------------------------------------------------------

void CullModel::scheduleAnalysis(bool immediate) {
  // Stopped in both cases, so that an immediate run is not followed by a second one from a timer
  // already ticking.
  settle_.stop();
  if (immediate) {
    // Runs from the event loop, not inside the caller: `beginSession` is finished by the time the
    // analysis starts.
    QTimer::singleShot(0, this, &CullModel::runAnalysis);
  } else {
    settle_.start();
  }
}

void CullModel::setProgress(bool running, std::int64_t completed, std::int64_t total) {
  if (running == isRunning_ && completed == completed_ && total == total_) return;
  isRunning_ = running;
  completed_ = completed;
  total_ = total;
  emit progressChanged();
}

void CullModel::runAnalysis() {
  if (!library_) return;
  // The former batch is let go, and the new run number makes `jobsReady`, `progress` and
  // `runFinished` ignore whatever it had already posted.
  batch_.reset();
  ++run_;
  // The list without the review filter is taken on purpose: judging only the filtered photos would
  // shrink the groups to what the filter shows, and the filter is itself made from their
  // suggestions.
  viewIDs_ = library_->unrestrictedIDs();
  if (viewIDs_.empty()) {
    // A search or filter that hides every photo leaves no groups to review.
    setProgress(false, completed_, total_);
    return recompute();
  }
  std::vector<ImageID> pending = CullPass::pendingPhotos(judgedIDs(), analyses_);
  // Facts stay in `metadata_` from run to run, so only photos new to it are read from the catalog.
  std::vector<ImageID> needFacts;
  std::copy_if(viewIDs_.begin(), viewIDs_.end(), std::back_inserter(needFacts),
               [&](ImageID id) { return !metadata_.contains(id); });
  ++runsStarted_;
  // A first figure for the display. It may still include damaged photos, which `jobsReady` takes
  // out of the total.
  setProgress(!pending.empty(), 0, static_cast<std::int64_t>(pending.size()));

  WorkerPool::shared().submit(
      [self = this, gate = gate_, store = library_->store(), previews = &library_->previews(), run = run_,
       pending = std::move(pending), needFacts = std::move(needFacts)] {
        const std::unordered_set<ImageID> wanted(pending.begin(), pending.end());
        std::vector<ImageSummary> rows = readRows(*store, needFacts);
        CullMetadataMap facts;
        std::unordered_map<ImageID, ImageSummary> pendingRows;
        for (const auto& r : rows) {
          facts[r.id] = CullMetadata{r.captureDate, r.rating};
          if (wanted.contains(r.id)) pendingRows.emplace(r.id, r);
        }
        // Pending photos whose facts were known already are missing from the first read. With 1,
        // 2, 3 pending and 2, 3, 4 lacking facts, the first read brings 2, 3 and 4, and only 1 is
        // read here.
        std::vector<ImageID> unread;
        std::copy_if(pending.begin(), pending.end(), std::back_inserter(unread),
                     [&](ImageID id) { return !pendingRows.contains(id); });
        for (auto& r : readRows(*store, unread)) pendingRows.emplace(r.id, r);
        std::vector<AnalysisJob> jobs;
        std::vector<ImageID> damaged;
        for (const auto& r : rows) {
          // A damaged photo that is also pending is listed here and again below; `jobsReady` puts
          // the ids in a set, so the repeat has no effect.
          if (r.damage) damaged.push_back(r.id);
        }
        for (ImageID id : pending) {
          const auto it = pendingRows.find(id);
          // A photo whose row could not be read gets no job in this run.
          if (it == pendingRows.end()) continue;
          if (it->second.damage) {
            damaged.push_back(id);
            continue;
          }
          const std::filesystem::path file = it->second.absolutePath;
          // The stamp is read now, on the worker, while the picture is fetched only when the
          // analyzer calls the function. A preview that is not ready gives a null image.
          jobs.push_back({id, SourceStamp::read(file), [previews, id, file]() -> ImageRef {
                            PreviewRequest r{id, file, PreviewTier::grid, PreviewPriority::background, 0};
                            auto got = previews->preview(r);
                            return got && got->isReady() ? got->image().image : nullptr;
                          }});
        }
        gate->post([self, run, facts = std::move(facts), jobs = std::move(jobs), damaged = std::move(damaged)]() mutable {
          self->jobsReady(run, std::move(facts), std::move(jobs), std::move(damaged));
        });
      },
      Priority::utility);
}


// Keeps the order of the view and leaves out damaged photos, so they take part neither in the
// analysis nor in the groups.
std::vector<ImageID> CullModel::judgedIDs() const {
  std::vector<ImageID> ids;
  std::copy_if(viewIDs_.begin(), viewIDs_.end(), std::back_inserter(ids), [&](ImageID id) { return !damaged_.contains(id); });
  return ids;
}

void CullModel::jobsReady(std::uint64_t run, CullMetadataMap facts, std::vector<AnalysisJob> jobs, std::vector<ImageID> damaged) {
  // A newer run has begun. Dropping the facts as well costs nothing but a read, as that run looked
  // for missing facts by itself.
  if (run != run_) return;
  for (ImageID id : damaged) {
    damaged_.insert(id);
    // An analysis made before the damage was found must go too, or its sharpness and faces would
    // still be shown.
    analyses_.erase(id);
  }
  // The damaged photos among those pending are no jobs: the run counts only its jobs.
  setProgress(!jobs.empty(), 0, static_cast<std::int64_t>(jobs.size()));
  // `merge` adds only ids not held yet; an entry already there stays as it is.
  metadata_.merge(facts);
  // Computed before the batch starts, so that photos analyzed earlier have their groups and badges
  // at once instead of waiting for the first result.
  recompute();
  lastRecompute_ = std::chrono::steady_clock::now();
  batch_ = analyzer_.analyzeBatch(
      std::move(jobs), [gate = gate_, self = this, run](const CullProgress& p) { gate->post([self, run, p] { self->progress(run, p); }); },
      [gate = gate_, self = this, run] { gate->post([self, run] { self->runFinished(run); }); });
}

void CullModel::progress(std::uint64_t run, const CullProgress& p) {
  if (run != run_) return;
  // A photo that gave no analysis still counts as completed, so the progress reaches its total.
  if (p.analysis) analyses_[p.imageID] = *p.analysis;
  setProgress(isRunning_, p.completed, total_);
  const auto now = std::chrono::steady_clock::now();
  // With results 0.3, 0.9 and 1.2 seconds after the last computation, only the third starts a new
  // one.
  if (now - lastRecompute_ > recomputeEvery) {
    lastRecompute_ = now;
    recompute();
  }
}

void CullModel::runFinished(std::uint64_t run) {
  if (run != run_) return;
  setProgress(false, completed_, total_);
  recompute();
}

void CullModel::recompute() {
  // One computation at a time. Requests made meanwhile, however many, leave a single mark, and
  // `publish` then starts one more with the state of that moment.
  if (recomputing_) {
    dirty_ = true;
    return;
  }
  recomputing_ = true;
  WorkerPool::shared().submit(
      [self = this, gate = gate_, ids = judgedIDs(), analyses = analyses_, metadata = metadata_, t = thresholds_] {
        auto result = CullPass::compute(ids, analyses, metadata, t);
        gate->post([self, result = std::move(result)]() mutable { self->publish(std::move(result)); });
      },
      Priority::utility);
}

void CullModel::publish(CullPass::Result result) {
  if (!(result.suggestions == suggestions_)) {
    suggestions_ = std::move(result.suggestions);
    emit suggestionsChanged();
  }
  groups_ = std::move(result.groups);
  // Groups and badges are both replaced before the signals below, so that listeners asking back,
  // the library's badge source among them, get answers of the same result.
  badges_ = cullBadges(suggestions_);
  ++revision_;
  emit revisionChanged();
  if (library_) emit library_->cullBadgesChanged();
  refreshSessionGroups();
  // The filter's ids come from the suggestions, so a new result can add photos to the filtered
  // view or take some out.
  if (reviewFilter_ != ReviewFilter::none) applyFilter();
  // Cleared only after the signals: a `recompute` called by one of their listeners is noted in
  // `dirty_` and picked up here.
  recomputing_ = false;
  if (dirty_) {
    dirty_ = false;
    recompute();
  }
}

CullBadge CullModel::badge(ImageID id) const {
  const auto it = badges_.find(id);
  return it == badges_.end() ? CullBadge{} : it->second;
}

// ---- review filter -----------------------------------------------------------

void CullModel::setReviewFilter(ReviewFilter f) {
  if (f != reviewFilter_) {
    reviewFilter_ = f;
    emit reviewFilterChanged();
  }
  applyFilter();
}

void CullModel::applyFilter() {
  if (!library_) return;
  // An absent restriction stands for the whole library, unlike an empty list of ids.
  if (reviewFilter_ == ReviewFilter::none) return library_->setIdRestriction(std::nullopt);
  library_->setIdRestriction(filteredIDs(reviewFilter_, suggestions_));
}

QString CullModel::reviewFilterTitle() const { return q(title(reviewFilter_)); }

void CullModel::setReviewFilterTitle(const QString& t) {
  if (auto f = reviewFilterFromTitle(t.toStdString())) setReviewFilter(*f);
}

QStringList CullModel::reviewFilterTitles() const {
  QStringList out;
  for (ReviewFilter f : allReviewFilters()) out << q(title(f));
  return out;
}

// ---- review ------------------------------------------------------------------

void CullModel::libraryModeChanged() {
  if (!library_) return;
  const LibraryMode now = library_->mode();
  // A notification without a real change must not begin the session anew, which would lose the
  // decisions made in it.
  if (now == lastMode_) return;
  if (now == LibraryMode::cull) beginSession();
  else if (lastMode_ == LibraryMode::cull) endSession();
  lastMode_ = now;
}

std::vector<CullGroup> CullModel::reviewGroups() const {
  std::vector<CullGroup> review = groups_;
  // Until a first result is published every photo forms a group of its own, with itself as best,
  // so that a session can open right away.
  if (review.empty())
    for (ImageID id : library_->unrestrictedIDs()) review.push_back({{id}, id, CullGroup::Kind::single});
  return groupsWithin(std::move(review), library_->idRestriction());
}

void CullModel::refreshSessionGroups() {
  if (!session_ || !library_) return;
  // The pattern of all session changes here: alter a copy, then hand it to `setSession`, which
  // compares it with the present one and signals only a difference.
  CullSession s = *session_;
  s.replaceGroups(reviewGroups());
  setSession(std::move(s));
  syncCursorToSession();
}

void CullModel::beginSession() {
  if (!library_) return;
  CullSession s(reviewGroups(), library_->cursor(), storedBool(defaults_.get(), startOnSuggestionKey));
  s.goToGroup(s.groupIndex);
  setSession(std::move(s));
  syncCursorToSession();
  // The session opens with the groups at hand; `publish` exchanges them when this run has results.
  scheduleAnalysis(true);
}

void CullModel::endSession() { setSession(std::nullopt); }

void CullModel::setSession(std::optional<CullSession> s) {
  if (s == session_) return;
  session_ = std::move(s);
  emit sessionChanged();
}

void CullModel::syncCursorToSession() {
  if (!library_ || !session_) return;
  const auto current = session_->currentImageID();
  if (!current) return;
  // The cursor alone is not enough: with the cursor on 5 and photos 5, 6 and 7 selected, the
  // selection is still narrowed to 5. When both agree, no selection change is sent to the library.
  if (library_->cursor() == current && library_->selection() == std::unordered_set<ImageID>{*current}) return;
  library_->select(*current, false, false);
}

std::optional<std::string> CullModel::statusLine() const {
  return session_ ? zelto::statusLine(*session_) : std::nullopt;
}

QString CullModel::statusLineText() const {
  const auto s = statusLine();
  return s ? q(*s) : QString();
}

bool CullModel::handleKey(const KeyInput& key) {
  // Keys act when pressed (and repeated); a release does nothing.
  if (!session_ || !library_ || key.phase == KeyInput::Phase::up) return false;
  // Answers true even when the session could not move, so that an arrow key at the end of the list
  // is not passed on to another handler.
  const auto navigate = [&](const std::function<void(CullSession&)>& move) {
    CullSession s = *session_;
    move(s);
    setSession(std::move(s));
    syncCursorToSession();
    return true;
  };
  const bool tab = key.key == KeyInput::tab;
  if (key.key == KeyInput::leftArrow) return navigate([](CullSession& s) { s.moveWithinGroup(-1); });
  if (key.key == KeyInput::rightArrow) return navigate([](CullSession& s) { s.moveWithinGroup(+1); });
  // Tested before the plain Tab below, which does not look at Shift and would otherwise take
  // Shift+Tab as a step forward.
  if (key.key == KeyInput::upArrow || (tab && key.modifiers.shift) || key.characters == "[")
    return navigate([](CullSession& s) { s.previousGroup(); });
  if (key.key == KeyInput::downArrow || tab || key.characters == "]")
    return navigate([](CullSession& s) { s.nextGroup(); });
  const auto act = [](const std::function<void()>& f) {
    f();
    return true;
  };
  if (key.key == KeyInput::returnKey || key.key == KeyInput::space) return act([&] { keepThisRejectRest(); });
  const std::string& c = key.characters;
  if (c == "f") return act([&] { setShowFaces(!showFaces_); });
  // Case matters: a capital X rejects the whole group, a small x just the current photo.
  if (c == "X") return act([&] { rejectGroup(); });
  if (c == "z") return act([&] { library_->toggleZoom(); });
  if (c == "p") return act([&] { flagCurrent(Flag::pick); });
  if (c == "x") return act([&] { flagCurrent(Flag::reject); });
  if (c == "u") return act([&] { flagCurrent(Flag::none); });
  // The length test comes first, as keys without text have no first character. "3" gives '3' - '0'
  // = 3, and "0" gives 0.
  if (c.size() == 1 && c[0] >= '0' && c[0] <= '5') return act([&] { library_->setRating(c[0] - '0'); });
  return false;
}

void CullModel::setShowFaces(bool v) {
  // Saved even if the value is the present one, which may be a mere default that was never stored.
  if (defaults_) defaults_->set(showFacesKey, v);
  if (v == showFaces_) return;
  showFaces_ = v;
  emit showFacesChanged();
}

// ---- actions and undo --------------------------------------------------------

void CullModel::rejectBlurry() { runAction(rejectBlurryAction(suggestions_)); }
void CullModel::rejectClosedEyes() { runAction(rejectClosedEyesAction(suggestions_)); }
void CullModel::pickBestOfEachGroup() { runAction(pickBestAction(suggestions_)); }

void CullModel::rejectGroup() {
  sessionAction([](CullSession& s) -> std::optional<CullAction> {
    auto members = s.decideCurrentGroup();
    if (!members) return std::nullopt;
    return CullAction{members->size() == 1 ? "Reject" : "Reject Group", {}, *members, {}};
  });
}

void CullModel::flagCurrent(Flag flag) {
  sessionAction([flag](CullSession& s) -> std::optional<CullAction> {
    const auto id = s.currentImageID();
    if (!id) return std::nullopt;
    // Clearing a flag marks the photo as decided as well, just like picking or rejecting it.
    s.markDecided(*id);
    switch (flag) {
      case Flag::pick: return CullAction{"Pick", {*id}, {}, {}};
      case Flag::reject: return CullAction{"Reject", {}, {*id}, {}};
      case Flag::none: break;
    }
    return CullAction{"Clear Flag", {}, {}, {*id}};
  });
}

void CullModel::keepThisRejectRest() {
  sessionAction([](CullSession& s) -> std::optional<CullAction> {
    auto kept = s.keepCurrent();
    if (!kept) return std::nullopt;
    // Keeping 4 in a group of 4, 5 and 6 picks 4 and rejects 5 and 6, as one action with one undo.
    return CullAction{"Keep This, Reject the Rest", {kept->first}, kept->second, {}};
  });
}

void CullModel::sessionAction(const std::function<std::optional<CullAction>(CullSession&)>& change) {
  if (!session_) return;
  CullSession s = *session_;
  auto action = change(s);
  // Without an action the altered copy is thrown away and the session stays as it was.
  if (!action) return;
  setSession(std::move(s));
  runAction(std::move(*action));
  // Comes last: the change may have moved the session on, and the library's cursor follows to its
  // current photo.
  syncCursorToSession();
}

void CullModel::setLastActionTitle(std::optional<std::string> t) {
  if (t == lastActionTitle_) return;
  lastActionTitle_ = std::move(t);
  emit lastActionTitleChanged();
}

void CullModel::runAction(CullAction action) {
  // The message is set at once, before anything is written, and also for an action without photos,
  // which is then not queued.
  setLastActionTitle(actionMessage(action.title, action.count()));
  if (action.count() == 0 || !library_) return;
  // The previous flags are read when the action's turn comes, after every
  // earlier action has written its own: the undo entry is then exactly
  // this action's.
  enqueue([this, action = std::move(action)](std::function<void()> done) {
    // The library may have gone while the step waited. `done` must be called all the same, or the
    // queue would stand still.
    if (!library_) return done();
    WorkerPool::shared().submit(
        [self = this, gate = gate_, store = library_->store(), action, done] {
          std::vector<ImageSummary> rows;
          try {
            rows = store->summaries(action.targets());
          } catch (...) {
          }
          UndoEntry entry{action.title, {}};
          for (const auto& r : rows) entry.previous.emplace(r.id, r.flag);
          gate->post([self, action, done, entry = std::move(entry)] {
            // Replaces the entry of the action before, so a single level of undo is kept.
            self->undoEntry_ = entry;
            emit self->undoEntryChanged();
            // There are three entries here even when some lists are empty, so `writeFlags` waits
            // for three answers.
            self->writeFlags({{Flag::pick, action.picks}, {Flag::reject, action.rejects}, {Flag::none, action.clears}},
                             done);
          });
        },
        Priority::userInitiated);
  });
}

void CullModel::undoLastAction() {
  // Queued behind running actions, so that it undoes the last of them.
  enqueue([this](std::function<void()> done) {
    if (!undoEntry_) return done();
    const UndoEntry entry = std::move(*undoEntry_);
    // The entry is used up by the undo, and none is made for the undo itself: a second call finds
    // nothing to do.
    undoEntry_.reset();
    emit undoEntryChanged();
    setLastActionTitle("Undid " + entry.title);
    std::map<Flag, std::vector<ImageID>> flags;
    // Turned round to one list per flag: 4 none, 5 pick and 6 none become none {4, 6} and pick
    // {5}, two writes instead of three.
    for (const auto& [id, flag] : entry.previous) flags[flag].push_back(id);
    writeFlags(flags, done);
  });
}

void CullModel::writeFlags(const std::map<Flag, std::vector<ImageID>>& flags, std::function<void()> done) {
  if (!library_) return done();
  // Shared by the callbacks, which may come after this method has returned. It is a plain number,
  // so they have to arrive on one thread.
  auto left = std::make_shared<std::size_t>(flags.size());
  // With no flags there would be no callback either, and the step would never end.
  if (*left == 0) return done();
  for (const auto& [flag, ids] : flags) library_->setFlag(flag, ids, [left, done] {
      if (--*left == 0) done();
    });
}

void CullModel::enqueue(Step step) {
  steps_.push_back(std::move(step));
  if (!stepRunning_) nextStep();
}

void CullModel::nextStep() {
  if (steps_.empty()) {
    stepRunning_ = false;
    return;
  }
  stepRunning_ = true;
  Step step = std::move(steps_.front());
  // Taken off the queue before it runs, so that a step which finishes at once or enqueues another
  // finds the queue in order.
  steps_.pop_front();
  // Every step must call `done` exactly once: no call halts the queue, and two would let steps
  // overlap. The next step is posted rather than called, so that a row of quick steps does not
  // nest.
  step([self = this, gate = gate_] { gate->post([self] { self->nextStep(); }); });
}

std::optional<float> CullModel::sharpness(ImageID id) const {
  const auto it = analyses_.find(id);
  if (it == analyses_.end()) return std::nullopt;
  return it->second.sharpness.score;
}

std::optional<bool> CullModel::eyesClosed(ImageID id) const {
  const auto it = analyses_.find(id);
  if (it == analyses_.end()) return std::nullopt;
  return it->second.hasClosedEyes();
}

std::vector<FaceInfo> CullModel::faces(ImageID id) const {
  const auto it = analyses_.find(id);
  return it == analyses_.end() ? std::vector<FaceInfo>{} : it->second.faces.faces;
}

QVariantList CullModel::facesOf(qint64 id) const {
  constexpr float lowSharpness = 0.45f;
  QVariantList out;
  for (const FaceInfo& f : faces(ImageID{id})) {
    // Eyes that could not be judged count as open here.
    const bool closed = f.eyesClosed.value_or(false);
    out << QVariantMap{{"box", QRectF(f.box.x, f.box.y, f.box.width, f.box.height)},
                       {"eyesClosed", closed},
                       {"attention", closed || f.sharpness < lowSharpness}};
  }
  return out;
}

// -1 tells QML that the photo has no analysis yet, as 0 could be a real score.
qreal CullModel::sharpnessOf(qint64 id) const { return sharpness(ImageID{id}).value_or(-1.0f); }

QString CullModel::eyesOf(qint64 id) const {
  const auto e = eyesClosed(ImageID{id});
  return e ? (*e ? "closed" : "open") : "";
}

void CullModel::selectPhoto(qint64 id) {
  if (!session_) return;
  CullSession s = *session_;
  s.jumpTo(ImageID{id});
  setSession(std::move(s));
  syncCursorToSession();
}

qint64 CullModel::currentID() const {
  const auto id = session_ ? session_->currentImageID() : std::nullopt;
  return id ? id->rawValue : 0;
}

bool CullModel::currentIsSuggested() const {
  const CullGroup* g = session_ ? session_->currentGroup() : nullptr;
  // A photo alone in its group is its own best by default, so calling it suggested would say
  // nothing.
  return g && g->members.size() > 1 && session_->currentImageID() == g->suggestedBest;
}

QVariantList CullModel::groupRows() const {
  QVariantList out;
  if (!session_) return out;
  for (std::size_t i = 0; i < session_->groups.size(); ++i) {
    const CullGroup& g = session_->groups[i];
    QVariantList members;
    bool decided = true;
    for (ImageID id : g.members) {
      members << QVariant::fromValue<qint64>(id.rawValue);
      // One open member is enough to keep the group undecided: with 4 and 5 decided and 6 not,
      // this ends as false.
      decided = decided && session_->decided.contains(id);
    }
    out << QVariantMap{{"members", members},
                       {"best", QVariant::fromValue<qint64>(g.suggestedBest.rawValue)},
                       {"current", static_cast<std::int64_t>(i) == session_->groupIndex},
                       {"decided", decided},
                       {"kind", q(toString(g.kind))}};
  }
  return out;
}

QString CullModel::lastActionTitleText() const { return lastActionTitle_ ? q(*lastActionTitle_) : QString(); }
QString CullModel::undoTitleText() const { return undoEntry_ ? q(undoEntry_->title) : QString(); }

}  // namespace zelto

#include "moc_cull_model.cpp"
