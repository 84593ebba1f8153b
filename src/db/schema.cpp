#include "db/schema.h"

namespace lumvane::db {

namespace {

// Tables from users to job_stage_timings.
constexpr const char* kCoreTables = R"sql(PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  display_name TEXT NOT NULL,
  email TEXT,
  password_hash TEXT,
  studio_name TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (email)
);

CREATE TABLE IF NOT EXISTS oauth_identities (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (provider, subject)
);

CREATE TABLE IF NOT EXISTS refresh_tokens (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  revoked_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (token_hash)
);

CREATE TABLE IF NOT EXISTS albums (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL,
  photography_type TEXT NOT NULL,
  include_subfolders INTEGER NOT NULL DEFAULT 1,
  generate_previews INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'importing',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  job_type TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  phase TEXT,
  total INTEGER NOT NULL DEFAULT 0,
  processed INTEGER NOT NULL DEFAULT 0,
  valid_count INTEGER,
  invalid_count INTEGER,
  error_message TEXT,
  stats_json TEXT,
  cancel_requested INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS photos (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  file_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_size INTEGER NOT NULL DEFAULT 0,
  file_hash TEXT,
  format TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  composition TEXT,
  preview_path TEXT,
  indexed_at TEXT,
  UNIQUE (album_id, file_path)
);

CREATE TABLE IF NOT EXISTS photo_metadata (
  photo_id INTEGER PRIMARY KEY REFERENCES photos(id) ON DELETE CASCADE,
  capture_time TEXT,
  camera_make TEXT,
  camera_model TEXT,
  camera_serial TEXT,
  lens TEXT,
  lens_serial TEXT,
  photographer TEXT,
  iso INTEGER,
  aperture REAL,
  shutter_speed TEXT,
  focal_length REAL,
  orientation INTEGER,
  width INTEGER,
  height INTEGER
);

CREATE TABLE IF NOT EXISTS photo_quality (
  photo_id INTEGER PRIMARY KEY REFERENCES photos(id) ON DELETE CASCADE,
  is_corrupted INTEGER NOT NULL DEFAULT 0,
  is_blurry INTEGER NOT NULL DEFAULT 0,
  sharpness_score REAL,
  is_black INTEGER NOT NULL DEFAULT 0,
  black_score REAL,
  is_white INTEGER NOT NULL DEFAULT 0,
  white_score REAL,
  exposure_score REAL,
  is_extreme_exposure INTEGER NOT NULL DEFAULT 0,
  width INTEGER,
  height INTEGER
);

CREATE TABLE IF NOT EXISTS model_registry (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  version TEXT NOT NULL,
  sha256 TEXT,
  license_status TEXT NOT NULL DEFAULT 'blocked',
  capabilities_json TEXT,
  preprocess_version TEXT NOT NULL DEFAULT '1',
  precision TEXT,
  input_size INTEGER,
  file_path TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (name, version, role)
);

CREATE TABLE IF NOT EXISTS cull_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  job_id INTEGER REFERENCES jobs(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  photography_type TEXT,
  planner_version TEXT NOT NULL DEFAULT '1',
  grouping_config_json TEXT,
  scoring_config_json TEXT,
  enabled_features_json TEXT,
  active_models_json TEXT,
  prefs_json TEXT,
  overwrite_xmp INTEGER NOT NULL DEFAULT 0,
  error_message TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS photo_feature_state (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  feature_type TEXT NOT NULL,
  model_registry_id INTEGER REFERENCES model_registry(id) ON DELETE SET NULL,
  preprocess_version TEXT NOT NULL DEFAULT '1',
  feature_algorithm_version TEXT NOT NULL DEFAULT '1',
  status TEXT NOT NULL DEFAULT 'pending',
  job_id INTEGER REFERENCES jobs(id) ON DELETE SET NULL,
  error_code TEXT,
  computed_at TEXT,
  UNIQUE (photo_id, feature_type, model_registry_id, preprocess_version, feature_algorithm_version)
);

CREATE TABLE IF NOT EXISTS photo_scene_embeddings (
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  model_registry_id INTEGER NOT NULL REFERENCES model_registry(id) ON DELETE CASCADE,
  dim INTEGER NOT NULL,
  dtype TEXT NOT NULL DEFAULT 'f32',
  l2_normalized INTEGER NOT NULL DEFAULT 1,
  embedding BLOB NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (photo_id, model_registry_id)
);

CREATE TABLE IF NOT EXISTS photo_faces (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  face_idx INTEGER NOT NULL,
  bbox_json TEXT NOT NULL,
  landmarks_json TEXT,
  embedding BLOB,
  det_score REAL,
  sharpness_score REAL,
  eyes_closed INTEGER NOT NULL DEFAULT 0,
  eyes_ear REAL,
  eyes_source TEXT,
  face_width REAL,
  face_height REAL,
  area_ratio REAL,
  relative_prominence REAL,
  center_x REAL,
  center_y REAL,
  bbox_src_w REAL,
  bbox_src_h REAL,
  crop_path TEXT,
  triangle_score REAL,
  head_pitch REAL,
  head_yaw REAL,
  head_roll REAL,
  gaze_yaw REAL,
  gaze_pitch REAL,
  gaze_dir_x REAL,
  gaze_dir_y REAL,
  gaze_dir_z REAL,
  expression TEXT,
  expression_confidence REAL,
  UNIQUE (photo_id, face_idx)
);

CREATE TABLE IF NOT EXISTS photo_objects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  obj_idx INTEGER NOT NULL,
  class_name TEXT NOT NULL,
  class_id INTEGER,
  confidence REAL,
  bbox_json TEXT NOT NULL,
  UNIQUE (photo_id, obj_idx)
);

CREATE TABLE IF NOT EXISTS photo_duplicate_pairs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL,
  photo_id_a INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  photo_id_b INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  similarity REAL NOT NULL,
  model_registry_id INTEGER REFERENCES model_registry(id) ON DELETE SET NULL,
  UNIQUE (album_id, photo_id_a, photo_id_b)
);

CREATE TABLE IF NOT EXISTS photo_cull_groups (
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  cull_run_id INTEGER NOT NULL REFERENCES cull_runs(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  group_scene_id TEXT,
  group_person_id TEXT,
  group_combined_id TEXT,
  group_rank INTEGER,
  group_reason_json TEXT,
  PRIMARY KEY (photo_id, cull_run_id)
);

CREATE TABLE IF NOT EXISTS cull_tags (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL,
  kind TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  UNIQUE (key)
);

CREATE TABLE IF NOT EXISTS photo_cull_results (
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  cull_run_id INTEGER NOT NULL REFERENCES cull_runs(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  label_tag_id INTEGER NOT NULL REFERENCES cull_tags(id),
  reason_tag_id INTEGER REFERENCES cull_tags(id),
  label TEXT NOT NULL,
  label_reason TEXT,
  confidence_band TEXT,
  scores_json TEXT,
  has_closed_eyes INTEGER NOT NULL DEFAULT 0,
  ai_rating INTEGER NOT NULL DEFAULT 3,
  ai_color TEXT NOT NULL DEFAULT 'Blue',
  user_rating INTEGER,
  user_label TEXT,
  user_label_tag_id INTEGER REFERENCES cull_tags(id),
  user_color TEXT,
  user_updated_at TEXT,
  user_flag TEXT,
  user_flag_tag_id INTEGER REFERENCES cull_tags(id),
  PRIMARY KEY (photo_id, cull_run_id)
);

CREATE TABLE IF NOT EXISTS photo_duplicates (
  photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  cull_run_id INTEGER NOT NULL REFERENCES cull_runs(id) ON DELETE CASCADE,
  album_id INTEGER NOT NULL,
  canonical_photo_id INTEGER NOT NULL REFERENCES photos(id) ON DELETE CASCADE,
  duplicate_group_id TEXT NOT NULL,
  similarity REAL,
  PRIMARY KEY (photo_id, cull_run_id)
);

CREATE TABLE IF NOT EXISTS job_stage_timings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  photo_id INTEGER REFERENCES photos(id) ON DELETE SET NULL,
  stage TEXT NOT NULL,
  duration_ms REAL NOT NULL,
  batch_size INTEGER,
  backend TEXT,
  queue_wait_ms REAL,
  inference_ms REAL,
  postprocess_ms REAL,
  extra_json TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)sql";

// Key-faces tables. album_keyfaces_jobs holds at most one job per cull run (UNIQUE cull_run_id).
// album_face_persons holds each person of a job once by person_key, and album_face_person_members
// holds each face once per person. album_face_person_candidates keys each pair of person keys once
// per job. user_face_person_merges keeps one merge per source face and album. Member faces,
// representative faces and merge faces name photos by plain integers with no foreign key, so
// deleting a photo leaves those rows in place. Only deleting the job, or for merges the album,
// cascades.
constexpr const char* kKeyfacesTables = R"sql(
CREATE TABLE IF NOT EXISTS album_keyfaces_jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  cull_run_id INTEGER NOT NULL REFERENCES cull_runs(id) ON DELETE CASCADE,
  status TEXT NOT NULL DEFAULT 'pending',
  total_faces INTEGER NOT NULL DEFAULT 0,
  processed_faces INTEGER NOT NULL DEFAULT 0,
  error_message TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (cull_run_id)
);

CREATE TABLE IF NOT EXISTS album_face_persons (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id INTEGER NOT NULL REFERENCES album_keyfaces_jobs(id) ON DELETE CASCADE,
  person_key TEXT NOT NULL,
  rep_photo_id INTEGER NOT NULL,
  rep_face_idx INTEGER NOT NULL,
  photo_count INTEGER NOT NULL DEFAULT 0,
  face_count INTEGER NOT NULL DEFAULT 0,
  rep_triangle_score REAL,
  UNIQUE (job_id, person_key)
);

CREATE TABLE IF NOT EXISTS album_face_person_members (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  person_id INTEGER NOT NULL REFERENCES album_face_persons(id) ON DELETE CASCADE,
  photo_id INTEGER NOT NULL,
  face_idx INTEGER NOT NULL,
  UNIQUE (person_id, photo_id, face_idx)
);

CREATE TABLE IF NOT EXISTS album_face_person_candidates (
  job_id INTEGER NOT NULL REFERENCES album_keyfaces_jobs(id) ON DELETE CASCADE,
  person_a_key TEXT NOT NULL,
  person_b_key TEXT NOT NULL,
  similarity REAL NOT NULL,
  shares_photo INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (job_id, person_a_key, person_b_key)
);

CREATE TABLE IF NOT EXISTS user_face_person_merges (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  source_photo_id INTEGER NOT NULL,
  source_face_idx INTEGER NOT NULL,
  target_photo_id INTEGER NOT NULL,
  target_face_idx INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (album_id, source_photo_id, source_face_idx)
);
)sql";

