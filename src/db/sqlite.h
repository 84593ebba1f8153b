// A small RAII wrapper over the SQLite C API: a connection, prepared statements
// with bound parameters, row readers and transactions. Every failure is a
// DbError carrying SQLite's own message, or one of the wrapper's fixed texts
// ("Query returned no rows", the parameter-count text).
//
// Nothing here is thread-safe: a Connection and its statements are used by one
// thread at a time (SharedDb's lock, or the one thread that owns it).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/db_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumvane::db {

class StatementCache;

// One value for a statement parameter. Texts and blobs are views that must
// live until the bind is done (SQLite copies them), which a braced list in
// the call does. Integers are stored as signed 64-bit; bool as 0 or 1.
class SqlParam {
 public:
  enum class Kind { Null, Int64, Real, Text, Blob };

  SqlParam(std::nullptr_t) {}  // NOLINT: implicit by design, as are the rest
  template <std::integral I>
  SqlParam(I v) : kind_(Kind::Int64), int_(static_cast<std::int64_t>(v)) {}
  template <std::floating_point F>
  SqlParam(F v) : kind_(Kind::Real), real_(static_cast<double>(v)) {}
  SqlParam(const char* text) : kind_(text ? Kind::Text : Kind::Null), text_(text ? text : "") {}
  SqlParam(std::string_view text) : kind_(Kind::Text), text_(text) {}
  SqlParam(const std::string& text) : kind_(Kind::Text), text_(text) {}
  SqlParam(std::span<const std::uint8_t> blob) : kind_(Kind::Blob), blob_(blob) {}
  SqlParam(const std::vector<std::uint8_t>& blob) : kind_(Kind::Blob), blob_(blob) {}
  // An empty optional binds NULL.
  template <class T>
  SqlParam(const std::optional<T>& v) {
    if (v) *this = SqlParam(*v);
  }

  Kind kind() const { return kind_; }
  std::int64_t int64() const { return int_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }
  std::span<const std::uint8_t> blob() const { return blob_; }

 private:
  Kind kind_ = Kind::Null;
  std::int64_t int_ = 0;
  double real_ = 0.0;
  std::string_view text_;
  std::span<const std::uint8_t> blob_;
};

using SqlParams = std::initializer_list<SqlParam>;

// The current row of a stepped statement; valid until the next step. Columns
// are 0-based. Readers convert as SQLite does: NULL reads as 0, 0.0, "" or no
// bytes; the optional readers give nothing for NULL.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  // The storage class of the column's value in this row.
  enum class StorageClass { Integer, Real, Text, Blob, Null };
  StorageClass storage_class(int col) const;
  // The column's name in the result ("" when SQLite has none).
  std::string column_name(int col) const;
  bool is_null(int col) const;
  std::int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  // The text without a copy; valid until the statement steps or resets.
  std::string_view text_view(int col) const;
  std::vector<std::uint8_t> blob(int col) const;
  std::optional<std::int64_t> optional_int64(int col) const;
  std::optional<double> optional_real(int col) const;
  std::optional<std::string> optional_text(int col) const;

 private:
  sqlite3_stmt* stmt_;
};

// The value type a row mapper returns.
template <class Map>
using MappedRow = std::remove_cvref_t<std::invoke_result_t<Map&, const Row&>>;

// One prepared statement. It borrows its connection: a Statement must be
// destroyed before the Connection that prepared it.
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement() = default;

  // Resets the statement, clears earlier values and binds params to ?1..?N.
  // Fails with the parameter-count text unless their number equals the
  // statement's highest parameter index.
  DbStatus bind(SqlParams params);
  // The same with a list built at run time (a statement of many rows).
  DbStatus bind(std::span<const SqlParam> params);
  // Advances one row: true when row() holds a row, false at the end.
  DbResult<bool> step();
  // REQUIRES: the last step() returned true.
  Row row() const { return Row(stmt_.get()); }

  // Binds, runs to the end, and returns the number of rows changed.
  DbResult<std::int64_t> execute(SqlParams params = {});
  DbResult<std::int64_t> execute(std::span<const SqlParam> params);

  // Binds, steps once and maps the first row; "Query returned no rows" when
  // there is none. Later rows are ignored.
  template <class Map>
  DbResult<MappedRow<Map>> query_row(SqlParams params, Map&& map) {
    if (auto b = bind(params); !b) return b.error();
    auto has_row = step();
    if (!has_row) return has_row.error();
    if (!*has_row) return DbError::no_rows();
    return map(row());
  }

  // Binds and maps every row, in the order SQLite yields them.
  template <class Map>
  DbResult<std::vector<MappedRow<Map>>> query_rows(SqlParams params, Map&& map) {
    if (auto b = bind(params); !b) return b.error();
    std::vector<MappedRow<Map>> rows;
    for (;;) {
      auto has_row = step();
      if (!has_row) return has_row.error();
      if (!*has_row) return rows;
      rows.push_back(map(row()));
    }
  }

 private:
  friend class Connection;
  // Finalizes the statement, or hands it back, reset, to the cache it came
  // from while that cache lives.
  struct Finalizer {
    std::weak_ptr<StatementCache> cache;
    std::string sql;
    void operator()(sqlite3_stmt* stmt) const;
  };
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(sqlite3_stmt* stmt, Finalizer finalizer) : stmt_(stmt, std::move(finalizer)) {}

  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// One SQLite connection; closed when destroyed.
