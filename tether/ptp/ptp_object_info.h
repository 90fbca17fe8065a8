// tether/ptp/ptp_object_info.h: the ObjectInfo dataset (GetObjectInfo) and
// PTP date-time texts.
//
// Only what the backends use is kept: storage, format, size, file name and
// capture date. A date text is "yyyyMMddTHHmmss", optionally followed by
// tenths of a second and a zone ("Z", "+0100", "-05:30"). A zone, when
// present, is honoured; without one the text is the camera's clock, which
// photographers set to local time, so it is read in the computer's local
// time zone. `formatCaptureDate` writes local time without a zone, so a
// simulated camera's dates read back unchanged.
//
// Example:
//   auto info = PTPObjectInfo::parse(reply.data);   // nullopt: < 52 bytes or no name
//   PTPObjectInfo::parseCaptureDate("20240131T235959Z");   // 23:59:59 UTC
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/dates.h"
#include "tether/ptp/ptp_bytes.h"

namespace zelto {

struct PTPObjectInfo {
  std::uint32_t storageID = 0;
  std::uint16_t format = 0;
  std::uint32_t compressedSize = 0;  // bytes, as the camera reports it
  std::string filename;
  std::optional<TimePoint> captureDate;

  static std::optional<PTPObjectInfo> parse(ByteView data);
  Bytes encoded() const;

  static std::optional<TimePoint> parseCaptureDate(std::string_view text);
  static std::string formatCaptureDate(TimePoint date);

  bool operator==(const PTPObjectInfo&) const = default;
};

}  // namespace zelto
