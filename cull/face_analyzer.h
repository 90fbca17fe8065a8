// cull/face_analyzer.h: faces in a photo, whether their eyes are open or
// closed, and how sharp each face is.
//
// Faces and eye outlines come from the platform's face-landmark request
// (platform/vision/face_landmark_detector.h). The eye ratio is the height of
// an eye outline's bounding box over its width; below 0.12 the eyes are
// closed, from 0.18 they are open, and in between no verdict is given, so
// such eyes are never suggested as closed. Faces smaller than 60 pixels on
// their short side, or turned further than 0.6 radians, are not judged.
// Each face's sharpness is the single-tile score of its crop, grown by 10%
// on every side, at 128 pixels.
//
// Everything here is a plain value or a pure function and safe from several
// threads at once.
//
// JSON form of `FaceInfo`: "box" [[x, y], [width, height]], "pixelSize"
// [width, height], "sharpness", "confidence" (required) and
// "eyesOpenRatio", "eyesClosed", "yaw" (left out when absent; missing or
// null reads as absent). `FaceAnalysis` is {"faces": [...]}.
//
// Example:
//   FaceAnalyzer analyzer;   // the system's thresholds and sharpness settings
//   std::vector<FaceInfo> faces = analyzer.analyze(*preview);  // throws VisionError
//   FaceAnalysis{faces}.hasClosedEyes()   // nullopt without any verdict
#pragma once

#include <optional>
#include <vector>

#include "cull/sharpness_analyzer.h"
#include "platform/core/json.h"
#include "platform/imageio/image.h"
#include "platform/vision/face_landmark_detector.h"
#include "recipe/plane_geometry.h"

namespace zelto {

struct FaceSize {
  double width = 0;
  double height = 0;
  bool operator==(const FaceSize&) const = default;
};

struct FaceInfo {
  Rect2D box;                          // fractions of the analysed image, top-left origin, y down
  FaceSize pixelSize;                  // the box in pixels of the analysed image
  std::optional<float> eyesOpenRatio;  // absent: no eye could be measured
  std::optional<bool> eyesClosed;      // absent: cannot be judged
  float sharpness = 0;                 // 0...1; 0 when the crop could not be measured
  std::optional<float> yaw;            // radians; absent when not reported
  float confidence = 0;                // 0...1
  bool operator==(const FaceInfo&) const = default;
};

struct FaceAnalysis {
  std::vector<FaceInfo> faces;  // in detection order

  /// Over faces with a verdict: true if any is closed, false if none is;
  /// absent when no face has a verdict.
  std::optional<bool> hasClosedEyes() const;
  bool operator==(const FaceAnalysis&) const = default;
};

void to_json(Json& j, const FaceInfo& f);
void from_json(const Json& j, FaceInfo& f);
void to_json(Json& j, const FaceAnalysis& a);
void from_json(const Json& j, FaceAnalysis& a);

namespace EyeAspect {

struct Thresholds {
  float closedBelow = 0.12f;    // a ratio below this: closed
  float openAbove = 0.18f;      // a ratio at or above this: open
  double minFacePixels = 60;    // faces whose short side is smaller are not judged
  float maxYaw = 0.6f;          // faces turned further (radians) are not judged
  bool operator==(const Thresholds&) const = default;
};

/// Height over width of the outline's bounding box in pixels; absent for
/// fewer than 4 points, an empty face, or an outline at most half a pixel wide.
std::optional<float> ratio(const std::vector<NormalizedPoint>& points, double width, double height);
/// The mean of two ratios, the one present, or absent.
std::optional<float> combine(std::optional<float> left, std::optional<float> right);
/// The eye state: true closed, false open, absent when not judged.
std::optional<bool> classify(std::optional<float> ratio, std::optional<float> yaw, double width,
                             double height, const Thresholds& thresholds);

}  // namespace EyeAspect

class FaceAnalyzer {
 public:
  EyeAspect::Thresholds thresholds;
  SharpnessAnalyzer sharpness;
  std::int64_t faceSharpnessLongEdge = 128;
  /// The detector `analyze` runs; nullptr: `FaceLandmarkDetector::shared()`.
  /// It must outlive the analyzer.
  const FaceLandmarkDetector* detector = nullptr;

  FaceAnalyzer() = default;
  FaceAnalyzer(EyeAspect::Thresholds t, SharpnessAnalyzer s, std::int64_t longEdge)
      : thresholds(t), sharpness(s), faceSharpnessLongEdge(longEdge) {}

  /// The faces of `image` through the detector. Throws VisionError
  /// when detection cannot run (its model is missing or damaged).
  std::vector<FaceInfo> analyze(const Image& image) const;
  /// The same over the given detector's observations.
  std::vector<FaceInfo> faces(const Image& image, const std::vector<FaceObservation>& observations) const;
  /// The single-tile sharpness of the face's crop, grown by 10% each side
  /// and clipped to the image; 0 when the crop is under 8 pixels either way.
  float faceSharpness(const Image& image, const Rect2D& box) const;
};

}  // namespace zelto
