// photo/image_id.h: the identity of one photo.
//
// `ImageID` is the row id the catalog gave the photo when it was inserted;
// it keys the catalog, previews, the develop session, cull analysis and
// export. Any 64-bit value is representable (0 and negatives included).
// Its JSON form is the bare number (42, never {"rawValue":42}); its text
// form is "img" followed by the decimal value ("img42", "img-5").
//
// Example:
//   ImageID id{42};
//   id.description() == "img42"
//   Json(id) == Json(42)
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/json.h"

namespace zelto {

struct ImageID {
  std::int64_t rawValue = 0;  // the catalog's image row id

  std::string description() const { return "img" + std::to_string(rawValue); }
  bool operator==(const ImageID&) const = default;
};

/// Writes the bare number.
inline void to_json(Json& j, const ImageID& id) { j = id.rawValue; }

/// Reads a bare integer; anything else (a string "7", an object, 7.5)
/// throws JsonError::wrongType.
void from_json(const Json& j, ImageID& id);

}  // namespace zelto

template <>
struct std::hash<zelto::ImageID> {
  std::size_t operator()(const zelto::ImageID& id) const noexcept {
    return std::hash<std::int64_t>{}(id.rawValue);
  }
};
