// app/develop/logic/develop_rules.cpp: sizes, texts and recipe transformations of the develop session.
#include "app/develop/logic/develop_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/core/number_text.h"
#include "platform/vision/horizon_detector.h"

namespace zelto {

// A source that already fits gives none, so a proxy is never an enlargement.
std::optional<std::pair<int, int>> proxySize(std::int64_t width, std::int64_t height, int longEdge) {
  const std::int64_t longSide = std::max(width, height);
  if (width <= 0 || height <= 0 || longSide <= longEdge) return std::nullopt;
  auto side = [&](std::int64_t s) {
    const auto v = static_cast<int>(std::lround(double(longEdge) / double(longSide) * double(s)));
    // Keeps a sliver from vanishing: 8000 x 1 at 3840 scales the short side to 0.48, which rounds
    // to 0 and becomes 1.
    return v < 2 ? 1 : v;
  };
  return std::pair{side(width), side(height)};
}

int proxyLongEdge(std::string_view renderer) {
  // These are the names of Mesa's software rasterisers; the match is case-sensitive and finds them
  // anywhere in the string.
  const bool software = renderer.find("llvmpipe") != std::string_view::npos ||
                        renderer.find("softpipe") != std::string_view::npos;
  return software ? kSoftwareProxyLongEdge : kProxyLongEdge;
}

double dragFramePixels(const Detail& detail) {
  return detail.lumaNoiseReduction > 0 || detail.chromaNoiseReduction > 0 ? kNoiseReducedDragFramePixels
                                                                          : kDragFramePixels;
}

double dragFrameScale(double width, double height, double pixels) {
  // Written as negated comparisons so that NaN also gives 1.
  if (!(width > 0) || !(height > 0) || width * height <= pixels) return 1;
  // The root is taken because the factor applies to both sides: 2000 x 2000 at 1,000,000 pixels
  // gives 0.5, a frame of 1000 x 1000.
  return std::sqrt(pixels / (width * height));
}

std::optional<std::pair<int, int>> viewProxySize(std::int64_t width, std::int64_t height, std::int64_t outWidth,
                                                 std::int64_t outHeight, double viewWidth, double viewHeight,
                                                 int proxyWidth, int proxyHeight) {
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || !(viewWidth > 0) || !(viewHeight > 0) ||
      proxyWidth <= 0 || proxyHeight <= 0) {
    return std::nullopt;
  }
  // The scale comes from the output but is applied to the whole source. With a 3000 x 2000 crop of
  // 6000 x 4000 in a 1500 x 1000 view, k is 0.5 and the proxy 3000 x 2000, so that the crop alone
  // fills the view.
  const double k = std::min(viewWidth / double(outWidth), viewHeight / double(outHeight));
  // A hair below a whole number is that number: the fitted side lands on the view's.
  auto side = [&](std::int64_t s) { return std::max(1, int(std::ceil(k * double(s) - 1e-6))); };
  const int w = side(width), h = side(height);
  // Multiplied as doubles, since the product of two int sides could overflow. Against a proxy of
  // 3840 x 2560 the limit is about 7.86 million pixels, so 3000 x 2000 passes.
  if (double(w) * h > 0.8 * double(proxyWidth) * proxyHeight) return std::nullopt;
  return std::pair{w, h};
}

std::optional<std::pair<int, int>> scaledToLongEdge(std::int64_t width, std::int64_t height, int longEdge,
                                                    int minimum) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Not capped at 1, so a small source is scaled up: 256 x 128 at 512 gives 512 x 256.
  const double factor = double(longEdge) / double(std::max(width, height));
  auto side = [&](std::int64_t s) { return std::max(minimum, static_cast<int>(factor * double(s))); };
  return std::pair{side(width), side(height)};
}

