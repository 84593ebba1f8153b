#include "db/migrations.h"

#include <span>
#include <string>

#include "db/schema.h"

namespace lumvane::db {

namespace {

// The only tables the checks below look at. Their names are spliced into SQL
// text, so they come from this fixed list and never from outside.
enum class Table { Users, Photos, PhotoMetadata, PhotoFaces, PhotoCullResults };

// Maps each enumerator to its table's SQL name. The switch covers all five, so the trailing return
// is reached only by a value outside the enumeration.
const char* table_name(Table table) {
  switch (table) {
    case Table::Users:
      return "users";
    case Table::Photos:
      return "photos";
    case Table::PhotoMetadata:
      return "photo_metadata";
    case Table::PhotoFaces:
      return "photo_faces";
    case Table::PhotoCullResults:
      return "photo_cull_results";
  }
  return "";
}

// True when sqlite_master lists an object of type 'table' with that name; a view or index of the
// same name does not count. A query error comes back as the error, not as false.
DbResult<bool> table_exists(Connection& conn, Table table) {
  const std::string sql =
      std::string("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '") + table_name(table) + "'";
  auto count = conn.query_int64(sql);
  if (!count) return count.error();
  return *count != 0;
}

DbResult<bool> column_exists(Connection& conn, Table table, const char* column) {
  const std::string sql =
      std::string("SELECT COUNT(*) FROM pragma_table_info('") + table_name(table) + "') WHERE name = ?1";
  auto count = conn.query_int64(sql, {column});
  if (!count) return count.error();
  return *count > 0;
}

// A column to look for and the ALTER TABLE statement that adds it, run only when the column is
// absent.
struct ColumnAdd {
  const char* column;
  const char* statement;
};

// Adds the whole group when its first column is missing. A table that lacks
// the first but has a later one fails with SQLite's duplicate-column error.
DbStatus add_group_unless_present(Connection& conn, Table table, std::span<const ColumnAdd> group) {
  // Only the first column is checked, so group must not be empty; every list passed here has at
  // least one entry.
  auto present = column_exists(conn, table, group.front().column);
  if (!present) return present.error();
  if (*present) return DbStatus::ok();
  // Statements run in list order and the first failure returns at once. The ALTERs already run
  // stay until the caller's transaction rolls back.
  for (const ColumnAdd& add : group) {
    if (auto s = conn.execute_batch(add.statement); !s) return s;
  }
  return DbStatus::ok();
}

// Unlike the group form, each column is checked and added on its own. A table holding only some of
// the columns gets just the missing ones.
DbStatus add_each_missing(Connection& conn, Table table, std::span<const ColumnAdd> columns) {
  for (const ColumnAdd& add : columns) {
    auto present = column_exists(conn, table, add.column);
    if (!present) return present.error();
    if (*present) continue;
    if (auto s = conn.execute_batch(add.statement); !s) return s;
  }
  return DbStatus::ok();
}

// Keyed on ai_rating. When it is missing, all seven columns are added, and existing rows take
// ai_rating 3 and ai_color 'Blue' from the defaults until the back-fill sets them.
constexpr ColumnAdd kCullRatingColorGroup[] = {
    {"ai_rating", "ALTER TABLE photo_cull_results ADD COLUMN ai_rating INTEGER NOT NULL DEFAULT 3;"},
    {"ai_color", "ALTER TABLE photo_cull_results ADD COLUMN ai_color TEXT NOT NULL DEFAULT 'Blue';"},
    {"user_rating", "ALTER TABLE photo_cull_results ADD COLUMN user_rating INTEGER;"},
    {"user_label", "ALTER TABLE photo_cull_results ADD COLUMN user_label TEXT;"},
    {"user_label_tag_id",
     "ALTER TABLE photo_cull_results ADD COLUMN user_label_tag_id INTEGER REFERENCES cull_tags(id);"},
    {"user_color", "ALTER TABLE photo_cull_results ADD COLUMN user_color TEXT;"},
    {"user_updated_at", "ALTER TABLE photo_cull_results ADD COLUMN user_updated_at TEXT;"},
};

// The scoring writer stores the same mapping, so its rows keep their values.
constexpr const char* kRatingColorBackfill =
    "UPDATE photo_cull_results SET "
    "ai_rating = CASE lower(label) WHEN 'rejected' THEN 1 WHEN 'review' THEN 3 ELSE 5 END, "
    "ai_color = CASE lower(label) WHEN 'rejected' THEN 'Red' WHEN 'review' THEN 'Blue' ELSE 'Green' END";

// Keyed on user_flag: when user_flag is present, user_flag_tag_id is not checked.
constexpr ColumnAdd kCullUserFlagGroup[] = {
    {"user_flag", "ALTER TABLE photo_cull_results ADD COLUMN user_flag TEXT;"},
    {"user_flag_tag_id",
     "ALTER TABLE photo_cull_results ADD COLUMN user_flag_tag_id INTEGER REFERENCES cull_tags(id);"},
};

// Keyed on camera_serial. When camera_serial is present, nothing is added, even if lens_serial or
// photographer is missing.
constexpr ColumnAdd kMetadataSerialsGroup[] = {
    {"camera_serial", "ALTER TABLE photo_metadata ADD COLUMN camera_serial TEXT;"},
    {"lens_serial", "ALTER TABLE photo_metadata ADD COLUMN lens_serial TEXT;"},
    {"photographer", "ALTER TABLE photo_metadata ADD COLUMN photographer TEXT;"},
};

// Passed to add_each_missing, so each of the three is checked separately.
constexpr ColumnAdd kUserColumns[] = {
    {"email", "ALTER TABLE users ADD COLUMN email TEXT;"},
    {"password_hash", "ALTER TABLE users ADD COLUMN password_hash TEXT;"},
    {"studio_name", "ALTER TABLE users ADD COLUMN studio_name TEXT;"},
};

constexpr ColumnAdd kFaceTriangleScore[] = {
    {"triangle_score", "ALTER TABLE photo_faces ADD COLUMN triangle_score REAL;"},
};

constexpr ColumnAdd kFaceHeadPoseColumns[] = {
    {"head_pitch", "ALTER TABLE photo_faces ADD COLUMN head_pitch REAL;"},
    {"head_yaw", "ALTER TABLE photo_faces ADD COLUMN head_yaw REAL;"},
    {"head_roll", "ALTER TABLE photo_faces ADD COLUMN head_roll REAL;"},
    {"gaze_yaw", "ALTER TABLE photo_faces ADD COLUMN gaze_yaw REAL;"},
    {"gaze_pitch", "ALTER TABLE photo_faces ADD COLUMN gaze_pitch REAL;"},
};

constexpr ColumnAdd kFaceGazeDirectionColumns[] = {
    {"gaze_dir_x", "ALTER TABLE photo_faces ADD COLUMN gaze_dir_x REAL;"},
    {"gaze_dir_y", "ALTER TABLE photo_faces ADD COLUMN gaze_dir_y REAL;"},
    {"gaze_dir_z", "ALTER TABLE photo_faces ADD COLUMN gaze_dir_z REAL;"},
};

constexpr ColumnAdd kFaceExpressionColumns[] = {
    {"expression", "ALTER TABLE photo_faces ADD COLUMN expression TEXT;"},
    {"expression_confidence", "ALTER TABLE photo_faces ADD COLUMN expression_confidence REAL;"},
};

constexpr ColumnAdd kFaceEyeSourceColumns[] = {
    {"eyes_ear", "ALTER TABLE photo_faces ADD COLUMN eyes_ear REAL;"},
    {"eyes_source", "ALTER TABLE photo_faces ADD COLUMN eyes_source TEXT;"},
};

constexpr ColumnAdd kPhotoComposition[] = {
    {"composition", "ALTER TABLE photos ADD COLUMN composition TEXT"},
};

// Runs `adds` on the table when it exists, then `then_if_present` (may be null).
DbStatus migrate_if_table_exists(Connection& conn, Table table,
                                 DbStatus (*adds)(Connection&, Table, std::span<const ColumnAdd>),
                                 std::span<const ColumnAdd> columns, const char* then_if_present) {
  // A missing table ends the migration with success and skips both the column additions and the
  // follow-up statement.
  auto exists = table_exists(conn, table);
  if (!exists) return exists.error();
  if (!*exists) return DbStatus::ok();
  if (auto s = adds(conn, table, columns); !s) return s;
  // The follow-up runs whenever the table exists, not only when columns were just added. The
  // rating back-fill thus rewrites ai_rating and ai_color of every photo_cull_results row on each
  // run.
  if (then_if_present) return conn.execute_batch(then_if_present);
  return DbStatus::ok();
}

// Back-fill trace: label 'Rejected' lowers to 'rejected' and gives rating 1, colour 'Red'.
// 'REVIEW' gives 3 and 'Blue'. Any other label, such as 'keep', gives 5 and 'Green'.
DbStatus migrate_cull_ai_rating_color(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoCullResults, &add_group_unless_present, kCullRatingColorGroup,
                                 kRatingColorBackfill);
}

DbStatus migrate_cull_user_flag(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoCullResults, &add_group_unless_present, kCullUserFlagGroup,
                                 nullptr);
}

