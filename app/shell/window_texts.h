// app/shell/window_texts.h: the library window's title, status line and columns.
//
// The title names what the window shows: the photo in the loupe, "Compare"
// or "Survey", else the scope ("All Photographs", "Last Import", a folder's
// alias or last path component, a collection's name, "Keyword"). The status
// line counts: "240 photos, 3 selected" in the grid, "12 of 240" in the
// loupe, "Two photos" in compare, the survey's size, cull mode's own line.
// Viewer modes (loupe, compare, survey) hide the sidebar; going back to a
// browsing mode (grid, cull) restores what was shown before.
//
// Example:
//   statusText({.mode = LibraryMode::grid, .count = 240, .selectionCount = 3})
//   // "240 photos, 3 selected"
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/library/logic/library_types.h"
#include "catalog/catalog_types.h"

namespace zelto {

struct TitleInputs {
  LibraryMode mode = LibraryMode::grid;
  std::optional<std::string> cursorFileName;  // the cursor photo's file name, when known
  LibraryScope scope;
  const std::map<std::string, std::string>* folderAliases = nullptr;
  const std::vector<CollectionInfo>* collections = nullptr;
};

std::string titleText(const TitleInputs& in);

struct StatusInputs {
  LibraryMode mode = LibraryMode::grid;
  std::size_t count = 0;                     // photos in the list
  std::size_t selectionCount = 0;
  std::optional<std::size_t> cursorIndex;    // from 0; none without a cursor in the list
  std::size_t surveyCount = 0;
  std::optional<std::string> cullStatus;     // cull mode's status line
};

std::string statusText(const StatusInputs& in);

/// Which split-view columns are shown.
enum class Columns { all, detailOnly };

struct ColumnState {
  Columns shown = Columns::all;
  Columns beforeViewer = Columns::all;  // restored when a viewer mode is left
  bool operator==(const ColumnState&) const = default;
};

/// The columns after the mode changed from `from` to `to`.
ColumnState columnsAfterModeChange(ColumnState state, LibraryMode from, LibraryMode to);

/// "grid", "loupe", "compare", "survey", "cull".
const char* modeName(LibraryMode mode);

}  // namespace zelto