std::string decodeMetricTag(std::string_view method) {
  std::string out;
  for (std::size_t i = 0; i < method.size(); ++i) {
    const char c = method[i];
    // The space and the bracket are consumed together and give one dash, not two. A "(" with no
    // space before it is kept.
    if (c == ' ' && i + 1 < method.size() && method[i + 1] == '(') {
      out += '-';
      ++i;
    } else if (c == ')') {
      continue;
    } else if (c == ' ') {
      out += '-';
    } else {
      // The cast is needed because `tolower` is undefined for negative values, which a plain char
      // can hold for bytes outside ASCII.
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::string fixed(double v, int decimals, bool sign) {
  std::string text = fixedText(v, decimals);
  // The sign is read from the finished text, so a minus is never preceded by a plus; zero gets
  // one, as in "+0".
  if (sign && !text.empty() && text[0] != '-') text.insert(text.begin(), '+');
  return text;
}

std::string loadSummary(std::string_view fileName, std::int64_t width, std::int64_t height,
                        std::string_view method, double milliseconds) {
  return std::string(fileName) + " \u2014 " + std::to_string(width) + "\u00d7" + std::to_string(height) + ", " +
         std::string(method) + " " + fixed(milliseconds, 0) + " ms";
}

std::optional<float> sourceAspect(std::int64_t width, std::int64_t height) {
  if (width <= 0) return std::nullopt;
  return float(width) / float(height < 2 ? 1 : height);
}

bool isQuarterTurned(Orientation o) { return o == Orientation::right || o == Orientation::left; }

float initialCropAspect(float imageAspect, const Geometry& g) {
  float r = imageAspect;
  // The crop is in fractions of the unturned image, so its shape is worked out first and inverted
  // for a quarter turn after. A 1.5 image cropped to half its width gives 0.75, and 1.33 when
  // turned.
  if (!g.crop.isFull() && g.crop.height > 0) r = imageAspect * g.crop.width / g.crop.height;
  if (isQuarterTurned(g.orientation)) r = 1 / r;
  return r;
}

CropRect aspectCrop(float a, std::optional<float> ratio, Orientation orientation) {
  if (!ratio) return CropRect::full();
  float r = *ratio;
  // The ratio is wanted on screen but the crop is stored unturned, so the ratio is turned back
  // first.
  if (isQuarterTurned(orientation)) r = 1 / r;
  if (!(r > 0) || !(a > 0)) return CropRect::full();
  // A ratio wider than the image keeps the full width and trims the height; otherwise the width is
  // trimmed. For a 1.5 image, ratio 2 gives height 0.75 from y 0.125, and ratio 1 gives width
  // 0.667 from x 0.167.
  if (r > a) {
    const float h = a / r;
    return {0, (1 - h) / 2, 1, h};
  }
  const float w = r / a;
  return {(1 - w) / 2, 0, w, 1};
}

Orientation rotatedOrientation(Orientation o, bool clockwise) {
  // C++ remainders keep the sign, so 360 is added before the second one: a turn back from 0 gives
  // -90, then 270.
  const std::int64_t d = ((static_cast<std::int64_t>(o) + (clockwise ? 90 : -90)) % 360 + 360) % 360;
  return orientationFromRaw(d).value_or(Orientation::up);
}

EditRecipe displayRecipe(const DisplayInputs& in) {
  // `recipe` must be set even when the before view or a hovered preset is drawn, because its
  // geometry is still used.
  const EditRecipe& recipe = *in.recipe;
  // The before view wins over a hovered preset.
  EditRecipe base = in.showBefore ? EditRecipe::defaultRecipe() : (in.hover ? *in.hover : recipe);
  if (in.showBefore && in.beforeKeepsCrop) base.geometry = recipe.geometry;
  // Crop mode shows the whole frame, turned as the photo's own recipe says even under a hovered
  // preset. Perspective is not copied and stays that of the base.
  if (in.cropMode) {
    base.geometry.crop = CropRect::full();
    base.geometry.angle = recipe.geometry.angle;
    base.geometry.orientation = recipe.geometry.orientation;
    base.geometry.flipHorizontal = recipe.geometry.flipHorizontal;
  }
  return base;
}

namespace {

// Halves away from zero, as the panel shows the values.
float roundTo(float v, float step) { return std::round(v / step) * step; }

}  // namespace

EditRecipe uprightRecipe(const EditRecipe& recipe, const UprightOutcome& outcome, UprightMode mode) {
  // What the mode does not ask for stays 0 and is written below, so applying `level` clears
  // earlier perspective amounts.
  float vertical = 0, horizontal = 0;
  if (mode != UprightMode::level) vertical = std::round(outcome.vertical);
  if (mode == UprightMode::full) horizontal = std::round(outcome.horizontal);
  if (isQuarterTurned(recipe.geometry.orientation)) std::swap(vertical, horizontal);
  EditRecipe r = recipe;
  r.geometry.angle = roundTo(outcome.angle, 0.1f);
  r.geometry.perspective.vertical = vertical;
  r.geometry.perspective.horizontal = horizontal;
  return r;
}

std::string uprightAppliedText(const EditRecipe& recipe, UprightMode mode, std::string_view method) {
  const Geometry& g = recipe.geometry;
  return "Applied " + std::string(toString(mode)) + ": " + fixed(g.angle, 1, true) + "\u00b0, vertical " +
         fixed(g.perspective.vertical, 0, true) + ", horizontal " + fixed(g.perspective.horizontal, 0, true) +
         " (" + std::string(method) + ")";
}

std::optional<UprightOutcome> analyzeUpright(std::span<const float> luminance, int width, int height,
                                             UprightMode mode) {
  constexpr float trusted = 0.3f;  // confidence from which the lines are taken as they are
  const auto estimate = UprightEstimator::estimate(luminance, width, height, mode);
  if (estimate && estimate->confidence >= trusted)
    return UprightOutcome{estimate->angle, estimate->vertical, estimate->horizontal, "line analysis"};
  // Reached only when the line estimate is missing or weak. With a confidence of 0.2, an angle of
  // 4 and a horizon of 2, the result has angle 2 and keeps the estimate's perspective.
  if (const auto horizon = HorizonDetector::detect(luminance, width, height)) {
    const float angle = std::clamp(*horizon, -30.0f, 30.0f);
    if (!estimate) return UprightOutcome{angle, 0, 0, "horizon detection"};
    return UprightOutcome{angle, estimate->vertical, estimate->horizontal, "horizon detection"};
  }
  if (estimate) return UprightOutcome{estimate->angle, estimate->vertical, estimate->horizontal, "line analysis"};
  return std::nullopt;
}

std::vector<float> rgbaLuminance(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::vector<float> luma(static_cast<std::size_t>(width) * height);
  // The bound checks the last byte read, the blue one, so a buffer that is too short leaves the
  // remaining pixels at 0. Alpha is ignored.
  for (std::size_t i = 0; i < luma.size() && i * 4 + 2 < rgba.size(); ++i) {
    luma[i] = (0.2126f * rgba[i * 4] + 0.7152f * rgba[i * 4 + 1] + 0.0722f * rgba[i * 4 + 2]) / 255.0f;
  }
  return luma;
}

}  // namespace zelto
