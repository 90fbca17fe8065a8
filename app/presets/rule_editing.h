// app/presets/rule_editing.h: what the rules pane and the rule editor show, without Qt.
//
// The menu labels of condition and action kinds, the value controls a
// condition kind takes, the rule a new "Add Rule" makes, the name shown
// for a preset action (the preset's current name, else the stored one,
// else "missing preset" in a row), the strength as a whole percentage and
// the label of the Sections list.
//
// Example:
//   strengthPercentText(0.125)              // "13%"
//   sectionsLabel(PresetScope::all)         // "Sections (all)"
//   newRule(presets).conditions[0].min      // 1600
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presets/auto_apply_rule.h"
#include "presets/develop_preset.h"

namespace zelto {

/// The value controls of a condition row.
enum class ConditionControl { numbers, times, text, flag, fileTypes };

std::string_view conditionKindLabel(RuleCondition::Kind kind);
std::string_view actionKindLabel(RuleAction::Kind kind);
ConditionControl conditionControl(RuleCondition::Kind kind);

/// ISO from 1600, no upper bound, a new id.
RuleCondition newCondition();
/// "New rule", enabled, one new condition; a preset action for the first
/// user preset (else the first preset) at full strength over every
/// section, or automatic noise reduction when there are no presets.
AutoApplyRule newRule(const std::vector<DevelopPreset>& presets);

/// The listed preset's name for the action's id, else the stored name.
std::optional<std::string> presetNameFor(const RuleAction& action, const std::vector<DevelopPreset>& presets);
/// The rule's sentence with its preset action's name resolved ("missing
/// preset" when there is none); other actions read as stored.
std::string rowSummary(const AutoApplyRule& rule, const std::vector<DevelopPreset>& presets);

/// Save is refused only for a preset action without a preset.
bool canSaveRule(const AutoApplyRule& rule);
/// Strength × 100 rounded half away from zero, then "%"; "–%" when that is
/// not a finite whole number an int can hold.
std::string strengthPercentText(double strength);
/// "Sections (all)" for every section, otherwise "Sections (<n>)".
std::string sectionsLabel(PresetScope scope);
/// The minute of the day a time-of-day bound names: none unless it is a
/// finite number whose whole part lies in 0...1439.
std::optional<int> minuteOfDayOf(std::optional<double> bound);

}  // namespace zelto
