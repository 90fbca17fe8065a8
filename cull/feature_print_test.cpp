/*
 * Tests the distance, the JSON form and the reading of observations, then checks the look-alike
 * threshold against the platform's real descriptor. The calibration derives cropped, shifted,
 * brightened, darkened and turned frames from a sample photo and a generated scene, and requires
 * related frames to lie clearly below 0.5 and unrelated ones clearly above. It is skipped when the
 * sample photo is absent.
 */
#include "cull/feature_print.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cull/cull_test_support.h"
#include "platform/core/float_bytes.h"

namespace zelto {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(FeaturePrint, DistanceAndWhenPrintsCannotBeCompared) {
  struct Case { FeaturePrint a, b; float distance; };
  // The second row is the 3-4-5 triangle: 16 + 9 = 25, whose root is 5. The remaining rows differ
  // in revision, differ in length, or are empty, and so must be infinitely far apart even where
  // the elements match.
  const Case cases[] = {
      {{1, {1, 2, 3}}, {1, {1, 2, 3}}, 0},
      {{1, {0, 3}}, {1, {4, 0}}, 5},
      {{1, {1, 2}}, {2, {1, 2}}, inf},
      {{1, std::vector<float>(768, 0)}, {1, std::vector<float>(2048, 0)}, inf},
      {{1, {}}, {1, {}}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // Exact equality works for the infinite rows too, where a tolerance check would subtract
    // infinity from infinity and get NaN.
    EXPECT_EQ(FeaturePrint::distance(c.a, c.b), c.distance);
  }
}

TEST(FeaturePrint, JsonIsBase64OfLittleEndianFloats) {
  const FeaturePrint p{3, {1.0f, -2.5f}};
  const Json j = p;
  EXPECT_EQ(j.dump(), R"({"data":"AACAPwAAIMA=","revision":3})");
  EXPECT_EQ(j.get<FeaturePrint>(), p);
  EXPECT_EQ((Json{{"revision", 1}, {"data", ""}}).get<FeaturePrint>(), (FeaturePrint{1, {}}));
  // Caught by hand rather than with EXPECT_THROW, so that the key and message can be checked;
  // reaching the failure line means nothing was thrown.
  try {
    (void)Json{{"revision", 1}, {"data", "AAAAAAAAAAAAAA=="}}.get<FeaturePrint>();  // 10 bytes
    ADD_FAILURE();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.key, "data");
    EXPECT_STREQ(e.what(), "bad feature print length");
  }
  const Json noRevision = {{"data", ""}};
  EXPECT_THROW((void)noRevision.get<FeaturePrint>(), JsonError);
}

TEST(FeaturePrintGenerator, ReadsObservationsAndRefusesOtherElementTypes) {
  // The data holds three floats but the count says two, so the third must be left out.
  FeaturePrintObservation o{1, 2, floatBytes(std::vector<float>{0.5f, 0.25f, 9.0f})};
  EXPECT_EQ(FeaturePrintGenerator::fromObservation(o, 7), (FeaturePrint{7, {0.5f, 0.25f}}));
  o.elementCount = 10;  // more than the bytes hold
  EXPECT_EQ(FeaturePrintGenerator::fromObservation(o, 7).vector.size(), 3u);
  o.elementType = 2;
  try {
    (void)FeaturePrintGenerator::fromObservation(o, 7);
    ADD_FAILURE();
  } catch (const FeaturePrintError& e) {
    EXPECT_EQ(e.kase, FeaturePrintError::Case::unsupportedElementType);
  }
  // An image without pixels yields no observation, which `generate` turns into an error.
  EXPECT_THROW((void)FeaturePrintGenerator::generate(Image(0, 0)), FeaturePrintError);
  const FeaturePrint print = FeaturePrintGenerator::generate(*testing_support::texture(64, 48, 1));
  EXPECT_EQ(print.revision, ImageFeaturePrint::revision);
  EXPECT_EQ(static_cast<std::int64_t>(print.vector.size()), ImageFeaturePrint::elementCount);
}

// --- Calibration of the look-alike threshold (0.5) ---------------------------

std::shared_ptr<Image> crop(const Image& image, double fx, double fy, double fw, double fh) {
  // Offsets and sizes are both cut down to whole pixels, so the window stays inside the image as
  // long as offset and size add up to at most 1. At 1024 pixels, 0.03 and 0.97 become 30 and 993,
  // ending at 1023.
  const auto x0 = static_cast<std::int64_t>(fx * image.width()), y0 = static_cast<std::int64_t>(fy * image.height());
  const auto w = static_cast<std::int64_t>(fw * image.width()), h = static_cast<std::int64_t>(fh * image.height());
  return testing_support::paint(w, h, [&](std::int64_t x, std::int64_t y) {
    const std::uint8_t* p = image.pixel(x0 + x, y0 + y);
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  });
}

// Exposure changed by `stops`, in linear light.
std::shared_ptr<Image> exposed(const Image& image, double stops) {
  return testing_support::paint(image.width(), image.height(), [&](std::int64_t x, std::int64_t y) {
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
      // A plain power of 2.2 stands in for the exact sRGB curve. One stop up takes byte 128 to
      // about 0.22 in linear light, doubles it to 0.44 and encodes it as 175; byte 200 would pass
      // 1 and is clipped to 255.
      const double linear = std::pow(image.pixel(x, y)[c] / 255.0, 2.2) * std::pow(2.0, stops);
      out[c] = static_cast<std::uint8_t>(std::lround(255 * std::pow(std::min(linear, 1.0), 1 / 2.2)));
    }
    return out;
  });
}

