/*
 * Turns a face detector's observations into face records, and converts those records to and from
 * JSON. `analyze` fetches the observations and hands them to `faces`, which for each one flips the
 * box to a top-left origin, reduces the eye outlines to a single ratio, judges that ratio, and
 * then scores the sharpness of the image under the flipped box. The analyzer's methods are const
 * and change no member, so nothing carries over from one image to the next.
 */
#include "cull/face_analyzer.h"

#include <algorithm>
#include <cmath>

namespace zelto {
namespace {

constexpr double cropMargin = 0.1;   // share of the box added on every side
// Compared after the crop is clipped and rounded outwards, so a crop from row 0 to row 7.2 counts
// as 8 high and is measured.
constexpr std::int64_t minCropPixels = 8;

Json pair(double a, double b) { return Json::array({jsonDouble(a), jsonDouble(b)}); }

std::pair<double, double> readPair(const Json& j, std::string_view key) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
    throw JsonError(JsonError::Case::wrongType, std::string(key), std::string(key) + " is not a pair of numbers");
  }
  return {j[0].get<double>(), j[1].get<double>()};
}

}  // namespace

std::optional<bool> FaceAnalysis::hasClosedEyes() const {
  std::optional<bool> verdict;
  for (const FaceInfo& face : faces) {
    if (!face.eyesClosed) continue;
    if (*face.eyesClosed) return true;
    // An open face settles nothing yet: a later closed one still gives true, while a later face
    // without a verdict leaves this false.
    verdict = false;
  }
  return verdict;
}

// Fills a value of its own and hands it to `out` only once it is whole: a
// Json built from a record runs to_json inside its constructor, so what a
// throw left in `out` would never be freed.
void to_json(Json& out, const FaceInfo& f) {
  Json j{{"box", Json::array({pair(f.box.x, f.box.y), pair(f.box.width, f.box.height)})},
         {"pixelSize", pair(f.pixelSize.width, f.pixelSize.height)},
         {"sharpness", jsonFloat(f.sharpness)},
         {"confidence", jsonFloat(f.confidence)}};
  if (f.eyesOpenRatio) j["eyesOpenRatio"] = jsonFloat(*f.eyesOpenRatio);
  if (f.eyesClosed) j["eyesClosed"] = *f.eyesClosed;
  if (f.yaw) j["yaw"] = jsonFloat(*f.yaw);
  out = std::move(j);
}

void from_json(const Json& j, FaceInfo& f) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "faces", "a face is not an object");
  const Json& box = requireMember(j, "box");
  if (!box.is_array() || box.size() != 2) throw JsonError(JsonError::Case::wrongType, "box", "box is not two pairs");
  std::tie(f.box.x, f.box.y) = readPair(box[0], "box");
  std::tie(f.box.width, f.box.height) = readPair(box[1], "box");
  std::tie(f.pixelSize.width, f.pixelSize.height) = readPair(requireMember(j, "pixelSize"), "pixelSize");
  f.sharpness = static_cast<float>(requireDouble(j, "sharpness"));
  f.confidence = static_cast<float>(requireDouble(j, "confidence"));
  // `f` may hold an earlier face; without the resets, a key missing from `j` would keep that
  // face's value.
  f.eyesOpenRatio.reset();
  f.eyesClosed.reset();
  f.yaw.reset();
  if (readMember(j, "eyesOpenRatio")) f.eyesOpenRatio = readFloat(j, "eyesOpenRatio", 0);
  if (readMember(j, "eyesClosed")) f.eyesClosed = readBool(j, "eyesClosed", false);
  if (readMember(j, "yaw")) f.yaw = readFloat(j, "yaw", 0);
}

void to_json(Json& j, const FaceAnalysis& a) {
  // Starts as an array rather than null, so an empty list is written as [], which the reader
  // accepts. A face that throws does so before `j` is touched.
  Json faces = Json::array();
  for (const FaceInfo& f : a.faces) faces.push_back(f);
  j = Json{{"faces", std::move(faces)}};
}

void from_json(const Json& j, FaceAnalysis& a) {
  if (!j.is_object()) throw JsonError(JsonError::Case::wrongType, "faces", "faces is not an object");
  const Json& faces = requireMember(j, "faces");
  if (!faces.is_array()) throw JsonError(JsonError::Case::wrongType, "faces", "faces is not an array");
  a.faces = faces.get<std::vector<FaceInfo>>();
}