DbStatus migrate_metadata_serials(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoMetadata, &add_group_unless_present, kMetadataSerialsGroup,
                                 nullptr);
}

// The partial unique index is created after the columns it needs. It covers only rows with a
// non-null email, so any number of users without one can coexist.
DbStatus migrate_user_columns(Connection& conn) {
  // The schema text always creates users, so there is no table test here.
  if (auto s = add_each_missing(conn, Table::Users, kUserColumns); !s) return s;
  return conn.execute_batch(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_users_email ON users(email) WHERE email IS NOT NULL;");
}

// The key-faces text runs even when photo_faces is missing, because that case returns success. Its
// IF NOT EXISTS statements change nothing once those tables and indexes exist.
DbStatus migrate_face_triangle_score(Connection& conn) {
  if (auto s = migrate_if_table_exists(conn, Table::PhotoFaces, &add_each_missing, kFaceTriangleScore, nullptr);
      !s) {
    return s;
  }
  return conn.execute_batch(keyfaces_schema_text());
}

DbStatus migrate_face_head_pose(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoFaces, &add_each_missing, kFaceHeadPoseColumns, nullptr);
}

DbStatus migrate_face_gaze_direction(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoFaces, &add_each_missing, kFaceGazeDirectionColumns, nullptr);
}

DbStatus migrate_face_expression(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoFaces, &add_each_missing, kFaceExpressionColumns, nullptr);
}

