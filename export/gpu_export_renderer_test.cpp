/*
 * Exercises the export renderer end to end on real engines, from size arithmetic to whole exported
 * photos. Decoders with fixed pixels, or ones that block until released, give exact values and a
 * known order of events, while generated DNG files and an optional camera sample go through
 * LibRaw. Each test builds its own renderers on the fixture's temporary directory, denoise cache
 * and model-less denoiser. The concurrency tests count decodes to tell who holds an engine,
 * because a decode happens while its render holds one.
 */
#include "export/gpu_export_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "export/image_encoder.h"
#include "raw/libraw_decoder.h"
#include "raw/testing/edge_frame.h"
#include "raw/testing/tiff_writer.h"
#include "tests/support/onnx_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limits.h"

namespace zelto {
namespace {

/// Stands in for a RAW file's full decode where a test needs exact pixels
/// (LibRaw's colour processing would move them): every file decodes to
/// `image`, and the number of decodes under way at once is recorded.
class FixedImageDecoder final : public RawDecoder {
 public:
  explicit FixedImageDecoder(DecodedImage image) : image_(std::move(image)) {}
  RawMetadata metadata(const std::filesystem::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const std::filesystem::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const std::filesystem::path&, std::int64_t) const override { return {}; }
  DecodedImage decode(const std::filesystem::path&) const override {
    // Raises the recorded maximum without a lock. When another thread changes it first, the failed
    // exchange reloads `seen` and the loop compares again, so a larger value is not overwritten by
    // a smaller one.
    const int now = ++active_;
    int seen = mostAtOnce_.load();
    while (now > seen && !mostAtOnce_.compare_exchange_weak(seen, now)) {
    }
    // Keeps each decode open long enough for a second one to overlap it if the pool let two in.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --active_;
    return image_;
  }
  int mostAtOnce() const { return mostAtOnce_; }

