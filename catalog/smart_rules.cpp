// catalog/smart_rules.cpp: the stored JSON form of smart rules.
#include "catalog/smart_rules.h"

#include <array>
#include <cmath>

#include "catalog/catalog_kit_error.h"

namespace zelto {

namespace {

// The position of a name is the variant index of its case. caseName, readCondition and the switch
// in readCase all rely on that, so the three lists must change together. The names are also the
// stored keys: after a rename, readCondition no longer finds the case in rules saved earlier.
constexpr std::array<std::string_view, 17> kCaseNames = {
    "rating",        "flag",         "label",         "cameraMake",    "cameraModel",
    "lens",          "iso",          "aperture",      "focalLength",   "captureBefore",
    "captureAfter",  "captureInLast", "fileNameContains", "keyword",   "inFolder",
    "isEdited",      "isMissing"};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(kCaseNames.size() == std::variant_size_v<SmartCondition::Value>);

// Indexed by the enum's numeric value when writing and cast back from the index when reading, so
// both lists must keep the order of their enums.
constexpr std::array<std::string_view, 3> kComparisons = {"atLeast", "atMost", "equals"};
constexpr std::array<std::string_view, 3> kTextMatches = {"equals", "contains", "beginsWith"};

Json finiteNumber(double v) {
  // JSON has no notation for NaN or infinity, so writing stops here with an error.
  if (!std::isfinite(v)) throw JsonError(JsonError::Case::notFinite, "", "non-finite number in smart rules");
  return v;
}

// ---- strict reading -------------------------------------------------------

const Json& required(const Json& object, std::string_view key) {
  // The result is a reference into the object, which must outlive it. A member holding null counts
  // as present here; the typed readers below then refuse it for its type.
  const auto it = object.find(key);
  if (it == object.end())
    throw JsonError(JsonError::Case::missingKey, std::string(key),
                    "missing member \"" + std::string(key) + "\"");
  return *it;
}

// Marked noreturn because the callers go straight on to use the value after the type test.
[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "member \"" + std::string(key) + "\" must be " + expected);
}

const Json& requiredObject(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  if (!v.is_object()) wrongType(key, "an object");
  return v;
}
const Json& requiredArray(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  if (!v.is_array()) wrongType(key, "an array");
  return v;
}
std::int64_t requiredInteger(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  // No conversion is tried: the text "3" is refused where the number 3 is expected.
  if (!v.is_number_integer()) wrongType(key, "an integer");
  return v.get<std::int64_t>();
}
double requiredNumber(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  // Integers pass as well, so a date written as 1000 reads as 1000.0.
  if (!v.is_number()) wrongType(key, "a number");
  return v.get<double>();
}
std::string requiredText(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  if (!v.is_string()) wrongType(key, "a string");
  return v.get<std::string>();
}
bool requiredBool(const Json& object, std::string_view key) {
  const Json& v = required(object, key);
  if (!v.is_boolean()) wrongType(key, "a boolean");
  return v.get<bool>();
}
template <class E, std::size_t N>
E requiredCase(const Json& object, std::string_view key, const std::array<std::string_view, N>& names) {
  // The match is exact, so "All" is not "all". The index found is cast to the enum, which requires
  // names to follow the enum's order.
  const std::string text = requiredText(object, key);
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "member \"" + std::string(key) + "\" has the unknown value \"" + text + "\"");
}
// The counterpart of requiredCase for enums that have their own fromString; an unknown text gives
// the same kind of error.
template <class E>
E requiredStored(const Json& object, std::string_view key) {
  const std::string text = requiredText(object, key);
  if (auto v = fromString<E>(text)) return *v;
  throw JsonError(JsonError::Case::wrongType, std::string(key),
                  "member \"" + std::string(key) + "\" has the unknown value \"" + text + "\"");
}
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  // Absent and null both mean an open bound. A value of another type still throws, so a damaged
  // bound is not taken for an open one.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) wrongType(key, "an integer");
  return it->get<std::int64_t>();
}
std::optional<double> optionalNumber(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) wrongType(key, "a number");
  return it->get<double>();
}

// ---- conditions -----------------------------------------------------------

