#include "db/open_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "db/busy_retry.h"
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

// The catalogue holds password hashes: owner-only. SQLite gives its WAL and
// shared-memory files the mode of the database file, so creating that one
// 0600 covers the new ones; files of an earlier run are narrowed here.
// An existing file is never opened here: closing any descriptor of the file
// drops every lock this process holds on it, those of connections already
// open included, and another process would then take the catalogue for
// unused and checkpoint and delete the WAL under them.
void make_catalogue_files_private(const fs::path& db_file) {
  const int fd = ::open(db_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else {
    (void)::chmod(db_file.c_str(), 0600);
  }
  // Failures are left to the open that follows, which reports them.
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path side = fs::path(db_file) += suffix;
    (void)::chmod(side.c_str(), 0600);
  }
}

// The data folder, created owner-only (its missing parents keep the usual mode).
DbStatus make_private_folder(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return DbError::io(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return DbError::io(std::error_code(errno, std::generic_category()).message());
  if (!fs::is_directory(dir, ec)) return DbError::io(std::error_code(ENOTDIR, std::generic_category()).message());
  (void)::chmod(dir.c_str(), 0700);
  return DbStatus::ok();
}

}  // namespace

fs::path catalogue_path(const fs::path& app_data_dir) { return app_data_dir / kCatalogueFileName; }

DbResult<Connection> open_catalogue_connection(const fs::path& db_file) {
  make_catalogue_files_private(db_file);
  auto conn = Connection::open(db_file);
  if (!conn) return conn.error();
  // Switching a fresh file to WAL while another instance does the same can
  // fail busy at once, without waiting: the pragmas are safe to run again.
  if (auto s = retry_while_busy([&] { return conn->execute_batch(kConnectionPragmas); }); !s)
    return s.error();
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
  if (auto s = make_private_folder(app_data_dir); !s) return s.error();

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
