// tether/ptpip/ptpip_pairing.h: the pairing code as a Nikon body sends it.
//
// During Wi-Fi pairing the camera shows a short code of decimal digits and
// hands the same code to the computer (GetPairingCode) as a PTP UInt8
// array: a u32 count, then one byte per digit, each the digit's value.
// Entries above 9 are no digits: they are left out and not counted.
//
// Example:
//   PTPIPPairing::codeData({8, 0, 2, 7});   // 04 00 00 00 08 00 02 07
#pragma once

#include <cstdint>
#include <span>

#include "tether/ptp/ptp_bytes.h"

namespace zelto::PTPIPPairing {

Bytes codeData(std::span<const std::uint8_t> digits);

}  // namespace zelto::PTPIPPairing
