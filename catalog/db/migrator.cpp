// catalog/db/migrator.cpp: applying migrations one transaction each.
#include "catalog/db/migrator.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>

namespace zelto {

namespace {

// Brings a database up to the registered schema steps, after refusing one that records identifiers
// not registered here. `migrate` reads the recorded identifiers once, checks them through
// `unknownIn`, then walks the registered list and runs each missing step in a transaction that
// also records it. `refuseNewer` makes the same check without the writes.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// The base class is built before the member, so `joined` reads the names before they are moved
// away.
NewerSchemaError::NewerSchemaError(std::vector<std::string> unknown)
    : Error("The catalog was written by a newer version of Zelto (schema " + joined(unknown) +
            ")"),
      unknownIdentifiers(std::move(unknown)) {}

void Migrator::registerMigration(std::string identifier, Step step) {
  // The two vectors run in parallel, and index i in `migrate` pairs them. Identifiers must differ,
  // as each is recorded under a primary key.
  identifiers_.push_back(std::move(identifier));
  steps_.push_back(std::move(step));
}

std::set<std::string> Migrator::appliedIdentifiers(Database& db) {
  std::set<std::string> applied;
  // Asked first because selecting from a missing table is an error; a new database simply has
  // nothing applied.
  if (!db.fetchInt("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                   {std::string("schema_migrations")}))
    return applied;
  for (std::string& id : db.fetchTexts("SELECT identifier FROM schema_migrations"))
    applied.insert(std::move(id));
  return applied;
}

void Migrator::refuseNewer(Database& db) const { unknownIn(appliedIdentifiers(db)); }

void Migrator::unknownIn(const std::set<std::string>& applied) const {
  std::vector<std::string> unknown;
  for (const std::string& id : applied)
    if (std::find(identifiers_.begin(), identifiers_.end(), id) == identifiers_.end())
      unknown.push_back(id);
  if (!unknown.empty()) throw NewerSchemaError(std::move(unknown));
}

void Migrator::migrate(DatabaseWriter& writer) const {
  migrate(writer, identifiers_.empty() ? std::string() : identifiers_.back());
}

void Migrator::migrate(DatabaseWriter& writer, const std::string& last) const {
  // Not `write`, as each step begins and commits its own transaction.
  writer.exclusive([&](Database& db) {
    const std::set<std::string> applied = appliedIdentifiers(db);
    unknownIn(applied);

    const bool allApplied = std::all_of(identifiers_.begin(), identifiers_.end(),
                                        [&](const std::string& id) { return applied.count(id); });
    if (allApplied) return;
    db.executeScript(
        "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
    for (std::size_t i = 0; i < identifiers_.size(); ++i) {
      const std::string& id = identifiers_[i];
      if (!applied.count(id)) {
        db.executeScript("PRAGMA foreign_keys = OFF");
        try {
          db.executeScript("BEGIN IMMEDIATE");
          steps_[i](db);
          // In the step's own transaction, so the schema change and its record are stored together
          // or not at all.
          db.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", {id});
          bool violation = false;
          db.forEachRow("PRAGMA foreign_key_check", {}, std::function<bool(const Row&)>(
                                                            [&](const Row&) {
                                                              violation = true;
                                                              // One violation is enough, so the walk over the rows
                                                              // stops.
                                                              return false;
                                                            }));
          if (violation)
            throw SQLite::Exception("migration " + id + " left a foreign-key violation",
                                    SQLITE_CONSTRAINT_FOREIGNKEY);
          db.executeScript("COMMIT");
        } catch (...) {
          // Autocommit is on when BEGIN failed or SQLite already rolled back by itself; a ROLLBACK
          // would then raise an error that hides the first one.
          if (!sqlite3_get_autocommit(db.handle())) db.executeScript("ROLLBACK");
          db.executeScript("PRAGMA foreign_keys = ON");
          throw;
        }
        db.executeScript("PRAGMA foreign_keys = ON");
      }
      // Checked for applied steps too: with v1 recorded and `last` v2, v1 is skipped, v2 runs and
      // v3 is left alone.
      if (id == last) break;
    }
  });
}

}  // namespace zelto
