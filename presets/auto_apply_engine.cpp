/*
 * Decides which auto-apply rules hold for a photo and turns their actions into an edited recipe. A
 * condition is tested against one fact of the photo, a rule holds when all its conditions do, and
 * the engine walks the rules in list order until a matching rule stops it. `apply` first settles
 * the list of matching rules and only then runs their actions, feeding each the recipe left by the
 * one before. No state is kept between calls; presets and the two sources come in through the
 * context.
 */
#include "presets/auto_apply_engine.h"

#include <utf8proc.h>

#include <algorithm>

#include "platform/core/unicode.h"
#include "presets/recipe_sections.h"

namespace zelto {

namespace {

// Both bounds are inclusive and an unset bound is open, so min 50 with max 50 accepts exactly 50.
bool inRange(double v, const RuleCondition& c) { return (!c.min || v >= *c.min) && (!c.max || v <= *c.max); }

template <class T>
bool optionalInRange(const std::optional<T>& v, const RuleCondition& c) {
  // The fact is checked first, so a missing one fails even when both bounds are open.
  return v && inRange(static_cast<double>(*v), c);
}

bool isBlank(utf8proc_int32_t cp) {
  // Tab is a control character in Unicode, not a space separator, so the category test below would
  // miss it.
  if (cp < 0x80) return cp == ' ' || cp == '\t';
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

// `text` without blanks (tabs and space separators, not line breaks) at either end.
std::string_view trimmedBlanks(std::string_view text) {
  auto start = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  auto plain = [&](std::size_t i) {  // an ASCII byte that is no blank ends the trim at once
    unsigned char c = static_cast<unsigned char>(text[i]);
    return c < 0x80 && c != ' ' && c != '\t';
  };
  // Returns the text without decoding when neither end can be trimmed. A first or last byte beyond
  // ASCII goes on to the loops, as it may belong to a wide space.
  if (begin < end && plain(begin) && plain(end - 1)) return text;
  while (begin < end) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(start + begin, static_cast<utf8proc_ssize_t>(end - begin), &cp);
    // utf8proc_iterate gives a negative count for invalid UTF-8; the trim then stops and keeps
    // those bytes.
    if (n <= 0 || !isBlank(cp)) break;
    begin += static_cast<std::size_t>(n);
  }
  while (end > begin) {
    // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the start of the
    // character. For an em space, E2 80 83, `at` moves from 83 over 80 to E2, and `end` then drops
    // by three.
    std::size_t at = end - 1;  // the lead byte of the last code point
    while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(start + at, static_cast<utf8proc_ssize_t>(end - at), &cp);
    if (n <= 0 || !isBlank(cp)) break;
    end = at;
  }
  // Text of blanks alone gives an empty view. The result points into `text`, which must outlive
  // it.
  return text.substr(begin, end - begin);
}

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (isASCII(haystack) && isASCII(needle)) {  // the common case, without allocating
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it != haystack.end();
  }
  // Folding can change lengths, as when ß becomes "ss", so both sides are folded whole before the
  // search and only the yes or no is used, not the position.
  return caseFold(haystack).find(caseFold(needle)) != std::string::npos;
}

bool textTest(const std::optional<std::string>& fact, const std::string& text) {
  // This comes before the blank test, so a blank condition text means "the fact is known" and not
  // "every photo".
  if (!fact) return false;
  std::string_view t = trimmedBlanks(text);
  return t.empty() || containsIgnoringCase(*fact, t);
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal with three iterators reads as many characters from
  // `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Lower-cased text, allocating only for text beyond ASCII (whose lower
// case may change its length).
bool equalsLowerCased(std::string_view text, std::string_view lower) {
  // `lower` must already be lower case, since the branch beyond ASCII changes `text` alone.
  return isASCII(text) ? equalsIgnoringASCIICase(text, lower) : lowerCased(text) == lower;
}

bool flagTest(const PhotoFacts& facts, const std::string& text) {
  std::string_view t = trimmedBlanks(text);
  // The whole word must match, unlike the substring search of `textTest`. Blank text holds for
  // every flag.
  return t.empty() || equalsLowerCased(t, toString(facts.flag));
}

bool fileTypeTest(const PhotoFacts& facts, const std::string& text) {
  std::string folded;
  std::string_view t = text;
  // `t` becomes a view of `folded`, which is therefore declared outside the branch and lives as
  // long as the loop.
  if (!isASCII(t)) t = folded = lowerCased(t);
  std::optional<std::string> extension;  // computed once, when there is a piece to compare
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the last piece, as a
  // separator would. ".NEF, cr3" gives the pieces "NEF" and "cr3".
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != ',' && t[i] != ' ' && t[i] != ';' && t[i] != '.') continue;
    // Neighbouring separators, such as a comma and a space, enclose an empty piece, which is
    // skipped.
    if (i > start) {
      if (!extension) extension = facts.fileExtension();
      if (equalsIgnoringASCIICase(t.substr(start, i - start), *extension)) return true;
    }
    start = i + 1;
  }
  return !extension;  // no pieces: every photo
}

}  // namespace

