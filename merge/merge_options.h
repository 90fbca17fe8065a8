// merge/merge_options.h: the options of an HDR merge and of a panorama.
//
// Apart from the engines so that code holding a merge's settings (the merge
// dialog's request) needs none of the engines' headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto {

struct HDROptions {
  enum class Alignment { none, translation, rotation };

  Alignment alignment = Alignment::rotation;
  double deghostStrength = 0.5;  // 0 lenient … 1 strict; ≤ 0.001: no ghost rejection
  // The frame the others align to; absent, negative or ≥ count: the merge chooses.
  std::optional<std::int64_t> referenceIndex;
  bool useMeasuredRatios = true;  // measured ratios replace the capture-setting ones

  /// "Off", "Shift", "Shift and Rotate".
  static std::string rawValue(Alignment a);
  /// Exactly those three texts; absent otherwise.
  static std::optional<Alignment> alignmentFromRaw(const std::string& raw);
  static std::vector<Alignment> allAlignments() { return {Alignment::none, Alignment::translation, Alignment::rotation}; }

  bool operator==(const HDROptions&) const = default;
};

struct PanoramaOptions {
  enum class Projection { automatic, rectilinear, cylindrical, spherical };
  enum class Blend { feather, multiband };

  Projection projection = Projection::automatic;
  Blend blend = Blend::multiband;
  bool autoCrop = true;              // cut to the largest fully covered rectangle
  bool exposureCompensation = true;  // scale frames to a common brightness
  std::optional<double> focalLengthPixels;  // given: no estimate, rotating camera
  std::optional<double> focalLength35mm;    // a starting point for the estimate
  std::int64_t maxOutputPixels = 400'000'000;

  /// "Automatic", "Perspective", "Cylindrical", "Spherical".
  static std::string rawValue(Projection p);
  /// "Feather", "Two-band (sharper seams)".
  static std::string rawValue(Blend b);
  static std::optional<Projection> projectionFromRaw(const std::string& raw);
  static std::optional<Blend> blendFromRaw(const std::string& raw);
  static std::vector<Projection> allProjections();
  static std::vector<Blend> allBlends() { return {Blend::feather, Blend::multiband}; }

  bool operator==(const PanoramaOptions&) const = default;
};

}  // namespace zelto
