// platform/core/byte_count.h: file sizes as people read them.
//
// Decimal units as the desktop's file browser shows sizes (1 kB = 1000
// bytes), at most one decimal for kB and up, ASCII digits whatever the
// locale, so every screen and every message prints the same "1 GB".
//
// Example:
//   formatByteCount(0)              // "Zero bytes"
//   formatByteCount(1)              // "1 byte"
//   formatByteCount(1'234'567)      // "1.2 MB"
//   formatByteCount(1'000'000'000)  // "1 GB"
#pragma once

#include <cstdint>
#include <string>

namespace zelto {

std::string formatByteCount(std::int64_t bytes);

}  // namespace zelto
