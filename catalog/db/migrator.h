// catalog/db/migrator.h: named schema migrations applied once, in order.
//
// The identifiers of applied migrations are recorded in the database itself
// (table `schema_migrations`, one TEXT primary-key column `identifier`).
// `migrate` applies every registered migration that is not recorded, in
// registration order, each in its own transaction with foreign-key
// enforcement off and a full foreign-key check before its commit; a failing
// step rolls that migration back and stops with its error, keeping the
// migrations applied before it. A database recording an identifier this
// build does not know was written by a newer build: `migrate` refuses it
// with `NewerSchemaError` before writing anything.
//
// Example:
//   Migrator m;
//   m.registerMigration("v1", [](Database& db) { db.executeScript("CREATE TABLE t(x)"); });
//   m.migrate(pool);
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalog/db/database_writer.h"
#include "platform/core/error.h"

namespace zelto {

/// The database records migrations this build does not have.
class NewerSchemaError : public Error {
 public:
  explicit NewerSchemaError(std::vector<std::string> unknown);
  std::vector<std::string> unknownIdentifiers;
};

class Migrator {
 public:
  using Step = std::function<void(Database&)>;

  void registerMigration(std::string identifier, Step step);
  const std::vector<std::string>& identifiers() const { return identifiers_; }

  /// Applies the missing migrations on `writer` (exclusive use of its
  /// writer connection). Throws NewerSchemaError or the SQLite error.
  void migrate(DatabaseWriter& writer) const;
  /// Applies only up to and including `last` (for building old catalogs).
  void migrate(DatabaseWriter& writer, const std::string& last) const;

  /// Throws NewerSchemaError when `db` records migrations this build does
  /// not have; reads only, so it may run on a read-only connection.
  void refuseNewer(Database& db) const;

  /// The identifiers recorded in `db` (empty when it has none).
  static std::set<std::string> appliedIdentifiers(Database& db);

 private:
  void unknownIn(const std::set<std::string>& applied) const;  // throws NewerSchemaError

  std::vector<std::string> identifiers_;
  std::vector<Step> steps_;
};

}  // namespace zelto
