#include "platform/vision/horizon_detector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelto::HorizonDetector {
namespace {

constexpr int longEdge = 256;         // pixels of the reduced copy's longer side
constexpr double maxTilt = 30;        // degrees either side of level
constexpr double step = 0.25;         // degrees per line angle
constexpr int angles = 241;           // -30...30 in steps
constexpr double spread = 5;          // degrees: a pixel votes for lines this near its own tilt
constexpr double agreement = 15;      // degrees: a line's pixels lie this near its tilt (grain bends them)
constexpr float weakest = 0.1f;       // share of the strongest gradient below which nothing votes
constexpr double minimumSpan = 0.5;   // share of the columns the horizon's pixels must cover
constexpr double band = 1.5;          // pixels either side of a fitted line that belong to it
constexpr double votedBand = 2.5;     // the same for a voted line, whose angle and place are rounded
constexpr int border = 4;             // rows at the top and bottom that hold no edge
constexpr double degrees = 180 / M_PI;

// One edge pixel of the reduced copy, centred coordinates.
struct EdgePixel {
  float x, y;
  float tilt;  // degrees, the edge's own: atan(-gx / gy)
  float w;     // gradient magnitude
  int column;
};

// Scaled to at most 1 in magnitude, so that no gradient of any brightness
// scale overflows; non-finite values count as 0.
cv::Mat reducedCopy(std::span<const float> luminance, int width, int height) {
  float largest = 0;
  for (const float v : luminance)
    if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
  const float unit = largest > 0 ? 1 / largest : 1;
  cv::Mat plane(height, width, CV_32F);
  for (int y = 0; y < height; ++y) {
    auto* row = plane.ptr<float>(y);
    for (int x = 0; x < width; ++x) {
      const float v = luminance[static_cast<std::size_t>(y) * width + x];
      row[x] = std::isfinite(v) ? v * unit : 0.0f;
    }
  }
  const double scale = std::min(1.0, static_cast<double>(longEdge) / std::max(width, height));
  cv::Mat small;
  cv::resize(plane, small,
             cv::Size(std::max(16, static_cast<int>(std::lround(width * scale))),
                      std::max(16, static_cast<int>(std::lround(height * scale)))),
             0, 0, cv::INTER_AREA);
  cv::GaussianBlur(small, small, cv::Size(5, 5), 1.2, 0, cv::BORDER_REPLICATE);
  return small;
}

// Pixels whose gradient is a maximum across their near-level edge and at
// least twice the gradient three pixels away on one side (an edge, where a
// smooth sky ramp has an even gradient), strong enough to count. Rows that
// the blur and the gradient see past the border are left out.
std::vector<EdgePixel> levelEdges(const cv::Mat& img) {
  cv::Mat gx, gy, mag;
  cv::Sobel(img, gx, CV_32F, 1, 0, 3);
  cv::Sobel(img, gy, CV_32F, 0, 1, 3);
  cv::magnitude(gx, gy, mag);
  double strongest = 0;
  cv::minMaxLoc(mag, nullptr, &strongest);
  std::vector<EdgePixel> edges;
  if (!(strongest > 1e-9)) return edges;
  const float threshold = weakest * static_cast<float>(strongest);
  const float maxRatio = static_cast<float>(std::tan(maxTilt / degrees));
  const float cx = img.cols / 2.0f, cy = img.rows / 2.0f;
  for (int y = border; y + border < img.rows; ++y)
    for (int x = 1; x + 1 < img.cols; ++x) {
      const float m = mag.at<float>(y, x), sx = gx.at<float>(y, x), sy = gy.at<float>(y, x);
      if (m < threshold || std::abs(sx) > maxRatio * std::abs(sy)) continue;
      if (m < mag.at<float>(y - 1, x) || m <= mag.at<float>(y + 1, x)) continue;
      const float beside = std::min(mag.at<float>(y - 3, x), mag.at<float>(y + 3, x));
      if (m < 2 * beside) continue;
      edges.push_back({x - cx, y - cy, static_cast<float>(std::atan(-sx / sy) * degrees), m, x});
    }
  return edges;
}

struct Line {
  double tilt = 0;  // degrees
  double rho = 0;   // pixels: y cos(tilt) - x sin(tilt) of its points
};

double distanceAlongNormal(const EdgePixel& p, double tilt) {
  return p.y * std::cos(tilt / degrees) - p.x * std::sin(tilt / degrees);
}

// The line of most edge weight: each pixel votes for the lines through it
// within `spread` of its own tilt; the score of a line adds its neighbours
// one pixel either side, because the reduced edge wanders by a pixel.
Line strongestLine(const std::vector<EdgePixel>& edges, int cols, int rows) {
  const int reach = static_cast<int>(std::ceil(std::hypot(cols, rows) / 2)) + 2;
  const int bins = 2 * reach + 1;
  std::vector<double> acc(static_cast<std::size_t>(angles) * bins, 0.0);
  for (const EdgePixel& p : edges) {
    const int lo = std::max(0, static_cast<int>(std::ceil((p.tilt - spread + maxTilt) / step)));
    const int hi = std::min(angles - 1, static_cast<int>(std::floor((p.tilt + spread + maxTilt) / step)));
    for (int a = lo; a <= hi; ++a) {
      const int r = static_cast<int>(std::lround(distanceAlongNormal(p, a * step - maxTilt))) + reach;
      acc[static_cast<std::size_t>(a) * bins + r] += p.w;
    }
  }
  Line best;
  double bestScore = -1;
  for (int a = 0; a < angles; ++a)
    for (int r = 1; r + 1 < bins; ++r) {
      const double* row = &acc[static_cast<std::size_t>(a) * bins];
      const double score = row[r - 1] + row[r] + row[r + 1];
      if (score > bestScore) bestScore = score, best = {a * step - maxTilt, static_cast<double>(r - reach)};
    }
  return best;
}

// The pixels of `line`: within `width` of it and agreeing with its tilt.
std::vector<const EdgePixel*> support(const std::vector<EdgePixel>& edges, const Line& line, double width) {
  std::vector<const EdgePixel*> on;
  for (const EdgePixel& p : edges)
    if (std::abs(distanceAlongNormal(p, line.tilt) - line.rho) <= width && std::abs(p.tilt - line.tilt) <= agreement)
      on.push_back(&p);
  return on;
}

// Weighted least squares of y on x; nothing when x does not spread.
std::optional<Line> fitted(const std::vector<const EdgePixel*>& on) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const EdgePixel* p : on) {
    sw += p->w, sx += p->w * p->x, sy += p->w * p->y;
    sxx += p->w * p->x * p->x, sxy += p->w * p->x * p->y;
  }
  const double d = sw * sxx - sx * sx;
  if (!(d > 1e-9 * sw * sw)) return std::nullopt;
  const double slope = (sw * sxy - sx * sy) / d, offset = (sy - slope * sx) / sw;
  const double tilt = std::atan(slope) * degrees;
  return Line{tilt, offset * std::cos(tilt / degrees)};
}

}  // namespace

