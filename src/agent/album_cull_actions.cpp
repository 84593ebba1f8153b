/*
 * Implements the four action tools that create or delete albums and start or cancel culls.
 * create_album and start_cull hand back their question set until the arguments report the choices
 * as confirmed. After that, each tool follows the same order. It reads and checks its arguments,
 * requires "confirmed": true, resolves the signed-in agent user, and checks ownership of any album
 * or job it names. Only then does it call the shared services, and a failing service call becomes
 * an internal error. A rejected step returns at once, so no service is called with an unchecked
 * album.
 */
#include "agent/album_cull_actions.h"

#include <cstdint>
#include <limits>
#include <string>

#include "agent/access_checks.h"
#include "agent/action_rules.h"
#include "agent/tool_args.h"
#include "cull/jobs/cull_request.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "db/shared_db.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

// The context's catalogue pointer is dereferenced as it stands, so a context passed here must hold
// one.
const db::SharedDb& catalogue(const AgentToolContext& tools) { return *tools.catalogue; }

// The question set create_album_tool returns until choicesConfirmed; its keys match the ones the
// tool later requires from read_args.
json create_album_questions() {
  return question_request(
      "create_album",
      {question_record("name", "What should the album be called?", {}),
       question_record("rootPath", "Which folder should be imported? Ask for the full path if they have not given one.",
                       {}),
       question_record("photographyType", "What kind of photos are these?",
                       {"weddings", "portraits", "family", "school-portrait", "newborn", "sports", "school-events",
                        "other"}),
       question_record("includeSubfolders", "Include subfolders?", {"on", "off"}),
       question_record("generatePreviews", "Generate previews while importing?", {"on", "off"})});
}

// The question set start_cull_tool returns until choicesConfirmed; each key is read back one by
// one by read_answer_text or read_answer_switch.
json start_cull_questions() {
  return question_request(
      "start_cull",
      {question_record("groupingThreshold",
                       "Grouping threshold? Low keeps near-duplicates apart. Aggressive groups more of them "
                       "together. Faces, closed-eye detection, duplicate grouping, and objects stay on.",
                       {"low", "balanced", "aggressive"}),
       question_record("enableExposureAnalysis", "Run exposure analysis?", {"on", "off"}),
       question_record("exposureSensitivity", "If exposure analysis is on, how sensitive should it be?",
                       {"low", "balanced", "aggressive"}),
       question_record("enableNeuralGaze", "Estimate gaze with the neural model?", {"on", "off"}),
       question_record("overwriteXmp", "Overwrite ratings already stored in XMP sidecars?", {"on", "off"})});
}

// A JSON integer within the signed 64-bit range; anything else is 0.
std::int64_t raw_album_id(const json& arguments) {
  if (!arguments.is_object()) return 0;
  auto it = arguments.find("albumId");
  if (it == arguments.end()) return 0;
  // An unsigned value above the int64 maximum becomes 0, e.g. 9223372036854775808 gives 0, which
  // require_positive_id later rejects.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  // Negative integers pass through unchanged and are rejected later by require_positive_id, not
  // here.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// With exposure analysis off the sensitivity is taken as it stands (not
// trimmed), "balanced" when it is absent or no string.
std::string raw_sensitivity(const json& arguments) {
  if (arguments.is_object()) {
    auto it = arguments.find("exposureSensitivity");
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return "balanced";
}

// The match is exact and case-sensitive, so "Low" or " low" is not a preset word.
bool is_preset_word(const std::string& word) { return word == "low" || word == "balanced" || word == "aggressive"; }

// Only a JSON true counts; the string "true" or the number 1 reads as not confirmed.
bool raw_confirmed(const json& arguments) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find("confirmed");
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

ToolResult create_album_tool(const AgentToolContext& tools, const json& arguments) {
  // Before the choices are confirmed no argument is checked, and only the questions come back.
  if (!choices_confirmed(arguments)) return create_album_questions();
  library::CreateAlbumRequest request;
  bool confirmed = false;
  bool choices = false;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("name", request.name), required_arg("rootPath", request.root_path),
                          required_arg("photographyType", request.photography_type),
                          required_arg("includeSubfolders", request.include_subfolders),
                          required_arg("generatePreviews", request.generate_previews),
                          defaulted_arg("confirmed", confirmed), defaulted_arg("choicesConfirmed", choices)});
      !s)
    return s.error();
  // Confirmation is checked only after every required argument has been read, so a missing field
  // is reported ahead of a missing confirmation.
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  auto created = tools.services.create_album(request, *user);
  // The service's message is passed through inside an internal error; no album id or job id is
  // returned on failure.
  if (!created) return AgentToolError::internal(created.message());
  return json{{"albumId", created->album_id}, {"jobId", created->job_id}};
}

