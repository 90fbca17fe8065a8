/*
 * Holds the state behind an import sheet: a source, a destination and options become a plan, and
 * the plan becomes a copy. Planning runs on a worker pool and copying on a thread of its own; both
 * hand results back through the gate, so the fields change on the GUI side. Each planning request
 * carries a generation number, and a result from an older one is dropped. A copy passes from
 * starting to running to ended, and the flags for these states decide which calls are accepted.
 * The setters signal a change, and row updates are gathered into one signal.
 */
#include "app/ingest/ingest_model.h"

#include <QDir>
#include <QTimer>
#include <QVariantMap>
#include <thread>

#include "app/ingest/card_import_model.h"
#include "app/ingest/card_monitor.h"
#include "app/ingest/event_workflow.h"
#include "app/ingest/ingest_texts.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/qt_text.h"
#include "app/sidebar/event_catalog_sink.h"
#include "export/naming/template_error.h"
#include "ingest/catalog_duplicate_checker.h"
#include "ingest/ingest_runner.h"
#include "perf/perf.h"
#include "platform/dispatch/cancellation.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

// Strips spaces and tabs from both ends, so " Ann\t" becomes "Ann". Blank text needs the early
// return, since there is no first character to cut from.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// No value means that the copy has no metadata to write. If just one of the two is filled in, the
// edit sets that one and leaves the other unmentioned.
std::optional<IngestMetadata> metadataFor(const std::string& creator, const std::string& copyright) {
  const std::string c = trimmed(creator), r = trimmed(copyright);
  if (c.empty() && r.empty()) return std::nullopt;
  MetadataEdit edit;
  if (!c.empty()) edit.creator = TextChange::set(c);
  if (!r.empty()) edit.copyright = TextChange::set(r);
  return IngestMetadata::edit(std::move(edit));
}

}  // namespace

/// What a planning task was asked for; its plan counts only while the model still asks the same.
struct IngestModel::Request {
  std::uint64_t generation = 0;
  fs::path source, destination;
  std::string options;
};

// Without a store the model uses one in memory, so the code below can use defaults_ without a null
// check. The destination is the one choice restored here; the source starts empty.
IngestModel::IngestModel(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent),
      gate_(std::make_shared<GuiGate>(this)),
      defaults_(defaults ? std::move(defaults) : std::make_shared<InMemoryDefaults>()) {
  const std::string saved = defaults_->stringOr(destinationKey, "");
  if (!saved.empty()) destination_ = fs::path(saved);
}

IngestModel::~IngestModel() {
  // The gate is closed before anything else because the planning and copy threads post closures
  // that hold this. They are told to cancel but not waited for, so they may still be running when
  // the model is gone.
  gate_->close();
  if (planCancel_) planCancel_->cancel();
  if (session_) session_->cancel();
}

// Both pointers are borrowed and must outlive their use here. Without a library a copy is not
// catalogued, and without a monitor the card list is empty.
void IngestModel::attach(LibraryModel* library, CardMonitor* monitor) {
  library_ = library;
  monitor_ = monitor;
}

void IngestModel::setIsPresented(bool v) {
  if (v == isPresented_) return;
  isPresented_ = v;
  emit isPresentedChanged();
}

// ---- source, destination, options -----------------------------------------------

void IngestModel::chooseSource(const QUrl& folder) {
  if (folder.isLocalFile()) chooseSource(fs::path(folder.toLocalFile().toStdString()));
}

void IngestModel::chooseSource(const fs::path& folder) {
  // During a copy the source is fixed, since the rows and messages on show belong to that run.
  if (isRunning_) return;
  const bool changed = source_ != folder;
  source_ = folder;
  // Everything shown for the earlier folder goes, even when the same folder is chosen again.
  // Planning is abandoned first, so a late plan cannot refill what is cleared below.
  abandonPlanning();
  setPlan(std::nullopt);
  setMessage(std::nullopt);
  setFailures({});
  setProgress(std::nullopt);
  clearStates();
  if (changed) emit sourceChanged();
  emit formChanged();
}

