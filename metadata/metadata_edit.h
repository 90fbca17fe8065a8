// metadata/metadata_edit.h: a partial change to a photo's descriptive
// metadata, applied unchanged to one photo or to a whole selection.
//
// Each of the nine text fields is left alone (absent), set to a text
// exactly as supplied (an empty text is a value too) or cleared. Keywords
// change in a fixed order: `clearKeywords` drops them all, then every
// keyword of `removeKeywords` goes with everything below it, then
// `appendKeywords` are added at the end unless already present (ignoring
// case). An edit holds its texts as supplied; nothing is trimmed until it
// is applied.
//
// JSON form: {"title": {"set": {"_0": "Dusk"}}, "caption": {"clear": {}},
// "clearKeywords": false, "removeKeywords": [], "appendKeywords": ["Sea"]}.
// A text field without a change has no key (null reads as no change); the
// three keyword keys are always written and required.
//
// Example:
//   MetadataEdit e;
//   e.creator = TextChange::set("Ann Lee");
//   e.appendKeywords = {"Travel|Italy"};
//   DescriptiveMetadata after = e.apply(before);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "metadata/descriptive_metadata.h"
#include "platform/core/json.h"

namespace zelto {

struct TextChange {
  enum class Kind { set, clear };
  Kind kind = Kind::clear;
  std::string text;  // the new text for `set`; empty for `clear`

  static TextChange set(std::string text) { return {Kind::set, std::move(text)}; }
  static TextChange clear() { return {}; }
  /// `set` equals `set` with a canonically equal text; `clear` equals `clear`.
  bool operator==(const TextChange& other) const;
};

struct MetadataEdit {
  std::optional<TextChange> title;
  std::optional<TextChange> caption;
  std::optional<TextChange> headline;
  std::optional<TextChange> creator;  // one text; the record keeps a list
  std::optional<TextChange> copyright;
  std::optional<TextChange> city;
  std::optional<TextChange> region;
  std::optional<TextChange> country;
  std::optional<TextChange> location;
  bool clearKeywords = false;
  std::vector<std::string> removeKeywords;
  std::vector<std::string> appendKeywords;

  /// True for the edit that changes nothing (a list holding one blank
  /// entry is not empty, although applying it adds or removes nothing).
  bool isEmpty() const;
  /// `metadata` with this edit's changes; never fails. With no keyword
  /// entries to remove or append, the keyword list is taken over as it is
  /// (not normalised).
  DescriptiveMetadata apply(const DescriptiveMetadata& metadata) const;

  bool operator==(const MetadataEdit& other) const;
};

void to_json(Json& j, const TextChange& c);
/// Throws JsonError::wrongType "Invalid number of keys found, expected
/// one." unless exactly one of "set" and "clear" is present.
void from_json(const Json& j, TextChange& c);
void to_json(Json& j, const MetadataEdit& e);
/// Throws JsonError naming the key that fails.
void from_json(const Json& j, MetadataEdit& e);

}  // namespace zelto
