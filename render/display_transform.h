// render/display_transform.h: how scene-linear sRGB becomes the numbers of the drawable.
//
// A `DisplayTransform` describes the wanted output per frame: the display's
// colour space, intent and black point compensation, a forced lookup table,
// an optional soft proof and optional extended-dynamic-range output. Its
// `plan()` picks the cheapest exact path: plain sRGB encoding when the
// display profile is sRGB's, a matrix and inverse tone curves for
// matrix/TRC displays under the perceptual or relative intents, extended
// range output when asked, and a 33-point lookup table otherwise.
// `resolveDisplay` turns the plan into the view pass's `DispUniforms` and
// lookup texture.
//
// Colour spaces are identified by their profile: FNV-1a over the ICC bytes
// XOR the byte count, or over the name XOR the name's hash for spaces
// without ICC data, so two objects with the same profile share plans,
// tables and textures. `DisplayProfileCache` keeps the 24 most recently
// inserted identities and parsed matrices.
//
// Example:
//   DisplayTransform t = DisplayTransform::forSpace(ColorSpace::displayP3());
//   if (t.path() == DisplayTransform::Path::matrixTRC) ...
//   ResolvedDisplay d = resolveDisplay(t, engineLUTs, device);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/color/color_space.h"
#include "platform/gpu/pixel_format.h"
#include "render/display_lut.h"
#include "render/icc_profile.h"

namespace zelto {

struct GamutWarning {
  std::array<float, 3> color{1, 0, 1};
  float opacity = 0.85f;   // how strongly flagged pixels take the colour
  float threshold = 0.02f; // out-of-gamut measure above which a pixel is flagged
  bool operator==(const GamutWarning&) const = default;
};

struct SoftProof {
  std::shared_ptr<const ColorSpace> profile;
  RenderingIntent intent = RenderingIntent::relativeColorimetric;
  bool blackPointCompensation = true;
  bool simulatePaperAndInk = false;
  std::optional<GamutWarning> gamutWarning;

  /// A proof of the ICC profile `icc`; none when the bytes are not a profile.
  static std::optional<SoftProof> fromICC(std::span<const std::uint8_t> icc, RenderingIntent intent,
                                          bool blackPointCompensation, bool simulatePaperAndInk,
                                          std::optional<GamutWarning> gamutWarning);
};

struct DisplayPresentation {
  PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
  std::shared_ptr<const ColorSpace> colorSpace;
  bool wantsExtendedDynamicRangeContent = false;
};

struct DisplayPlan;

struct DisplayTransform {
  using Intent = RenderingIntent;
  enum class Method { automatic, lut, matrix };
  enum class Path { identity, matrixTRC, lut, edr };
  enum class EDRColorSpace { extendedLinearSRGB, extendedLinearDisplayP3, extendedSRGB, extendedDisplayP3 };
  struct EDR {
    EDRColorSpace colorSpace = EDRColorSpace::extendedLinearDisplayP3;
    float headroom = 1;  // the largest linear value the screen shows; 1 = standard range
    bool operator==(const EDR&) const = default;
  };

  std::shared_ptr<const ColorSpace> colorSpace;
  Intent intent = Intent::relativeColorimetric;
  bool blackPointCompensation = true;
  Method method = Method::automatic;
  std::optional<EDR> edr;
  std::optional<SoftProof> softProof;

  static DisplayTransform forSpace(std::shared_ptr<const ColorSpace> space);
  static DisplayTransform sRGB() { return forSpace(ColorSpace::sRGB()); }
  static DisplayTransform displayP3() { return forSpace(ColorSpace::displayP3()); }
  /// The standard transform: sRGB, no extended range, no proof.
  static DisplayTransform standard() { return sRGB(); }
  static DisplayTransform extendedDynamicRange(EDRColorSpace space, float headroom);

  DisplayPresentation presentation() const;
  DisplayPlan plan() const;
  Path path() const;
  bool isIdentity() const;
};

/// The platform colour space an extended-range case names.
std::shared_ptr<const ColorSpace> platformColorSpace(DisplayTransform::EDRColorSpace space);

struct DisplayPlan {
  struct Identity {
    bool operator==(const Identity&) const = default;
  };
  std::variant<Identity, ICCMatrixTRC, DisplayLUTKey, DisplayTransform::EDR> value;
};

// Mirrors `DispU` in render/shaders/view.glsl (std140, 192 bytes).
struct DispUniforms {
  std::int32_t mode = 0;   // 0 sRGB encoding, 1 matrix + inverse curves, 2 LUT, 3 extended range
  std::int32_t flags = 0;  // bit 0, mode 3: sign-preserving sRGB curve
  float gamutThreshold = 0.02f;
  std::int32_t gamutOn = 0;
  float gamutColor[4] = {1, 0, 1, 0.85f};
  float m0[4] = {1, 0, 0, 0};
  float m1[4] = {0, 1, 0, 0};
  float m2[4] = {0, 0, 1, 0};
  float trc[6][4] = {};  // per channel (g, a, b, c) then (d, e, f, yd)
  float lutSize = 33;
  float headroom = 0;  // set to +infinity by the constructor
  float pad0 = 0, pad1 = 0;
  DispUniforms();
};
static_assert(sizeof(DispUniforms) == 192);

struct ResolvedDisplay {
  DispUniforms uniforms;
  std::shared_ptr<Texture> lut;
  bool isIdentity = true;
};

/// Profile identity of the ICC bytes `icc` (FNV-1a XOR the byte count).
std::uint64_t profileIdentity(std::span<const std::uint8_t> icc);
/// The linear value at the break point of `c`, where its inverse switches branch.
double curveBreakValue(const ParametricCurve& c);
/// inverse(colorants) x sRGB-to-XYZ(D50): linear sRGB to the display's linear RGB.
std::array<std::array<double, 3>, 3> sRGBToDisplayMatrix(const ICCMatrixTRC& m);

class DisplayProfileCache {
 public:
  struct Info {
    std::shared_ptr<const ColorSpace> space;
    std::uint64_t identity = 0;
    std::optional<ICCMatrixTRC> matrix;
  };
  static constexpr std::size_t kCapacity = 24;

  static DisplayProfileCache& shared();
  /// The space's identity and matrix, computed outside the lock on a miss.
  Info info(const std::shared_ptr<const ColorSpace>& space);
  std::uint64_t sRGBIdentity() const { return sRGBIdentity_; }
  /// Times an identity was computed (a miss); for tests of the limit.
  std::uint64_t computations() const;

 private:
  DisplayProfileCache();
  static Info compute(const std::shared_ptr<const ColorSpace>& space);
  mutable std::mutex lock_;
  std::unordered_map<const ColorSpace*, Info> entries_;
  std::vector<const ColorSpace*> order_;
  std::uint64_t sRGBIdentity_ = 0;
  std::uint64_t computations_ = 0;
};

/// The uniforms and lookup texture of `transform` (absent: plain sRGB
/// encoding). New textures go into `luts`; a table that cannot be built or
/// uploaded falls back to sRGB encoding for this frame.
ResolvedDisplay resolveDisplay(const std::optional<DisplayTransform>& transform, DisplayLUTCache& luts,
                               Device& device);

}  // namespace zelto
