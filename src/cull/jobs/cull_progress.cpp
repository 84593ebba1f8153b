/*
 * Turns a cull run's progress into the two records it leaves. emit_cull_progress first appends the
 * record to the album's process log. Then, when an event sink is set, it builds a CullProgress
 * from the context and the arguments and sends it through to_json as the front-end event. The log
 * write comes first and happens even when no sink is set.
 */
#include "cull/jobs/cull_progress.h"

#include <nlohmann/json.hpp>

#include "db/album_process_log.h"

namespace lumvane::cull {

nlohmann::ordered_json to_json(const CullProgress& p) {
  nlohmann::ordered_json j;
  j["albumId"] = p.album_id;
  j["jobId"] = p.job_id;
  j["cullRunId"] = p.cull_run_id;
  j["phase"] = p.phase;
  j["total"] = p.total;
  j["processed"] = p.processed;
  j["status"] = p.status;
  // The key is left out rather than set to null when there is no message, so such a payload
  // carries seven keys.
  if (p.message) j["message"] = *p.message;
  return j;
}

void emit_cull_progress(const CullProgressContext& context, std::string_view phase, std::int64_t processed,
                        std::int64_t total, std::string_view status, const std::optional<std::string>& message) {
  // nlohmann::json keeps its keys sorted: the log's record wants them ascending.
  nlohmann::json log_data;
  log_data["jobId"] = context.job_id;
  log_data["cullRunId"] = context.cull_run_id;
  log_data["phase"] = phase;
  log_data["total"] = total;
  log_data["processed"] = processed;
  log_data["status"] = status;
  if (message) log_data["message"] = *message;
  db::append_album_log(context.album_id, "cull", "progress", nlohmann::ordered_json(log_data));

  if (!context.events) return;
  const CullProgress progress{context.album_id, context.job_id, context.cull_run_id, std::string(phase),
                              total,           processed,      std::string(status), message};
  try {
    context.events(kCullProgressEvent, to_json(progress));
  } catch (...) {
    // The front-end may be gone; the run goes on without it.
  }
}

}  // namespace lumvane::cull
