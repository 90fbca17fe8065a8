// tether/liveview/live_view_jpeg.h: the JPEG inside a live-view object.
//
// A camera's live-view object is a header of camera-specific length, a
// JPEG stream and sometimes trailing bytes. The header length is found by
// searching for the start-of-image marker followed by another marker
// segment (FF D8 FF C0…FE), and the JPEG ends at the last end-of-image
// marker (FF D9), so any header layout works and a change of layout
// between frames is tolerated. Never fails loudly: a buffer without a
// picture gives a Failure.
//
// Example:
//   auto r = LiveViewJPEG::extract(blob);
//   if (auto* x = std::get_if<LiveViewJPEG::Extraction>(&r))
//     jpeg.assign(blob.begin() + x->headerLength, blob.begin() + x->headerLength + x->jpegLength);
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tether/ptp/ptp_bytes.h"

namespace zelto::LiveViewJPEG {

struct Extraction {
  std::int64_t headerLength = 0;  // bytes before the JPEG
  std::int64_t jpegLength = 0;    // start-of-image through end-of-image
  bool operator==(const Extraction&) const = default;
};

enum class Failure { empty, noStartMarker, truncated };
/// The case name a log line shows ("noStartMarker").
const char* caseName(Failure failure);

std::variant<Extraction, Failure> extract(ByteView bytes);
/// The first `limit` bytes as upper-case hex joined by blanks, " …" when longer.
std::string hex(ByteView bytes, std::size_t limit);

}  // namespace zelto::LiveViewJPEG
