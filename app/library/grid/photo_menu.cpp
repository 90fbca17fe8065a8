/*
 * Builds the context menu as a tree of plain values from one PhotoMenuInputs, without touching the
 * library itself. photoMenuEntries appends from top to bottom, so the order of its calls is the
 * order of the menu, and small helpers fill the longer submenus. Some unmet conditions leave an
 * entry out, others keep it but disable it. The command strings are a contract with
 * PhotoMenuModel, which parses them, so both sides must change together.
 */
#include "app/library/grid/photo_menu.h"

#include <cmath>

namespace zelto {

namespace {

using Kind = PhotoMenuEntry::Kind;

PhotoMenuEntry item(std::string title, std::string command, bool enabled = true) {
  return {Kind::item, std::move(title), enabled, std::move(command), {}};
}
PhotoMenuEntry separator() { return {Kind::separator, {}, true, {}, {}}; }
PhotoMenuEntry submenu(std::string title, std::vector<PhotoMenuEntry> children, bool enabled = true) {
  return {Kind::submenu, std::move(title), enabled, {}, std::move(children)};
}

std::vector<PhotoMenuEntry> ratingItems() {
  std::vector<PhotoMenuEntry> items{item("No Rating", "rating:0")};
  std::string stars;
  // stars grows by one character per pass, so r = 3 gives three stars and the command "rating:3".
  for (int r = 1; r <= 5; ++r) {
    stars += "\u2605";
    items.push_back(item(stars, "rating:" + std::to_string(r)));
  }
  return items;
}

std::vector<PhotoMenuEntry> mergeItems(const PhotoMenuInputs::Merge& m) {
  // With one target, or while a merge is running, both merge entries stay in the menu but are
  // disabled.
  const bool canMerge = m.targets > 1 && !m.running;
  std::vector<PhotoMenuEntry> items{
      item("HDR\u2026", "merge:hdr", canMerge), item("Panorama\u2026", "merge:panorama", canMerge), separator(),
      item(m.scanning ? "Looking for Brackets\u2026" : "Find Exposure Brackets", "findBrackets",
           !m.scanning && !m.running)};
  if (!m.suggestionTitles.empty()) items.push_back(separator());
  // The command carries the index, not the title, so suggestions with equal titles stay distinct.
  // The number is meaningful only while the suggestion list keeps its order.
  for (std::size_t i = 0; i < m.suggestionTitles.size(); ++i) {
    items.push_back(item(m.suggestionTitles[i], "suggestion:" + std::to_string(i)));
  }
  return items;
}

}  // namespace

std::vector<std::pair<ColorLabel, std::string>> labelMenuItems() {
  return {{ColorLabel::red, "Red"},   {ColorLabel::yellow, "Yellow"}, {ColorLabel::green, "Green"},
          {ColorLabel::blue, "Blue"}, {ColorLabel::purple, "Purple"}};
}

std::vector<PhotoMenuEntry> photoMenuEntries(const PhotoMenuInputs& in) {
  std::vector<PhotoMenuEntry> m{item("Open", "open"), item("Edit", "edit"), separator()};
  if (in.inGroup) {
    m.push_back(item("Compare", "compare"));
    m.push_back(item("Survey", "survey"));
    m.push_back(separator());
  }
  m.push_back(submenu("Rating", ratingItems()));
  m.push_back(submenu("Flag", {item("Pick", "flag:pick"), item("Reject", "flag:reject"),
                               item("Clear Flag", "flag:none")}));
  std::vector<PhotoMenuEntry> labels;
  // The title doubles as the command's argument, as in "label:Red". labelFromTitle searches this
  // same list, so a renamed title still matches.
  for (const auto& [label, title] : labelMenuItems()) labels.push_back(item(title, "label:" + title));
  labels.push_back(item("No Label", "label:none"));
  m.push_back(submenu("Colour Label", std::move(labels)));
  std::vector<PhotoMenuEntry> collections;
  for (const auto& [id, name] : in.manualCollections) {
    collections.push_back(item(name, "collection:" + std::to_string(id)));
  }
  if (collections.empty()) collections.push_back(item("No collections yet", "", false));
  m.push_back(submenu("Add to Collection", std::move(collections)));
  m.push_back(separator());
  if (in.isEditing) m.push_back(item("Copy Edits\u2026", "copyEdits"));
  m.push_back(item("Paste Edits", "pasteEdits"));
  const bool batch = in.hasBatchEditing;
  // photoCount counts the whole list, so one selected photo among 40 leaves this enabled when
  // batch editing is available.
  m.push_back(item("Sync Settings\u2026", "syncSettings", batch && in.photoCount > 1));
  m.push_back(separator());
  m.push_back(item("Match Look\u2026", "matchLook", batch));
  m.push_back(item("Match Look of Selection to Reference\u2026", "matchLookSelection", batch && in.inGroup));
  m.push_back(item(in.inGroup ? "Magic Edit Selection" : "Magic Edit", "magicEdit", batch));
  m.push_back(item("Apply Rules to Selection", "applyRules", batch));
  m.push_back(separator());
  m.push_back(item("Stack Selection", "stack", in.inGroup));
  m.push_back(item("Unstack", "unstack"));
  // An absent merge state drops the submenu. Outside a group it is present but disabled, whatever
  // mergeItems enabled inside it.
  if (in.merge) m.push_back(submenu("Merge", mergeItems(*in.merge), in.inGroup));
  m.push_back(separator());
  m.push_back(item("Show in Files", "showInFiles"));
  m.push_back(item("Export\u2026", "export"));
  return m;
}

// The span is rounded to a whole number, halves away from zero: 3.67 gives "4 EV" and 2.5 gives "3
// EV". The integer cast keeps std::to_string from printing decimals.
std::string bracketSuggestionTitle(std::size_t shots, const std::string& firstName, double evSpan) {
  return "HDR: " + std::to_string(shots) + " shots from " + firstName + " (" +
         std::to_string(static_cast<long long>(std::round(evSpan))) + " EV)\u2026";
}

}  // namespace zelto