 private:
  DecodedImage image_;
  // Mutable because `decode` is const, and atomic because several render threads may call it on
  // one decoder.
  mutable std::atomic<int> active_{0}, mostAtOnce_{0};
};

// Three samples a pixel with no row padding: 16 x 12 makes 576 values, all `v`.
DecodedImage uniform(int w, int h, std::uint16_t v) {
  return {w, h, std::vector<std::uint16_t>(static_cast<std::size_t>(w) * h * 3, v)};
}

// Reads the low byte first. A pixel takes 8 bytes and a channel 2, so green of pixel 3 in row 2
// starts 26 bytes into that row.
std::uint16_t sample16(const ExportBitmap& b, std::int64_t x, std::int64_t y, int c) {
  const std::uint8_t* p = b.data().data() + y * b.bytesPerRow() + x * 8 + c * 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

class GpuExportRendererTest : public testing::Test {
 protected:
  // Declared first because the cache and the denoiser below take paths inside it. It is also
  // destroyed last, after both of them.
  TempHome home;
  DenoiseCache cache{DenoiseCache::Options{std::nullopt, home.path() / "denoise", {"", "/nonexistent", std::chrono::seconds(1), std::nullopt}}};
  RawDenoiser missingModel{{home.path() / "none.onnx"}};

  // Every photo gets image ID 5, so two photos of the same size differ in the cache by their file
  // alone. The file is really written, because the cache key takes a fingerprint of it.
  ExportJob::Source source(const std::string& name, const std::string& bytes = "raw") {
    writeTestFile(home.path() / name, bytes);
    return {ImageID{5}, home.path() / name, {}};
  }
};

TEST_F(GpuExportRendererTest, FitLongEdge) {
  using P = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(GpuExportRenderer::fitLongEdge(6000, 4000, 2048), P(2048, 1365));
  EXPECT_EQ(GpuExportRenderer::fitLongEdge(4000, 6000, 2048), P(1365, 2048));
  // The scale is 0.01, so the short side would be 0.1 and round to 0; the floor makes it 1.
  EXPECT_EQ(GpuExportRenderer::fitLongEdge(10000, 10, 100), P(100, 1));
  // No limit, zero, a negative one, one equal to the long edge and one above it: all five leave
  // the size as it is.
  for (auto limit : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-3},
                     std::optional<std::int64_t>{6000}, std::optional<std::int64_t>{9000}}) {
    EXPECT_EQ(GpuExportRenderer::fitLongEdge(6000, 4000, limit), P(6000, 4000));
  }
}

TEST_F(GpuExportRendererTest, SixteenBitsCarrySixteenBitsWhiteAndBlackAreExact) {
  GpuExportRenderer white(std::make_shared<FixedImageDecoder>(uniform(8, 4, 65535)), 1, cache, missingModel);
  const ExportBitmap w = white.render(source("w.raw"), EditRecipe{}, GpuExportRenderer::Request{.bitDepth = ExportBitDepth::sixteen});
  EXPECT_EQ(w.bitsPerComponent(), 16);
  EXPECT_EQ(w.colorSpace(), ExportColorSpace::sRGB);
  // Runs to channel 3, so the full-scale alpha is tested along with the colours.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(sample16(w, 3, 2, c), 65535) << c;
  GpuExportRenderer black(std::make_shared<FixedImageDecoder>(uniform(8, 4, 0)), 1, cache, missingModel);
  const ExportBitmap b = black.render(source("b.raw"), EditRecipe{}, GpuExportRenderer::Request{.bitDepth = ExportBitDepth::sixteen});
  EXPECT_EQ(sample16(b, 1, 1, 0), 0);
  EXPECT_EQ(sample16(b, 1, 1, 2), 0);
  EXPECT_EQ(sample16(b, 1, 1, 3), 65535);

  // A smooth ramp: more than 256 levels in every channel at 16 bits.
  DecodedImage ramp{2048, 2, {}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2048; ++x) {
      // Steps of 32 up to 65504. An 8-bit level spans 257 of these units, so about eight
      // neighbouring columns would share one level if the export passed through 8 bits anywhere.
      for (int c = 0; c < 3; ++c) ramp.rgb16.push_back(static_cast<std::uint16_t>(x * 32));
    }
  }
  GpuExportRenderer smooth(std::make_shared<FixedImageDecoder>(ramp), 1, cache, missingModel);
  const ExportBitmap r16 = smooth.render(source("r.raw"), EditRecipe{}, GpuExportRenderer::Request{.bitDepth = ExportBitDepth::sixteen});
  const ExportBitmap r8 = smooth.render(source("r.raw"), EditRecipe{}, GpuExportRenderer::Request{.bitDepth = ExportBitDepth::eight});
  EXPECT_EQ(r8.bitsPerComponent(), 8);
  EXPECT_EQ(r8.data()[3], 255);
  for (int c = 0; c < 3; ++c) {
    std::set<std::uint16_t> levels;
    for (int x = 0; x < 2048; ++x) levels.insert(sample16(r16, x, 1, c));
    EXPECT_GT(levels.size(), 256u) << c;
    // The 8-bit export of the same photo agrees with the 16-bit one.
    EXPECT_NEAR(r8.data()[1000 * 4 + c], sample16(r16, 1000, 0, c) / 257.0, 1.0);
  }
}

TEST_F(GpuExportRendererTest, OneEngineSerialisesRendersAndZeroEnginesMeanOne) {
  auto decoder = std::make_shared<FixedImageDecoder>(uniform(16, 16, 30000));
  GpuExportRenderer renderer(decoder, 0, cache, missingModel);
  EXPECT_EQ(renderer.engineCount(), 1u);
  const auto s = source("a.raw");
  std::vector<ExportBitmap> results;
  // Both threads append to `results`, and the vector has no locking of its own.
  std::mutex m;
  auto job = [&] {
    ExportBitmap b = renderer.render(s, EditRecipe{}, std::int64_t{8}, std::stop_token{});
    std::lock_guard g(m);
    results.push_back(b);
  };
  std::thread a(job), b(job);
  a.join();
  b.join();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].width(), 8);
  // The engine is taken before the decode and kept until the render ends, so with one engine the
  // second decode cannot start during the first.
  EXPECT_EQ(decoder->mostAtOnce(), 1);
}

/// Every decode waits until `release`; the decodes begun are counted.
class HeldDecoder final : public RawDecoder {
 public:
  RawMetadata metadata(const std::filesystem::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const std::filesystem::path&) const override { return {}; }
  EmbeddedPreview embeddedPreview(const std::filesystem::path&, std::int64_t) const override { return {}; }
  DecodedImage decode(const std::filesystem::path&) const override {
    ++begun_;
    released_.wait();
    return uniform(16, 16, 30000);
  }
  // May be called once: setting a promise a second time throws.
  void release() { go_.set_value(); }
  int begun() const { return begun_; }

 private:
  std::promise<void> go_;
  // Shared, so that several decodes can wait on the one release. It is built from `go_`, which
  // therefore has to be declared before it.
  std::shared_future<void> released_ = go_.get_future().share();
  mutable std::atomic<int> begun_{0};
};

