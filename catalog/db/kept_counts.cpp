// catalog/db/kept_counts.cpp: keeping, finding and moving the counts.
#include "catalog/db/kept_counts.h"

#include <algorithm>
#include <set>

namespace zelto {

namespace {

// True when `state` cannot be older than `than`: both counters that only
// grow are at least as far.
bool notOlder(const StateStamp& state, const StateStamp& than) {
  // A stamp starting 7, 3 is not older than one starting 6, 3; one starting 7, 2 fails, as its
  // second counter lies behind.
  return state[0] >= than[0] && state[1] >= than[1];
}

}  // namespace

const SqlValue& RowValues::at(int position) const {
  // The two vectors run in parallel: with positions {1, 4}, position 4 is found at index 1 and
  // gives `values_[1]`. A position not in the list would give another column's value or run past
  // the end.
  const auto found = std::lower_bound(positions_.begin(), positions_.end(), position);
  return values_[static_cast<std::size_t>(found - positions_.begin())];
}

std::optional<std::int64_t> KeptCounts::find(const std::string& key,
                                             const StateStamp& state) const {
  std::lock_guard lock(mutex_);
  // Also true while nothing has been kept yet, as an empty `state_` equals no stamp.
  if (state_ != state) return std::nullopt;
  const auto found = kept_.find(key);
  if (found == kept_.end()) return std::nullopt;
  return found->second.count;
}

void KeptCounts::keep(const std::string& key, const StateStamp& state, std::int64_t count,
                      std::shared_ptr<const RowCondition> condition) {
  std::lock_guard lock(mutex_);
  if (state_ != state) {
    // A reader may finish its count after a later commit has moved `state_` on; its stale count
    // must not wipe the newer ones.
    if (state_ && !notOlder(state, *state_)) return;
    kept_.clear();
    state_ = state;
  }
  // Evicts an arbitrary entry, not the oldest, and only for a new key: replacing a kept key at the
  // limit costs no other count.
  if (kept_.size() >= kMaxKept && !kept_.contains(key)) kept_.erase(kept_.begin());
  kept_.insert_or_assign(key, Entry{count, std::move(condition)});
}

void KeptCounts::startTransaction() {
  // Both `observes` and `observesRowValues` call this, so whichever question comes first opens the
  // transaction and the later ones change nothing.
  if (inTransaction_) return;
  inTransaction_ = true;
  unheard_ = false;
  tracks_.clear();
  // The tables and columns to hear are fixed for the whole transaction; a
  // count kept meanwhile reading others is dropped at its end.
  std::map<std::string, std::set<int>, std::less<>> wanted;
  {
    std::lock_guard lock(mutex_);
    // Counts on one table share a track: if one reads column 1 and another 1 and 3, positions 1
    // and 3 are heard. The set leaves them ascending, as the binary searches need.
    for (const auto& [key, entry] : kept_)
      wanted[entry.condition->table].insert(entry.condition->columns.begin(),
                                            entry.condition->columns.end());
  }
  for (const auto& [table, columns] : wanted)
    tracks_[table].positions.assign(columns.begin(), columns.end());
}

void KeptCounts::endTransaction() {
  inTransaction_ = false;
  unheard_ = false;
  tracks_.clear();
}

bool KeptCounts::observes(const DatabaseEventFilter& filter) {
  startTransaction();
  return tracks_.find(filter.table) != tracks_.end();
}

void KeptCounts::databaseDidChange(const DatabaseEvent& event) {
  // Every change the update hook reports must have been heard with values.
  const auto table = tracks_.find(event.table);
  // One such row is enough for `databaseDidMove` to drop every count.
  if (table != tracks_.end() && !table->second.rows.contains(event.rowID)) unheard_ = true;
}

bool KeptCounts::observesRowValues(std::string_view table) {
  startTransaction();
  return tracks_.find(table) != tracks_.end();
}

std::vector<SqlValue> KeptCounts::valuesOf(const RowChange& change,
                                           const std::vector<int>& positions, bool old) const {
  std::vector<SqlValue> values;
  values.reserve(positions.size());
  for (int p : positions) values.push_back(old ? change.oldValue(p) : change.newValue(p));
  return values;
}

void KeptCounts::databaseWillChangeRow(const RowChange& change) {
  const auto table = tracks_.find(change.table);
  if (table == tracks_.end()) return;
  TableTrack& t = table->second;
  if (change.kind == DatabaseEventKind::remove ||
      (change.kind == DatabaseEventKind::update && change.oldRowID != change.newRowID)) {
    // A row that goes away (or leaves its rowid behind).
    auto [at, fresh] = t.rows.try_emplace(change.oldRowID);
    // Only the first sight of a rowid sets `before`, so it holds the value from before the
    // transaction. A row inserted and then deleted in it ends with neither side and counts for
    // nothing.
    if (fresh) at->second.before = valuesOf(change, t.positions, true);
    at->second.after.reset();
  }
  // An update that changes the rowid takes both branches: the old rowid loses its row and the new
  // one gains it.
  if (change.kind == DatabaseEventKind::insert ||
      (change.kind == DatabaseEventKind::update && change.oldRowID != change.newRowID)) {
    // A row that appears under its rowid (absent before unless seen).
    t.rows[change.newRowID].after = valuesOf(change, t.positions, false);
  } else if (change.kind == DatabaseEventKind::update) {
    auto [at, fresh] = t.rows.try_emplace(change.newRowID);
    if (fresh) at->second.before = valuesOf(change, t.positions, true);
    // Overwritten at each update: a value going 1, 2, 0 leaves `before` at 1 and `after` at 0.
    at->second.after = valuesOf(change, t.positions, false);
  }
}

std::optional<std::int64_t> KeptCounts::moved(const Entry& entry) const {
  if (!inTransaction_) return entry.count;  // no row of any table changed
  const RowCondition& c = *entry.condition;
  const auto table = tracks_.find(c.table);
  if (table == tracks_.end()) return std::nullopt;
  const TableTrack& t = table->second;
  // A count kept after the transaction began may read a column that was not heard, so its change
  // is unknown.
  for (int p : c.columns)
    if (!std::binary_search(t.positions.begin(), t.positions.end(), p)) return std::nullopt;
  std::int64_t count = entry.count;
  for (const auto& [rowID, track] : t.rows) {
    for (const auto* values : {&track.before, &track.after}) {
      if (!*values) continue;
      const std::optional<bool> passes = c.passes(RowValues(t.positions, **values));
      if (!passes) return std::nullopt;
      // For a condition of at least 2, a row going from 1 to 5 adds 1; one going from 3 to 4 takes
      // 1 away and adds it back.
      if (*passes) count += values == &track.after ? 1 : -1;
    }
  }
  return count;
}

void KeptCounts::databaseDidMove(const StateStamp& from, const StateStamp& to) {
  std::lock_guard lock(mutex_);
  if (state_ != from || unheard_) {
    kept_.clear();
  } else {
    for (auto at = kept_.begin(); at != kept_.end();) {
      if (const std::optional<std::int64_t> count = moved(at->second)) {
        at->second.count = *count;
        ++at;
      } else {
        at = kept_.erase(at);
      }
    }
  }
  // Advances even when the counts were dropped, so that `keep` still refuses counts from before
  // this commit.
  state_ = to;
  endTransaction();
}

// Forgets the tracked rows only; `kept_` and `state_` stay as they were.
void KeptCounts::databaseDidRollback() { endTransaction(); }

}  // namespace zelto
