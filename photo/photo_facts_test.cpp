/*
 * Checks the values derived from a path and capture date, equality together with hashing, and the
 * JSON form in both directions, including input that must be refused.
 */
#include "photo/photo_facts.h"

#include <unordered_set>

#include <gtest/gtest.h>

namespace zelto {
namespace {

// Initialises by position, so the values must follow the order in which PhotoFacts declares its
// fields.
PhotoFacts bare(std::string path) {
  return PhotoFacts{std::nullopt,
                    std::move(path),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    0,
                    PhotoFacts::Flag::none};
}

TEST(PhotoFacts, DerivedValues) {
  struct Case {
    std::string path, extension, folder;
  };
  // Covers a name without a dot, a leading dot, two dots (only "GZ" counts), a file directly under
  // "/" and a bare name without a folder.
  const Case cases[] = {{"/Cards/A/IMG_0001.CR3", "cr3", "/Cards/A"},
                        {"/a/b/photo", "", "/a/b"},
                        {"/a/b/PHOTO.NEF", "nef", "/a/b"},
                        {"/a/.hidden", "", "/a"},
                        {"/x.tar.GZ", "gz", "/"},
                        {"IMG.JPG", "jpg", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(bare(c.path).fileExtension(), c.extension);
    EXPECT_EQ(bare(c.path).folderPath(), c.folder);
  }
  PhotoFacts f = bare("/x.nef");
  EXPECT_EQ(f.minuteOfDay(TimeZone::utc), std::nullopt);
  // 14 * 60 + 5 is 845; the 59 seconds are dropped, not rounded up. The later 23:59 gives 23 * 60
  // + 59 = 1439, the largest result.
  f.captureDate = *parseISO8601("2026-10-10T14:05:59Z");
  EXPECT_EQ(f.minuteOfDay(TimeZone::utc), 845);
  f.captureDate = *parseISO8601("2026-10-10T23:59:00Z");
  EXPECT_EQ(f.minuteOfDay(TimeZone::utc), 1439);
}

TEST(PhotoFacts, EqualityAndHashCoverEveryField) {
  PhotoFacts a = bare("/x.nef");
  PhotoFacts b = a;
  EXPECT_EQ(a, b);
  b.flag = PhotoFacts::Flag::pick;
  EXPECT_NE(a, b);
  // Undoes the flag change, so that make alone makes the next comparison differ.
  b = a;
  b.make = "";
  EXPECT_NE(a, b);  // absent and present-but-empty differ
  // The second element equals a and must hash alike to be recognised as a duplicate, so three
  // values leave two.
  std::unordered_set<PhotoFacts> set{a, bare("/x.nef"), b};
  EXPECT_EQ(set.size(), 2u);
}

TEST(PhotoFacts, JSONForm) {
  // The keys come out in alphabetical order, not in the order to_json sets them, and absent fields
  // leave no trace.
  EXPECT_EQ(dumpJSON(Json(bare("/x.nef"))), R"({"flag":"none","path":"/x.nef","rating":0})");

  // Fills every field, so the round trip below would show one lost in either direction. The 250 ms
  // make the date take the form with milliseconds.
  PhotoFacts full{ImageID{7}, "/C/a.cr3",
                  "Canon",    "EOS R5",
                  "RF 50",    400,
                  0.004,      1.8,
                  50.0,       *parseISO8601("2026-10-10T07:15:00.250Z"),
                  4,          PhotoFacts::Flag::reject};
  Json j = full;
  EXPECT_EQ(j["id"], 7);
  EXPECT_EQ(j["captureDate"], "2026-10-10T07:15:00.250Z");
  EXPECT_EQ(j.get<PhotoFacts>(), full);

  // A null make reads as absent, and the unknown key x is ignored.
  PhotoFacts pick = parseJSON(R"({"path":"/x.nef","rating":0,"flag":"pick","make":null,"x":1})")
                        .get<PhotoFacts>();
  EXPECT_EQ(pick.flag, PhotoFacts::Flag::pick);
  EXPECT_FALSE(pick.make || pick.id || pick.captureDate);

  // In turn: an unknown flag, a missing rating, a fractional rating, an id and an ISO given as
  // text, a date that does not parse, and an array in place of the object.
  for (const char* bad :
       {R"({"path":"/x.nef","rating":0,"flag":"maybe"})", R"({"path":"/x.nef","flag":"pick"})",
        R"({"path":"/x.nef","rating":1.5,"flag":"pick"})",
        R"({"path":"/x.nef","rating":0,"flag":"pick","id":"7"})",
        R"({"path":"/x.nef","rating":0,"flag":"pick","iso":"400"})",
        R"({"path":"/x.nef","rating":0,"flag":"pick","captureDate":"today"})", R"([1])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)parseJSON(bad).get<PhotoFacts>(), JsonError);
  }
}

}  // namespace
}  // namespace zelto