std::shared_ptr<Image> flipped(const Image& image) {
  return testing_support::paint(image.width(), image.height(), [&](std::int64_t x, std::int64_t y) {
    // Mirroring both axes is a half turn, not a mirror image.
    const std::uint8_t* p = image.pixel(image.width() - 1 - x, image.height() - 1 - y);
    return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
  });
}

// A generated outdoor scene: sky over ground with a horizon at `horizon`
// and a dark subject at `subjectX` (fractions of the frame).
std::shared_ptr<Image> scene(std::int64_t w, std::int64_t h, double horizon, double subjectX, unsigned seed) {
  auto noise = testing_support::texture(w, h, seed);
  return testing_support::paint(w, h, [&](std::int64_t x, std::int64_t y) {
    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
    // Maps a noise byte to -16 up to 15, so the ground's red stays within 54 to 85 and its green
    // within 104 to 135, and neither cast can wrap.
    const int n = noise->pixel(x, y)[0] / 8 - 16;
    // Tested before sky and ground so that the subject covers both, centred on the horizon. The
    // distance is taken in fractions of the frame, so in a wide frame the subject is an ellipse.
    if (std::hypot(u - subjectX, v - horizon) < 0.12) return std::array<std::uint8_t, 3>{60, 40, 30};
    if (v < horizon) return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(110 + 60 * v), 160, 225};
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(70 + n), static_cast<std::uint8_t>(120 + n), 50};
  });
}

float distanceOf(const Image& a, const Image& b) {
  return FeaturePrint::distance(FeaturePrintGenerator::generate(a), FeaturePrintGenerator::generate(b));
}

TEST(FeaturePrintCalibration, FramesOfOneSceneAreLookAlikesAndOtherScenesAreNot) {
  const ImageRef photo = testing_support::cr2Preview(1024);
  if (!photo) GTEST_SKIP() << "no CR2 sample";
  const auto generated = scene(1024, 683, 0.45, 0.3, 5);
  struct Case { const char* name; std::shared_ptr<Image> a, b; bool lookAlike; };
  // The cast drops const only to fit the photo into the same pointer type as the painted images;
  // `distanceOf` takes both as const. In the shifted rows each window holds a strip of the frame
  // that the other lacks.
  const Case cases[] = {
      {"photo cropped 5%", std::const_pointer_cast<Image>(photo), crop(*photo, 0.025, 0.025, 0.95, 0.95), true},
      {"photo shifted 3%", crop(*photo, 0, 0, 0.97, 0.97), crop(*photo, 0.03, 0.03, 0.97, 0.97), true},
      {"photo +1 EV", std::const_pointer_cast<Image>(photo), exposed(*photo, 1), true},
      {"photo -1 EV and cropped", std::const_pointer_cast<Image>(photo), crop(*exposed(*photo, -1), 0.03, 0, 0.97, 0.97), true},
      {"scene shifted", crop(*generated, 0, 0, 0.95, 0.95), crop(*generated, 0.05, 0.02, 0.95, 0.95), true},
      {"scene -0.7 EV", generated, exposed(*generated, -0.7), true},
      {"photo and its turn", std::const_pointer_cast<Image>(photo), flipped(*photo), false},
      {"photo and the scene", std::const_pointer_cast<Image>(photo), generated, false},
      {"two scenes", generated, scene(1024, 683, 0.75, 0.8, 9), false},
      {"photo and a texture", std::const_pointer_cast<Image>(photo), testing_support::texture(1024, 683, 4), false},
  };
  for (const Case& c : cases) {
    const float d = distanceOf(*c.a, *c.b);
    SCOPED_TRACE(testing::Message() << c.name << ": " << d);
    // The limits stop short of 0.5 on both sides, so a descriptor that drifts fails here before
    // pairs start to cross the threshold that culling uses.
    if (c.lookAlike) EXPECT_LT(d, 0.4f) << "a look-alike, with a margin below 0.5";
    else EXPECT_GT(d, 0.7f) << "different, with a margin above 0.5";
  }
}

}  // namespace
}  // namespace zelto
