// app/develop/logic/develop_rules.h: the develop session's rules that need no Qt.
//
// Sizes, texts and recipe transformations the develop model applies; each
// is a pure function of plain values, tested by tables in
// develop_rules_test.cpp. Sizes are pixels; aspects are width / height.
//
// Example:
//   proxySize(6000, 4000)                    // {3840, 2560}
//   decodeMetricTag("GPU demosaic (prefetched)")   // "gpu-demosaic-prefetched"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recipe/edit_recipe.h"
#include "recipe/upright_estimator.h"

namespace zelto {

inline constexpr int kProxyLongEdge = 3840;
/// A software rasteriser renders every pixel on the CPU: its proxy is
/// smaller, so that a slider still moves the picture at once.
inline constexpr int kSoftwareProxyLongEdge = 1920;
inline constexpr int kHistogramLongEdge = 512;
inline constexpr std::size_t kUndoLimit = 200;

/// Frames drawn while a slider moves hold at most this many pixels: a
/// larger view gets them at a reduced size, scaled up on screen, and the
/// full-size frame follows when the drag settles.
inline constexpr double kDragFramePixels = 1'000'000;
/// The pixels of drag frames of a recipe that filters noise, whose passes
/// cost most of such a frame.
inline constexpr double kNoiseReducedDragFramePixels = 500'000;
/// The pixels drag frames of a recipe with these details hold at most.
double dragFramePixels(const Detail& detail);
/// The factor (at most 1) by which drag frames of a view of width x height
/// pixels are reduced to hold at most `pixels`; 1 for sizes that are not positive.
double dragFrameScale(double width, double height, double pixels = kDragFramePixels);

/// The proxy of a w x h source: each side round(longEdge / long side x side),
/// 1 when below 2; none when the long side is `longEdge` or less.
std::optional<std::pair<int, int>> proxySize(std::int64_t width, std::int64_t height,
                                             int longEdge = kProxyLongEdge);
/// The proxy's long edge on a GPU of that renderer name.
int proxyLongEdge(std::string_view renderer);
/// The size of the view proxy of a w x h source whose output (its crop,
/// turned) is outW x outH, for a view of viewWidth x viewHeight pixels: the
/// source scaled so that its output fits the view at one image pixel per
/// view pixel, each side ceil(k x side) with k = min(viewWidth / outW,
/// viewHeight / outH). None when a size is not positive, or when it would
/// not have a fifth fewer pixels than the proxy of proxyWidth x proxyHeight
/// (the proxy is then drawn as it is).
std::optional<std::pair<int, int>> viewProxySize(std::int64_t width, std::int64_t height, std::int64_t outWidth,
                                                 std::int64_t outHeight, double viewWidth, double viewHeight,
                                                 int proxyWidth, int proxyHeight);
/// The size of a render whose long edge is `longEdge`: each side the whole
/// part of factor x side, at least `minimum`; none for a side of 0 or less.
std::optional<std::pair<int, int>> scaledToLongEdge(std::int64_t width, std::int64_t height, int longEdge,
                                                    int minimum = 1);
/// The metric tag of a decode method: lower case, " (" to "-", ")" dropped, spaces to "-".
std::string decodeMetricTag(std::string_view method);
/// "<file> — <w>×<h>, <method> <ms rounded> ms".
std::string loadSummary(std::string_view fileName, std::int64_t width, std::int64_t height,
                        std::string_view method, double milliseconds);

/// Width / height with a height below 2 counted as 1; none for a width of 0 or less.
std::optional<float> sourceAspect(std::int64_t width, std::int64_t height);
/// The aspect crop mode starts with: the crop's on-screen shape.
float initialCropAspect(float imageAspect, const Geometry& geometry);
/// The centred crop of on-screen ratio `ratio` (none: the full frame).
CropRect aspectCrop(float imageAspect, std::optional<float> ratio, Orientation orientation);
/// The orientation a quarter turn on (clockwise) or back.
Orientation rotatedOrientation(Orientation o, bool clockwise);
/// True for `right` and `left`.
bool isQuarterTurned(Orientation o);

/// What the viewport draws (the before view, a hovered preset, crop mode).
struct DisplayInputs {
  const EditRecipe* recipe = nullptr;
  const EditRecipe* hover = nullptr;  // none: no preset hovered
  bool showBefore = false;
  bool beforeKeepsCrop = true;
  bool cropMode = false;
};
EditRecipe displayRecipe(const DisplayInputs& in);

/// The state of automatic upright shown by the geometry section.
struct UprightState {
  enum class Kind { idle, analyzing, applied, failed };
  Kind kind = Kind::idle;
  UprightMode mode = UprightMode::level;  // while analyzing
  std::string message;                    // applied or failed
  bool operator==(const UprightState&) const = default;
  static UprightState analyzing(UprightMode m) { return {Kind::analyzing, m, {}}; }
  static UprightState applied(std::string text) { return {Kind::applied, UprightMode::level, std::move(text)}; }
  static UprightState failed(std::string text) { return {Kind::failed, UprightMode::level, std::move(text)}; }
};

/// An analysis result and where it came from ("line analysis" or
/// "horizon detection").
struct UprightOutcome {
  float angle = 0;
  float vertical = 0;
  float horizontal = 0;
  std::string method = "line analysis";
};
/// `recipe` with the outcome's angle (tenths) and, by mode, perspective
/// amounts (whole numbers, exchanged for a quarter-turned photo).
EditRecipe uprightRecipe(const EditRecipe& recipe, const UprightOutcome& outcome, UprightMode mode);
/// "Applied level: +1.5°, vertical +0, horizontal +0 (line analysis)".
std::string uprightAppliedText(const EditRecipe& recipe, UprightMode mode, std::string_view method);
/// The upright proposal for an analysis copy's luminance plane (row-major,
/// width x height): the straight-line estimate when its confidence is at
/// least 0.3; else the horizon's tilt, clamped to -30...30, in place of the
/// estimate's angle (or alone, with no keystone, when there is no estimate);
/// else the weak estimate as it is. Nothing when there are neither lines
/// nor a horizon.
std::optional<UprightOutcome> analyzeUpright(std::span<const float> luminance, int width, int height,
                                             UprightMode mode);
/// Luminance (Rec. 709 weights) of 8-bit R, G, B, A pixels, 0...1.
std::vector<float> rgbaLuminance(const std::vector<std::uint8_t>& rgba, int width, int height);

/// `v` with `decimals` digits in the C locale, with a leading "+" when
/// `sign` and v is not negative ("%+.1f").
std::string fixed(double v, int decimals, bool sign = false);

}  // namespace zelto
