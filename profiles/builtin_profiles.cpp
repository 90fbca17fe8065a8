// profiles/builtin_profiles.cpp: the look generator.
#include "profiles/builtin_profiles.h"

#include <algorithm>
#include <cmath>

namespace zelto::BuiltinProfiles {
namespace {

struct LookParameters {
  float saturation;  // overall mid-saturation boost
  float skin;        // skin-tone saturation change
  float foliageSky;  // boost of greens and blues
  float contrast;    // strength of the gamma-space S curve
};

// Raised cosine of half-width `halfWidth` about `centre`, on the hue circle.
float hueWeight(float hue, float centre, float halfWidth) {
  // Folds the distance to the shorter way round: hue 345 about centre 27 is 318 apart, so 42.
  float d = std::fmod(std::fabs(hue - centre), 360.0f);
  if (d > 180) d = 360 - d;
  constexpr float pi = 3.1415925f;
  // The weight is 1 at the centre, 0.5 halfway out and 0 at the edge, so a boost fades in without
  // a step.
  return d < halfWidth ? 0.5f + 0.5f * std::cos(pi * d / halfWidth) : 0.0f;
}

ProfileLook generate(const LookParameters& p) {
  constexpr int hueDivs = 24, satDivs = 5;
  // 24 hues by 5 saturations by 1 value, three floats each, 360 in all. Saturation runs fastest,
  // so the loops below must keep their nesting.
  HueSatMap map{hueDivs, satDivs, 1, {}, 0};
  map.data.reserve(3 * hueDivs * satDivs);
  for (int i = 0; i < hueDivs; ++i) {
    const float hue = 15.0f * static_cast<float>(i);
    const float skin = hueWeight(hue, 27, 28);
    const float foliageOrSky = std::max(hueWeight(hue, 125, 45), hueWeight(hue, 235, 35));
    for (int j = 0; j < satDivs; ++j) {
      const float s = static_cast<float>(j) / 4;
      // Zero at s = 0 and s = 1 and 1 at s = 0.5, so greys and fully saturated colours escape the
      // general boost.
      const float bump = 4 * s * (1 - s);
      // The skin term uses s / 2 where that is larger than the bump, so at s = 1 it still acts at
      // half strength.
      const float scale = 1 + bump * (p.saturation + p.foliageSky * foliageOrSky) +
                          p.skin * skin * std::max(bump, s / 2);
      map.data.insert(map.data.end(), {0.0f, std::max(scale, 0.05f), 1.0f});
    }
  }

  std::vector<CurvePoint> curve;
  curve.reserve(33);
  for (int k = 0; k <= 32; ++k) {
    const float c = static_cast<float>(k) / 32;
    // The ends and the middle stay fixed. With contrast 0.2, c = 0.25 drops by 0.01875 to 0.23125,
    // and c = 0.75 rises as much.
    const float curved = std::clamp(c + p.contrast * c * (1 - c) * (2 * c - 1), 0.0f, 1.0f);
    // The curve is shaped on encoded values, then both coordinates are decoded to linear, so the
    // points crowd toward the dark end.
    curve.push_back({srgbDecode(c), srgbDecode(curved)});
  }

  ProfileLook look;
  look.hueSatMap = std::move(map);
  look.toneCurve = std::move(curve);
  return look;
}

}  // namespace

std::optional<ProfileLook> look(std::string_view name) {
  if (name == "Standard") return generate({0.08f, 0, 0, 0.2f});
  if (name == "Vivid") return generate({0.3f, -0.15f, 0.12f, 0.45f});
  if (name == "Portrait") return generate({0.03f, -0.09f, 0, 0.1f});
  return std::nullopt;
}

}  // namespace zelto::BuiltinProfiles
