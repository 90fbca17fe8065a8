// metadata/photo_metadata.h: what a photo file says about itself, and its
// display texts.
//
// `PhotoMetadata` carries camera and lens, exposure, capture time with its
// UTC offset, stored pixel size, orientation, position and the descriptive
// texts. When the file gives a UTC offset, `captureDate` is the true
// instant (camera clock minus the offset); without one, `utcOffsetSeconds`
// is absent and `captureDate` is the camera's wall-clock reading taken as
// UTC, which `MetadataFormat::date` then shows unchanged.
//
// Display texts (`MetadataFormat`) are fixed English forms with "." as the
// decimal point whatever the user's locale: they are built with
// std::to_chars, never printf, so they may be stored and compared.
//
// JSON form: an object keyed by the field names; every field but
// "descriptive" is written only when present and may be missing when read;
// "descriptive" is required. "captureDate" is ISO 8601 in UTC (with
// milliseconds when it has a fraction), "orientation" the integer 1…8,
// "gps" an object with "latitude", "longitude" and optional "altitude".
//
// Example:
//   MetadataFormat::shutter(0.004)          // "1/250 s"
//   MetadataFormat::exposureBias(0.33)      // "+0.3 EV"
//   MetadataFormat::date(tp, 19800)         // "2024-05-01 14:30:05 +05:30"
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "metadata/descriptive_metadata.h"
#include "platform/core/dates.h"
#include "platform/core/json.h"

namespace zelto {

/// The eight EXIF/TIFF orientations, valued as stored.
enum class PhotoOrientation : int {
  up = 1,            // as stored
  upMirrored = 2,    // mirrored left to right
  down = 3,          // turned 180°
  downMirrored = 4,  // mirrored top to bottom
  leftMirrored = 5,  // mirrored and turned a quarter turn
  right = 6,         // a quarter turn clockwise
  rightMirrored = 7, // mirrored and turned a quarter turn
  left = 8,          // a quarter turn counter-clockwise
};

/// The orientation stored as `value`; nothing outside 1…8.
std::optional<PhotoOrientation> photoOrientation(std::int64_t value);

struct GPSLocation {
  double latitude = 0;              // degrees, north positive, −90…90
  double longitude = 0;             // degrees, east positive, −180…180
  std::optional<double> altitude;   // metres, negative below sea level
  bool operator==(const GPSLocation&) const = default;
};

struct PhotoMetadata {
  std::optional<std::string> cameraMake;   // TIFF Make, as the file gives it
  std::optional<std::string> cameraModel;  // TIFF Model
  std::optional<std::string> lens;
  std::optional<double> focalLength;       // millimetres
  std::optional<double> focalLength35mm;   // 35 mm equivalent, millimetres
  std::optional<double> aperture;          // f-number
  std::optional<double> shutterSpeed;      // exposure time, seconds
  std::optional<std::int64_t> iso;
  std::optional<double> exposureBias;      // EV
  std::optional<std::int64_t> flash;       // EXIF Flash; bit 0: fired
  std::optional<TimePoint> captureDate;
  std::optional<std::int64_t> utcOffsetSeconds;  // east positive
  std::optional<std::int64_t> pixelWidth;   // stored, before orientation
  std::optional<std::int64_t> pixelHeight;
  std::optional<PhotoOrientation> orientation;
  std::optional<GPSLocation> gps;
  DescriptiveMetadata descriptive;

  /// A copy whose descriptive metadata is merged with `sidecar` (its
  /// non-empty fields win); unchanged when `sidecar` is absent.
  PhotoMetadata mergingDescriptive(const std::optional<DescriptiveMetadata>& sidecar) const;

  /// Make and model trimmed of blanks and tabs; the model alone when it
  /// begins with the make (ignoring case), "make model" otherwise, the one
  /// that is present when the other is empty, nothing when both are.
  std::optional<std::string> cameraName() const;
  /// Whether bit 0 of `flash` is set; absent without `flash`.
  std::optional<bool> flashFired() const;

  std::optional<std::string> shutterText() const;
  std::optional<std::string> apertureText() const;
  std::optional<std::string> focalLengthText() const;
  std::optional<std::string> isoText() const;
  std::optional<std::string> exposureBiasText() const;
  std::optional<std::string> flashText() const;
  std::optional<std::string> dimensionsText() const;
  std::optional<std::string> coordinateText() const;
  std::optional<std::string> captureDateText() const;

  bool operator==(const PhotoMetadata&) const = default;
};

void to_json(Json& j, const GPSLocation& g);
void from_json(const Json& j, GPSLocation& g);
void to_json(Json& j, const PhotoMetadata& m);
/// Throws JsonError naming the key (a missing "descriptive", a wrong type,
/// an orientation outside 1…8, a date that is not ISO 8601).
void from_json(const Json& j, PhotoMetadata& m);

namespace MetadataFormat {

/// `value` rounded to `decimals` decimals without trailing zeros: 4.0 → "4",
/// 2.80 → "2.8", −0.04 → "0" (never "-0").
std::string number(double value, int decimals);
/// "1/250 s", "0.3 s", "2 s"; nothing for absent, non-finite or ≤ 0, or a
/// reciprocal beyond 64-bit integers.
std::optional<std::string> shutter(std::optional<double> seconds);
/// "f/2.8"; nothing for absent, non-finite or ≤ 0.
std::optional<std::string> aperture(std::optional<double> fNumber);
/// "50 mm"; nothing for absent, non-finite or ≤ 0.
std::optional<std::string> focalLength(std::optional<double> millimetres);
/// "ISO 100"; nothing for absent or ≤ 0.
std::optional<std::string> iso(std::optional<std::int64_t> value);
/// "+0.3 EV", "-0.7 EV", "0 EV"; nothing for absent or non-finite.
std::optional<std::string> exposureBias(std::optional<double> ev);
/// "Flash fired" or "Flash did not fire"; nothing for absent.
std::optional<std::string> flash(std::optional<std::int64_t> value);
/// "6000 × 4000"; nothing when either is absent or ≤ 0.
std::optional<std::string> dimensions(std::optional<std::int64_t> width,
                                      std::optional<std::int64_t> height);
/// "35.6762° N, 139.6503° E" (four decimals, no altitude).
std::string coordinates(double latitude, double longitude);
/// "yyyy-MM-dd HH:mm:ss" in the zone of `utcOffsetSeconds` (UTC when absent
/// or beyond ±18 h), followed by " +hh:mm" when an offset is given.
std::string date(TimePoint instant, std::optional<std::int64_t> utcOffsetSeconds);

}  // namespace MetadataFormat

}  // namespace zelto
