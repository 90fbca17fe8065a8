// profiles/dcp_profile.h: camera profiles read from ".dcp" files.
//
// A camera profile is a TIFF-structured container (byte order "II" or "MM",
// magic 0x4352) whose first IFD carries the profile tags of DNG: colour
// matrices for two calibration illuminants, forward matrices, two
// hue/saturation maps, a look table and a tone curve. `DCPProfile::parse`
// reads the 18 tags it knows from that first IFD (later occurrences of a
// tag win, unknown tags are never read), validates each and throws the
// first `DCPError`; no partial profile ever comes back. Limits that bound
// memory on hostile input: 64 MiB per entry, 2^20 entries and 4096
// divisions per axis per map, 65,536 tone-curve points (real profiles carry
// up to 4,096).
//
// The colour work on a parsed profile (weight between the two illuminants,
// temperature of a camera neutral, the look for a temperature) lives here
// too, implemented in profile_look.cpp.
//
// Example:
//   DCPProfile p = DCPProfile::parse(readFile(path));   // throws DCPError
//   std::optional<float> kelvin = p.temperature(std::array{0.5f, 1.f, 0.7f});
//   ProfileLook look = p.look(kelvin.value_or(5000));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/profile_look.h"
#include "profiles/tiff_reader.h"

namespace zelto {

/// EXIF light-source codes of the calibration illuminants.
namespace DCPIlluminant {
/// Correlated colour temperature in kelvin, or nothing for codes without
/// one (0, 5–8, 25 and above, 255 "other").
std::optional<float> temperature(std::int64_t lightSource);
}  // namespace DCPIlluminant

struct DCPProfile {
  std::string name;               // ProfileName; "" when absent
  std::string uniqueCameraModel;  // "" when absent
  std::string copyright;          // "" when absent
  std::int64_t calibrationIlluminant1 = 0;  // EXIF light source; 0 when absent
  std::int64_t calibrationIlluminant2 = 0;
  std::optional<Matrix3> colorMatrix1;    // XYZ → camera RGB under illuminant 1
  std::optional<Matrix3> colorMatrix2;
  std::optional<Matrix3> forwardMatrix1;  // white-balanced camera RGB → XYZ (D50)
  std::optional<Matrix3> forwardMatrix2;
  std::optional<HueSatMap> hueSatMap1;
  std::optional<HueSatMap> hueSatMap2;
  std::optional<HueSatMap> lookTable;
  std::optional<std::vector<CurvePoint>> toneCurve;
  std::optional<float> baselineExposureOffset;  // EV; stored, applied by nobody here

  /// The most tone-curve points a profile may carry.
  static constexpr std::size_t maxToneCurvePoints = 65536;

  /// Parses a whole profile file. Throws DCPError only.
  static DCPProfile parse(std::string_view data);

  /// Weight of illuminant 2 at `kelvin`, linear in inverse temperature and
  /// clamped to [0, 1]; 0 when either illuminant has no temperature or both
  /// have the same.
  float interpolationWeight(float kelvin) const;

  /// colorMatrix1 and colorMatrix2 blended by the weight; the only one
  /// present when one is missing; nothing when both are.
  std::optional<Matrix3> colorMatrix(float kelvin) const;

  /// The temperature at which the profile's colour matrix maps `neutral`
  /// (camera RGB of a white object) to a white of that temperature, by
  /// iterating McCamy's formula from 5000 K (at most 20 rounds, result in
  /// [1800, 20000]). Nothing for a neutral that is not 3 finite values above
  /// 0, without colour matrices, or for a singular matrix.
  std::optional<float> temperature(std::span<const float> neutral) const;

  /// Forward matrix and hue/saturation map blended for `kelvin`; look table
  /// and tone curve unchanged. Colour matrices are not part of the look.
  ProfileLook look(float kelvin) const;

  bool operator==(const DCPProfile&) const = default;
};

}  // namespace zelto
