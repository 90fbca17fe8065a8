// catalog/keywords.h: the catalog's keyword tree and its values.
//
// One tree per catalog. Keywords enter as hierarchical text, levels
// separated by "|" ("Animals|Birds" is Birds under Animals), each level
// trimmed of white space and line breaks; an empty level makes the text
// invalid and there is no escape for "|". Siblings (all roots are siblings)
// have distinct `nameKey`s, the name's full Unicode lower-case mapping, so
// "Café" and "CAFÉ" are one keyword and "Cafe" another; the stored name
// keeps the case it was first typed in. Siblings are listed by lower-cased
// name compared in NFC by code point, then by id. Paths ("A|B|C") are built
// on reading, never stored.
//
// Example:
//   KeywordID birds = store.createKeyword("animals|Birds");
//   store.assignKeywords({birds}, {photo});
//   std::vector<KeywordNode> roots = store.keywordTree();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_types.h"

namespace zelto {

struct KeywordInfo {
  KeywordID id;
  std::optional<KeywordID> parentID;  // absent for a root
  std::string name;
  std::string path;
  bool operator==(const KeywordInfo&) const = default;
};

struct KeywordNode {
  KeywordID id;
  std::optional<KeywordID> parentID;
  std::string name;
  std::string path;
  std::int64_t directCount = 0;  // photos carrying this keyword itself
  std::int64_t totalCount = 0;   // photos carrying it or one below it, each once
  std::vector<KeywordNode> children;  // sibling order
  bool operator==(const KeywordNode&) const = default;
};

/// The trimmed levels of hierarchical keyword text (at least one); throws
/// CatalogKitError::invalidKeywordName with the text as given when a level
/// is empty after trimming.
std::vector<std::string> parseKeywordPath(std::string_view text);
/// One level for a rename: trimmed; empty or holding "|" throws
/// invalidKeywordName with the name as given.
std::string validKeywordName(std::string_view name);
/// The comparison key of a trimmed name.
std::string keywordNameKey(std::string_view name);

}  // namespace zelto
