// app/sidebar/smart_rule_drafts.h: the editable form of smart-collection rules.
//
// The rules editor never edits `SmartRuleGroup` and `SmartCondition`
// directly: it edits drafts, which may hold values that are not usable
// yet (empty text, a number that does not parse, no keyword chosen, zero
// days). Such a condition draft is incomplete: it converts to no
// condition, the editor counts it, and saving leaves it out. A
// `ConditionDraft` is one flat record with the fields of every kind, so
// switching its kind loses nothing; only the fields of the current kind
// take part in conversion. Drafts carry fresh ids for list identity that
// are never stored. Plain value code without Qt and without side effects.
//
// Example:
//   GroupDraft root(storedRules);             // fresh ids throughout
//   root.conditions.push_back(ConditionDraft{});  // rating at least 3
//   root.incompleteCount();                   // 0
//   SmartRuleGroup back = root.ruleGroup();   // incomplete drafts left out
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/keywords.h"
#include "catalog/smart_rules.h"
#include "platform/core/dates.h"

namespace zelto {

struct ConditionDraft {
  /// What the condition tests, in the order of the editor's field picker.
  /// "Captured after" comes before "Captured before" here although the
  /// stored enumeration declares them the other way round; kinds map to
  /// stored cases by name, never by position.
  enum class Kind {
    rating, flag, label, cameraMake, cameraModel, lens, iso, aperture, focalLength,
    captureAfter, captureBefore, captureInLast, fileName, keyword, folder, edited, missing,
  };
  static constexpr std::size_t kindCount = 17;
  /// Every kind in declaration order.
  static const std::array<Kind, kindCount>& allKinds();
  /// The title the field picker shows ("Rating", "Colour label", ...).
  static std::string_view title(Kind kind);
  /// The kind whose title is exactly `title` (case-sensitive), else nullopt.
  static std::optional<Kind> kindFromTitle(std::string_view title);

  std::string id;  // fresh UUID; list identity only
  Kind kind = Kind::rating;
  Comparison comparison = Comparison::atLeast;  // rating
  std::int64_t intValue = 3;                    // rating; clamped to 0...5 on conversion
  Flag flag = Flag::pick;
  ColorLabel label = ColorLabel::red;
  TextMatch textMatch = TextMatch::contains;  // camera make, model, lens
  std::string text;     // camera make, model, lens, file name, folder path
  std::string minText;  // iso, aperture, focal length
  std::string maxText;
  TimePoint date;           // captured after / before; the draft's creation time
  std::int64_t days = 30;   // captured in the last; below 1 is incomplete
  std::optional<KeywordID> keywordID;
  bool includeDescendants = true;
  bool includeSubfolders = true;
  bool boolValue = true;  // edited, missing

  /// All defaults: a fresh id, `date` now, a rating of at least 3.
  ConditionDraft();
  /// The draft of a stored condition, with a fresh id.
  explicit ConditionDraft(const SmartCondition& stored);

  /// The stored condition, or nullopt when the draft is incomplete.
  std::optional<SmartCondition> condition() const;

  bool operator==(const ConditionDraft&) const = default;
};

struct GroupDraft {
  std::string id;  // fresh UUID; list identity only
  SmartRuleGroup::Match match = SmartRuleGroup::Match::all;
  std::vector<ConditionDraft> conditions;
  std::vector<GroupDraft> groups;

  GroupDraft();
  /// The draft of a stored group and everything below it, at any depth.
  explicit GroupDraft(const SmartRuleGroup& stored);

  /// The stored group: incomplete conditions left out, then child groups
  /// left with no conditions and no groups left out (recursively). The
  /// group itself is always returned; an empty root matches every photo.
  SmartRuleGroup ruleGroup() const;
  /// Incomplete condition drafts here and in every group below.
  std::int64_t incompleteCount() const;

  bool operator==(const GroupDraft&) const = default;
};

/// Bounds read from the editor's "min" and "max" texts: each trimmed of
/// horizontal white space; an empty text is an absent bound; both absent,
/// or a non-empty text that does not parse, fails (nullopt). The bounds
/// are not compared with each other.
template <class T>
using RangeBounds = std::pair<std::optional<T>, std::optional<T>>;
/// Whole numbers: an optional sign and decimal digits, in the 64-bit range.
std::optional<RangeBounds<std::int64_t>> parseIntRange(std::string_view minText,
                                                       std::string_view maxText);
/// Doubles as the POSIX locale's text-to-double reads them, consuming the
/// whole text (sign, exponent, hex forms, inf and nan included; "2,8" fails).
std::optional<RangeBounds<double>> parseDoubleRange(std::string_view minText,
                                                    std::string_view maxText);
/// The shortest text that reads back to `value`; a whole value keeps a
/// fractional part ("50.0"), extreme ones use exponent notation ("1e+20").
std::string shortestDoubleText(double value);
/// `text` without spaces, tabs and the other horizontal space characters
/// at either end (line breaks stay).
std::string trimmedHorizontalSpace(std::string_view text);

}  // namespace zelto
