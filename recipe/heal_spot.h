// recipe/heal_spot.h: heal and clone spots.
//
// A spot replaces a circular patch around `center` with the patch around
// `source`, in unit coordinates of the photo as it enters the spots stage
// (after lens correction, before crop and rotation), so it stays on its
// blemish when the crop changes. Reading never clamps; the recipe's spot
// operations and the render engine use `clamped()`.
//
// Example:
//   HealSpot s = HealSpot::fromJSON(Json::object());  // heal, r 0.02, new id
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "recipe/mask_shape.h"

namespace zelto {

enum class SpotMode { heal, clone };
inline constexpr SpotMode allSpotModes[] = {SpotMode::heal, SpotMode::clone};
const char* toString(SpotMode mode);
std::optional<SpotMode> spotModeFromString(std::string_view text);

struct HealSpot {
  static constexpr std::size_t maxPerPhoto = 64;

  std::string id;  // upper-case UUID text
  SpotMode mode = SpotMode::heal;
  MaskPoint center{0.5f, 0.5f};
  MaskPoint source{0.55f, 0.5f};
  float radius = 0.02f;  // fraction of the longer side, 0.001...0.25 when clamped
  float feather = 0.4f;  // 0...1
  float opacity = 100;   // percent
  bool enabled = true;

  /// Coordinates 0...1, radius 0.001...0.25, feather 0...1, opacity 0...100;
  /// a non-finite value becomes its lower bound.
  HealSpot clamped() const;
  bool isInactive() const { return !enabled || !(opacity > 0); }

  bool operator==(const HealSpot&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// Every key optional (a missing `id` gets a fresh one); `mode` is clone
  /// only for exactly "clone".
  static HealSpot fromJSON(const JsonValue& j);
};

}  // namespace zelto
