// recipe/lens_correction.h: radial lens models and the recipe's lens section.
//
// Every model is evaluated at the normalised radius r: distance from the
// image centre over half the diagonal, times the profile's `radiusScale`
// (0 at the centre, 1 in the corners). The evaluators are plain functions
// without allocation, for per-pixel and per-sample loops. A model with
// fewer coefficients than it uses evaluates to exactly 1 (no correction).
//
// Example:
//   LensDistortion{LensDistortion::Model::poly3, {0.1f}}.ratio(0) == 0.9f
//   LensTCA::scale({1.0f, 0.0f, 0.002f}, 1) == 1.002f
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json.h"
#include "recipe/json_writer.h"
#include "recipe/value_hash.h"

namespace zelto {

struct LensDistortion {
  enum class Model { poly3, poly5, ptlens, dngWarp };
  Model model = Model::poly3;
  std::vector<float> k;

  /// Factor from a corrected radius to the photo radius read there.
  float ratio(float r) const;

  bool operator==(const LensDistortion&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static LensDistortion fromJSON(const JsonValue& j);
};

struct LensVignetting {
  enum class Model { pa, dngRadial };
  Model model = Model::pa;
  std::vector<float> k;

  /// Gain on linear colour: pa at most 20, dngRadial at least 0.05.
  float gain(float r) const;

  bool operator==(const LensVignetting&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static LensVignetting fromJSON(const JsonValue& j);
};

struct LensTCA {
  enum class Model { linear, poly3 };
  Model model = Model::linear;
  std::vector<float> red;   // relative to green
  std::vector<float> blue;

  /// The radius scale of one channel: 1 (none), c0 (one or two) or
  /// c0 + c1 r + c2 r^2 (three or more coefficients).
  static float scale(const std::vector<float>& coefficients, float r);

  bool operator==(const LensTCA&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static LensTCA fromJSON(const JsonValue& j);
};

struct LensProfile {
  enum class Source { lensfun, dng, manual };
  Source source = Source::lensfun;
  std::string lensMake;
  std::string lensModel;
  float calibrationCropFactor = 1;
  float radiusScale = 1;
  float focalLength = 0;  // millimetres
  float aperture = 0;     // f-number
  float distance = 0;     // focus distance
  std::optional<LensDistortion> distortion;
  std::optional<LensVignetting> vignetting;
  std::optional<LensTCA> tca;

  bool operator==(const LensProfile&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static LensProfile fromJSON(const JsonValue& j);
};

struct LensCorrection {
  bool enabled = false;
  std::optional<LensProfile> profile;  // none: nothing is corrected
  float distortion = 100;              // percent of each correction applied
  float vignetting = 100;
  float chromaticAberration = 100;

  /// 0...1; 0 when off, without a profile or without that model.
  float distortionStrength() const;
  float vignettingStrength() const;
  float chromaticAberrationStrength() const;
  /// Enabled, with a profile, and at least one strength above 0.
  bool isActive() const;

  bool operator==(const LensCorrection&) const = default;
  void hashInto(Hasher& h) const;
  void writeJSON(JsonWriter& w) const;
  static LensCorrection fromJSON(const JsonValue& j);
};

const char* toString(LensDistortion::Model m);
const char* toString(LensVignetting::Model m);
const char* toString(LensTCA::Model m);
const char* toString(LensProfile::Source s);

}  // namespace zelto
