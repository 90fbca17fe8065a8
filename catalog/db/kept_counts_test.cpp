// Tests of counts kept across the writer's commits: moved by the rows each
// write changes, dropped by what the writer cannot see.
#include "catalog/db/kept_counts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "catalog/db/database_writer.h"
#include "tests/support/temp_dir.h"

namespace zelto {
namespace {

// Runs `KeptCounts` as an observer of a real `DatabasePool` on a temporary file and compares what
// it holds with a fresh SQL count. The fixture seeds a table, registers the observer and offers
// helpers to keep a count, look it up at the committed state and write. One test carries a single
// kept count through a chain of writes, one makes changes that must leave no count, and one checks
// stamps while a write is open. This SQL text is both the query and the key of the count, and
// `aAtLeastTwo` must agree with it.
const std::string kCount = "SELECT COUNT(*) FROM t WHERE a >= 2";

// Rows of t whose column a (position 1) is a number of at least 2; unsure of text.
std::shared_ptr<const RowCondition> aAtLeastTwo() {
  auto c = std::make_shared<RowCondition>();
  c->table = "t";
  c->columns = {1};
  c->passes = [](const RowValues& row) -> std::optional<bool> {
    const SqlValue& a = row.at(1);
    // In SQL, NULL >= 2 is not true, so the row is not counted.
    if (std::holds_alternative<std::nullptr_t>(a)) return false;
    if (const auto* i = std::get_if<std::int64_t>(&a)) return *i >= 2;
    // The unsure answer is what makes the observer drop the count in the case that writes text.
    return std::nullopt;
  };
  return c;
}

class KeptCountsTest : public ::testing::Test {
 protected:
  // Member order matters: `path` is made from `dir` and `pool` opens `path`, and the pool is
  // destroyed before the directory object.
  TempDir dir;
  std::string path = (dir.path() / "db.sqlite").string();
  DatabasePool pool{path, {"PRAGMA synchronous = NORMAL"}};
  std::shared_ptr<KeptCounts> kept = std::make_shared<KeptCounts>();