// An `ExportError` of another kind, or no error at all, gives false. Other exceptions pass through
// and fail the test on their own.
bool endsCancelled(const std::function<void()>& render) {
  try {
    render();
  } catch (const ExportError& e) {
    return e.kase == ExportError::Case::cancelled;
  }
  return false;
}

// A render of a cancelled job takes no engine and decodes nothing: one
// waiting for the engine another render holds ends at the cancel, and one
// whose job was cancelled before it leaves even a free engine alone.
TEST_F(GpuExportRendererTest, ACancelledRenderWaitsForNoEngineAndDecodesNothing) {
  auto decoder = std::make_shared<HeldDecoder>();
  GpuExportRenderer renderer(decoder, 1, cache, missingModel);
  const auto s = source("a.raw");
  auto holding = std::async(std::launch::async, [&] {
    return renderer.render(s, EditRecipe{}, std::int64_t{8}, std::stop_token{}).width();
  });
  // Once the decode has begun, the first render surely holds the only engine, so the next one
  // cannot get it.
  ASSERT_TRUE(testing_support::pollUntil([&] { return decoder->begun() == 1; }));
  std::stop_source cancel;
  auto waiting = std::async(std::launch::async, [&] {
    return endsCancelled([&] {
      renderer.render(s, EditRecipe{}, std::nullopt, ExportBitDepth::eight, std::nullopt, cancel.get_token());
    });
  });
  // The second render may not have started waiting yet. Both orders end as cancelled: it either
  // sees the stop on entry or is woken from its wait.
  cancel.request_stop();
  const bool ended = waiting.wait_for(testing_support::kWaitLimit) == std::future_status::ready;
  // Has to come before the assertion. If that returned early with the decoder still held, the
  // destructor of the `std::async` future would wait for the first render without end.
  decoder->release();
  ASSERT_TRUE(ended) << "the cancelled render waits for the engine";
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(holding.get(), 8);
  EXPECT_EQ(decoder->begun(), 1);

  std::stop_source cancelledFirst;
  cancelledFirst.request_stop();
  EXPECT_TRUE(endsCancelled([&] {
    // This overload does not look at the stop on entry, so the request gets as far as the pool.
    // The wait there finds a free engine, and the engine is still turned down because the stop is
    // set.
    renderer.render(s, EditRecipe{}, GpuExportRenderer::Request{.stop = cancelledFirst.get_token()});
  }));
  EXPECT_EQ(decoder->begun(), 1) << "the free engine decoded for a cancelled job";
}

