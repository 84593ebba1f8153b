/*
 * Tests the user store over a fresh database in a temp folder: registering users, finding them by
 * email, id or linked OAuth identity, and linking identities. Lookups run inside with_conn. When
 * no row matches they return an ok result holding an empty optional. Registration must refuse a
 * second account for an email in any letter case, also when several threads register at once.
 */
#include "auth/user_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "db/open_db.h"
#include "support/temp_dir.h"

namespace lumvane::auth {
namespace {

using db::Connection;

class UserStoreTest : public ::testing::Test {
 protected:
  // Opens the database in the test's folder and throws on failure, so a setup error stops the
  // test.
  db::SharedDb open() {
    auto db = db::open_db(dir_.path());
    if (!db) throw std::runtime_error(db.error().text());
    return std::move(db).value();
  }
  std::int64_t count(const char* sql) {
    return *with_conn(db_, [&](Connection& c) { return c.query_int64(sql); });
  }

  // dir_ comes before db_ so the folder exists when the database is opened.
  testing::TempDir dir_;
  db::SharedDb db_ = open();
};

TEST_F(UserStoreTest, EmailLookUpIgnoresCaseAndTakenAddressesAreRefused) {
  auto ann = register_user(db_, "ann@example.com", "ann", std::nullopt, "$argon2id$x");
  ASSERT_TRUE(ann) << ann.error().text();
  auto found = with_conn(db_, [](Connection& c) { return find_user_by_email(c, "ANN@Example.com"); });
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, ann->id);
  EXPECT_EQ((*found)->password_hash, "$argon2id$x");
  EXPECT_EQ((*found)->studio_name, std::nullopt);

  // The address differs from the first only in letter case, so it is refused and no second row is
  // added.
  auto again = register_user(db_, "Ann@EXAMPLE.com", "other", "Studio", "$argon2id$y");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "An account with this email already exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);

  // An unknown id gives an ok result with an empty optional, not an error.
  auto missing = find_user_by_id(db_, ann->id + 100);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(UserStoreTest, ParallelRegistrationsOfOneAddressCreateOneUser) {
  std::atomic<int> created{0}, refused{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = register_user(db_, "same@example.com", "same", std::nullopt, "$h");
      if (r) ++created;
      else if (r.error().text() == kEmailAlreadyRegistered) ++refused;
    });
  }
  // Clearing joins the threads; exactly one of the eight registrations succeeds.
  threads.clear();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 7);
}

TEST_F(UserStoreTest, IdentitiesLinkOnceAndNullEmailReadsEmpty) {
  auto status = with_conn(db_, [](Connection& c) -> db::DbStatus {
    // The user is inserted with a NULL email as the first row, which the test expects to be id 1.
    if (auto s = c.execute("INSERT INTO users (email, display_name) VALUES (NULL, 'nomail')"); !s)
      return s.error();
    auto first = insert_user(c, "b@example.com", "b", std::nullopt, std::nullopt);
    if (!first) return first.error();
    if (auto s = link_oauth_identity(c, 1, "google", "sub-1"); !s) return s;
    // Linking the same provider and subject to another user still returns ok, yet only one row
    // remains and it still points to user 1.
    return link_oauth_identity(c, first->id, "google", "sub-1");
  });
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_identities"), 1);
  auto linked = with_conn(db_, [](Connection& c) { return find_user_by_identity(c, "google", "sub-1"); });
  ASSERT_TRUE(linked && *linked);
  EXPECT_EQ((*linked)->id, 1);
  // A NULL email reads back as an empty string.
  EXPECT_EQ((*linked)->email, "");
  EXPECT_EQ((*linked)->display_name, "nomail");
  // The same subject under another provider matches nothing.
  auto other = with_conn(db_, [](Connection& c) { return find_user_by_identity(c, "apple", "sub-1"); });
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

}  // namespace
}  // namespace lumvane::auth