void IngestModel::chooseCard(int index) {
  // The index comes from the view and may be stale after a card was removed. The negative test
  // stands first, as the cast would turn -1 into a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= cards_.size()) return;
  const VolumeInfo& card = cards_[static_cast<std::size_t>(index)];
  // The camera folder is preferred, so a scan does not go through the rest of the card.
  chooseSource(card.dcimURL.value_or(card.url));
}

void IngestModel::chooseDestination(const QUrl& folder) {
  if (folder.isLocalFile()) chooseDestination(fs::path(folder.toLocalFile().toStdString()));
}

void IngestModel::chooseDestination(const fs::path& folder) {
  if (isRunning_) return;
  const bool changed = destination_ != folder;
  destination_ = folder;
  try {
    defaults_->set(destinationKey, folder.string());
  } catch (const std::exception&) {
    // Unsaved: the choice still holds for this session.
  }
  // The plan was made for the old destination, so it goes along with any planning still under way.
  // Failures and messages stay.
  abandonPlanning();
  setPlan(std::nullopt);
  if (changed) emit destinationChanged();
  emit formChanged();
}

QUrl IngestModel::folderDialogStart() const { return mediaFolderStart(); }

// Parsing throws on a malformed template. startPlanning and templateError both catch it, and a new
// caller has to do so too.
IngestOptions IngestModel::makeOptions() const {
  IngestOptions o;
  o.folderTemplate = FolderTemplate::parse(folderTemplate_);
  o.filenameTemplate = FilenameTemplate::parse(filenameTemplate_);
  o.collisionPolicy = collision_;
  o.includeCompanions = includeCompanions_;
  o.detectDuplicates = detectDuplicates_;
  o.sequenceStart = 1;
  o.lowercaseExtensions = lowercaseExtensions_;
  o.fallbackTimeZone = TemplateTimeZone::current();
  o.spaceMarginFraction = 0.02;
  // 64 MiB, or 67,108,864 bytes.
  o.spaceMarginMinimum = 64LL * 1024 * 1024;
  return o;
}

// Two equal keys mean that a plan still fits the form. The line breaks keep the templates apart,
// so "ab" with "c" differs from "a" with "bc", and each switch fills one place at the end, "c-l"
// for example. An option that affects the plan and can be changed belongs in here.
std::string IngestModel::optionsKey() const {
  return folderTemplate_ + '\n' + filenameTemplate_ + '\n' + std::string(toString(collision_)) +
         (includeCompanions_ ? 'c' : '-') + (detectDuplicates_ ? 'd' : '-') + (lowercaseExtensions_ ? 'l' : '-');
}

QString IngestModel::collision() const { return q(std::string(toString(collision_))); }

void IngestModel::setCollision(const QString& v) {
  // Text that names no policy is ignored, and the current one stays.
  if (auto policy = collisionPolicyFromString(v.toStdString())) setOption(collision_, *policy);
}

// Validates by building the options and throwing them away, so the form reports the same errors
// that planning would meet.
QString IngestModel::templateError() const {
  try {
    (void)makeOptions();
    return {};
  } catch (const TemplateError& e) {
    return q(e.what());
  }
}

bool IngestModel::canScan() const {
  return source_ && destination_ && !isPlanning_ && !isRunning_ && templateError().isEmpty();
}

// ---- cards ------------------------------------------------------------------------

void IngestModel::startCardWatch() {
  // A second start would connect twice and read the cards twice for each change.
  if (watchingCards_) return;
  watchingCards_ = true;
  readCards();
  if (monitor_) cardConnection_ = connect(monitor_, &CardMonitor::cardsChanged, this, &IngestModel::readCards);
}

void IngestModel::stopCardWatch() {
  watchingCards_ = false;
  // The kept connection ends the updates and nothing else: the last list stays in place until the
  // next start reads the cards again.
  disconnect(cardConnection_);
}

void IngestModel::readCards() {
  std::vector<VolumeInfo> withCameraFolder;
  if (monitor_) {
    for (const VolumeInfo& v : monitor_->cards()) {
      // Volumes without a camera folder are not offered as cards.
      if (v.dcimURL) withCameraFolder.push_back(v);
    }
  }
  setCards(std::move(withCameraFolder));
}