  void SetUp() override {
    pool.write([](Database& db) {
      db.executeScript(
          "CREATE TABLE t (id INTEGER PRIMARY KEY, a, b UNIQUE);"
          "INSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y'), (3, 'z'), (NULL, 'w')");
    });
    // Added after the seeding, whose rows the observer therefore does not hear. Of the values 1,
    // 2, 3 and NULL, two pass.
    pool.addTransactionObserver(kept);
  }
  std::int64_t fresh() {
    return pool.read([](Database& db) { return *db.fetchInt(kCount); });
  }
  // Counts afresh and keeps the count when the read knows its state.
  void keepCount() {
    pool.readAtState([&](Database& db, const std::optional<StateStamp>& state) {
      // A failed assertion returns from the lambda only, before anything is kept.
      ASSERT_TRUE(state);
      kept->keep(kCount, *state, *db.fetchInt(kCount), aAtLeastTwo());
    });
  }
  std::optional<std::int64_t> keptNow() {
    const auto state = pool.committedState();
    // Empty both when the pool knows no committed state and when no count is kept at it.
    return state ? kept->find(kCount, *state) : std::nullopt;
  }
  void write(const std::string& sql) {
    pool.write([&](Database& db) { db.executeScript(sql); });
  }
};

TEST_F(KeptCountsTest, EveryKindOfRowChangeMovesTheCount) {
  keepCount();
  ASSERT_EQ(keptNow(), 2);
  // The writes build on each other. The first takes the count from 2 to 3, as only the 5 passes;
  // the second takes it to 4, as the 1 becomes 2 and NULL stays NULL.
  const char* const writes[] = {
      "INSERT INTO t (a, b) VALUES (5, 'v'), (0, 'u')",
      "UPDATE t SET a = a + 1",
      "UPDATE t SET b = b || '!'",                      // a column the count does not read
      "UPDATE t SET id = id + 100 WHERE a = 3",         // rows that move to another rowid
      "DELETE FROM t WHERE a = 4",
      "INSERT OR REPLACE INTO t (a, b) VALUES (0, 'z!')",  // replaces a row by its unique b
      "INSERT INTO t (a, b) VALUES (7, 'q'); DELETE FROM t WHERE b = 'q'; "
      "UPDATE t SET a = 2 WHERE a IS NULL; UPDATE t SET a = 0 WHERE a = 2",  // one transaction
      "DELETE FROM t",                                  // every row at once
      "INSERT INTO t (a, b) VALUES (9, 'n')",
  };
  for (const char* sql : writes) {
    write(sql);
    // The count is not kept again inside the loop, so a count dropped by one write would show here
    // as an empty value.
    EXPECT_EQ(keptNow(), fresh()) << sql;
  }
}

TEST_F(KeptCountsTest, WhatTheWriterCannotFollowDropsTheCount) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"another connection commits",
       [&] {
         // A pool of its own, to which `kept` is not added.
         DatabasePool other{path, {}};
         other.write([](Database& db) { db.execute("UPDATE t SET a = 9 WHERE a = 1"); });
       }},
      {"another process commits",
       [&] {
         const pid_t child = fork();
         if (child == 0) {
           DatabasePool other{path, {}};
           other.write([](Database& db) { db.execute("UPDATE t SET a = 9 WHERE a = 1"); });
           // Leaves without running destructors or exit handlers, so the child does not tear down
           // the fixture it shares with the parent.
           _exit(0);
         }
         int status = -1;
         ASSERT_EQ(waitpid(child, &status, 0), child);
         // Makes sure the child did commit; otherwise the check after the change would prove
         // nothing.
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }},
      {"rows change outside a write transaction",
       [&] { pool.exclusive([](Database& db) { db.execute("UPDATE t SET a = 9 WHERE a = 1"); }); }},
      {"a write rolls back",
       [&] {
         EXPECT_THROW(pool.write([](Database& db) {
           db.execute("UPDATE t SET a = 9 WHERE a = 1");
           throw std::runtime_error("no");
         }),
                      std::runtime_error);
       }},
      {"the condition is unsure of a value", [&] { write("UPDATE t SET a = 'text' WHERE a = 1"); }},
  };
  for (const Case& c : cases) {
    // Each case starts with a count kept at the current state, as the one before left none.
    keepCount();
    ASSERT_EQ(keptNow(), fresh()) << c.name;
    c.change();
    EXPECT_EQ(keptNow(), std::nullopt) << c.name;
    // Also sets row 1 back to 1, which the next case's `WHERE a = 1` relies on.
    write("UPDATE t SET a = 1 WHERE id = 1");  // nothing kept comes back either
    EXPECT_EQ(keptNow(), std::nullopt) << c.name;
  }
}

TEST_F(KeptCountsTest, ReadsDuringAWriteKnowNoStateAndOlderCountsAreNotKept) {
  keepCount();
  const StateStamp old = *pool.committedState();
  // Hold the writer inside its open transaction while this thread looks at the state.
  std::atomic<bool> inWrite{false}, done{false};
  std::thread writer([&] {
    pool.write([&](Database& db) {
      db.execute("UPDATE t SET a = 5 WHERE id = 1");
      inWrite = true;
      while (!done) std::this_thread::yield();
    });
  });
  while (!inWrite) std::this_thread::yield();
  EXPECT_EQ(pool.committedState(), std::nullopt);
  pool.readAtState([](Database&, const std::optional<StateStamp>& state) {
    EXPECT_EQ(state, std::nullopt);
  });
  // Must come before the join: the writer spins until it is set.
  done = true;
  writer.join();
  // Row 1 went from 1 to 5, so the commit moved the count from 2 to 3.
  ASSERT_EQ(keptNow(), 3);
  // Had this been accepted, `state_` would have gone back and the lookup below would come out
  // empty.
  kept->keep(kCount, old, 2, aAtLeastTwo());  // a count that finished after the write
  EXPECT_EQ(keptNow(), 3);
}

}  // namespace
}  // namespace zelto
