/*
 * Treats a preset scope as a set of bits, one for each section, and supplies section titles,
 * ready-made scopes and the bit operations on them. The lists are built on first call and returned
 * by reference from then on. `hasSection` and `withSection` accept masks of several bits, so a
 * ready-made group such as 0xE works like a single section.
 */
#include "app/presets/scope_sections.h"

#include <array>
#include <utility>

namespace zelto {

namespace {

constexpr std::array<std::pair<std::uint32_t, const char*>, 16> kTitles = {{
    {0x1, "White balance"},
    {0x2, "Exposure"},
    {0x4, "Tone (contrast, highlights, shadows\u2026)"},
    {0x8, "Tone curve"},
    {0x10, "Vibrance & saturation"},
    {0x20, "Colour mixer (HSL)"},
    {0x40, "Colour grading"},
    {0x80, "Black & white"},
    {0x100, "Sharpening, denoise & noise reduction"},
    {0x200, "Clarity, texture, dehaze"},
    {0x400, "Vignette"},
    {0x800, "Grain"},
    {0x1000, "Crop & rotation"},
    {0x2000, "Lens corrections"},
    {0x4000, "Local adjustments"},
    {0x8000, "Camera profile"},
}};

}  // namespace

const std::vector<std::uint32_t>& scopeSections() {
  static const std::vector<std::uint32_t> sections = [] {
    std::vector<std::uint32_t> out;
    for (PresetScope s : PresetScope::all.sections()) out.push_back(s.rawValue);
    return out;
  }();
  return sections;
}

std::string sectionTitle(std::uint32_t bit) {
  for (const auto& [b, title] : kTitles) {
    if (b == bit) return title;
  }
  return "Other";
}

const std::vector<QuickScope>& quickScopes() {
  static const std::vector<QuickScope> q = {{"All", 0xFFFF},
                                            {"None", 0},
                                            {"Look only", 0x0FFE},
                                            {"Without crop & white balance", 0xEFFE}};
  return q;
}

const std::vector<QuickScope>& onlyScopes() {
  static const std::vector<QuickScope> q = {{"White balance", 0x1}, {"Light", 0xE}, {"Crop", 0x1000}, {"Detail", 0x300}};
  return q;
}

// True only when every bit asked for is present: for scope 0x6 and bits 0xE, 0x8 is left over, so
// the answer is false. Bits of 0 give true for any scope.
bool hasSection(PresetScope scope, std::uint32_t bits) { return (bits & ~scope.rawValue) == 0; }

PresetScope withSection(PresetScope scope, std::uint32_t bits, bool on) {
  return {on ? (scope.rawValue | bits) : (scope.rawValue & ~bits)};
}

}  // namespace zelto
