/*
 * Checks that both recipe stores return what was saved, and how each treats an unedited recipe.
 * The in-memory store forgets such a recipe, while the catalog store may keep a row for it. The
 * catalog tests run on a database file in a temporary home made for each test.
 */
#include "app/develop/recipe_store.h"

#include <gtest/gtest.h>

#include "platform/core/json.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

EditRecipe edited() {
  EditRecipe r = EditRecipe::defaultRecipe();
  r.exposure = 0.7f;
  r.tone.contrast = 12;
  return r;
}

TEST(InMemoryRecipeStore, KeepsOnlyEditedRecipes) {
  InMemoryRecipeStore store;
  store.save(edited(), ImageID{1});
  EXPECT_EQ(store.load(ImageID{1}), edited());
  // Both the plain and the default recipe count as unedited, so saving either one removes the
  // entry.
  store.save(EditRecipe::plainRecipe(), ImageID{1});
  EXPECT_EQ(store.load(ImageID{1}), std::nullopt);
  store.save(edited(), ImageID{2});
  store.save(EditRecipe::defaultRecipe(), ImageID{2});
  EXPECT_EQ(store.count(), 0u);
}

struct CatalogStoreCase : ::testing::Test {
  TempHome home;
  std::shared_ptr<CatalogStore> catalog = std::make_shared<CatalogStore>(home.path() / "catalog.sqlite");
  CatalogRecipeStore store{catalog};
  // Must stay declared after catalog: members are initialised in order, and add() already inserts
  // into the catalog.
  ImageID photo = add("/photos/a.raw");

  ImageID add(const std::string& path) {
    NewImage n;
    n.absolutePath = path;
    n.contentHash = path;
    catalog->insertImages({n});
    // Uses the image count as the new id, which holds while images are only added, one at a time,
    // to a fresh catalog.
    return ImageID{catalog->imageCount()};
  }
};

TEST_F(CatalogStoreCase, RoundTripsAndTheDefaultRecipeExactly) {
  EXPECT_EQ(store.load(photo), std::nullopt) << "no version row";
  store.save(edited(), photo);
  EXPECT_EQ(store.load(photo), edited());
  const VersionID master = catalog->ensureDefaultVersion(photo);
  catalog->addSnapshot(master, "keep the row", edited());  // a row that stays after an identity save
  store.save(EditRecipe::defaultRecipe(), photo);
  // The row holds the plain recipe, yet load returns the default one, because loading converts the
  // stored form back.
  EXPECT_EQ(store.load(photo), EditRecipe::defaultRecipe());
  EXPECT_EQ(catalog->storedRecipeJSON(photo), EditRecipe::plainRecipe().encodedJSON())
      << "the default recipe is stored as the plain one";
}

TEST_F(CatalogStoreCase, UnreadableRecipesFailWithTheirOwnErrorAndStayUntouched) {
  struct Case {
    const char* name;
    std::string json;
    bool newer;
  };
  const Case cases[] = {{"newer schema", R"({"schemaVersion":2,"exposure":1})", true},
                        {"damaged", R"({"schemaVersion":1,"exposure":"bright"})", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageID id = add(std::string("/photos/") + c.name);
    catalog->saveStoredRecipe(StoredRecipe{c.json, 42, false}, id);
    if (c.newer) {
      EXPECT_THROW(store.load(id), RecipeError);
    } else {
      EXPECT_THROW(store.load(id), JsonError);
    }
    // A failed load must not rewrite the row, so the text is compared with what was put in.
    EXPECT_EQ(catalog->storedRecipeJSON(id), c.json);
  }
}

}  // namespace
}  // namespace zelto
