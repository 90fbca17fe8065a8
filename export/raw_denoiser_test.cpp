#include "export/raw_denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "export/denoise_cache.h"
#include "recipe/half_float.h"
#include "tests/support/onnx_model.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using onnx_test::conv1x1Onnx;

TEST(DenoiseTiling, TileCountsAndRampsThatSumToOne) {
  // The pairs sit on either side of each step: 480 + 32 - 64 = 448 is one full step, so 1 tile,
  // while 481 gives 449 / 448, rounded up to 2. A length of 1 gives -31, which is lifted to 1 and
  // still makes one tile.
  const std::pair<int, int> counts[] = {{1, 1}, {480, 1}, {481, 2}, {928, 2}, {929, 3}, {1376, 3}};
  for (auto [w, n] : counts) EXPECT_EQ(denoiseTileCount(w), n) << w;
  const auto first = denoiseBlendWeights(0, 3), middle = denoiseBlendWeights(1, 3), last = denoiseBlendWeights(2, 3);
  // Tiles start 448 apart, so weight 448 + k of one tile and weight k of the next fall on the same
  // pixel. Their sum must be 1 there or the seam would show as a lighter or darker band.
  for (int k = 0; k < kDenoiseOverlap; ++k) {
    EXPECT_FLOAT_EQ(first[kDenoiseStep + k] + middle[k], 1.0f);
    EXPECT_FLOAT_EQ(middle[kDenoiseStep + k] + last[k], 1.0f);
  }
  // A single tile has no neighbour to share with, so neither end may ramp down.
  EXPECT_EQ(denoiseBlendWeights(0, 1)[0], 1.0f);
  EXPECT_EQ(denoiseBlendWeights(0, 1)[511], 1.0f);
}

class DenoiserTest : public testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<Device> device = Device::createDefault();

  // The returned path goes straight into a RawDenoiser's search list, so each test picks its model
  // by its weights.
  std::filesystem::path model(const std::string& name, const std::vector<float>& weights) {
    const auto path = dir.path() / name;
    writeTestFile(path, conv1x1Onnx(weights));
    return path;
  }
  /// An RGBA texture of `value(x, y, channel)` (0...1 for unorm).
  std::shared_ptr<Texture> image(PixelFormat f, int w, int h, const std::function<float(int, int, int)>& value,
                                 StorageMode storage = StorageMode::shared) {
    auto t = device->makeTexture({f, w, h, usageShaderRead, storage});
    std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
          // Alpha is fixed at 1 and `value` is never asked for channel 3.
          const float v = c == 3 ? 1.0f : value(x, y, c);
          // The clamp keeps a unorm value from wrapping when cast to 16 bits; 0.5 becomes 32767.5,
          // rounded to 32768. Half floats are not clamped, so they can hold values above 1.
          px[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
              f == PixelFormat::rgba16Float ? halfBitsFromFloat(v)
                                            : static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535));
        }
      }
    }
    // The row stride is 8 bytes a pixel: four channels of 16 bits.
    t->replace(px.data(), static_cast<std::size_t>(w) * 8);
    return t;
  }
  static std::vector<float> rgba(const Texture& t) { return t.readFloats(); }
  static bool never() { return false; }
};

TEST_F(DenoiserTest, IdentityModelGivesTheInputBackSeamsIncluded) {
  RawDenoiser denoiser({model("id.onnx", onnx_test::identityWeights())});
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0, 1);
  std::vector<float> values(481 * 20 * 3);
  for (auto& v : values) v = floatFromHalfBits(halfBitsFromFloat(d(rng)));
  for (const auto& [w, h] : {std::pair{481, 20}, std::pair{1, 1}}) {
    SCOPED_TRACE(w);
    // The row stride stays 481 in the 1 x 1 case too, which then reads just the first three
    // values.
    auto in = image(PixelFormat::rgba16Float, w, h, [&](int x, int y, int c) { return values[(y * 481 + x) * 3 + c]; });
    auto out = denoiser.run(*device, in, never, nullptr);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelFormat(), PixelFormat::rgba16Float);
    EXPECT_EQ(out->width(), w);
    EXPECT_EQ(out->height(), h);
    const std::vector<float> a = rgba(*in), b = rgba(*out);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(b[i], 1.0f);
        continue;
      }
      // A half float keeps 10 fraction bits, so its spacing is at most 2^-10 of the value; the
      // fixed 1e-4 covers values near 0. At 1.0 the allowance is about 0.0011.
      ASSERT_NEAR(b[i], a[i], 1e-4 + a[i] * 0x1p-10) << "pixel " << i / 4;
    }
  }
}

