/*
 * Finds faces on a reduced grey copy, maps their boxes back to full-size pixels, and places
 * landmarks there to report eye outlines in box fractions. detect is the main path: greyPlane
 * feeds both the scan and the predictor, threadDetector supplies the scanner, and model loads the
 * predictor when a first face needs it. The const methods may run on several threads at once:
 * missing_ is fixed at construction, while model_ and unusable_ are written once under loaded_.
 */
#include "platform/vision/face_landmark_detector.h"

#include <cmath>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <system_error>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/serialize.h>

#include "platform/vision/face_detector_data.h"
#include "platform/vision/grey_image.h"
#include "platform/vision/vision_error.h"

namespace zelto {

struct FaceLandmarkDetector::Model {
  dlib::shape_predictor predictor;
};

namespace {

// Points of the 68-point layout that outline each eye (six each); the
// person's right eye is on the image's left.
constexpr unsigned long rightEyeFirst = 36;
constexpr unsigned long leftEyeFirst = 42;
constexpr unsigned long eyePoints = 6;

// dlib's detector as the build decoded it (a test holds it to dlib's own).
dlib::frontal_face_detector readDetector() {
  const std::span<const char> data = faceDetectorData();
  // Building the string from a range keeps zero bytes inside the binary data, where a C string
  // would stop at the first.
  std::istringstream in(std::string(data.begin(), data.end()));
  dlib::frontal_face_detector detector;
  dlib::deserialize(detector, in);
  return detector;
}

// A detector serves one thread at a time. It is read once, then copied for
// each thread that looks for faces.
dlib::frontal_face_detector& threadDetector() {
  // A static local is initialised once even when several threads arrive together; the later ones
  // wait and then copy the finished detector.
  static const dlib::frontal_face_detector read = readDetector();
  thread_local dlib::frontal_face_detector detector = read;
  return detector;
}

dlib::array2d<unsigned char> greyPlane(const Image& image, std::int64_t w, std::int64_t h) {
  const std::vector<std::uint8_t> grey = greyScaled(image, fullRect(image), w, h);
  // array2d takes rows before columns, so the height comes first here although greyScaled takes
  // the width first.
  dlib::array2d<unsigned char> plane(h, w);
  // greyScaled packs exactly w bytes per row. It returns nothing for a size below 1, so callers
  // must pass at least 1 by 1 or this copy would read past the end.
  for (std::int64_t y = 0; y < h; ++y)
    std::memcpy(&plane[y][0], grey.data() + y * w, static_cast<std::size_t>(w));
  return plane;
}

// Converts pixels to fractions of the box, with y turned to run upwards. In a 100-pixel box with
// left 200 and bottom 299, the point (230, 249) becomes (0.3, 0.5). The predictor may place points
// outside the box, so values below 0 or above 1 can occur.
std::vector<NormalizedPoint> eyeOutline(const dlib::full_object_detection& shape,
                                        unsigned long first, const dlib::rectangle& box) {
  std::vector<NormalizedPoint> points;
  const double w = static_cast<double>(box.width());
  const double h = static_cast<double>(box.height());
  for (unsigned long i = first; i < first + eyePoints; ++i) {
    const dlib::point p = shape.part(i);
    points.push_back({(static_cast<double>(p.x()) - static_cast<double>(box.left())) / w,
                      (static_cast<double>(box.bottom()) - static_cast<double>(p.y())) / h});
  }
  return points;
}

}  // namespace

std::filesystem::path FaceLandmarkDetector::defaultModelPath() {
  return "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
}

const FaceLandmarkDetector& FaceLandmarkDetector::shared() {
  static const FaceLandmarkDetector detector(defaultModelPath());
  return detector;
}

FaceLandmarkDetector::FaceLandmarkDetector(const std::filesystem::path& modelPath,
                                           std::int64_t detectionLongEdge)
    : detectionLongEdge_(std::max<std::int64_t>(detectionLongEdge, 80)), modelPath_(modelPath) {
  // With an error_code, a path that cannot be examined counts as missing instead of throwing. This
  // is the only look for the file's presence, so a model installed later is not noticed by this
  // object.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(modelPath, ec)) {
    missing_ = "The face landmark model " + modelPath.string() +
               " is not installed (Debian package libdlib-data)";
  }
}

// Defined here because unique_ptr needs the complete Model to delete it, and the header only
// declares that type.
FaceLandmarkDetector::~FaceLandmarkDetector() = default;

