// app/shell/commands/develop_commands.h: the editor's menu items and commands.
//
// Joins the Edit menu's undo and redo, the Adjust menu and the
// before/after and display switches to the develop model (and, outside
// the edit stage, the Edit menu's undo to the cull model's last action).
// Paste Settings runs as a batch of `batch` when there is one.
// Their enabled states and check marks follow those models.
//
// Example:
//   wireDevelopCommands(commands, library, develop, panel, &cull);
#pragma once

namespace zelto {

class AdjustmentPanelModel;
class BatchEditModel;
class CullModel;
class DevelopModel;
class LibraryModel;
class ShellCommands;

void wireDevelopCommands(ShellCommands& commands, LibraryModel& library, DevelopModel& develop,
                         AdjustmentPanelModel& panel, CullModel* cull, BatchEditModel* batch = nullptr);

}  // namespace zelto
