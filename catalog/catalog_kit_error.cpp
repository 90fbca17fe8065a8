// catalog/catalog_kit_error.cpp: descriptions of the organisation errors.
#include "catalog/catalog_kit_error.h"

namespace zelto {

namespace {

// Builds the text that what() returns. Ids get a short prefix for their kind, so keyword 12 reads
// "No keyword kw12"; cases without an id or text ignore those arguments.
std::string describe(CatalogKitError::Case c, std::int64_t id, const std::string& text) {
  using C = CatalogKitError::Case;
  const std::string n = std::to_string(id);
  // No default, so a compiler can warn when a new Case lacks a text. The return after the switch
  // covers values outside the enumerators.
  switch (c) {
    case C::keywordNotFound: return "No keyword kw" + n;
    case C::invalidKeywordName: return "Invalid keyword name \"" + text + "\"";
    case C::keywordConflict: return "A keyword named \"" + text + "\" already exists there";
    case C::notAManualCollection: return "Collection col" + n + " is not a manual collection";
    case C::notASmartCollection: return "Collection col" + n + " is not a smart collection";
    case C::notACollectionSet: return "Collection col" + n + " is not a collection set";
    case C::stackNotFound: return "No stack stack" + n;
    case C::invalidSmartRules: return "Invalid smart rules: " + text;
    case C::imageNotStacked: return "Photo img" + n + " is in no stack";
    case C::coverNotInStack: return "Photo img" + n + " is not in that stack";
    case C::keywordCycle: return "A keyword cannot be moved below itself";
    case C::collectionCycle: return "A collection cannot be moved below itself";
    case C::stackNeedsTwoImages: return "A stack needs at least two photos";
  }
  return "Catalog organisation error";
}

}  // namespace

// The base class is initialized before the members, so describe reads t before it is moved into
// text. A move in the base initializer would leave text without its payload.
CatalogKitError::CatalogKitError(Case c, std::int64_t i, std::string t)
    : Error(describe(c, i, t)), kase(c), id(i), text(std::move(t)) {}

}  // namespace zelto