TEST_F(GpuExportRendererTest, NoOutputThenAWorkingRenderAndDenoiseAsksTheCacheThenTheModel) {
  GpuExportRenderer renderer(std::make_shared<FixedImageDecoder>(uniform(16, 12, 20000)), 1, cache, missingModel);
  const auto s = source("a.raw");
  EditRecipe nothing;
  // The crop starts at the photo's right edge, so none of it covers the photo.
  nothing.geometry.crop = {1, 0, 0.5f, 1};
  try {
    renderer.render(s, nothing, GpuExportRenderer::Request{});
    ADD_FAILURE();
  } catch (const GpuExportError& e) {
    EXPECT_EQ(e.kase, GpuExportError::Case::noOutput);
    EXPECT_STREQ(e.what(), "noOutput");
  }
  // Also shows that the failed render gave its engine back: the pool has just one, and this call
  // would otherwise block.
  EXPECT_EQ(renderer.render(s, EditRecipe{}, GpuExportRenderer::Request{}).width(), 16);

  EditRecipe denoised;
  denoised.detail.denoise = 40;
  // Not in the cache: the denoiser is asked; without a model its stand-in runs.
  EXPECT_EQ(renderer.render(s, denoised, std::nullopt, std::stop_token{}).width(), 16);
  EXPECT_TRUE(missingModel.isEstimate());
  EXPECT_EQ(missingModel.lastRunStats().tiles, 1);
  // Denoise not allowed, or 0 in the recipe: nobody is asked.
  EXPECT_NO_THROW(renderer.render(s, denoised, GpuExportRenderer::Request{.denoise = false}));
  // A result the editor stored is used without the model.
  auto device = Device::createDefault();
  auto stored = device->makeTexture({PixelFormat::rgba16Float, 16, 12, usageShaderRead});
  std::vector<std::uint16_t> half(16 * 12 * 4, 0x3800);  // 0.5
  // The second argument is the row length: 16 pixels of four 16-bit halves are 128 bytes.
  stored->replace(half.data(), 16 * 8);
  // Has to equal the key the renderer builds for `s`: the fixture's ID 5, the decoded size 16 x 12
  // and the same file's fingerprint. A difference in any of them would be a miss, and the
  // brightness comparison below would lose its meaning.
  cache.store(stored, DenoiseCache::Key(5, false, 16, 12, DenoiseCache::fingerprint(s.url)));
  // Stored by another device: its pixels, copied over, are what the frame blends in.
  const ExportBitmap plain = renderer.render(s, denoised, GpuExportRenderer::Request{.denoise = false});
  const ExportBitmap fromCache = renderer.render(s, denoised, std::nullopt, std::stop_token{});
  EXPECT_EQ(fromCache.width(), 16);
  EXPECT_GT(fromCache.data()[0], plain.data()[0]);  // the stored 0.5 is brighter than the photo's 0.3

  // With a model: a miss runs it.
  writeTestFile(home.path() / "id.onnx", onnx_test::conv1x1Onnx(onnx_test::identityWeights()));
  RawDenoiser identity({home.path() / "id.onnx"});
  GpuExportRenderer withModel(std::make_shared<FixedImageDecoder>(uniform(16, 12, 20000)), 1, cache, identity);
  // Another file than `s`, so the result stored above does not match and the model has to run.
  EXPECT_EQ(withModel.render(source("b.raw"), denoised, std::nullopt, std::stop_token{}).height(), 12);
  EXPECT_EQ(identity.lastRunStats().tiles, 1);
  // The stand-in's result stored for the first photo is not the model's: the model runs (and gives the photo back).
  const ExportBitmap byModel = withModel.render(s, denoised, std::nullopt, std::stop_token{});
  EXPECT_NEAR(byModel.data()[0], plain.data()[0], 2);
  // Had the stored 0.5 been used, the two would be equal.
  EXPECT_LT(byModel.data()[0], fromCache.data()[0]);
}

TEST_F(GpuExportRendererTest, APreviewSourceIsAveragedDownAndLooksTheSame) {
  GpuExportRenderer renderer(std::make_shared<LibRawDecoder>(), 1, cache, missingModel);
  DngOptions o;
  o.width = 400;
  o.height = 300;
  const auto dng = source("ramp.dng", makeDng(o));
  // Half of the 400-pixel long edge, so the preview path really has something to average down: 400
  // x 300 becomes 200 x 150.
  GpuExportRenderer::Request full{.maxLongEdge = 200, .denoise = false};
  // A copy, so the source quality is the only setting that differs between the two renders.
  GpuExportRenderer::Request preview = full;
  preview.previewSource = true;
  const ExportBitmap a = renderer.render(dng, EditRecipe::defaultRecipe(), full);
  const ExportBitmap b = renderer.render(dng, EditRecipe::defaultRecipe(), preview);
  // Fatal on a mismatch, because the loop below indexes both bitmaps with the same offsets.
  ASSERT_EQ(std::make_pair(a.width(), a.height()), std::make_pair(b.width(), b.height()));
  EXPECT_EQ(a.width(), 200);
  double sumA = 0, sumB = 0, worst = 0;
  for (std::size_t i = 0; i < a.data().size(); i += 4) {
    // Alpha is left out: it is 255 in both and would pull the ratio of the sums towards 1.
    for (int c = 0; c < 3; ++c) {
      sumA += a.data()[i + c], sumB += b.data()[i + c];
      worst = std::max(worst, std::fabs(double(a.data()[i + c]) - b.data()[i + c]));
    }
  }
  EXPECT_NEAR(sumB / sumA, 1.0, 0.02);
  EXPECT_LT(worst, 24);  // a smooth ramp: only the edges' interpolation differs
}

