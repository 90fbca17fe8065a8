// merge/testing/bracket_dng.h: small CFA DNGs of one scene at several
// exposures, with the exposure tags the bracket scan and the HDR merge
// read. Used by the merge dialog's tests, its benchmark and the
// `zelto_bracket_dngs` tool the journeys run.
//
// Example:
//   writeTestFile(dir / "IMG_0001.dng", bracketDng({1.0 / 250, "2024:05:01 10:00:00"}));
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "raw/testing/tiff_writer.h"

namespace zelto::testing {

struct BracketShot {
  double shutter = 1.0 / 250;  // seconds, at f/8, ISO 100 and 22 mm
  std::string dateTime;        // "YYYY:MM:DD HH:MM:SS"
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  bool preview = true;  // false: no embedded preview, as some cameras and converters write
};

/// A diagonal grey ramp recorded for the shot's shutter time: 1/250 s puts
/// the ramp's green between 3% and 11% of the white level, longer shots
/// brighter, clipping where the light exceeds it. Red and blue sites record
/// the ramp through the as-shot neutral, so that it renders grey, and the
/// file carries a small JPEG preview for the grid, as a camera's does
/// (unless the shot asks for none).
inline std::string bracketDng(const BracketShot& shot) {
  DngOptions o;
  o.width = shot.width;
  o.height = shot.height;
  o.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
  const double span = shot.width + shot.height - 2.0;
  for (std::size_t p = 0; p < o.pixels.size(); ++p) {
    const std::size_t x = p % shot.width, y = p / shot.width;
    const double along = static_cast<double>(x + y) / std::max(1.0, span);
    const double scene = (0.2 + 0.6 * along) * o.asShotNeutral[o.cfa[(y % 2) * 2 + x % 2]];
    o.pixels[p] = static_cast<std::uint16_t>(std::min(60000.0, scene * shot.shutter * 250 * 12000));
  }
  if (shot.preview) o.previews = {{static_cast<int>(shot.width), static_cast<int>(shot.height), {}}};
  o.exposureTime = shot.shutter;
  o.fNumber = 8;
  o.iso = 100;
  o.focalLength = 22;
  if (!shot.dateTime.empty()) o.dateTime = shot.dateTime;
  return makeDng(o);
}

}  // namespace zelto::testing
