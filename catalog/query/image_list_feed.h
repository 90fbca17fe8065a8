// catalog/query/image_list_feed.h: the live change feed of one photo list.
//
// `CatalogStore::imageListChanges(query)` registers observers on the
// store's writer before it returns; each `next()` then yields one
// `ImageListChange`: the first always `orderChanged` with a fresh count;
// later ones wait (without polling or timers) for a commit that touched the
// list and say either "re-read these rows" (`changedIDs`, last count) or
// "re-read the list" (`orderChanged`, fresh count). The observers sort each
// changed row by the query's columns and tables: a change to a column the
// list only shows is a row change, a change to a column that filters or
// orders it (or any insert, delete, stack, folder or collection change the
// list depends on) is a list change. Changes are buffered per transaction
// and reach the pending record only when it commits; a rollback drops only
// its own changes. More than 20,000 pending ids become one list change.
// Dropping the feed unregisters its observers.
//
// Example:
//   auto feed = store.imageListChanges(query);
//   while (auto change = feed->next(token)) { ... }
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/catalog_types.h"
#include "catalog/db/signal_channel.h"
#include "catalog/db/transaction_observer.h"

namespace zelto {

class CatalogStore;

struct ImageListChange {
  std::int64_t count = 0;  // fresh when orderChanged, else the last count
  std::unordered_set<ImageID> changedIDs;  // empty when orderChanged
  bool orderChanged = false;
  bool operator==(const ImageListChange&) const = default;
};

/// What has been observed and not yet delivered, shared by a feed and its
/// observers. `ids`/`orderChanged` hold committed changes; the `tx`
/// fields hold those of the transaction still running.
class PendingChanges {
 public:
  static constexpr std::size_t kMaxIDs = 20000;
  explicit PendingChanges(std::shared_ptr<SignalChannel> signal) : signal_(std::move(signal)) {}

  /// Files a changed row of the running transaction.
  void add(ImageID id);
  void markOrderChanged();
  /// Moves the transaction's changes to the committed record and signals
  /// when anything is pending.
  void commit();
  /// Drops the running transaction's changes only.
  void rollback();
  /// Empties everything.
  void reset();
  /// Takes the committed changes: (orderChanged, ids; empty when orderChanged).
  std::pair<bool, std::unordered_set<ImageID>> take();

 private:
  std::mutex lock_;
  std::unordered_set<ImageID> ids_;
  bool orderChanged_ = false;
  std::unordered_set<ImageID> txIDs_;
  bool txOrderChanged_ = false;
  std::shared_ptr<SignalChannel> signal_;
};

class ListObserver final : public TransactionObserver {
 public:
  enum class Role { tables, summary, order, structural, fileTable, collection };
  ListObserver(Role role, std::set<std::string> names, std::shared_ptr<PendingChanges> pending);

  bool observes(const DatabaseEventFilter& filter) override;
  void databaseDidChange(const DatabaseEvent& event) override;
  void databaseDidCommit() override { pending_->commit(); }
  void databaseDidRollback() override { pending_->rollback(); }

 private:
  Role role_;
  std::set<std::string> names_;  // columns (summary, order, fileTable) or tables (tables)
  std::shared_ptr<PendingChanges> pending_;
};

class ImageListFeed {
 public:
  ImageListFeed(const CatalogStore& store, ImageQuery query);
  /// The next change; nullopt ends the feed (a count failed, or `stop`).
  std::optional<ImageListChange> next(std::stop_token stop = {});

 private:
  void addObserver(ListObserver::Role role, std::set<std::string> names);

  const CatalogStore& store_;
  ImageQuery query_;
  std::shared_ptr<SignalChannel> signals_;
  std::shared_ptr<PendingChanges> pending_;
  std::vector<std::shared_ptr<ListObserver>> observers_;
  std::optional<std::int64_t> lastCount_;
  bool ended_ = false;
};

}  // namespace zelto
