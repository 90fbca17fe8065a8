// catalog/smart_rules.h: the rules of a smart collection and their stored form.
//
// A rule tree is a group (all / any) of conditions and further groups. The
// stored form is a file format kept in `collection.rulesJSON`: an envelope
// {"root": group, "version": 1}, compact JSON with sorted keys; a group is
// {"conditions": [...], "groups": [...], "match": "all"|"any"}; a condition
// is an object with exactly one member named after its case ("rating",
// "flag", ...) whose value holds the case's fields; times are seconds since
// 1970 as JSON numbers; absent range bounds are left out. Reading is strict:
// every member must be present with its JSON type (range bounds may be
// absent or null), unknown members are ignored, and the version is checked
// only after the whole text decoded, so a newer text that decodes is
// refused with CatalogKitError::invalidSmartRules and left untouched.
//
// The types set no limits; SmartRuleCompiler refuses what cannot be run.
//
// Example:
//   SmartRuleGroup g{SmartRuleGroup::Match::all, {SmartCondition::rating(Comparison::atLeast, 3)}, {}};
//   std::string bytes = g.storedJSON();
//   SmartRuleGroup back = SmartRuleGroup::decodeStored(bytes);  // == g
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalog/catalog_types.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

enum class Comparison { atLeast, atMost, equals };
enum class TextMatch { equals, contains, beginsWith };

std::string_view toString(Comparison value);
std::string_view toString(TextMatch value);

struct SmartCondition {
  struct Rating { Comparison op = Comparison::atLeast; std::int64_t value = 0; bool operator==(const Rating&) const = default; };
  struct FlagIs { Flag value = Flag::none; bool operator==(const FlagIs&) const = default; };
  struct LabelIs { ColorLabel value = ColorLabel::none; bool operator==(const LabelIs&) const = default; };
  struct CameraMake { TextMatch match = TextMatch::equals; std::string value; bool operator==(const CameraMake&) const = default; };
  struct CameraModel { TextMatch match = TextMatch::equals; std::string value; bool operator==(const CameraModel&) const = default; };
  struct Lens { TextMatch match = TextMatch::equals; std::string value; bool operator==(const Lens&) const = default; };
  struct Iso { std::optional<std::int64_t> min, max; bool operator==(const Iso&) const = default; };
  struct Aperture { std::optional<double> min, max; bool operator==(const Aperture&) const = default; };
  struct FocalLength { std::optional<double> min, max; bool operator==(const FocalLength&) const = default; };
  struct CaptureBefore { TimePoint date{}; bool operator==(const CaptureBefore&) const = default; };
  struct CaptureAfter { TimePoint date{}; bool operator==(const CaptureAfter&) const = default; };
  struct CaptureInLast { std::int64_t days = 0; bool operator==(const CaptureInLast&) const = default; };
  struct FileNameContains { std::string text; bool operator==(const FileNameContains&) const = default; };
  struct Keyword { KeywordID id; bool includeDescendants = false; bool operator==(const Keyword&) const = default; };
  struct InFolder { std::string path; bool includeSubfolders = false; bool operator==(const InFolder&) const = default; };
  struct IsEdited { bool value = false; bool operator==(const IsEdited&) const = default; };
  struct IsMissing { bool value = false; bool operator==(const IsMissing&) const = default; };

  /// The 17 cases in declaration order; `caseName` gives their stored keys.
  using Value = std::variant<Rating, FlagIs, LabelIs, CameraMake, CameraModel, Lens, Iso, Aperture,
                             FocalLength, CaptureBefore, CaptureAfter, CaptureInLast,
                             FileNameContains, Keyword, InFolder, IsEdited, IsMissing>;
  Value value;

  /// "rating", "flag", ... "isMissing" for the case held.
  std::string_view caseName() const;

  static SmartCondition rating(Comparison op, std::int64_t v) { return {Rating{op, v}}; }
  static SmartCondition flag(Flag f) { return {FlagIs{f}}; }
  static SmartCondition label(ColorLabel l) { return {LabelIs{l}}; }
  static SmartCondition cameraMake(TextMatch m, std::string v) { return {CameraMake{m, std::move(v)}}; }
  static SmartCondition cameraModel(TextMatch m, std::string v) { return {CameraModel{m, std::move(v)}}; }
  static SmartCondition lens(TextMatch m, std::string v) { return {Lens{m, std::move(v)}}; }
  static SmartCondition iso(std::optional<std::int64_t> lo, std::optional<std::int64_t> hi) { return {Iso{lo, hi}}; }
  static SmartCondition aperture(std::optional<double> lo, std::optional<double> hi) { return {Aperture{lo, hi}}; }
  static SmartCondition focalLength(std::optional<double> lo, std::optional<double> hi) { return {FocalLength{lo, hi}}; }
  static SmartCondition captureBefore(TimePoint t) { return {CaptureBefore{t}}; }
  static SmartCondition captureAfter(TimePoint t) { return {CaptureAfter{t}}; }
  static SmartCondition captureInLast(std::int64_t days) { return {CaptureInLast{days}}; }
  static SmartCondition fileNameContains(std::string t) { return {FileNameContains{std::move(t)}}; }
  static SmartCondition keyword(KeywordID id, bool descendants) { return {Keyword{id, descendants}}; }
  static SmartCondition inFolder(std::string p, bool subfolders) { return {InFolder{std::move(p), subfolders}}; }
  static SmartCondition isEdited(bool b) { return {IsEdited{b}}; }
  static SmartCondition isMissing(bool b) { return {IsMissing{b}}; }

  bool operator==(const SmartCondition&) const = default;
};

struct SmartRuleGroup {
  enum class Match { all, any };
  Match match = Match::all;
  std::vector<SmartCondition> conditions;
  std::vector<SmartRuleGroup> groups;

  /// The UTF-8 JSON of the envelope with version 1. Throws JsonError
  /// (notFinite) for a non-finite number.
  std::string storedJSON() const;
  /// The root of a stored envelope. Throws JsonError for text that does not
  /// decode, CatalogKitError::invalidSmartRules with "rules were written by
  /// a newer version (N)" for a version above 1.
  static SmartRuleGroup decodeStored(std::string_view bytes);

  /// The group object alone (the envelope's "root"), and back with the
  /// same strict reading; for queries that carry rules as JSON.
  Json toJSON() const;
  static SmartRuleGroup fromJSON(const Json& group);

  bool operator==(const SmartRuleGroup&) const = default;
};

}  // namespace zelto
