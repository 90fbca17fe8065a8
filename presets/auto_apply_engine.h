// presets/auto_apply_engine.h: which rules hold for a photo, and what they do.
//
// Stateless and pure apart from the two sources of a `RuleActionContext`,
// which the engine calls one at a time, in rule order, on the caller's
// thread (they may block; the caller decides where the engine runs).
// Nothing here throws: a condition on a missing fact does not hold, and an
// action that lacks what it needs leaves the recipe as it was.
//
// Text conditions compare without regard to case by Unicode case folding
// of both sides in NFC; it is locale-free, so the Turkish dotted and
// dotless i are not told apart. Capture times are read in `zone` (the
// user's local time zone in the application).
//
// Example:
//   RuleActionContext ctx(presets, findLens, magicBaseline);
//   auto [recipe, applied] = AutoApplyEngine::apply(rules, photoRecipe, facts, ctx, TimeZone::local);
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "photo/photo_facts.h"
#include "presets/auto_apply_rule.h"
#include "presets/develop_preset.h"
#include "recipe/auto_tone.h"
#include "recipe/edit_recipe.h"
#include "recipe/lens_correction.h"

namespace zelto {

struct RuleActionContext {
  using LensSource = std::function<std::optional<LensProfile>(const PhotoFacts&)>;
  using MagicSource = std::function<std::optional<AutoEdit::Suggestion>(const PhotoFacts&)>;

  /// Presets by id; of two with one id the first in `presets` wins. A source
  /// that is empty gives nothing.
  RuleActionContext(const std::vector<DevelopPreset>& presets, LensSource lensProfile, MagicSource magicBaseline);
  RuleActionContext() = default;

  std::unordered_map<std::string, DevelopPreset> presets;
  LensSource lensProfile;
  MagicSource magicBaseline;
};

bool matches(const RuleCondition& condition, const PhotoFacts& facts, TimeZone zone);
/// Every condition, in order, stopping at the first that fails; ignores `isEnabled`.
bool matches(const AutoApplyRule& rule, const PhotoFacts& facts, TimeZone zone);
/// The recipe after one action.
EditRecipe applyAction(const RuleAction& action, const EditRecipe& recipe, const PhotoFacts& facts,
                       const RuleActionContext& context);

namespace AutoApplyEngine {

enum class Verdict { wouldApply, disabled, noMatch, shadowedByStop };

/// The verdict of each rule, entry i for `rules[i]`. (Verdicts, not copies
/// of the rules: the rules settings evaluate every rule for each photo of
/// an import, and the caller holds the rules already.)
std::vector<Verdict> evaluate(const std::vector<AutoApplyRule>& rules, const PhotoFacts& facts, TimeZone zone);
/// The rules `evaluate` marks `wouldApply`, in order.
std::vector<AutoApplyRule> matchingRules(const std::vector<AutoApplyRule>& rules, const PhotoFacts& facts,
                                         TimeZone zone);
/// The matching rules' actions applied in order, each on the result of the
/// one before, and the matching rules (also those that changed nothing).
std::pair<EditRecipe, std::vector<AutoApplyRule>> apply(const std::vector<AutoApplyRule>& rules,
                                                        const EditRecipe& recipe, const PhotoFacts& facts,
                                                        const RuleActionContext& context, TimeZone zone);
/// No stored recipe, or the default one.
bool isUnedited(const std::optional<EditRecipe>& stored);

}  // namespace AutoApplyEngine

}  // namespace zelto
