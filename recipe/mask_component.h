// recipe/mask_component.h: further shapes combined onto a mask's own shape.
//
// A mask is its base shape followed by up to `maxPerMask` components, each
// added to, subtracted from or intersected with the coverage built so far,
// in list order. The render engine uses exactly this arithmetic.
//
// Example:
//   combine(MaskOp::add, 0.5f, 0.5f) == 0.75f
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "recipe/mask_shape.h"

namespace zelto {

enum class MaskOp { add, subtract, intersect };  // render combine codes 0, 1, 2
inline constexpr MaskOp allMaskOps[] = {MaskOp::add, MaskOp::subtract, MaskOp::intersect};
const char* toString(MaskOp op);
/// Strict: any other text is none (a component reads leniently instead).
std::optional<MaskOp> maskOpFromString(std::string_view text);
/// a + b - ab, a(1 - b) or ab; inputs and result are not limited.
float combine(MaskOp op, float a, float b);

struct MaskComponent {
  static constexpr std::size_t maxPerMask = 8;

  std::string id;  // upper-case UUID text
  MaskOp op = MaskOp::add;
  LocalShape shape;
  bool invert = false;  // contributes 1 - coverage

  /// `shape` clamped; id, op and invert unchanged.
  MaskComponent clamped() const { return {id, op, shape.clamped(), invert}; }

  bool operator==(const MaskComponent&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  /// Absent `id` gets a fresh identifier; `op` other than exactly
  /// "subtract" or "intersect" reads as add.
  static MaskComponent fromJSON(const JsonValue& j);
};

}  // namespace zelto
