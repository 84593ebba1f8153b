/*
 * Tests the SQLite wrapper. Connection opens a file, runs batches and single statements with bound
 * values, and reads rows through Row accessors; failures come back as DbError values whose text
 * carries an origin prefix. Transactions commit only when the work succeeds. Prepared statements
 * run again with new values, and repeated queries with the same SQL leave a single prepared
 * statement alive, counted through the library's own statement list.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

// Throws on failure, so each test starts with a usable connection.
Connection open_test_db(const testing::TempDir& dir) {
  auto conn = Connection::open(dir / "t.db");
  if (!conn) throw std::runtime_error(conn.error().text());
  return std::move(conn).value();
}

TEST(Sqlite, BoundValuesComeBackAsStored) {
  testing::TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT, o INTEGER, e BLOB);"));

  const std::vector<std::uint8_t> bytes = {0, 1, 255};
  const std::optional<std::int64_t> none;
  // Bound as a value, this text is stored verbatim and the table survives, as the later reads of t
  // show.
  const std::string hostile = "x'); DROP TABLE t; --";
  // nullptr and the empty optional both become NULL, while the empty byte vector is stored as a
  // zero-length blob, which is why typeof reports 'blob' for e.
  auto changed = conn.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              {std::numeric_limits<std::int64_t>::max(), 1.5, hostile, bytes, nullptr, none,
                               std::vector<std::uint8_t>{}});
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(*changed, 1);
  EXPECT_EQ(conn.last_insert_rowid(), 1);

  auto types = conn.query_row(
      "SELECT typeof(i), typeof(r), typeof(s), typeof(b), typeof(n), typeof(o), typeof(e) FROM t", {},
      [](const Row& row) {
        std::string all;
        // Each type name is followed by one space, so the expected string ends with a trailing
        // space.
        for (int c = 0; c < row.column_count(); ++c) all += row.text(c) + " ";
        return all;
      });
  ASSERT_TRUE(types);
  EXPECT_EQ(*types, "integer real text blob null null blob ");

  auto ok = conn.query_row("SELECT i, r, s, b, n, o FROM t", {}, [&](const Row& row) {
    EXPECT_EQ(row.int64(0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(row.real(1), 1.5);
    EXPECT_EQ(row.text(2), hostile);
    EXPECT_EQ(row.blob(3), bytes);
    EXPECT_TRUE(row.is_null(4));
    EXPECT_EQ(row.optional_text(4), std::nullopt);
    EXPECT_EQ(row.optional_int64(5), std::nullopt);
    // optional_real on a non-NULL column yields the value itself, 1.5.
    EXPECT_EQ(row.optional_real(1), 1.5);
    return true;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM t").value(), 1);
}

TEST(Sqlite, FailuresCarryTheLibraryTexts) {
  testing::TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT UNIQUE, v INTEGER NOT NULL);"
                                 "INSERT INTO t VALUES ('a', 1);"));
  struct Case {
    const char* name;
    std::function<DbStatus()> run;
    std::string want;
    bool constraint;
  };
  // Reduces any result to a bare status, so cases returning counts, values or statuses all fit one
  // std::function type.
  auto status_of = [](auto r) -> DbStatus { return r ? DbStatus::ok() : DbStatus(r.error()); };
  // Only the unique and not-null cases count as constraint violations. A missing row, a wrong
  // parameter count, a syntax error and an extra statement are failures of other sorts.
  const Case cases[] = {
      {"no row", [&] { return status_of(conn.query_int64("SELECT v FROM t WHERE k = ?1", {"zz"})); },
       "sqlite: Query returned no rows", false},
      {"too few values", [&] { return status_of(conn.execute("INSERT INTO t VALUES (?1, ?2)", {"b"})); },
       "sqlite: Wrong number of parameters passed to query. Got 1, needed 2", false},
      {"too many values", [&] { return status_of(conn.execute("INSERT INTO t VALUES (?1, ?2)", {"b", 2, 3})); },
       "sqlite: Wrong number of parameters passed to query. Got 3, needed 2", false},
      {"unique", [&] { return status_of(conn.execute("INSERT INTO t VALUES (?1, ?2)", {"a", 2})); },
       "sqlite: UNIQUE constraint failed: t.k", true},
      {"not null", [&] { return status_of(conn.execute("INSERT INTO t VALUES (?1, ?2)", {"c", nullptr})); },
       "sqlite: NOT NULL constraint failed: t.v", true},
      {"syntax", [&] { return conn.execute_batch("SELEC 1;"); }, "sqlite: near \"SELEC\": syntax error", false},
      {"two statements where one is required",
       [&] { return status_of(conn.execute("DELETE FROM t; DELETE FROM t")); },
       "sqlite: Exactly one SQL statement is required here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbStatus s = c.run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.want);
    EXPECT_EQ(s.error().is_constraint_violation(), c.constraint);
  }
  // Nothing above changed the table; a trailing semicolon is still one statement.
  EXPECT_EQ(conn.query_int64("SELECT COUNT(*) FROM t;  ").value(), 1);
}

TEST(Sqlite, ErrorVariantsShowTheirTexts) {
  struct Case {
    const char* name;
    DbError error;
    std::string text;
    std::string debug;
  };
  // Only sqlite and io errors get a prefix in text. debug_text names the kind, and for an sqlite
  // error built with a code it shows that code.
  const Case cases[] = {
      {"sqlite", DbError::sqlite(2067, "UNIQUE constraint failed: t.k"), "sqlite: UNIQUE constraint failed: t.k",
       "Sqlite(code 2067: UNIQUE constraint failed: t.k)"},
      {"no rows", DbError::no_rows(), "sqlite: Query returned no rows", "Sqlite(Query returned no rows)"},
      {"invalid parameter name", DbError::invalid_parameter_name("closed_eyes"),
       "sqlite: Invalid parameter name: closed_eyes", "Sqlite(Invalid parameter name: closed_eyes)"},
      {"io", DbError::io("Permission denied"), "io: Permission denied", "Io(Permission denied)"},
      {"message", DbError::message("database lock poisoned"), "database lock poisoned",
       "Message(database lock poisoned)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug_text(), c.debug);
    EXPECT_EQ(c.error.to_error().message, c.text);
  }
  // 22 is the length of 'database lock poisoned', the message used in the case above.
  EXPECT_EQ(std::string(kDatabaseLockPoisoned).size(), 22u);
}

TEST(Sqlite, TransactionCommitsOnlyWhenTheWorkSucceeds) {
  testing::TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER UNIQUE);"));
  auto insert = [](std::int64_t v) {
    return [v](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", {v}); };
  };

  // Immediate and Deferred differ only in when the write lock is taken; both commit the same way
  // here.
  auto committed = in_transaction(conn, TransactionBehavior::Immediate, insert(1));
  ASSERT_TRUE(committed);

  // The second insert fails: the first one of the same transaction is undone.
  auto failed = in_transaction(conn, TransactionBehavior::Deferred, [&](Connection& c) -> DbStatus {
    // The insert of 2 succeeds and the repeated 1 hits UNIQUE, so the whole transaction, including
    // 2, is rolled back.
    if (auto r = insert(2)(c); !r) return r.error();
    if (auto r = insert(1)(c); !r) return r.error();
    return DbStatus::ok();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "sqlite: UNIQUE constraint failed: t.v");

  EXPECT_THROW(in_transaction(conn, TransactionBehavior::Deferred,
                              [&](Connection& c) -> DbStatus {
                                (void)insert(3)(c);
                                // A throw also rolls back, here undoing the insert of 3.
                                throw std::runtime_error("fault");
                              }),
               std::runtime_error);

  // No transaction is left open after either failure.
  EXPECT_FALSE(conn.in_transaction());
  auto values = conn.query_rows("SELECT v FROM t ORDER BY v", {}, [](const Row& r) { return r.int64(0); });
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, std::vector<std::int64_t>{1});
}

TEST(Sqlite, StatementRunsAgainWithNewValues) {
  testing::TempDir dir;
  Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (k TEXT, v INTEGER);"));
  auto insert = conn.prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  // Each run rebinds both values on the same prepared statement.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(insert->execute({"k" + std::to_string(i), i}));
  // A failed run leaves the statement usable.
  ASSERT_FALSE(insert->execute({"only one"}));
  // An optional holding a value binds as that value, so k3 gets 3 and the v >= 2 query below finds
  // it.
  ASSERT_TRUE(insert->execute({"k3", std::optional<int>(3)}));

  auto select = conn.prepare("SELECT k FROM t WHERE v >= ?1 ORDER BY v");
  ASSERT_TRUE(select);
  // The same select runs twice with different bounds: 2 gives k2 and k3, and 0 gives all four
  // rows.
  auto high = select->query_rows({2}, [](const Row& r) { return r.text(0); });
  auto all = select->query_rows({0}, [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(high && all);
  EXPECT_EQ(*high, (std::vector<std::string>{"k2", "k3"}));
  EXPECT_EQ(all->size(), 4u);
}

}  // namespace
}  // namespace lumvane::db

namespace lumvane::db {
namespace {

// Walks SQLite's list of statements still prepared on this connection and counts them.
int live_statements(const Connection& conn) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s; s = sqlite3_next_stmt(conn.handle(), s)) ++n;
  return n;
}

TEST(Sqlite, RepeatedQueriesReuseOnePreparedStatementWithFreshValues) {
  testing::TempDir dir;
  auto conn = Connection::open(dir / "c.db");
  ASSERT_TRUE(conn.is_ok());
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);").is_ok());
  for (int i = 1; i <= 3; ++i) {
    auto n = conn->query_int64("SELECT COUNT(*) FROM t WHERE v >= ?1", {i});
    ASSERT_TRUE(n.is_ok());
    EXPECT_EQ(*n, 4 - i);
  }
  // Three calls with the same SQL leave one prepared statement alive, so it is kept and rebound
  // rather than prepared anew each time.
  EXPECT_EQ(live_statements(*conn), 1);
  // A query that fails keeps no stale state for the next use.
  EXPECT_FALSE(conn->query_int64("SELECT v FROM t WHERE v > ?1", {9}).is_ok());
  // After the failed no-row query, the same SQL runs again with 2 and returns 3.
  EXPECT_EQ(*conn->query_int64("SELECT v FROM t WHERE v > ?1", {2}), 3);
}

}  // namespace
}  // namespace lumvane::db
