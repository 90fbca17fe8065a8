// Damaged catalog files: a catalog file with mutated bytes opens or is
// refused with an error (never a crash), what opens answers its queries or
// fails them with an error, and a refused newer catalog keeps every byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_schema.h"
#include "catalog/catalog_test_support.h"
#include "tests/support/mutation_fuzz.h"

namespace zelto {
namespace {

using namespace testing_support;

std::string catalogFuzzSeed(const std::function<void(CatalogStore&)>& fill) {
  FileCatalog c;
  fill(*c.store);
  c.store.reset();  // the last connection folds the write-ahead log into the file
  return readTestFile(c.path);
}

TEST(CatalogFileFuzz, DamagedCatalogFilesOpenOrAreRefused) {
  const std::string plain = catalogFuzzSeed([](CatalogStore& s) {
    s.insertImages({photo("/p/a.cr2"), photo("/p/b.cr2"), photo("/q/c.nef")});
  });
  const std::string newer = catalogFuzzSeed([](CatalogStore& s) {
    s.insertImages({photo("/p/a.cr2")});
    exec(s, "INSERT INTO schema_migrations VALUES ('v99-from-the-future')");
  });
  TempDir dir;
  std::size_t run = 0;
  fuzz::run("catalog-file", {plain, newer}, 150, [&](const std::string& in) {
    const auto folder = dir.path() / std::to_string(run++);
    std::filesystem::create_directories(folder);
    const auto path = folder / "catalog.sqlite";
    writeTestFile(path, in);
    try {
      CatalogStore store(path);
      (void)store.imageCount();
      (void)store.imageIDs(ImageQuery{});
      (void)store.checkIntegrity();
    } catch (const NewerSchemaError&) {
      EXPECT_EQ(readTestFile(path), in);  // a refused catalog is left as it was
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    } catch (const std::exception&) {
      // damaged beyond use: refused with an error
    }
    std::filesystem::remove_all(folder);
  });
}

}  // namespace
}  // namespace zelto
