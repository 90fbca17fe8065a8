// catalog/catalog_kit_error.h: what the catalog's organisation operations
// (keywords, collections, smart collections, stacks) throw besides
// database errors.
//
// One case per refusal, with the id or text that caused it; two errors are
// equal when case and payload are equal. `what()` names the case and its
// payload for the application layer's fixed text. The photo-list compiler
// throws `notASmartCollection` when a query's smart collection id names a
// collection of another kind.
//
// Example:
//   throw CatalogKitError::notASmartCollection(CollectionID{7});
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_types.h"
#include "platform/core/error.h"

namespace zelto {

class CatalogKitError : public Error {
 public:
  enum class Case {
    keywordNotFound,       // id: KeywordID
    invalidKeywordName,    // text
    keywordConflict,       // text
    notAManualCollection,  // id: CollectionID
    notASmartCollection,   // id: CollectionID
    notACollectionSet,     // id: CollectionID
    stackNotFound,         // id: StackID
    invalidSmartRules,     // text
    imageNotStacked,       // id: ImageID
    coverNotInStack,       // id: ImageID
    keywordCycle,
    collectionCycle,
    stackNeedsTwoImages,
  };

  static CatalogKitError keywordNotFound(KeywordID id) { return {Case::keywordNotFound, id.rawValue, {}}; }
  static CatalogKitError invalidKeywordName(std::string t) { return {Case::invalidKeywordName, 0, std::move(t)}; }
  static CatalogKitError keywordConflict(std::string t) { return {Case::keywordConflict, 0, std::move(t)}; }
  static CatalogKitError notAManualCollection(CollectionID id) { return {Case::notAManualCollection, id.rawValue, {}}; }
  static CatalogKitError notASmartCollection(CollectionID id) { return {Case::notASmartCollection, id.rawValue, {}}; }
  static CatalogKitError notACollectionSet(CollectionID id) { return {Case::notACollectionSet, id.rawValue, {}}; }
  static CatalogKitError stackNotFound(StackID id) { return {Case::stackNotFound, id.rawValue, {}}; }
  static CatalogKitError invalidSmartRules(std::string t) { return {Case::invalidSmartRules, 0, std::move(t)}; }
  static CatalogKitError imageNotStacked(ImageID id) { return {Case::imageNotStacked, id.rawValue, {}}; }
  static CatalogKitError coverNotInStack(ImageID id) { return {Case::coverNotInStack, id.rawValue, {}}; }
  static CatalogKitError keywordCycle() { return {Case::keywordCycle, 0, {}}; }
  static CatalogKitError collectionCycle() { return {Case::collectionCycle, 0, {}}; }
  static CatalogKitError stackNeedsTwoImages() { return {Case::stackNeedsTwoImages, 0, {}}; }

  Case kase;
  std::int64_t id;   // raw row id for the cases that carry an id, else 0
  std::string text;  // for the cases that carry text, else empty
  bool operator==(const CatalogKitError& o) const {
    return kase == o.kase && id == o.id && text == o.text;
  }

 private:
  CatalogKitError(Case c, std::int64_t i, std::string t);
};

}  // namespace zelto
