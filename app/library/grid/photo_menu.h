// app/library/grid/photo_menu.h: the entries of a photo's context menu.
//
// The menu is built anew for every right click from the library's current
// state; each entry names one command, which `PhotoMenuModel` runs. This
// file holds the rules only (which entries, in which order, enabled or
// not), as plain values, so they can be checked as a table.
//
// Commands: "open", "edit", "compare", "survey", "rating:N", "flag:pick",
// "flag:reject", "flag:none", "label:<case>", "collection:<row id>",
// "copyEdits", "pasteEdits", "syncSettings", "matchLook",
// "matchLookSelection", "magicEdit", "applyRules", "stack", "unstack",
// "merge:hdr", "merge:panorama", "findBrackets", "suggestion:<index>",
// "showInFiles", "export"; an empty command does nothing.
//
// Example:
//   auto entries = photoMenuEntries({.inGroup = true, .photoCount = 40});
//   entries[3].title   // "Compare"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_types.h"

namespace zelto {

struct PhotoMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string title;
  bool enabled = true;
  std::string command;
  std::vector<PhotoMenuEntry> children;
  bool operator==(const PhotoMenuEntry&) const = default;
};

/// What the menu of one click is built from.
struct PhotoMenuInputs {
  bool inGroup = false;      // the photo is one of two or more selected
  bool isEditing = false;    // the edit stage is shown
  std::int64_t photoCount = 0;  // photos in the list
  std::vector<std::pair<std::int64_t, std::string>> manualCollections;  // row id, name
  bool hasBatchEditing = false;  // the batch edit commands can run
  struct Merge {
    std::int64_t targets = 0;
    bool running = false;
    bool scanning = false;
    std::vector<std::string> suggestionTitles;
  };
  std::optional<Merge> merge;  // none: no merge entry
};

std::vector<PhotoMenuEntry> photoMenuEntries(const PhotoMenuInputs& in);

/// The title of a bracket suggestion: "HDR: 3 shots from A.CR3 (4 EV)…".
std::string bracketSuggestionTitle(std::size_t shots, const std::string& firstName, double evSpan);

/// The label cases in menu order with their titles ("Red" … "Purple").
std::vector<std::pair<ColorLabel, std::string>> labelMenuItems();

}  // namespace zelto
