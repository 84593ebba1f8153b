// Row reading that holds each column to the storage class the record expects:
// a value of another class (text where an integer belongs, NULL in a required
// column) fails the whole query with the column-type error instead of being
// converted quietly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db_error.h"
#include "db/sqlite.h"

namespace lumvane::db {

// SQLite's result code for a type mismatch; carried by the column-type error.
inline constexpr int kColumnTypeCode = 20;

// The column-type error: "sqlite: Invalid column type {found} at index {col}
// ({name}), expected {expected}".
DbError column_type_error(const Row& row, int col, std::string_view expected);

// Reads the columns of one row, each of one accepted storage class. A
// mismatch is noted (the first one wins) and a default value is returned, so
// a mapper reads on and the caller checks error() once at the end.
class CheckedRow {
 public:
  explicit CheckedRow(const Row& row) : row_(row) {}

  std::int64_t integer(int col);                       // INTEGER
  std::string text(int col);                           // TEXT
  std::optional<std::int64_t> optional_integer(int col);  // INTEGER or NULL
  std::optional<std::string> optional_text(int col);   // TEXT or NULL
  std::optional<double> optional_number(int col);      // REAL, INTEGER or NULL
  // TEXT (or NULL) without a copy; valid until the statement steps.
  std::string_view text_view(int col);
  std::optional<std::string_view> optional_text_view(int col);

  const std::optional<DbError>& error() const { return error_; }

 private:
  bool accept(int col, bool ok, std::string_view expected);

  const Row& row_;
  std::optional<DbError> error_;
};

// Runs the query and hands each row to visit(CheckedRow&) as it is stepped;
// the first column mismatch, like any statement failure, ends the query with
// that error (rows visited before it were seen already).
template <class Visit>
DbStatus for_each_checked_row(Connection& conn, std::string_view sql, SqlParams params, Visit&& visit) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return stmt.error();
  if (auto b = stmt->bind(params); !b) return b.error();
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return has_row.error();
    if (!*has_row) return DbStatus::ok();
    const Row row = stmt->row();
    CheckedRow checked(row);
    visit(checked);
    if (checked.error()) return *checked.error();
  }
}

// Runs the query and maps every row with map(CheckedRow&); the first column
// mismatch, like any statement failure, fails the whole query.
template <class Map>
auto query_checked_rows(Connection& conn, std::string_view sql, SqlParams params, Map&& map)
    -> DbResult<std::vector<std::remove_cvref_t<std::invoke_result_t<Map&, CheckedRow&>>>> {
  using T = std::remove_cvref_t<std::invoke_result_t<Map&, CheckedRow&>>;
  std::vector<T> out;
  DbStatus done = for_each_checked_row(conn, sql, params, [&](CheckedRow& row) { out.push_back(map(row)); });
  if (!done) return done.error();
  return out;
}

// The first row mapped, or nothing when the query yields none.
template <class Map>
auto query_checked_optional_row(Connection& conn, std::string_view sql, SqlParams params, Map&& map)
    -> DbResult<std::optional<std::remove_cvref_t<std::invoke_result_t<Map&, CheckedRow&>>>> {
  using T = std::remove_cvref_t<std::invoke_result_t<Map&, CheckedRow&>>;
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return stmt.error();
  if (auto b = stmt->bind(params); !b) return b.error();
  auto has_row = stmt->step();
  if (!has_row) return has_row.error();
  if (!*has_row) return std::optional<T>();
  const Row row = stmt->row();
  CheckedRow checked(row);
  T value = map(checked);
  if (checked.error()) return *checked.error();
  return std::optional<T>(std::move(value));
}

}  // namespace lumvane::db
