/*
 * Translates a bit set of recipe sections to and from lists of names. The index into
 * presetSectionNames is the bit number throughout, so that table and the scope constants must keep
 * the same order.
 */
#include "presets/preset_scope.h"

#include <bit>

namespace zelto {

std::vector<PresetScope> PresetScope::sections() const {
  std::vector<PresetScope> out;
  for (std::uint32_t i = 0; i < presetSectionNames.size(); ++i) {
    // The loop ends at bit 15, so higher bits in rawValue yield no section.
    if (rawValue & (1u << i)) out.push_back({1u << i});
  }
  return out;
}

std::vector<std::string> PresetScope::sectionNames() const {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < presetSectionNames.size(); ++i) {
    if (rawValue & (1u << i)) out.emplace_back(presetSectionNames[i]);
  }
  return out;
}

// Masked with all so that the count agrees with sections(): 0x10001 has one section, not two.
int PresetScope::sectionCount() const { return std::popcount(rawValue & all.rawValue); }

namespace {

PresetScope sectionNamed(std::string_view name) {
  for (std::uint32_t i = 0; i < presetSectionNames.size(); ++i) {
    if (presetSectionNames[i] == name) return {1u << i};
  }
  // The empty scope leaves the caller's |= without effect, which is how unknown names are dropped.
  return {};
}

}  // namespace

PresetScope PresetScope::fromSectionNames(std::span<const std::string> names) {
  PresetScope s;
  for (const std::string& n : names) s |= sectionNamed(n);
  return s;
}

Json PresetScope::toJSON() const {
  Json a = Json::array();
  for (std::string& n : sectionNames()) a.push_back(std::move(n));
  return a;
}

PresetScope PresetScope::fromJSON(const JsonValue& j) {
  if (!j.isArray()) throw JsonError(JsonError::Case::wrongType, "scope", "The scope is not a list of section names");
  PresetScope s;
  for (const JsonValue& v : j) {
    if (!v.isString()) throw JsonError(JsonError::Case::wrongType, "scope", "The scope holds a value that is not text");
    s |= sectionNamed(v.string());
  }
  return s;
}

}  // namespace zelto
