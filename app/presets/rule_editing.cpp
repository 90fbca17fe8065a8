/*
 * Holds the rule editing decisions as functions without shared state: labels and controls for each
 * kind, defaults for new rules, preset name lookup, the save check and number formatting.
 * newRule() builds on newCondition(), and rowSummary() on presetNameFor(); the rest stand alone.
 */
#include "app/presets/rule_editing.h"

#include <array>
#include <cmath>
#include <limits>

#include "platform/core/uuid.h"

namespace zelto {

std::string_view conditionKindLabel(RuleCondition::Kind kind) {
  // Indexed by the enum's value, so the labels must keep the order of Kind, and a new kind needs
  // its entry at the matching position.
  static constexpr std::array<std::string_view, 12> labels = {
      "ISO",  "Focal length (mm)",     "Aperture (f-number)",   "Shutter (seconds)",
      "Time of day", "Camera make contains", "Camera model contains", "Lens contains",
      "Folder path contains", "Rating (stars)", "Flag", "File type"};
  return labels[static_cast<std::size_t>(kind)];
}

std::string_view actionKindLabel(RuleAction::Kind kind) {
  static constexpr std::array<std::string_view, 4> labels = {
      "Apply a preset", "Auto noise reduction from ISO", "Detect the lens profile", "Magic edit baseline"};
  return labels[static_cast<std::size_t>(kind)];
}

ConditionControl conditionControl(RuleCondition::Kind kind) {
  using K = RuleCondition::Kind;
  switch (kind) {
    case K::timeOfDay: return ConditionControl::times;
    case K::cameraMake:
    case K::cameraModel:
    case K::lens:
    case K::folder: return ConditionControl::text;
    case K::flag: return ConditionControl::flag;
    case K::fileType: return ConditionControl::fileTypes;
    default: return ConditionControl::numbers;
  }
}

RuleCondition newCondition() { return {newUUIDString(), RuleCondition::Kind::iso, 1600.0, std::nullopt, ""}; }

AutoApplyRule newRule(const std::vector<DevelopPreset>& presets) {
  RuleAction action;
  action.kind = RuleAction::Kind::autoNoiseReduction;
  // The first preset is the fallback and the loop replaces it with the first that is not built in:
  // built-in A, built-in B, user C picks C, while A and B alone pick A. Null remains only for an
  // empty list, which leaves noise reduction as the action.
  const DevelopPreset* chosen = presets.empty() ? nullptr : &presets.front();
  for (const DevelopPreset& p : presets) {
    if (!p.isBuiltIn()) {
      chosen = &p;
      break;
    }
  }
  if (chosen) action = RuleAction::presetAction(*chosen, PresetScope::all, 1.0);
  return {newUUIDString(), "New rule", true, {newCondition()}, action, false};
}

std::optional<std::string> presetNameFor(const RuleAction& action, const std::vector<DevelopPreset>& presets) {
  if (action.presetID) {
    for (const DevelopPreset& p : presets) {
      if (p.id == *action.presetID) return p.name;
    }
  }
  return action.presetName;
}

std::string rowSummary(const AutoApplyRule& rule, const std::vector<DevelopPreset>& presets) {
  if (rule.action.kind != RuleAction::Kind::preset) return rule.summary();
  // Resolved on a copy, so neither a fresh name nor the "missing preset" placeholder gets into the
  // stored rule.
  AutoApplyRule shown = rule;
  shown.action.presetName = presetNameFor(rule.action, presets).value_or("missing preset");
  return shown.summary();
}

bool canSaveRule(const AutoApplyRule& rule) {
  // Asks only whether an id is set, not whether that preset still exists.
  return rule.action.kind != RuleAction::Kind::preset || rule.action.presetID.has_value();
}

std::string strengthPercentText(double strength) {
  const double percent = std::round(strength * 100);  // halves away from zero
  // Checked before the cast, because converting NaN or a value outside int's range is undefined
  // behaviour.
  if (!std::isfinite(percent) || std::abs(percent) > std::numeric_limits<int>::max()) return "\u2013%";
  return std::to_string(static_cast<int>(percent)) + "%";
}

std::string sectionsLabel(PresetScope scope) {
  if (scope == PresetScope::all) return "Sections (all)";
  return "Sections (" + std::to_string(scope.sectionCount()) + ")";
}

std::optional<int> minuteOfDayOf(std::optional<double> bound) {
  if (!bound || !std::isfinite(*bound)) return std::nullopt;
  // Truncation goes toward zero, so 1439.9 gives 1439 and -0.5 gives 0, while 1440 and -1 name no
  // minute.
  const double m = std::trunc(*bound);
  if (m < 0 || m > 1439) return std::nullopt;
  return static_cast<int>(m);
}

}  // namespace zelto
