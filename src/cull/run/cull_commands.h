// The cull commands: start and cancel a cull, and read a job, an album's
// latest job and a run. Every command is for the album's owner only: another
// user's album, job or run is answered exactly as a missing one.
#pragma once

#include <cstdint>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "cull/features/cull_models.h"
#include "cull/jobs/cull_progress.h"
#include "cull/jobs/cull_request.h"
#include "cull/run/cull_command_state.h"
#include "cull/run/cull_phases.h"

namespace lumvane::cull {

// What a start hands on to the run besides the catalogue.
struct CullServices {
  CullEventSink events;
  CullModelSource models;
  CullPhases phases;
  std::function<void(std::int64_t album_id)> sync_album_owner_stats;  // may be empty
};

// Starts a cull of the user's album: refuses a second active cull ("A cull
// job is already running for this album. Wait for it to finish or
// cancel."), supersedes the album's unfinished key-faces jobs, reads the
// album, takes the models, plans and logs the features, creates job and run
// (one transaction, the active check repeated inside it), registers the
// job's stop flag and starts the cull job thread. Answers the new job's
// CullJob record at once. A thread that cannot be started ends job and run
// 'failed' and is answered with that error. Errors: the catalogue's text
// ("sqlite: Query returned no rows" for a missing or foreign album), the
// model source's text unchanged. Blocks while models load.
Result<nlohmann::ordered_json> start_cull_job(CullCommandState& state, const CullServices& services,
                                              std::int64_t user_id, const StartCullRequest& request);

// Asks the user's active cull job to stop: cancel_requested and 'cancelling'
// in the catalogue, then the stop flag. An unknown, foreign or ended job
// changes nothing and is no error.
Status cancel_cull_job(CullCommandState& state, std::int64_t user_id, std::int64_t job_id);

// The CullJob record of the user's cull job, with its newest run.
Result<nlohmann::ordered_json> get_cull_job(const db::SharedDb& db, std::int64_t user_id, std::int64_t job_id);
// The CullJob record of the album's newest cull job; null when the album has
// none, is missing or is another user's.
Result<nlohmann::ordered_json> get_latest_cull_job(const db::SharedDb& db, std::int64_t user_id,
                                                   std::int64_t album_id);
// The CullRun record of the user's cull run.
Result<nlohmann::ordered_json> get_cull_run(const db::SharedDb& db, std::int64_t user_id, std::int64_t cull_run_id);

}  // namespace lumvane::cull
