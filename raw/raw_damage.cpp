#include "raw/raw_damage.h"

#include "raw/libraw_decoder.h"

namespace zelto {

std::optional<std::string> rawDamage(const std::filesystem::path& file) {
  try {
    const RawMosaic m = LibRawDecoder().mosaic(file);
    if (!m.damage.empty()) return m.damage;
    return std::nullopt;
  } catch (const RawError& e) {
    return e.message.empty() ? std::string("it cannot be read") : e.message;
  }
}

}  // namespace zelto
