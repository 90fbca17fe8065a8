/*
 * Keeps one window in step with the library model: the library's change signals recompute the
 * texts and the column state, and the window's own signals go out only when a result differs. Keys
 * run the other way: the router calls handleKey, which gathers the current state, lets decideKey
 * choose, and passes a consumed decision to perform and, for what is no library action, on to
 * performEditorKey. Drops leave the GUI thread for the disk check and come back through the gate.
 */
#include "app/shell/library_window_model.h"

#include <QQuickItem>
#include <filesystem>
#include <system_error>

#include "app/develop/develop_model.h"
#include "app/library/gui_gate.h"
#include "app/library/library_model.h"
#include "app/library/window_key_router.h"
#include "app/shell/commands/library_flow.h"
#include "perf/perf.h"
#include "platform/dispatch/worker_pool.h"

namespace zelto {

namespace {

// Walks up from the focused item, since the focus may sit on a row inside the view. The classes
// are matched by name because they are private to Qt; ListView and GridView both inherit
// QQuickItemView. Null gives false.
bool isList(const QQuickItem* item) {
  for (const QQuickItem* i = item; i; i = i->parentItem()) {
    if (i->inherits("QQuickItemView") || i->inherits("QQuickTableView")) return true;
  }
  return false;
}

struct DropPlan {
  std::vector<std::filesystem::path> folders, files;
};

// Reads the disk: runs on the worker pool.
DropPlan planDrop(const std::vector<std::filesystem::path>& paths) {
  DropPlan plan;
  for (const auto& p : paths) {
    std::error_code ec;
    auto status = std::filesystem::status(p, ec);
    // A path that is gone or cannot be examined is left out and the others go on. status() follows
    // links, so a link to a folder counts as a folder.
    if (ec || !std::filesystem::exists(status)) continue;
    (std::filesystem::is_directory(status) ? plan.folders : plan.files).push_back(p);
  }
  return plan;
}

}  // namespace

LibraryWindowModel::LibraryWindowModel(LibraryModel& library, Features built, QObject* parent)
    : QObject(parent),
      library_(library),
      built_(built),
      lastMode_(library.mode()),
      gate_(std::make_shared<GuiGate>(this)) {
  // The braced list compiles only while all these signals share one signature; a signal with
  // arguments needs a connect of its own.
  for (auto signal : {&LibraryModel::modeChanged, &LibraryModel::cursorChanged,
                      &LibraryModel::idsChanged, &LibraryModel::selectionChanged,
                      &LibraryModel::scopeChanged, &LibraryModel::collectionsChanged,
                      &LibraryModel::folderAliasesChanged, &LibraryModel::surveyIDsChanged,
                      &LibraryModel::summaryRevisionChanged}) {
    connect(&library_, signal, this, &LibraryWindowModel::updateTexts);
  }
  connect(&library_, &LibraryModel::modeChanged, this, &LibraryWindowModel::modeDidChange);
  connect(&library_, &LibraryModel::isEditingChanged, this, [this] {
    if (!library_.isEditing()) endPeek();  // leaving the edit stage ends a peek at once
    if (library_.isEditing()) Perf::count("feature.edit", 1);
  });
  updateTexts();
}

// A drop check still on the pool shares ownership of the gate, so destroying the member would not
// end it; it is closed explicitly.
LibraryWindowModel::~LibraryWindowModel() { gate_->close(); }

void LibraryWindowModel::updateTexts() {
  TitleInputs t;
  t.mode = library_.mode();
  if (t.mode == LibraryMode::loupe && library_.cursor()) {
    // The cached summary only: a summary not read yet arrives with
    // summaryRevisionChanged, which updates the title again.
    if (library_.isCached(*library_.cursor())) {
      if (auto s = library_.summary(*library_.cursor())) t.cursorFileName = s->fileName;
    } else {
      library_.requestLoad(*library_.cursor());
    }
  }
  t.scope = library_.scope();
  t.folderAliases = &library_.folderAliases();
  t.collections = &library_.collections();

  StatusInputs s;
  s.mode = t.mode;
  s.count = library_.ids().size();
  s.selectionCount = library_.selection().size();
  if (library_.cursor()) {
    // A cursor photo that is not in the current list has no index, and cursorIndex then stays
    // unset.
    if (auto i = library_.index(*library_.cursor())) s.cursorIndex = static_cast<std::size_t>(*i);
  }
  s.surveyCount = library_.surveyIDs().size();
  if (cullStatus_ && s.mode == LibraryMode::cull) s.cullStatus = cullStatus_();

  QString title = QString::fromStdString(zelto::titleText(t));
  QString status = QString::fromStdString(zelto::statusText(s));
  // Both texts share one notify signal, so it is sent once even when both changed.
  if (title == title_ && status == status_) return;
  title_ = title;
  status_ = status;
  emit textsChanged();
}

void LibraryWindowModel::modeDidChange() {
  const LibraryMode now = library_.mode();
  if (now == lastMode_) return;
  Perf::count(std::string("feature.mode.") + modeName(now), 1);
  // Needs the mode being left, so lastMode_ may be overwritten only after this call.
  ColumnState next = columnsAfterModeChange(columns_, lastMode_, now);
  lastMode_ = now;
  if (next.shown != columns_.shown) {
    columns_ = next;
    emit columnsChanged();
  } else {
    // The new state is kept even when the shown columns are the same, as the next mode change is
    // computed from it.
    columns_ = next;
  }
}

void LibraryWindowModel::setDropTargeted(bool v) {
  if (dropTargeted_ == v) return;
  dropTargeted_ = v;
  emit dropTargetedChanged();
}

void LibraryWindowModel::setGridDragInProgress(bool v) {
  if (gridDragInProgress_ == v) return;
  gridDragInProgress_ = v;
  emit gridDragInProgressChanged();
}

// True means that something local was dropped, not that it exists: a single local path already
// deleted returns true and imports nothing. A folder dropped together with a web address is
// accepted for the folder alone.
bool LibraryWindowModel::acceptDrop(const QList<QUrl>& urls) {
  if (gridDragInProgress_) return false;
  std::vector<std::filesystem::path> paths;
  for (const QUrl& u : urls) {
    if (u.isLocalFile()) paths.emplace_back(u.toLocalFile().toStdString());
  }
  if (paths.empty()) return false;
  // The job captures copies and the gate, never `this`, because the window model may go while the
  // disk is being read.
  WorkerPool::shared().submit(
      [gate = gate_, paths, library = &library_] {
        DropPlan plan = planDrop(paths);
        gate->post([plan, library] {
          for (const auto& folder : plan.folders) library->importFolder(folder);
          if (!plan.files.empty()) library->importFiles(plan.files);
        });
      },
      Priority::userInitiated);
  return true;
}

void LibraryWindowModel::importFolderURL(const QUrl& folder) {
  if (folder.isLocalFile()) library_.importFolder(std::filesystem::path(folder.toLocalFile().toStdString()));
}

void LibraryWindowModel::attach(QQuickWindow* window) {
  window_ = window;
  // The window's key router offers every key to the table before any
  // control or shortcut sees it.
  router_ = std::make_unique<WindowKeyRouter>(window);
  router_->setHandler([this](const KeyInput& key) { return handleKey(key); });
}

KeyContext LibraryWindowModel::keyContext() const {
  KeyContext c;
  c.mode = library_.mode();
  c.isEditing = library_.isEditing();
  c.hasCursor = library_.cursor().has_value();
  c.selectionCount = library_.selection().size();
  c.listEmpty = library_.ids().empty();
  c.paletteShowing = library_.showPalette();
  // window_ becomes null by itself when the window is destroyed, so a late key finds no list focus
  // instead of a dangling pointer.
  c.focusInList = window_ && isList(window_->activeFocusItem());
  if (develop_) {
    c.hasActiveTool = develop_->hasActiveTool();
    c.cropMode = develop_->cropMode();
  }
  c.peekActive = peekRestore_.has_value();
  return c;
}

bool LibraryWindowModel::handleKey(const KeyInput& key) {
  std::function<bool()> cull;
  // Without a handler `cull` stays an empty function. The lambda refers to `key`, so it must not
  // be kept beyond the decideKey call.
  if (cullKeys_) cull = [&] { return cullKeys_(key); };
  KeyDecision d = decideKey(key, keyContext(), cull);
  if (d.consumed) perform(d);
  // Consumed is the table's answer, not proof of an effect: openLoupe in a build without the loupe
  // view does nothing, yet the key goes no further.
  return d.consumed;
}

bool LibraryWindowModel::viewBuilt(LibraryMode mode) const {
  switch (mode) {
    case LibraryMode::grid: return built_.has(Feature::gridView);
    case LibraryMode::loupe: return built_.has(Feature::loupeView);
    case LibraryMode::compare: return built_.has(Feature::compareView);
    case LibraryMode::survey: return built_.has(Feature::surveyView);
    case LibraryMode::cull: return built_.has(Feature::cullView);
  }
  return false;
}

void LibraryWindowModel::perform(const KeyDecision& d) {
  LibraryModel& l = library_;
  switch (d.action) {
    case KeyAction::selectAll: selectAll(l); break;
    case KeyAction::moveCursor: l.moveCursor(d.argument, d.extend); break;
    case KeyAction::moveCursorRow: l.moveCursorRow(d.argument, d.extend); break;
    case KeyAction::moveCursorToEnd: l.moveCursorToEnd(d.argument, d.extend); break;
    case KeyAction::backToGrid: backToGrid(l); break;
    case KeyAction::exitEdit: l.exitEdit(); break;
    case KeyAction::enterEdit:
      if (built_.has(Feature::develop)) l.enterEdit(std::nullopt, true);
      break;
    case KeyAction::openLoupe:
      if (viewBuilt(LibraryMode::loupe)) openLoupe(l);
      break;
    case KeyAction::zoomTick: l.toggleZoom(); break;
    // Needs a cursor: it is dereferenced without a test.
    case KeyAction::selectCursorOnly: l.select(*l.cursor(), false, false); break;
    case KeyAction::rate: l.setRating(d.argument); break;
    // The argument is the enum's numeric value, here and for labels, so renumbering either enum
    // changes what the keys set.
    case KeyAction::flag: l.setFlagOnTargets(static_cast<Flag>(d.argument)); break;
    case KeyAction::label: l.setLabel(static_cast<ColorLabel>(d.argument)); break;
    case KeyAction::toggleInfo:
      if (built_.has(Feature::infoPanel)) l.setShowInfo(!l.showInfo());
      break;
    case KeyAction::compare:
      if (viewBuilt(LibraryMode::compare)) l.compare();
      break;
    case KeyAction::survey:
      if (viewBuilt(LibraryMode::survey)) l.survey();
      break;
    case KeyAction::promoteCompare: l.promoteCompareCandidate(); break;
    case KeyAction::enterCull:
      if (viewBuilt(LibraryMode::cull)) enterCull(l);
      break;
    default: performEditorKey(d); break;
  }
}

bool LibraryWindowModel::performEditorKey(const KeyDecision& d) {
  LibraryModel& l = library_;
  // Comes before the editor checks, so a peek's stored mode is cleared even when no editor is set.
  if (d.action == KeyAction::endPeek) {
    endPeek();
    return true;
  }
  DevelopModel* dm = develop_;
  if (!dm || !built_.has(Feature::develop)) return false;
  switch (d.action) {
    case KeyAction::startPeek:
      // The mode is saved before the switch. Running this again during a peek would save flip as
      // the mode to restore; the key table is told of a running peek through peekActive.
      peekRestore_ = dm->beforeAfter();
      dm->setBeforeAfter(BeforeAfterMode::flip);
      break;
    case KeyAction::endToolsAndSave:
      // The tool ends first, so that whatever finishing it changes is part of the save.
      dm->finishActiveTool();
      dm->flushSave();
      break;
    case KeyAction::endActiveTools: dm->finishActiveTool(); break;
    case KeyAction::toggleDevelopZoom: dm->toggleZoom(); break;
    case KeyAction::cancelCrop: dm->cancelCrop(); break;
    case KeyAction::toggleCrop: dm->setCropMode(!dm->cropMode()); break;
    case KeyAction::enterEditWithCrop:
      // The editor may open only once the photo's summary is read.
      l.enterEdit(std::nullopt, true, [dm = QPointer<DevelopModel>(dm)] {
        // The editor may be gone when this runs, hence the QPointer; crop mode is switched on,
        // never toggled off.
        if (dm && !dm->cropMode()) dm->setCropMode(true);
      });
      break;
    case KeyAction::togglePickingWB: dm->setPickingWB(!dm->pickingWB()); break;
    case KeyAction::magicEdit:
      // Queued, so the edit starts only after this key event has been handled.
      QMetaObject::invokeMethod(dm, [dm = QPointer<DevelopModel>(dm)] {
        if (dm) dm->magicEdit();
      }, Qt::QueuedConnection);
      break;
    case KeyAction::toggleShowBefore: dm->setShowBefore(!dm->showBefore()); break;
    case KeyAction::toggleClipping: dm->setShowClipping(!dm->showClipping()); break;
    case KeyAction::togglePeaking: dm->setShowFocusPeaking(!dm->showFocusPeaking()); break;
    default: return false;
  }
  return true;
}

void LibraryWindowModel::endPeek() {
  if (!peekRestore_) return;
  const BeforeAfterMode restore = *peekRestore_;
  // Cleared before the editor is told, so a call arriving from its signals finds nothing left to
  // restore. With split shown, a peek stores split and shows flip; leaving the editor restores
  // split, and a later key release returns at the first line.
  peekRestore_.reset();
  if (develop_ && develop_->beforeAfter() != restore) develop_->setBeforeAfter(restore);
}

}  // namespace zelto

#include "moc_library_window_model.cpp"
