/*
 * Builds the error text and the mosaic defaults of RAW decoding, and does the small calculations
 * on orientation, black level and white balance. A RawError composes its full sentence once, at
 * construction, from the case, code, message and path, and the named factories feed that one
 * constructor. A RawMosaic settles its derived fields when it is built; its multiplier methods
 * then compute from those fields on each call and change nothing, cfaMultipliers building on the
 * normalised values.
 */
#include "raw/raw_types.h"

#include <cmath>
#include <numeric>

namespace zelto {
namespace {

std::string describe(RawError::Case kase, std::int32_t code, const std::string& message,
                     const std::filesystem::path& path) {
  const std::string file = "\"" + path.string() + "\"";
  switch (kase) {
    case RawError::Case::openFailed:
      return "could not open " + file + ": " + message + " (code " + std::to_string(code) + ")";
    case RawError::Case::unpackFailed:
      return "could not decode " + file + ": " + message + " (code " + std::to_string(code) + ")";
    case RawError::Case::noPreview:
      // Leaves the switch for the shared return below, so neither code nor message appears in the
      // text.
      break;
    case RawError::Case::missing: return "The original file is missing";
  }
  return file + " holds no usable embedded preview";
}

float mean(const std::vector<float>& values) {
  // Without this an empty vector would give 0/0, a NaN.
  if (values.empty()) return 0;
  return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

}  // namespace

namespace ImageOrientation {

std::int64_t fromLibRawFlip(std::int64_t flip) {
  static constexpr std::int64_t table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  // The mask keeps the index within 0 to 7 for any input, negative ones included: 13 & 7 is 5,
  // which gives 8.
  return table[flip & 7];
}

bool swapsDimensions(std::int64_t orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace ImageOrientation

// The base is initialised first, so describe reads message and path before they are moved into the
// members.
RawError::RawError(Case kase, std::int32_t code, std::string message, std::filesystem::path path)
    : Error(describe(kase, code, message, path)),
      kase(kase),
      code(code),
      message(std::move(message)),
      path(std::move(path)) {}

RawError RawError::openFailed(std::int32_t code, std::string message, std::filesystem::path path) {
  return RawError(Case::openFailed, code, std::move(message), std::move(path));
}

RawError RawError::unpackFailed(std::int32_t code, std::string message,
                                std::filesystem::path path) {
  return RawError(Case::unpackFailed, code, std::move(message), std::move(path));
}

RawError RawError::noPreview(std::filesystem::path path) {
  return RawError(Case::noPreview, 0, "", std::move(path));
}

RawError RawError::missing(std::filesystem::path path) { return RawError(Case::missing, 0, "", std::move(path)); }

// Members initialise in their declared order, so libRawCFA copies the member cfa, already filled;
// init.cfa has been moved from by then. Init has no damage entry, so that text starts empty.
RawMosaic::RawMosaic(Init init)
    : isBayer(init.isBayer),
      pattern(init.pattern ? init.pattern
                           : (init.isBayer ? std::optional(Pattern::bayer) : std::nullopt)),
      cfa6(std::move(init.cfa6)),
      blackLevel6(std::move(init.blackLevel6)),
      width(init.width),
      height(init.height),
      pixels(std::move(init.pixels)),
      cfa(std::move(init.cfa)),
      libRawCFA(init.libRawCFA.empty() ? cfa : std::move(init.libRawCFA)),
      blackLevel(std::move(init.blackLevel)),
      whiteLevel(init.whiteLevel),
      nominalWhiteLevel(init.nominalWhiteLevel.value_or(init.whiteLevel)),
      cameraMultipliers(std::move(init.cameraMultipliers)),
      cameraToSRGB(std::move(init.cameraToSRGB)),
      xyzToCamera(std::move(init.xyzToCamera)),
      orientation(init.orientation),
      make(std::move(init.make)),
      model(std::move(init.model)),
      baselineExposure(init.baselineExposure) {}

float RawMosaic::meanBlackLevel() const {
  return mean(pattern == Pattern::xtrans ? blackLevel6 : blackLevel);
}

std::vector<float> RawMosaic::normalizedCameraMultipliers() const {
  std::vector<float> m = cameraMultipliers;
  while (m.size() < 4) m.push_back(0);
  // Green is settled before the second green, which may copy it. The negated comparison also
  // catches NaN.
  if (!(m[1] > 0)) m[1] = 1;
  if (!(m[3] > 0)) m[3] = m[1];
  // The second green takes no part, so it alone may end below 1. Example: {4, 2, 3, 0} becomes {4,
  // 2, 3, 2}, the smallest is 2, and the result is {2, 1, 1.5, 1}.
  const float smallest = std::fmin(m[0], std::fmin(m[1], m[2]));
  // fmin skips a NaN, so test each entry: any NaN among R, G, B means the
  // multipliers are unusable.
  if (!(smallest > 0) || std::isnan(m[0]) || std::isnan(m[2])) return {1, 1, 1, 1};
  for (float& v : m) v /= smallest;
  return m;
}

std::vector<float> RawMosaic::cfaMultipliers() const {
  const std::vector<float> n = normalizedCameraMultipliers();
  std::vector<float> out;
  // With libRawCFA {0, 1, 3, 2} and multipliers {2, 1, 1.5, 1.1} this gives {2, 1, 1.1, 1.5}. A
  // short libRawCFA or an index beyond the multipliers throws std::out_of_range.
  for (std::size_t i = 0; i < 4; ++i) out.push_back(n.at(libRawCFA.at(i)));
  return out;
}

}  // namespace zelto
