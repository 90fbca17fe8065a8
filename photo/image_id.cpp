/*
 * Rejects non-integer JSON before assigning, so a failed read leaves `id` unchanged.
 */
#include "photo/image_id.h"

namespace zelto {

void from_json(const Json& j, ImageID& id) {
  if (!j.is_number_integer()) {
    throw JsonError(JsonError::Case::wrongType, "", "A photo id must be a whole number");
  }
  id.rawValue = j.get<std::int64_t>();
}

}  // namespace zelto
