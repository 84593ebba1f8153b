/*
 * Command entry points for cull jobs. start_cull_job checks ownership and the active-job guard,
 * reads the album, takes the models and plans the features. It then creates the job and run,
 * builds a CullJobContext and hands it to a thread owned by CullCommandState, whose stop flag and
 * thread registry it uses. The read commands check ownership first, then load under with_conn and
 * render the result with to_json. cancel_cull_job relies on CullCommandState::cancel, which writes
 * the store before raising the in-memory flag.
 */
#include "cull/run/cull_commands.h"

#include <nlohmann/json.hpp>

#include "base/debug_log.h"
#include "cull/jobs/cull_access.h"
#include "cull/jobs/job_store_cull_album.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "cull/keyfaces/keyfaces_job_store.h"
#include "cull/run/cull_runner.h"
#include "db/album_process_log.h"
#include "library/photo_access.h"

namespace lumvane::cull {

namespace {

// The same text is stored as the job's failure and returned to the caller.
inline constexpr const char* kCullThreadNotStarted = "could not start the cull job thread";

// start_cull_job passes the run it just created; get_cull_job passes none.
Result<nlohmann::ordered_json> cull_job_record(const db::SharedDb& db, std::int64_t job_id,
                                               std::optional<std::int64_t> known_run_id) {
  auto job = db::with_conn(db, [&](db::Connection& conn) { return load_cull_job(conn, job_id, known_run_id); });
  if (!job) return job.error().to_error();
  return to_json(*job);
}

// An absent model slot gives no capabilities, so the planner sees that model as unavailable.
std::optional<models::ModelCapabilities> capabilities_of(const std::optional<CullModelSlot>& slot) {
  if (!slot) return std::nullopt;
  return slot->capabilities;
}

std::optional<std::string> name_of(const std::optional<CullModelSlot>& slot) {
  if (!slot) return std::nullopt;
  return slot->name;
}

}  // namespace

Result<nlohmann::ordered_json> start_cull_job(CullCommandState& state, const CullServices& services,
                                              std::int64_t user_id, const StartCullRequest& request) {
  const db::SharedDb& db = state.db();
  const std::int64_t album_id = request.album_id;
  // Ownership first: the active check must not tell anything of another
  // user's album.
  if (auto s = library::require_user_album(db, user_id, album_id); !s) return s.error().to_error();
  // Any nonzero count refuses the start before anything is written for the new job.
  auto active = count_active_cull_jobs(db, album_id);
  if (!active) return active.error().to_error();
  if (*active) return Error{kCullAlreadyRunning};
  // A failure here leaves the old key-faces jobs as they were; the new run
  // replaces them all the same.
  (void)cancel_superseded_keyfaces_jobs(db, album_id);

  auto photography_type = load_album_photography_type(db, album_id);
  if (!photography_type) return photography_type.error().to_error();
  // Parsed here so the value reaches both the context and the grouping phase.
  const float grouping_threshold = parse_grouping_threshold(request.grouping_threshold);
  std::optional<ExposureSensitivity> exposure;
  // Left empty when exposure analysis is off; downstream phases treat none as no exposure penalty
  // or assessment.
  if (request.enable_exposure_analysis) exposure = parse_exposure_sensitivity(request.exposure_sensitivity);

  auto name = load_album_name(db, album_id);
  // A failed name lookup does not stop the start; album 42 would be logged as "album_42".
  const std::string album_name = name ? *name : "album_" + std::to_string(album_id);
  (void)db::register_album_log(album_id, album_name);

  // Checked before any job row exists, so a missing model source leaves the catalogue untouched.
  if (!services.models) return Error{"no model bundle available"};
  auto models = services.models(db, state.app_data_dir());
  if (!models) return models.error();

  // Face and object capabilities come from the loaded bundle, so the plan only asks for what the
  // models can do.
  const FeaturePlan plan =
      plan_cull_features(capabilities_of(models->face), capabilities_of(models->object), request);
  base::push_debug_log(feature_plan_log_line(plan, name_of(models->face), name_of(models->object)));

  auto created = create_cull_job_and_run(
      db, CullRunSetup{album_id, *photography_type, plan, request, models->scene.name, name_of(models->face),
                       name_of(models->object)});
  if (!created) return created.error().to_error();

  // start_thread is left empty here and filled in below, because it needs to capture state.
  CullJobContext context{
      .events = services.events,
      .album_id = album_id,
      .album_name = album_name,
      .job_id = created->job_id,
      .cull_run_id = created->cull_run_id,
      .total = created->total,
      .app_data_dir = state.app_data_dir(),
      .photography_type = *photography_type,
      .models = std::move(*models),
      .plan = plan,
      .overwrite_xmp = request.overwrite_xmp,
      .grouping_threshold = grouping_threshold,
      .exposure_sensitivity = exposure,
      .db = db,
      .cancel = state.register_job(created->job_id),
      .phases = services.phases,
      .sync_album_owner_stats = services.sync_album_owner_stats,
      .start_thread = {},
  };
  // The state outlives every thread it owns: it joins them before it goes.
  context.start_thread = [&state](std::function<void()> body) {
    // Key-faces threads go through the same state, so shutdown joins them and refuses new ones
    // like any other owned thread.
    return state.start_thread("keyfaces-job", std::move(body));
  };

  // The context is moved into the thread's lambda, and the lambda is mutable so cull_job_thread
  // can take the context by move.
  if (!state.start_thread("cull-job", [context = std::move(context)]() mutable {
        cull_job_thread(std::move(context));
      })) {
    // A job left 'running' would block the album until the next start-up.
    db::DbStatus failed = mark_cull_failed(db, created->job_id, created->cull_run_id, kCullThreadNotStarted);
    // A single retry when recording the failure fails; the error returned is the thread error
    // either way.
    if (!failed) (void)mark_cull_failed(db, created->job_id, created->cull_run_id, kCullThreadNotStarted);
    return Error{kCullThreadNotStarted};
  }
  // The record is read back after the thread has started, so it may already show progress from the
  // running job.
  return cull_job_record(db, created->job_id, created->cull_run_id);
}

Status cancel_cull_job(CullCommandState& state, std::int64_t user_id, std::int64_t job_id) {
  if (auto s = require_user_cull_job(state.db(), user_id, job_id); !s) {
    // A missing or foreign job reports success, so the caller cannot tell another user's job from
    // no job.
    if (s.error().is_no_rows()) return Status::ok();
    return s.error().to_error();
  }
  // A store failure stops the call before the stop flag is raised.
  if (auto s = state.cancel(job_id); !s) return s.error().to_error();
  return Status::ok();
}

Result<nlohmann::ordered_json> get_cull_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id) {
  if (auto s = require_user_cull_job(db, user_id, job_id); !s) return s.error().to_error();
  return cull_job_record(db, job_id, std::nullopt);
}

Result<nlohmann::ordered_json> get_latest_cull_job(const db::SharedDb& db, std::int64_t user_id,
                                                   std::int64_t album_id) {
  if (auto s = library::require_user_album(db, user_id, album_id); !s) {
    // A missing or foreign album answers null, just as an album with no job would.
    if (s.error().is_no_rows()) return nlohmann::ordered_json(nullptr);
    return s.error().to_error();
  }
  auto job = db::with_conn(db, [&](db::Connection& conn) { return load_latest_cull_job(conn, album_id); });
  if (!job) return job.error().to_error();
  // No job for an owned album also answers null rather than an error.
  if (!*job) return nlohmann::ordered_json(nullptr);
  return to_json(**job);
}

Result<nlohmann::ordered_json> get_cull_run(const db::SharedDb& db, std::int64_t user_id,
                                            std::int64_t cull_run_id) {
  if (auto s = require_user_cull_run(db, user_id, cull_run_id); !s) return s.error().to_error();
  auto run = db::with_conn(db, [&](db::Connection& conn) { return load_cull_run(conn, cull_run_id); });
  if (!run) return run.error().to_error();
  return to_json(*run);
}

}  // namespace lumvane::cull
