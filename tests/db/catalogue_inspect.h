// Reading a catalogue file back for tests: its tables, indexes, columns and
// rows as plain text, through a connection of its own.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "db/open_db.h"
#include "db/sqlite.h"

namespace lumvane::db::inspect {

inline Connection open_raw(const std::filesystem::path& file) {
  auto conn = Connection::open(file);
  if (!conn) throw std::runtime_error(conn.error().text());
  return std::move(conn).value();
}

inline void exec(Connection& conn, const std::string& sql) {
  if (auto s = conn.execute_batch(sql); !s) throw std::runtime_error(s.error().text() + " in: " + sql);
}

inline std::vector<std::string> texts(Connection& conn, const std::string& sql) {
  auto rows = conn.query_rows(sql, {}, [](const Row& r) { return r.text(0); });
  if (!rows) throw std::runtime_error(rows.error().text() + " in: " + sql);
  return std::move(rows).value();
}

// A row as its columns' text (NULL for null), each ended by "|".
inline std::string row_text(const Row& r) {
  std::string line;
  for (int c = 0; c < r.column_count(); ++c) line += (r.is_null(c) ? "NULL" : r.text(c)) + "|";
  return line;
}

// Every row of the query as row_text.
inline std::vector<std::string> rows(Connection& conn, const std::string& sql) {
  auto lines = conn.query_rows(sql, {}, row_text);
  if (!lines) throw std::runtime_error(lines.error().text() + " in: " + sql);
  return std::move(lines).value();
}

inline std::vector<std::string> table_names(Connection& conn) {
  return texts(conn,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Named indexes only: SQLite's own indexes for unique constraints are left out.
inline std::vector<std::string> index_names(Connection& conn) {
  return texts(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
}

// One line per column, sorted by name: "name type notnull default", then one
// line per reference: "-> table(column) on delete ACTION".
inline std::string column_shape(Connection& conn, const std::string& table) {
  std::string out;
  for (const std::string& line :
       texts(conn, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') "
                   "FROM pragma_table_info('" + table + "') ORDER BY name")) {
    out += line + "\n";
  }
  for (const std::string& line :
       texts(conn, "SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') on delete ' || on_delete "
                   "FROM pragma_foreign_key_list('" + table + "') ORDER BY \"from\"")) {
    out += line + "\n";
  }
  return out;
}

inline std::vector<std::string> column_names(Connection& conn, const std::string& table) {
  return texts(conn, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The schema entries and every row of every table, as text. The AUTOINCREMENT
// counters in sqlite_sequence are left out: an ignored INSERT OR IGNORE still
// uses up an id number, so every opening moves them without changing a row.
inline std::string dump_catalogue(Connection& conn) {
  std::string out;
  for (const std::string& entry : texts(conn, "SELECT type || ' ' || name || ': ' || ifnull(sql, '') "
                                              "FROM sqlite_master ORDER BY type, name")) {
    out += entry + "\n";
  }
  for (const std::string& table : table_names(conn)) {
    out += "== " + table + "\n";
    for (const std::string& line : rows(conn, "SELECT * FROM " + table + " ORDER BY rowid")) out += line + "\n";
  }
  return out;
}

}  // namespace lumvane::db::inspect
