/*
 * Collects the accepted digits first, since the count written ahead of them must leave out the
 * dropped entries.
 */
#include "tether/ptpip/ptpip_pairing.h"

namespace zelto::PTPIPPairing {

Bytes codeData(std::span<const std::uint8_t> digits) {
  Bytes kept;
  for (std::uint8_t d : digits)
    if (d <= 9) kept.push_back(d);
  Bytes out;
  appendLE32(out, static_cast<std::uint32_t>(kept.size()));
  out.insert(out.end(), kept.begin(), kept.end());
  return out;
}

}  // namespace zelto::PTPIPPairing
