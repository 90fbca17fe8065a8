/*
 * Ties command ids to the develop, cull, panel and batch models through ShellCommands. Handlers
 * carry out a command, the state source fills the undo fields of MenuState, and the checked source
 * answers for the check marks. The models' change signals call refresh(), so state that moves
 * outside a menu click reaches the menus too. The lambdas hold plain pointers, so the models must
 * live as long as the commands can be triggered.
 */
#include "app/shell/commands/develop_commands.h"

#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "app/cull/cull_model.h"
#include "app/develop/panels/adjustment_panel_model.h"
#include "app/develop/develop_model.h"
#include "app/presets/batch_edit_model.h"
#include "app/library/library_model.h"
#include "app/shell/commands/shell_commands.h"

namespace zelto {

namespace {

// Paste goes to the selection when it holds two or more photos, else to the
// cursor photo alone, else nowhere.
std::vector<ImageID> pasteTargets(const LibraryModel& library) {
  // One selected photo does not count as a selection: with photo A selected and the cursor on B,
  // the paste goes to B.
  const auto& selection = library.selection();
  if (selection.size() >= 2) return {selection.begin(), selection.end()};
  if (library.cursor()) return {*library.cursor()};
  return {};
}

// The Before / After submenu's items.
constexpr std::pair<const char*, BeforeAfterMode> kModeItems[] = {{"baOff", BeforeAfterMode::off},
                                                                  {"baFlip", BeforeAfterMode::flip},
                                                                  {"baSplit", BeforeAfterMode::split},
                                                                  {"baSide", BeforeAfterMode::sideBySide}};

void resetAllAdjustments(DevelopModel& d) {
  if (d.recipe() == EditRecipe::defaultRecipe()) return;  // no undo step for nothing
  // Must come before setRecipe(), or the undo step would hold the default recipe instead of the
  // one being replaced.
  d.pushUndo(d.recipe());
  d.setRecipe(EditRecipe::defaultRecipe());
}

}  // namespace

void wireDevelopCommands(ShellCommands& commands, LibraryModel& library, DevelopModel& develop,
                         AdjustmentPanelModel& panel, CullModel* cull, BatchEditModel* batch) {
  LibraryModel* l = &library;
  DevelopModel* d = &develop;
  commands.setMenuHandler("menuUndo", [l, d, cull] {
    // In the edit stage undo belongs to the editor alone; an empty editor history does not fall
    // through to the last cull action.
    if (l->isEditing()) {
      d->undo();
    } else if (cull && cull->undoEntry()) {
      cull->undoLastAction();
    }
  });
  commands.setMenuHandler("undo", [d] { d->undo(); });
  commands.setMenuHandler("redo", [d] { d->redo(); });
  commands.setMenuHandler("magic", [d] {
    // Queued, so the edit starts from the event loop after the handler has returned. The model may
    // be destroyed in between, which the QPointer detects.
    QMetaObject::invokeMethod(d, [d = QPointer<DevelopModel>(d)] {
      if (d) d->magicEdit();
    }, Qt::QueuedConnection);
  });
  commands.setMenuHandler("copySettings", [p = &panel] { p->setShowCopySheet(true); });
  // A paste is a batch: "Undo Paste Settings" takes it back from every
  // photo, and the open photo also has it as one editor undo step.
  commands.setMenuHandler("pasteSettings", [l, d, batch] {
    if (!batch) return d->pasteToPhotos(pasteTargets(*l));
    // With an empty clipboard nothing is started, so no batch is recorded.
    if (d->clipboard()) batch->pasteSettings(*d->clipboard(), d->clipboardScope(), pasteTargets(*l));
  });
  commands.setMenuHandler("resetSettings", [d] { resetAllAdjustments(*d); });
  commands.setMenuHandler("showBefore", [d] { d->setShowBefore(!d->showBefore()); });
  commands.setMenuHandler("beforeAfter", [d] { d->cycleBeforeAfter(); });
  for (const auto& [id, mode] : kModeItems) {
    // The handler outlives the loop, so it takes its own copy of the mode.
    commands.setMenuHandler(id, [d, mode = mode] { d->setBeforeAfter(mode); });
  }
  commands.setMenuHandler("clipping", [d] { d->setShowClipping(!d->showClipping()); });
  commands.setMenuHandler("peaking", [d] { d->setShowFocusPeaking(!d->showFocusPeaking()); });
  commands.setMenuHandler("guides", [d] { d->setShowGuides(!d->showGuides()); });

  commands.addStateSource([d, cull](MenuState& s) {
    s.undoStackEmpty = !d->canUndo();
    s.redoStackEmpty = !d->canRedo();
    // Left unset when there is no entry; menuItemState() reads the missing title as nothing to
    // undo and disables the item.
    if (cull && cull->undoEntry()) s.cullUndoTitle = cull->undoEntry()->title;
  });
  commands.setCheckedSource([d](std::string_view id) -> std::optional<bool> {
    for (const auto& [name, mode] : kModeItems) {
      if (id == name) return d->beforeAfter() == mode;
    }
    if (id == "showBefore") return d->showBefore();
    if (id == "clipping") return d->showClipping();
    if (id == "peaking") return d->showFocusPeaking();
    if (id == "guides") return d->showGuides();
    // Not one of this source's ids, which is different from an unchecked item.
    return std::nullopt;
  });
  for (auto signal : {&DevelopModel::historyChanged, &DevelopModel::beforeAfterChanged, &DevelopModel::toolsChanged}) {
    QObject::connect(d, signal, &commands, &ShellCommands::refresh);
  }
  if (cull) QObject::connect(cull, &CullModel::undoEntryChanged, &commands, &ShellCommands::refresh);
}

}  // namespace zelto
