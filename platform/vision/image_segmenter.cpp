#include "platform/vision/image_segmenter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/saliency.hpp>

namespace zelto::ImageSegmenter {
namespace {

// A subject covers at least this share of the picture and at most the other.
constexpr double segmenterMinSubjectShare = 0.005;
constexpr double segmenterMaxSubjectShare = 0.85;
// The seed must stand out: its mean saliency at least this many times the rest's.
constexpr double segmenterMinSaliencyContrast = 1.6;
constexpr int segmenterGrabCutRounds = 3;
// A figure's mean colour differs at least this much (CIE 1976 ΔE) from its surround.
constexpr double segmenterMinColourDifference = 8.0;

/// The image as BGR, reduced by area averaging to at most `workingLongEdge`.
cv::Mat segmenterWorkingCopy(const Image& image) {
  cv::Mat bgr(static_cast<int>(image.height()), static_cast<int>(image.width()), CV_8UC3);
  for (std::int64_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* src = image.row(y);
    auto* dst = bgr.ptr<cv::Vec3b>(static_cast<int>(y));
    for (std::int64_t x = 0; x < image.width(); ++x) dst[x] = {src[x * 4 + 2], src[x * 4 + 1], src[x * 4]};
  }
  const double s = std::min(1.0, static_cast<double>(workingLongEdge) / static_cast<double>(image.longEdge()));
  if (s >= 1.0) return bgr;
  cv::Mat small;
  cv::resize(bgr, small, cv::Size(std::max(1, static_cast<int>(std::lround(s * bgr.cols))),
                                  std::max(1, static_cast<int>(std::lround(s * bgr.rows)))),
             0, 0, cv::INTER_AREA);
  return small;
}

/// The grabCut foreground of `seeds` (GC_* labels) as 0/255, or empty when
/// the seeds hold no foreground or no background to learn from.
cv::Mat segmenterGrabCut(const cv::Mat& bgr, cv::Mat seeds) {
  const bool hasForeground = cv::countNonZero((seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD)) > 0;
  const bool hasBackground = cv::countNonZero((seeds == cv::GC_BGD) | (seeds == cv::GC_PR_BGD)) > 0;
  if (!hasForeground || !hasBackground) return {};
  cv::Mat bgModel, fgModel;
  cv::grabCut(bgr, seeds, cv::Rect(), bgModel, fgModel, segmenterGrabCutRounds, cv::GC_INIT_WITH_MASK);
  return ((seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD));
}

/// Whether a part with this bounding box is a ground rather than a figure:
/// it reaches both the left and the right side of the frame, or three sides.
bool segmenterIsGround(const cv::Rect& box, const cv::Size& frame) {
  const bool left = box.x == 0, right = box.x + box.width == frame.width;
  const bool top = box.y == 0, bottom = box.y + box.height == frame.height;
  return (left && right) || left + right + top + bottom >= 3;
}

/// The foreground without its grounds, specks and look-alikes: the
/// connected parts that reach three sides of the frame, or both the left
/// and the right one (a landscape's lower half, a horizon), parts of fewer
/// than 0.1% of the pixels, and parts whose mean colour is within
/// `segmenterMinColourDifference` (CIE 1976) of the pixels around them (a
/// stretch of a smooth gradient) are dropped.
cv::Mat segmenterFigures(const cv::Mat& fg, const cv::Mat& bgr) {
  cv::Mat lab;
  bgr.convertTo(lab, CV_32FC3, 1.0 / 255.0);
  cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(fg, labels, stats, centroids, 8, CV_32S);
  cv::Mat kept(fg.size(), CV_8U, cv::Scalar(0));
  const int minimumArea = std::max(1, static_cast<int>(fg.total() / 1000));
  const int reach = std::max(3, (std::max(fg.cols, fg.rows) / 30) | 1);
  const cv::Mat around = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(reach, reach));
  for (int i = 1; i < count; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    if (segmenterIsGround(box, fg.size())) continue;
    if (stats.at<int>(i, cv::CC_STAT_AREA) < minimumArea) continue;
    const cv::Mat part = labels == i;
    cv::Mat ring;
    cv::dilate(part, ring, around);
    ring &= ~fg;
    if (cv::countNonZero(ring) == 0) continue;
    const cv::Scalar inside = cv::mean(lab, part), outside = cv::mean(lab, ring);
    const double difference = std::sqrt((inside[0] - outside[0]) * (inside[0] - outside[0]) +
                                        (inside[1] - outside[1]) * (inside[1] - outside[1]) +
                                        (inside[2] - outside[2]) * (inside[2] - outside[2]));
    if (difference >= segmenterMinColourDifference) kept.setTo(255, part);
  }
  return kept;
}

/// The 0/255 working mask at the image's size, its edge softened by a pixel of the working copy.
std::vector<std::uint8_t> segmenterFullSize(const cv::Mat& fg, const Image& image) {
  cv::Mat soft;
  cv::GaussianBlur(fg, soft, cv::Size(3, 3), 0);
  cv::Mat full;
  cv::resize(soft, full, cv::Size(static_cast<int>(image.width()), static_cast<int>(image.height())), 0, 0,
             cv::INTER_LINEAR);
  return std::vector<std::uint8_t>(full.datastart, full.dataend);
}

/// `mask` (0/255) with its parts' gaps of a few pixels closed and the holes they ring filled.
cv::Mat segmenterFilled(const cv::Mat& mask) {
  const int reach = std::max(3, (std::max(mask.cols, mask.rows) / 25) | 1);
  cv::Mat closed;
  cv::morphologyEx(mask, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(reach, reach)));
  std::vector<std::vector<cv::Point>> outlines;
  cv::findContours(closed, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  cv::Mat filled(mask.size(), CV_8U, cv::Scalar(0));
  cv::drawContours(filled, outlines, -1, cv::Scalar(255), cv::FILLED);
  return filled;
}

/// `strong` with the parts (8-connected) of `mask` that its pixels span:
/// parts where the box around their strong pixels covers at least half of
/// their own box (an even object, salient all round its rim), grounds
/// excepted. A part that holds strong pixels only in a corner is salient
/// texture that spreads (a forest under a mast) and adds nothing.
cv::Mat segmenterStrongParts(const cv::Mat& mask, const cv::Mat& strong) {
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  std::vector<cv::Rect> spans(static_cast<std::size_t>(count));
  for (int y = 0; y < mask.rows; ++y) {
    for (int x = 0; x < mask.cols; ++x) {
      if (!strong.at<std::uint8_t>(y, x)) continue;
      cv::Rect& span = spans[static_cast<std::size_t>(labels.at<int>(y, x))];
      span = span.empty() ? cv::Rect(x, y, 1, 1) : (span | cv::Rect(x, y, 1, 1));
    }
  }
  cv::Mat kept = strong.clone();
  for (int i = 1; i < count; ++i) {
    const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                       stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
    const bool spanned = spans[static_cast<std::size_t>(i)].area() * 2 >= box.area();
    if (spanned && !segmenterIsGround(box, mask.size())) kept.setTo(255, labels == i);
  }
  return kept;
}

/// One of OpenCV's static saliency maps as 0...1 floats of the copy's size.
cv::Mat segmenterSaliencyMap(cv::saliency::StaticSaliency& algorithm, const cv::Mat& bgr) {
  cv::Mat map;
  if (!algorithm.computeSaliency(bgr, map) || map.empty()) return {};
  cv::Mat f;
  map.convertTo(f, CV_32F);
  if (f.size() != bgr.size()) cv::resize(f, f, bgr.size(), 0, 0, cv::INTER_LINEAR);
  cv::normalize(f, f, 0, 1, cv::NORM_MINMAX);
  return f;
}

/// Spectral-residual saliency (what is unusual in the picture's spectrum:
/// objects against a repetitive ground) with the fine-grained one (what
/// stands out from its surround) as a smaller share, smoothed over a few pixels.
cv::Mat segmenterSaliency(const cv::Mat& bgr) {
  const cv::Mat residual = segmenterSaliencyMap(*cv::saliency::StaticSaliencySpectralResidual::create(), bgr);
  const cv::Mat fine = segmenterSaliencyMap(*cv::saliency::StaticSaliencyFineGrained::create(), bgr);
  if (residual.empty() || fine.empty()) return {};
  cv::Mat mixed = 0.7 * residual + 0.3 * fine;
  cv::GaussianBlur(mixed, mixed, cv::Size(0, 0), std::max(1.0, bgr.cols / 80.0));
  return mixed;
}

/// grabCut labels from the saliency `levels`, its salient part `seed` and Otsu's `split`.
cv::Mat segmenterSubjectSeeds(const cv::Mat& levels, const cv::Mat& seed, double split) {
  cv::Mat seeds(levels.size(), CV_8U, cv::Scalar(cv::GC_PR_BGD));
  // Probable foreground: the strongest half of the salient part, with the
  // salient parts it spans, holes filled; the other salient parts are often
  // a textured ground grabCut would take along. Background: the quiet frame.
  seeds.setTo(cv::GC_PR_FGD, segmenterStrongParts(segmenterFilled(seed), levels >= (split + 255.0) / 2));
  const cv::Mat quiet = levels < split * 0.5;
  cv::Mat frame(levels.size(), CV_8U, cv::Scalar(0));
  cv::rectangle(frame, cv::Rect(0, 0, levels.cols, levels.rows), cv::Scalar(255), 2);
  seeds.setTo(cv::GC_BGD, frame & quiet);
  return seeds;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> subject(const Image& image) {
  if (image.width() < 8 || image.height() < 8) return std::nullopt;
  const cv::Mat bgr = segmenterWorkingCopy(image);
  const cv::Mat saliency = segmenterSaliency(bgr);
  if (saliency.empty()) return std::nullopt;
  double low = 0, high = 0;
  cv::minMaxLoc(saliency, &low, &high);
  if (high - low < 1e-3) return std::nullopt;
  cv::Mat levels;
  saliency.convertTo(levels, CV_8U, 255.0 / (high - low), -255.0 * low / (high - low));
  cv::Mat seed;
  const double split = cv::threshold(levels, seed, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const double inside = cv::mean(levels, seed)[0];
  const double outside = cv::mean(levels, ~seed)[0];
  if (cv::countNonZero(seed) == 0 || inside < segmenterMinSaliencyContrast * std::max(outside, 1.0)) {
    return std::nullopt;
  }
  const cv::Mat cut = segmenterGrabCut(bgr, segmenterSubjectSeeds(levels, seed, split));
  if (cut.empty()) return std::nullopt;
  const cv::Mat fg = segmenterFigures(cut, bgr);
  const double share = cv::countNonZero(fg) / static_cast<double>(fg.total());
  if (share < segmenterMinSubjectShare || share > segmenterMaxSubjectShare) return std::nullopt;
  return segmenterFullSize(fg, image);
}

std::optional<std::vector<std::uint8_t>> people(const Image& image, const std::vector<NormalizedRect>& faces) {
  if (faces.empty() || image.width() < 8 || image.height() < 8) return std::nullopt;
  const cv::Mat bgr = segmenterWorkingCopy(image);
  const double W = bgr.cols, H = bgr.rows;
  const cv::Rect frame(0, 0, bgr.cols, bgr.rows);
  cv::Mat seeds(bgr.size(), CV_8U, cv::Scalar(cv::GC_BGD));
  const auto box = [&](double x0, double y0, double x1, double y1) {
    return cv::Rect(cv::Point(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0))),
                    cv::Point(static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1)))) & frame;
  };
  std::vector<cv::Rect> cores;
  for (const NormalizedRect& f : faces) {
    const double fw = f.width * W, fh = f.height * H;
    const double left = f.x * W, top = (1.0 - f.maxY()) * H, cx = left + fw / 2, bottom = top + fh;
    seeds(box(cx - 2.2 * fw, top - 0.8 * fh, cx + 2.2 * fw, H)).setTo(cv::GC_PR_BGD);
    seeds(box(cx - 0.8 * fw, top - 0.45 * fh, cx + 0.8 * fw, bottom)).setTo(cv::GC_PR_FGD);
    seeds(box(cx - 1.5 * fw, bottom + 0.2 * fh, cx + 1.5 * fw, bottom + 6.0 * fh)).setTo(cv::GC_PR_FGD);
    cores.push_back(box(cx - 0.3 * fw, top + 0.25 * fh, cx + 0.3 * fw, bottom - 0.2 * fh));
  }
  for (const cv::Rect& core : cores) seeds(core).setTo(cv::GC_FGD);
  const cv::Mat fg = segmenterGrabCut(bgr, seeds);
  if (fg.empty()) return std::nullopt;
  return segmenterFullSize(fg, image);
}

}  // namespace zelto::ImageSegmenter