void IngestModel::setCards(std::vector<VolumeInfo> cards) {
  // An unchanged list sends no signal, so a view on it is not rebuilt for nothing.
  if (cards == cards_) return;
  cards_ = std::move(cards);
  emit cardsChanged();
}

QVariantList IngestModel::cardList() const {
  QVariantList out;
  for (const VolumeInfo& v : cards_) out.append(QVariantMap{{"id", q(v.url.string())}, {"name", q(v.name)}});
  return out;
}

// ---- planning -------------------------------------------------------------------

void IngestModel::startPlanning() {
  if (!source_ || !destination_ || isPlanning_ || isRunning_ || starting_) return;
  IngestOptions options;
  try {
    // The options are built before any state is touched, so a bad template leaves the current plan
    // in place and adds a message.
    options = makeOptions();
  } catch (const std::exception& e) {
    setMessage(errorText(e));
    return;
  }
  setPlanning(true);
  setMessage(std::nullopt);
  setPlan(std::nullopt);
  setFailures({});
  clearStates();
  setProgress(std::nullopt);
  // The request copies the paths and the options key, so the worker reads nothing from the model
  // while the user goes on editing.
  const Request request{++planGeneration_, *source_, *destination_, optionsKey()};
  std::shared_ptr<const DuplicateChecker> checker;
  if (detectDuplicates_) checker = checkerFor(library_);
  auto cancel = std::make_shared<CancellationSource>();
  planCancel_ = cancel;
  // The worker uses this just inside the closures it posts to the gate. A cancelled plan posts
  // nothing: abandonPlanning has already reset the form, or the model is being destroyed.
  WorkerPool::shared().submit(
      [gate = gate_, this, request, options, checker, cancel] {
        IngestPlanner planner(std::make_shared<SystemFreeSpaceProvider>(), checker, 4);
        try {
          IngestPlan plan = planner.plan(request.source, request.destination, options, {}, cancel->token());
          gate->post([this, request, plan = std::move(plan)]() mutable { planned(request, std::move(plan)); });
        } catch (const PlanCancelled&) {
        } catch (const std::exception& e) {
          gate->post([this, request, text = errorText(e)] { planFailed(request, text); });
        }
      },
      Priority::userInitiated);
}

// Cancelling takes effect when the planner next looks, so a finished plan may already be on its
// way. Raising the generation, say from 4 to 5, makes planned and planFailed drop whatever was
// tagged 4.
void IngestModel::abandonPlanning() {
  // A new choice: the plan being made is for the old one.
  ++planGeneration_;
  if (planCancel_) planCancel_->cancel();
  planCancel_.reset();
  setPlanning(false);
}

void IngestModel::planned(const Request& request, IngestPlan plan) {
  // Leaves before touching planCancel_, which by now may belong to a newer request.
  if (request.generation != planGeneration_) return;
  planCancel_.reset();
  // Options changed while planning: this plan names files the sheet no longer shows.
  if (request.options == optionsKey()) setPlan(std::move(plan));
  // Planning ends even when the plan was dropped for changed options. The form is then without a
  // plan and can scan again.
  setPlanning(false);
}

void IngestModel::planFailed(const Request& request, const std::string& text) {
  if (request.generation != planGeneration_) return;
  planCancel_.reset();
  setMessage(text);
  setPlanning(false);
}

void IngestModel::setItemSelected(qint64 id, bool selected) {
  if (!plan_ || isRunning_) return;
  for (const IngestItem& item : plan_->items) {
    if (item.id != id) continue;
    // An item with a problem cannot be ticked or unticked, matching the "selectable" value in
    // rowList.
    if (item.isSelected == selected || item.problem) return;
    plan_->setSelected(selected, {id});
    emit planChanged();
    rowsDirty();
    return;
  }
}

QString IngestModel::planSummaryText() const { return q(ingestPlanSummary(plan_)); }

QString IngestModel::moreRowsText() const { return q(moreRowsLine(plan_ ? plan_->items.size() : 0)); }

