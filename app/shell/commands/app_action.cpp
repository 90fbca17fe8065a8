/*
 * Builds the list of commands in two passes. The first turns two constant tables, a 0 to 5 rating
 * loop and the manual collections into entries holding only data, dropping fixed commands the
 * build does not cover. The second walks that list and binds closures over the library model,
 * finding each by the entry's id: an exact match in a map, else a prefix whose remainder carries
 * the argument. The id strings are thus the only link between the passes, and a changed spelling
 * has to change in both.
 */
#include "app/shell/commands/app_action.h"

#include <array>
#include <map>

#include "app/library/library_model.h"
#include "app/shell/commands/library_flow.h"

namespace zelto {

namespace {

using F = Feature;

// One row of the fixed table. The strings are literals, copied into std::string when a row becomes
// an AppAction. A row carries no action; that is found later through its id.
struct Fixed {
  const char* id;
  const char* title;
  const char* hint;
  Features needs;
};

// The fixed commands, in palette order.
const Fixed kFixed[] = {
    {"import", "Import Folder…", "Ctrl+Shift+I", {}},
    {"export", "Export…", "Ctrl+Shift+E", F::exportDialog},
    {"stack", "Stack Selection", "Ctrl+G", {}},
    {"unstack", "Unstack Selection", "Ctrl+Shift+G", {}},
    {"autostack", "Auto-Stack Bursts (3 s)", "", {}},
    {"collapse", "Toggle Collapsed Stacks", "", {}},
    {"cull", "Cull", "G", F::cullView},
    {"info", "Toggle Info Panel", "I", F::infoPanel},
    {"grid", "Back to Library", "Esc", F::gridView | F::loupeView},
    {"loupe", "Open Photo", "Return", F::loupeView},
    {"zoom", "Toggle Zoom", "Z", F::loupeView},
    {"mergeHDR", "Merge to HDR…", "", F::merge},
    {"mergePano", "Merge to Panorama…", "", F::merge},
    {"compare", "Compare Selected Photos", "Shift+C", F::compareView},
    {"survey", "Survey Selected Photos", "N", F::surveyView},
    {"develop", "Edit Photo", "E", F::develop},
    {"copySettings", "Copy Develop Settings…", "Ctrl+Alt+C", F::develop},
    {"pasteSettings", "Paste Develop Settings", "Ctrl+Alt+V", F::develop},
    {"syncSettings", "Sync Settings…", "Ctrl+Shift+S", F::batch},
    {"matchLook", "Match Look…", "", F::batch},
    {"matchLookSelection", "Match Look of Selection to Reference…", "", F::batch},
    {"magicSelection", "Magic Edit Selection", "", F::batch},
    {"applyRules", "Apply Rules to Selection", "", F::batch},
    {"undoBatch", "Undo Last Batch Edit", "Ctrl+Alt+Z", F::batch},
    {"resetSettings", "Reset Develop Settings", "Ctrl+Alt+R", F::develop},
    {"beforeAfter", "Cycle Before / After", "\\", F::develop},
    {"baSplit", "Before / After: Split View", "", F::develop},
    {"baSide", "Before / After: Side by Side", "", F::develop},
    {"clipping", "Toggle Clipping Warnings", "J", F::develop},
    {"peaking", "Toggle Focus Peaking", "F", F::develop},
    {"softProof", "Toggle Soft Proof", "", F::develop},
    {"gamutWarning", "Toggle Gamut Warning", "", F::develop},
    {"undo", "Undo Develop Change", "Ctrl+Z", F::develop},
    {"redo", "Redo Develop Change", "Ctrl+Shift+Z", F::develop},
    {"selectAll", "Select All", "Ctrl+A", {}},
    {"pick", "Flag as Pick", "P", {}},
    {"reject", "Flag as Reject", "X", {}},
    {"unflag", "Clear Flag", "U", {}},
};

// One colour label. `name` does double duty: "Red" gives both the id "labelRed" and the title
// "Label Red", so renaming a label also changes its command id.
struct LabelCommand {
  const char* hint;
  ColorLabel label;
  const char* name;
};
constexpr std::array<LabelCommand, 4> kLabels = {{{"6", ColorLabel::red, "Red"},
                                                   {"7", ColorLabel::yellow, "Yellow"},
                                                   {"8", ColorLabel::green, "Green"},
                                                   {"9", ColorLabel::blue, "Blue"}}};

// Gives "Clear Rating" for 0, "Rate 1 Star" for 1 and "Rate 3 Stars" for 3.
std::string ratingTitle(int n) {
  if (n == 0) return "Clear Rating";
  return "Rate " + std::to_string(n) + " Star" + (n == 1 ? "" : "s");
}

// The actions of the commands the library model carries out itself.
std::map<std::string, std::function<void()>> libraryActions(LibraryModel& m) {
  // The closures copy this pointer, so the model must outlive every action made from it. Toggles
  // read the model's state when they run, not when the list is built.
  LibraryModel* l = &m;
  return {
      {"import", [l] { l->setShowImporter(true); }},
      {"export", [l] { l->setExportRequested(true); }},
      {"stack", [l] { l->stackSelection(); }},
      {"unstack", [l] { l->unstackSelection(); }},
      {"autostack", [l] { l->autoStackBursts(3.0); }},
      // The setter reloads the list when the value changes.
      {"collapse", [l] { l->setCollapseStacks(!l->collapseStacks()); }},
      {"cull", [l] { enterCull(*l); }},
      {"info", [l] { l->setShowInfo(!l->showInfo()); }},
      {"grid", [l] { backToGrid(*l); }},
      {"loupe", [l] { openLoupe(*l); }},
      {"zoom", [l] { l->toggleZoom(); }},
      {"develop", [l] { l->enterEdit(std::nullopt, true); }},  // the menu's item also leaves
      {"compare", [l] { l->compare(); }},
      {"survey", [l] { l->survey(); }},
      {"selectAll", [l] { selectAll(*l); }},
      {"pick", [l] { l->setFlagOnTargets(Flag::pick); }},
      {"reject", [l] { l->setFlagOnTargets(Flag::reject); }},
      {"unflag", [l] { l->setFlagOnTargets(Flag::none); }},
      {"labelNone", [l] { l->setLabel(ColorLabel::none); }},
      {"removeFromCollection", [l] { l->removeTargetsFromCollection(); }},
      {"showAll", [l] { l->setScope(LibraryScope::all()); }},
  };
}

}  // namespace

std::vector<AppAction> vocabulary(const std::vector<CollectionInfo>& manualCollections,
                                  Features built) {
  std::vector<AppAction> out;
  for (const Fixed& f : kFixed) {
    // `perform` stays empty here; AppAction::all fills it in.
    if (built.covers(f.needs)) out.push_back({f.id, f.title, f.hint, f.needs, {}});
  }
  for (int n = 0; n <= 5; ++n) {
    out.push_back({"rate" + std::to_string(n), ratingTitle(n), std::to_string(n), {}, {}});
  }
  for (const LabelCommand& c : kLabels) {
    out.push_back({std::string("label") + c.name, std::string("Label ") + c.name, c.hint, {}, {}});
  }
  out.push_back({"labelNone", "Clear Label", "", {}, {}});
  out.push_back({"removeFromCollection", "Remove from Collection", "", {}, {}});
  for (const CollectionInfo& c : manualCollections) {
    // The row id goes into the command id, so two collections of the same name still get distinct
    // commands.
    out.push_back({"addTo" + std::to_string(c.id.rawValue), "Add to Collection: " + c.name, "", {}, {}});
  }
  out.push_back({"showAll", "Show All Photographs", "", {}, {}});
  return out;
}

std::vector<AppAction> AppAction::all(LibraryModel& library, Features built) {
  std::vector<AppAction> list = vocabulary(library.manualCollections(), built);
  auto actions = libraryActions(library);
  LibraryModel* l = &library;
  for (AppAction& a : list) {
    // The exact lookup has to come before the prefixes: "labelNone" also starts with "label", but
    // matches no name in kLabels and would end up without an action. An id that no branch matches,
    // such as "mergeHDR", keeps an empty `perform`, and calling that throws
    // std::bad_function_call.
    if (auto it = actions.find(a.id); it != actions.end()) {
      a.perform = it->second;
    } else if (a.id.starts_with("rate")) {
      // Reads one digit only ("rate3" gives 3), which suffices while ratings stay below 10.
      int n = a.id.back() - '0';
      a.perform = [l, n] { l->setRating(n); };
    } else if (a.id.starts_with("label")) {
      for (const LabelCommand& c : kLabels) {
        if (a.id == std::string("label") + c.name) a.perform = [l, label = c.label] { l->setLabel(label); };
      }
    } else if (a.id.starts_with("addTo")) {
      // Skips the five characters of "addTo": "addTo42" gives row id 42. std::stoll throws if no
      // number follows, so other ids must not begin with this prefix.
      CollectionID id{std::stoll(a.id.substr(5))};
      a.perform = [l, id] { l->addTargetsToCollection(id); };
    }
  }
  return list;
}

// Goes by prefix, so a new command whose id begins with "rate" would join this submenu too.
bool inRatingMenu(const AppAction& a) { return a.id.starts_with("rate"); }

bool inFlagMenu(const AppAction& a) { return a.id == "pick" || a.id == "reject" || a.id == "unflag"; }

}  // namespace zelto
