#include "platform/core/uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace zelto {

std::string newUUIDString() {
  std::array<std::uint8_t, 16> b{};
  size_t got = 0;
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < b.size()) {
    // getrandom cannot fail on a kernel that boots Zelto; keep a defined
    // result anyway rather than an all-zero id.
    std::random_device rd;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(rd());
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xf];
  }
  return out;
}

bool isUUIDString(std::string_view t) {
  if (t.size() != 36) return false;
  // Recipes hold one identifier per spot and mask layer, all checked on
  // every read, so the test is a plain byte scan without the locale.
  for (size_t i = 0; i < 36; ++i) {
    char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace zelto
