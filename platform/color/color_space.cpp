// platform/color/color_space.cpp: named spaces and transforms over Little CMS 2.
#include "platform/color/color_space.h"

#include <lcms2.h>

#include <mutex>

namespace zelto {

namespace {

// Chromaticities as x, y pairs for red, green and blue, the order in which makeMatrixTRCProfile
// reads them.
constexpr double kSRGBPrimaries[6] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr double kP3Primaries[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
constexpr double kAdobeRGBPrimaries[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
constexpr double kD65[2] = {0.3127, 0.3290};
constexpr double kAdobeRGBGamma[1] = {563.0 / 256.0};
// The parameters g, a, b, c, d of ICC parametric type 3: (a*x + b)^g from d upwards and c*x below
// it. An encoded 0.5 gives about 0.214 by the power branch, and 0.04 gives about 0.0031 by the
// linear one.
constexpr double kSRGBCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
constexpr double kLinearCurve[1] = {1.0};

// The type and the parameter array must match: type 0 reads one value, the exponent, and type 3
// reads five.
std::shared_ptr<const ColorSpace> makeSpace(const char* name, const double primaries[6], bool linear) {
  auto icc = linear ? makeMatrixTRCProfile(primaries, kD65, 0, kLinearCurve, name)
                    : makeMatrixTRCProfile(primaries, kD65, 3, kSRGBCurve, name);
  return std::make_shared<const ColorSpace>(name, std::move(icc));
}

// Closes its profile on scope exit, so early returns need no cleanup. A copy would close the same
// profile twice, so handles are built in place and not copied.
struct ProfileHandle {
  cmsHPROFILE p = nullptr;
  ~ProfileHandle() {
    if (p) cmsCloseProfile(p);
  }
};

}  // namespace

std::shared_ptr<const ColorSpace> ColorSpace::sRGB() {
  // A local static is built once, on first use, even when several threads arrive together; later
  // calls share that object. The other built-in spaces work the same way.
  static const auto s = makeSpace("sRGB", kSRGBPrimaries, false);
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::displayP3() {
  static const auto s = makeSpace("Display P3", kP3Primaries, false);
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::adobeRGB() {
  static const auto s = std::make_shared<const ColorSpace>(
      "Adobe RGB (1998)",
      makeMatrixTRCProfile(kAdobeRGBPrimaries, kD65, 0, kAdobeRGBGamma, "Adobe RGB (1998)"));
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::extendedLinearSRGB() {
  static const auto s = makeSpace("extended linear sRGB", kSRGBPrimaries, true);
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::extendedLinearDisplayP3() {
  static const auto s = makeSpace("extended linear Display P3", kP3Primaries, true);
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::extendedSRGB() {
  // Has the same primaries and curve as sRGB(), so the profiles differ only in their description;
  // the extended range is not recorded in the ICC data.
  static const auto s = makeSpace("extended sRGB", kSRGBPrimaries, false);
  return s;
}
std::shared_ptr<const ColorSpace> ColorSpace::extendedDisplayP3() {
  static const auto s = makeSpace("extended Display P3", kP3Primaries, false);
  return s;
}

std::shared_ptr<const ColorSpace> ColorSpace::fromICC(std::span<const std::uint8_t> icc, std::string name) {
  if (icc.empty()) return nullptr;
  // Opened only to prove that Little CMS can read the data. The handle closes on return, and the
  // new space keeps its own copy of the bytes.
  ProfileHandle h{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
  if (!h.p) return nullptr;
  return std::make_shared<const ColorSpace>(std::move(name), std::vector<std::uint8_t>(icc.begin(), icc.end()));
}

// Makes a space that has a name but no ICC data; ColorTransform::create() returns null for a step
// that uses one.
std::shared_ptr<const ColorSpace> ColorSpace::named(std::string name) {
  return std::make_shared<const ColorSpace>(std::move(name), std::nullopt);
}

std::shared_ptr<const ColorSpace> displayColorSpace() { return ColorSpace::sRGB(); }
float displayHeadroom() { return 1.0f; }

// Returns the bytes of an ICC profile, or an empty vector on failure. Little CMS gets only a
// pointer to params and not its length, so the span must hold as many values as the type needs.
std::vector<std::uint8_t> makeMatrixTRCProfile(const double primaries[6], const double white[2], int type,
                                               std::span<const double> params, const std::string& description) {
  // Little CMS numbers the ICC parametric types 0..4 as 1..5.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, type + 1, params.data());
  if (!curve) return {};
  cmsCIExyY wp{white[0], white[1], 1.0};
  cmsCIExyYTRIPLE prim{{primaries[0], primaries[1], 1.0}, {primaries[2], primaries[3], 1.0},
                       {primaries[4], primaries[5], 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&wp, &prim, curves);
  // The profile holds its own copies of the curve, which served all three channels, so this single
  // free is enough.
  cmsFreeToneCurve(curve);
  if (!p) return {};
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description.c_str());
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  std::vector<std::uint8_t> bytes;
  // The first call has no buffer and only reports the size needed; the second fills the bytes. If
  // that one fails, the result is emptied so that no half-written profile gets out.
  if (cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(p, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(p);
  return bytes;
}

// Needs at least two steps, each with a profile that opens; otherwise it returns null. The steps
// are chained in order into a single transform.
std::unique_ptr<ColorTransform> ColorTransform::create(std::span<const Step> steps) {
  if (steps.size() < 2) return nullptr;
  // Sized up front so the handles never move. They close the profiles on every return, including
  // success, since the finished transform no longer needs them.
  std::vector<ProfileHandle> opened(steps.size());
  std::vector<cmsHPROFILE> profiles;
  std::vector<cmsUInt32Number> intents;
  std::vector<cmsBool> bpc;
  std::vector<cmsFloat64Number> adaptation;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (!s.space || !s.space->iccData()) return nullptr;
    const auto& icc = *s.space->iccData();
    opened[i].p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!opened[i].p) return nullptr;
    profiles.push_back(opened[i].p);
    intents.push_back(static_cast<cmsUInt32Number>(s.intent));
    bpc.push_back(s.blackPointCompensation);
    // 1.0 means full adaptation to the white point; Little CMS uses it only for the absolute
    // colorimetric intent.
    adaptation.push_back(1.0);
  }
  cmsHTRANSFORM t = cmsCreateExtendedTransform(
      nullptr, static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), bpc.data(), intents.data(),
      adaptation.data(), nullptr, 0, TYPE_RGB_FLT, TYPE_RGB_FLT, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
  if (!t) return nullptr;
  std::unique_ptr<ColorTransform> result(new ColorTransform());
  result->handle_ = t;
  return result;
}

ColorTransform::~ColorTransform() {
  if (handle_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(handle_));
}

std::vector<float> ColorTransform::convert(std::span<const float> rgb) const {
  std::vector<float> out(rgb.size(), 0.0f);
  // Counts pixels, not floats: 7 input values convert two pixels, and the seventh output stays at
  // 0.
  cmsDoTransform(static_cast<cmsHTRANSFORM>(handle_), rgb.data(), out.data(),
                 static_cast<cmsUInt32Number>(rgb.size() / 3));
  return out;
}

}  // namespace zelto
