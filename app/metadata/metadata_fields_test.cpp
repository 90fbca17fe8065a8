/*
 * Checks the Qt-free rules of the info panel on small literal inputs, with no files, catalog or
 * event loop. The editor tests start from the photo built by loaded() and look at the edit that
 * comes out of makeEdit in its single and batch forms. The others feed hand-made structs to the
 * formatting functions and compare whole rows, texts or location blocks. Several tests alter one
 * struct step by step, so the order of their statements matters.
 */
#include "app/metadata/metadata_fields.h"

#include <gtest/gtest.h>

namespace zelto {
namespace {

DescriptiveMetadata loaded() {
  DescriptiveMetadata d;
  d.title = "Harbour";
  d.caption = " Boats at dawn ";
  d.creators = {"Ann Lee", "Bo"};
  d.keywords = {"Sea", "Places|Portugal"};
  return d;
}

TEST(MetadataFields, FillingAndSingleFormEdit) {
  const DescriptiveMetadata d = loaded();
  EditorFields f = fillFields(d);
  EXPECT_EQ(f, (EditorFields{"Harbour", " Boats at dawn ", "Ann Lee", "", "Sea, Places|Portugal"}));

  // Untouched fields change nothing, except a loaded value with blanks around it.
  MetadataEdit e = makeEdit(f, d, false);
  EXPECT_EQ(e.title, std::nullopt);
  EXPECT_EQ(e.caption, TextChange::set("Boats at dawn"));
  EXPECT_EQ(e.creator, std::nullopt);
  EXPECT_EQ(e.copyright, std::nullopt);
  EXPECT_TRUE(e.appendKeywords.empty());
  EXPECT_TRUE(e.removeKeywords.empty());

  // Two blanks trim to nothing while "Harbour" was loaded, so the result is a clear and not the
  // absence of a change.
  f.title = "  ";
  f.copyright = " © Ann ";
  // Uses three things at once: a semicolon and a line feed as separators, other letter case, and
  // blanks around the level bar. After normalising, only "Birds" has a key the photo lacks.
  f.keywords = "sea; Birds\nplaces | portugal";
  e = makeEdit(f, d, false);
  EXPECT_EQ(e.title, TextChange::clear());
  EXPECT_EQ(e.copyright, TextChange::set("© Ann"));
  EXPECT_EQ(e.appendKeywords, std::vector<std::string>{"Birds"});
  EXPECT_TRUE(e.removeKeywords.empty()) << "the same keywords in another letter case";
  // The removed keywords come back in the photo's order and spelling, since the loop in makeEdit
  // walks the original list.
  f.keywords = "Birds";
  EXPECT_EQ(makeEdit(f, d, false).removeKeywords, (std::vector<std::string>{"Sea", "Places|Portugal"}));
}

TEST(MetadataFields, BatchFormOnlySetsAndAppends) {
  EditorFields f;
  f.creator = " Bo ";
  f.keywords = "Sea";
  const MetadataEdit e = makeEdit(f, loaded(), true);
  EXPECT_EQ(e.title, std::nullopt) << "an empty field is never cleared in a batch";
  EXPECT_EQ(e.creator, TextChange::set("Bo"));
  // loaded() already holds "Sea", yet it is appended: the batch form does not compare keywords
  // with the photo.
  EXPECT_EQ(e.appendKeywords, std::vector<std::string>{"Sea"});
  EXPECT_TRUE(e.removeKeywords.empty());
  EXPECT_TRUE(makeEdit(EditorFields{}, loaded(), true).isEmpty());
}

TEST(MetadataFields, KeywordTexts) {
  struct Case { const char* text; std::vector<std::string> keywords; };
  // The third text is separators and blanks only and must give no keywords; the fourth shows that
  // the first spelling of a repeated keyword is the one kept.
  const Case cases[] = {
      {"one,two;three\nfour", {"one", "two", "three", "four"}},
      {" Places | Portugal |  Lisbon ", {"Places|Portugal|Lisbon"}},
      {",;\n , ", {}},
      {"Sea, sea, SEA", {"Sea"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseKeywords(c.text), c.keywords);
  }
}

TEST(MetadataFields, MessagesAndExposureSummary) {
  EXPECT_EQ(applyMessage(1, 0, "", ""), "Updated 1 photo.");
  EXPECT_EQ(applyMessage(3, 0, "", ""), "Updated 3 photos.");
  EXPECT_EQ(applyMessage(3, 1, "IMG_2.CR2", "Permission denied"), "1 of 3 failed: IMG_2.CR2: Permission denied");

  struct Case { float shutter, aperture, iso; const char* text; };
  // The second case leaves aperture and ISO at zero, so their parts and the blanks before them
  // vanish. In the third, the ISO is cut to a whole number, not rounded up to 6401.
  const Case cases[] = {
      {0.004f, 2.8f, 100, "1/250 s  f/2.8  ISO 100"},
      {2.0f, 0, 0, "2.0 s"},
      {0.125f, 11, 6400.9f, "1/8 s  f/11.0  ISO 6400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RawMetadata m;
    m.shutter = c.shutter;
    m.aperture = c.aperture;
    m.iso = c.iso;
    EXPECT_EQ(exposureSummary(m), c.text);
  }
}

TEST(MetadataFields, SectionsHideRowsWithoutValues) {
  PhotoMetadata m;
  m.cameraMake = "Canon";
  // The model already begins with the make, and the expected row shows that "Canon" is not put
  // before it again.
  m.cameraModel = "Canon EOS R5";
  // 16 has its lowest bit clear and 25, used further down, has it set; in Exif that bit tells
  // whether the flash fired.
  m.flash = 16;
  auto sections = infoSections(m);
  ASSERT_EQ(sections.size(), 2u) << "a section without rows is left out, heading and all";
  EXPECT_EQ(sections[0].title, "CAMERA");
  EXPECT_EQ(sections[0].rows, (std::vector<InfoRow>{{"Camera", "Canon EOS R5"}}));  // no "Lens" row
  EXPECT_EQ(sections[1].title, "EXPOSURE");
  EXPECT_EQ(sections[1].rows, (std::vector<InfoRow>{{"Flash", "Flash did not fire"}}));
  m.flash = 25;
  EXPECT_EQ(infoSections(m)[1].rows[0].value, "Flash fired");
  // The flash was the only exposure value, so taking it away removes the whole section.
  m.flash.reset();
  ASSERT_EQ(infoSections(m).size(), 1u);
  EXPECT_EQ(infoSections(m)[0].title, "CAMERA");
}

// What the import read into the catalog shows where the file's own reading
// has nothing (a KDC's exposure, a DNG without a camera name); what the
// file gives wins.
TEST(MetadataFields, CatalogFactsFillWhatTheFileLeavesOut) {
  PhotoFacts kdc;
  kdc.make = "Kodak";
  kdc.model = "EasyShare Z980";
  kdc.iso = 84;
  kdc.shutter = 1.0 / 230;
  kdc.aperture = 6.2;
  kdc.focalLength = 37;
  PhotoMetadata fromFile;
  fromFile.cameraMake = "Kodak";
  fromFile.cameraModel = "EasyShare Z980";
  fromFile.aperture = 0;  // an unreadable maker note's placeholder
  std::vector<InfoSection> sections = infoSections(withCatalogFacts(fromFile, kdc));
  // Camera and exposure only: neither struct holds pixel dimensions, a capture date or a position,
  // so IMAGE has no rows.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].title, "EXPOSURE");
  EXPECT_EQ(sections[1].rows, (std::vector<InfoRow>{
                                  {"Focal length", "37 mm"}, {"Aperture", "f/6.2"}, {"Shutter", "1/230 s"}, {"ISO", "ISO 84"}}));

  PhotoFacts dng;
  dng.make = "Blackmagic";
  dng.model = "Pocket Cinema Camera 4K";
  PhotoMetadata blank;
  // An empty model counts as a gap just like the absent make, so both names come from the catalog;
  // the dimensions below supply the second section, IMAGE.
  blank.cameraModel = "";
  blank.pixelWidth = 4096;
  blank.pixelHeight = 2160;
  sections = infoSections(withCatalogFacts(blank, dng));
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].rows, (std::vector<InfoRow>{{"Camera", "Blackmagic Pocket Cinema Camera 4K"}}));

  PhotoMetadata own;
  own.iso = 200;
  own.lens = "EF 50mm";
  EXPECT_EQ(withCatalogFacts(own, kdc).iso, 200) << "the file's value wins";
  EXPECT_EQ(withCatalogFacts(own, kdc).lens, "EF 50mm");
  EXPECT_EQ(withCatalogFacts(own, PhotoFacts{}), own) << "an empty catalog row changes nothing";
}

TEST(MetadataFields, LocationBlockTextsAndActions) {
  PhotoMetadata withGPS;
  withGPS.gps = GPSLocation{38.7223, -9.1393, std::nullopt};
  PhotoMetadata atZero;
  // The negative zero checks that the position is compared by value and not by its sign.
  atZero.gps = GPSLocation{0, -0.0, std::nullopt};
  const ImageLocation stored{38.7223, -9.1393, std::nullopt, "Lisbon, Portugal"};

  EXPECT_EQ(coordinateText({38.7223, -9.1393}), "38.722300, -9.139300");
  EXPECT_EQ(coordinate(atZero, stored), (Coordinate{38.7223, -9.1393})) << "0, 0 is no position";
  EXPECT_EQ(placeText(atZero, stored), "Lisbon, Portugal");
  // From here on atZero has a place of its own, which outranks the catalog's although its position
  // is still refused.
  atZero.descriptive.city = "Porto";
  EXPECT_EQ(placeText(atZero, stored), "Porto") << "the file's place fields first";
  // The line feed turns into a blank and the three trailing bytes disappear, so cleaning also
  // covers places read from the file.
  atZero.descriptive.city = "Por\nto\xe2\x80\xae";
  EXPECT_EQ(placeText(atZero, stored), "Por to");
  // A place a catalog kept from before places were cleaned on every write.
  const ImageLocation dirty{38.7223, -9.1393, std::nullopt, "Lis\nboa\x07"};
  EXPECT_EQ(placeText(std::nullopt, dirty), "Lis boa");

  EXPECT_EQ(geoURI({38.7223, -9.1393}), "geo:38.722300,-9.139300");
  EXPECT_EQ(geoURI({-0.5, 180}), "geo:-0.500000,180.000000");

  using K = LocationBlock::Kind;
  EXPECT_EQ(locationBlock(true, 1, 1, withGPS, std::nullopt), (LocationBlock{K::map, std::nullopt}));
  EXPECT_EQ(locationBlock(true, 1, 1, PhotoMetadata{}, stored), (LocationBlock{K::map, "38.722300, -9.139300"}));
  // Same photo and same position as in the line above: with the information hidden, the map gives
  // way to the place.
  EXPECT_EQ(locationBlock(false, 1, 1, PhotoMetadata{}, stored), (LocationBlock{K::place, std::nullopt}));
  EXPECT_EQ(locationBlock(true, 2, 1, PhotoMetadata{}, stored), LocationBlock{}) << "another photo is loaded";
  // The ids match, but with neither a position nor a place there is nothing to show.
  EXPECT_EQ(locationBlock(true, 1, 1, PhotoMetadata{}, std::nullopt), LocationBlock{});

  EXPECT_EQ(placeSuggestionText({"Lisbon, Portugal", 1234}), "Lisbon, Portugal  (1234)");
  EXPECT_EQ(findPhotosTitle("Lisbon, Portugal"), "Find Photos From \u201CLisbon, Portugal\u201D");
}

}  // namespace
}  // namespace zelto
