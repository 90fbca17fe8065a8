// catalog/catalog_sql.h: what the catalog's source files share to bind their
// values and folder paths to statements (included by catalog/ sources only).
//
// Example:
//   for (const auto& chunk : chunkedForSQL(catalog_sql::rawIDs(ids))) { ... }
//   db.execute(sql, {catalog_sql::optionalText(place), id.rawValue});
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/db/sql_value.h"
#include "platform/core/dates.h"

namespace zelto::catalog_sql {

/// The row ids of typed ids (ImageID, KeywordID, ...), in their order.
template <class ID>
std::vector<std::int64_t> rawIDs(const std::vector<ID>& ids) {
  std::vector<std::int64_t> raw;
  raw.reserve(ids.size());
  for (ID id : ids) raw.push_back(id.rawValue);
  return raw;
}

/// A nullable text column's value: the text, or NULL for none.
inline SqlValue optionalText(const std::optional<std::string>& v) { return v ? SqlValue{*v} : SqlValue{nullptr}; }

/// `path` with one trailing "/" taken off, except from the root "/" itself.
inline std::string withoutOneTrailingSlash(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

/// The time the catalog stamps on what it writes now and matches relative
/// dates ("in the last 7 days") against.
inline TimePoint now() { return std::chrono::system_clock::now(); }

}  // namespace zelto::catalog_sql
