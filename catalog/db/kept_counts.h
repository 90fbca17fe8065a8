// catalog/db/kept_counts.h: row counts kept exact across the writer's commits.
//
// A count of the rows of one table that pass a condition on that row's own
// columns is kept under its statement key and the state stamp it was counted
// at (`DatabaseWriter::readAtState`). Registered as an observer of the
// writer, `KeptCounts` hears each changed row of the tables its counts read,
// with its values before and after, and moves every count to the state the
// commit leaves: a count gains the changed rows that pass now and loses those
// that passed before. A count is dropped instead when its condition cannot
// tell for some row; all are dropped when a commit does not start from the
// state they were kept at (another connection committed, or rows changed
// outside a write transaction) or a row changed without its values being
// heard. A rolled-back transaction leaves them at a state that does not come
// back, so the next count is counted afresh.
//
// Why: a fresh count of a filtered list is SQLite's scan of an index and of
// the rows it names, which grows with the catalog (bench/catalog,
// CountAfterOtherWrite), while a write a user makes (a rating, a flag) changes
// a few rows; moving a kept count costs those rows only (CountAfterWrite).
//
// Example:
//   auto kept = std::make_shared<KeptCounts>();
//   writer.addTransactionObserver(kept);
//   if (auto state = writer.committedState())
//     if (auto n = kept->find(key, *state)) return *n;
//   writer.readAtState([&](Database& db, const std::optional<StateStamp>& state) {
//     const std::int64_t n = db.fetchInt(sql).value_or(0);
//     if (state) kept->keep(key, *state, n, condition);
//     return n;
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/db/transaction_observer.h"

namespace zelto {

/// The column values of one row, by column position.
class RowValues {
 public:
  RowValues(const std::vector<int>& positions, const std::vector<SqlValue>& values)
      : positions_(positions), values_(values) {}
  /// The value at `position`, which must be one of the positions heard.
  const SqlValue& at(int position) const;

 private:
  const std::vector<int>& positions_;  // ascending
  const std::vector<SqlValue>& values_;
};

/// Which rows of `table` a count counts, from their own columns only.
struct RowCondition {
  std::string table;
  std::vector<int> columns;  // the positions `passes` reads
  /// Whether the row is counted; nullopt when the values leave it unsure.
  std::function<std::optional<bool>(const RowValues&)> passes;
};

class KeptCounts final : public TransactionObserver {
 public:
  /// The count kept under `key` when `state` is the state it was kept at.
  std::optional<std::int64_t> find(const std::string& key, const StateStamp& state) const;
  /// Keeps `count`, counted at `state`, of the rows passing `condition`.
  /// Counts kept at an older state are dropped; a count of an older state
  /// than those kept is not kept.
  void keep(const std::string& key, const StateStamp& state, std::int64_t count,
            std::shared_ptr<const RowCondition> condition);

  bool observes(const DatabaseEventFilter& filter) override;
  void databaseDidChange(const DatabaseEvent& event) override;
  void databaseDidCommit() override {}
  void databaseDidRollback() override;
  bool observesRowValues(std::string_view table) override;
  void databaseWillChangeRow(const RowChange& change) override;
  void databaseDidMove(const StateStamp& from, const StateStamp& to) override;

 private:
  struct Entry {
    std::int64_t count = 0;
    std::shared_ptr<const RowCondition> condition;
  };
  // A changed row: its values before the transaction and after it (nullopt:
  // no such row), at the positions heard for its table.
  struct Track {
    std::optional<std::vector<SqlValue>> before;
    std::optional<std::vector<SqlValue>> after;
  };
  struct TableTrack {
    std::vector<int> positions;  // ascending
    std::unordered_map<std::int64_t, Track> rows;
  };

  void startTransaction();
  void endTransaction();
  std::vector<SqlValue> valuesOf(const RowChange& change, const std::vector<int>& positions,
                                 bool old) const;
  /// The count moved by the transaction's rows, or nullopt when unsure.
  std::optional<std::int64_t> moved(const Entry& entry) const;

  static constexpr std::size_t kMaxKept = 64;

  mutable std::mutex mutex_;
  std::optional<StateStamp> state_;  // the state every kept count belongs to
  std::unordered_map<std::string, Entry> kept_;

  // The current transaction, touched only on the writer's thread.
  bool inTransaction_ = false;
  bool unheard_ = false;  // a row changed without its values
  std::map<std::string, TableTrack, std::less<>> tracks_;
};

}  // namespace zelto
