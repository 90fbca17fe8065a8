#include "render/render_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "render/render_error.h"
#include "render/render_test_support.h"

namespace zelto {
namespace {

using render_test::srgbEncode;

TEST(AspectFitScale, FitsTheWiderSideAndFallsBackToOne) {
  struct Case {
    double w, h, W, H;
    float sx, sy;
  };
  const Case cases[] = {{400, 200, 100, 100, 1, 0.5f},   {200, 400, 100, 100, 0.5f, 1},
                        {400, 200, 0, 0, 1, 1},          {6000, 4000, 1000, 1000, 1, 0.6666667f},
                        {4000, 6000, 1000, 1000, 0.6666667f, 1}, {0, 10, 100, 100, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.W << "x" << c.H);
    auto [sx, sy] = aspectFitScale(c.w, c.h, c.W, c.H);
    EXPECT_FLOAT_EQ(sx, c.sx);
    EXPECT_FLOAT_EQ(sy, c.sy);
  }
}

TEST(DefaultMemoryBudget, AFifthBetween768MiBAnd3GiBHeldInsideALimit) {
  const std::uint64_t GiB = 1ull << 30;
  EXPECT_EQ(defaultMemoryBudget({2 * GiB}), 805306368);
  EXPECT_EQ(defaultMemoryBudget({3 * GiB + 3 * GiB / 4}), 805306368);
  EXPECT_EQ(defaultMemoryBudget({8 * GiB}), static_cast<std::int64_t>(8 * GiB / 5));
  EXPECT_EQ(defaultMemoryBudget({64 * GiB}), 3221225472);
  // Inside a group of 1.5 GiB on a large machine: neither 3 GiB nor the
  // small machine's 768 MiB floor, but a fifth of what caches may share.
  const MemoryLimit held{64 * GiB, MemoryGroup{"/g", 2, 3 * GiB / 2}};
  EXPECT_EQ(defaultMemoryBudget(held), static_cast<std::int64_t>(held.cacheBytes() / 5));
}

class RenderEngineTest : public testing::Test {
 protected:
  std::shared_ptr<RenderEngine> engine = RenderEngine::create(PixelFormat::rgba32Float);
};

// Outside a limit the photo may take the budget, as before; inside 1.5 GiB
// the caches keep their fifth, while a 24 MP photo's source still fits.
TEST_F(RenderEngineTest, PhotoAllowanceHoldsTheSourceCheckInsideALimit) {
  const std::uint64_t GiB = 1ull << 30;
  for (std::uint64_t physical : {2 * GiB, 8 * GiB, 64 * GiB}) {
    EXPECT_EQ(defaultPhotoAllowance({physical}), defaultMemoryBudget({physical}));
  }
  const MemoryLimit held{64 * GiB, MemoryGroup{"/g", 2, 3 * GiB / 2}};
  engine->setMemoryBudget(defaultMemoryBudget(held));
  engine->setPhotoAllowance(defaultPhotoAllowance(held));
  EXPECT_EQ(engine->memoryBudget(), defaultMemoryBudget(held));
  EXPECT_TRUE(engine->fitsSourceBudget(6000, 4000));   // 24 MP
  EXPECT_FALSE(engine->fitsSourceBudget(9504, 6336));  // 60 MP
}

TEST_F(RenderEngineTest, MakeTextureChecksTheCountAndFillsAlpha) {
  std::vector<std::uint16_t> eleven(11, 1);
  try {
    (void)engine->makeTexture(2, 2, eleven);
    ADD_FAILURE() << "accepted";
  } catch (const RenderError& e) {
    EXPECT_EQ(e.kase, RenderError::Case::badInput);
    EXPECT_EQ(e.text, "expected 12 samples, got 11");
  }
  // An odd count of samples ends inside a 32-bit word: its last sample
  // (the last pixel's blue) is kept all the same.
  struct Case {
    int w, h;
    std::vector<std::uint16_t> samples;
  };
  const Case cases[] = {{2, 2, {0, 1, 2, 65535, 32768, 7, 9, 10, 11, 12, 13, 14}},
                        {3, 1, {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}},
                        {1, 1, {4, 5, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    auto t = engine->makeTexture(c.w, c.h, c.samples);
    std::vector<std::uint8_t> bytes = t->readBytes();
    const int pixels = c.w * c.h;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(pixels) * 8);
    auto u16 = [&](int i) { return bytes[i * 2] | (bytes[i * 2 + 1] << 8); };
    for (int p = 0; p < pixels; ++p) {
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(u16(p * 4 + ch), c.samples[p * 3 + ch]) << "pixel " << p;
      EXPECT_EQ(u16(p * 4 + 3), 65535);
    }
  }
}

// fs_main doubles linear values at exposure +1 and encodes them; the 4 x 2
// image fills the middle rows of a 4 x 4 target (scale (1, 0.5)) and the
// clear colour stays above and below, top row first.
TEST_F(RenderEngineTest, DrawAppliesExposureEncodesAndFitsTheAspect) {
  const std::vector<std::uint16_t> samples = {0,     0,     0,     655,   6553,  13107, 19660, 26214,
                                              32767, 45874, 52428, 65535, 1000,  2000,  3000,  4000,
                                              5000,  6000,  7000,  8000,  9000,  10000, 20000, 30000};
  auto src = engine->makeTexture(4, 2, samples);
  auto target = engine->device().makeTexture({PixelFormat::rgba32Float, 4, 4, usageShaderRead | usageRenderTarget});
  std::promise<double> gpu;
  bool presented = false;
  Drawable d{target, [&](const std::shared_ptr<Texture>&) { presented = true; }};
  engine->draw(src, {target, LoadAction::clear, {0.25, 0.5, 0.75, 1}}, d, 1.0f, 4, 4,
               [&](double seconds) { gpu.set_value(seconds); });
  EXPECT_GE(gpu.get_future().get(), 0.0);
  EXPECT_TRUE(presented);
  std::vector<float> out = target->readFloats();
  for (int y : {0, 3}) {
    EXPECT_FLOAT_EQ(out[(y * 4) * 4 + 0], 0.25f);
    EXPECT_FLOAT_EQ(out[(y * 4) * 4 + 2], 0.75f);
  }
  // Pixel centres of rows 1 and 2 sample the image's row centres exactly.
  for (int y = 1; y <= 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) {
        float linear = samples[((y - 1) * 4 + x) * 3 + c] / 65535.0f;
        float expected = srgbEncode(2 * linear);
        ASSERT_NEAR(out[(y * 4 + x) * 4 + c], expected, 1e-4) << x << "," << y << " c" << c;
      }
      EXPECT_FLOAT_EQ(out[(y * 4 + x) * 4 + 3], 1.0f);
    }
  }
  EXPECT_FLOAT_EQ(out[(1 * 4 + 3) * 4 + 1], 1.0f);  // 52428 doubled is above 1
}

TEST_F(RenderEngineTest, ShaderLibraryNamesMissingAndBrokenKernels) {
  try {
    (void)engine->library().computePipeline(engine->device(), "mask_bitmap_nowhere");
    ADD_FAILURE();
  } catch (const RenderError& e) {
    EXPECT_EQ(e.kase, RenderError::Case::shaderCompilation);
    EXPECT_EQ(e.text, "missing mask_bitmap_nowhere");
  }
  const EmbeddedText files[] = {{"broken.glsl", "#ifdef broken_kernel\nlayout(local_size_x = 1) in;\n"
                                                "void main() { undefined_name; }\n#endif\n"}};
  ShaderLibrary broken(files, "");
  try {
    (void)broken.computePipeline(engine->device(), "broken_kernel");
    ADD_FAILURE();
  } catch (const RenderError& e) {
    EXPECT_EQ(e.kase, RenderError::Case::shaderCompilation);
    EXPECT_NE(e.text.find("broken_kernel"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("undefined_name"), std::string::npos) << e.text;
  }
  // Still usable afterwards.
  EXPECT_TRUE(engine->makeTexture(1, 1, std::vector<std::uint16_t>{1, 2, 3}));
}

// An engine destroyed while a purge, a pressure relief and a draw are still
// queued behind other work on its device: their handlers reach the engine's
// pool and textures, so the engine must not be gone before they have run.
TEST(RenderEngineTeardown, WaitsForTheWorkItCommitted) {
  auto device = Device::createDefault();
  auto engine = RenderEngine::create(PixelFormat::rgba32Float, device);
  RenderRequest r;
  r.source = render_test::randomSource(*engine, 32, 24, 1);
  r.pass = {render_test::target(*engine, 32, 24)};
  r.width = 32;
  r.height = 24;
  ASSERT_TRUE(render_test::renderAndWait(*engine, r));  // fills the stage caches

  std::promise<void> open;
  device->post([gate = open.get_future().share()] { gate.wait(); });
  engine->purgeCaches();
  engine->handleMemoryPressure(MemoryPressureLevel::critical);
  std::atomic<bool> drawn{false};
  engine->draw(r.source, r.pass, std::nullopt, 0, 32, 24, [&](double) { drawn = true; });

  std::promise<bool> destroyed;
  auto doneWhenDestroyed = destroyed.get_future();
  std::thread destroyer([&] {
    engine.reset();
    destroyed.set_value(drawn.load());
  });
  // An engine that waits stays blocked until the render thread is let go.
  doneWhenDestroyed.wait_for(std::chrono::milliseconds(200));
  open.set_value();
  destroyer.join();
  EXPECT_TRUE(doneWhenDestroyed.get());
  device->run([] {});
}

}  // namespace
}  // namespace zelto
