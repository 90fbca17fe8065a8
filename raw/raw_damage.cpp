#include "raw/raw_damage.h"

#include <libraw/libraw.h>

#include "raw/libraw_decoder.h"

namespace zelto {

std::optional<std::string> rawDamage(const std::filesystem::path& file) {
  try {
    const RawMosaic m = LibRawDecoder().mosaic(file);
    if (!m.damage.empty()) return m.damage;
    return std::nullopt;
  } catch (const RawError& e) {
    return damageWords(e);
  }
}

std::string damageWords(const RawError& e) {
  // A read past the end of the data is a file cut short (a card pulled
  // mid-write), not a fault of the reader: said so, not "Input/output error".
  if (e.kase == RawError::Case::unpackFailed && e.code == LIBRAW_IO_ERROR) return kFileEndsEarly;
  return e.message.empty() ? std::string("it cannot be read") : e.message;
}

}  // namespace zelto
