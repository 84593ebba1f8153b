/*
 * Implements the SQLite wrapper: rows read columns of a stepped statement, statements bind and
 * step, connections prepare and run SQL, and transactions issue BEGIN, COMMIT and ROLLBACK.
 * Connection's single-statement helpers take statements from a per-connection cache; a destroyed
 * Statement's Finalizer resets it and hands it back, or finalizes it when the cache is full or
 * gone. Every SQLite failure becomes a DbError through last_error.
 */
#include "db/sqlite.h"

#include <unordered_map>

#include <sqlite3.h>

namespace lumvane::db {

// A null handle has no connection to ask, so it is reported as SQLITE_NOMEM; open passes null when
// SQLite could not allocate one.
DbError last_error(sqlite3* db) {
  if (!db) return DbError::sqlite(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  return DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// --- Row ---

int Row::column_count() const { return sqlite3_column_count(stmt_); }

Row::StorageClass Row::storage_class(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return StorageClass::Integer;
    case SQLITE_FLOAT: return StorageClass::Real;
    case SQLITE_TEXT: return StorageClass::Text;
    case SQLITE_BLOB: return StorageClass::Blob;
    default: return StorageClass::Null;
  }
}

std::string Row::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? name : "";
}

bool Row::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Row::int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Row::real(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Row::text(int col) const { return std::string(text_view(col)); }

std::string_view Row::text_view(int col) const {
  // Text first, then its length: the pointer stays valid for this pair.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

// A zero-length blob comes back as a null pointer, so it reads as an empty vector, like NULL.
std::vector<std::uint8_t> Row::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  if (!p) return {};
  return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, col));
}

std::optional<std::int64_t> Row::optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return int64(col);
}

std::optional<double> Row::optional_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

std::optional<std::string> Row::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

// --- Statement ---

// Idle prepared statements of one connection, by SQL text. Used by the one
// thread that holds the connection, so it needs no lock.
class StatementCache {
 public:
  // Caps idle statements across all SQL texts together, not per text.
  static constexpr std::size_t kCapacity = 64;
  ~StatementCache() {
    for (auto& [sql, stmts] : idle_)
      for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  }
  sqlite3_stmt* take(const std::string& sql) {
    auto it = idle_.find(sql);
    if (it == idle_.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --count_;
    return stmt;
  }
  // False when full: the caller finalizes.
  bool give_back(const std::string& sql, sqlite3_stmt* stmt) {
    if (count_ >= kCapacity) return false;
    idle_[sql].push_back(stmt);
    ++count_;
    return true;
  }

 private:
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  std::size_t count_ = 0;
};

// Reset and cleared before going idle, so the idle statement keeps no read lock and no old values;
// once the connection and its cache are gone the weak pointer fails and the statement is
// finalized.
void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const {
  if (auto owner = cache.lock()) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (owner->give_back(sql, stmt)) return;
  }
  sqlite3_finalize(stmt);
}

