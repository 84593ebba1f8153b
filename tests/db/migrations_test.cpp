// Catalogues in older forms, made here with CREATE statements, brought up to
// date by open_db.
#include "db/migrations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/catalogue_inspect.h"
#include "db/open_db.h"
#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

using inspect::column_names;
using inspect::column_shape;
using inspect::exec;
using inspect::open_raw;
using inspect::texts;

// Opens the catalogue in dir through open_db, which runs the migrations, and reduces the outcome
// to a status. The handle is dropped on return, so the file is closed before the test reopens it
// raw.
DbStatus open_and_close(const std::filesystem::path& dir) {
  auto db = open_db(dir);
  if (!db) return db.error();
  return DbStatus::ok();
}

// Builds a catalogue by hand. The folder is created first because open_raw opens the file
// directly, and the connection closes when this returns, so open_db later finds a file holding
// exactly the SQL's tables and rows.
void make_catalogue(const std::filesystem::path& dir, const std::string& sql) {
  std::filesystem::create_directories(dir);
  Connection conn = open_raw(dir / "lumvane.db");
  exec(conn, sql);
}

// Here cull_tags has no sort_order column and the result table has no label_tag_id. Both are
// rebuilt into the current layout, while users, which only lacks later columns, keeps its row.
TEST(Migrations, LegacyCullTablesAreReplacedAndOtherRowsKept) {
  testing::TempDir tmp;
  make_catalogue(tmp.path(), R"sql(
    CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT NOT NULL, email TEXT UNIQUE,
      password_hash TEXT, studio_name TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));
    INSERT INTO users (display_name) VALUES ('kept');
    CREATE TABLE cull_tags (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL UNIQUE, kind TEXT NOT NULL);
    INSERT INTO cull_tags (key, kind) VALUES ('keeper', 'outcome'), ('old_reason', 'reason'), ('selected', 'x');
    CREATE TABLE photo_cull_results (photo_id INTEGER NOT NULL, cull_run_id INTEGER NOT NULL,
      label TEXT NOT NULL, PRIMARY KEY (photo_id, cull_run_id));
    INSERT INTO photo_cull_results VALUES (1, 1, 'keeper');
  )sql");

  ASSERT_TRUE(open_and_close(tmp.path()));

  Connection conn = open_raw(tmp / "lumvane.db");
  EXPECT_EQ(texts(conn, "SELECT display_name FROM users"), std::vector<std::string>{"kept"});
  // The old result row does not survive the rebuild, unlike the users row checked above.
  EXPECT_EQ(texts(conn, "SELECT COUNT(*) FROM photo_cull_results"), std::vector<std::string>{"0"});
  // column_shape gives each column with its type and a trailing flag, so finding label_tag_id in
  // that form shows the rebuilt table has the current layout.
  EXPECT_NE(column_shape(conn, "photo_cull_results").find("label_tag_id INTEGER 1"), std::string::npos);
  // Seeded afresh: the old rows are gone and numbering starts again at 1.
  auto tags = texts(conn, "SELECT id || ' ' || key FROM cull_tags ORDER BY id");
  // 17 is exactly the seed set. The three legacy tags are not added on top, even though the seed
  // reuses the key 'selected', and ids restart, so 'selected' becomes id 1.
  ASSERT_EQ(tags.size(), 17u);
  EXPECT_EQ(tags.front(), "1 selected");
  EXPECT_EQ(tags.back(), "17 flag_rejected");
}

