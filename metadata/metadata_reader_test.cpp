/*
 * Checks the date parser, the mapping from property dictionaries to the record, and the readers
 * that open files. The parse tests build their dictionaries in memory, so they need no image. The
 * file tests work on a sample CR2 at the path given by the ZELTO_CR2_SAMPLE macro and are skipped
 * when it is absent, with exiftool as a second opinion on the values. What a test changes lives in
 * a TempDir, so the sample itself is only read, copied or linked.
 */
#include "metadata/metadata_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/location_reader.h"
#include "files/xmp_sidecar.h"
#include "metadata/xmp_descriptive.h"
#include "tests/support/command_output.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace MetadataReader;
using List = std::vector<PropertyItem>;

// The literal must be a valid ISO 8601 date, as the optional is dereferenced unchecked.
TimePoint utc(const char* iso) { return *parseISO8601(iso); }

// The instant is the clock reading minus the offset: 14:30:05 at +02:00 is 12:30:05 UTC. A bad
// sub-second or offset text is dropped on its own, while a bad date text loses the whole result.
TEST(ExifDate, DatesSubsecondsAndOffsets) {
  // The views point at string literals, which outlive the table. An empty `result` means that the
  // date must be rejected.
  struct Case {
    const char* date;
    std::optional<std::string_view> sub, offset;
    std::optional<ExifDate::Parsed> result;
  };
  // Sub-second digits are a decimal fraction: "050" is 0.05 s and "5" is 0.5 s. "-0530" is -(5 *
  // 3600 + 30 * 60) = -19800 s, which moves 14:30:05 on to 20:00:05 UTC. Text after a blank is
  // ignored (" extra"), but ".5" directly behind the seconds rejects the date.
  const Case cases[] = {
      {"2024:05:01 14:30:05", "12", "+02:00", ExifDate::Parsed{utc("2024-05-01T12:30:05.12Z"), 7200}},
      {"2024:05:01 14:30:05", std::nullopt, std::nullopt, ExifDate::Parsed{utc("2024-05-01T14:30:05Z"), {}}},
      {" 2024:05:01T14:30:05\t", "050", "Z", ExifDate::Parsed{utc("2024-05-01T14:30:05.05Z"), 0}},
      {"2024:05:01 14:30:05", "5", "-0530", ExifDate::Parsed{utc("2024-05-01T20:00:05.5Z"), -19800}},
      {"2024:05:01 14:30:05", "1a", "+15:00", ExifDate::Parsed{utc("2024-05-01T14:30:05Z"), {}}},
      {"2024:05:01 14:30:05", std::nullopt, "+9:00", ExifDate::Parsed{utc("2024-05-01T14:30:05Z"), {}}},
      {"2024:05:01 14:30:05", std::nullopt, "09:00", ExifDate::Parsed{utc("2024-05-01T14:30:05Z"), {}}},
      {"2024:05:01 14:30:05 extra", std::nullopt, "+05", ExifDate::Parsed{utc("2024-05-01T09:30:05Z"), 18000}},
      {"2024-05-01 14:30:05", std::nullopt, std::nullopt, std::nullopt},
      {"2024:05:01 14:30:05.5", std::nullopt, std::nullopt, std::nullopt},
      {"2024:05:01", std::nullopt, std::nullopt, std::nullopt},
      {"2024:13:01 00:00:00", std::nullopt, std::nullopt, std::nullopt},
      {"0000:01:01 00:00:00", std::nullopt, std::nullopt, std::nullopt},
      {"0001:01:01 00:00:00", std::nullopt, std::nullopt, std::nullopt},  // beyond the clock's range
      {"2024:01:01 24:00:00", std::nullopt, std::nullopt, std::nullopt},
      {"    :  :     :  :  ", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the date text is needed to tell which row failed.
    SCOPED_TRACE(c.date);
    EXPECT_EQ(ExifDate::parse(c.date, c.sub, c.offset), c.result);
  }
  // Blanks around the offset are accepted, and "-00:00" is a known offset of zero, not an absent
  // one.
  for (auto [text, seconds] : {std::pair{"+09:00", 32400}, std::pair{"-0530", -19800}, std::pair{"-00:00", 0},
                               std::pair{" +05 ", 18000}}) {
    EXPECT_EQ(ExifDate::parseOffset(text), seconds) << text;
  }
  // In order: empty, one digit, three digits, minute 60, no sign, and two Arabic-Indic digits,
  // which must not count as ASCII ones.
  for (const char* bad : {"", "+1", "+123", "+14:60", "0900", "+\u0669\u0669"}) {
    EXPECT_EQ(ExifDate::parseOffset(bad), std::nullopt) << bad;
  }
}

TEST(MetadataReaderParse, ExposureFallbacksIsoOrientation) {
  ImageProperties p;
  p.exif["ApertureValue"] = 4.0;
  // A number may arrive as text. The exposure time is 2 to the power of minus this value, so "8"
  // gives 1/256 s.
  p.exif["ShutterSpeedValue"] = std::string("8");
  p.exif["ISOSpeedRatings"] = List{400.0, 800.0};
  // 0 is outside the valid 1 to 8, so the top group gives no value and the 6 of the tiff group is
  // taken.
  p.top["Orientation"] = 0.0;
  p.tiff["Orientation"] = 6.0;
  p.tiff["Make"] = std::string("  ");
  // The explicit length keeps both NULs in the string; without it the constructor would stop at
  // the first and the trimming would go untested.
  p.tiff["Model"] = std::string("EOS\0\0", 5);
  PhotoMetadata m = parse(p);
  EXPECT_EQ(m.aperture, 4.0);
  EXPECT_EQ(m.shutterText(), "1/256 s");
  EXPECT_EQ(m.iso, 400);
  EXPECT_EQ(m.orientation, PhotoOrientation::right);
  EXPECT_EQ(m.cameraMake, std::nullopt);
  EXPECT_EQ(m.cameraModel, "EOS");

  // ApertureValue is still set, so this shows that FNumber comes first.
  p.exif["FNumber"] = 2.8;
  p.exif["ISOSpeedRatings"] = List{};
  p.top["Orientation"] = 3.0;
  // Infinity has no integer form, so the field must stay absent rather than be cast.
  p.exif["Flash"] = std::numeric_limits<double>::infinity();
  m = parse(p);
  EXPECT_EQ(m.aperture, 2.8);
  EXPECT_EQ(m.iso, std::nullopt);
  EXPECT_EQ(m.orientation, PhotoOrientation::down);
  EXPECT_EQ(m.flash, std::nullopt);
  // The f-number is 2^(value / 2): 5 gives 2^2.5 = 5.656854. The 4.0 used above maps to itself and
  // could not tell a conversion from a plain copy.
  EXPECT_NEAR(*parse({.exif = {{"ApertureValue", 5.0}}}).aperture, 5.656854, 1e-6);
  EXPECT_EQ(numberValue(std::string(" 1.5\t")), 1.5);
  EXPECT_EQ(numberValue(std::string("1,5")), std::nullopt);
  // Only blanks and tabs are trimmed from numbers, so a line break makes the text invalid, unlike
  // in `textValue`.
  EXPECT_EQ(numberValue(std::string("1.5\n")), std::nullopt);
}

// Date, sub-seconds and offset are each looked up on their own: here the date and its digits come
// from the digitized tags and the offset from the general OffsetTime.
TEST(MetadataReaderParse, CaptureTimeChainsAreIndependent) {
  ImageProperties p;
  p.exif["DateTimeDigitized"] = std::string("2024:05:01 14:30:05");
  p.tiff["DateTime"] = std::string("1999:01:01 00:00:00");
  p.exif["SubsecTimeDigitized"] = std::string("12");
  p.exif["OffsetTime"] = std::string("+02:00");
  PhotoMetadata m = parse(p);
  EXPECT_EQ(m.captureDate, utc("2024-05-01T12:30:05.12Z"));
  EXPECT_EQ(m.utcOffsetSeconds, 7200);
  // The original's offset outranks OffsetTime even though the date still comes from
  // DateTimeDigitized.
  p.exif["OffsetTimeOriginal"] = std::string("-05:00");
  EXPECT_EQ(parse(p).utcOffsetSeconds, -18000);
  // The valid tiff DateTime does not step in for an unparseable text, and without a capture date
  // the offset is dropped too.
  p.exif["DateTimeDigitized"] = std::string("garbage");
  m = parse(p);
  EXPECT_EQ(m.captureDate, std::nullopt);
  EXPECT_EQ(m.utcOffsetSeconds, std::nullopt);
}

// A latitude or longitude reference sets the sign whatever the number's own sign: -48.8584 with
// "N" becomes 48.8584. Without a reference the number's sign stands. Altitude differs: reference 1
// turns 35 into -35, but reference 0 leaves -35 negative.
TEST(MetadataReaderParse, Positions) {
  struct Case {
    PropertyDictionary gps;
    std::optional<GPSLocation> location;
  };
  const Case cases[] = {
      {{{"Latitude", 48.8584}, {"LatitudeRef", std::string("S")}, {"Longitude", 2.2945},
        {"LongitudeRef", std::string("w")}},
       GPSLocation{-48.8584, -2.2945, std::nullopt}},
      {{{"Latitude", -48.8584}, {"LatitudeRef", std::string("N")}, {"Longitude", 2.0}},
       GPSLocation{48.8584, 2.0, std::nullopt}},
      {{{"Latitude", 95.0}, {"Longitude", 2.0}}, std::nullopt},
      {{{"Latitude", 1.0}, {"Longitude", 181.0}}, std::nullopt},
      {{{"Latitude", 1.0}}, std::nullopt},
      {{{"Latitude", std::numeric_limits<double>::quiet_NaN()}, {"Longitude", 1.0}}, std::nullopt},
      {{{"Latitude", 1.0}, {"Longitude", 1.0}, {"Altitude", 35.0}, {"AltitudeRef", 1.0}}, GPSLocation{1, 1, -35.0}},
      {{{"Latitude", 1.0}, {"Longitude", 1.0}, {"Altitude", -35.0}, {"AltitudeRef", 0.0}}, GPSLocation{1, 1, -35.0}},
  };
  for (const Case& c : cases) EXPECT_EQ(gpsLocation(c.gps), c.location);
}

TEST(MetadataReaderParse, DescriptiveFromIptcWithTiffFallbacks) {
  ImageProperties p;
  p.iptc["Byline"] = List{std::string("  Ann "), std::string(""), std::string("Bo")};
  p.tiff["Artist"] = std::string("Tiff Artist");
  p.tiff["ImageDescription"] = std::string("From TIFF");
  // A comma does not split a keyword. Blanks around "|" are removed, "A|B" is then dropped as a
  // repeat of "a|b" regardless of case, and the number 7.0 becomes "7".
  p.iptc["Keywords"] = List{std::string("Red, White"), std::string(" a | b "), std::string("A|B"), 7.0};
  p.iptc["ObjectName"] = std::string("Title\0", 6);
  p.iptc["Province/State"] = std::string("Lazio");
  DescriptiveMetadata d = parse(p).descriptive;
  EXPECT_EQ(d.creators, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(d.caption, "From TIFF");
  EXPECT_EQ(d.keywords, (std::vector<std::string>{"Red, White", "a|b", "7"}));
  EXPECT_EQ(d.title, "Title");
  EXPECT_EQ(d.region, "Lazio");

  // A Byline that is present but empty still shuts out the tiff Artist; only a missing key lets
  // the fallback through.
  p.iptc["Byline"] = List{};
  EXPECT_TRUE(parse(p).descriptive.creators.empty());
  p.iptc.erase("Byline");
  EXPECT_EQ(parse(p).descriptive.creators, std::vector<std::string>{"Tiff Artist"});
}

TEST(MetadataReader, MissingAndNonImageFilesCannotBeOpened) {
  TempDir dir;
  const auto missing = dir.path() / "nope.CR2";
  try {
    read(missing);
    FAIL();
  } catch (const MetadataReadError& e) {
    // Equality compares the case and the path but not the description, so an empty one will do
    // here.
    EXPECT_EQ(e, MetadataReadError(MetadataReadError::Case::cannotOpen, missing, ""));
  }
  const auto text = dir.path() / "notes.jpg";
  std::ofstream(text) << "not an image";
  EXPECT_THROW(read(text), MetadataReadError);
}

// `args` is shell text, so callers must quote their paths. Trailing line breaks are removed so
// that an empty result can stand for a missing tool.
std::string exiftool(const std::string& args) {
  std::string out = commandOutput("exiftool " + args + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(MetadataReader, RealCR2AgreesWithExiftool) {
  const std::filesystem::path cr2 = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(cr2)) GTEST_SKIP() << "sample CR2 not installed";
  const PhotoMetadata m = read(cr2);
  // The "#" suffix asks for plain numbers instead of display text, and -j prints an array with one
  // object per file, hence the [0].
  const Json tool = parseJSON(exiftool("-j -Make -Model -LensModel -ISO# -ExposureTime# -FNumber# -FocalLength# "
                                       "-d '%Y-%m-%d %H:%M:%S' -DateTimeOriginal '" + cr2.string() + "'"))[0];
  EXPECT_EQ(m.cameraMake, tool["Make"]);
  EXPECT_EQ(m.cameraModel, tool["Model"]);
  EXPECT_EQ(m.lens, tool["LensModel"]);
  EXPECT_EQ(m.iso, tool["ISO"]);
  EXPECT_DOUBLE_EQ(*m.shutterSpeed, tool["ExposureTime"].get<double>());
  EXPECT_DOUBLE_EQ(*m.aperture, tool["FNumber"].get<double>());
  EXPECT_DOUBLE_EQ(*m.focalLength, tool["FocalLength"].get<double>());
  EXPECT_EQ(MetadataFormat::date(*m.captureDate, m.utcOffsetSeconds), tool["DateTimeOriginal"]);
  EXPECT_EQ(m.shutterText(), "1/400 s");
  EXPECT_EQ(m.apertureText(), "f/22");
  EXPECT_EQ(m.dimensionsText(), "3504 \u00D7 2336");
  EXPECT_EQ(m.orientation, PhotoOrientation::up);
}

TEST(MetadataReader, MetadataBeyondTheFileHeadIsStillRead) {
  const std::filesystem::path cr2 = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(cr2) || exiftool("-ver").empty()) GTEST_SKIP() << "sample CR2 or exiftool missing";
  TempDir dir;
  const auto photo = dir.path() / "IMG.CR2";
  // exiftool rewrites this file in place, so it must be a copy and not a link to the sample.
  std::filesystem::copy_file(cr2, photo);
  const auto text = dir.path() / "description.txt";
  std::ofstream(text) << std::string(700000, 'x');
  // A long description pushes the artist's text far past the first 512 KiB.
  exiftool("-q -overwrite_original '-ImageDescription<=" + text.string() + "' -Artist=Someone '" + photo.string() + "'");
  const PhotoMetadata m = read(photo);
  EXPECT_EQ(m.descriptive.creators, std::vector<std::string>{"Someone"});
  EXPECT_EQ(m.descriptive.caption.value_or("").size(), 700000u);
  EXPECT_EQ(m.lens, "EF-S18-55mm f/3.5-5.6");
}

TEST(MetadataReader, SidecarDescriptiveWinsOverTheFile) {
  const std::filesystem::path cr2 = ZELTO_CR2_SAMPLE;
  if (!std::filesystem::exists(cr2)) GTEST_SKIP() << "sample CR2 not installed";
  TempDir dir;
  const auto photo = dir.path() / "IMG.CR2";
  std::filesystem::create_symlink(cr2, photo);
  MetadataEdit e;
  e.title = TextChange::set("From the sidecar");
  XMPDescriptive::writeSidecar(photo, e);
  EXPECT_EQ(readWithSidecar(photo).descriptive.title, "From the sidecar");
  // Camera fields still come from the photo; only the descriptive part is merged.
  EXPECT_EQ(readWithSidecar(photo).cameraModel, "Canon EOS 30D");
  // A sidecar that is present but malformed must throw, not quietly fall back to the embedded
  // metadata.
  std::ofstream(XMPDescriptive::sidecarURL(photo)) << "<x>broken";
  EXPECT_THROW(readWithSidecar(photo), SidecarError);
}

// A photo's name that has become a named pipe, or a link to a device, fails
// both readers of its metadata at once: neither waits for a writer to come
// nor reads a device without end.
TEST(MetadataReaderTest, APhotoThatIsNoRegularFileFailsAtOnce) {
  TempDir dir;
  const SpecialFiles special(dir.path(), ".cr2");
  EXPECT_TRUE(special.readsEndAtOnce([](const std::filesystem::path& photo) {
    EXPECT_THROW(read(photo), MetadataReadError);
    // This reader reports failure through a flag where `read` throws.
    EXPECT_FALSE(LocationReader::read(photo).readable);
  }));
}

}  // namespace
}  // namespace zelto