namespace {

// SQLite indexes are 1-based; SQLITE_TRANSIENT makes SQLite copy text and blob bytes, so the views
// need only last through this call.
int bind_one(sqlite3_stmt* stmt, int index, const SqlParam& p) {
  switch (p.kind()) {
    case SqlParam::Kind::Null:
      return sqlite3_bind_null(stmt, index);
    case SqlParam::Kind::Int64:
      return sqlite3_bind_int64(stmt, index, p.int64());
    case SqlParam::Kind::Real:
      return sqlite3_bind_double(stmt, index, p.real());
    case SqlParam::Kind::Text:
      return sqlite3_bind_text64(stmt, index, p.text().data(), p.text().size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    case SqlParam::Kind::Blob:
      // A zero-length blob still binds as a blob, never as NULL.
      if (p.blob().empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
      return sqlite3_bind_blob64(stmt, index, p.blob().data(), p.blob().size(), SQLITE_TRANSIENT);
  }
  return SQLITE_MISUSE;
}

}  // namespace

DbStatus Statement::bind(SqlParams params) { return bind(std::span<const SqlParam>(params.begin(), params.size())); }

// Resetting first lets a statement that already stepped be bound again. The count is SQLite's
// highest parameter index, so "?1, ?3" needs three values and passing two fails before anything is
// bound.
DbStatus Statement::bind(std::span<const SqlParam> params) {
  sqlite3_stmt* stmt = stmt_.get();
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const int needed = sqlite3_bind_parameter_count(stmt);
  const int given = static_cast<int>(params.size());
  if (given != needed) return DbError::parameter_count(given, needed);
  int index = 1;
  for (const SqlParam& p : params) {
    if (bind_one(stmt, index, p) != SQLITE_OK) return last_error(sqlite3_db_handle(stmt));
    ++index;
  }
  return DbStatus::ok();
}

DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is read before the reset below, which could change the connection's last error.
  DbError error = last_error(sqlite3_db_handle(stmt_.get()));
  // Reset so that the statement releases its locks and can run again.
  sqlite3_reset(stmt_.get());
  return error;
}

DbResult<std::int64_t> Statement::execute(SqlParams params) {
  return execute(std::span<const SqlParam>(params.begin(), params.size()));
}

// Rows are stepped through and discarded; the change count is read from the connection after the
// reset.
DbResult<std::int64_t> Statement::execute(std::span<const SqlParam> params) {
  if (auto b = bind(params); !b) return b.error();
  for (;;) {
    auto has_row = step();
    if (!has_row) return has_row.error();
    if (!*has_row) break;
  }
  sqlite3* db = sqlite3_db_handle(stmt_.get());
  sqlite3_reset(stmt_.get());
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

// --- Connection ---

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

// The key is copied because sql is only a view. A taken statement is absent from the cache while
// in use, so a second Statement of the same text made meanwhile is freshly prepared; a fresh one
// is moved out of its plain finalizer into one that returns it here.
DbResult<Statement> Connection::prepare_cached(std::string_view sql) {
  std::string key(sql);
  if (sqlite3_stmt* idle = cache_->take(key)) return Statement(idle, Statement::Finalizer{cache_, key});
  auto fresh = prepare(sql);
  if (!fresh) return fresh.error();
  sqlite3_stmt* raw = fresh->stmt_.release();
  return Statement(raw, Statement::Finalizer{cache_, std::move(key)});
}

DbResult<Connection> Connection::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // SQLite usually gives a handle even when opening fails; owning it at once gets it closed, and
  // last_error reads its message before conn is destroyed on return.
  Connection conn(raw);  // owns the handle even when opening failed
  if (rc != SQLITE_OK) return last_error(raw);
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    return last_error(db_.get());
  }
  // Wrapped before the checks so every early return finalizes raw; OK with a null raw means the
  // text held no statement, only whitespace or comments.
  Statement stmt(raw);
  if (!raw) return DbError::not_one_statement();
  // Whitespace, comments and semicolons may follow; a second statement may not.
  const char* end = sql.data() + sql.size();
  // Preparing the rest detects a second statement: OK with no statement means only whitespace,
  // comments or semicolons remain, and the trial statement is finalized at once.
  if (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), tail, static_cast<int>(end - tail), &extra, nullptr);
    sqlite3_finalize(extra);
    if (rc != SQLITE_OK || extra) return DbError::not_one_statement();
  }
  return stmt;
}

// Plain prepare, not the cache, since batch text usually runs once; p moves to each tail, so
// statements run in text order and a failure stops before later ones are prepared.
DbStatus Connection::execute_batch(std::string_view sql) {
  const char* p = sql.data();
  const char* end = p + sql.size();
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_.get(), p, static_cast<int>(end - p), &raw, &tail) != SQLITE_OK) {
      return last_error(db_.get());
    }
    Statement stmt(raw);
    if (!raw) break;  // only whitespace or comments left
    p = tail;
    for (;;) {
      auto has_row = stmt.step();
      if (!has_row) return has_row.error();
      if (!*has_row) break;
    }
  }
  return DbStatus::ok();
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, SqlParams params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return stmt.error();
  return stmt->execute(params);
}

DbResult<std::int64_t> Connection::query_int64(std::string_view sql, SqlParams params) {
  return query_row(sql, params, [](const Row& row) { return row.int64(0); });
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

// SQLite leaves autocommit mode while a transaction is open, so zero means one is.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

// --- Transaction ---

DbResult<Transaction> Transaction::begin(Connection& conn, TransactionBehavior behavior) {
  // IMMEDIATE takes the write lock at BEGIN; DEFERRED waits for the first read or write.
  const char* sql = behavior == TransactionBehavior::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (auto s = conn.execute_batch(sql); !s) return s.error();
  return Transaction(&conn);
}

Transaction::~Transaction() { roll_back_if_open(); }

// An ended transaction commits as a no-op. A failed COMMIT may leave the transaction open, so it
// is rolled back before the error returns.
DbStatus Transaction::commit() {
  if (!conn_) return DbStatus::ok();
  Connection* conn = conn_;
  if (auto s = conn->execute_batch("COMMIT"); !s) {
    roll_back_if_open();
    return s;
  }
  conn_ = nullptr;
  return DbStatus::ok();
}

void Transaction::roll_back_if_open() {
  if (!conn_) return;
  // SQLite may already have rolled back on its own (for example after a full
  // disk); a second ROLLBACK would only fail.
  if (conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
  // Cleared even when ROLLBACK fails, so the destructor never tries again.
  conn_ = nullptr;
}

}  // namespace lumvane::db
