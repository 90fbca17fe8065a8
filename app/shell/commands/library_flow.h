// app/shell/commands/library_flow.h: the library model's moves between modes, as
// the menus, commands and keys of the shell ask for them.
//
// Each is a short sequence of the library model's own setters; none waits
// on anything.
//
// Example:
//   openLoupe(library);   // loupe mode on the cursor photo, if there is one
#pragma once

namespace zelto {

class LibraryModel;

/// Loupe mode when there is a cursor photo; nothing otherwise.
void openLoupe(LibraryModel& library);

/// Grid mode; leaves the edit stage (also when already in the grid).
void backToGrid(LibraryModel& library);

/// Cull mode when the photo list is not empty; nothing otherwise.
void enterCull(LibraryModel& library);

/// Every photo of the list selected.
void selectAll(LibraryModel& library);

}  // namespace zelto