std::optional<float> detect(std::span<const float> luminance, std::int64_t width, std::int64_t height) {
  if (width < 16 || height < 16 || width > 1 << 15 || height > 1 << 15) return std::nullopt;
  if (luminance.size() % static_cast<std::size_t>(width) != 0 ||
      luminance.size() / static_cast<std::size_t>(width) != static_cast<std::size_t>(height))
    return std::nullopt;
  const cv::Mat img = reducedCopy(luminance, static_cast<int>(width), static_cast<int>(height));
  const std::vector<EdgePixel> edges = levelEdges(img);
  if (edges.empty()) return std::nullopt;
  Line line = strongestLine(edges, img.cols, img.rows);
  std::vector<const EdgePixel*> on = support(edges, line, votedBand);
  // Two refinements: the fit of the voted line's pixels, then of the fitted one's.
  for (int i = 0; i < 2; ++i) {
    const auto next = fitted(on);
    if (!next) return std::nullopt;
    line = *next;
    on = support(edges, line, band);
  }
  std::vector<bool> covered(static_cast<std::size_t>(img.cols), false);
  for (const EdgePixel* p : on) covered[static_cast<std::size_t>(p->column)] = true;
  if (std::count(covered.begin(), covered.end(), true) < minimumSpan * img.cols) return std::nullopt;
  // The reduced copy keeps the aspect within a pixel's rounding; the tilt is
  // taken back to the source's pixel grid.
  const double aspect = (static_cast<double>(img.rows) / height) / (static_cast<double>(img.cols) / width);
  const double tilt = std::atan(std::tan(line.tilt / degrees) / aspect) * degrees;
  return static_cast<float>(std::clamp(-tilt, -maxTilt, maxTilt)) + 0.0f;
}

}  // namespace zelto::HorizonDetector
