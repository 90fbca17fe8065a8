/*
 * Compares partial metadata edits, applies them to a record and converts them to and from JSON.
 * One table of member pointers drives the text fields in all of these, so that they agree on which
 * fields exist, while the three keyword members are handled by hand each time. Applying works on a
 * copy and reading fills a local edit first, so neither leaves a half-changed result behind.
 */
#include "metadata/metadata_edit.h"

namespace zelto {

// The text counts only for `set`; two `clear` changes are equal whatever their `text` holds.
bool TextChange::operator==(const TextChange& o) const {
  return kind == o.kind && (kind == Kind::clear || canonicallyEqual(text, o.text));
}

namespace {

using Field = std::optional<TextChange> MetadataEdit::*;
using Target = std::optional<std::string> DescriptiveMetadata::*;

struct TextField {
  const char* key;
  Field change;
  Target target;  // null for the creator, which maps onto a list
};
// A text field without an entry here would be ignored by comparison, and so by `isEmpty`, and by
// `apply` and both JSON directions. `key` is its name in the JSON.
constexpr TextField kFields[] = {
    {"title", &MetadataEdit::title, &DescriptiveMetadata::title},
    {"caption", &MetadataEdit::caption, &DescriptiveMetadata::caption},
    {"headline", &MetadataEdit::headline, &DescriptiveMetadata::headline},
    {"creator", &MetadataEdit::creator, nullptr},
    {"copyright", &MetadataEdit::copyright, &DescriptiveMetadata::copyright},
    {"city", &MetadataEdit::city, &DescriptiveMetadata::city},
    {"region", &MetadataEdit::region, &DescriptiveMetadata::region},
    {"country", &MetadataEdit::country, &DescriptiveMetadata::country},
    {"location", &MetadataEdit::location, &DescriptiveMetadata::location}};

}  // namespace

// A change that clears a field, or sets it to an empty text, is still a change: the optional is
// engaged, so the edit is not empty.
bool MetadataEdit::isEmpty() const { return *this == MetadataEdit{}; }

bool MetadataEdit::operator==(const MetadataEdit& o) const {
  for (const auto& f : kFields) {
    // Two absent changes are equal, an absent and a present one are not, and two present ones are
    // compared by `TextChange::operator==`.
    if (!(this->*f.change == o.*f.change)) return false;
  }
  return clearKeywords == o.clearKeywords && canonicallyEqual(removeKeywords, o.removeKeywords) &&
         canonicallyEqual(appendKeywords, o.appendKeywords);
}

DescriptiveMetadata MetadataEdit::apply(const DescriptiveMetadata& m) const {
  DescriptiveMetadata n = m;
  for (const auto& f : kFields) {
    const auto& change = this->*f.change;
    if (!change) continue;
    const bool set = change->kind == TextChange::Kind::set;
    if (f.target) {
      // Setting an empty text stores an empty string, while clearing leaves the field without a
      // value.
      n.*f.target = set ? std::optional<std::string>(change->text) : std::nullopt;
    } else {
      n.setCreator(set ? std::optional<std::string>(change->text) : std::nullopt);
    }
  }
  // Clearing comes first so that one edit can replace the whole list: clearing and appending "Sea"
  // turns {"Sun"} into {"Sea"}.
  if (clearKeywords) n.keywords.clear();
  if (!removeKeywords.empty()) n.keywords = Keywords::removing(removeKeywords, n.keywords);
  if (!appendKeywords.empty()) n.keywords = Keywords::adding(appendKeywords, n.keywords);
  return n;
}

void to_json(Json& j, const TextChange& c) {
  if (c.kind == TextChange::Kind::set) {
    j = Json{{"set", Json{{"_0", c.text}}}};
  } else {
    // The value has to be an empty object, as `from_json` refuses anything else under "clear".
    j = Json{{"clear", Json::object()}};
  }
}

void from_json(const Json& j, TextChange& c) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "", "a text change is not an object");
  const bool hasSet = j.contains("set");
  const bool hasClear = j.contains("clear");
  // Equal when both keys are present or both are missing; either way the change would be
  // ambiguous.
  if (hasSet == hasClear) {
    throw JsonError(JsonError::Case::wrongType, "", "Invalid number of keys found, expected one.");
  }
  if (hasClear) {
    if (!j.at("clear").is_object()) throw JsonError(JsonError::Case::wrongType, "clear", "clear is not an object");
    c = TextChange::clear();
    return;
  }
  const Json& set = j.at("set");
  if (!set.is_object()) throw JsonError(JsonError::Case::wrongType, "set", "set is not an object");
  c = TextChange::set(requireString(set, "_0"));
}

void to_json(Json& j, const MetadataEdit& e) {
  j = Json::object();
  for (const auto& f : kFields) {
    if (const auto& change = e.*f.change) j[f.key] = *change;
  }
  j["clearKeywords"] = e.clearKeywords;
  j["removeKeywords"] = e.removeKeywords;
  j["appendKeywords"] = e.appendKeywords;
}

void from_json(const Json& j, MetadataEdit& e) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "edit", "the edit is not an object");
  MetadataEdit r;
  for (const auto& f : kFields) {
    if (auto v = readMember(j, f.key)) {
      // The inner error knows only "set", "clear" or no key at all. It is thrown again under the
      // field's own key, such as "title", with its case and message kept.
      try {
        r.*f.change = v->get<TextChange>();
      } catch (const JsonError& error) {
        throw JsonError(error.kase, f.key, error.what());
      }
    }
  }
  const Json& clear = requireMember(j, "clearKeywords");
  if (!clear.is_boolean()) throw JsonError(JsonError::Case::wrongType, "clearKeywords", "clearKeywords is not true or false");
  r.clearKeywords = clear.get<bool>();
  r.removeKeywords = requireStrings(j, "removeKeywords");
  r.appendKeywords = requireStrings(j, "appendKeywords");
  // Assigned only once everything has been read, so `e` keeps its old value when an exception is
  // thrown on the way.
  e = std::move(r);
}

}  // namespace zelto