// Every table a migration touches, in an older form with a row in each.
constexpr const char* kOlderCatalogue = R"sql(
  CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')));
  CREATE TABLE albums (id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, name TEXT NOT NULL, root_path TEXT NOT NULL,
    photography_type TEXT NOT NULL, include_subfolders INTEGER NOT NULL DEFAULT 1,
    generate_previews INTEGER NOT NULL DEFAULT 1, status TEXT NOT NULL DEFAULT 'importing',
    created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));
  CREATE TABLE photos (id INTEGER PRIMARY KEY AUTOINCREMENT,
    album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE, file_path TEXT NOT NULL,
    file_name TEXT NOT NULL, file_size INTEGER NOT NULL DEFAULT 0, file_hash TEXT, format TEXT,
    status TEXT NOT NULL DEFAULT 'pending', preview_path TEXT, indexed_at TEXT, UNIQUE (album_id, file_path));
  CREATE TABLE photo_metadata (photo_id INTEGER PRIMARY KEY REFERENCES photos(id) ON DELETE CASCADE,
    capture_time TEXT, camera_make TEXT, camera_model TEXT, lens TEXT, iso INTEGER, aperture REAL,
    shutter_speed TEXT, focal_length REAL, orientation INTEGER, width INTEGER, height INTEGER);
  CREATE TABLE photo_faces (id INTEGER PRIMARY KEY AUTOINCREMENT,
    photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE, album_id INTEGER NOT NULL,
    face_idx INTEGER NOT NULL, bbox_json TEXT NOT NULL, landmarks_json TEXT, embedding BLOB, det_score REAL,
    sharpness_score REAL, eyes_closed INTEGER NOT NULL DEFAULT 0, face_width REAL, face_height REAL,
    area_ratio REAL, relative_prominence REAL, center_x REAL, center_y REAL, bbox_src_w REAL, bbox_src_h REAL,
    crop_path TEXT, UNIQUE (photo_id, face_idx));
  CREATE TABLE cull_tags (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL, kind TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0, UNIQUE (key));
  CREATE TABLE photo_cull_results (photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
    cull_run_id INTEGER NOT NULL REFERENCES cull_runs(id) ON DELETE CASCADE, album_id INTEGER NOT NULL,
    label_tag_id INTEGER NOT NULL REFERENCES cull_tags(id), reason_tag_id INTEGER REFERENCES cull_tags(id),
    label TEXT NOT NULL, label_reason TEXT, confidence_band TEXT, scores_json TEXT,
    has_closed_eyes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (photo_id, cull_run_id));

  INSERT INTO users (display_name) VALUES ('Ana');
  INSERT INTO albums (user_id, name, root_path, photography_type) VALUES (1, 'Wedding', '/w', 'wedding');
  INSERT INTO photos (album_id, file_path, file_name) VALUES (1, '/w/1.jpg', '1.jpg');
  INSERT INTO photo_metadata (photo_id, camera_make) VALUES (1, 'Maker');
  INSERT INTO photo_faces (photo_id, album_id, face_idx, bbox_json) VALUES (1, 1, 0, '[0,0,1,1]');
  INSERT INTO cull_tags (key, kind, sort_order) VALUES ('rejected', 'outcome', 3);
  INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label)
    VALUES (1, 7, 1, 1, 'Rejected');
)sql";

