// catalog/catalog_test_support.h: small fixtures for the catalog's tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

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

/// The photos that a copy of the catalog file alone holds (without its
/// -wal and -shm files, as a user copies "the catalog"), or why it holds none.
inline std::string photosInTheFileAlone(const std::filesystem::path& catalog) {
  TempDir elsewhere;
  const auto copy = elsewhere.path() / "catalog.sqlite";
  std::error_code ec;
  if (!std::filesystem::copy_file(catalog, copy, ec)) return "no copy: " + ec.message();
  try {
    Database alone(copy.string(), OpenMode::readOnly);
    return std::to_string(alone.fetchInt("SELECT COUNT(*) FROM image").value_or(-1));
  } catch (const std::exception& e) {
    return e.what();
  }
}

inline void exec(CatalogStore& store, const std::string& sql, SqlArgs args = {}) {
  store.writer().write([&](Database& db) { db.execute(sql, args); });
}

}  // namespace zelto::testing_support
