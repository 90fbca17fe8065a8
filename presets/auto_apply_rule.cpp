/*
 * Turns auto-apply rules into English sentences, hash values and JSON, and reads them back from
 * JSON. The same pattern runs through each part: a rule calls its conditions and its action, which
 * handle their own fields. The two name tables link enum values to JSON text in both directions,
 * so writing and reading agree as long as the tables match the enums. Reading is strict: an error
 * in a nested record is rethrown with the place where it happened. Summaries are for display only
 * and accept values that JSON writing refuses, such as NaN.
 */
#include "presets/auto_apply_rule.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "presets/json_fields.h"
#include "presets/number_text.h"
#include "platform/core/unicode.h"

namespace zelto {

namespace {

// Indexed by the enum value, so the order must match RuleCondition::Kind exactly. These names are
// also what JSON stores: changing one makes rules already saved under it fail to load.
constexpr std::array<std::string_view, 12> kConditionNames = {
    "iso", "focalLength", "aperture", "shutter", "timeOfDay", "cameraMake",
    "cameraModel", "lens", "folder", "rating", "flag", "fileType"};
constexpr std::array<std::string_view, 4> kActionNames = {"preset", "autoNoiseReduction", "lensProfile", "magicEdit"};

// Writes times below one second as a fraction: 0.004 gives 1 / 0.004 = 250 and so "1/250". Zero is
// handled first because it has no inverse.
std::string shutterText(double x) {
  if (x >= 1 || x == 0 || !std::isfinite(x)) return boundText(x);
  double inverse = std::round(1 / x);
  // The negated test also catches an infinite inverse. A tiny time such as 1e-300 is then shown as
  // a plain number rather than as a fraction with a huge denominator.
  if (!(std::fabs(inverse) < 9.2e18)) return boundText(x);
  return "1/" + boundText(inverse);
}

std::string clockText(double m) {
  // Clamped before the cast, since converting a double outside the range of long long is
  // undefined. Fractions of a minute are cut off, and hours wrap at 24: 1500 minutes is 25 hours
  // and prints "01:00".
  long long minutes = std::isfinite(m) ? static_cast<long long>(std::clamp(m, -1e15, 1e15)) : 0;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", (minutes / 60) % 24, minutes % 60);
  return buffer;
}

// The tests run from no bound to both, so a bound is dereferenced only once it is known to be
// present. The suffix follows each number, as in "focal length 24 mm to 70 mm".
std::string rangePhrase(const RuleCondition& c, std::string_view label, std::string_view suffix,
                        const std::function<std::string(double)>& format) {
  std::string l(label);
  if (!c.min && !c.max) return "any " + l;
  if (!c.max) return l + " " + format(*c.min) + std::string(suffix) + " or more";
  if (!c.min) return l + " " + format(*c.max) + std::string(suffix) + " or less";
  return l + " " + format(*c.min) + std::string(suffix) + " to " + format(*c.max) + std::string(suffix);
}

// Ratings need their own phrasing for plurals and for equal bounds: 1 to 1 gives "rated 1 star", 5
// to 5 "rated 5 stars", and 2 to 4 "rated 2 to 4 stars".
std::string ratingText(const RuleCondition& c) {
  if (!c.min && !c.max) return "any rating";
  if (!c.min) return "rated " + boundText(*c.max) + " stars or fewer";
  std::string stars = "rated " + boundText(*c.min) + (*c.min == 1 ? " star" : " stars");
  if (!c.max) return stars + " or more";
  if (*c.min == *c.max) return stars;
  return "rated " + boundText(*c.min) + " to " + boundText(*c.max) + " stars";
}

// The text goes in unchanged, so the quotes make a leading space such as the one in " Canon"
// visible.
std::string quoted(std::string_view what, const std::string& text) {
  return std::string(what) + " contains \u201c" + text + "\u201d";
}

}  // namespace

// The index is not range-checked: kind must be one of the declared enumerators.
std::string_view toString(RuleCondition::Kind kind) { return kConditionNames[static_cast<std::size_t>(kind)]; }
std::string_view toString(RuleAction::Kind kind) { return kActionNames[static_cast<std::size_t>(kind)]; }

// Inverse of toString. The match is exact and case-sensitive, and the position found becomes the
// enum value: "aperture" at index 2 is Kind::aperture.
std::optional<RuleCondition::Kind> conditionKindFromString(std::string_view text) {
  for (std::size_t i = 0; i < kConditionNames.size(); ++i) {
    if (kConditionNames[i] == text) return static_cast<RuleCondition::Kind>(i);
  }
  return std::nullopt;
}

std::optional<RuleAction::Kind> actionKindFromString(std::string_view text) {
  for (std::size_t i = 0; i < kActionNames.size(); ++i) {
    if (kActionNames[i] == text) return static_cast<RuleAction::Kind>(i);
  }
  return std::nullopt;
}

std::string RuleCondition::summary() const {
  switch (kind) {
    case Kind::iso: return rangePhrase(*this, "ISO", "", boundText);
    case Kind::focalLength: return rangePhrase(*this, "focal length", " mm", boundText);
    case Kind::aperture: return rangePhrase(*this, "aperture f/", "", boundText);
    case Kind::shutter: return rangePhrase(*this, "shutter", " s", shutterText);
    case Kind::timeOfDay:
      // With both bounds the span may cross midnight, where "to" would read like an ordinary
      // ascending range: 1320 and 360 give "taken between 22:00 and 06:00".
      if (min && max) return "taken between " + clockText(*min) + " and " + clockText(*max);
      return rangePhrase(*this, "time of day", "", clockText);
    case Kind::cameraMake: return quoted("camera make", text);
    case Kind::cameraModel: return quoted("camera model", text);
    case Kind::lens: return quoted("lens", text);
    case Kind::folder: return quoted("folder path", text);
    case Kind::rating: return ratingText(*this);
    case Kind::flag: return text.empty() ? "flagged any" : "flagged " + text;
    case Kind::fileType: {
      if (text.empty()) return "file type any";
      std::string upper = text;
      // Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8
      // characters stay intact. ".nef, cr3" becomes ".NEF, CR3".
      for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      return "file type " + upper;
    }
  }
  return {};
}

// Keeps its own copy of the preset's name, so renaming the preset later does not change this
// action's text. The strength is stored as given; only summary() clamps it.
RuleAction RuleAction::presetAction(const DevelopPreset& preset, PresetScope scope, double strength) {
  return {Kind::preset, preset.id, preset.name, strength, scope};
}

std::string RuleAction::summary() const {
  switch (kind) {
    case Kind::preset: {
      std::string s = "apply preset ";
      s += presetName ? "\u201c" + *presetName + "\u201d" : std::string("a preset");
      double clamped = strength > 0 ? std::min(strength, 1.0) : 0.0;  // NaN counts as 0
      // The percentage is tested after rounding, so what rounds to full strength is not mentioned:
      // 0.994 shows "at 99%", while 0.996 rounds to 100 and shows nothing.
      long long percent = std::llround(clamped * 100);
      if (percent <= 99) s += " at " + std::to_string(percent) + "%";
      if (scope != PresetScope::all) {
        int n = scope.sectionCount();
        s += " (" + std::to_string(n) + (n == 1 ? " section)" : " sections)");
      }
      return s;
    }
    case Kind::autoNoiseReduction: return "set noise reduction from the ISO";
    case Kind::lensProfile: return "detect and enable the lens correction profile";
    case Kind::magicEdit: return "apply the Magic edit baseline";
  }
  return {};
}

// Conditions and actions return fragments without final punctuation; the joining words, the comma
// and the full stop are added here. A rule without conditions matches every photo and gets its own
// opening.
std::string AutoApplyRule::summary() const {
  std::string s;
  if (conditions.empty()) {
    s = "For every new photo";
  } else {
    s = "When ";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      if (i) s += " and ";
      s += conditions[i].summary();
    }
  }
  s += ", " + action.summary() + ".";
  if (stopsProcessing) s += " Stops further rules.";
  return s;
}

