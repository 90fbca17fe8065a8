/*
 * Locates the picture in a camera's frame object in two scans, forward for the first start marker
 * and backward for the last end marker, and reports offsets into the caller's bytes without
 * copying them.
 */
#include "tether/liveview/live_view_jpeg.h"

#include <cstring>

namespace zelto::LiveViewJPEG {

const char* caseName(Failure failure) {
  switch (failure) {
    case Failure::empty: return "empty";
    case Failure::noStartMarker: return "noStartMarker";
    case Failure::truncated: return "truncated";
  }
  return "empty";
}

std::variant<Extraction, Failure> extract(ByteView b) {
  const std::size_t n = b.size();
  if (n == 0) return Failure::empty;
  std::size_t p = 0;
  bool found = false;
  for (; n >= 4 && p <= n - 4; ++p) {
    // The length stops three bytes short of the end, so b[p + 3] is in range for each hit; with n
    // = 6 and p = 0 it covers offsets 0 to 2.
    const void* hit = std::memchr(b.data() + p, 0xFF, n - 3 - p);
    if (!hit) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data());
    if (b[p + 1] == 0xD8 && b[p + 2] == 0xFF && b[p + 3] >= 0xC0 && b[p + 3] <= 0xFE) {
      found = true;
      break;
    }
  }
  if (!found) return Failure::noStartMarker;
  // The last end marker wins: an FF D9 inside the picture does not cut it short.
  for (std::size_t k = n - 2; k >= p + 4 && k + 2 <= n; --k) {
    if (b[k] == 0xFF && b[k + 1] == 0xD9)
      return Extraction{static_cast<std::int64_t>(p), static_cast<std::int64_t>(k + 2 - p)};
    if (k == 0) break;
  }
  return Failure::truncated;
}

std::string hex(ByteView bytes, std::size_t limit) { return hexBytes(bytes, {.limit = limit}); }

}  // namespace zelto::LiveViewJPEG
