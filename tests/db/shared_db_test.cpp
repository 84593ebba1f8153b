/*
 * Tests SharedDb, a handle that copies share and that lends its single connection to one with_conn
 * closure at a time. A closure's result comes back exactly as returned. A closure that throws
 * poisons the lock for every copy: later calls fail without running their closure, and the open
 * transaction's writes are rolled back.
 */
#include "db/shared_db.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

// Puts the connection in WAL mode and creates table t before handing it to SharedDb, which from
// then on is the tests' only way to reach it.
SharedDb make_shared_db(const std::filesystem::path& file) {
  auto conn = Connection::open(file);
  if (!conn) throw std::runtime_error(conn.error().text());
  if (auto s = conn->execute_batch("PRAGMA journal_mode = WAL; CREATE TABLE IF NOT EXISTS t (v INTEGER);"); !s) {
    throw std::runtime_error(s.error().text());
  }
  return SharedDb(std::move(conn).value());
}

TEST(SharedDb, WithConnReturnsTheOperationsResultUnchanged) {
  testing::TempDir dir;
  SharedDb db = make_shared_db(dir / "c.db");
  auto count = with_conn(db, [](Connection& c) { return c.query_int64("SELECT 41 + 1"); });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 42);

  auto failed = with_conn(db, [](Connection& c) { return c.query_int64("SELECT v FROM t"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "sqlite: Query returned no rows");

  // A Message error passes through with its text unprefixed.
  auto message = with_conn(db, [](Connection&) -> DbStatus {
    return DbError::message("An account with this email already exists");
  });
  EXPECT_EQ(message.error().text(), "An account with this email already exists");
}

TEST(SharedDb, HolderThatFailsPoisonsTheLockAndItsWritesAreUndone) {
  testing::TempDir dir;
  SharedDb db = make_shared_db(dir / "c.db");
  // The copy shares the poison state, which is checked below through both handles.
  SharedDb copy = db;

  EXPECT_THROW(with_conn(db,
                         [](Connection& c) -> DbStatus {
                           // The transaction is open when the throw happens, so its insert has to
                           // be rolled back as the stack unwinds.
                           auto tx = Transaction::begin(c);
                           if (!tx) return tx.error();
                           (void)c.execute("INSERT INTO t VALUES (1)");
                           throw std::runtime_error("fault while holding the connection");
                         }),
               std::runtime_error);

  bool ran = false;
  for (const SharedDb* handle : {&db, &copy}) {
    auto s = with_conn(*handle, [&](Connection& c) {
      ran = true;
      return c.execute("INSERT INTO t VALUES (2)");
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "database lock poisoned");
    EXPECT_EQ(s.error().kind(), DbError::Kind::Message);
  }
  EXPECT_FALSE(ran);

  // A second connection sees nothing of the failed holder's transaction.
  auto other = Connection::open(dir / "c.db");
  ASSERT_TRUE(other);
  // A fresh connection sees zero rows, so the insert of 1 never committed.
  EXPECT_EQ(other->query_int64("SELECT COUNT(*) FROM t").value(), 0);
}

TEST(SharedDb, ThreadsTakeTurnsOnTheOneConnection) {
  testing::TempDir dir;
  SharedDb db = make_shared_db(dir / "c.db");
  constexpr int kThreads = 4;
  constexpr int kInsertsEach = 50;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own copy of db. The values t*1000+i differ across threads: thread
    // 2, step 7 inserts 2007.
    threads.emplace_back([db, t] {
      for (int i = 0; i < kInsertsEach; ++i) {
        auto r = with_conn(db, [&](Connection& c) { return c.execute("INSERT INTO t VALUES (?1)", {t * 1000 + i}); });
        EXPECT_TRUE(r);
      }
    });
  }
  // clear joins every jthread, so the count runs only after all 200 inserts.
  threads.clear();
  auto count = with_conn(db, [](Connection& c) { return c.query_int64("SELECT COUNT(*) FROM t"); });
  EXPECT_EQ(count.value(), kThreads * kInsertsEach);
}

}  // namespace
}  // namespace lumvane::db
