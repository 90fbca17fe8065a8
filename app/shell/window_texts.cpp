/*
 * Derives the library window's texts and column state from the arguments alone, so the caller asks
 * again after a change and keeps the result itself. In titleText the mode decides first and the
 * scope is the fallback. columnsAfterModeChange carries its memory in the ColumnState it takes and
 * returns.
 */
#include "app/shell/window_texts.h"

namespace zelto {

namespace {

// Trailing slashes go first but one character stays, so "/photos/2024//" gives "2024" and the root
// "/" stays "/" instead of becoming empty.
std::string lastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

bool isViewer(LibraryMode m) {
  return m == LibraryMode::loupe || m == LibraryMode::compare || m == LibraryMode::survey;
}

std::string photos(std::size_t n) { return n == 1 ? "1 photo" : std::to_string(n) + " photos"; }

}  // namespace

std::string titleText(const TitleInputs& in) {
  // A loupe whose file name is not known falls through to the scope's title.
  if (in.mode == LibraryMode::loupe && in.cursorFileName) return *in.cursorFileName;
  if (in.mode == LibraryMode::compare) return "Compare";
  if (in.mode == LibraryMode::survey) return "Survey";
  switch (in.scope.kind) {
    case LibraryScope::Kind::folder:
      if (in.folderAliases) {
        // The lookup takes the path before trailing slashes are cut, so an alias key must match it
        // exactly.
        if (auto it = in.folderAliases->find(in.scope.path); it != in.folderAliases->end()) {
          return it->second;
        }
      }
      return lastComponent(in.scope.path);
    case LibraryScope::Kind::collection:
      if (in.collections) {
        for (const CollectionInfo& c : *in.collections) {
          if (c.id.rawValue == in.scope.id) return c.name;
        }
      }
      return "Collection";
    case LibraryScope::Kind::keyword: return "Keyword";
    case LibraryScope::Kind::all: return "All Photographs";
    case LibraryScope::Kind::lastImport: return "Last Import";
  }
  return "All Photographs";
}

std::string statusText(const StatusInputs& in) {
  switch (in.mode) {
    case LibraryMode::grid: {
      std::string text = photos(in.count);
      if (in.selectionCount >= 2) text += ", " + std::to_string(in.selectionCount) + " selected";
      return text;
    }
    case LibraryMode::loupe:
      if (!in.cursorIndex) return "";
      return std::to_string(*in.cursorIndex + 1) + " of " + std::to_string(in.count);
    case LibraryMode::compare: return "Two photos";
    case LibraryMode::survey: return std::to_string(in.surveyCount) + " photos";
    case LibraryMode::cull: return in.cullStatus.value_or("Cull");
  }
  return "";
}

ColumnState columnsAfterModeChange(ColumnState state, LibraryMode from, LibraryMode to) {
  // Only crossing between browsing and viewer modes changes the columns. Loupe to compare leaves
  // beforeViewer alone, so what was saved on entering survives until grid or cull.
  if (!isViewer(from) && isViewer(to)) {
    state.beforeViewer = state.shown;
    state.shown = Columns::detailOnly;
  } else if (isViewer(from) && !isViewer(to)) {
    state.shown = state.beforeViewer;
  }
  return state;
}

const char* modeName(LibraryMode mode) {
  switch (mode) {
    case LibraryMode::grid: return "grid";
    case LibraryMode::loupe: return "loupe";
    case LibraryMode::compare: return "compare";
    case LibraryMode::survey: return "survey";
    case LibraryMode::cull: return "cull";
  }
  return "grid";
}

}  // namespace zelto