// Indexes of the tables in kCoreTables.
constexpr const char* kCoreIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_albums_user ON albums(user_id);
CREATE INDEX IF NOT EXISTS idx_photos_album ON photos(album_id);
CREATE INDEX IF NOT EXISTS idx_photos_status ON photos(status);
CREATE INDEX IF NOT EXISTS idx_jobs_album_type ON jobs(album_id, job_type, created_at);
CREATE INDEX IF NOT EXISTS idx_jobs_status ON jobs(album_id, status);
CREATE INDEX IF NOT EXISTS idx_cull_runs_album ON cull_runs(album_id, status);
CREATE INDEX IF NOT EXISTS idx_feature_state_photo ON photo_feature_state(photo_id, feature_type);
CREATE INDEX IF NOT EXISTS idx_scene_emb_album ON photo_scene_embeddings(album_id, model_registry_id);
CREATE INDEX IF NOT EXISTS idx_faces_photo ON photo_faces(photo_id);
CREATE INDEX IF NOT EXISTS idx_faces_album ON photo_faces(album_id);
CREATE INDEX IF NOT EXISTS idx_objects_photo ON photo_objects(photo_id);
CREATE INDEX IF NOT EXISTS idx_dup_pairs_album ON photo_duplicate_pairs(album_id);
CREATE INDEX IF NOT EXISTS idx_cull_groups_run ON photo_cull_groups(cull_run_id);
CREATE INDEX IF NOT EXISTS idx_cull_groups_scene ON photo_cull_groups(album_id, group_scene_id);
CREATE INDEX IF NOT EXISTS idx_cull_results_run ON photo_cull_results(cull_run_id, label);
CREATE INDEX IF NOT EXISTS idx_cull_results_label_tag ON photo_cull_results(label_tag_id);
CREATE INDEX IF NOT EXISTS idx_cull_tags_kind ON cull_tags(kind);
CREATE INDEX IF NOT EXISTS idx_photo_dups_run ON photo_duplicates(cull_run_id);
CREATE INDEX IF NOT EXISTS idx_photo_dups_group ON photo_duplicates(album_id, duplicate_group_id);
CREATE INDEX IF NOT EXISTS idx_photo_dups_canonical ON photo_duplicates(canonical_photo_id);
CREATE INDEX IF NOT EXISTS idx_timings_job_stage ON job_stage_timings(job_id, stage);
)sql";