// Hashing, field by field; an absent optional differs from every present value.

namespace {

// The presence flag goes in first, so an absent bound and a bound of 0 feed different input to the
// hasher.
void addOptional(Hasher& h, const std::optional<double>& v) {
  h.add(v.has_value());
  // -0.0 and 0.0 compare equal, and equal records must hash alike, so both are hashed as 0.0.
  if (v) h.add(static_cast<std::uint64_t>(std::hash<double>{}(*v == 0 ? 0.0 : *v)));
}

void addOptional(Hasher& h, const std::optional<std::string>& v) {
  h.add(v.has_value());
  if (v) h.add(std::string_view(*v));
}

}  // namespace

// Covers the same fields as the defaulted operator==. A field that equality ignored must not be
// added here, or equal conditions could hash differently.
void RuleCondition::hashInto(Hasher& h) const {
  h.add(std::string_view(id));
  h.add(static_cast<std::uint64_t>(kind));
  addOptional(h, min);
  addOptional(h, max);
  h.add(std::string_view(text));
}

void RuleAction::hashInto(Hasher& h) const {
  h.add(static_cast<std::uint64_t>(kind));
  addOptional(h, presetID);
  addOptional(h, presetName);
  h.add(static_cast<std::uint64_t>(std::hash<double>{}(strength == 0 ? 0.0 : strength)));
  h.add(static_cast<std::uint64_t>(scope.rawValue));
}

