// app/library/logic/library_types.h: the values the library model is made of.
//
// Plain values without Qt, shared by the model and the logic beside it:
// the view modes, the scope of the photo list, the pick/reject filter, the
// capture-day runs of the grid and the few records the model hands to its
// views (keyword tree items, smart-rule editor requests, offline notices).
//
// Example:
//   LibraryScope s = LibraryScope::folder("/photos/2024");
//   fromRawValue("Hide rejects") == FlagFilter::unrejected
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_types.h"
#include "catalog/keywords.h"
#include "catalog/smart_rules.h"

namespace zelto {

/// Which library view is shown.
enum class LibraryMode { grid, loupe, compare, survey, cull };

/// What the photo list shows.
struct LibraryScope {
  enum class Kind { all, lastImport, folder, collection, keyword };
  Kind kind = Kind::all;
  std::string path;        // folder
  std::int64_t id = 0;     // collection or keyword row id

  static LibraryScope all() { return {}; }
  static LibraryScope lastImport() { return {Kind::lastImport, {}, 0}; }
  static LibraryScope folder(std::string p) { return {Kind::folder, std::move(p), 0}; }
  static LibraryScope collection(CollectionID c) { return {Kind::collection, {}, c.rawValue}; }
  static LibraryScope keyword(KeywordID k) { return {Kind::keyword, {}, k.rawValue}; }
  bool operator==(const LibraryScope&) const = default;
};

/// The pick/reject filter of the photo list.
enum class FlagFilter { all, picks, unrejected, rejects };

/// "All", "Picks", "Hide rejects", "Rejects".
std::string_view rawValue(FlagFilter f);
/// The filter whose raw text is exactly `text`, else nullopt.
std::optional<FlagFilter> flagFilterFromRawValue(std::string_view text);
/// The flags a query asks for (empty: no flag condition).
std::set<Flag> flagsOf(FlagFilter f);

/// One run of photos taken on the same calendar day.
struct DayGroup {
  std::int64_t start = 0;
  std::int64_t count = 0;
  std::optional<std::int64_t> day;  // year * 10000 + month * 100 + day; none without date
  bool operator==(const DayGroup&) const = default;
};

/// One keyword of the sidebar's tree with its children.
struct KeywordItem {
  KeywordNode node;
  std::vector<KeywordItem> children;
  bool operator==(const KeywordItem&) const = default;
  /// The items of `roots`, children converted the same way, order kept.
  static std::vector<KeywordItem> fromNodes(const std::vector<KeywordNode>& roots);
};

/// A request to open the smart-rule editor.
struct SmartEditorRequest {
  std::string id;  // fresh UUID per request
  std::optional<CollectionID> collectionID;  // absent for a new smart collection
  std::string name;
  SmartRuleGroup rules;
  bool operator==(const SmartEditorRequest&) const = default;
};

/// An action stopped because the photos' originals are on a volume that is not connected.
struct OfflineNotice {
  std::string id;      // fresh UUID per notice
  std::string action;  // "export" or "edit"
  std::int64_t count = 0;
  std::optional<std::string> volumeName;
  std::optional<std::string> volumeRoot;
  bool operator==(const OfflineNotice&) const = default;
};

/// What metadata editing changed in keywords (paths with "|" between levels).
struct KeywordEdit {
  std::vector<std::string> appendKeywords;
  std::vector<std::string> removeKeywords;
  bool clearKeywords = false;
};

}  // namespace zelto