namespace EyeAspect {

// The points are fractions of the face box, so they are scaled to pixels before the spans are
// compared. In a 200 × 100 box an outline 0.2 wide and 0.1 high is 40 × 10 pixels, a ratio of
// 0.25; the raw fractions would give 0.5.
std::optional<float> ratio(const std::vector<NormalizedPoint>& points, double width, double height) {
  if (points.size() < 4 || width <= 0 || height <= 0) return std::nullopt;
  double minX = points[0].x * width, maxX = minX;
  double minY = points[0].y * height, maxY = minY;
  for (const NormalizedPoint& p : points) {
    minX = std::min(minX, p.x * width);
    maxX = std::max(maxX, p.x * width);
    minY = std::min(minY, p.y * height);
    maxY = std::max(maxY, p.y * height);
  }
  const double spanX = maxX - minX;
  if (spanX <= 0.5) return std::nullopt;
  return static_cast<float>((maxY - minY) / spanX);
}

std::optional<float> combine(std::optional<float> left, std::optional<float> right) {
  if (left && right) return (*left + *right) * 0.5f;
  return left ? left : right;
}

// The size and yaw checks come before the ratio is looked at, so a small or turned face gets no
// verdict however clear its ratio. A missing yaw does not block the verdict, and a yaw of exactly
// `maxYaw` is still judged. With the default thresholds a ratio of 0.15 falls through to the end.
std::optional<bool> classify(std::optional<float> ratio, std::optional<float> yaw, double width,
                             double height, const Thresholds& t) {
  if (!ratio) return std::nullopt;
  if (std::min(width, height) < t.minFacePixels) return std::nullopt;
  if (yaw && std::fabs(*yaw) > t.maxYaw) return std::nullopt;
  if (*ratio < t.closedBelow) return true;
  if (*ratio >= t.openAbove) return false;
  return std::nullopt;
}

}  // namespace EyeAspect

std::vector<FaceInfo> FaceAnalyzer::analyze(const Image& image) const {
  const FaceLandmarkDetector& d = detector ? *detector : FaceLandmarkDetector::shared();
  return faces(image, d.detect(image));
}

std::vector<FaceInfo> FaceAnalyzer::faces(const Image& image,
                                          const std::vector<FaceObservation>& observations) const {
  const double W = static_cast<double>(image.width());
  const double H = static_cast<double>(image.height());
  std::vector<FaceInfo> out;
  for (const FaceObservation& o : observations) {
    FaceInfo face;
    const NormalizedRect& b = o.boundingBox;
    face.pixelSize = {b.width * W, b.height * H};
    // The observation measures y upwards from the bottom, so the top edge is one minus its upper
    // end: y 0.5 and height 0.375 give 1 - 0.875 = 0.125.
    face.box = {b.x, 1.0 - b.maxY(), b.width, b.height};
    if (o.hasLandmarks) {
      const auto side = [&](const std::optional<std::vector<NormalizedPoint>>& eye) -> std::optional<float> {
        return eye ? EyeAspect::ratio(*eye, face.pixelSize.width, face.pixelSize.height) : std::nullopt;
      };
      face.eyesOpenRatio = EyeAspect::combine(side(o.leftEye), side(o.rightEye));
    }
    face.yaw = o.yaw;
    face.eyesClosed = EyeAspect::classify(face.eyesOpenRatio, face.yaw, face.pixelSize.width,
                                          face.pixelSize.height, thresholds);
    face.sharpness = faceSharpness(image, face.box);
    face.confidence = o.confidence;
    out.push_back(face);
  }
  return out;
}

float FaceAnalyzer::faceSharpness(const Image& image, const Rect2D& box) const {
  const double W = static_cast<double>(image.width());
  const double H = static_cast<double>(image.height());
  const double marginX = cropMargin * box.width * W;
  const double marginY = cropMargin * box.height * H;
  const double x0 = std::max(box.x * W - marginX, 0.0);
  const double y0 = std::max(box.y * H - marginY, 0.0);
  // The right edge is measured from the unclipped left edge, so clipping on the left does not push
  // it outwards. For x 0 and width 0.2 in 400 pixels the margin is 8: the crop runs from -8,
  // clipped to 0, up to 88.
  const double x1 = std::min(box.x * W - marginX + (box.width * W + 2 * marginX), W);
  const double y1 = std::min(box.y * H - marginY + (box.height * H + 2 * marginY), H);
  // A box outside the image leaves its edges crossed. The negated comparisons are also true for
  // NaN, which must not reach the integer casts below.
  if (!(x1 > x0) || !(y1 > y0)) return 0;
  // Rounds outwards so that partly covered pixels are included; the clipping above keeps the
  // result inside the image.
  const PixelRegion crop{static_cast<std::int64_t>(std::floor(x0)), static_cast<std::int64_t>(std::floor(y0)),
                       static_cast<std::int64_t>(std::ceil(x1) - std::floor(x0)),
                       static_cast<std::int64_t>(std::ceil(y1) - std::floor(y0))};
  if (crop.width < minCropPixels || crop.height < minCropPixels) return 0;
  const auto plane = SharpnessAnalyzer::greyPlane(image, crop, faceSharpnessLongEdge);
  if (!plane) return 0;
  // Works on a copy, so the shared settings keep their own size and tile grid while the face is
  // scored as one tile.
  SharpnessAnalyzer single = sharpness;
  single.configuration.analysisLongEdge = faceSharpnessLongEdge;
  single.configuration.tileColumns = 1;
  single.configuration.tileRows = 1;
  return single.measure(*plane).score;
}

}  // namespace zelto
