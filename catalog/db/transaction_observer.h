// catalog/db/transaction_observer.h: hearing about committed row changes.
//
// Observers registered on a `DatabaseWriter` are told, on the writer's
// thread and synchronously inside the writing transaction, of every row that
// a statement changes (after `observes` accepted the statement's kind of
// change), and then whether the transaction committed or rolled back. The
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

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace zelto {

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

class TransactionObserver {
 public:
  virtual ~TransactionObserver() = default;
  /// Whether `databaseDidChange` should hear of changes of this kind.
  virtual bool observes(const DatabaseEventFilter& filter) = 0;
  virtual void databaseDidChange(const DatabaseEvent& event) = 0;
  virtual void databaseDidCommit() = 0;
  virtual void databaseDidRollback() = 0;
};

}  // namespace zelto