TEST_F(GpuExportRendererTest, ACropTurnedOffThePhotoIsFittedAndACropOnItIsKept) {
  GpuExportRenderer renderer(std::make_shared<LibRawDecoder>(), 1, cache, missingModel);
  const auto framed = source("framed.dng", edgeFramedDng(240, 160));
  const GpuExportRenderer::Request plain{.denoise = false};
  const auto bright = [](const ExportBitmap& b) { return brightShare(b.data(), b.width(), b.height()); };
  const ExportBitmap whole = renderer.render(framed, EditRecipe::defaultRecipe(), plain);
  EXPECT_EQ(bright(whole), 0) << "the frame lies in the margin";
  // The second pixel of row 80, halfway down the left side. It proves that the frame is there to
  // be found, so a share of 0 in the later renders means something.
  const std::uint8_t* edge = whole.data().data() + 80 * whole.bytesPerRow() + 4;
  EXPECT_GT(std::min({edge[0], edge[1], edge[2]}), 150) << "the frame is bright";

  // Straightened or keystoned with the full frame kept, as a paste, a preset
  // or a sidecar may leave a recipe: the export is the photo alone.
  struct Case { const char* name; float angle; Perspective perspective; };
  for (const Case& c : {Case{"straighten 45", 45, {}}, Case{"upright full", 0, Perspective{5, 25}}}) {
    SCOPED_TRACE(c.name);
    // The crop stays as the default recipe has it, while angle and perspective change under it.
    // This is the state the renderer has to fit onto the photo.
    EditRecipe r = EditRecipe::defaultRecipe();
    r.geometry.angle = c.angle;
    r.geometry.perspective = c.perspective;
    const ExportBitmap b = renderer.render(framed, r, plain);
    EXPECT_EQ(bright(b), 0) << "the edge was stretched into the empty corners";
    // The fitted width is a fraction of the photo's, so times 240 it gives the pixels the export
    // should have. Equality also shows that the crop is no smaller than `autoCrop` makes it.
    const CropRect fitted = r.geometry.autoCrop(240, 160);
    EXPECT_EQ(b.width(), std::llround(fitted.width * 240));
  }

  // A crop that lies on the turned photo is exported exactly as it is.
  EditRecipe inside = EditRecipe::defaultRecipe();
  inside.geometry.angle = 10;
  inside.geometry.crop = {0.3f, 0.3f, 0.3f, 0.4f};
  const ExportBitmap b = renderer.render(framed, inside, plain);
  // 0.3 of 240 is 72 and 0.4 of 160 is 64. A crop that had been refitted would give other numbers.
  EXPECT_EQ(std::make_pair(b.width(), b.height()), std::make_pair(std::int64_t{72}, std::int64_t{64}));
  EXPECT_EQ(bright(b), 0);
}

TEST_F(GpuExportRendererTest, RawFilesThroughLibRawWithAWatermarkThatMustBeDrawn) {
  auto decoder = std::make_shared<LibRawDecoder>();
  GpuExportRenderer renderer(decoder, 2, cache, missingModel);
  DngOptions o;
  o.width = 64;
  o.height = 48;
  const auto dng = source("small.dng", makeDng(o));
  const ExportBitmap small = renderer.render(dng, EditRecipe{}, std::nullopt, std::stop_token{});
  EXPECT_EQ(small.width(), 64);
  EXPECT_EQ(small.height(), 48);

  const auto broken = source("broken.dng", "not a raw file");
  // The mosaic read swallows its own failure, so the error arrives from the full decode. Its type
  // is left open here.
  EXPECT_ANY_THROW(renderer.render(broken, EditRecipe{}, std::nullopt, std::stop_token{}));

  // The logo is not written anywhere, so the mark cannot be drawn and the whole export has to
  // fail.
  Watermark missing = Watermark::make(Watermark::Image{(home.path() / "logo.png").string()},
                                      Watermark::Position::bottomRight, 20, 80, 2, true, "HelveticaNeue-Medium");
  try {
    renderer.render(dng, EditRecipe{}, std::nullopt, ExportBitDepth::eight, missing, std::stop_token{});
    ADD_FAILURE();
  } catch (const ExportError& e) {
    EXPECT_EQ(e.description(), "render failed: watermark image not readable: " + (home.path() / "logo.png").string());
  }

  // The rest needs a camera file. What ran above has still been tested when this skips.
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) GTEST_SKIP() << "no CR2 sample";
  const ExportJob::Source cr2{ImageID{9}, ZELTO_CR2_SAMPLE, {}};
  const Watermark text = Watermark::make(Watermark::Text{"© Zelto export"}, Watermark::Position::bottomRight, 30,
                                         70, 3, true, "HelveticaNeue-Medium");
  const ExportBitmap photo = renderer.render(cr2, EditRecipe{}, std::int64_t{900}, ExportBitDepth::eight, text,
                                             std::stop_token{});
  // The photo's proportions are not fixed here, so the limit is compared with whichever side is
  // longer.
  EXPECT_EQ(std::max(photo.width(), photo.height()), 900);
  EXPECT_EQ(photo.colorSpace(), ExportColorSpace::sRGB);
  const auto jpeg = encodeImage(photo, ExportFormat::jpeg(90));
  writeTestFile(std::filesystem::path(ZELTO_ARTEFACTS_DIR) / "gpu_export_watermarked.jpg",
                std::string(jpeg.begin(), jpeg.end()));
}

