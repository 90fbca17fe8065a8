/*
 * Maps the flag filter to its text and to the flags a query asks for, and converts keyword trees
 * into items.
 */
#include "app/library/logic/library_types.h"

namespace zelto {

std::string_view rawValue(FlagFilter f) {
  switch (f) {
    case FlagFilter::all: return "All";
    case FlagFilter::picks: return "Picks";
    case FlagFilter::unrejected: return "Hide rejects";
    case FlagFilter::rejects: return "Rejects";
  }
  return "All";
}

std::optional<FlagFilter> flagFilterFromRawValue(std::string_view text) {
  // Parsing compares against `rawValue`, so each text is spelled once; a filter left out of this
  // list could be written but not read back.
  for (FlagFilter f : {FlagFilter::all, FlagFilter::picks, FlagFilter::unrejected, FlagFilter::rejects}) {
    if (rawValue(f) == text) return f;
  }
  return std::nullopt;
}

std::set<Flag> flagsOf(FlagFilter f) {
  switch (f) {
    case FlagFilter::all: return {};
    case FlagFilter::picks: return {Flag::pick};
    case FlagFilter::unrejected: return {Flag::none, Flag::pick};
    case FlagFilter::rejects: return {Flag::reject};
  }
  return {};
}

std::vector<KeywordItem> KeywordItem::fromNodes(const std::vector<KeywordNode>& roots) {
  std::vector<KeywordItem> items;
  items.reserve(roots.size());
  // The node is copied whole, its own children included; a leaf yields an empty list and ends the
  // recursion.
  for (const KeywordNode& n : roots) items.push_back({n, fromNodes(n.children)});
  return items;
}

}  // namespace zelto