void AutoApplyRule::hashInto(Hasher& h) const {
  h.add(std::string_view(id));
  h.add(std::string_view(name));
  h.add(isEnabled);
  // The count comes before the elements, so it is part of the hash where the conditions end and
  // the action begins.
  h.add(static_cast<std::uint64_t>(conditions.size()));
  for (const RuleCondition& c : conditions) c.hashInto(h);
  action.hashInto(h);
  h.add(stopsProcessing);
}

// JSON

Json RuleCondition::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["kind"] = std::string(toString(kind));
  // jsonDouble throws JsonError for NaN and infinity, so such a bound stops the write instead of
  // ending up in a file.
  if (min) j["min"] = jsonDouble(*min);
  if (max) j["max"] = jsonDouble(*max);
  // Written even when empty, because fromJSON requires the key.
  j["text"] = text;
  return j;
}

namespace {

// The parse function passed in decides which enum is read, so conditions and actions share one
// error for unknown names.
template <class Kind>
Kind kindNamed(const JsonValue& j, std::optional<Kind> (*parse)(std::string_view)) {
  std::string name = json_fields::string(j, "kind");
  std::optional<Kind> k = parse(name);
  if (!k) throw JsonError(JsonError::Case::wrongType, "kind", "\"" + name + "\" is not a kind this version knows");
  return *k;
}

}  // namespace

// The id is normalised to upper case on reading. A null bound counts as absent, and unknown keys
// are ignored.
RuleCondition RuleCondition::fromJSON(const JsonValue& j) {
  json_fields::requireObject(j, "condition");
  RuleCondition c;
  c.id = json_fields::uuid(j, "id");
  c.kind = kindNamed(j, conditionKindFromString);
  c.min = json_fields::optionalNumber(j, "min");
  c.max = json_fields::optionalNumber(j, "max");
  c.text = json_fields::string(j, "text");
  return c;
}

Json RuleAction::toJSON() const {
  Json j = Json::object();
  j["kind"] = std::string(toString(kind));
  if (presetID) j["presetID"] = *presetID;
  if (presetName) j["presetName"] = *presetName;
  j["strength"] = jsonDouble(strength);
  j["scope"] = scope.toJSON();
  return j;
}

// The strength is not limited to 0..1 here, so a value such as -1 or 2 survives a round trip
// unchanged.
RuleAction RuleAction::fromJSON(const JsonValue& j) {
  json_fields::requireObject(j, "action");
  RuleAction a;
  a.kind = kindNamed(j, actionKindFromString);
  a.presetID = json_fields::optionalUUID(j, "presetID");
  a.presetName = json_fields::optionalString(j, "presetName");
  a.strength = json_fields::number(j, "strength");
  a.scope = PresetScope::fromJSON(json_fields::member(j, "scope"));
  return a;
}

Json AutoApplyRule::toJSON() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["isEnabled"] = isEnabled;
  Json list = Json::array();
  // The array keeps the order of the conditions, which matters because equality, hash and summary
  // all depend on it.
  for (const RuleCondition& c : conditions) list.push_back(c.toJSON());
  j["conditions"] = std::move(list);
  j["action"] = action.toJSON();
  j["stopsProcessing"] = stopsProcessing;
  return j;
}

AutoApplyRule AutoApplyRule::fromJSON(const JsonValue& j) {
  json_fields::requireObject(j, "rule");
  AutoApplyRule r;
  r.id = json_fields::uuid(j, "id");
  r.name = json_fields::string(j, "name");
  r.isEnabled = json_fields::boolean(j, "isEnabled");
  // Counts along only to name the failing element: an error in the second condition is reported
  // under "conditions[1]".
  std::size_t i = 0;
  for (const JsonValue& c : json_fields::array(j, "conditions")) {
    try {
      r.conditions.push_back(RuleCondition::fromJSON(c));
    } catch (const JsonError& e) {
      recipe_json::rethrowWithPrefix(e, "conditions[" + std::to_string(i) + "]");
    }
    ++i;
  }
  try {
    r.action = RuleAction::fromJSON(json_fields::member(j, "action"));
  } catch (const JsonError& e) {
    recipe_json::rethrowWithPrefix(e, "action");
  }
  r.stopsProcessing = json_fields::boolean(j, "stopsProcessing");
  return r;
}

}  // namespace zelto
