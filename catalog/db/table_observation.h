// catalog/db/table_observation.h: a signal after each commit that changed
// any of a set of tables.
//
// Register the observer on a writer with `observeTables`; each commit that
// inserted, updated or deleted a row of one of the tables sends one message
// on the channel (capacity one, so bursts coalesce). A rolled-back
// transaction sends nothing. Dropping the returned observer ends the
// observation.
//
// Example:
//   auto channel = std::make_shared<SignalChannel>();
//   auto observer = observeTables(writer, {"version"}, channel);
//   channel->wait(token);   // after the next commit that touched version
#pragma once

#include <memory>
#include <set>
#include <string>

#include "catalog/db/database_writer.h"
#include "catalog/db/signal_channel.h"

namespace zelto {

class TableChangeObserver final : public TransactionObserver {
 public:
  TableChangeObserver(std::set<std::string> tables, std::shared_ptr<SignalChannel> channel)
      : tables_(tables.begin(), tables.end()), channel_(std::move(channel)) {}
  bool observes(const DatabaseEventFilter& f) override { return tables_.find(f.table) != tables_.end(); }
  void databaseDidChange(const DatabaseEvent&) override { changed_ = true; }
  void databaseDidCommit() override {
    if (changed_) channel_->send();
    changed_ = false;
  }
  void databaseDidRollback() override { changed_ = false; }

 private:
  std::set<std::string, std::less<>> tables_;
  std::shared_ptr<SignalChannel> channel_;
  bool changed_ = false;  // touched only on the writer's thread
};

inline std::shared_ptr<TableChangeObserver> observeTables(DatabaseWriter& writer,
                                                          std::set<std::string> tables,
                                                          std::shared_ptr<SignalChannel> channel) {
  auto observer = std::make_shared<TableChangeObserver>(std::move(tables), std::move(channel));
  writer.addTransactionObserver(observer);
  return observer;
}

}  // namespace zelto
