// tether/liveview/test_support/live_view_objects.h: live-view objects as a
// camera sends them, for tests: a header, a small JPEG stream, a trailer.
//
// Example:
//   Bytes blob = liveViewObject(384, 10);   // 384 header bytes, a JPEG, 10 trailing bytes
#pragma once

#include <cstddef>

#include "tether/ptp/ptp_bytes.h"

namespace zelto {

/// The JPEG stream of every test object: SOI, an APP0 marker, a body with
/// a stray FF D9 inside, and EOI.
inline Bytes testJPEG(std::size_t body = 32) {
  Bytes j{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  for (std::size_t i = 0; i < body; ++i) j.push_back(static_cast<std::uint8_t>(i * 7));
  j.insert(j.end(), {0xFF, 0xD9, 0x12, 0x34});  // an end marker inside the picture
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

inline Bytes liveViewObject(std::size_t header, std::size_t trailer, std::size_t body = 32) {
  Bytes b(header, 0x11);
  const Bytes j = testJPEG(body);
  b.insert(b.end(), j.begin(), j.end());
  b.insert(b.end(), trailer, 0x00);
  return b;
}

}  // namespace zelto
