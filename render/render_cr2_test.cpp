// End to end on the real Canon file: its mosaic through our Bayer demosaic
// against LibRaw's own processed image of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "raw/libraw_decoder.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

// Mean linear RGB of each cell of a cols x rows grid over an interleaved image.
std::vector<double> regionMeans(const float* px, int stride, int w, int h, int cols, int rows, double unit) {
  std::vector<double> means(static_cast<std::size_t>(cols) * rows * 3, 0.0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double sum[3] = {};
      int n = 0;
      for (int y = r * h / rows; y < (r + 1) * h / rows; y += 2) {
        for (int x = c * w / cols; x < (c + 1) * w / cols; x += 2) {
          for (int k = 0; k < 3; ++k) sum[k] += px[(static_cast<std::size_t>(y) * w + x) * stride + k];
          ++n;
        }
      }
      for (int k = 0; k < 3; ++k) means[(r * cols + c) * 3 + k] = sum[k] / n / unit;
    }
  }
  return means;
}

TEST(RenderCR2, DemosaicedMosaicMatchesLibRawsProcessedImageByRegion) {
  const std::filesystem::path file = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no sample at " << file;
  LibRawDecoder raw;
  RawMosaic mosaic = raw.mosaic(file);
  ASSERT_TRUE(mosaic.isUsable());
  DecodedImage processed = raw.decode(file);

  auto engine = RenderEngine::create(PixelFormat::rgba32Float);
  SourceResult src = engine->makeSource(mosaic, DemosaicQuality::high);
  ASSERT_EQ(src.texture->width(), processed.width);
  ASSERT_EQ(src.texture->height(), processed.height);
  std::vector<float> ours = src.texture->readFloats();
  for (float v : ours) ASSERT_TRUE(std::isfinite(v));
  std::vector<float> theirs(processed.rgb16.begin(), processed.rgb16.end());

  const int w = src.texture->width(), h = src.texture->height();
  std::vector<double> a = regionMeans(ours.data(), 4, w, h, 8, 6, 1.0);
  std::vector<double> b = regionMeans(theirs.data(), 3, w, h, 8, 6, 65535.0);
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both are linear sRGB of the same white balance; a region mean may
    // differ by the interpolation and LibRaw's own highlight handling.
    const double diff = std::fabs(a[i] - b[i]);
    worst = std::max(worst, diff / std::max(b[i], 0.05));
  }
  RecordProperty("worstRelativeRegionDifference", std::to_string(worst));
  EXPECT_LT(worst, 0.01) << "worst relative difference of a region mean";
}

}  // namespace
}  // namespace zelto
