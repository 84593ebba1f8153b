#include "db/open_db.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <thread>

#include "db/catalogue_inspect.h"
#include "support/temp_dir.h"

namespace lumvane::db {
namespace {

using inspect::exec;
using inspect::open_raw;
using inspect::texts;

// Turns an open failure into an exception carrying the error text, so tests that need a working
// catalogue get a plain SharedDb back.
SharedDb open_or_throw(const std::filesystem::path& dir) {
  auto db = open_db(dir);
  if (!db) throw std::runtime_error(db.error().text());
  return std::move(db).value();
}

TEST(OpenDb, NewCatalogueHasEveryTableIndexAndSeedRow) {
  testing::TempDir tmp;
  // Three levels of missing folders, all of which open_db must create itself.
  const auto dir = tmp / "missing/parents/app";
  SharedDb db = open_or_throw(dir);
  ASSERT_TRUE(std::filesystem::exists(dir / "lumvane.db"));

  Connection conn = open_raw(dir / "lumvane.db");
  EXPECT_EQ(inspect::table_names(conn),
            (std::vector<std::string>{
                "album_face_person_candidates", "album_face_person_members", "album_face_persons",
                "album_keyfaces_jobs", "albums", "cull_runs", "cull_tags", "job_stage_timings", "jobs",
                "model_registry", "oauth_identities", "photo_cull_groups", "photo_cull_results", "photo_duplicate_pairs",
                "photo_duplicates", "photo_faces", "photo_feature_state", "photo_metadata", "photo_objects",
                "photo_quality", "photo_scene_embeddings", "photos", "refresh_tokens", "user_face_person_merges",
                "users"}));
  EXPECT_EQ(inspect::index_names(conn),
            (std::vector<std::string>{
                "idx_albums_user", "idx_cull_groups_run", "idx_cull_groups_scene", "idx_cull_results_label_tag",
                "idx_cull_results_run", "idx_cull_runs_album", "idx_cull_tags_kind", "idx_dup_pairs_album",
                "idx_face_candidates_lookup", "idx_face_person_members_person", "idx_face_persons_job",
                "idx_faces_album", "idx_faces_photo", "idx_feature_state_photo", "idx_jobs_album_type",
                "idx_jobs_status", "idx_keyfaces_jobs_album", "idx_objects_photo", "idx_photo_dups_canonical",
                "idx_photo_dups_group", "idx_photo_dups_run", "idx_photos_album", "idx_photos_album_composition",
                "idx_photos_status", "idx_scene_emb_album", "idx_timings_job_stage", "idx_user_face_merges_album",
                "idx_users_email"}));

  // Seed ids run 1 to 17, while sort_order leaves gaps between kinds: outcomes 1–6, reasons 10–17,
  // flags 20–22.
  EXPECT_EQ(texts(conn, "SELECT id || ' ' || key || ' ' || kind || ' ' || sort_order FROM cull_tags ORDER BY id"),
            (std::vector<std::string>{
                "1 selected outcome 1", "2 review outcome 2", "3 rejected outcome 3", "4 closed_eyes outcome 4",
                "5 low_exposure outcome 5", "6 high_exposure outcome 6", "7 corrupted reason 10",
                "8 closed_eyes_in_top_group reason 11", "9 blur_low_rank reason 12", "10 top_of_group reason 13",
                "11 best_available_or_borderline reason 14", "12 low_quality reason 15",
                "13 exposure_issue_in_top_group reason 16", "14 exposure_low_rank reason 17", "15 picked flag 20",
                "16 unflagged flag 21", "17 flag_rejected flag 22"}));
  // ifnull stops the NULL sha256 from turning each whole concatenated line into NULL.
  EXPECT_EQ(texts(conn, "SELECT name || ' ' || role || ' ' || version || ' ' || ifnull(sha256, 'NULL') || ' ' || "
                        "license_status || ' ' || capabilities_json || ' ' || preprocess_version || ' ' || "
                        "precision || ' ' || input_size || ' ' || file_path FROM model_registry ORDER BY id"),
            (std::vector<std::string>{
                R"(scene scene 1 NULL approved {"embed":true} 1 f32 224 models/scene/scene.model)",
                R"(object object 1 NULL approved {"detection":true} 1 f32 640 models/object/object.model)",
                R"(facepack face 1 NULL approved {"detection":true,"embedding":true,"eye_state":true,"landmarks":true} 1 f32 640 models/facepack)",
                R"(landmarker face 1 NULL approved {"detection":true,"embedding":true,"eye_state":true,"landmarks":true} 1 u8 0 models/landmarker/landmarker.model)",
                R"(gaze gaze 1 NULL approved {"gaze":true} 1 f32 60 models/gaze/gaze.model)"}));

  // WAL is a property of the file; the other pragmas belong to the shared connection.
  EXPECT_EQ(texts(conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // These settings are read through with_conn because they belong to the SharedDb connection, not
  // to the raw one opened above.
  auto settings = with_conn(db, [](Connection& c) {
    return c.query_row("SELECT (SELECT foreign_keys FROM pragma_foreign_keys), "
                       "(SELECT synchronous FROM pragma_synchronous), (SELECT timeout FROM pragma_busy_timeout)",
                       {}, [](const Row& r) { return std::vector<std::int64_t>{r.int64(0), r.int64(1), r.int64(2)}; });
  });
  ASSERT_TRUE(settings) << settings.error().text();
  // Expected: foreign_keys on, synchronous 1, and a busy timeout of 3000 ms.
  EXPECT_EQ(*settings, (std::vector<std::int64_t>{1, 1, 3000}));
}

TEST(OpenDb, SecondOpeningChangesNothing) {
  testing::TempDir tmp;
  const auto file = tmp / "lumvane.db";
  {
    SharedDb db = open_or_throw(tmp.path());
    // Custom edits of seeded rows survive, and results whose ratings already
    // match their labels stay as they are.
    auto s = with_conn(db, [](Connection& c) {
      // The batch changes one model row and one tag row, and adds a result whose AI pair already
      // matches its 'rejected' label. A second open must neither reseed over the edits nor rewrite
      // the result.
      return c.execute_batch(
          "UPDATE model_registry SET license_status = 'blocked' WHERE name = 'gaze';"
          "UPDATE cull_tags SET sort_order = 99 WHERE key = 'picked';"
          "INSERT INTO users (display_name, email) VALUES ('Ana', 'ana@example.com');"
          "INSERT INTO albums (user_id, name, root_path, photography_type) VALUES (1, 'A', '/p', 'wedding');"
          "INSERT INTO photos (album_id, file_path, file_name) VALUES (1, '/p/1.jpg', '1.jpg');"
          "INSERT INTO cull_runs (album_id) VALUES (1);"
          "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label, ai_rating, "
          "ai_color, user_rating) VALUES (1, 1, 1, 3, 'rejected', 1, 'Red', 4);");
    });
    ASSERT_TRUE(s) << s.error().text();
  }
  std::string before;
  {
    Connection conn = open_raw(file);
    // The dump is compared as one string, so any change to schema or rows during the second open
    // fails the test.
    before = inspect::dump_catalogue(conn);
  }
  { SharedDb again = open_or_throw(tmp.path()); }
  Connection conn = open_raw(file);
  EXPECT_EQ(inspect::dump_catalogue(conn), before);
}

TEST(OpenDb, ForeignKeysAndUniqueRulesHold) {
  testing::TempDir tmp;
  SharedDb db = open_or_throw(tmp.path());
  auto run = [&](const char* sql) {
    return with_conn(db, [&](Connection& c) { return c.execute_batch(sql); });
  };
  // Ana is the third user inserted, so she gets id 3 and owns the album. The result uses tag 1,
  // the seeded 'selected', which the "tag in use" case relies on.
  ASSERT_TRUE(run("INSERT INTO users (display_name) VALUES ('no email 1'), ('no email 2');"
                  "INSERT INTO users (display_name, email) VALUES ('Ana', 'ana@example.com');"
                  "INSERT INTO albums (user_id, name, root_path, photography_type) VALUES (3, 'A', '/p', 'event');"
                  "INSERT INTO photos (album_id, file_path, file_name) VALUES (1, '/p/1.jpg', '1.jpg');"
                  "INSERT INTO cull_runs (album_id) VALUES (1);"
                  "INSERT INTO photo_cull_results (photo_id, cull_run_id, album_id, label_tag_id, label) "
                  "VALUES (1, 1, 1, 1, 'selected');"));

  struct Case {
    const char* name;
    const char* sql;
    std::string want;
  };
  // Deleting 'selected' fails because the result row still points at it through label_tag_id. The
  // key-faces case fails on its second insert because cull_run_id is unique in that table.
  const Case violations[] = {
      {"same email", "INSERT INTO users (display_name, email) VALUES ('B', 'ana@example.com')",
       "sqlite: UNIQUE constraint failed: users.email"},
      {"same photo path in an album", "INSERT INTO photos (album_id, file_path, file_name) VALUES (1, '/p/1.jpg', 'x')",
       "sqlite: UNIQUE constraint failed: photos.album_id, photos.file_path"},
      {"same tag key", "INSERT INTO cull_tags (key, kind) VALUES ('picked', 'flag')",
       "sqlite: UNIQUE constraint failed: cull_tags.key"},
      {"tag in use", "DELETE FROM cull_tags WHERE key = 'selected'", "sqlite: FOREIGN KEY constraint failed"},
      {"second key-faces job of a run",
       "INSERT INTO album_keyfaces_jobs (album_id, cull_run_id) VALUES (1, 1); "
       "INSERT INTO album_keyfaces_jobs (album_id, cull_run_id) VALUES (1, 1)",
       "sqlite: UNIQUE constraint failed: album_keyfaces_jobs.cull_run_id"},
  };
  for (const Case& c : violations) {
    SCOPED_TRACE(c.name);
    DbStatus s = run(c.sql);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), c.want);
  }

  // Deleting the user takes its album and everything that hangs off it.
  ASSERT_TRUE(run("DELETE FROM users WHERE id = 3;"));
  // The sum over five tables is zero only if deleting the user cascaded through its album to every
  // one of them.
  auto left = with_conn(db, [](Connection& c) {
    return c.query_int64("SELECT (SELECT COUNT(*) FROM albums) + (SELECT COUNT(*) FROM photos) + "
                         "(SELECT COUNT(*) FROM cull_runs) + (SELECT COUNT(*) FROM photo_cull_results) + "
                         "(SELECT COUNT(*) FROM album_keyfaces_jobs)");
  });
  EXPECT_EQ(left.value(), 0);
}

// A regular file stands where a parent folder must go, so creating the folder fails and is
// reported as Io rather than sqlite.
TEST(OpenDb, FolderThatCannotBeCreatedIsAnIoError) {
  testing::TempDir tmp;
  std::ofstream(tmp / "file") << "not a folder";
  auto db = open_db(tmp / "file" / "app");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbError::Kind::Io);
  EXPECT_EQ(db.error().text(), "io: Not a directory");
}

// A folder sits at the catalogue's file path, so the data folder exists but SQLite cannot open
// that path as a file.
TEST(OpenDb, CatalogueThatCannotBeOpenedIsAnSqliteError) {
  testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "lumvane.db");
  auto db = open_db(tmp.path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text(), "sqlite: unable to open database file");
}

