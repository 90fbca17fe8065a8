// platform/color/color_space.h: colour spaces and colour conversion over Little CMS 2.
//
// A `ColorSpace` is what a display, a proof target or an image is described
// by: a name and, for every space that has one, the bytes of its ICC
// profile. Spaces are shared immutable objects; the display transform keys
// its caches by object and by profile identity, so the named spaces are
// singletons. The extended spaces describe unclipped output (values beyond
// 0..1 are meaningful); they carry the ICC profile of their primaries and
// curve, and only their names tell them apart from the standard spaces.
//
// `ColorTransform` converts packed float RGB from the first profile of a
// sequence to the last, each step with its own intent and black point
// compensation. Float conversion is unbounded: values outside 0..1 pass
// through, so a caller that needs a device's gamut limit (a proof) clamps
// between two transforms.
//
// Example:
//   auto p3 = ColorSpace::displayP3();
//   auto t = ColorTransform::create({{ColorSpace::sRGB(), 1, true}, {p3, 1, true}});
//   std::vector<float> out = t->convert(rgb);   // rgb: r,g,b,r,g,b,...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelto {

class ColorSpace {
 public:
  static std::shared_ptr<const ColorSpace> sRGB();
  static std::shared_ptr<const ColorSpace> displayP3();
  /// Adobe RGB (1998): its primaries, D65 white and a pure gamma of 563/256.
  static std::shared_ptr<const ColorSpace> adobeRGB();
  static std::shared_ptr<const ColorSpace> extendedLinearSRGB();
  static std::shared_ptr<const ColorSpace> extendedLinearDisplayP3();
  static std::shared_ptr<const ColorSpace> extendedSRGB();
  static std::shared_ptr<const ColorSpace> extendedDisplayP3();
  /// A space of the ICC profile `icc`; nullptr when Little CMS cannot open it.
  static std::shared_ptr<const ColorSpace> fromICC(std::span<const std::uint8_t> icc, std::string name = "icc");
  /// A space known by name only, without ICC data (for example a colour
  /// manager's device space whose profile is not available).
  static std::shared_ptr<const ColorSpace> named(std::string name);

  const std::string& name() const { return name_; }
  /// The ICC profile's bytes; absent for spaces known by name only.
  const std::optional<std::vector<std::uint8_t>>& iccData() const { return icc_; }

  ColorSpace(std::string name, std::optional<std::vector<std::uint8_t>> icc)
      : name_(std::move(name)), icc_(std::move(icc)) {}

 private:
  std::string name_;
  std::optional<std::vector<std::uint8_t>> icc_;
};

/// The colour space of the desktop's display. There is no colour manager
/// query here, so it is sRGB.
std::shared_ptr<const ColorSpace> displayColorSpace();
/// The largest linear value the desktop's display shows: 1 (standard range).
float displayHeadroom();

/// The rendering intents in ICC order (0 perceptual ... 3 absolute colorimetric).
enum class RenderingIntent : int { perceptual = 0, relativeColorimetric = 1, saturation = 2, absoluteColorimetric = 3 };

/// An RGB matrix/TRC ICC profile of the given primaries and white (xy
/// chromaticities, white adapted to D50 by Bradford) with one parametric
/// curve for all three channels: ICC function `type` 0 to 4 and its
/// parameters. Empty when Little CMS refuses the parameters.
std::vector<std::uint8_t> makeMatrixTRCProfile(const double primaries[6], const double white[2], int type,
                                               std::span<const double> params, const std::string& description);

class ColorTransform {
 public:
  struct Step {
    std::shared_ptr<const ColorSpace> space;
    RenderingIntent intent = RenderingIntent::relativeColorimetric;
    bool blackPointCompensation = false;
  };
  /// A transform of float RGB through `steps` (at least two, each with ICC
  /// data); nullptr when a profile cannot be opened or Little CMS refuses
  /// the sequence.
  static std::unique_ptr<ColorTransform> create(std::span<const Step> steps);
  ~ColorTransform();
  ColorTransform(const ColorTransform&) = delete;
  ColorTransform& operator=(const ColorTransform&) = delete;

  /// Converts packed RGB triples; the result has the input's size.
  std::vector<float> convert(std::span<const float> rgb) const;

 private:
  ColorTransform() = default;
  void* handle_ = nullptr;  // cmsHTRANSFORM
};

}  // namespace zelto
