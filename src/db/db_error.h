// DbError, the one error type of every catalogue operation, and the result
// types that carry it: DbResult<T> (a value or a DbError) and DbStatus
// (success or a DbError). A command turns a DbError into its text with
// to_error(); that text is what the front-end reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace lumvane::db {

inline constexpr const char* kDatabaseLockPoisoned = "database lock poisoned";

class DbError {
 public:
  enum class Kind { Sqlite, Io, Message };

  // Conditions the SQLite wrapper reports itself, without an SQLite result code.
  enum class LibraryCondition { None, NoRows, ParameterCount, NotOneStatement, InvalidParameterName };

  // A failed SQLite call: its extended result code and SQLite's message.
  static DbError sqlite(int extended_code, std::string message);
  // "Query returned no rows": a single-row query found no row.
  static DbError no_rows();
  // "Wrong number of parameters passed to query. Got {given}, needed {needed}".
  static DbError parameter_count(int given, int needed);
  // "Invalid parameter name: {name}": a value the store does not accept
  // for a named column (a cull label or flag outside its vocabulary).
  static DbError invalid_parameter_name(std::string_view name);
  // A text that is not exactly one SQL statement where one was required.
  static DbError not_one_statement();
  static DbError io(std::string system_message);
  static DbError message(std::string text);

  Kind kind() const { return kind_; }
  // The message without the prefix: SQLite's or the system's text, or the text.
  const std::string& detail() const { return detail_; }
  // SQLite's extended result code; 0 for everything but a failed SQLite call.
  int sqlite_code() const { return sqlite_code_; }

  bool is_no_rows() const { return condition_ == LibraryCondition::NoRows; }
  // Any constraint: unique, not-null, foreign key, primary key, check.
  bool is_constraint_violation() const;

  // "sqlite: " + detail, "io: " + detail, or the text itself.
  std::string text() const;
  // Names the variant and its content, e.g. Sqlite(code 2067: UNIQUE ...).
  std::string debug_text() const;
  // The text as a command error.
  Error to_error() const { return Error{text()}; }

 private:
  DbError(Kind kind, int code, LibraryCondition condition, std::string detail)
      : kind_(kind), sqlite_code_(code), condition_(condition), detail_(std::move(detail)) {}

  Kind kind_;
  int sqlite_code_;
  LibraryCondition condition_;
  std::string detail_;
};

// A value of T, or a DbError.
template <class T>
class [[nodiscard]] DbResult : public BasicResult<T, DbError> {
 public:
  using BasicResult<T, DbError>::BasicResult;

  // The same outcome as a command result, the error as its text.
  Result<T> to_result() && {
    if (this->is_ok()) return std::move(*this).value();
    return this->error().to_error();
  }
};

// Success, or a DbError.
class [[nodiscard]] DbStatus {
 public:
  DbStatus() = default;
  DbStatus(DbError e) : error_(std::move(e)) {}  // NOLINT: implicit by design

  static DbStatus ok() { return DbStatus(); }

  bool is_ok() const { return !error_.has_value(); }
  explicit operator bool() const { return is_ok(); }

  // REQUIRES: !is_ok().
  const DbError& error() const { return *error_; }

  Status to_status() const { return is_ok() ? Status() : Status(error().to_error()); }

 private:
  std::optional<DbError> error_;
};

}  // namespace lumvane::db