// Two instances started at once on one data folder: the later one waits for
// the first one's schema work instead of failing "database is locked".
TEST(OpenDb, ConcurrentOpensOfOneNewFolderAllSucceed) {
  // Repeated over four fresh folders, since a race may not show in a single round.
  for (int round = 0; round < 4; ++round) {
    testing::TempDir tmp;
    constexpr int kOpeners = 12;
    // The latch releases the twelve threads only once each has arrived, so their open_db calls
    // start together.
    std::latch start(kOpeners);
    std::vector<std::string> failures(kOpeners);
    {
      // The jthreads join when this vector is destroyed at the end of the block, so every failure
      // slot is written before it is checked.
      std::vector<std::jthread> openers;
      for (int i = 0; i < kOpeners; ++i) {
        openers.emplace_back([&, i] {
          start.arrive_and_wait();
          auto db = open_db(tmp / "app");
          // Each thread writes only its own slot, so failures needs no lock.
          if (!db) failures[i] = db.error().text();
        });
      }
    }
    for (const std::string& f : failures) EXPECT_EQ(f, "");
  }
}

// Other local users must not read the password hashes.
TEST(OpenDb, DataFolderAndCatalogueFilesAreOwnerOnly) {
  testing::TempDir tmp;
  const auto dir = tmp / "app";
  {
    SharedDb db = open_or_throw(dir);
    (void)with_conn(db, [](Connection& c) { return c.execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES (1);"); });
    // The empty name stands for the folder itself, which must be 0700; the catalogue and its -wal
    // and -shm files must be 0600. The write above comes first so all four paths are there to
    // stat.
    for (const char* name : {"", "lumvane.db", "lumvane.db-wal", "lumvane.db-shm"}) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, *name ? 0600u : 0700u);
    }
  }
  // A catalogue left world-readable by an earlier version is narrowed.
  ::chmod((dir / "lumvane.db").c_str(), 0644);
  ::chmod(dir.c_str(), 0755);
  // Reopening narrows both the widened file and the widened folder back to owner-only.
  SharedDb again = open_or_throw(dir);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "lumvane.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace lumvane::db
