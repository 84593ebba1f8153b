/*
 * Implements the type-checked column readers. Each reader asks the row for the column's storage
 * class, hands the verdict to accept(), and on a mismatch returns a default (0, an empty view or
 * nullopt) so the mapper keeps reading. accept() records only the first mismatch, as the
 * column-type error, and the query helpers check that error after each row.
 */
#include "db/checked_row.h"

namespace lumvane::db {

namespace {

// Null leaves the switch and reaches the final return, which also answers any value outside the
// enumerators.
const char* storage_class_name(Row::StorageClass c) {
  switch (c) {
    case Row::StorageClass::Integer: return "Integer";
    case Row::StorageClass::Real: return "Real";
    case Row::StorageClass::Text: return "Text";
    case Row::StorageClass::Blob: return "Blob";
    case Row::StorageClass::Null: break;
  }
  return "Null";
}

}  // namespace

DbError column_type_error(const Row& row, int col, std::string_view expected) {
  return DbError::sqlite(kColumnTypeCode, "Invalid column type " +
                                              std::string(storage_class_name(row.storage_class(col))) +
                                              " at index " + std::to_string(col) + " (" + row.column_name(col) +
                                              "), expected " + std::string(expected));
}

// Only the first mismatch is kept. For example, if column 2 and then column 5 both fail, the error
// names index 2.
bool CheckedRow::accept(int col, bool ok, std::string_view expected) {
  if (!ok && !error_) error_ = column_type_error(row_, col, expected);
  return ok;
}

std::int64_t CheckedRow::integer(int col) {
  if (!accept(col, row_.storage_class(col) == Row::StorageClass::Integer, "Integer")) return 0;
  return row_.int64(col);
}

// Copies the view, so it goes through the same check and records the same error as text_view.
std::string CheckedRow::text(int col) { return std::string(text_view(col)); }

std::string_view CheckedRow::text_view(int col) {
  if (!accept(col, row_.storage_class(col) == Row::StorageClass::Text, "Text")) return {};
  return row_.text_view(col);
}

// NULL is tested before accept(), so it yields nullopt with no error. Any other class but Integer
// also yields nullopt, but records the error.
std::optional<std::int64_t> CheckedRow::optional_integer(int col) {
  const Row::StorageClass c = row_.storage_class(col);
  if (c == Row::StorageClass::Null) return std::nullopt;
  if (!accept(col, c == Row::StorageClass::Integer, "Integer or Null")) return std::nullopt;
  return row_.int64(col);
}

std::optional<std::string> CheckedRow::optional_text(int col) {
  std::optional<std::string_view> text = optional_text_view(col);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> CheckedRow::optional_text_view(int col) {
  const Row::StorageClass c = row_.storage_class(col);
  if (c == Row::StorageClass::Null) return std::nullopt;
  if (!accept(col, c == Row::StorageClass::Text, "Text or Null")) return std::nullopt;
  return row_.text_view(col);
}

// Both Real and Integer pass, and either is read back as a double through row_.real(col).
std::optional<double> CheckedRow::optional_number(int col) {
  const Row::StorageClass c = row_.storage_class(col);
  if (c == Row::StorageClass::Null) return std::nullopt;
  if (!accept(col, c == Row::StorageClass::Real || c == Row::StorageClass::Integer, "Real, Integer or Null"))
    return std::nullopt;
  return row_.real(col);
}

}  // namespace lumvane::db