template <class T>
Json textRule(const T& c) {
  // The match text comes from kTextMatches, the same list readTextRule searches, so what is
  // written here can be read back.
  return Json{{"match", std::string(toString(c.match))}, {"value", c.value}};
}
template <class T>
Json intRange(const T& c) {
  // Starting from an explicit object matters when both bounds are open: the result must be {} and
  // not null, since readCondition insists on an object.
  Json o = Json::object();
  if (c.min) o["min"] = *c.min;
  if (c.max) o["max"] = *c.max;
  return o;
}
template <class T>
Json doubleRange(const T& c) {
  Json o = Json::object();
  // Unlike the integer version, each bound passes the finite check, so a NaN aperture makes
  // storedJSON throw.
  if (c.min) o["min"] = finiteNumber(*c.min);
  if (c.max) o["max"] = finiteNumber(*c.max);
  return o;
}

// The member names written here are the ones readCase looks up for the same case; change a name on
// both sides or not at all.
struct CaseWriter {
  Json operator()(const SmartCondition::Rating& c) const {
    return {{"op", std::string(toString(c.op))}, {"value", c.value}};
  }
  Json operator()(const SmartCondition::FlagIs& c) const { return {{"value", std::string(toString(c.value))}}; }
  Json operator()(const SmartCondition::LabelIs& c) const { return {{"value", std::string(toString(c.value))}}; }
  Json operator()(const SmartCondition::CameraMake& c) const { return textRule(c); }
  Json operator()(const SmartCondition::CameraModel& c) const { return textRule(c); }
  Json operator()(const SmartCondition::Lens& c) const { return textRule(c); }
  Json operator()(const SmartCondition::Iso& c) const { return intRange(c); }
  Json operator()(const SmartCondition::Aperture& c) const { return doubleRange(c); }
  Json operator()(const SmartCondition::FocalLength& c) const { return doubleRange(c); }
  // Dates are written as seconds with their fraction, so 1700000000.25 keeps its quarter second.
  Json operator()(const SmartCondition::CaptureBefore& c) const { return {{"date", finiteNumber(secondsSince1970(c.date))}}; }
  Json operator()(const SmartCondition::CaptureAfter& c) const { return {{"date", finiteNumber(secondsSince1970(c.date))}}; }
  Json operator()(const SmartCondition::CaptureInLast& c) const { return {{"days", c.days}}; }
  Json operator()(const SmartCondition::FileNameContains& c) const { return {{"text", c.text}}; }
  Json operator()(const SmartCondition::Keyword& c) const {
    return {{"id", c.id.rawValue}, {"includeDescendants", c.includeDescendants}};
  }
  Json operator()(const SmartCondition::InFolder& c) const {
    return {{"includeSubfolders", c.includeSubfolders}, {"path", c.path}};
  }
  // "_0" is the stored member name for the single unnamed value; readCase expects it for both
  // boolean cases.
  Json operator()(const SmartCondition::IsEdited& c) const { return {{"_0", c.value}}; }
  Json operator()(const SmartCondition::IsMissing& c) const { return {{"_0", c.value}}; }
};

template <class T>
T readTextRule(const Json& o) {
  // A braced list is evaluated left to right, so when both members are bad the error is about
  // "match".
  return T{requiredCase<TextMatch>(o, "match", kTextMatches), requiredText(o, "value")};
}

// The index comes from readCondition and is below 17, so the default branch stands for index 16,
// isMissing. A case added after it needs its own label, or it would be read as isMissing.
SmartCondition readCase(std::size_t index, const Json& o) {
  using C = SmartCondition;
  switch (index) {
    // Only the type is checked here. A rating of 7 decodes and is refused later, when the rules
    // are compiled.
    case 0: return {C::Rating{requiredCase<Comparison>(o, "op", kComparisons), requiredInteger(o, "value")}};
    case 1: return {C::FlagIs{requiredStored<Flag>(o, "value")}};
    case 2: return {C::LabelIs{requiredStored<ColorLabel>(o, "value")}};
    case 3: return {readTextRule<C::CameraMake>(o)};
    case 4: return {readTextRule<C::CameraModel>(o)};
    case 5: return {readTextRule<C::Lens>(o)};
    case 6: return {C::Iso{optionalInteger(o, "min"), optionalInteger(o, "max")}};
    case 7: return {C::Aperture{optionalNumber(o, "min"), optionalNumber(o, "max")}};
    case 8: return {C::FocalLength{optionalNumber(o, "min"), optionalNumber(o, "max")}};
    case 9: return {C::CaptureBefore{timeFromSeconds(requiredNumber(o, "date"))}};
    case 10: return {C::CaptureAfter{timeFromSeconds(requiredNumber(o, "date"))}};
    case 11: return {C::CaptureInLast{requiredInteger(o, "days")}};
    case 12: return {C::FileNameContains{requiredText(o, "text")}};
    case 13: return {C::Keyword{KeywordID{requiredInteger(o, "id")}, requiredBool(o, "includeDescendants")}};
    case 14: return {C::InFolder{requiredText(o, "path"), requiredBool(o, "includeSubfolders")}};
    case 15: return {C::IsEdited{requiredBool(o, "_0")}};
    default: return {C::IsMissing{requiredBool(o, "_0")}};
  }
}

