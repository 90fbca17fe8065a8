/*
 * Checks the stored policy texts in both directions and the numbering of taken names, using a set
 * of strings in place of a folder.
 */
#include "export/naming/collision_policy.h"

#include <gtest/gtest.h>

#include <set>

namespace zelto {
namespace {

TEST(CollisionPolicy, StoredTextIsExact) {
  for (CollisionPolicy p : allCollisionPolicies) {
    EXPECT_EQ(collisionPolicyFromString(toString(p)), p);
    EXPECT_EQ(Json(p).get<CollisionPolicy>(), p);
  }
  EXPECT_EQ(collisionPolicyFromString("rename"), CollisionPolicy::rename);
  EXPECT_EQ(collisionPolicyFromString("Rename"), std::nullopt);
  EXPECT_THROW(Json("Rename").get<CollisionPolicy>(), JsonError);
  // A number must fail with the same JsonError as a wrong text, not with the JSON library's own
  // type error.
  EXPECT_THROW(Json(1).get<CollisionPolicy>(), JsonError);
}

TEST(CollisionPolicy, UniqueNameNumbersBeforeTheExtension) {
  struct Case { std::string name; std::set<std::string> taken; std::string out; };
  // The rows cover the edges of the extension split: several dots, no dot, and a dot in first or
  // last place.
  const Case cases[] = {
      {"a.jpg", {}, "a.jpg"},
      {"a.jpg", {"a.jpg", "a-1.jpg"}, "a-2.jpg"},
      {"IMG_0001.jpg", {"IMG_0001.jpg"}, "IMG_0001-1.jpg"},
      {"README", {"README"}, "README-1"},
      {"x.tar.gz", {"x.tar.gz"}, "x.tar-1.gz"},
      {".hidden", {".hidden"}, ".hidden-1"},
      {"dot.", {"dot."}, "dot.-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uniqueName(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; }), c.out);
  }
}

}  // namespace
}  // namespace zelto
