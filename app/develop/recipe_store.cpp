// app/develop/recipe_store.cpp: the in-memory and the catalog recipe stores.
#include "app/develop/recipe_store.h"

namespace zelto {

std::optional<EditRecipe> InMemoryRecipeStore::load(ImageID id) {
  std::lock_guard g(lock_);
  auto it = recipes_.find(id);
  if (it == recipes_.end()) return std::nullopt;
  return it->second;
}

void InMemoryRecipeStore::save(const EditRecipe& recipe, ImageID id) {
  std::lock_guard g(lock_);
  // Erasing keeps unedited photos out of the map, so count() is the number of edited ones and load
  // returns none for the rest.
  if (recipe.isDefault()) {
    recipes_.erase(id);
  } else {
    recipes_[id] = recipe;
  }
}

std::size_t InMemoryRecipeStore::count() const {
  std::lock_guard g(lock_);
  return recipes_.size();
}

std::optional<EditRecipe> CatalogRecipeStore::load(ImageID id) {
  std::optional<std::string> json = catalog_->storedRecipeJSON(id);
  if (!json) return std::nullopt;
  // Decoding errors are not caught here; a recipe that cannot be read reaches the caller as an
  // exception, not as "no recipe".
  return EditRecipe::decodedJSON(*json).loadedForm();
}

void CatalogRecipeStore::save(const EditRecipe& recipe, ImageID id) {
  catalog_->saveStoredRecipe(CatalogStore::storedForm(recipe), id);
}

}  // namespace zelto
