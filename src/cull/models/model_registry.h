// The model_registry table in memory: which models the program may load, by
// role, and whether each is cleared for production use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/shared_db.h"

namespace lumvane::models {

// Only Approved rows are ever loaded.
enum class LicenseStatus { Approved, ResearchOnly, CommercialRequired, Blocked };

// Exact, case-sensitive: "approved", "research_only", "commercial_required";
// any other text (the column's default "blocked" included) is Blocked.
LicenseStatus parse_license_status(std::string_view text);
// "research_only", "commercial_required" or "blocked"; "approved" for Approved.
std::string_view license_status_text(LicenseStatus status);

struct ModelRegistryEntry {
  std::int64_t id = 0;
  std::string name;
  std::string role;  // "scene", "face", "object"; other roles are read and not loaded
  std::string version;
  LicenseStatus license = LicenseStatus::Blocked;
  std::optional<std::string> capabilities_json;
  std::optional<std::string> file_path;
  std::optional<std::string> sha256;
};

// The NotLicensed description of a row: its name, " license_status=" and the
// status's text.
std::string not_licensed_description(const ModelRegistryEntry& entry);

// Every row of model_registry, in the order the database yields them; a read
// error discards the rows read so far. Holds the connection's lock for the
// whole query. Thread-safe.
db::DbResult<std::vector<ModelRegistryEntry>> load_model_registry(const db::SharedDb& db);

}  // namespace lumvane::models
