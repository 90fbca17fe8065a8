/*
 * Boils a picture down to 384 floats in a fixed order: 256 luma values row by row, then 64 red
 * shares, then 64 green shares. The whole is divided by its length, so distances compare pattern
 * and not magnitude. Order and scaling are part of the format: a change to either makes new prints
 * incomparable with stored ones unless `revision` changes too.
 */
#include "platform/vision/image_feature_print.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/core/float_bytes.h"
#include "platform/vision/grey_image.h"

namespace zelto::ImageFeaturePrint {
namespace {

constexpr int workingSize = 32;  // the image is first reduced to 32 × 32
constexpr int lumaGrid = 16;
constexpr int chromaGrid = 8;
// Share of the vector's energy given to the chromaticity part: layout
// decides, colour only separates scenes of similar layout.
constexpr float chromaScale = 1.0f;

cv::Mat reducedPlane(const cv::Mat& plane, int size) {
  cv::Mat out;
  cv::resize(plane, out, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  return out;
}

}  // namespace

std::optional<FeaturePrintObservation> observe(const Image& image) {
  if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // `small` wraps these bytes without copying them, so `rgb` must live until convertTo has run.
  std::vector<std::uint8_t> rgb = rgbScaled(image, workingSize, workingSize);
  cv::Mat small(workingSize, workingSize, CV_8UC3, rgb.data());
  cv::Mat f;
  small.convertTo(f, CV_32FC3, 1.0 / 255.0);
  // A blur of about one luma cell makes the print tolerant of small shifts.
  cv::GaussianBlur(f, f, cv::Size(0, 0), 2.2);

  std::vector<float> vector;
  vector.reserve(elementCount);

  cv::Mat luma;
  cv::cvtColor(f, luma, cv::COLOR_RGB2GRAY);
  cv::Mat l16 = reducedPlane(luma, lumaGrid);
  cv::Scalar mean, stddev;
  cv::meanStdDev(l16, mean, stddev);
  // The floor keeps a flat picture, with a deviation near 0, from dividing by 0.
  const double spread = stddev[0] > 1e-3 ? stddev[0] : 1e-3;
  for (int y = 0; y < lumaGrid; ++y) {
    for (int x = 0; x < lumaGrid; ++x) {
      vector.push_back(static_cast<float>((l16.at<float>(y, x) - mean[0]) / spread));
    }
  }

  cv::Mat c8 = reducedPlane(f, chromaGrid);
  for (int channel = 0; channel < 2; ++channel) {
    for (int y = 0; y < chromaGrid; ++y) {
      for (int x = 0; x < chromaGrid; ++x) {
        const cv::Vec3f p = c8.at<cv::Vec3f>(y, x);
        const float sum = p[0] + p[1] + p[2];
        // A nearly black cell has no usable colour and counts as neutral, which gives 0 below.
        const float share = sum > 1e-3f ? p[channel] / sum : 1.0f / 3.0f;
        // 256 luma values of unit deviation have length √256 = 16, hence the factor 16 here. A
        // pure red cell gives (1 − 1/3) × 16 ≈ 10.7.
        vector.push_back(chromaScale * (share - 1.0f / 3.0f) * static_cast<float>(lumaGrid));
      }
    }
  }

  double norm = 0;
  for (float v : vector) norm += static_cast<double>(v) * v;
  norm = std::sqrt(norm);
  if (norm > 0) {
    for (float& v : vector) v = static_cast<float>(v / norm);
  }

  FeaturePrintObservation observation;
  observation.elementCount = static_cast<std::int64_t>(vector.size());
  observation.data = floatBytes(vector);
  return observation;
}

}  // namespace zelto::ImageFeaturePrint