RuleActionContext::RuleActionContext(const std::vector<DevelopPreset>& list, LensSource lens, MagicSource magic)
    : lensProfile(std::move(lens)), magicBaseline(std::move(magic)) {
  presets.reserve(list.size());
  // try_emplace leaves an existing entry alone, which makes the first preset of an id win. The
  // presets are copied, so `list` need not outlive the context.
  for (const DevelopPreset& p : list) presets.try_emplace(p.id, p);
}

bool matches(const RuleCondition& c, const PhotoFacts& f, TimeZone zone) {
  using K = RuleCondition::Kind;
  switch (c.kind) {
    case K::iso: return optionalInRange(f.iso, c);
    case K::focalLength: return optionalInRange(f.focalLength, c);
    case K::aperture: return optionalInRange(f.aperture, c);
    case K::shutter: return optionalInRange(f.shutter, c);
    case K::timeOfDay: {
      std::optional<std::int64_t> minute = f.minuteOfDay(zone);
      if (!minute) return false;
      double v = static_cast<double>(*minute);
      // A window whose start lies after its end runs over midnight. With 1320 to 360 (22:00 to
      // 6:00), 1410 passes the first test, 300 the second, and 720 neither. Equal bounds take the
      // plain range and accept that one minute.
      if (c.min && c.max && *c.min > *c.max) return v >= *c.min || v <= *c.max;
      return inRange(v, c);
    }
    case K::rating: return inRange(static_cast<double>(f.rating), c);
    case K::cameraMake: return textTest(f.make, c.text);
    case K::cameraModel: return textTest(f.model, c.text);
    case K::lens: return textTest(f.lens, c.text);
    case K::folder: return textTest(f.folderPath(), c.text);
    case K::flag: return flagTest(f, c.text);
    case K::fileType: return fileTypeTest(f, c.text);
  }
  // The switch has no default, so a kind added without a case ends here and its condition never
  // holds.
  return false;
}

bool matches(const AutoApplyRule& rule, const PhotoFacts& facts, TimeZone zone) {
  // all_of is true for an empty list, so a rule without conditions holds for every photo.
  return std::all_of(rule.conditions.begin(), rule.conditions.end(),
                     [&](const RuleCondition& c) { return matches(c, facts, zone); });
}

