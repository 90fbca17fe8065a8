// presets/auto_apply_rule.h: auto-apply rules, their JSON form and their texts.
//
// A rule holds when all its conditions hold for a photo's capture facts
// (presets/auto_apply_engine.h tests them) and then does its one action to
// the photo's recipe. Rules are plain values compared field by field.
//
// JSON form: each record is an object keyed by its field names; ids are
// upper-case UUID text, kinds their case names. "min", "max", "presetID"
// and "presetName" are written only when present (missing or null read as
// absent); every other key is required. A missing key, a wrong type, an id
// that is no UUID or an unknown kind fails the whole read: nothing is
// defaulted and no rule is dropped. Numbers must be finite to be written.
//
// Texts: `summary` gives the English sentence the rules settings show,
// built from locale-free numbers:
//   When ISO 1600 or more and lens contains “50mm”, apply preset “Night” at 50%. Stops further rules.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "presets/develop_preset.h"
#include "presets/preset_scope.h"
#include "recipe/json_reader.h"
#include "recipe/value_hash.h"

namespace zelto {

struct RuleCondition {
  enum class Kind { iso, focalLength, aperture, shutter, timeOfDay, cameraMake, cameraModel, lens, folder, rating, flag, fileType };
  static constexpr std::array<Kind, 12> allKinds = {
      Kind::iso,  Kind::focalLength, Kind::aperture, Kind::shutter, Kind::timeOfDay, Kind::cameraMake,
      Kind::cameraModel, Kind::lens, Kind::folder,   Kind::rating,  Kind::flag,      Kind::fileType};

  std::string id;  // upper-case UUID text
  Kind kind = Kind::iso;
  std::optional<double> min;  // inclusive; units by kind (ISO, mm, f-number, seconds, minutes, stars)
  std::optional<double> max;
  std::string text;  // text kinds, flag name or file types; empty for the bounded kinds

  bool operator==(const RuleCondition&) const = default;
  void hashInto(Hasher& h) const;
  std::string summary() const;
  Json toJSON() const;
  static RuleCondition fromJSON(const JsonValue& j);
};

struct RuleAction {
  enum class Kind { preset, autoNoiseReduction, lensProfile, magicEdit };
  static constexpr std::array<Kind, 4> allKinds = {Kind::preset, Kind::autoNoiseReduction, Kind::lensProfile,
                                                   Kind::magicEdit};

  Kind kind = Kind::preset;
  std::optional<std::string> presetID;    // the preset a `preset` action blends
  std::optional<std::string> presetName;  // for texts only, never to find the preset
  double strength = 1;                    // 1 = the full preset
  PresetScope scope = PresetScope::all;   // sections a `preset` action may change

  bool operator==(const RuleAction&) const = default;
  void hashInto(Hasher& h) const;
  static RuleAction presetAction(const DevelopPreset& preset, PresetScope scope, double strength);
  std::string summary() const;
  Json toJSON() const;
  static RuleAction fromJSON(const JsonValue& j);
};

struct AutoApplyRule {
  std::string id;  // upper-case UUID text
  std::string name;
  bool isEnabled = true;
  std::vector<RuleCondition> conditions;  // all must hold; none holds for every photo
  RuleAction action;
  bool stopsProcessing = false;  // when this rule applies, later rules do not

  bool operator==(const AutoApplyRule&) const = default;
  void hashInto(Hasher& h) const;
  std::string summary() const;
  Json toJSON() const;
  static AutoApplyRule fromJSON(const JsonValue& j);
};

std::string_view toString(RuleCondition::Kind kind);
std::string_view toString(RuleAction::Kind kind);
std::optional<RuleCondition::Kind> conditionKindFromString(std::string_view text);
std::optional<RuleAction::Kind> actionKindFromString(std::string_view text);

}  // namespace zelto

template <>
struct std::hash<zelto::RuleCondition> {
  std::size_t operator()(const zelto::RuleCondition& c) const { return zelto::RecordHash{}(c); }
};
template <>
struct std::hash<zelto::RuleAction> {
  std::size_t operator()(const zelto::RuleAction& a) const { return zelto::RecordHash{}(a); }
};
template <>
struct std::hash<zelto::AutoApplyRule> {
  std::size_t operator()(const zelto::AutoApplyRule& r) const { return zelto::RecordHash{}(r); }
};
