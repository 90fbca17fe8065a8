/*
 * Compares, merges and serialises the texts written about a photo, and implements the keyword list
 * operations. Record equality rests on canonicallyEqual, and isEmpty in turn on that equality. One
 * table of text members drives both JSON directions, while merging and operator== name the members
 * by hand, so a new text must be added in all three places. Keywords are split into trimmed
 * levels, joined again and compared by key; the list functions other than sorted go through
 * normalized.
 */
#include "metadata/descriptive_metadata.h"

#include <utf8proc.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "platform/core/collation.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

bool isAscii(std::string_view s) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
  // cast.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// U+200B is included although Unicode does not class it as white space, so a general white-space
// test would give other results.
bool isBlankCodePoint(utf8proc_int32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200B) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Canonical equivalents of pure ASCII are only themselves.
  if (isAscii(a) && isAscii(b)) return false;
  // The shortcut above needs both sides to be ASCII: the Kelvin sign U+212A becomes a plain "K" in
  // NFC, so one ASCII side does not rule out equality.
  return nfc(a) == nfc(b);
}

bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Past this line both texts are present, so they can be dereferenced.
  if (!a || !b) return !a && !b;
  return canonicallyEqual(*a, *b);
}

bool canonicallyEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Must come before the loop, which indexes b by the size of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

std::string trimmedBlanks(std::string_view text) { return trimmedWhere(text, isBlankCodePoint); }

bool isBlank(std::string_view text) { return trimmedBlanks(text).empty(); }

// DescriptiveMetadata ------------------------------------------------------

DescriptiveMetadata DescriptiveMetadata::merging(const DescriptiveMetadata& o) const {
  // An empty text on their side counts as nothing to say, so merging can replace a text but not
  // clear it: "Dawn" merged with "" stays "Dawn".
  auto text = [](const std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
    return theirs && !theirs->empty() ? theirs : mine;
  };
  auto list = [](const std::vector<std::string>& mine, const std::vector<std::string>& theirs) {
    return theirs.empty() ? mine : theirs;
  };
  // Starts with all texts absent, so a member not assigned below would be lost from the result.
  DescriptiveMetadata r;
  r.title = text(title, o.title);
  r.caption = text(caption, o.caption);
  r.headline = text(headline, o.headline);
  r.creators = list(creators, o.creators);
  r.copyright = text(copyright, o.copyright);
  r.keywords = list(keywords, o.keywords);
  r.city = text(city, o.city);
  r.region = text(region, o.region);
  r.country = text(country, o.country);
  r.location = text(location, o.location);
  return r;
}

// Relies on operator== telling an absent text from an empty one; a member missing there would be
// ignored here too.
bool DescriptiveMetadata::isEmpty() const { return *this == DescriptiveMetadata{}; }

std::optional<std::string> DescriptiveMetadata::creator() const {
  if (creators.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < creators.size(); ++i) {
    if (i) out += ", ";
    out += creators[i];
  }
  return out;
}

// Does not undo creator() for several names: {"A", "B"} reads as "A, B", and setting that gives
// the single entry "A, B".
void DescriptiveMetadata::setCreator(const std::optional<std::string>& text) {
  creators.clear();
  if (text && !text->empty()) creators.push_back(*text);
}

// A bytewise comparison would report a difference when only the encoding of an accent differs.
bool DescriptiveMetadata::operator==(const DescriptiveMetadata& o) const {
  return canonicallyEqual(title, o.title) && canonicallyEqual(caption, o.caption) &&
         canonicallyEqual(headline, o.headline) && canonicallyEqual(creators, o.creators) &&
         canonicallyEqual(copyright, o.copyright) && canonicallyEqual(keywords, o.keywords) &&
         canonicallyEqual(city, o.city) && canonicallyEqual(region, o.region) &&
         canonicallyEqual(country, o.country) && canonicallyEqual(location, o.location);
}

namespace {

// Ties a JSON key to a member pointer, so that reading and writing can loop over the texts.
struct TextField {
  const char* key;
  std::optional<std::string> DescriptiveMetadata::*member;
};
// The keys are the stored form: after renaming one, texts written under the old key would read as
// absent.
constexpr TextField kTextFields[] = {
    {"title", &DescriptiveMetadata::title},       {"caption", &DescriptiveMetadata::caption},
    {"headline", &DescriptiveMetadata::headline}, {"copyright", &DescriptiveMetadata::copyright},
    {"city", &DescriptiveMetadata::city},         {"region", &DescriptiveMetadata::region},
    {"country", &DescriptiveMetadata::country},   {"location", &DescriptiveMetadata::location}};

}  // namespace

void to_json(Json& j, const DescriptiveMetadata& d) {
  j = Json::object();
  for (const auto& f : kTextFields) {
    // A present empty text is written as "", so it stays distinct from an absent one when read
    // back.
    if (const auto& v = d.*f.member) j[f.key] = *v;
  }
  j["creators"] = d.creators;
  j["keywords"] = d.keywords;
}