QVariantList IngestModel::rowList() const {
  QVariantList out;
  if (!plan_) return out;
  // The list is cut at the row limit to keep the view small. The plan and the copy still cover
  // every item, and moreRowsText is given the full count.
  const std::size_t n = std::min(plan_->items.size(), kIngestRowLimit);
  out.reserve(static_cast<qsizetype>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const IngestItem& item = plan_->items[i];
    // Stays empty until the copy has reported on this item, so the status then rests on the plan
    // alone.
    std::optional<IngestFileState> state;
    if (auto it = itemStates_.find(item.id); it != itemStates_.end()) state = it->second;
    const IngestItemStatus status = ingestItemStatus(item, state);
    out.append(QVariantMap{{"id", QVariant::fromValue<qint64>(item.id)},
                           {"name", q(item.primary.source.filename().string())},
                           {"relativePath", q(item.primary.relativePath)},
                           {"selected", item.isSelected},
                           {"selectable", !item.problem.has_value()},
                           {"statusText", q(status.text)},
                           {"statusSymbol", q(status.symbol)},
                           {"statusTone", q(status.tone)}});
  }
  return out;
}

// ---- copying --------------------------------------------------------------------

/// The copy's own state, shared with the thread that follows it.
struct IngestModel::CopyRun {
  // A copy of the plan's items, so a failure can be matched to its file whatever happens to plan_
  // in the meantime.
  std::vector<IngestItem> items;
  std::shared_ptr<EventCatalogSink> sink;
};

void IngestModel::startCopy() {
  if (!plan_ || isRunning_ || starting_) return;
  Perf::count("feature.import.copy", 1);
  auto run = std::make_shared<CopyRun>();
  run->items = plan_->items;
  // Made here and not on the copy thread, because it is built from the library model. Without a
  // library it stays null, and each use checks for that.
  if (library_) run->sink = MainCatalogSink::forLibrary(*library_);
  IngestConfiguration config(3, verify_, 1 << 20, metadataFor(creator_, copyright_),
                             std::make_shared<SystemFreeSpaceProvider>(),
                             [sink = run->sink](const IngestFinishedFile& f) {
                               if (sink) sink->add({f.url});  // already present or copied: catalogued alike
                             });
  config.recordsImportMetrics = true;
  // Covers the gap between the click and copyStarted, when isRunning_ is still false. Without it a
  // second click would start a second copy.
  starting_ = true;
  emit formChanged();
  // The runner's pre-run check looks at the destination's disk: never on the GUI thread.
  std::thread([gate = gate_, this, plan = *plan_, config = std::move(config), run] {
    std::shared_ptr<IngestSession> session;
    try {
      // Throws when the run cannot start. copyRefused then ends the starting state, and no session
      // is ever set.
      session = IngestRunner(config).start(plan);
    } catch (const std::exception& e) {
      gate->post([this, text = errorText(e)] { copyRefused(text); });
      return;
    }
    // Posted before the first event, so the old states and failures are cleared ahead of the new
    // ones.
    gate->post([this, session] { copyStarted(session); });
    // Blocks this thread until the next event and ends when the stream does. The posted closures
    // share the run, which keeps its items alive until the last one is handled.
    while (auto e = session->events().next()) {
      gate->post([this, e = std::move(*e), run] { applyEvent(e, run->items); });
    }
    const IngestSummary summary = session->summary();
    // Finished before copyEnded is posted, so the last files have been handed over by the time the
    // result line appears.
    if (run->sink) run->sink->finish();  // the last partial batch reaches the library
    gate->post([this, summary] { copyEnded(summary); });
  }).detach();
}

// The plan is kept, so the user can remove the cause and start the copy again.
void IngestModel::copyRefused(const std::string& text) {
  starting_ = false;
  setMessage(text);
  emit formChanged();
}

void IngestModel::copyStarted(std::shared_ptr<IngestSession> session) {
  starting_ = false;
  // The session is stored before the running signal goes out, so a handler that pauses or cancels
  // at once finds it.
  session_ = std::move(session);
  setRunning(true);
  setFailures({});
  setMessage(std::nullopt);
  clearStates();
}