DbStatus migrate_face_eye_source(Connection& conn) {
  return migrate_if_table_exists(conn, Table::PhotoFaces, &add_each_missing, kFaceEyeSourceColumns, nullptr);
}

// The composition index follows the column it needs. It is attempted on every run while photos
// exists, and does nothing once present.
DbStatus migrate_photo_composition(Connection& conn) {
  return migrate_if_table_exists(
      conn, Table::Photos, &add_each_missing, kPhotoComposition,
      "CREATE INDEX IF NOT EXISTS idx_photos_album_composition ON photos(album_id, composition)");
}

// In the order they must run.
constexpr DbStatus (*kColumnMigrations[])(Connection&) = {
    &migrate_cull_ai_rating_color, &migrate_cull_user_flag,      &migrate_metadata_serials,
    &migrate_user_columns,         &migrate_face_triangle_score, &migrate_face_head_pose,
    &migrate_face_gaze_direction,  &migrate_face_expression,     &migrate_face_eye_source,
    &migrate_photo_composition,
};

}  // namespace

// The IMMEDIATE transaction takes the write lock before the checks, so no other connection writes
// between them and the drop. This has to run before the schema text, because CREATE TABLE IF NOT
// EXISTS would keep an old-form photo_cull_results as it is. A missing table, or one that already
// has label_tag_id, leaves everything in place.
DbStatus drop_legacy_cull_tables(Connection& conn) {
  return in_transaction(conn, TransactionBehavior::Immediate, [](Connection& c) -> DbStatus {
    auto exists = table_exists(c, Table::PhotoCullResults);
    if (!exists) return exists.error();
    if (!*exists) return DbStatus::ok();
    auto current = column_exists(c, Table::PhotoCullResults, "label_tag_id");
    if (!current) return current.error();
    if (*current) return DbStatus::ok();
    // Every row of both tables is lost. open_db then applies the schema text, which recreates
    // them, and calls seed_cull_tags.
    return c.execute_batch("DROP TABLE IF EXISTS photo_cull_results;\nDROP TABLE IF EXISTS cull_tags;");
  });
}

DbStatus run_column_migrations(Connection& conn) {
  // One transaction per migration: its checks, columns and follow-up
  // statements land together or not at all, so an interrupted opening never
  // leaves a half-added group that would fail every later start.
  for (auto migrate : kColumnMigrations) {
    // Each migration already has the Connection& signature in_transaction takes, so the function
    // pointer is passed as is.
    if (auto s = in_transaction(conn, TransactionBehavior::Immediate, migrate); !s) return s;
  }
  return DbStatus::ok();
}

}  // namespace lumvane::db