void from_json(const Json& j, DescriptiveMetadata& d) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "descriptive", "descriptive metadata is not an object");
  // Filled separately and moved into d at the end: a throw leaves d unchanged, and no old text of
  // d survives a successful read.
  DescriptiveMetadata r;
  for (const auto& f : kTextFields) {
    if (auto v = readMember(j, f.key)) {
      if (!v->is_string()) throw JsonError(JsonError::Case::wrongType, f.key, std::string(f.key) + " is not a text");
      r.*f.member = v->get<std::string>();
    }
  }
  r.creators = requireStrings(j, "creators");
  r.keywords = requireStrings(j, "keywords");
  d = std::move(r);
}

// Keywords -------------------------------------------------------------------

namespace Keywords {

std::vector<std::string> components(std::string_view keyword) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // With <=, a trailing bar or an empty keyword gives one last empty piece, which is dropped.
  // Without a further bar, start becomes size + 1 and the loop ends. "Animals||Dog" gives
  // "Animals" and "Dog".
  while (start <= keyword.size()) {
    std::size_t bar = keyword.find('|', start);
    if (bar == std::string_view::npos) bar = keyword.size();
    std::string piece = trimmedBlanks(keyword.substr(start, bar - start));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = bar + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& levels) {
  std::string out;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i) out += separator;
    out += levels[i];
  }
  return out;
}

std::optional<std::string> normalizedKeyword(std::string_view keyword) {
  auto levels = components(keyword);
  if (levels.empty()) return std::nullopt;
  return joined(levels);
}

// Expects a normalised keyword, as blanks are not trimmed here. NFC comes last so that both
// spellings of an accent end as the same bytes; ASCII is already in NFC.
std::string key(std::string_view normalized) {
  return isAscii(normalized) ? lowerCased(normalized) : nfc(lowerCased(normalized));
}

std::vector<std::string> normalized(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& k : keywords) {
    auto form = normalizedKeyword(k);
    if (!form) continue;
    // The set holds keys while the output keeps the spelling, so "Travel" followed by "travel"
    // leaves "Travel".
    if (seen.insert(key(*form)).second) out.push_back(std::move(*form));
  }
  return out;
}

std::vector<std::string> adding(const std::vector<std::string>& added,
                                const std::vector<std::string>& existing) {
  // Existing keywords go first, so their spelling and place win: adding {"travel", "Dog"} to
  // {"Travel"} gives {"Travel", "Dog"}.
  std::vector<std::string> all = existing;
  all.insert(all.end(), added.begin(), added.end());
  return normalized(all);
}

std::vector<std::string> removing(const std::vector<std::string>& removed,
                                  const std::vector<std::string>& keywords) {
  std::vector<std::string> keys;
  for (const auto& r : removed) {
    if (auto form = normalizedKeyword(r)) keys.push_back(key(*form));
  }
  std::vector<std::string> list = normalized(keywords);
  if (keys.empty()) return list;
  std::vector<std::string> out;
  for (auto& k : list) {
    const std::string lower = key(k);
    // Matches the keyword itself or a prefix that ends at a bar. Removing "animals" takes
    // "animals|dog", whose byte 7 is "|", but not "animalship". The size test keeps that index
    // inside the text.
    const bool gone = std::any_of(keys.begin(), keys.end(), [&](const std::string& r) {
      return lower == r || (lower.size() > r.size() && lower.compare(0, r.size(), r) == 0 &&
                            lower[r.size()] == '|');
    });
    if (!gone) out.push_back(std::move(k));
  }
  return out;
}

std::vector<std::string> leaves(const std::vector<std::string>& keywords) {
  std::vector<std::string> names;
  // back() needs at least one level, which normalized guarantees by dropping keywords without any.
  // The second pass below merges equal leaves of different branches.
  for (const auto& k : normalized(keywords)) names.push_back(components(k).back());
  return normalized(names);
}

std::vector<std::string> hierarchical(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  for (auto& k : normalized(keywords)) {
    // Empty levels are already gone, so a bar means two or more levels; "|Dog|" has become "Dog"
    // and is left out.
    if (k.find('|') != std::string::npos) out.push_back(std::move(k));
  }
  return out;
}

std::vector<std::string> combining(const std::vector<std::string>& flat,
                                   const std::vector<std::string>& hierarchicalList) {
  std::vector<std::string> all = normalized(hierarchicalList);
  std::unordered_set<std::string> levels;
  // Collects the key of each single level: with "Animals|Dog" in the list, flat "animals" and
  // "Dog" are skipped and "Sunset" is added.
  for (const auto& k : all) {
    for (const auto& level : components(k)) levels.insert(key(level));
  }
  for (auto& k : normalized(flat)) {
    if (!levels.count(key(k))) all.push_back(std::move(k));
  }
  // A flat entry that itself contains bars matches no single level and gets added above; this pass
  // drops it if the hierarchical list already has it.
  return normalized(all);
}

std::vector<std::string> sorted(const std::vector<std::string>& keywords) {
  std::vector<std::string> out = keywords;
  // Being stable, it keeps names that compare as equal in their given order; repeats stay in the
  // list.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
  return out;
}

}  // namespace Keywords

}  // namespace zelto
