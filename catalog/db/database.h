// catalog/db/database.h: one SQLite connection with a statement cache.
//
// Every statement runs prepared, with positional "?" arguments bound from
// `SqlValue`s; statements are cached by their text, so a batch that repeats
// one statement prepares it once. Rows are read through `Row`, by position
// or by column name, with NOT NULL columns read as plain values and the rest
// as optionals. A `Database` is used by one thread at a time (the pool hands
// connections out); it is never shared between threads at once.
//
// Example:
//   db.execute("UPDATE image SET rating = ? WHERE id = ?", {std::int64_t{3}, id});
//   auto n = db.fetchInt("SELECT COUNT(*) FROM image").value_or(0);
//   db.forEachRow("SELECT id FROM image", {}, [&](const Row& r) { ids.push_back(r.int64(0)); });
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "catalog/db/sql_value.h"
#include "catalog/db/transaction_observer.h"

struct sqlite3;
struct sqlite3_stmt;
namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace zelto {

/// The current row of a running statement. Valid only inside the callback
/// that received it.
class Row {
 public:
  explicit Row(SQLite::Statement& statement) : statement_(statement) {}

  int columnCount() const;
  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  /// The column's bytes (BLOB or TEXT).
  std::string blob(int column) const;
  std::optional<std::int64_t> optionalInt64(int column) const;
  std::optional<double> optionalReal(int column) const;
  std::optional<std::string> optionalText(int column) const;

  /// The position of the column named `name` (alias or column name);
  /// throws std::out_of_range when the statement has none.
  int index(std::string_view name) const;
  std::int64_t int64(std::string_view name) const { return int64(index(name)); }
  double real(std::string_view name) const { return real(index(name)); }
  std::string text(std::string_view name) const { return text(index(name)); }
  std::string blob(std::string_view name) const { return blob(index(name)); }
  std::optional<std::int64_t> optionalInt64(std::string_view name) const {
    return optionalInt64(index(name));
  }
  std::optional<double> optionalReal(std::string_view name) const {
    return optionalReal(index(name));
  }
  std::optional<std::string> optionalText(std::string_view name) const {
    return optionalText(index(name));
  }

 private:
  SQLite::Statement& statement_;
};

/// `immutableReadOnly` reads the database file alone, as if nothing could
/// change it: no lock is taken and no -wal or -shm file is read or created
/// beside it (a -wal file's contents are not seen).
enum class OpenMode { readWrite, readOnly, immutableReadOnly, inMemory };

/// The statement and its arguments as one key: each argument as its kind,
/// its byte length and its bytes, so no two argument lists share a key.
std::string statementKey(std::string_view sql, const SqlArgs& args);

class Database {
 public:
  /// Opens (creating when missing) the database at `path`, or a private
  /// in-memory database for `OpenMode::inMemory` (path ignored). A
  /// `readOnly` database must exist and is never written. Foreign keys are
  /// switched on. Each answer of its files is noted in the FileAnswers of
  /// the thread that asked (file_answers.h). Throws SQLite::Exception.
  Database(const std::string& path, OpenMode mode);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  /// Runs one statement (cached) to completion.
  void execute(std::string_view sql, const SqlArgs& args = {});
  /// Runs SQL text of one or more statements, uncached; for schema scripts
  /// and pragmas.
  void executeScript(const std::string& sql);

  /// Steps through the rows; `body` returns void, or bool where false stops.
  void forEachRow(std::string_view sql, const SqlArgs& args,
                  const std::function<bool(const Row&)>& body);
  template <class F>
    requires std::is_void_v<std::invoke_result_t<F, const Row&>>
  void forEachRow(std::string_view sql, const SqlArgs& args, F&& body) {
    forEachRow(sql, args, std::function<bool(const Row&)>([&](const Row& r) {
                 body(r);
                 return true;
               }));
  }

  /// Column 0 of the first row; nullopt for no row or NULL.
  std::optional<std::int64_t> fetchInt(std::string_view sql, const SqlArgs& args = {});
  std::optional<std::string> fetchText(std::string_view sql, const SqlArgs& args = {});
  /// `fetchInt`, remembered on this connection for the same statement and
  /// arguments while the database stays as it was: no commit by another
  /// connection (PRAGMA data_version), no row changed through this one
  /// (sqlite3_total_changes64) and no schema change (PRAGMA schema_version).
  /// Only inside a transaction, whose snapshot the answer then belongs to;
  /// outside one it is plain `fetchInt`. For counts that cost a scan.
  std::optional<std::int64_t> fetchIntWhileUnchanged(std::string_view sql,
                                                     const SqlArgs& args = {});
  /// Column 0 of every row as text (NULL rows give "").
  std::vector<std::string> fetchTexts(std::string_view sql, const SqlArgs& args = {});

  std::int64_t lastInsertRowID() const;
  int changes() const;

  sqlite3* handle() const;
  SQLite::Database& raw() { return *db_; }

  /// This connection's view of the committed database now (one statement
  /// for each pragma).
  StateStamp stateStamp();

  /// Starts telling `observers` of every changed row (null stops it). The
  /// writer sets this around each write transaction.
  void setActiveObservers(const std::vector<std::shared_ptr<TransactionObserver>>* observers);

  /// Prepared statements kept for reuse (at most a few hundred).
  std::size_t cachedStatementCount() const { return cache_.size(); }

 private:
  using TableColumns = std::unordered_map<std::string, std::set<std::string>>;
  struct Cached {
    std::unique_ptr<SQLite::Statement> statement;
    TableColumns updatedColumns;  // from the authorizer while preparing
  };
  Cached& cached(std::string_view sql);
  void bindAll(SQLite::Statement& statement, const SqlArgs& args);
  void run(Cached& entry, const std::function<bool(const Row&)>* body);

  static int authorize(void* self, int action, const char* a, const char* b, const char*,
                       const char*);
  static void updateHook(void* self, int op, const char*, const char* table, long long rowid);
  static void preupdateHook(void* self, sqlite3* db, int op, const char* schema,
                            const char* table, long long oldRowID, long long newRowID);

  // Answers of fetchIntWhileUnchanged, all for the database state `stamp`.
  struct Remembered {
    StateStamp stamp{-1, -1, -1};
    std::unordered_map<std::string, std::optional<std::int64_t>> values;
  };

  static constexpr std::size_t kMaxCachedStatements = 200;

  std::unique_ptr<SQLite::Database> db_;
  std::unordered_map<std::string, Cached> cache_;
  Remembered remembered_;
  TableColumns preparing_;
  bool collecting_ = false;
  const TableColumns* running_ = nullptr;
  const std::vector<std::shared_ptr<TransactionObserver>>* observers_ = nullptr;
};

}  // namespace zelto