// Migrates an older catalogue and builds a fresh one side by side, then requires each listed table
// to have the same columns, types and flags, and the files to have the same index names. Any
// column or index added later therefore needs a migration too.
TEST(Migrations, OlderTablesGainEveryLaterColumnAndIndex) {
  testing::TempDir tmp;
  const auto older = tmp / "older";
  const auto fresh = tmp / "fresh";
  make_catalogue(older, kOlderCatalogue);
  ASSERT_TRUE(open_and_close(older));
  ASSERT_TRUE(open_and_close(fresh));

  Connection migrated = open_raw(older / "lumvane.db");
  Connection current = open_raw(fresh / "lumvane.db");
  // cull_tags is left out of the shape comparison; only its rows are checked below.
  for (const char* table : {"users", "photos", "photo_metadata", "photo_faces", "photo_cull_results"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(column_shape(migrated, table), column_shape(current, table));
  }
  EXPECT_EQ(inspect::index_names(migrated), inspect::index_names(current));

  // Rows survive; the result is back-filled from its label; the tag that
  // existed keeps its id and the seed rows follow it.
  EXPECT_EQ(texts(migrated, "SELECT display_name FROM users"), std::vector<std::string>{"Ana"});
  // camera_serial is a later column, added as NULL on the existing row. ifnull turns that NULL
  // into text so the concatenation does not collapse to NULL.
  EXPECT_EQ(texts(migrated, "SELECT camera_make || ' ' || ifnull(camera_serial, 'NULL') FROM photo_metadata"),
            std::vector<std::string>{"Maker NULL"});
  EXPECT_EQ(texts(migrated, "SELECT COUNT(*) FROM photo_faces"), std::vector<std::string>{"1"});
  // The stored label is the capitalised 'Rejected', yet back-fill gives rating 1 and Red, the same
  // as for lower-case 'rejected'.
  EXPECT_EQ(texts(migrated, "SELECT ai_rating || ' ' || ai_color FROM photo_cull_results"),
            std::vector<std::string>{"1 Red"});
  // This cull_tags already has sort_order, so it is kept rather than rebuilt: 'rejected' stays id
  // 1, and the count of 17 leaves room for sixteen other seed rows after it.
  EXPECT_EQ(texts(migrated, "SELECT id FROM cull_tags WHERE key = 'rejected'"), std::vector<std::string>{"1"});
  EXPECT_EQ(texts(migrated, "SELECT COUNT(*) FROM cull_tags"), std::vector<std::string>{"17"});
}

// Each case lacks a different subset of email, password_hash and studio_name. Whatever is missing
// is added, so both cases end with the six columns of the current users table.
TEST(Migrations, UsersGainEachMissingColumnAndThePartialUniqueEmailIndex) {
  struct Case {
    const char* name;
    const char* create_users;
  };
  const Case cases[] = {
      {"all three missing",
       "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT NOT NULL, "
       "created_at TEXT NOT NULL DEFAULT (datetime('now')));"},
      {"only studio_name missing",
       "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, display_name TEXT NOT NULL, email TEXT, "
       "password_hash TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    make_catalogue(tmp.path(), c.create_users);
    ASSERT_TRUE(open_and_close(tmp.path()));

    Connection conn = open_raw(tmp / "lumvane.db");
    exec(conn, "PRAGMA foreign_keys = ON;");
    EXPECT_EQ(column_names(conn, "users").size(), 6u);
    // Two users without an email are both accepted, so the email rule allows repeated NULLs; only
    // the repeated address below is refused.
    exec(conn, "INSERT INTO users (display_name) VALUES ('a'), ('b');"
               "INSERT INTO users (display_name, email) VALUES ('c', 'c@example.com');");
    // The raw connection's execute returns the failure as a value, so its text can be compared.
    auto dup = conn.execute("INSERT INTO users (display_name, email) VALUES ('d', 'c@example.com')");
    ASSERT_FALSE(dup);
    // The message names users.email, so the rule holds on that column whichever form the table
    // started in.
    EXPECT_EQ(dup.error().text(), "sqlite: UNIQUE constraint failed: users.email");
  }
}

// Starts from a current catalogue and removes one face column, so that exactly one column is
// missing when open_db runs again.
TEST(Migrations, PhotoFacesLackingOneColumnGainsExactlyThatColumn) {
  testing::TempDir tmp;
  ASSERT_TRUE(open_and_close(tmp.path()));
  std::vector<std::string> want;
  {
    Connection conn = open_raw(tmp / "lumvane.db");
    want = column_names(conn, "photo_faces");
    // The connection closes at the end of this block, so the next open_db sees the dropped column
    // on disk.
    exec(conn, "ALTER TABLE photo_faces DROP COLUMN gaze_dir_y;");
  }
  // The column comes back at the end.
  want.erase(std::find(want.begin(), want.end(), "gaze_dir_y"));
  want.push_back("gaze_dir_y");

  // Comparing the whole list shows that this second open re-adds only the missing column and
  // leaves every other one as it was.
  ASSERT_TRUE(open_and_close(tmp.path()));
  Connection conn = open_raw(tmp / "lumvane.db");
  EXPECT_EQ(column_names(conn, "photo_faces"), want);
}

// The back-fill is not a one-time step: rows written after the catalogue already exists are
// corrected on the next open.
TEST(Migrations, EveryOpeningBackFillsRatingAndColourFromTheLabel) {
  testing::TempDir tmp;
  ASSERT_TRUE(open_and_close(tmp.path()));
  struct Case {
    const char* label;
    const char* want;
  };
  // Matching ignores case but not extra characters. Only rejected and review, in any case, map to
  // 1 Red and 3 Blue; 'rejected ' with a trailing space, the empty label and every other label
  // fall to 5 Green.
  const Case cases[] = {
      {"rejected", "1 Red"},    {"REJECTED", "1 Red"},       {"ReJeCtEd", "1 Red"},  {"review", "3 Blue"},
      {"Review", "3 Blue"},     {"selected", "5 Green"},     {"closed_eyes", "5 Green"},
      {"", "5 Green"},          {"rejected ", "5 Green"},
  };
  {
    Connection conn = open_raw(tmp / "lumvane.db");
    exec(conn, "INSERT INTO users (display_name) VALUES ('u');"
               "INSERT INTO albums (user_id, name, root_path, photography_type) VALUES (1, 'A', '/a', 'event');"
               "INSERT INTO cull_runs (album_id) VALUES (1);");
    for (const Case& c : cases) {
      // Each photo's path is built from its label so the UNIQUE (album_id, file_path) rule holds
      // across all nine cases, e.g. '/a/review.jpg'.
      auto photo = conn.execute("INSERT INTO photos (album_id, file_path, file_name) VALUES (1, ?1, 'f')",
                                {std::string("/a/") + c.label + ".jpg"});
      // last_insert_rowid in the next insert is read before that insert runs, so it is this
      // photo's id. Cull run 1 was created above, and tag 1 comes from the seed.
      ASSERT_TRUE(photo);
      // Wrong AI values on purpose; the user's own choices must survive.
      auto result = conn.execute(
          "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, "
          "ai_color, user_rating, user_color) VALUES (?1, 1, 1, 1, ?2, 0, 'None', 2, 'Purple')",
          {conn.last_insert_rowid(), c.label});
      ASSERT_TRUE(result) << result.error().text();
    }
  }
  ASSERT_TRUE(open_and_close(tmp.path()));

  Connection conn = open_raw(tmp / "lumvane.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = conn.query_row(
        "SELECT ai_rating || ' ' || ai_color, user_rating || ' ' || user_color FROM photo_cull_results "
        "WHERE label = ?1",
        {c.label}, [](const Row& r) { return std::pair(r.text(0), r.text(1)); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, c.want);
    // The user's pair, 2 and Purple, stays as inserted even though the AI pair beside it is
    // rewritten.
    EXPECT_EQ(got->second, "2 Purple");
  }
}

TEST(Migrations, GroupThatCannotBeAddedWhollyIsNotAddedAtAll) {
  testing::TempDir tmp;
  // A result table that somehow has user_color but not ai_rating: the group
  // fails on its sixth column, and the first five must not stay behind.
  make_catalogue(tmp.path(), R"sql(
    CREATE TABLE photo_cull_results (photo_id INTEGER NOT NULL, cull_run_id INTEGER NOT NULL,
      album_id INTEGER NOT NULL, label_tag_id INTEGER NOT NULL, label TEXT NOT NULL, user_color TEXT,
      PRIMARY KEY (photo_id, cull_run_id));
  )sql");

  // Two attempts show the failure is stable: the partial group is undone each time, so the second
  // open meets the same starting table and fails with the same error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    DbStatus s = open_and_close(tmp.path());
    ASSERT_FALSE(s);
    // The error names user_color, the column that already exists. The column list below is the
    // original six, so none of the columns added before the failure remains.
    EXPECT_EQ(s.error().text(), "sqlite: duplicate column name: user_color");
    Connection conn = open_raw(tmp / "lumvane.db");
    EXPECT_EQ(column_names(conn, "photo_cull_results"),
              (std::vector<std::string>{"photo_id", "cull_run_id", "album_id", "label_tag_id", "label",
                                        "user_color"}));
  }
}

}  // namespace
}  // namespace lumvane::db
