/*
 * Checks an id's text form, its JSON form in both directions and its use as a hash key.
 */
#include "photo/image_id.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zelto {
namespace {

TEST(ImageID, TextAndJSONForms) {
  EXPECT_EQ(ImageID{42}.description(), "img42");
  EXPECT_EQ(ImageID{0}.description(), "img0");
  EXPECT_EQ(ImageID{-5}.description(), "img-5");
  EXPECT_EQ(dumpJSON(Json(ImageID{7})), "7");
  EXPECT_EQ(parseJSON("7").get<ImageID>(), ImageID{7});
  for (const char* bad : {"\"7\"", "7.5", "{\"rawValue\":7}", "null"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)parseJSON(bad).get<ImageID>(), JsonError);
  }
  // The repeated 1 collapses only because hash and equality agree, leaving two ids.
  std::unordered_set<ImageID> ids{ImageID{1}, ImageID{1}, ImageID{2}};
  EXPECT_EQ(ids.size(), 2u);
}

}  // namespace
}  // namespace zelto