// Indexes of the key-faces tables; they must run after those tables exist, since CREATE INDEX
// fails on a missing table. idx_face_candidates_lookup keys on job and first person key with
// similarity descending, so one person's candidates can be read best-first from the index.
constexpr const char* kKeyfacesIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_keyfaces_jobs_album ON album_keyfaces_jobs(album_id, status);
CREATE INDEX IF NOT EXISTS idx_face_persons_job ON album_face_persons(job_id);
CREATE INDEX IF NOT EXISTS idx_face_person_members_person ON album_face_person_members(person_id);
CREATE INDEX IF NOT EXISTS idx_face_candidates_lookup ON album_face_person_candidates(job_id, person_a_key, similarity DESC);
CREATE INDEX IF NOT EXISTS idx_user_face_merges_album ON user_face_person_merges(album_id);
)sql";

}  // namespace

// Built once, on the first call, from the four parts in the order core tables, key-faces tables,
// core indexes, key-faces indexes. This puts every index after every table. The function-local
// static is initialised thread-safely by the language and lives until the program ends, so callers
// may keep the returned reference.
const std::string& schema_text() {
  // The key-faces tables come last among the tables, their indexes last
  // among the indexes.
  static const std::string text =
      std::string(kCoreTables) + kKeyfacesTables + kCoreIndexes + kKeyfacesIndexes;
  return text;
}

// Only the key-faces tables and their indexes, executed by migrate_face_triangle_score after it
// adds triangle_score. The text is built from the same two constants as schema_text, so the
// statements it runs match those of a full schema run exactly. Once the tables exist, running it
// on each opening changes nothing.
const std::string& keyfaces_schema_text() {
  // A separate static from schema_text's, built on this function's first call, with the tables
  // before their indexes.
  static const std::string text = std::string(kKeyfacesTables) + kKeyfacesIndexes;
  return text;
}

}  // namespace lumvane::db