TEST_F(DenoiserTest, ZeroModelGivesTheLocalMeansAndUnormStaysAtMostOne) {
  RawDenoiser zero({model("zero.onnx", onnx_test::zeroWeights())});
  // 480 is the widest image that fits one tile, so no blending affects the means. The model's
  // output is all zero, which leaves the restored large-scale brightness as the result.
  auto ramp = image(PixelFormat::rgba16Float, 480, 6, [](int x, int, int) { return x / 480.0f; });
  const std::vector<float> out = rgba(*zero.run(*device, ramp, never, nullptr));
  auto at = [&](int x, int c) { return out[static_cast<std::size_t>(3 * 480 + x) * 4 + c]; };
  // A whole window inside the image: the mean of a ramp is its centre value.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(240, c), 240 / 480.0f, 2e-3);
  // At the edge the window is cut short and mirrored: the mean lies above the edge value.
  EXPECT_GT(at(0, 0), 0.05f);

  RawDenoiser identity({model("id.onnx", onnx_test::identityWeights())});
  auto white = image(PixelFormat::rgba16Unorm, 40, 30, [](int, int, int) { return 1.0f; });
  for (float v : rgba(*identity.run(*device, white, never, nullptr))) ASSERT_LE(v, 1.0f);
  // The upper limit depends on the input format: a float source keeps its highlights, so 3.0 must
  // not be cut to 1 as it would be for unorm.
  auto bright = image(PixelFormat::rgba16Float, 40, 30, [](int, int, int) { return 3.0f; });
  EXPECT_NEAR(rgba(*identity.run(*device, bright, never, nullptr))[0], 3.0f, 0.01);
}

// Without a model file each tile goes through non-local means: on photon
// noise over a step edge and a smooth ramp the noise falls to well under
// half, the edge keeps its height and sharpness and the ramp its slope.
TEST_F(DenoiserTest, WithoutAModelTheStandInRemovesNoiseAndKeepsEdges) {
  // The file does not exist yet. The end of this test writes a model to this same path, so one
  // denoiser is seen both with and without it.
  const auto missing = dir.path() / "none.onnx";
  RawDenoiser standIn({missing});
  EXPECT_TRUE(standIn.isEstimate());
  const int W = 700, H = 300;  // two tile columns: the seam is blended too
  auto clean = [](int x, int y) { return x < 350 ? 0.08f + 0.1f * y / 300.0f : 0.45f; };
  std::mt19937 rng(11);
  std::normal_distribution<float> unit(0, 1);
  std::vector<float> noisy(static_cast<std::size_t>(W) * H * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const float v = clean(x, y);
      // The noise grows with the square root of the signal, as photon noise does: at 0.45 its
      // deviation is 0.1 * 0.67 = 0.067. Negative results are cut to 0.
      for (int c = 0; c < 3; ++c) noisy[(static_cast<std::size_t>(y) * W + x) * 3 + c] = std::max(0.0f, v + 0.1f * std::sqrt(v) * unit(rng));
    }
  }
  auto in = image(PixelFormat::rgba16Float, W, H, [&](int x, int y, int c) { return noisy[(static_cast<std::size_t>(y) * W + x) * 3 + c]; });
  auto outTexture = standIn.run(*device, in, never, nullptr);
  ASSERT_TRUE(outTexture);
  EXPECT_EQ(standIn.lastRunStats().tiles, 2);
  const std::vector<float> out = rgba(*outTexture), before = rgba(*in);
  // Root mean square error of the green channel against the clean picture over columns x0 to x1 -
  // 1, leaving out 10 rows at the top and bottom.
  auto error = [&](const std::vector<float>& img, int x0, int x1) {
    double sum = 0;
    int n = 0;
    for (int y = 10; y < H - 10; ++y) {
      for (int x = x0; x < x1; ++x) {
        const float d = img[(static_cast<std::size_t>(y) * W + x) * 4 + 1] - clean(x, y);
        sum += d * d;
        ++n;
      }
    }
    return std::sqrt(sum / n);
  };
  // Both ranges stay 20 pixels away from the image sides and from the step at x = 350, so they
  // measure noise in smooth areas and not blur at the edge.
  for (auto [x0, x1] : {std::pair{20, 330}, std::pair{370, 680}}) {
    SCOPED_TRACE(x0);
    EXPECT_LT(error(out, x0, x1), 0.45 * error(before, x0, x1));
  }
  // The edge: two pixels either side still hold the two levels.
  double left = 0, right = 0;
  for (int y = 10; y < H - 10; ++y) {
    // Averaging over 280 rows cancels the remaining noise, so a shift of the level itself shows.
    // The left side subtracts `clean` row by row because its level changes with y.
    left += out[(static_cast<std::size_t>(y) * W + 347) * 4 + 1] - clean(347, y);
    right += out[(static_cast<std::size_t>(y) * W + 352) * 4 + 1];
  }
  EXPECT_NEAR(left / (H - 20), 0, 0.02);
  EXPECT_NEAR(right / (H - 20), 0.45, 0.02);
  // A model installed later is loaded by the next run, which names it as what made the result.
  EXPECT_EQ(standIn.identity(), kStandInDenoiser);
  writeTestFile(missing, onnx_test::conv1x1Onnx(onnx_test::identityWeights()));
  // The file's presence is enough to change both answers; no run has loaded it yet.
  EXPECT_FALSE(standIn.isEstimate());
  EXPECT_EQ(standIn.identity(), "model-" + DenoiseCache::fingerprint(missing).value());
  std::string madeBy;
  const std::vector<float> identity = rgba(*standIn.run(*device, in, never, nullptr, &madeBy));
  // Value 4 * 1000 + 1 is the green of pixel 1000, which is x = 300, y = 1.
  EXPECT_NEAR(identity[4 * 1000 + 1], before[4 * 1000 + 1], 1e-3);
  EXPECT_EQ(madeBy, standIn.identity());
}

