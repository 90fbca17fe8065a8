// app/shell/commands/app_action.h: the command vocabulary.
//
// One `AppAction` per named command: a stable `id`, the `title` the
// command palette lists and searches, a key `hint` (Qt's portable key
// sequence text, "Ctrl+Shift+I", "Shift+C", "Esc"; empty for none; shown
// through QKeySequence's native text) and `perform`. The list holds the
// fixed commands, then "rate0" to "rate5", the four label commands,
// "labelNone", "removeFromCollection", one "addTo<row id>" per manual
// collection and "showAll". A command whose model or view this build lacks
// is not in the list. The list is built afresh on every call (collection
// names change), and `perform` runs on the GUI thread: commands that
// write the catalog start their work and return at once.
//
// Example:
//   for (const AppAction& a : AppAction::all(library, builtFeatures()))
//     if (a.id == "rate3") a.perform();
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/commands/shell_features.h"
#include "catalog/catalog_types.h"

namespace zelto {

class LibraryModel;

struct AppAction {
  std::string id;
  std::string title;
  std::string hint;               // portable key sequence text; empty for none
  Features needs;                 // what the command acts on
  std::function<void()> perform;  // empty in `vocabulary` lists

  /// The commands for `library`, with their actions.
  static std::vector<AppAction> all(LibraryModel& library, Features built);
};

/// The commands with `built` and these manual collections, without actions.
std::vector<AppAction> vocabulary(const std::vector<CollectionInfo>& manualCollections,
                                  Features built);

/// Menu submenus taken from the vocabulary: "rate…" commands, and the flag commands.
bool inRatingMenu(const AppAction& a);
bool inFlagMenu(const AppAction& a);

}  // namespace zelto
