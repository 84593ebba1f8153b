/*
 * The read-only tools and the table that find_read_tool searches by name. Each tool reads its
 * arguments, then requires a signed-in user; get_app_status instead only reports whether one
 * exists. Tools then check that the user owns the album or job involved, query the catalogue and
 * return a JSON object. Database failures go through db_error_to_tool_error, and missing rows
 * become not_found.
 */
#include "agent/read_tools.h"

#include <optional>
#include <string>

#include "agent/access_checks.h"
#include "agent/action_executor.h"
#include "agent/action_rules.h"
#include "agent/cull_result_views.h"
#include "agent/tool_args.h"
#include "auth/session.h"
#include "base/debug_log.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/models/bootstrap_state.h"
#include "db/shared_db.h"
#include "library/album_store.h"
#include "library/import_job_records.h"
#include "library/photo_listing.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

// list_albums and get_app_status take nothing: null or {} only.
ToolStatus require_no_arguments(const json& arguments) {
  // null and {} pass. {"x":1} gets "does not take arguments", and [] or "x" gets "arguments must
  // be an object".
  if (arguments.is_null() || (arguments.is_object() && arguments.empty())) return {};
  if (arguments.is_object()) return AgentToolError::invalid_input("this tool does not take arguments");
  return AgentToolError::invalid_input("arguments must be an object");
}

const db::SharedDb& catalogue(const AgentToolContext& tools) { return *tools.catalogue; }

ToolResult list_albums(const AgentToolContext& tools, const json& arguments) {
  if (auto s = require_no_arguments(arguments); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  auto albums = library::load_user_albums(catalogue(tools), *user);
  if (!albums) return db_error_to_tool_error(albums.error());
  json list = json::array();
  // Each album goes through library::to_json. A user with no albums gets {"albums":[]}, not an
  // error.
  for (const auto& album : *albums) list.push_back(json(library::to_json(album)));
  return json{{"albums", std::move(list)}};
}

ToolResult get_app_status(const AgentToolContext& tools, const json& arguments) {
  if (auto s = require_no_arguments(arguments); !s) return s.error();
  const models::BootstrapFlags flags = models::models_bootstrap_flags();
  const std::optional<std::string> models_error = models::models_last_error();
  // After the argument check this tool does not fail: a missing sign-in is reported as
  // authenticated false and userId null.
  auto user = auth::require_auth(*tools.sign_in);
  return json{{"agentEnabled", true},
              {"authenticated", user.is_ok()},
              {"modelsError", models_error ? json(*models_error) : json(nullptr)},
              {"modelsFinished", flags.finished},
              {"modelsReady", flags.ready},
              {"running", true},
              {"userId", user ? json(user->id) : json(nullptr)},
              {"version", LUMVANE_VERSION}};
}

struct ListPhotosArgs {
  std::int64_t album_id = 0;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
  std::optional<std::string> status;
};

// Order: sign-in, album ownership, then limit and offset. A bad limit on another user's album
// therefore reports the ownership error.
ToolResult list_photos_page(const AgentToolContext& tools, const ListPhotosArgs& args) {
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  if (auto s = require_album_owner(catalogue(tools), *user, args.album_id); !s) return s.error();
  auto limit = read_limit(args.limit);
  if (!limit) return limit.error();
  auto offset = read_offset(args.offset);
  if (!offset) return offset.error();
  std::optional<std::string> status;
  // A status of only whitespace counts as none, so "  " lists the same as leaving status out.
  if (args.status) {
    const std::string_view trimmed = base::trim_unicode_whitespace(*args.status);
    if (!trimmed.empty()) status = std::string(trimmed);
  }
  auto photos = library::query_album_photos(catalogue(tools), status, args.album_id, *limit, *offset);
  if (!photos) return db_error_to_tool_error(photos.error());
  json list;
  try {
    // query_album_photos returns JSON text, which is parsed here so it nests as a value rather
    // than as a string.
    list = json::parse(*photos);
  } catch (const json::exception& e) {
    return json_error_to_tool_error(e);
  }
  // The limit and offset echoed back are the values read_limit and read_offset returned, not the
  // raw arguments.
  return json{{"albumId", args.album_id}, {"limit", *limit}, {"offset", *offset}, {"photos", std::move(list)}};
}

ToolResult list_photos(const AgentToolContext& tools, const json& arguments) {
  ListPhotosArgs args;
  if (auto s = read_args(arguments, "ListPhotosArgs",
                         {required_arg("albumId", args.album_id), defaulted_arg("limit", args.limit),
                          defaulted_arg("offset", args.offset), defaulted_arg("status", args.status)});
      !s)
    return s.error();
  // albumId is checked before sign-in, so albumId 0 is refused even for an anonymous caller.
  if (auto s = require_positive_id("albumId", args.album_id); !s) return s.error();
  return list_photos_page(tools, args);
}

enum class JobType { Import, Cull };

// The job's value and its album, read under the catalogue lock.
struct FoundJob {
  json value;
  std::int64_t album_id = 0;
};

// The two stores report a missing job differently: the import finder returns an empty optional,
// the cull loader a no-rows error. Both become an empty optional here, so the caller has one
// not-found case.
db::DbResult<std::optional<FoundJob>> find_job_by_id(const db::SharedDb& db, JobType type, std::int64_t job_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::optional<FoundJob>> {
    if (type == JobType::Import) {
      auto job = library::find_import_job(conn, job_id);
      if (!job) return job.error();
      if (!*job) return std::optional<FoundJob>();
      return std::optional<FoundJob>(FoundJob{json(library::to_json(**job)), (*job)->album_id});
    }
    auto job = cull::load_cull_job(conn, job_id, std::nullopt);
    if (!job) {
      if (job.error().is_no_rows()) return std::optional<FoundJob>();
      return job.error();
    }
    return std::optional<FoundJob>(FoundJob{json(cull::to_json(*job)), job->album_id});
  });
}

