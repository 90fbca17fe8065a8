// catalog/db/sql_value.h: one positional SQL argument or column value.
//
// Values from callers reach SQLite only through these, bound to "?"
// placeholders in order; SQL text is never built from them. Text binds as
// TEXT, `SqlBlob` as BLOB (recipe and rules JSON are stored as BLOB), 64-bit
// integers as INTEGER and doubles as REAL.
//
// Example:
//   std::vector<SqlValue> args{std::int64_t{42}, std::string("pick")};
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zelto {

/// Bytes bound as a BLOB (the bytes are not interpreted).
struct SqlBlob {
  std::string bytes;
  bool operator==(const SqlBlob&) const = default;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, SqlBlob>;
using SqlArgs = std::vector<SqlValue>;

/// A piece of SQL with its arguments in placeholder order.
struct SqlFragment {
  std::string sql;
  SqlArgs args;
  bool operator==(const SqlFragment&) const = default;
};

}  // namespace zelto
