// metadata/descriptive_metadata.h: what a photographer writes about a photo,
// and the keyword list operations.
//
// `DescriptiveMetadata` holds title, caption, headline, creators, copyright
// notice, keywords and place names exactly as given: nothing here trims or
// normalises by itself, and an absent text differs from a present empty one.
// Texts compare as Unicode canonical equivalents (precomposed and decomposed
// accents are equal); lists compare in order, case included.
//
// Keywords: a keyword is one text; "|" separates the levels of a
// hierarchical keyword, from the most general to the most specific
// ("Animals|Dog|Puppy"). Levels are trimmed of white space and line breaks,
// empty levels are dropped. Two keywords are the same when their normalised
// forms are equal after the full Unicode lower-case mapping (locale-free) in
// NFC. Normalised lists keep each keyword once, in the form and at the
// place of its first occurrence; nothing sorts them except `sorted`.
//
// JSON form: an object keyed by the field names; a text is written only
// when present, "creators" and "keywords" always (arrays of strings) and
// required on read. A null text reads as absent; other keys are ignored.
//
// Example:
//   Keywords::normalized({"Travel", "travel", " Animals | Dog "})
//       // {"Travel", "Animals|Dog"}
//   Keywords::removing({"animals"}, {"Animals|Dog", "Pets|Animals"})
//       // {"Pets|Animals"}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"

namespace zelto {

/// Text equality up to canonical equivalence (NFC of both sides).
bool canonicallyEqual(std::string_view a, std::string_view b);
inline bool canonicallyEqual(const std::string& a, const std::string& b) {
  return canonicallyEqual(std::string_view(a), std::string_view(b));
}
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool canonicallyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b);

/// `text` without the white space and line breaks at either end: U+0009 to
/// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200B, U+2028,
/// U+2029, U+202F, U+205F and U+3000. Bytes that are not UTF-8 are kept.
std::string trimmedBlanks(std::string_view text);

/// True when nothing remains of `text` after `trimmedBlanks`.
bool isBlank(std::string_view text);

struct DescriptiveMetadata {
  std::optional<std::string> title;
  std::optional<std::string> caption;   // description
  std::optional<std::string> headline;
  std::vector<std::string> creators;    // authors, in order
  std::optional<std::string> copyright; // copyright notice
  std::vector<std::string> keywords;    // flat or "|"-hierarchical, in order
  std::optional<std::string> city;
  std::optional<std::string> region;    // state or province
  std::optional<std::string> country;
  std::optional<std::string> location;  // sublocation within the city

  /// A new record: every text of `other` that is present and not empty
  /// replaces this one's; each list of `other` with at least one entry
  /// replaces this one's whole (lists are never united or normalised).
  /// Callers pass the sidecar's record as `other`, so the sidecar wins.
  DescriptiveMetadata merging(const DescriptiveMetadata& other) const;

  /// True when every text is absent and both lists are empty (an empty
  /// title is not absent).
  bool isEmpty() const;

  /// The creators joined by ", "; absent when there are none.
  std::optional<std::string> creator() const;
  /// A present, non-empty text becomes the only creator (not split at
  /// commas); absent or empty clears the list.
  void setCreator(const std::optional<std::string>& text);

  bool operator==(const DescriptiveMetadata& other) const;
};

void to_json(Json& j, const DescriptiveMetadata& d);
/// Throws JsonError naming the key: "creators" or "keywords" missing, null
/// or not an array of strings; a text that is not a string.
void from_json(const Json& j, DescriptiveMetadata& d);

namespace Keywords {

inline constexpr std::string_view separator = "|";

/// The trimmed, non-empty levels of `keyword`, in order (possibly none).
std::vector<std::string> components(std::string_view keyword);
/// `levels` joined by the separator, untouched.
std::string joined(const std::vector<std::string>& levels);
/// The levels joined by "|"; absent when there are none.
std::optional<std::string> normalizedKeyword(std::string_view keyword);
/// The comparison key of a normalised keyword: lower-cased, in NFC.
std::string key(std::string_view normalizedKeyword);

/// Each keyword normalised, keywords without levels dropped, repeats
/// (same key) dropped after their first occurrence.
std::vector<std::string> normalized(const std::vector<std::string>& keywords);
/// The normalised list of `existing` followed by `added`.
std::vector<std::string> adding(const std::vector<std::string>& added,
                                const std::vector<std::string>& existing);
/// The normalised `keywords` without each removed keyword and every keyword
/// below one ("Animals" also removes "animals|dog", not "Pets|Animals").
/// Removed entries without levels are ignored.
std::vector<std::string> removing(const std::vector<std::string>& removed,
                                  const std::vector<std::string>& keywords);
/// The normalised list of the last level of each keyword.
std::vector<std::string> leaves(const std::vector<std::string>& keywords);
/// The keywords of the normalised list that have two or more levels.
std::vector<std::string> hierarchical(const std::vector<std::string>& keywords);
/// The normalised hierarchical list followed by every flat keyword that is
/// no level (ignoring case) of any hierarchical keyword, normalised.
std::vector<std::string> combining(const std::vector<std::string>& flat,
                                   const std::vector<std::string>& hierarchical);
/// A stable sort in the order a file browser shows names: case-insensitive,
/// runs of digits by value ("img2" before "IMG10"). Not normalised.
std::vector<std::string> sorted(const std::vector<std::string>& keywords);

}  // namespace Keywords

}  // namespace zelto