// Both latest-job finders report absence as an empty optional, so any error from here is passed on
// as a database error.
db::DbResult<std::optional<json>> find_latest_job(const db::SharedDb& db, JobType type, std::int64_t album_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::optional<json>> {
    if (type == JobType::Import) {
      auto job = library::find_latest_import_job(conn, album_id);
      if (!job) return job.error();
      if (!*job) return std::optional<json>();
      return std::optional<json>(json(library::to_json(**job)));
    }
    auto job = cull::load_latest_cull_job(conn, album_id);
    if (!job) return job.error();
    if (!*job) return std::optional<json>();
    return std::optional<json>(json(cull::to_json(**job)));
  });
}

ToolResult get_job_status(const AgentToolContext& tools, const json& arguments) {
  std::string job_type_text;
  std::optional<std::int64_t> job_id;
  std::optional<std::int64_t> album_id;
  if (auto s = read_args(arguments, "JobStatusArgs",
                         {required_arg("jobType", job_type_text), defaulted_arg("jobId", job_id),
                          defaulted_arg("albumId", album_id)});
      !s)
    return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();

  // Trimmed and lower-cased, so " Cull " is accepted. The lower-case word is also what the
  // response echoes as jobType.
  const std::string word = base::to_lower_ascii(base::trim_unicode_whitespace(job_type_text));
  if (word != "import" && word != "cull") return AgentToolError::invalid_input("jobType must be import or cull");
  const JobType type = word == "import" ? JobType::Import : JobType::Cull;
  const char* not_found_noun = type == JobType::Import ? "import job" : "cull job";
  const db::SharedDb& db = catalogue(tools);

  json job;
  // jobId takes precedence: when both are sent, albumId is neither checked nor used.
  if (job_id) {
    if (auto s = require_positive_id("jobId", *job_id); !s) return s.error();
    auto found = find_job_by_id(db, type, *job_id);
    if (!found) {
      // Only Message-kind database errors are answered as a missing job; every other kind is
      // mapped as a database error.
      if (found.error().kind() != db::DbError::Kind::Message) return db_error_to_tool_error(found.error());
      // Answered as a missing job; the cause must not be lost.
      base::push_debug_log("[agent] get_job_status: " + found.error().text());
      return AgentToolError::not_found(not_found_noun);
    }
    if (!*found) return AgentToolError::not_found(not_found_noun);
    // Ownership is checked after the lookup, through the job's album. A foreign job therefore gets
    // whatever require_album_owner answers, not not_found.
    if (auto s = require_album_owner(db, *user, (*found)->album_id); !s) return s.error();
    job = std::move((*found)->value);
  } else if (album_id) {
    if (auto s = require_positive_id("albumId", *album_id); !s) return s.error();
    // Here the album is known up front, so ownership is checked before the query.
    if (auto s = require_album_owner(db, *user, *album_id); !s) return s.error();
    auto found = find_latest_job(db, type, *album_id);
    if (!found) return db_error_to_tool_error(found.error());
    if (!*found) return AgentToolError::not_found(not_found_noun);
    job = std::move(**found);
  } else {
    return AgentToolError::invalid_input("jobId or albumId is required");
  }
  return json{{"job", std::move(job)}, {"jobType", word}};
}

ToolResult get_album_details(const AgentToolContext& tools, const json& arguments) {
  std::int64_t album_id = 0;
  if (auto s = read_args(arguments, "AlbumIdArgs", {required_arg("albumId", album_id)}); !s) return s.error();
  if (auto s = require_positive_id("albumId", album_id); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  // The owner is part of the query: another user's album is no row.
  auto album = library::load_album(catalogue(tools), album_id, *user);
  if (!album) {
    // No row covers both a missing album and another user's album, so both are answered as
    // not_found.
    if (album.error().is_no_rows()) return AgentToolError::not_found("album");
    return db_error_to_tool_error(album.error());
  }
  return json(library::to_json(*album));
}

struct NamedTool {
  std::string_view name;
  ToolBody body;
};

// Searched by a linear scan for an exact, case-sensitive name; if a name appeared twice, the first
// entry would win.
constexpr NamedTool kReadTools[] = {
    {"list_albums", &list_albums},
    {"list_photos", &list_photos},
    {"get_app_status", &get_app_status},
    {"get_job_status", &get_job_status},
    {"get_album_details", &get_album_details},
    {"get_culling_results", &get_culling_results_tool},
};

}  // namespace

ToolBody find_read_tool(std::string_view name) {
  for (const NamedTool& tool : kReadTools)
    if (tool.name == name) return tool.body;
  // Null for any name not in the table.
  return nullptr;
}

}  // namespace lumvane::agent