const FaceLandmarkDetector::Model* FaceLandmarkDetector::model() const {
  // Concurrent callers wait until the first has finished, so model_ and unusable_ can be read
  // afterwards without a lock. The lambda catches loading errors itself; one that escaped would
  // leave the flag unset and make the next call read the large file again.
  std::call_once(loaded_, [this] {
    if (!missing_.empty()) return;
    std::string failure;
    try {
      auto model = std::make_unique<Model>();
      dlib::deserialize(modelPath_.string()) >> model->predictor;
      // eyeOutline reads parts 36 to 47 by fixed index, so a predictor with another layout is
      // turned away before it is published in model_.
      if (model->predictor.num_parts() == 68) {
        model_ = std::move(model);
        return;
      }
      failure = "The face landmark model " + modelPath_.string() + " is not a 68-point model";
    } catch (const std::exception& e) {
      failure = "The face landmark model " + modelPath_.string() + " is damaged: " + e.what();
    }
    unusable_ = std::move(failure);
    // The text must be stored before this flag: the release here pairs with the acquire in detect,
    // which reads unusable_ without going through call_once.
    knownUnusable_.store(true, std::memory_order_release);
  });
  return model_.get();
}

const std::string& FaceLandmarkDetector::unavailableReason() const {
  if (!missing_.empty()) return missing_;
  (void)model();
  // Calling model first settles the outcome; the text is still empty if loading succeeded.
  return unusable_;
}

std::vector<FaceObservation> FaceLandmarkDetector::detect(const Image& image) const {
  // A missing file, or a model already found unusable, fails every request;
  // the model itself is read only once a face needs its landmarks.
  if (!missing_.empty()) throw VisionError(VisionError::Case::modelUnavailable, missing_);
  if (knownUnusable_.load(std::memory_order_acquire))
    throw VisionError(VisionError::Case::modelUnavailable, unusable_);
  const std::int64_t W = image.width();
  const std::int64_t H = image.height();
  if (W <= 0 || H <= 0) return {};
  // Made at full size even when the scan uses a smaller copy, because the predictor works on this
  // plane.
  const dlib::array2d<unsigned char> plane = greyPlane(image, W, H);
  // The scan runs on a reduced copy (its cost grows with the pixel count);
  // boxes are scaled back and the landmarks placed on the full plane.
  const double scale =
      std::min(1.0, static_cast<double>(detectionLongEdge_) / static_cast<double>(std::max(W, H)));
  std::vector<dlib::rect_detection> found;
  if (scale < 1.0) {
    // For 4000 by 3000 and a long edge of 640 the scale is 0.16 and the copy 640 by 480. A very
    // thin image could round to 0 on its short side, hence the minimum of 1.
    const auto w = std::max<std::int64_t>(std::llround(static_cast<double>(W) * scale), 1);
    const auto h = std::max<std::int64_t>(std::llround(static_cast<double>(H) * scale), 1);
    threadDetector()(greyPlane(image, w, h), found);
    for (dlib::rect_detection& d : found) {
      // Each side was rounded separately, so each axis gets its own factor.
      const double sx = static_cast<double>(W) / static_cast<double>(w),
                   sy = static_cast<double>(H) / static_cast<double>(h);
      // dlib's right and bottom edges are inclusive, so one is added before scaling and taken off
      // after. At a factor of 6.25, columns 100 to 179 become 625 to 1124: 80 pixels grow to
      // exactly 500.
      d.rect = dlib::rectangle(std::lround(d.rect.left() * sx), std::lround(d.rect.top() * sy),
                               std::lround((d.rect.right() + 1) * sx) - 1,
                               std::lround((d.rect.bottom() + 1) * sy) - 1);
    }
  } else {
    threadDetector()(plane, found);
  }

  std::vector<FaceObservation> faces;
  if (found.empty()) return faces;
  const Model* landmarks = model();
  // The first face to meet an unusable model fails here; later calls already stop at the flag near
  // the top.
  if (!landmarks) throw VisionError(VisionError::Case::modelUnavailable, unusable_);
  for (const dlib::rect_detection& d : found) {
    // A detection can reach past the image edge; clipping keeps the reported fractions within 0 to
    // 1, and a box wholly outside is dropped.
    const dlib::rectangle box = d.rect.intersect(dlib::rectangle(0, 0, W - 1, H - 1));
    if (box.is_empty()) continue;
    const dlib::full_object_detection shape = landmarks->predictor(plane, box);
    FaceObservation face;
    const double bw = static_cast<double>(box.width());
    const double bh = static_cast<double>(box.height());
    // The y origin moves to the bottom edge: with a height of 3000 and an inclusive bottom row of
    // 1124, y is 1 - 1125 / 3000 = 0.625.
    face.boundingBox = {static_cast<double>(box.left()) / static_cast<double>(W),
                        1.0 - static_cast<double>(box.bottom() + 1) / static_cast<double>(H),
                        bw / static_cast<double>(W), bh / static_cast<double>(H)};
    face.hasLandmarks = shape.num_parts() == 68;
    if (face.hasLandmarks) {
      face.leftEye = eyeOutline(shape, leftEyeFirst, box);
      face.rightEye = eyeOutline(shape, rightEyeFirst, box);
    }
    // The logistic curve maps a score of 0 to 0.5 and a score of 2 to about 0.88.
    face.confidence = static_cast<float>(1.0 / (1.0 + std::exp(-d.detection_confidence)));
    faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace zelto
