// presets/preset_test_support.h: small fixtures shared by the presets tests.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/uuid.h"
#include "presets/auto_apply_rule.h"
#include "presets/auto_apply_rule_store.h"
#include "presets/develop_preset.h"

namespace zelto::testing {

inline LocalAdjustment mask(const std::string& id, float exposure = 0) {
  LocalAdjustment m;
  m.id = id;
  m.name = "Mask " + id.substr(0, 4);
  m.settings.exposure = exposure;
  return m;
}

/// A rule's condition of `kind` with a fresh id: `min` and `max` bound a
/// number (none: open), `text` is the words a text condition matches.
inline RuleCondition ruleCondition(RuleCondition::Kind kind, std::optional<double> min,
                                   std::optional<double> max, std::string text = "") {
  return {newUUIDString(), kind, min, max, std::move(text)};
}

/// An enabled rule named `name` that turns on automatic noise reduction
/// where `conditions` hold; `stops` ends the list after it.
inline AutoApplyRule noiseRule(const std::string& name, std::vector<RuleCondition> conditions = {},
                               bool stops = false) {
  RuleAction action;
  action.kind = RuleAction::Kind::autoNoiseReduction;
  return {newUUIDString(), name, true, std::move(conditions), action, stops};
}

/// The rules the rules file at `url` holds now.
inline std::vector<AutoApplyRule> storedRules(const std::filesystem::path& url) {
  return AutoApplyRuleStore{url, {}}.load();
}

inline DevelopPreset userPreset(const std::string& name, const std::string& group = "Mine",
                                std::string id = newUUIDString()) {
  DevelopPreset p{std::move(id), name, group, PresetScope::lookOnly, EditRecipe{}};
  p.recipe.tone.contrast = 12;
  return p;
}

/// A recipe with every section away from its plain value, all values valid.
/// Bounded and seeded, so a failure names the same recipe every run.
inline EditRecipe randomRecipe(std::mt19937& rng) {
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  EditRecipe r;
  r.wb = {WhiteBalance::Mode::custom, u(2000, 12000), u(-100, 100)};
  r.exposure = u(-4, 4);
  r.tone = {u(-100, 100), u(-100, 100), u(-100, 100), u(-100, 100), u(-100, 100)};
  r.curve.rgb = {{0, u(0, 0.2f)}, {0.5f, u(0.3f, 0.7f)}, {1, u(0.8f, 1)}};
  r.color.vibrance = u(-100, 100);
  r.color.saturation = u(-100, 100);
  for (HSLBand& b : r.color.hsl.bands) b = {u(-100, 100), u(-100, 100), u(-100, 100)};
  r.color.grading.shadows = {u(0, 359), u(0, 100), u(-100, 100)};
  r.color.grading.balance = u(-100, 100);
  r.color.bw.enabled = true;
  for (float& w : r.color.bw.weights) w = u(-100, 100);
  r.detail = {u(0, 150), u(0.5f, 3), u(0, 100), u(0, 100), u(0, 100), u(-100, 100), u(-100, 100), u(-100, 100), u(0, 100)};
  r.vignette = {u(-100, 100), u(0, 100), u(0, 100), u(-100, 100)};
  r.grain = {u(0, 100), u(0, 100), u(0, 100)};
  r.geometry.crop = {u(0, 0.2f), u(0, 0.2f), u(0.5f, 0.8f), u(0.5f, 0.8f)};
  r.geometry.angle = u(-45, 45);
  r.geometry.orientation = Orientation::right;
  r.geometry.perspective.scale = u(50, 150);
  r.profile = ProfileRef::builtin("Vivid");
  r.masks = {mask(newUUIDString(), u(-1, 1))};
  return r;
}

}  // namespace zelto::testing