EditRecipe applyAction(const RuleAction& action, const EditRecipe& recipe, const PhotoFacts& facts,
                       const RuleActionContext& context) {
  using K = RuleAction::Kind;
  switch (action.kind) {
    case K::preset: {
      if (!action.presetID) return recipe;
      auto it = context.presets.find(*action.presetID);
      if (it == context.presets.end()) return recipe;
      const DevelopPreset& p = it->second;
      // The intersection lets a rule narrow what its preset covers, but not widen it.
      return blendPreset(recipe, p.recipe, action.scope & p.scope, action.strength);
    }
    case K::autoNoiseReduction: {
      if (!facts.iso) return recipe;
      auto [luma, chroma] = AutoNoiseReduction::suggestion(facts.iso);
      EditRecipe out = recipe;
      // Both amounts are replaced, even by lower ones: a recipe with luma 30 drops to 0 when that
      // is the suggestion.
      out.detail.lumaNoiseReduction = luma;
      out.detail.chromaNoiseReduction = chroma;
      return out;
    }
    case K::lensProfile: {
      // Calling an empty std::function throws, so an unset source is tested first and counts as no
      // profile.
      std::optional<LensProfile> profile = context.lensProfile ? context.lensProfile(facts) : std::nullopt;
      if (!profile) return recipe;
      EditRecipe out = recipe;
      // Only the profile and the switch change; other lens settings, such as a manual distortion,
      // stay.
      out.lens.profile = std::move(*profile);
      out.lens.enabled = true;
      return out;
    }
    case K::magicEdit: {
      std::optional<AutoEdit::Suggestion> s = context.magicBaseline ? context.magicBaseline(facts) : std::nullopt;
      if (!s) return recipe;
      EditRecipe out = recipe;
      out.exposure = s->exposure;
      // Positional, so the order must follow the fields of the tone struct. The values replace the
      // earlier ones and are not added to them.
      out.tone = {s->contrast, s->highlights, s->shadows, s->whites, s->blacks};
      out.color.vibrance = s->vibrance;
      return out;
    }
  }
  return recipe;
}

namespace AutoApplyEngine {

std::vector<Verdict> evaluate(const std::vector<AutoApplyRule>& rules, const PhotoFacts& facts, TimeZone zone) {
  std::vector<Verdict> out;
  out.reserve(rules.size());
  bool stopped = false;
  for (const AutoApplyRule& rule : rules) {
    Verdict v = Verdict::wouldApply;
    if (!rule.isEnabled) {
      v = Verdict::disabled;
    } else if (!matches(rule, facts, zone)) {
      // Tested before `stopped`, so a rule after the stop that does not match is still reported as
      // `noMatch`, not as shadowed.
      v = Verdict::noMatch;
    } else if (stopped) {
      v = Verdict::shadowedByStop;
    } else {
      // Reached only while `stopped` is false, so a later rule cannot clear it, and a disabled or
      // unmatched rule cannot set it.
      stopped = rule.stopsProcessing;
    }
    out.push_back(v);
  }
  return out;
}

std::vector<AutoApplyRule> matchingRules(const std::vector<AutoApplyRule>& rules, const PhotoFacts& facts,
                                         TimeZone zone) {
  std::vector<AutoApplyRule> out;
  for (const AutoApplyRule& rule : rules) {
    // These tests and the stop below must stay in step with `evaluate`, which reports on the same
    // rules.
    if (!rule.isEnabled || !matches(rule, facts, zone)) continue;
    out.push_back(rule);
    // Comes after the push: the stopping rule itself still applies.
    if (rule.stopsProcessing) break;
  }
  return out;
}

std::pair<EditRecipe, std::vector<AutoApplyRule>> apply(const std::vector<AutoApplyRule>& rules,
                                                        const EditRecipe& recipe, const PhotoFacts& facts,
                                                        const RuleActionContext& context, TimeZone zone) {
  // Matching looks at the photo's facts and not at the recipe, so no action can change which later
  // rules hold.
  std::vector<AutoApplyRule> applied = matchingRules(rules, facts, zone);
  EditRecipe out = recipe;
  for (const AutoApplyRule& rule : applied) out = applyAction(rule.action, out, facts, context);
  return {std::move(out), std::move(applied)};
}

bool isUnedited(const std::optional<EditRecipe>& stored) { return !stored || stored->isDefault(); }

}  // namespace AutoApplyEngine

}  // namespace zelto
