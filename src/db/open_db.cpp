#include "db/open_db.h"

#include <system_error>

#include "db/cull_tags.h"
#include "db/migrations.h"
#include "db/schema.h"

namespace lumvane::db {

namespace fs = std::filesystem;

namespace {

struct ModelSeed {
  const char* name;
  const char* role;
  const char* capabilities_json;
  const char* precision;
  int input_size;
  const char* file_path;  // relative to the application data folder
};

constexpr const char* kFaceCapabilities =
    R"({"detection":true,"embedding":true,"eye_state":true,"landmarks":true})";

// Paths are where the model store installs each model (a folder for the face pack).
constexpr ModelSeed kModelSeeds[] = {
    {"scene", "scene", R"({"embed":true})", "f32", 224, "models/scene/scene.model"},
    {"object", "object", R"({"detection":true})", "f32", 640, "models/object/object.model"},
    {"facepack", "face", kFaceCapabilities, "f32", 640, "models/facepack"},
    {"landmarker", "face", kFaceCapabilities, "u8", 0, "models/landmarker/landmarker.model"},
    {"gaze", "gaze", R"({"gaze":true})", "f32", 60, "models/gaze/gaze.model"},
};

}  // namespace

fs::path catalogue_path(const fs::path& app_data_dir) { return app_data_dir / kCatalogueFileName; }

DbResult<Connection> open_catalogue_connection(const fs::path& db_file) {
  auto conn = Connection::open(db_file);
  if (!conn) return conn.error();
  if (auto s = conn->execute_batch(kConnectionPragmas); !s) return s.error();
  return std::move(conn).value();
}

DbStatus seed_model_registry(Connection& conn) {
  auto insert = conn.prepare(
      "INSERT OR IGNORE INTO model_registry (name, role, version, sha256, license_status, capabilities_json, "
      "preprocess_version, precision, input_size, file_path) "
      "VALUES (?1, ?2, '1', NULL, 'approved', ?3, '1', ?4, ?5, ?6)");
  if (!insert) return insert.error();
  for (const ModelSeed& m : kModelSeeds) {
    if (auto r = insert->execute({m.name, m.role, m.capabilities_json, m.precision, m.input_size, m.file_path});
        !r) {
      return r.error();
    }
  }
  return DbStatus::ok();
}

DbResult<SharedDb> open_db(const fs::path& app_data_dir) {
  std::error_code ec;
  fs::create_directories(app_data_dir, ec);
  if (ec) return DbError::io(ec.message());

  auto opened = open_catalogue_connection(catalogue_path(app_data_dir));
  if (!opened) return opened.error();
  Connection conn = std::move(opened).value();

  if (auto s = drop_legacy_cull_tables(conn); !s) return s.error();
  if (auto s = conn.execute_batch(schema_text()); !s) return s.error();
  if (auto s = run_column_migrations(conn); !s) return s.error();
  if (auto s = seed_model_registry(conn); !s) return s.error();
  if (auto s = seed_cull_tags(conn); !s) return s.error();
  return SharedDb(std::move(conn));
}

}  // namespace lumvane::db
