// catalog/catalog_test_support.h: small fixtures for the catalog's tests.
#pragma once

#include <memory>
#include <string>

#include "catalog/catalog_store.h"
#include "tests/support/temp_dir.h"

namespace zelto::testing_support {

/// A photo at `path` whose content hash is the path itself unless given.
inline NewImage photo(const std::string& path, std::string hash = {}) {
  NewImage n;
  n.absolutePath = path;
  n.contentHash = hash.empty() ? "hash:" + path : std::move(hash);
  n.width = 600;
  n.height = 400;
  return n;
}

/// A fresh WAL catalog file in its own temporary folder.
struct FileCatalog {
  TempDir dir;
  std::filesystem::path path = dir.path() / "cat" / "catalog.sqlite";
  std::unique_ptr<CatalogStore> store = std::make_unique<CatalogStore>(path);
};

inline std::int64_t scalar(const CatalogStore& store, const std::string& sql, SqlArgs args = {}) {
  return store.writer().read([&](Database& db) { return db.fetchInt(sql, args).value_or(-1); });
}

inline void exec(CatalogStore& store, const std::string& sql, SqlArgs args = {}) {
  store.writer().write([&](Database& db) { db.execute(sql, args); });
}

}  // namespace zelto::testing_support