void IngestModel::applyEvent(const IngestEvent& e, const std::vector<IngestItem>& items) {
  switch (e.kind) {
    case IngestEvent::Kind::fileState: {
      itemStates_[e.itemID] = e.state;
      rowsDirty();
      // Other states need no more than the row update. A failure also gets a line in the list,
      // with the name taken from the run's items.
      if (e.state.kind != IngestFileState::Kind::failed) break;
      for (const IngestItem& item : items) {
        if (item.id != e.itemID) continue;
        failures_.push_back(ingestFailureLine(item, e.state.failure));
        emit failuresChanged();
        break;
      }
      break;
    }
    case IngestEvent::Kind::progress: showProgress(e.progress); break;
    // Nothing to do here: copyEnded follows with the summary and closes the run.
    case IngestEvent::Kind::finished: break;
  }
}

void IngestModel::copyEnded(const IngestSummary& summary) {
  // From here on pause and cancel do nothing. The plan and item states stay, so the rows keep
  // showing how each file ended.
  session_.reset();
  setRunning(false);
  setMessage(ingestResultLine(summary));
}

void IngestModel::togglePause() {
  if (!session_) return;
  if (session_->isPaused()) {
    session_->resume();
  } else {
    session_->pause();
  }
  // A paused copy reports nothing until it resumes, so the shown progress
  // follows the button at once.
  if (progress_) showProgress(*progress_);
}

void IngestModel::cancelCopy() {
  // This is a request. The model counts as running until the copy thread has read the remaining
  // events and posted copyEnded.
  if (session_) session_->cancel();
}

// ---- observed fields --------------------------------------------------------------

void IngestModel::setPlan(std::optional<IngestPlan> plan) {
  // Unlike the other setters this one signals without comparing, so setting an empty plan twice
  // also rebuilds the rows.
  plan_ = std::move(plan);
  emit planChanged();
  rowsDirty();
}

void IngestModel::setPlanning(bool v) {
  if (v == isPlanning_) return;
  isPlanning_ = v;
  emit isPlanningChanged();
  // canScan depends on this flag, so the form has to be read again as well.
  emit formChanged();
}

void IngestModel::setRunning(bool v) {
  if (v == isRunning_) return;
  isRunning_ = v;
  emit isRunningChanged();
  emit formChanged();
}

void IngestModel::setMessage(std::optional<std::string> m) {
  if (m == message_) return;
  message_ = std::move(m);
  emit messageChanged();
}

void IngestModel::setFailures(std::vector<std::string> f) {
  if (f == failures_) return;
  failures_ = std::move(f);
  emit failuresChanged();
}

// A report made just before a pause can arrive after it: the session's own
// state says whether the run is paused now.
void IngestModel::showProgress(IngestProgress p) {
  // Without a session the report's own flag stands.
  if (session_) p.isPaused = session_->isPaused();
  setProgress(std::move(p));
}

void IngestModel::setProgress(std::optional<IngestProgress> p) {
  if (p == progress_) return;
  progress_ = std::move(p);
  emit progressChanged();
}

void IngestModel::clearStates() {
  if (itemStates_.empty()) return;
  itemStates_.clear();
  rowsDirty();
}

void IngestModel::rowsDirty() {
  // A burst of item states rebuilds the rows once.
  if (rowsPending_) return;
  rowsPending_ = true;
  // A timer of zero fires once control is back in the event loop, so a hundred changes in one pass
  // give one rowsChanged. The flag is cleared before the signal, so a change made by a handler
  // schedules another. With this as its context the call is dropped if the model is destroyed
  // first.
  QTimer::singleShot(0, this, [this] {
    rowsPending_ = false;
    emit rowsChanged();
  });
}

// An unset folder gives an empty string, as do the two lines below for their own values.
QString IngestModel::sourceText() const { return source_ ? q(source_->string()) : QString(); }
QString IngestModel::destinationText() const { return destination_ ? q(destination_->string()) : QString(); }
QString IngestModel::progressLine() const { return progress_ ? q(ingestProgressLine(*progress_)) : QString(); }

QStringList IngestModel::failureList() const {
  QStringList out;
  for (const std::string& f : failures_) out.append(q(f));
  return out;
}

}  // namespace zelto

#include "moc_ingest_model.cpp"