// Mean and 99th percentile of the Rec. 709 grey of sRGB-encoded levels
// (0 to 255), from a histogram of whole levels.
struct GreyStats {
  double mean = 0;
  int p99 = 0;
};

// `level(i, c)` returns channel c of pixel i on the 0 to 255 scale, so one function serves both an
// 8-bit bitmap and a 16-bit decode. `pixels` has to be above 0, as the mean divides by it.
template <typename Level>
GreyStats greyStats(std::size_t pixels, Level level) {
  std::array<std::size_t, 256> histogram{};
  double sum = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    // The weights add up to 1, so an equal red, green and blue keeps its level.
    const double g = 0.2126 * level(i, 0) + 0.7152 * level(i, 1) + 0.0722 * level(i, 2);
    const int k = std::clamp(int(std::lround(g)), 0, 255);
    ++histogram[std::size_t(k)];
    sum += g;
  }
  GreyStats s{sum / double(pixels), 255};
  std::size_t seen = 0;
  for (int k = 0; k < 256; ++k) {
    seen += histogram[std::size_t(k)];
    // Multiplied before dividing, since 99 / 100 in whole numbers is 0. For 1000 pixels the answer
    // is the first level at which 990 have been counted.
    if (seen >= pixels * 99 / 100) return {s.mean, k};
  }
  return s;
}

// The camera file's unedited export is LibRaw's own colour rendering of it
// (its black and white levels, the camera's white balance and colour
// matrix, no brightening) encoded as sRGB and passed through the "Standard"
// look's contrast curve, c + 0.2 c (1 - c) (2c - 1) on encoded levels:
// mean grey and 99th percentile agree within a level or two.
TEST_F(GpuExportRendererTest, CameraFilesDefaultExportIsLibRawsRenderingThroughTheStandardCurve) {
  if (!std::filesystem::exists(ZELTO_CR2_SAMPLE)) GTEST_SKIP() << "no CR2 sample";
  auto decoder = std::make_shared<LibRawDecoder>();
  GpuExportRenderer renderer(decoder, 1, cache, missingModel);
  // The export is scaled down while LibRaw's decode stays at its own size, so pixels cannot be
  // paired. Mean and percentile can still be compared.
  GpuExportRenderer::Request request{.maxLongEdge = 1200, .denoise = false};
  const ExportBitmap ours =
      renderer.render(ExportJob::Source{ImageID{9}, ZELTO_CR2_SAMPLE, {}}, EditRecipe::defaultRecipe(), request);
  const GreyStats a = greyStats(std::size_t(ours.width() * ours.height()), [&](std::size_t i, int c) {
    // Goes through `bytesPerRow`, so the index stays right even if rows carry padding.
    const std::int64_t x = std::int64_t(i) % ours.width(), y = std::int64_t(i) / ours.width();
    return double(ours.data()[std::size_t(y * ours.bytesPerRow() + x * 4 + c)]);
  });

  const DecodedImage linear = decoder->decode(ZELTO_CR2_SAMPLE);
  const auto standard = [](double l) {
    // The sRGB encoding: a straight line near black and a power curve above it. It comes first
    // because the contrast curve is defined on encoded levels.
    const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    // The curve leaves 0, 0.5 and 1 in place, darkens below the middle and brightens above it:
    // 0.75 gains 0.2 x 0.75 x 0.25 x 0.5 = 0.01875, which makes level 196.
    return 255 * std::clamp(c + 0.2 * c * (1 - c) * (2 * c - 1), 0.0, 1.0);
  };
  const GreyStats b = greyStats(std::size_t(linear.width * linear.height), [&](std::size_t i, int c) {
    return standard(linear.rgb16[i * 3 + std::size_t(c)] / 65535.0);
  });
  // Recorded ahead of the comparisons, so the test report carries both means whether they agree or
  // not.
  RecordProperty("meanGrey", std::to_string(a.mean));
  RecordProperty("libRawMeanGrey", std::to_string(b.mean));
  EXPECT_NEAR(a.mean, b.mean, 1.5);
  EXPECT_NEAR(a.p99, b.p99, 2);
}

}  // namespace
}  // namespace zelto
