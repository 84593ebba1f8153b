/*
 * Reads the model_registry table into ModelRegistryEntry values and maps the license_status column
 * to and from LicenseStatus. Unrecognised status text is treated as Blocked.
 */
#include "cull/models/model_registry.h"

namespace lumvane::models {

LicenseStatus parse_license_status(std::string_view text) {
  if (text == "approved") return LicenseStatus::Approved;
  if (text == "research_only") return LicenseStatus::ResearchOnly;
  if (text == "commercial_required") return LicenseStatus::CommercialRequired;
  // The fallback for any other text, so unexpected text never maps to Approved.
  return LicenseStatus::Blocked;
}

std::string_view license_status_text(LicenseStatus status) {
  switch (status) {
    case LicenseStatus::Approved:
      return "approved";
    case LicenseStatus::ResearchOnly:
      return "research_only";
    case LicenseStatus::CommercialRequired:
      return "commercial_required";
    case LicenseStatus::Blocked:
      return "blocked";
  }
  // Reached only for a value outside the four enumerators, such as one made by casting an integer.
  return "blocked";
}

std::string not_licensed_description(const ModelRegistryEntry& entry) {
  return entry.name + " license_status=" + std::string(license_status_text(entry.license));
}

db::DbResult<std::vector<ModelRegistryEntry>> load_model_registry(const db::SharedDb& db) {
  return db::with_conn(db, [](db::Connection& conn) {
    return conn.query_rows(
        "SELECT id, name, role, version, license_status, capabilities_json, file_path, sha256 "
        "FROM model_registry",
        {}, [](const db::Row& row) {
          // Column indexes follow the SELECT list; the last three columns are read as optional
          // text.
          return ModelRegistryEntry{row.int64(0),
                                    row.text(1),
                                    row.text(2),
                                    row.text(3),
                                    parse_license_status(row.text(4)),
                                    row.optional_text(5),
                                    row.optional_text(6),
                                    row.optional_text(7)};
        });
  });
}

}  // namespace lumvane::models
