// platform/core/base64.h: Base64 text of byte data (RFC 4648, standard
// alphabet, padded with "="), as stored JSON files carry binary fields.
//
// Decoding is strict: only the standard alphabet, the length a multiple of
// four and padding only at the end; anything else is no result, so a
// damaged file never decodes to different bytes.
//
// Example:
//   base64Encode("ab") == "YWI="
//   base64Decode("YWI=") == "ab"
//   base64Decode("YW*=") == std::nullopt
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

std::string base64Encode(std::string_view bytes);
/// The bytes of `text`; nullopt when it is not strict Base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace zelto
