// presets/preset_file.h: the file that carries one develop preset.
//
// One JSON object, pretty-printed with sorted keys:
//   {"format": "zelto.develop-preset", "formatVersion": 1, "preset": {...}}
// Reading refuses, in this order: more than `maxBytes` bytes (tooLarge);
// anything without a string "format" and an integer "formatVersion", or
// another format name (notAPresetFile); a newer format version
// (unsupportedFormatVersion, whatever the preset looks like); version 0 or
// below, an envelope or preset that does not decode, or no preset
// (notAPresetFile); a recipe of a newer schema (unsupportedRecipeSchema,
// told before the recipe's sections are read, so a newer recipe is never
// reported as damaged or invalid); values that fail validation (invalid,
// with every issue). Keys beside these three are ignored. Nothing here
// touches the disk.
//
// Example:
//   std::string bytes = PresetFile::encode(preset);
//   DevelopPreset back = PresetFile::decode(bytes);   // == preset
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "presets/develop_preset.h"

namespace zelto::PresetFile {

inline constexpr std::string_view formatName = "zelto.develop-preset";
inline constexpr std::int64_t currentVersion = 1;
inline constexpr std::size_t maxBytes = 5'242'880;

/// Why a file was refused. `what()` is the case name with its payload:
/// "tooLarge", "unsupportedFormatVersion(2)", "invalid([\"empty name\"])".
class Failure : public Error {
 public:
  enum class Case { unsupportedFormatVersion, unsupportedRecipeSchema, invalid, notAPresetFile, tooLarge };
  explicit Failure(Case c, std::int64_t version = 0, std::vector<std::string> issues = {});
  Case kase;
  std::int64_t version;             // unsupportedFormatVersion, unsupportedRecipeSchema
  std::vector<std::string> issues;  // invalid
  bool operator==(const Failure& o) const { return kase == o.kase && version == o.version && issues == o.issues; }
};

/// Throws Failure and nothing else.
DevelopPreset decode(std::string_view bytes);
/// Throws JsonError::notFinite when a number is not finite. Neither
/// validates nor trims.
std::string encode(const DevelopPreset& preset);

/// `["a", "b"]`: the list form used in error texts.
std::string listText(const std::vector<std::string>& items);

}  // namespace zelto::PresetFile
