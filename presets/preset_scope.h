// presets/preset_scope.h: the set of recipe sections a preset or a copy carries.
//
// Sixteen bits, one per section, in the order below; that order is used
// wherever sections are listed, named or iterated (masks 0x4000 comes before
// profile 0x8000). Bits above 0xFFFF may be set in memory but name nothing
// and are never written.
//
//   0x0001 whiteBalance  wb (mode, temperature, tint)
//   0x0002 exposure      exposure
//   0x0004 tone          tone (contrast, highlights, shadows, whites, blacks)
//   0x0008 curve         curve (rgb, red, green, blue points)
//   0x0010 vibrance      color.vibrance, color.saturation
//   0x0020 colorMixer    color.hsl, color.skinTone
//   0x0040 grading       color.grading
//   0x0080 bw            color.bw
//   0x0100 detail        detail: sharpening, noise reduction, masking, denoise
//   0x0200 clarity       detail: clarity, texture, dehaze
//   0x0400 vignette      vignette
//   0x0800 grain         grain
//   0x1000 geometry      geometry (crop, angle, orientation, flip, perspective)
//   0x2000 lens          lens
//   0x4000 masks         masks
//   0x8000 profile       profile
//
// No section covers schemaVersion, highlightRecovery or spots.
//
// JSON form: an array of the section names of the set bits, in table order
// (["tone", "vibrance", "clarity"]). Reading sets the bit of every string
// that is a section name exactly; other strings are ignored.
//
// Example:
//   PresetScope s = PresetScope::tone | PresetScope::vibrance;
//   s.sectionNames()   // {"tone", "vibrance"}
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "recipe/json_reader.h"

namespace zelto {

struct EditRecipe;

struct PresetScope {
  std::uint32_t rawValue = 0;

  static const PresetScope whiteBalance, exposure, tone, curve, vibrance, colorMixer, grading, bw,
      detail, clarity, vignette, grain, geometry, lens, masks, profile;
  static const PresetScope all;                        // 0xFFFF
  static const PresetScope allButCropAndWhiteBalance;  // 0xEFFE
  static const PresetScope lookOnly;                   // 0x0FFE: exposure through grain
  static const PresetScope color;                      // 0x00F0
  static const PresetScope effects;                    // 0x0C00

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(PresetScope other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr PresetScope operator|(PresetScope o) const { return {rawValue | o.rawValue}; }
  constexpr PresetScope operator&(PresetScope o) const { return {rawValue & o.rawValue}; }
  /// The sections of this scope that are not in `o`.
  constexpr PresetScope operator-(PresetScope o) const { return {rawValue & ~o.rawValue}; }
  PresetScope& operator|=(PresetScope o) { rawValue |= o.rawValue; return *this; }
  PresetScope& operator&=(PresetScope o) { rawValue &= o.rawValue; return *this; }
  PresetScope& operator-=(PresetScope o) { rawValue &= ~o.rawValue; return *this; }
  constexpr bool operator==(const PresetScope&) const = default;

  /// The single-section scopes in this one, in table order.
  std::vector<PresetScope> sections() const;
  /// The names of those sections, in table order (what the JSON form writes).
  std::vector<std::string> sectionNames() const;
  /// How many of the sixteen section bits are set.
  int sectionCount() const;
  /// Names that are no section are ignored; repeats are harmless.
  static PresetScope fromSectionNames(std::span<const std::string> names);
  /// The sections in which `recipe` differs from both unedited recipes
  /// (defined with the copying of sections, presets/recipe_sections.cpp).
  static PresetScope editedSections(const EditRecipe& recipe);

  Json toJSON() const;
  /// Throws JsonError::wrongType unless `j` is an array of strings.
  static PresetScope fromJSON(const JsonValue& j);
};

inline constexpr PresetScope PresetScope::whiteBalance{0x0001};
inline constexpr PresetScope PresetScope::exposure{0x0002};
inline constexpr PresetScope PresetScope::tone{0x0004};
inline constexpr PresetScope PresetScope::curve{0x0008};
inline constexpr PresetScope PresetScope::vibrance{0x0010};
inline constexpr PresetScope PresetScope::colorMixer{0x0020};
inline constexpr PresetScope PresetScope::grading{0x0040};
inline constexpr PresetScope PresetScope::bw{0x0080};
inline constexpr PresetScope PresetScope::detail{0x0100};
inline constexpr PresetScope PresetScope::clarity{0x0200};
inline constexpr PresetScope PresetScope::vignette{0x0400};
inline constexpr PresetScope PresetScope::grain{0x0800};
inline constexpr PresetScope PresetScope::geometry{0x1000};
inline constexpr PresetScope PresetScope::lens{0x2000};
inline constexpr PresetScope PresetScope::masks{0x4000};
inline constexpr PresetScope PresetScope::profile{0x8000};
inline constexpr PresetScope PresetScope::all{0xFFFF};
inline constexpr PresetScope PresetScope::allButCropAndWhiteBalance{0xEFFE};
inline constexpr PresetScope PresetScope::lookOnly{0x0FFE};
inline constexpr PresetScope PresetScope::color{0x00F0};
inline constexpr PresetScope PresetScope::effects{0x0C00};

/// The section names in bit order: entry i names bit 1 << i.
inline constexpr std::array<std::string_view, 16> presetSectionNames = {
    "whiteBalance", "exposure", "tone",     "curve", "vibrance", "colorMixer", "grading", "bw",
    "detail",       "clarity",  "vignette", "grain", "geometry", "lens",       "masks",   "profile"};

}  // namespace zelto

template <>
struct std::hash<zelto::PresetScope> {
  std::size_t operator()(zelto::PresetScope s) const noexcept { return std::hash<std::uint32_t>{}(s.rawValue); }
};
