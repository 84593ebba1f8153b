/*
 * Maps a photo to its edit record and writes or reads that record as JSON. The writer goes through
 * replace_file with synced durability. The reader falls back to the default adjustments on any
 * read or parse failure.
 */
#include "manual_edit/edit_record.h"

#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/json_reader.h"
#include "manual_edit/file_replace.h"

namespace lumvane::manual_edit {

std::filesystem::path edit_record_path(const std::filesystem::path& photo_path) {
  // Appending to native() keeps the photo's own extension: "a.jpg" becomes "a.jpg.rrdata", whereas
  // replace_extension would give "a.rrdata".
  return std::filesystem::path(photo_path.native() + ".rrdata");
}

Status write_rrdata_sidecar(const std::filesystem::path& record_path, const DevelopAdjustments& settings) {
  std::string text;
  try {
    text = settings.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error{e.what()};
  }
  if (auto failed = replace_file(record_path, text, Durability::kSynced, "edit.rrdata")) return Error{failed->text()};
  return Status::ok();
}

DevelopAdjustments read_rrdata_sidecar(const std::filesystem::path& record_path) {
  Result<std::string> text = base::read_utf8_file(record_path);
  if (!text) return default_adjustments();
  try {
    // Duplicate keys are collected here and then ignored.
    std::vector<base::DuplicateKey> repeated;
    return normalize_adjustments(base::parse_json_noting_duplicates(*text, repeated));
  } catch (const std::exception&) {
    return default_adjustments();
  }
}

}  // namespace lumvane::manual_edit
