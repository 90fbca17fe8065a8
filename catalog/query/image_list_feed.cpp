// catalog/query/image_list_feed.cpp: sorting committed row changes into
// row changes and list changes.
#include "catalog/query/image_list_feed.h"

#include "catalog/catalog_store.h"
#include "catalog/query/image_sql.h"

namespace zelto {

namespace {

// Turns committed database changes into the events of one photo list. The feed's constructor
// derives from the query which columns and tables matter and registers one observer per role;
// these file what they see in a shared `PendingChanges`. A commit publishes it and signals the
// feed, and `next` wakes, takes the record and reports either changed rows or a list to re-read.
// The sets here are the columns and tables behind those roles. Writers and the reading thread meet
// in `PendingChanges`, whose lock guards all its fields.
const std::set<std::string> kSummaryColumns{"captureDate", "rating", "flag",  "label",  "width",
                                            "height", "orientation", "fileName", "fileID", "stackID"};
const std::set<std::string> kSmartRuleColumns{"rating", "flag",     "label",       "make",
                                              "model",  "lens",     "iso",         "aperture",
                                              "focalLength", "captureDate", "fileName", "fileID"};
const std::set<std::string> kSmartRuleTables{"version", "image_keyword", "keyword", "collection",
                                             "collection_image"};
const std::set<std::string> kKeywordTables{"image_keyword", "keyword"};
const std::set<std::string> kTextColumns{"fileName", "make", "model", "lens", "place"};
const std::set<std::string> kRegionColumns{"latitude", "longitude"};
const std::set<std::string> kFileColumns{"fileName", "folderPath", "absolutePath"};
const std::set<std::string> kSmartRuleFileColumns{"status", "folderPath"};

}  // namespace

void PendingChanges::add(ImageID id) {
  std::lock_guard guard(lock_);
  // At the limit the transaction asks for a list re-read instead of growing further. The sizes are
  // added without looking for ids held in both sets, so with 19,990 committed and 10 running ids
  // the next call switches over, even for an id already held. The mark sits in the `tx` field, so
  // a rollback removes it.
  if (ids_.size() + txIDs_.size() >= kMaxIDs) txOrderChanged_ = true;
  else txIDs_.insert(id);
}

void PendingChanges::markOrderChanged() {
  std::lock_guard guard(lock_);
  txOrderChanged_ = true;
}

// Each observer forwards its commit here, so one transaction can arrive several times. The first
// call moves the changes; later ones find the `tx` fields empty and add nothing.
void PendingChanges::commit() {
  bool signal = false;
  {
    std::lock_guard guard(lock_);
    orderChanged_ = orderChanged_ || txOrderChanged_;
    for (ImageID id : txIDs_) {
      if (ids_.size() >= kMaxIDs) {
        orderChanged_ = true;
        break;
      }
      ids_.insert(id);
    }
    txIDs_.clear();
    txOrderChanged_ = false;
    signal = orderChanged_ || !ids_.empty();
  }
  // Sent after the lock is released, because the woken reader goes straight to `take`, which needs
  // the same lock.
  if (signal) signal_->send();
}

void PendingChanges::rollback() {
  std::lock_guard guard(lock_);
  txIDs_.clear();
  txOrderChanged_ = false;
}

void PendingChanges::reset() {
  std::lock_guard guard(lock_);
  ids_.clear();
  orderChanged_ = false;
  txIDs_.clear();
  txOrderChanged_ = false;
}

std::pair<bool, std::unordered_set<ImageID>> PendingChanges::take() {
  std::lock_guard guard(lock_);
  std::pair<bool, std::unordered_set<ImageID>> out{orderChanged_, {}};
  // With a list change the ids are dropped, since the reader re-reads the whole list anyway.
  if (!orderChanged_) out.second = std::move(ids_);
  // Needed in both cases: a moved-from set has no guaranteed content, and unused ids must not turn
  // up in the next take.
  ids_.clear();
  orderChanged_ = false;
  return out;
}

ListObserver::ListObserver(Role role, std::set<std::string> names,
                           std::shared_ptr<PendingChanges> pending)
    : role_(role), names_(std::move(names)), pending_(std::move(pending)) {}

bool ListObserver::observes(const DatabaseEventFilter& f) {
  switch (role_) {
    case Role::summary:
    case Role::order: return f.table == "image" && f.updatesAnyOf(names_);
    case Role::structural:
      // Inserts and deletes of images; updates are sorted by column in the two roles above.
      return f.table == "image" && f.kind != DatabaseEventKind::update;
    case Role::fileTable: return f.table == "file" && f.updatesAnyOf(names_);
    case Role::collection: return f.table == "collection_image";
    case Role::tables: return names_.count(std::string(f.table)) > 0;
  }
  return false;
}

void ListObserver::databaseDidChange(const DatabaseEvent& event) {
  switch (role_) {
    case Role::summary: pending_->add(ImageID{event.rowID}); break;
    case Role::order:
      pending_->add(ImageID{event.rowID});
      pending_->markOrderChanged();
      break;
    // The other roles mostly watch other tables, whose row ids are not image ids, so they mark the
    // list and file no row.
    default: pending_->markOrderChanged();
  }
}

ImageListFeed::ImageListFeed(const CatalogStore& store, ImageQuery query)
    : store_(store),
      query_(std::move(query)),
      signals_(std::make_shared<SignalChannel>()),
      pending_(std::make_shared<PendingChanges>(signals_)) {
  const ImageQuery& q = query_;
  std::set<std::string> order;
  // A minimum rating of 0 is not treated as a filter, so rating changes then stay row changes
  // unless the list is sorted by rating.
  if ((q.minRating && *q.minRating > 0) || q.sortKey == ImageSortKey::rating) order.insert("rating");
  if (!q.flags.empty()) order.insert("flag");
  if (!q.labels.empty()) order.insert("label");
  if (q.sortKey == ImageSortKey::captureTime) order.insert("captureDate");
  if (q.sortKey == ImageSortKey::fileName) order.insert("fileName");
  if (q.sortKey == ImageSortKey::importedAt) order.insert("importedAt");
  // A photo that gets another file may enter or leave the folder.
  if (q.folderPath) order.insert("fileID");

  std::set<std::string> tables{"stack"};
  const bool smart = q.smartRules || q.smartCollectionID;
  if (q.collapseStacks) order.insert("stackID");
  if (smart) {
    order.insert(kSmartRuleColumns.begin(), kSmartRuleColumns.end());
    tables.insert(kSmartRuleTables.begin(), kSmartRuleTables.end());
  }
  if (!q.keywordIDs.empty()) tables.insert(kKeywordTables.begin(), kKeywordTables.end());
  // A text search also depends on keywords, so their tables are watched along with the text
  // columns. Text that gives no match string adds nothing.
  if (ImageSQL::ftsMatchString(q.text)) {
    tables.insert(kKeywordTables.begin(), kKeywordTables.end());
    order.insert(kTextColumns.begin(), kTextColumns.end());
  }
  if (q.region) order.insert(kRegionColumns.begin(), kRegionColumns.end());

  std::set<std::string> summary;
  // Columns that filter or order the list are taken out here. Sorted by rating, a new rating is a
  // list change, while a new flag stays a row change unless flags are filtered.
  for (const std::string& c : kSummaryColumns)
    if (!order.count(c)) summary.insert(c);
  std::set<std::string> fileColumns = kFileColumns;
  if (smart) fileColumns.insert("status");

  addObserver(ListObserver::Role::summary, summary);
  addObserver(ListObserver::Role::order, order);
  addObserver(ListObserver::Role::structural, {});
  addObserver(ListObserver::Role::fileTable, fileColumns);
  if (q.collectionID) addObserver(ListObserver::Role::collection, {});
  addObserver(ListObserver::Role::tables, tables);
}

// All observers share `pending_`, so changes seen by different roles end up in one record. The
// feed keeps its own reference to each in `observers_`.
void ImageListFeed::addObserver(ListObserver::Role role, std::set<std::string> names) {
  auto observer = std::make_shared<ListObserver>(role, std::move(names), pending_);
  store_.writer().addTransactionObserver(observer);
  observers_.push_back(std::move(observer));
}

std::optional<ImageListChange> ImageListFeed::next(std::stop_token stop) {
  if (ended_) return std::nullopt;
  // Stores the fresh count in `lastCount_`, which later row changes report without counting again.
  auto counted = [&]() -> std::optional<ImageListChange> {
    try {
      lastCount_ = store_.count(query_);
    } catch (const std::exception&) {
      ended_ = true;  // a failing count ends the feed silently
      return std::nullopt;
    }
    return ImageListChange{*lastCount_, {}, true};
  };
  if (!lastCount_) {
    // The query names a collection by id only, so whether rules define its content has to be
    // looked up. This happens once, on the first call.
    if (query_.collectionID && !query_.smartRules && !query_.smartCollectionID) {
      std::optional<std::string> kind;
      try {
        kind = store_.writer().read([&](Database& db) {
          return db.fetchText("SELECT kind FROM collection WHERE id = ?",
                              {query_.collectionID->rawValue});
        });
      } catch (const std::exception&) {
        // Ignored: the list then follows only its basic observers.
      }
      // The extra observers are registered before the first count, so a rule change committed
      // after that count is not missed.
      if (kind && *kind != "manual") {
        addObserver(ListObserver::Role::order, kSmartRuleColumns);
        addObserver(ListObserver::Role::fileTable, kSmartRuleFileColumns);
        addObserver(ListObserver::Role::tables, kSmartRuleTables);
      }
    }
    return counted();
  }
  for (;;) {
    // Sets `ended_`, so later calls return nullopt at once, even with a different stop token.
    if (!signals_->wait(stop)) {
      ended_ = true;
      return std::nullopt;
    }
    auto [orderChanged, ids] = pending_->take();
    // Counting comes after the take: a commit arriving in between is filed anew and leads to one
    // more re-read at worst.
    if (orderChanged) return counted();
    // A wake-up can find the record already emptied by an earlier take; the loop then waits again
    // instead of reporting an empty change.
    if (!ids.empty()) return ImageListChange{*lastCount_, std::move(ids), false};
  }
}

}  // namespace zelto
