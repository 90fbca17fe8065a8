// app/presets/scope_sections.h: the recipe sections a copy or sync can carry.
//
// The sixteen sections of a `PresetScope` in bit order with their titles,
// the quick scopes of the copy-settings sheet, and how a section's check
// box reads and writes a scope.
//
// Example:
//   sectionTitle(0x4)                          // "Tone (contrast, highlights, shadows…)"
//   withSection(PresetScope{0}, 0x8, true)     // {0x8}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "presets/preset_scope.h"

namespace zelto {

struct QuickScope {
  const char* title;
  std::uint32_t raw;
};

/// The section bits of `PresetScope::all`, in bit order.
const std::vector<std::uint32_t>& scopeSections();
/// A section's title; "Other" for anything but one of the sixteen bits.
std::string sectionTitle(std::uint32_t bit);
/// "All", "None", "Look only", "Without crop & white balance".
const std::vector<QuickScope>& quickScopes();
/// The "Only:" choices of the sync sheet: "White balance", "Light", "Crop", "Detail".
const std::vector<QuickScope>& onlyScopes();
/// Whether every bit of the section is in the scope.
bool hasSection(PresetScope scope, std::uint32_t bits);
/// The scope with the section's bits added or removed.
PresetScope withSection(PresetScope scope, std::uint32_t bits, bool on);

}  // namespace zelto
