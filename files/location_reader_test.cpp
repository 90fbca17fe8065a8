/*
 * Checks the rules that turn photo metadata into a location, first on hand-built dictionaries and
 * then on files. The GPS and place tests call `location`, `text` and `number` directly, so no
 * image is needed. The last test writes a small DNG into a temporary folder and goes through
 * `read`, first without and then with an XMP sidecar beside it.
 */
#include "files/location_reader.h"

#include <gtest/gtest.h>

#include "raw/testing/tiff_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

using namespace LocationReader;

// The absent IPTC dictionary keeps place texts out of the result, so only the GPS rules act.
ImageLocation gpsOnly(PropertyDictionary gps) { return location({std::move(gps), std::nullopt}); }

TEST(LocationReaderTest, HemispheresAndAltitude) {
  struct Case {
    PropertyDictionary gps;
    std::optional<double> lat, lon, alt;
  };
  // A hemisphere reference decides the sign whatever the sign of the number: -48.85 with "N"
  // becomes 48.85. An altitude reference of 1 turns 35 into -35, while 0 leaves -35 as it is. A
  // missing or out-of-range half (95 degrees) drops the whole position, altitude included, and so
  // does the pair 0, 0. Text is trimmed before parsing, but a decimal comma is refused.
  const std::vector<Case> cases = {
      {{{"Latitude", 48.85}, {"LatitudeRef", "S"}, {"Longitude", 2.35}, {"LongitudeRef", "W"}}, -48.85, -2.35, {}},
      {{{"Latitude", -48.85}, {"LatitudeRef", "N"}, {"Longitude", 2.35}}, 48.85, 2.35, {}},
      {{{"Latitude", 48.85}, {"LatitudeRef", "South"}, {"Longitude", 2.35}, {"LongitudeRef", "e"}}, -48.85, 2.35, {}},
      {{{"Latitude", 48.85}, {"LatitudeRef", "s"}, {"Longitude", 2.35}}, -48.85, 2.35, {}},
      {{{"Latitude", 1.0}, {"Longitude", 2.0}, {"Altitude", 35.0}, {"AltitudeRef", 1.0}}, 1, 2, -35},
      {{{"Latitude", 1.0}, {"Longitude", 2.0}, {"Altitude", -35.0}, {"AltitudeRef", 0.0}}, 1, 2, -35},
      {{{"Latitude", 1.0}, {"Longitude", 2.0}, {"Altitude", 35.0}}, 1, 2, 35},
      {{{"Latitude", 1.0}, {"Altitude", 35.0}}, {}, {}, {}},
      {{{"Latitude", 0.0}, {"Longitude", 0.0}, {"Altitude", 5.0}}, {}, {}, {}},
      {{{"Latitude", 95.0}, {"Longitude", 2.0}}, {}, {}, {}},
      {{{"Latitude", " 12.5\t"}, {"Longitude", 2.0}}, 12.5, 2, {}},
      {{{"Latitude", "12,5"}, {"Longitude", 2.0}}, {}, {}, {}},
  };
  // The row index is printed with a failure, counted from 0.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto loc = gpsOnly(cases[i].gps);
    EXPECT_EQ(loc.latitude, cases[i].lat) << i;
    EXPECT_EQ(loc.longitude, cases[i].lon) << i;
    EXPECT_EQ(loc.altitude, cases[i].alt) << i;
  }
}

TEST(LocationReaderTest, PlaceNames) {
  auto place = [](PropertyDictionary iptc) { return location({std::nullopt, std::move(iptc)}).place; };
  EXPECT_EQ(place({{"City", "Paris"}, {"CountryName", "France"}}), "Paris, France");
  EXPECT_EQ(place({{"City", "Paris"}, {"ProvinceState", "paris"}}), "Paris");
  // The explicit length 6 carries the trailing NUL into the string; built from the literal alone
  // it would end before it.
  EXPECT_EQ(place({{"City", std::string("Paris\0", 6)}}), "Paris");
  EXPECT_EQ(place({}), std::nullopt);
  EXPECT_EQ(text(PropertyValue{3.5}), "3.5");
  EXPECT_EQ(number(PropertyValue{std::monostate{}}), std::nullopt);
}

TEST(LocationReaderTest, FilesAndSidecarPlaces) {
  TempDir dir;
  writeTestFile(dir.path() / "notes.dng", "just text");
  // The extension does not make a file an image: plain text named .dng is unreadable.
  EXPECT_EQ(read(dir.path() / "notes.dng"), Outcome::unreadable());
  DngOptions o;
  writeTestFile(dir.path() / "plain.dng", makeDng(o));
  const auto plain = read(dir.path() / "plain.dng");
  EXPECT_TRUE(plain.readable);
  // A readable photo without metadata gives an empty location, which is a different outcome from
  // an unreadable file.
  EXPECT_EQ(plain.value, ImageLocation{});
  EXPECT_FALSE(plain.location());
  writeTestFile(dir.path() / "plain.xmp",
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                "<rdf:Description xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Lyon\" "
                "photoshop:Country=\"France\"/></rdf:RDF></x:xmpmeta>");
  // The sidecar is found by the shared stem "plain", and a place alone is enough for `location()`
  // to return a value.
  EXPECT_EQ(read(dir.path() / "plain.dng").location()->place, "Lyon, France");
}

}  // namespace
}  // namespace zelto
