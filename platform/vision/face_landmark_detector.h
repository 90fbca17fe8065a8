// platform/vision/face_landmark_detector.h: faces with their eye outlines.
//
// The stand-in for the platform's face-landmarks request, over dlib: its HOG
// frontal face detector finds the faces and its 68-point shape predictor
// (Debian's libdlib-data, CC0) places the landmarks, of which the two eye
// outlines (six points each) are reported. Results use the conventions of
// the request it stands in for: the bounding box in fractions of the image
// with the origin at the bottom-left, eye points in fractions of the
// bounding box (x to the right, y upwards), in the detector's order.
//
// The predictor file is about 100 MB; it is read once, when the first face
// found needs its landmarks (a shoot without faces never reads it), and
// shared by every thread (prediction only reads it). The
// detector's scanner keeps scratch state, so each thread has its own copy.
// The detector finds upright faces turned less than about 30 degrees and
// reports no yaw; its score becomes a confidence through a logistic curve
// (the detection threshold maps to 0.5). Its scan costs time in proportion
// to the pixels scanned, so faces are searched on a copy of at most 640
// pixels on the long edge, where its 80-pixel window finds faces of an
// eighth of the long edge and more (128 pixels on a 1024-pixel preview);
// that keeps a whole cull analysis within its 40 ms (bench/cull). The
// landmarks are then placed on the full-size image.
//
// Example:
//   const auto& detector = FaceLandmarkDetector::shared();
//   for (const FaceObservation& face : detector.detect(*image)) use(face.boundingBox);
//   // throws VisionError::modelUnavailable when the predictor file is missing or damaged
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/image.h"

namespace zelto {

struct NormalizedPoint {
  double x = 0;
  double y = 0;
  bool operator==(const NormalizedPoint&) const = default;
};

struct NormalizedRect {
  double x = 0;  // minimum x
  double y = 0;  // minimum y
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const NormalizedRect&) const = default;
};

struct FaceObservation {
  NormalizedRect boundingBox;  // fractions of the image, origin bottom-left
  bool hasLandmarks = false;
  std::optional<std::vector<NormalizedPoint>> leftEye;   // the person's left eye
  std::optional<std::vector<NormalizedPoint>> rightEye;  // the person's right eye
  std::optional<float> yaw;                              // radians; never reported here
  float confidence = 0;                                  // 0...1
};

class FaceLandmarkDetector {
 public:
  /// Debian's shape predictor, /usr/share/dlib/shape_predictor_68_face_landmarks.dat.
  static std::filesystem::path defaultModelPath();
  /// The process-wide detector over the default model, made on first use.
  static const FaceLandmarkDetector& shared();
  /// Long edge of the copy faces are searched on; see the file comment.
  static constexpr std::int64_t defaultDetectionLongEdge = 640;

  /// The predictor at `modelPath`, read when first needed. A missing or
  /// damaged file does not throw here: the detector remembers why, and
  /// `detect` throws it (a damaged one once it has been read).
  /// Faces are searched on a copy at most `detectionLongEdge` pixels on the
  /// long edge (at least 80, the detector's window).
  explicit FaceLandmarkDetector(const std::filesystem::path& modelPath,
                                std::int64_t detectionLongEdge = defaultDetectionLongEdge);
  ~FaceLandmarkDetector();
  FaceLandmarkDetector(const FaceLandmarkDetector&) = delete;
  FaceLandmarkDetector& operator=(const FaceLandmarkDetector&) = delete;

  /// Empty when the model loads; else the reason `detect` will give. Reads
  /// the model if it was not read yet.
  const std::string& unavailableReason() const;

  /// The faces of `image`, largest-score first as the detector gives them;
  /// empty for an image without faces or smaller than a face. Throws
  /// VisionError::modelUnavailable when the predictor could not be read.
  std::vector<FaceObservation> detect(const Image& image) const;

 private:
  struct Model;
  const Model* model() const;  // reads the predictor once; null when it cannot be used

  std::int64_t detectionLongEdge_;
  std::filesystem::path modelPath_;
  std::string missing_;  // set by the constructor alone
  mutable std::once_flag loaded_;
  mutable std::unique_ptr<Model> model_;
  mutable std::string unusable_;  // written once, before knownUnusable_
  mutable std::atomic<bool> knownUnusable_{false};
};

}  // namespace zelto