ToolResult delete_albums_tool(const AgentToolContext& tools, const json& arguments) {
  std::vector<std::int64_t> album_ids;
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("albumIds", album_ids), defaulted_arg("confirmed", confirmed)});
      !s)
    return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  // An empty list is rejected only after the confirmation check has passed.
  if (album_ids.empty()) return AgentToolError::invalid_input("albumIds is empty");
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  // Every album is checked before anything is stopped or deleted.
  for (std::int64_t album_id : album_ids) {
    // The first bad or foreign id ends the call before any job is cancelled.
    if (auto s = require_positive_id("albumId", album_id); !s) return s.error();
    if (auto s = require_album_owner(catalogue(tools), *user, album_id); !s) return s.error();
  }
  // Its outcome is not checked, and deletion follows whatever it did.
  tools.services.cancel_album_jobs(album_ids);
  // A failure here leaves the jobs cancelled above as they are.
  if (Status s = tools.services.delete_albums(album_ids, *user); !s) return AgentToolError::internal(s.message());
  // The ids are echoed exactly as sent, in order and with any duplicates.
  return json{{"deleted", album_ids}};
}

ToolResult start_cull_tool(const AgentToolContext& tools, const json& arguments) {
  if (!choices_confirmed(arguments)) return start_cull_questions();
  cull::StartCullRequest request;
  // The album id is read outside the answer readers; a missing, non-integer or out-of-range value
  // becomes 0 and fails at require_positive_id after confirmation.
  request.album_id = raw_album_id(arguments);

  auto threshold = read_answer_text(arguments, "groupingThreshold");
  if (!threshold) return threshold.error();
  auto exposure = read_answer_switch(arguments, "enableExposureAnalysis");
  if (!exposure) return exposure.error();
  std::string sensitivity;
  // The sensitivity is a required answer only when exposure analysis is on; otherwise the raw
  // value or "balanced" is used.
  if (*exposure) {
    auto answered = read_answer_text(arguments, "exposureSensitivity");
    if (!answered) return answered.error();
    sensitivity = std::move(answered).value();
  } else {
    sensitivity = raw_sensitivity(arguments);
  }
  auto gaze = read_answer_switch(arguments, "enableNeuralGaze");
  if (!gaze) return gaze.error();
  auto overwrite = read_answer_switch(arguments, "overwriteXmp");
  if (!overwrite) return overwrite.error();
  // Both words are checked after all answers are read. For example, with exposure off and
  // exposureSensitivity "high", the call fails here.
  if (!is_preset_word(*threshold) || !is_preset_word(sensitivity))
    return AgentToolError::invalid_input(
        "groupingThreshold and exposureSensitivity must be low, balanced, or aggressive");

  // Confirmation is read raw, so only a JSON true passes; the user and the album are checked after
  // it.
  if (auto s = require_confirmed(raw_confirmed(arguments)); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  if (auto s = require_positive_id("albumId", request.album_id); !s) return s.error();
  if (auto s = require_album_owner(catalogue(tools), *user, request.album_id); !s) return s.error();

  // These five stages are always on, as the threshold question tells the user.
  request.enable_scene_grouping = true;
  request.enable_faces = true;
  request.enable_objects = true;
  request.enable_closed_eyes = true;
  request.enable_person_grouping = true;
  request.grouping_threshold = std::move(threshold).value();
  request.enable_exposure_analysis = *exposure;
  request.exposure_sensitivity = std::move(sensitivity);
  request.enable_neural_gaze = *gaze;
  request.overwrite_xmp = *overwrite;
  auto started = tools.services.start_cull(request, *user);
  if (!started) return AgentToolError::internal(started.message());
  return json{{"cullRunId", started->cull_run_id}, {"jobId", started->job_id}};
}

ToolResult cancel_cull_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t job_id = 0;
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args", {required_arg("jobId", job_id), defaulted_arg("confirmed", confirmed)});
      !s)
    return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  // A job id below 1 is rejected before the user or the catalogue is consulted.
  if (auto s = require_positive_id("jobId", job_id); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  // An import job's id is no cull job: the catalogue's no-row error.
  auto job = db::with_conn(catalogue(tools),
                           [&](db::Connection& conn) { return cull::load_cull_job(conn, job_id, std::nullopt); });
  // Catalogue errors, including the no-row case for an unknown or non-cull job, are mapped to tool
  // errors.
  if (!job) return db_error_to_tool_error(job.error());
  // Ownership is checked against the album recorded on the job, not against any album id in the
  // arguments.
  if (auto s = require_album_owner(catalogue(tools), *user, job->album_id); !s) return s.error();
  if (Status s = tools.services.cancel_cull(job_id, *user); !s) return AgentToolError::internal(s.message());
  // The reply only reports that cancellation was requested.
  return json{{"cancelRequested", true}, {"jobId", job_id}};
}

}  // namespace lumvane::agent
