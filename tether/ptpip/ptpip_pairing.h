// tether/ptpip/ptpip_pairing.h: the pairing code as a Nikon body sends it,
// and what its Bonjour TXT record says about pairing.
//
// During Wi-Fi pairing the camera shows a short code of decimal digits and
// hands the same code to the computer (GetPairingCode) as a PTP UInt8
// array: a u32 count N, then one byte per digit, either the digit's value
// or its ASCII character, then possibly bytes that are not part of it. A
// code has 1 to 8 digits; anything else reads as no code. `codeData`
// writes the value form; entries above 9 are no digits: they are left out
// and not counted.
//
// The TXT record's "apps" value says "PAIR" while the camera is in pairing
// mode and "$DSC" once it is paired; "seq" changes with the pairing. Keys
// are matched exactly first, then case-insensitively.
//
// Example:
//   PTPIPPairing::codeData({8, 0, 2, 7});               // 04 00 00 00 08 00 02 07
//   PTPIPPairing::code({2, 0, 0, 0, 1, 2, 0xFF});       // "12"
//   PTPIPPairing::advertisedPairingMode({{"Apps", " pair "}});   // true
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "tether/ptp/ptp_bytes.h"

namespace zelto::PTPIPPairing {

using TXTRecord = std::map<std::string, std::string>;

/// The most digits a code may have.
inline constexpr std::uint32_t maxDigits = 8;

Bytes codeData(std::span<const std::uint8_t> digits);
/// The code's digits, or nullopt for anything that is not a valid code.
std::optional<std::string> code(ByteView data);
/// true: in pairing mode; false: paired; nullopt: the record does not say.
std::optional<bool> advertisedPairingMode(const TXTRecord& txt);
/// The value of "seq", unchanged.
std::optional<std::string> advertisedSequence(const TXTRecord& txt);

}  // namespace zelto::PTPIPPairing
