// catalog/db/transaction_observer.h: hearing about committed row changes.
//
// Observers registered on a `DatabaseWriter` are told, on the writer's
// thread and synchronously inside the writing transaction, of every row that
// a statement changes (after `observes` accepted the statement's kind of
// change), and then whether the transaction committed or rolled back. An
// observer that asks for row values (`observesRowValues`) also hears of each
// row of those tables before it changes, with its old and new column values,
// and, before the commit message, of the database states the transaction
// moved between (`databaseDidMove`). The
// commit message comes after COMMIT has returned, so an observer never
// delivers a change that did not reach the file. Observers are held weakly:
// freeing one unregisters it. They must not touch the database and must
// return quickly (they run while the writer is held).
//
// Example:
//   class Counter : public TransactionObserver {
//     bool observes(const DatabaseEventFilter& f) override { return f.table == "image"; }
//     void databaseDidChange(const DatabaseEvent&) override { ++pending; }
//     void databaseDidCommit() override { committed += pending; pending = 0; }
//     void databaseDidRollback() override { pending = 0; }
//   };
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "catalog/db/sql_value.h"

namespace zelto {

/// A connection's view of the committed database: PRAGMA data_version (moves
/// when another connection commits), sqlite3_total_changes64 (moves when a
/// row changes through this connection) and PRAGMA schema_version. Two equal
/// stamps of one connection see the same rows.
using StateStamp = std::array<std::int64_t, 3>;

enum class DatabaseEventKind { insert, remove, update };

/// The kind of one change, as the observer's filter sees it.
struct DatabaseEventFilter {
  DatabaseEventKind kind = DatabaseEventKind::insert;
  std::string_view table;
  /// For updates, the columns the statement assigns in `table`; nullptr
  /// when they are not known (a change made by a cascading foreign key
  /// or a statement run outside the statement cache), which counts as
  /// touching every column.
  const std::set<std::string>* columns = nullptr;

  /// True when this is an update whose assigned columns meet `names`
  /// (always true when the columns are unknown).
  bool updatesAnyOf(const std::set<std::string>& names) const;
};

/// One changed row.
struct DatabaseEvent {
  DatabaseEventKind kind = DatabaseEventKind::insert;
  std::string_view table;
  std::int64_t rowID = 0;
};

/// One row about to change, with its values (valid only during the call
/// that receives it). Inserts have no old values, deletes no new ones.
class RowChange {
 public:
  virtual ~RowChange() = default;
  DatabaseEventKind kind = DatabaseEventKind::insert;
  std::string_view table;
  std::int64_t oldRowID = 0;  // updates and deletes
  std::int64_t newRowID = 0;  // inserts and updates
  virtual int columnCount() const = 0;
  virtual SqlValue oldValue(int column) const = 0;
  virtual SqlValue newValue(int column) const = 0;
};

class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  /// Whether `databaseDidChange` should hear of changes of this kind.
  virtual bool observes(const DatabaseEventFilter& filter) = 0;
  virtual void databaseDidChange(const DatabaseEvent& event) = 0;
  virtual void databaseDidCommit() = 0;
  virtual void databaseDidRollback() = 0;
  /// Whether `databaseWillChangeRow` should hear of the rows of `table`.
  virtual bool observesRowValues(std::string_view) { return false; }
  virtual void databaseWillChangeRow(const RowChange&) {}
  /// Before `databaseDidCommit`: the writer connection's stamp when the
  /// transaction began and the one its commit left.
  virtual void databaseDidMove(const StateStamp& /*from*/, const StateStamp& /*to*/) {}
};

}  // namespace zelto
