// app/library/logic/photo_list_query.h: from the library's list settings to catalog queries.
//
// The photo list is defined by its scope, filters, sort and search text;
// `photoListQuery` turns them into the catalog's `ImageQuery`, and
// `smartRulesFromFilter` into the rules of a smart collection that keeps
// the same filter. Search text and names are trimmed of spaces and tabs
// only (a line break stays part of a name). `placeSuggestions` picks the
// places whose words begin with every typed word, ignoring case and
// diacritics.
//
// Example:
//   ListSettings s;  s.minRating = 3;  s.searchText = "  alps ";
//   ImageQuery q = photoListQuery(s);  // minRating 3, text "alps"
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/library/logic/library_types.h"
#include "catalog/catalog_types.h"
#include "catalog/places.h"
#include "catalog/smart_rules.h"

namespace zelto {

struct ListSettings {
  LibraryScope scope;
  std::optional<double> lastImportStart;  // seconds since 1970
  std::string searchText;
  std::int64_t minRating = 0;
  FlagFilter flagFilter = FlagFilter::all;
  ImageSortKey sortKey = ImageSortKey::captureTime;
  bool ascending = true;
  bool collapseStacks = false;
  std::set<StackID> expandedStacks;
};

/// `text` without spaces and tabs at either end (line breaks are kept).
std::string trimSpacesAndTabs(std::string_view text);

/// The catalog query of the settings.
ImageQuery photoListQuery(const ListSettings& settings);

/// The query of the rating, flag and search filters alone, over every
/// photo (no scope, stacks or sort); none when they filter nothing.
std::optional<ImageQuery> filterOnlyQuery(const ListSettings& settings);

/// Rules that reproduce the filter: rating, flags, folder or keyword scope
/// and the search text (as a file-name condition, the only text condition
/// the rule language has). Sort, stacks and other scopes are not carried.
SmartRuleGroup smartRulesFromFilter(const ListSettings& settings);

/// The places matching `text` (see the file comment), at most `limit`.
std::vector<PlaceCount> placeSuggestions(std::string_view text,
                                         const std::vector<PlaceCount>& places,
                                         std::size_t limit);

}  // namespace zelto
