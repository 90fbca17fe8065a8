/*
 * Translates the list settings into a catalog query or into smart rules, and suggests places for
 * typed text. Both translations skip a rating below 1 and a blank search text, and they trim that
 * text the same way. Suggestions first rule out a text that is already a place name, then match
 * word beginnings.
 */
#include "app/library/logic/photo_list_query.h"

#include <utf8proc.h>

#include <cstdlib>
#include <limits>

#include "platform/core/unicode.h"

namespace zelto {

std::string trimSpacesAndTabs(std::string_view text) {
  // Line ends are not blank here and stop the trimming: " \talps\n " becomes "alps\n".
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

ImageQuery photoListQuery(const ListSettings& s) {
  ImageQuery q;
  if (s.minRating >= 1) q.minRating = s.minRating;
  q.flags = flagsOf(s.flagFilter);
  q.sortKey = s.sortKey;
  q.ascending = s.ascending;
  switch (s.scope.kind) {
    case LibraryScope::Kind::folder: q.folderPath = s.scope.path; break;
    case LibraryScope::Kind::collection: q.collectionID = CollectionID{s.scope.id}; break;
    case LibraryScope::Kind::keyword: q.keywordIDs = {KeywordID{s.scope.id}}; break;
    case LibraryScope::Kind::lastImport:
      // The bound is set even when no import start is known; left empty, the query would equal
      // that of the whole library.
      q.importedSince = s.lastImportStart.value_or(std::numeric_limits<double>::max());
      break;
    case LibraryScope::Kind::all: break;
  }
  std::string text = trimSpacesAndTabs(s.searchText);
  if (!text.empty()) q.text = std::move(text);
  // Expanded stacks are copied only while stacks collapse, so otherwise a leftover set does not
  // make two queries unequal.
  if (s.collapseStacks) {
    q.collapseStacks = true;
    q.expandedStacks = s.expandedStacks;
  }
  return q;
}

std::optional<ImageQuery> filterOnlyQuery(const ListSettings& s) {
  // Scope, sorting and stacks stay at their defaults here, so only search text, rating and flags
  // can make a difference.
  ListSettings filters;
  filters.searchText = s.searchText;
  filters.minRating = s.minRating;
  filters.flagFilter = s.flagFilter;
  ImageQuery q = photoListQuery(filters);
  // Comparing finished queries rather than settings makes a rating of 0 or a search of spaces
  // count as no filter.
  if (q == photoListQuery(ListSettings{})) return std::nullopt;
  return q;
}

SmartRuleGroup smartRulesFromFilter(const ListSettings& s) {
  SmartRuleGroup rules;
  if (s.minRating >= 1) rules.conditions.push_back(SmartCondition::rating(Comparison::atLeast, s.minRating));
  switch (s.flagFilter) {
    case FlagFilter::all: break;
    case FlagFilter::picks: rules.conditions.push_back(SmartCondition::flag(Flag::pick)); break;
    case FlagFilter::rejects: rules.conditions.push_back(SmartCondition::flag(Flag::reject)); break;
    // The two flags are alternatives and need an "any" group of their own; among the outer
    // conditions both would have to hold at once.
    case FlagFilter::unrejected:
      rules.groups.push_back({SmartRuleGroup::Match::any,
                              {SmartCondition::flag(Flag::none), SmartCondition::flag(Flag::pick)},
                              {}});
      break;
  }
  // A collection or last-import scope adds no condition, so the rules then hold the filters alone.
  if (s.scope.kind == LibraryScope::Kind::folder) {
    rules.conditions.push_back(SmartCondition::inFolder(s.scope.path, true));
  } else if (s.scope.kind == LibraryScope::Kind::keyword) {
    rules.conditions.push_back(SmartCondition::keyword(KeywordID{s.scope.id}, true));
  }
  std::string text = trimSpacesAndTabs(s.searchText);
  if (!text.empty()) rules.conditions.push_back(SmartCondition::fileNameContains(std::move(text)));
  return rules;
}

namespace {

// Case-folded, decomposed, marks stripped: "Zürich" and "zurich" compare equal.
std::string folded(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_DECOMPOSE |
                                                UTF8PROC_STRIPMARK);
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                        static_cast<utf8proc_ssize_t>(text.size()), &out, options);
  // A negative count means the text could not be mapped, for instance invalid UTF-8, and it is
  // then compared unfolded. On success the buffer belongs to the caller, hence the `free` below.
  if (n < 0) return std::string(text);
  std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

// Split at white space (line ends included) and commas, empty pieces dropped.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',') {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

std::vector<PlaceCount> placeSuggestions(std::string_view text, const std::vector<PlaceCount>& places,
                                         std::size_t limit) {
  std::string trimmed = trimSpacesAndTabs(text);
  std::vector<PlaceCount> out;
  if (trimmed.empty()) {
    for (const PlaceCount& p : places) {
      if (out.size() >= limit) break;
      out.push_back(p);
    }
    return out;
  }
  const std::string caseless = caseFold(trimmed);
  for (const PlaceCount& p : places) {
    // Checked over the whole list before matching starts, so a complete name also hides other
    // places that would match.
    if (caseFold(p.place) == caseless) return {};  // the text already names a place
  }
  const std::string wanted = folded(trimmed);
  std::vector<std::string> tokens = words(wanted);
  for (const PlaceCount& p : places) {
    if (out.size() >= limit) break;
    std::vector<std::string> placeWords = words(folded(p.place));
    bool all = true;
    // Each token must begin some word of the place, in any order: "sw, zü" folds to "sw" and "zu",
    // which begin "switzerland" and "zurich". A text of commas alone has no tokens, so `all` stays
    // true and places are listed up to the limit.
    for (const std::string& t : tokens) {
      bool found = false;
      for (const std::string& w : placeWords) found = found || w.starts_with(t);
      all = all && found;
    }
    if (all) out.push_back(p);
  }
  return out;
}

}  // namespace zelto
