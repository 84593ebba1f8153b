/*
 * Builds DbError values and renders them as text. Each factory fixes the kind, the SQLite code (0
 * unless it comes from a failed SQLite call) and a library condition. text() and debug_text() then
 * prefix the detail according to the kind. The constraint check looks only at the primary code in
 * the low byte.
 */
#include "db/db_error.h"

#include <sqlite3.h>

namespace lumvane::db {

DbError DbError::sqlite(int extended_code, std::string message) {
  return DbError(Kind::Sqlite, extended_code, LibraryCondition::None, std::move(message));
}

// The code is 0 because no SQLite call failed; the condition alone marks it, and is_no_rows()
// tests that condition.
DbError DbError::no_rows() {
  return DbError(Kind::Sqlite, 0, LibraryCondition::NoRows, "Query returned no rows");
}

DbError DbError::parameter_count(int given, int needed) {
  return DbError(Kind::Sqlite, 0, LibraryCondition::ParameterCount,
                 "Wrong number of parameters passed to query. Got " + std::to_string(given) +
                     ", needed " + std::to_string(needed));
}

DbError DbError::invalid_parameter_name(std::string_view name) {
  return DbError(Kind::Sqlite, 0, LibraryCondition::InvalidParameterName,
                 "Invalid parameter name: " + std::string(name));
}

DbError DbError::not_one_statement() {
  return DbError(Kind::Sqlite, 0, LibraryCondition::NotOneStatement,
                 "Exactly one SQL statement is required here");
}

DbError DbError::io(std::string system_message) {
  return DbError(Kind::Io, 0, LibraryCondition::None, std::move(system_message));
}

DbError DbError::message(std::string text) {
  return DbError(Kind::Message, 0, LibraryCondition::None, std::move(text));
}

// Masking with 0xff keeps the primary code, so any extended constraint code still matches; for
// example 2067 & 0xff is 19, which is SQLITE_CONSTRAINT.
bool DbError::is_constraint_violation() const {
  return kind_ == Kind::Sqlite && (sqlite_code_ & 0xff) == SQLITE_CONSTRAINT;
}

std::string DbError::text() const {
  switch (kind_) {
    case Kind::Sqlite:
      return "sqlite: " + detail_;
    case Kind::Io:
      return "io: " + detail_;
    case Kind::Message:
      break;
  }
  // The Message kind breaks out of the switch and returns its text with no prefix.
  return detail_;
}

std::string DbError::debug_text() const {
  switch (kind_) {
    case Kind::Sqlite:
      // Library conditions carry code 0, so the code is left out and only the message is shown.
      if (condition_ != LibraryCondition::None) return "Sqlite(" + detail_ + ")";
      return "Sqlite(code " + std::to_string(sqlite_code_) + ": " + detail_ + ")";
    case Kind::Io:
      return "Io(" + detail_ + ")";
    case Kind::Message:
      break;
  }
  return "Message(" + detail_ + ")";
}

}  // namespace lumvane::db
