#include "app/shell/commands/library_flow.h"

#include "app/library/library_model.h"

namespace zelto {

void openLoupe(LibraryModel& library) { library.openLoupe(); }

void backToGrid(LibraryModel& library) {
  // The mode setter runs syncEditingToMode on every assignment.
  library.setMode(LibraryMode::grid);
}

void enterCull(LibraryModel& library) {
  if (!library.ids().empty()) library.setMode(LibraryMode::cull);
}

void selectAll(LibraryModel& library) {
  library.setSelection({library.ids().begin(), library.ids().end()});
}

}  // namespace zelto
