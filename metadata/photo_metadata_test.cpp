/*
 * Pins down the display texts, the camera-name rule, the merge with a sidecar record and the JSON
 * form of `PhotoMetadata`. The formatter tests call `MetadataFormat` directly with literal inputs,
 * and the `PhotoMetadata` tests set fields on a record and read the results through its methods.
 * The expected strings are compared whole, so a change of spacing, sign or rounding fails here.
 * The JSON test goes both ways: record to JSON and back, then hand-written JSON to a record.
 */
#include "metadata/photo_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelto {
namespace {

using std::nullopt;

// The cases fix when a time below one second becomes a fraction: its reciprocal must lie close to
// a whole number in proportion, not by a fixed distance. 1/13.7 has the reciprocal 13.7 and still
// reads 1/14 (about 2% off), and 0.96 reads 1/1 (4% off), while 0.3 has 3.33 and stays a decimal
// because 1/3 would be about 10% off.
TEST(MetadataFormat, ExposureTimes) {
  struct Case { double seconds; std::optional<std::string> text; };
  const Case cases[] = {
      {1, "1 s"},          {2, "2 s"},           {2.5, "2.5 s"},       {30, "30 s"},
      {0.004, "1/250 s"},  {0.5, "1/2 s"},       {1.0 / 3, "1/3 s"},   {1 / 13.7, "1/14 s"},
      {0.1, "1/10 s"},     {0.25, "1/4 s"},      {0.7, "0.7 s"},       {0.3, "0.3 s"},
      {0.4, "0.4 s"},      {0.8, "0.8 s"},       {1.0 / 8000, "1/8000 s"},
      {0.96, "1/1 s"},     {0.9, "0.9 s"},       {0, nullopt},         {-1, nullopt},
      {std::numeric_limits<double>::infinity(), nullopt},
      {std::numeric_limits<double>::quiet_NaN(), nullopt},
      {1e-30, nullopt},    {std::pow(2.0, -8), "1/256 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(MetadataFormat::shutter(c.seconds), c.text);
  }
  EXPECT_EQ(MetadataFormat::shutter(nullopt), nullopt);
}

// Signs are decided after rounding: 0.04 and -0.04 both round to zero at one decimal and so carry
// neither "+" nor "-". In the flash values only bit 0 counts: 16 is binary 10000, not fired, and 9
// is binary 1001, fired.
TEST(MetadataFormat, NumbersApertureFocalIsoBiasFlash) {
  EXPECT_EQ(MetadataFormat::number(4.0, 1), "4");
  EXPECT_EQ(MetadataFormat::number(10.0, 1), "10");
  EXPECT_EQ(MetadataFormat::number(-0.04, 1), "0");
  EXPECT_EQ(MetadataFormat::number(2.25, 2), "2.25");
  EXPECT_EQ(MetadataFormat::aperture(2.8), "f/2.8");
  EXPECT_EQ(MetadataFormat::aperture(8), "f/8");
  EXPECT_EQ(MetadataFormat::aperture(0), nullopt);
  EXPECT_EQ(MetadataFormat::focalLength(24.5), "24.5 mm");
  EXPECT_EQ(MetadataFormat::focalLength(-50), nullopt);
  EXPECT_EQ(MetadataFormat::iso(100), "ISO 100");
  EXPECT_EQ(MetadataFormat::iso(0), nullopt);
  struct Bias { double ev; const char* text; };
  for (const Bias& b : {Bias{0.33, "+0.3 EV"}, Bias{-0.67, "-0.7 EV"}, Bias{0.04, "0 EV"},
                        Bias{-0.04, "0 EV"}, Bias{0, "0 EV"}, Bias{2, "+2 EV"}}) {
    SCOPED_TRACE(b.ev);
    EXPECT_EQ(MetadataFormat::exposureBias(b.ev), b.text);
  }
  EXPECT_EQ(MetadataFormat::exposureBias(std::numeric_limits<double>::infinity()), nullopt);
  EXPECT_EQ(MetadataFormat::flash(16), "Flash did not fire");
  EXPECT_EQ(MetadataFormat::flash(9), "Flash fired");
  EXPECT_EQ(MetadataFormat::dimensions(6000, 4000), "6000 \u00D7 4000");
  EXPECT_EQ(MetadataFormat::dimensions(6000, 0), nullopt);
  EXPECT_EQ(MetadataFormat::dimensions(nullopt, 10), nullopt);
}

TEST(MetadataFormat, CoordinatesAndDates) {
  EXPECT_EQ(MetadataFormat::coordinates(35.6762, 139.6503), "35.6762\u00B0 N, 139.6503\u00B0 E");
  EXPECT_EQ(MetadataFormat::coordinates(-33.8688, 151.2093), "33.8688\u00B0 S, 151.2093\u00B0 E");
  // Negative zero counts as north, so the hemisphere must come from comparing with zero and not
  // from the sign bit.
  EXPECT_EQ(MetadataFormat::coordinates(-0.0, -0.5), "0.0000\u00B0 N, 0.5000\u00B0 W");

  const TimePoint t = *parseISO8601("2024-05-01T14:30:05Z");
  EXPECT_EQ(MetadataFormat::date(t, nullopt), "2024-05-01 14:30:05");
  EXPECT_EQ(MetadataFormat::date(t, -18000), "2024-05-01 09:30:05 -05:00");
  EXPECT_EQ(MetadataFormat::date(t, 19800), "2024-05-01 20:00:05 +05:30");
  EXPECT_EQ(MetadataFormat::date(t, -12600), "2024-05-01 11:00:05 -03:30");
  // An offset of zero is not the same as no offset: it still gets its suffix.
  EXPECT_EQ(MetadataFormat::date(t, 0), "2024-05-01 14:30:05 +00:00");
  // The clock moves by the full 3599 seconds (59 min 59 s), but the suffix shows whole minutes
  // only.
  EXPECT_EQ(MetadataFormat::date(t, 3599), "2024-05-01 15:30:04 +00:59");
  using namespace std::chrono;
  // 5700 ms is 5.7 s past the minute, in a year before 1970, where the count since the epoch is
  // negative. The seconds must be rounded down: cutting toward zero would show 06 instead of 05.
  const TimePoint early = sys_days{year{1901} / 1 / 2} + hours{3} + minutes{4} + milliseconds{5700};
  EXPECT_EQ(MetadataFormat::date(early, nullopt), "1901-01-02 03:04:05");
}

TEST(PhotoMetadata, CameraNameFlashAndComputedTexts) {
  struct Case { std::optional<std::string> make, model, name; };
  // The make is left out only when the whole of it begins the model. "NIKON CORPORATION" does not
  // begin "NIKON Z 8", so both are joined although the first word repeats.
  const Case cases[] = {
      {"Canon", "Canon EOS R5", "Canon EOS R5"},  {"Apple", "apple iPhone", "apple iPhone"},
      {"SONY", "ILCE-7M4", "SONY ILCE-7M4"},
      {"NIKON CORPORATION", "NIKON Z 8", "NIKON CORPORATION NIKON Z 8"},
      {" \tFuji ", nullopt, "Fuji"},  {nullopt, "X100", "X100"},  {"  ", "", nullopt},
  };
  for (const Case& c : cases) {
    PhotoMetadata m;
    m.cameraMake = c.make;
    m.cameraModel = c.model;
    EXPECT_EQ(m.cameraName(), c.name);
  }
  PhotoMetadata m;
  EXPECT_EQ(m.flashFired(), nullopt);
  m.flash = 1;
  EXPECT_EQ(m.flashFired(), true);
  m.pixelWidth = 6000;
  m.pixelHeight = 4000;
  // A quarter turn must not swap the sides: the text gives the stored width first.
  m.orientation = PhotoOrientation::right;
  EXPECT_EQ(m.dimensionsText(), "6000 \u00D7 4000");
  EXPECT_EQ(m.coordinateText(), nullopt);
  m.gps = GPSLocation{1, 2, std::nullopt};
  EXPECT_EQ(m.coordinateText(), "1.0000\u00B0 N, 2.0000\u00B0 E");
  EXPECT_EQ(photoOrientation(0), nullopt);
  EXPECT_EQ(photoOrientation(9), nullopt);
  EXPECT_EQ(photoOrientation(6), PhotoOrientation::right);
}

// An empty sidecar title must not erase the embedded one, while a field that is filled, here the
// keywords, is taken over.
TEST(PhotoMetadata, MergingDescriptiveKeepsEmbeddedTitleUnderAnEmptyOne) {
  PhotoMetadata m;
  m.descriptive.title = "Embedded";
  DescriptiveMetadata sidecar;
  sidecar.title = "";
  sidecar.keywords = {"Sea"};
  const PhotoMetadata merged = m.mergingDescriptive(sidecar);
  EXPECT_EQ(merged.descriptive.title, "Embedded");
  EXPECT_EQ(merged.descriptive.keywords, std::vector<std::string>{"Sea"});
  EXPECT_EQ(m.mergingDescriptive(nullopt), m);
}

TEST(PhotoMetadata, JsonRoundTripAndRequiredDescriptive) {
  PhotoMetadata m;
  m.cameraMake = "Canon";
  m.aperture = 2.8;
  m.iso = 640;
  // The fraction .12 is written with three digits as .120, and the instant stays in UTC: the
  // offset of 7200 travels in its own field and does not shift it.
  m.captureDate = *parseISO8601("2024-05-01T12:30:05.12Z");
  m.utcOffsetSeconds = 7200;
  m.orientation = PhotoOrientation::left;
  m.gps = GPSLocation{48.8584, -2.2945, -35};
  m.descriptive.title = "T";
  const Json j = m;
  EXPECT_EQ(j["orientation"], 8);
  EXPECT_EQ(j["captureDate"], "2024-05-01T12:30:05.120Z");
  EXPECT_FALSE(j.contains("lens"));
  EXPECT_EQ(j.get<PhotoMetadata>(), m);

  // The smallest object that can be read: it equals a default record, so missing optional keys
  // leave their fields absent.
  const PhotoMetadata only = parseJSON(R"({"descriptive":{"creators":[],"keywords":[]}})").get<PhotoMetadata>();
  EXPECT_EQ(only, PhotoMetadata{});
  EXPECT_THROW(parseJSON(R"({"iso":1})").get<PhotoMetadata>(), JsonError);
  EXPECT_THROW(parseJSON(R"({"orientation":9,"descriptive":{"creators":[],"keywords":[]}})").get<PhotoMetadata>(),
               JsonError);
  // A number that is not finite is refused, and what was built until then
  // is freed (the asan build's leak check).
  m.gps->altitude = std::numeric_limits<double>::infinity();
  EXPECT_THROW(Json{m}, JsonError);
  // The altitude is made finite again so that the next throw can only come from the aperture.
  m.gps->altitude = -35;
  m.aperture = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(Json{m}, JsonError);
}

}  // namespace
}  // namespace zelto
