// A real catalogue in a per-test folder, with helpers that add the rows the
// job and feature stores work on and read rows back as text.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/catalogue_inspect.h"
#include "db/open_db.h"
#include "db/shared_db.h"
#include "support/temp_dir.h"

namespace lumvane::db::testing_fixture {

class Catalogue {
  testing::TempDir dir_;  // first: the catalogue lives inside it

 public:
  Catalogue() : db_(open_or_throw(dir_.path())) {}

  SharedDb& db() { return db_; }
  std::filesystem::path file() const { return dir_.path() / kCatalogueFileName; }

  // Runs one statement on the shared connection and returns the new row id.
  std::int64_t insert(const std::string& sql, SqlParams params = {}) {
    auto id = with_conn(db_, [&](Connection& c) -> DbResult<std::int64_t> {
      if (auto r = c.execute(sql, params); !r) return r.error();
      return c.last_insert_rowid();
    });
    if (!id) throw std::runtime_error(id.error().text() + " in: " + sql);
    return *id;
  }

  void exec(const std::string& sql) {
    auto s = with_conn(db_, [&](Connection& c) { return c.execute_batch(sql); });
    if (!s) throw std::runtime_error(s.error().text() + " in: " + sql);
  }

  // The rows of a query as text, columns ended by "|".
  std::vector<std::string> rows(const std::string& sql) {
    auto lines = with_conn(db_, [&](Connection& c) { return c.query_rows(sql, {}, inspect::row_text); });
    if (!lines) throw std::runtime_error(lines.error().text() + " in: " + sql);
    return std::move(lines).value();
  }
  // The first column of the first row as text.
  std::string value(const std::string& sql) {
    auto all = rows(sql);
    if (all.empty()) throw std::runtime_error("no row in: " + sql);
    return all.front().substr(0, all.front().find('|'));
  }

  std::int64_t add_user() {
    return insert("INSERT INTO users (display_name, email) VALUES ('Ann', 'ann" + std::to_string(++users_) +
                  "@example.com')");
  }
  std::int64_t add_album(std::int64_t user_id, const std::string& status = "ready") {
    return insert(
        "INSERT INTO albums (user_id, name, root_path, photography_type, status) "
        "VALUES (?1, 'Shoot', '/photos/shoot', 'wedding', ?2)",
        {user_id, status});
  }
  std::int64_t add_album() { return add_album(add_user()); }
  std::int64_t add_photo(std::int64_t album_id, const std::string& file_path, const std::string& status = "indexed",
                         std::optional<std::string> capture_time = std::nullopt) {
    const std::int64_t id = insert(
        "INSERT INTO photos (album_id, file_path, file_name, status) VALUES (?1, ?2, ?2, ?3)",
        {album_id, file_path, status});
    if (capture_time) {
      insert("INSERT INTO photo_metadata (photo_id, capture_time) VALUES (?1, ?2)", {id, *capture_time});
    }
    return id;
  }
  // The registry id of a seeded model ("scene", "object", "facepack", ...).
  std::int64_t model_id(const std::string& name) {
    return std::stoll(value("SELECT id FROM model_registry WHERE name = '" + name + "'"));
  }

 private:
  static SharedDb open_or_throw(const std::filesystem::path& dir) {
    auto db = open_db(dir);
    if (!db) throw std::runtime_error(db.error().text());
    return std::move(db).value();
  }

  SharedDb db_;
  int users_ = 0;
};

}  // namespace lumvane::db::testing_fixture