class Connection {
 public:
  // Opens the file read-write, creating it when missing, with URI file names
  // allowed and without SQLite's own per-connection mutex: the owner
  // serialises every use. Extended result codes are on.
  static DbResult<Connection> open(const std::filesystem::path& file);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  // Prepares exactly one statement; anything else is an error.
  DbResult<Statement> prepare(std::string_view sql);
  // prepare, reusing a statement of the same text that an earlier call gave
  // back: the single-statement helpers below all go through it, so frequent
  // reads (polls, look-ups) are parsed once per connection.
  DbResult<Statement> prepare_cached(std::string_view sql);
  // Runs every statement of the text in order, discarding rows; stops at the
  // first failure (earlier statements stay applied unless in a transaction).
  DbStatus execute_batch(std::string_view sql);
  // One statement with bound values; returns the number of rows changed.
  DbResult<std::int64_t> execute(std::string_view sql, SqlParams params = {});
  // A single-value query: column 0 of the first row as a signed 64-bit
  // integer; "Query returned no rows" when there is no row.
  DbResult<std::int64_t> query_int64(std::string_view sql, SqlParams params = {});

  template <class Map>
  DbResult<MappedRow<Map>> query_row(std::string_view sql, SqlParams params, Map&& map) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return stmt.error();
    return stmt->query_row(params, std::forward<Map>(map));
  }

  // query_row where no row is an empty optional rather than an error.
  template <class Map>
  DbResult<std::optional<MappedRow<Map>>> query_optional_row(std::string_view sql, SqlParams params,
                                                             Map&& map) {
    auto found = query_row(sql, params, std::forward<Map>(map));
    if (found) return std::optional<MappedRow<Map>>(std::move(found).value());
    if (found.error().is_no_rows()) return std::optional<MappedRow<Map>>();
    return found.error();
  }

  template <class Map>
  DbResult<std::vector<MappedRow<Map>>> query_rows(std::string_view sql, SqlParams params, Map&& map) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return stmt.error();
    return stmt->query_rows(params, std::forward<Map>(map));
  }

  // The row id of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // True while a transaction is open.
  bool in_transaction() const;
  // The raw handle, for the rare call this wrapper lacks. Owned here.
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db);

  std::unique_ptr<sqlite3, Closer> db_;
  // Declared after db_: idle statements are finalized before the close.
  std::shared_ptr<StatementCache> cache_;
};

// The error of the last failed call on this connection.
DbError last_error(sqlite3* db);

enum class TransactionBehavior { Deferred, Immediate };

// An open transaction; rolled back when destroyed without commit().
class [[nodiscard]] Transaction {
 public:
  static DbResult<Transaction> begin(Connection& conn,
                                     TransactionBehavior behavior = TransactionBehavior::Deferred);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // Ends the transaction; on failure it is rolled back.
  DbStatus commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  void roll_back_if_open();

  Connection* conn_;  // null once ended
};

// Runs op(conn) inside one transaction: commits when op succeeds; rolls back
// when op returns an error or throws. op returns DbStatus or DbResult<T>.
template <class Op>
std::invoke_result_t<Op&, Connection&> in_transaction(Connection& conn, TransactionBehavior behavior,
                                                      Op&& op) {
  auto tx = Transaction::begin(conn, behavior);
  if (!tx) return tx.error();
  auto result = op(conn);
  if (!result) return result;
  if (auto c = tx->commit(); !c) return c.error();
  return result;
}

}  // namespace lumvane::db
