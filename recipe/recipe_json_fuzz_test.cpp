// Mutated stored recipes: each decodes or is refused with JsonError or
// RecipeError, and every recipe that decodes can be stored again.
#include <gtest/gtest.h>

#include "recipe/edit_recipe.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

TEST(RecipeJsonFuzz, MutatedRecipesDecodeAndStoreAgainOrAreRefused) {
  EditRecipe full;
  full.exposure = 0.7f;
  const std::string seeds[] = {EditRecipe().encodedJSON(), full.encodedJSON(),
                               R"({"schemaVersion":1,"exposure":3.4028235e+38,"contrast":-1e-45})"};
  fuzz::run("recipe-json", {std::begin(seeds), std::end(seeds)}, 3000, [](const std::string& in) {
    EditRecipe r;
    try {
      r = EditRecipe::decodedJSON(in);
    } catch (const JsonError&) {
      return;
    } catch (const RecipeError&) {
      return;
    }
    const std::string stored = r.encodedJSON();  // a decoded recipe is always storable
    EXPECT_EQ(EditRecipe::decodedJSON(stored).encodedJSON(), stored);
  });
}

}  // namespace
}  // namespace zelto
