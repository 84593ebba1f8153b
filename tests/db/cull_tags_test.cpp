/*
 * Checks the per-connection cache behind cull_tag_id. Seeded keys resolve without running the load
 * query. An unknown key makes the cache reload the whole table once, and a key still absent after
 * that reload fails. A SQLite statement trace counts reloads by matching the exact text of the
 * load query.
 */
#include "db/cull_tags.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "db/open_db.h"
#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

// Counts the cache loads that run on a connection.
int count_tag_loads(unsigned /*type*/, void* counter, void* /*stmt*/, void* sql) {
  // With SQLITE_TRACE_STMT, SQLite passes the statement's SQL text as the last argument, and only
  // an exact match with the load query is counted.
  if (std::strcmp(static_cast<const char*>(sql), "SELECT key, id FROM cull_tags") == 0) {
    ++*static_cast<int*>(counter);
  }
  return 0;
}

TEST(CullTags, LookupAnswersFromTheCacheAndReloadsOnceOnAMiss) {
  testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db) << db.error().text();

  auto checked = with_conn(*db, [](Connection& c) -> DbStatus {
    int loads = 0;
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &count_tag_loads, &loads);

    // Both lookups succeed with the load count still 0 after the trace is installed.
    EXPECT_EQ(cull_tag_id(c, "rejected").value(), 3);
    EXPECT_EQ(cull_tag_id(c, "flag_rejected").value(), 17);
    EXPECT_EQ(loads, 0);

    // A row the cache has not seen yet is found after one reload, then cached.
    EXPECT_TRUE(c.execute("INSERT INTO cull_tags (key, kind) VALUES ('custom', 'reason')"));
    const std::int64_t custom_id = c.last_insert_rowid();
    // The first lookup misses, reloads once and finds the new row. The second is answered from the
    // cache, so only one load is counted.
    EXPECT_EQ(cull_tag_id(c, "custom").value(), custom_id);
    EXPECT_EQ(cull_tag_id(c, "custom").value(), custom_id);
    EXPECT_EQ(loads, 1);

    // A key absent from the table still costs a reload, making the count 2, and then fails.
    auto missing = cull_tag_id(c, "no_such_tag");
    EXPECT_FALSE(missing);
    if (!missing) {
      EXPECT_EQ(missing.error().text(), "sqlite: Query returned no rows");
    }
    EXPECT_EQ(loads, 2);

    // The trace must be removed before `loads`, whose address the callback holds, goes out of
    // scope.
    sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr);
    return DbStatus::ok();
  });
  EXPECT_TRUE(checked);
}

// After one key is inserted and "picked" is deleted, the load returns 17 keys. It replaces the
// cache entirely, so the stale "picked" entry is gone too.
TEST(CullTags, LoadReadsEveryRowAndReplacesTheCacheWhole) {
  testing::TempDir tmp;
  auto db = open_db(tmp.path());
  ASSERT_TRUE(db) << db.error().text();
  auto checked = with_conn(*db, [](Connection& c) -> DbStatus {
    EXPECT_TRUE(c.execute_batch("INSERT INTO cull_tags (key, kind) VALUES ('extra', 'flag');"
                                "DELETE FROM cull_tags WHERE key = 'picked';"));
    auto ids = load_cull_tag_ids(c);
    EXPECT_TRUE(ids);
    if (!ids) return ids.error();
    EXPECT_EQ(ids->size(), 17u);
    EXPECT_TRUE(ids->contains("extra"));
    EXPECT_FALSE(ids->contains("picked"));
    // The deleted key is gone from the cache too: the lookup reloads and fails.
    EXPECT_FALSE(cull_tag_id(c, "picked"));
    return DbStatus::ok();
  });
  EXPECT_TRUE(checked);
}

}  // namespace
}  // namespace lumvane::db