TEST_F(DenoiserTest, FailuresComeBeforeAnyTileAndReleaseTheLock) {
  // Passes only if `body` throws a DenoiseError of the wanted case. Another exception type is not
  // caught here and fails the test.
  auto expectCase = [](auto&& body, DenoiseError::Case want) {
    try {
      body();
      ADD_FAILURE() << "no error";
    } catch (const DenoiseError& e) {
      EXPECT_EQ(e.kase, want) << e.what();
    }
  };
  auto in = image(PixelFormat::rgba16Float, 40, 30, [](int, int, int) { return 0.5f; });

  RawDenoiser denoiser({model("id.onnx", onnx_test::identityWeights())});
  auto bytes = device->makeTexture({PixelFormat::rgba8Unorm, 8, 8, usageShaderRead});
  // The format is an accepted one, so the storage mode alone must cause the refusal.
  auto hidden = image(PixelFormat::rgba16Float, 8, 8, [](int, int, int) { return 0.5f; }, StorageMode::privateStorage);
  int calls = 0;
  auto count = [&](double) { ++calls; };
  expectCase([&] { denoiser.run(*device, bytes, never, count); }, DenoiseError::Case::unsupportedTexture);
  expectCase([&] { denoiser.run(*device, hidden, never, count); }, DenoiseError::Case::unsupportedTexture);
  // Cancellation is asked before the first tile, so progress is never told anything and `calls`
  // stays 0.
  expectCase([&] { denoiser.run(*device, in, [] { return true; }, count); }, DenoiseError::Case::cancelled);
  EXPECT_EQ(calls, 0);

  // Three weights over three input channels make one output channel: 262,144 values where 786,432
  // are required.
  RawDenoiser oneChannel({model("one.onnx", {1, 0, 0})});
  expectCase([&] { oneChannel.run(*device, in, never, count); }, DenoiseError::Case::prediction);

  std::vector<double> fractions;
  // This denoiser has just failed three times; if a failure kept the mutex, this run would never
  // return. A width of 929 makes three tiles, hence three fractions.
  ASSERT_TRUE(denoiser.run(*device, image(PixelFormat::rgba16Float, 929, 8, [](int, int, int) { return 0.2f; }),
                           never, [&](double f) { fractions.push_back(f); }));
  ASSERT_EQ(fractions.size(), 3u);
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);
  EXPECT_EQ(denoiser.lastRunStats().tiles, 3);
}

TEST_F(DenoiserTest, TwoRunsFinishOneAfterTheOther) {
  RawDenoiser denoiser({model("id.onnx", onnx_test::identityWeights())});
  auto in = image(PixelFormat::rgba16Float, 929, 8, [](int, int, int) { return 0.3f; });
  std::mutex m;
  std::vector<int> order;
  auto runAs = [&](int who) {
    // Progress is called while the run holds the denoiser's mutex, so one thread's three entries
    // must stand together. `m` guards the vector itself, so overlapping runs would show as a mixed
    // order and not as a data race.
    denoiser.run(*device, in, never, [&](double) {
      std::lock_guard g(m);
      order.push_back(who);
    });
  };
  std::thread a(runAs, 1), b(runAs, 2);
  a.join();
  b.join();
  ASSERT_EQ(order.size(), 6u);
  // Either thread may go first, so both 1 1 1 2 2 2 and 2 2 2 1 1 1 pass.
  EXPECT_EQ(order[0], order[1]);
  EXPECT_EQ(order[1], order[2]);
  EXPECT_EQ(order[3], order[4]);
  EXPECT_EQ(order[4], order[5]);
  EXPECT_NE(order[2], order[3]);
}

}  // namespace
}  // namespace zelto
