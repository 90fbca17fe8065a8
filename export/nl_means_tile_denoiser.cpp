#include "export/nl_means_tile_denoiser.h"

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "export/raw_denoiser.h"

namespace zelto {
namespace {

constexpr int kNlmSide = kDenoiseTile;
constexpr int kNlmPlane = kNlmSide * kNlmSide;
// Filter strength per unit of measured noise, and the patch and search
// windows: tuned on photon noise over edges and flat areas so that noise
// falls to about a third while a step edge keeps its contrast.
constexpr float kNlmStrength = 1.15f;
constexpr int kNlmPatch = 5;
constexpr int kNlmSearch = 11;

float sqrtOf(float v) { return std::sqrt(std::max(v, 0.0f)); }

/// The median of |HH| / 0.6745 over the 2 x 2 blocks of one plane of `at`.
template <typename Get>
float haarSigma(Get at) {
  std::vector<float> details;
  details.reserve(kNlmPlane / 4);
  for (int y = 0; y + 1 < kNlmSide; y += 2) {
    for (int x = 0; x + 1 < kNlmSide; x += 2) {
      details.push_back(std::fabs(at(x, y) - at(x + 1, y) - at(x, y + 1) + at(x + 1, y + 1)) / 2);
    }
  }
  auto mid = details.begin() + static_cast<std::ptrdiff_t>(details.size() / 2);
  std::nth_element(details.begin(), mid, details.end());
  return *mid / 0.6745f;
}

}  // namespace

float tileNoiseSigma(const float* planes) {
  float sum = 0;
  for (int c = 0; c < 3; ++c) {
    const float* p = planes + c * kNlmPlane;
    sum += haarSigma([p](int x, int y) { return sqrtOf(p[y * kNlmSide + x]); });
  }
  return sum / 3;
}

void nlMeansDenoiseTile(const float* in, float* out) {
  float peak = 0;
  for (int i = 0; i < 3 * kNlmPlane; ++i) peak = std::max(peak, sqrtOf(in[i]));
  const float sigma = tileNoiseSigma(in);
  if (!(peak > 0) || !std::isfinite(peak) || !(sigma > 0)) {
    std::memcpy(out, in, sizeof(float) * 3 * kNlmPlane);
    return;
  }
  const float scale = 255.0f / peak;
  cv::Mat coded(kNlmSide, kNlmSide, CV_8UC3), cleaned;
  for (int y = 0; y < kNlmSide; ++y) {
    auto* row = coded.ptr<std::uint8_t>(y);
    for (int x = 0; x < kNlmSide; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float t = sqrtOf(in[c * kNlmPlane + y * kNlmSide + x]) * scale;
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(t), 0L, 255L));
      }
    }
  }
  cv::fastNlMeansDenoising(coded, cleaned, kNlmStrength * sigma * scale, kNlmPatch, kNlmSearch);
  for (int y = 0; y < kNlmSide; ++y) {
    const auto* before = coded.ptr<std::uint8_t>(y);
    const auto* after = cleaned.ptr<std::uint8_t>(y);
    for (int x = 0; x < kNlmSide; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int at = c * kNlmPlane + y * kNlmSide + x;
        // What the filter removed, taken off the precise value.
        const float removed = (static_cast<float>(before[x * 3 + c]) - static_cast<float>(after[x * 3 + c])) / scale;
        const float t = std::max(sqrtOf(in[at]) - removed, 0.0f);
        out[at] = t * t;
      }
    }
  }
}

}  // namespace zelto