SmartCondition readCondition(const Json& j) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "conditions", "a condition must be an object");
  // All names are tried rather than stopping at the first hit, because two known keys in one
  // condition must be refused. Unknown members are not counted: {"flag":...,"x":1} gives known = 1
  // and is read as a flag.
  std::optional<std::size_t> found;
  int known = 0;
  for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
    if (j.contains(kCaseNames[i])) {
      ++known;
      found = i;
    }
  }
  // Covers both none and several. Past this point found is set, so the dereference and the lookup
  // below it cannot fail.
  if (known != 1)
    throw JsonError(JsonError::Case::wrongType, "", "Invalid number of keys found, expected one.");
  const std::string_view key = kCaseNames[*found];
  const Json& body = j.find(key).value();
  if (!body.is_object()) wrongType(key, "an object");
  return readCase(*found, body);
}

}  // namespace

// The value is used as an index without a range check, so it must be one of the declared
// enumerators.
std::string_view toString(Comparison value) { return kComparisons[static_cast<std::size_t>(value)]; }
std::string_view toString(TextMatch value) { return kTextMatches[static_cast<std::size_t>(value)]; }

std::string_view SmartCondition::caseName() const { return kCaseNames[value.index()]; }

Json SmartRuleGroup::toJSON() const {
  Json conds = Json::array();
  // Each condition becomes an object with one member, its case name. Order is kept for conditions
  // and subgroups, so a decoded tree compares equal to the one written.
  for (const SmartCondition& c : conditions)
    conds.push_back(Json{{std::string(c.caseName()), std::visit(CaseWriter{}, c.value)}});
  Json subgroups = Json::array();
  for (const SmartRuleGroup& g : groups) subgroups.push_back(g.toJSON());
  return Json{{"conditions", std::move(conds)},
              {"groups", std::move(subgroups)},
              {"match", match == Match::all ? "all" : "any"}};
}

SmartRuleGroup SmartRuleGroup::fromJSON(const Json& group) {
  if (!group.is_object()) throw JsonError(JsonError::Case::wrongType, "root", "a rule group must be an object");
  SmartRuleGroup g;
  // The names stand in the order of Match, all then any, because requiredCase casts the index.
  g.match = requiredCase<Match>(group, "match", std::array<std::string_view, 2>{"all", "any"});
  for (const Json& c : requiredArray(group, "conditions")) g.conditions.push_back(readCondition(c));
  // Each subgroup goes through the same strict reading, so an element that is not an object is
  // refused by the check at the top of the recursive call.
  for (const Json& sub : requiredArray(group, "groups")) g.groups.push_back(fromJSON(sub));
  return g;
}

// The version written here must stay within what decodeStored accepts, or the program would refuse
// its own rules.
std::string SmartRuleGroup::storedJSON() const {
  return dumpJSON(Json{{"root", toJSON()}, {"version", 1}});
}

SmartRuleGroup SmartRuleGroup::decodeStored(std::string_view bytes) {
  const Json envelope = parseJSON(bytes);
  if (!envelope.is_object()) throw JsonError(JsonError::Case::wrongType, "", "stored rules must be an object");
  // The version is read first but compared last. A version 2 text with an unknown case therefore
  // throws JsonError from fromJSON, and one that decodes gets the newer-version message.
  const std::int64_t version = requiredInteger(envelope, "version");
  SmartRuleGroup root = fromJSON(requiredObject(envelope, "root"));
  // Only higher versions are refused; 0 is read like 1.
  if (version > 1)
    throw CatalogKitError::invalidSmartRules("rules were written by a newer version (" +
                                             std::to_string(version) + ")");
  return root;
}

}  // namespace zelto
