// The face slot's loader: the row choice, the backend the environment asks
// for, and the face pack backend every other road ends on.
#include <cstdlib>
#include <system_error>

#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "cull/models/face_landmarker_backend.h"
#include "cull/models/face_pack_backend.h"
#include "cull/models/model_ensure.h"
#include "cull/models/model_loaders.h"
#include "cull/models/model_paths.h"
#include "cull/models/model_store_config.h"

namespace lumvane::models {

namespace fs = std::filesystem;

namespace {

// Errors such as denied access count as "not a file" instead of throwing.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Unset and non-UTF-8 values both come back as none, so a garbled value behaves like an unset one.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Copies the file into one shared, immutable buffer that every landmarker built from it can hold.
// Read errors pass through unchanged.
Result<LandmarkerTaskBytes> read_task_bytes(const fs::path& path) {
  auto read = base::read_file_bytes(path);
  if (!read) return read.error();
  const std::string& bytes = *read;
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

// An optional face pack member: none when missing, the session, or the load's error.
ModelResult<std::shared_ptr<SharedSession>> optional_member(const fs::path& dir, const char* key) {
  auto path = existing_model_alias_path(dir, key);
  if (!path) return std::shared_ptr<SharedSession>();
  // Optional members load with the Accelerated mode, while load_face_pack_backend loads the
  // detector with AcceleratedBasic.
  return load_ort_session(*path, SessionMode::Accelerated, 0);
}

ModelResult<std::shared_ptr<const FaceBackend>> load_landmarker_backend(const ModelRegistryEntry& row,
                                                                        const fs::path& pack_dir,
                                                                        const fs::path& task_path) {
  base::push_debug_log("[models] face select backend=landmarker task=" + task_path.string() +
                       " pack=" + pack_dir.string());
  // The checks run in order: missing file, unreadable bytes, landmarker build, then recognition
  // load. build_face_landmarker always fails here, so this returns the build error and
  // load_face_backend falls back to the face pack.
  if (!is_file(task_path)) return ModelError::missing_file(task_path.string());
  auto task = read_task_bytes(task_path);
  if (!task) return ModelError::other(task.message());
  // Allows up to 32 faces per image, against 4 for the eye pool's landmarkers.
  auto landmarker = build_face_landmarker(*task, 32);
  if (!landmarker) return ModelError::other("FaceLandmarker build: " + landmarker.message());
  auto recognition = optional_member(pack_dir, "recognition");
  if (!recognition) return recognition.error();
  const bool has_rec = *recognition != nullptr;
  base::push_debug_log(std::string("[face] loaded pack=face_landmarker has_rec=") + (has_rec ? "true" : "false") +
                       " task=" + task_path.string());
  return std::shared_ptr<const FaceBackend>(std::make_shared<FaceLandmarkerBackend>(
      row.id, row.license, std::move(landmarker).value(), std::move(recognition).value()));
}

Result<fs::path> ensure_landmarker_file(const fs::path& app_data_dir) {
  auto config = default_model_store_config();
  if (!config) return config.error();
  auto spec = config->spec_for(kLandmarkerLabel);
  if (!spec) return spec.error();
  return seed_or_download_models(*config, app_data_dir, *spec);
}

// Puts the landmarker file back when it went missing since the ensure step;
// false when the pool must be skipped.
bool restore_landmarker_task(const fs::path& task_path) {
  base::push_debug_log("[face] landmarker task missing at " + task_path.string() + "; ensuring the landmarker");
  // Takes three parent steps from the task file. For example, A/models/F/T gives A, because
  // A/models has the filename "models".
  const fs::path app_data = task_path.parent_path().parent_path().parent_path();
  // When the task does not sit two levels under a folder named models, the derived directory would
  // be wrong, so the eye pool is skipped.
  if (task_path.parent_path().parent_path().filename() != "models" || app_data.empty()) {
    base::push_debug_log("[face] cannot derive app_data from " + task_path.string() + "; has_lm_eyes=0");
    return false;
  }
  auto ensured = ensure_landmarker_file(app_data);
  if (!ensured) {
    base::push_debug_log("[face] landmarker ensure failed: " + ensured.message() + "; has_lm_eyes=0");
    return false;
  }
  // load_eyes_pool still rereads task_path afterwards and returns none if that read fails.
  base::push_debug_log("[face] landmarker ensured at " + ensured->string());
  return true;
}

std::shared_ptr<LandmarkerPool> load_eyes_pool(const fs::path& task_path) {
  if (!is_file(task_path) && !restore_landmarker_task(task_path)) return nullptr;
  auto task = read_task_bytes(task_path);
  if (!task) return nullptr;
  // The first landmarker decides whether a pool exists at all. create_face_landmarker always
  // returns none here, so this returns null.
  auto first = create_face_landmarker(*task);
  if (!first) {
    base::push_debug_log("[face] face_landmarker eyes pool load failed; has_lm_eyes=0");
    return nullptr;
  }
  auto pool = std::make_shared<LandmarkerPool>();
  pool->task = *task;
  pool->idle.push_back(std::move(first));
  // The second landmarker is optional, so a pool may start with one idle landmarker while the log
  // still reports kMaxIdle.
  if (auto second = create_face_landmarker(*task)) pool->idle.push_back(std::move(second));
  base::push_debug_log("[face] eye backend=face_landmarker task=" + task_path.string() + " pool_capacity=" +
                       std::to_string(LandmarkerPool::kMaxIdle) + " has_lm_eyes=1");
  return pool;
}

ModelResult<std::shared_ptr<const FaceBackend>> load_face_pack_backend(const ModelRegistryEntry& row,
                                                                       const fs::path& pack_dir,
                                                                       const fs::path& task_path) {
  base::push_debug_log("[models] face select registry=" + row.name + " dir=" + pack_dir.string());
  // This is sampled before the sessions load. The eye pool is tried only when the file existed
  // here, so restore_landmarker_task runs only if the file vanished during the loads.
  const bool task_existed = is_file(task_path);

  FacePackBackend::Parts parts;
  parts.registry_id = row.id;
  parts.license = row.license;
  auto detector_path = existing_model_alias_path(pack_dir, "detector");
  // The detector is the only required member. Its absence or load error fails the whole backend,
  // while recognition and landmarks may be missing.
  if (!detector_path) return ModelError::other("face pack missing det blob under " + pack_dir.string());
  auto detector = load_ort_session(*detector_path, SessionMode::AcceleratedBasic, 0);
  if (!detector) return detector.error();
  parts.detector = std::move(detector).value();
  auto recognition = optional_member(pack_dir, "recognition");
  if (!recognition) return recognition.error();
  parts.recognition = std::move(recognition).value();
  auto landmarks = optional_member(pack_dir, "landmarks");
  if (!landmarks) return landmarks.error();
  parts.landmarks = std::move(landmarks).value();
  // A failed eye pool leaves eyes_pool null, and the backend still loads.
  if (task_existed) parts.eyes_pool = load_eyes_pool(task_path);

  const std::string det_name = detector_path->filename().string();
  auto yes_no = [](bool b) { return b ? "true" : "false"; };
  // Empty or non-UTF-8 detector file names are logged as "?" so the log line stays valid text.
  base::push_debug_log(std::string("[face] loaded pack=buffalo_m det=") +
                       (det_name.empty() || !base::is_valid_utf8(det_name) ? "?" : det_name) +
                       " det_ep=gpu_conservative rec_ep=" + (parts.recognition ? "gpu" : "-") +
                       " lmk_ep=" + (parts.landmarks ? "gpu" : "-") + " has_rec=" + yes_no(parts.recognition != nullptr) +
                       " has_lmk=" + yes_no(parts.landmarks != nullptr) +
                       " has_lm_eyes=" + yes_no(parts.eyes_pool != nullptr) + " (MediaPipe eyes=CPU)");
  return std::shared_ptr<const FaceBackend>(std::make_shared<FacePackBackend>(std::move(parts)));
}

}  // namespace

// Matching ignores case: "MediaPipe" or "LANDMARKER" select the landmarker; unset or any other
// value selects the face pack.
FaceBackendKind face_backend_kind_from(const std::optional<std::string>& env_value) {
  if (!env_value) return FaceBackendKind::FacePack;
  const std::string value = base::to_lower_ascii(*env_value);
  return (value == "mediapipe" || value == "landmarker") ? FaceBackendKind::Landmarker : FaceBackendKind::FacePack;
}

// Only approved rows with role "face" count. Preference goes to the first named facepack, then the
// first named buffalo_m, then the first eligible row. For example, rows x, Buffalo_M, FacePack
// pick FacePack.
std::optional<ModelRegistryEntry> choose_face_row(const std::vector<ModelRegistryEntry>& rows) {
  const ModelRegistryEntry* named_pack = nullptr;
  const ModelRegistryEntry* named_buffalo = nullptr;
  const ModelRegistryEntry* first = nullptr;
  for (const auto& row : rows) {
    if (row.license != LicenseStatus::Approved || row.role != "face") continue;
    const std::string name = base::to_lower_ascii(row.name);
    if (!named_pack && name == "facepack") named_pack = &row;
    if (!named_buffalo && name == "buffalo_m") named_buffalo = &row;
    if (!first) first = &row;
  }
  const ModelRegistryEntry* chosen = named_pack ? named_pack : named_buffalo ? named_buffalo : first;
  if (!chosen) return std::nullopt;
  return *chosen;
}

fs::path face_pack_dir(const fs::path& app_data_dir) {
  // Uses the detector alias's folder when that alias is known, otherwise "facepack", under the
  // models directory.
  auto alias = lookup_model_alias("detector");
  return models_dir(app_data_dir) / (alias ? alias->folder : "facepack");
}

std::shared_ptr<const FaceBackend> load_face_backend(std::vector<ModelRegistryEntry> rows, fs::path app_data_dir,
                                                     bool want_face) {
  // Returns null without touching disk when faces are not wanted or no approved face row exists.
  if (!want_face) return nullptr;
  auto row = choose_face_row(rows);
  if (!row) return nullptr;
  const fs::path pack_dir = face_pack_dir(app_data_dir);
  const fs::path task_path = landmarker_task_path(app_data_dir);

  // The environment only picks which road is tried first. A failed landmarker load is logged and
  // continues to the face pack, which is also the default.
  if (face_backend_kind_from(env_text("LUMVANE_FACE_BACKEND")) == FaceBackendKind::Landmarker) {
    auto landmarker = load_landmarker_backend(*row, pack_dir, task_path);
    if (landmarker) return *landmarker;
    base::push_debug_log("[models] landmarker load failed (" + landmarker.error().text() +
                         "); falling back to the face pack backend");
  }
  // A face pack failure is logged and returns null, so the caller runs without a face backend
  // instead of failing.
  auto pack = load_face_pack_backend(*row, pack_dir, task_path);
  if (pack) return *pack;
  base::push_debug_log("[models] face load failed registry=" + row->name + " dir=" + pack_dir.string() + ": " +
                       pack.error().text());
  return nullptr;
}

}  // namespace lumvane::models
