// app/develop/recipe_store.h: where the editor reads and writes a photo's recipe.
//
// `RecipeStore` keeps the editing machinery apart from the catalog. Both
// members block and are safe from any thread; the develop model calls them
// on the worker pool, never on the GUI thread. After a successful `save`,
// `load` of the same photo returns a recipe equal to the one saved, or none
// when the saved recipe was an unedited one (`EditRecipe::isDefault`).
//
// `InMemoryRecipeStore` keeps edited recipes in a map under its own lock and
// never fails; it is the store the model starts with. `CatalogRecipeStore`
// keeps each photo's recipe as the recipe of its default version in the
// catalog and passes every error through: `RecipeError` for a recipe
// written by a newer version, `JsonError` for damaged text, the database's
// errors.
//
// Example:
//   CatalogRecipeStore store(catalog);
//   store.save(recipe, id);
//   std::optional<EditRecipe> back = store.load(id);   // == recipe
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "catalog/catalog_store.h"
#include "photo/image_id.h"
#include "recipe/edit_recipe.h"

namespace zelto {

class RecipeStore {
 public:
  virtual ~RecipeStore() = default;
  /// The photo's stored recipe in its loaded form; none when it has none.
  virtual std::optional<EditRecipe> load(ImageID id) = 0;
  /// Stores `recipe` as the photo's recipe (an unedited one removes it).
  virtual void save(const EditRecipe& recipe, ImageID id) = 0;
};

class InMemoryRecipeStore final : public RecipeStore {
 public:
  std::optional<EditRecipe> load(ImageID id) override;
  void save(const EditRecipe& recipe, ImageID id) override;
  std::size_t count() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<ImageID, EditRecipe> recipes_;
};

class CatalogRecipeStore final : public RecipeStore {
 public:
  explicit CatalogRecipeStore(std::shared_ptr<CatalogStore> catalog) : catalog_(std::move(catalog)) {}
  /// The default version's recipe (default first, then by id), decoded and
  /// in its loaded form; none without a version row.
  std::optional<EditRecipe> load(ImageID id) override;
  /// Writes the storage form as the default version's recipe, with its
  /// hash, the time and its identity flag.
  void save(const EditRecipe& recipe, ImageID id) override;
  const std::shared_ptr<CatalogStore>& catalog() const { return catalog_; }

 private:
  std::shared_ptr<CatalogStore> catalog_;
};

}  // namespace zelto
