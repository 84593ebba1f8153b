/*
 * Four write tools for one photo, each following the same sequence: read and type-check the
 * arguments, require confirmed:true, reject values the store would judge differently, check that
 * the signed-in user owns the photo (and the cull run), then write. The rating, flag and label
 * tools write through a cull store function inside db::with_conn and map database errors to tool
 * errors. The XMP tool instead looks up the photo's file path and patches its sidecar. Each
 * returns a small object echoing what was sent, not what was stored.
 */
#include "agent/photo_decision_actions.h"

#include <optional>
#include <string>

#include "agent/access_checks.h"
#include "agent/action_rules.h"
#include "agent/tool_args.h"
#include "cull/results/cull_result_commands.h"
#include "cull/results/user_overrides.h"
#include "db/shared_db.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

const db::SharedDb& catalogue(const AgentToolContext& tools) { return *tools.catalogue; }

// The signed-in user's photo and cull run, each checked on its own (not
// against each other: a mismatch ends in the store's no-row error).
ToolStatus require_photo_and_run(const AgentToolContext& tools, std::int64_t photo_id, std::int64_t cull_run_id) {
  // Sign-in comes first, so an anonymous call fails before any catalogue query. The photo is
  // checked before the run, so a call wrong on both reports the photo.
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  if (auto album = require_photo_owned(catalogue(tools), *user, photo_id); !album) return album.error();
  if (auto album = require_cull_run_owned(catalogue(tools), *user, cull_run_id); !album) return album.error();
  return {};
}

// One store call under the catalogue lock.
template <class Store>
ToolStatus write_override(const AgentToolContext& tools, Store store) {
  // The store lambda runs with the connection the shared catalogue hands out. Its error is mapped
  // by db_error_to_tool_error, and success carries no value.
  if (auto s = db::with_conn(catalogue(tools), store); !s) return db_error_to_tool_error(s.error());
  return {};
}

}  // namespace

ToolResult set_photo_rating_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t photo_id = 0, cull_run_id = 0;
  std::uint8_t rating = 0;
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("photoId", photo_id), required_arg("cullRunId", cull_run_id),
                          required_arg("rating", rating), defaulted_arg("confirmed", confirmed)});
      !s)
    return s.error();
  // Confirmation is checked before the range and ownership checks: an unconfirmed call with rating
  // 6 reports the missing confirmation, and a confirmed one stops at the range check before any
  // catalogue access.
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  if (rating > 5) return AgentToolError::invalid_input("rating must be 0 to 5");
  if (auto s = require_photo_and_run(tools, photo_id, cull_run_id); !s) return s.error();
  if (auto s = write_override(tools, [&](db::Connection& conn) {
        return cull::set_user_rating(conn, photo_id, cull_run_id, rating);
      });
      !s)
    return s.error();
  return json{{"photoId", photo_id}, {"rating", rating}};
}

ToolResult set_photo_flag_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t photo_id = 0, cull_run_id = 0;
  // Left empty when read_args finds no flag. The empty value reaches the store as no word and is
  // echoed back as null.
  std::optional<std::string> flag;
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("photoId", photo_id), required_arg("cullRunId", cull_run_id),
                          optional_arg("flag", flag), defaulted_arg("confirmed", confirmed)});
      !s)
    return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  // The words byte for byte; the store alone would also take "Picked".
  if (flag && *flag != "picked" && *flag != "rejected" && *flag != "unflagged")
    return AgentToolError::invalid_input("flag must be picked, rejected, unflagged, or null");
  if (auto s = require_photo_and_run(tools, photo_id, cull_run_id); !s) return s.error();
  if (auto s = write_override(tools, [&](db::Connection& conn) {
        std::optional<std::string_view> word;
        // The view points into flag, which stays alive for the whole write_override call.
        if (flag) word = *flag;
        return cull::set_user_flag(conn, photo_id, cull_run_id, word);
      });
      !s)
    return s.error();
  return json{{"flag", flag ? json(*flag) : json(nullptr)}, {"photoId", photo_id}};
}

ToolResult set_photo_color_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t photo_id = 0, cull_run_id = 0;
  std::string label;
  bool confirmed = false;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("photoId", photo_id), required_arg("cullRunId", cull_run_id),
                          required_arg("label", label), defaulted_arg("confirmed", confirmed)});
      !s)
    return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  // The label is not checked here: any string in the arguments reaches set_user_label, which
  // decides whether it names a colour.
  if (auto s = require_photo_and_run(tools, photo_id, cull_run_id); !s) return s.error();
  if (auto s = write_override(tools, [&](db::Connection& conn) {
        return cull::set_user_label(conn, photo_id, cull_run_id, label);
      });
      !s)
    return s.error();
  return json{{"label", label}, {"photoId", photo_id}};
}

ToolResult apply_photo_xmp_tool(const AgentToolContext& tools, const json& arguments) {
  cull::ApplyPhotoXmpPatchRequest request;
  bool confirmed = false;
  // confirmed and the patch fields are read as two groups. Among the patch fields only photoId is
  // required, so a patch may change nothing and still answer applied:true.
  if (auto s = read_wrapped_args(arguments, "Args", {defaulted_arg("confirmed", confirmed)},
                                 {required_arg("photoId", request.photo_id), optional_arg("rating", request.rating),
                                  optional_arg("outcome", request.outcome), optional_arg("title", request.title),
                                  optional_arg("description", request.description),
                                  optional_arg("keywords", request.keywords)});
      !s)
    return s.error();
  if (auto s = require_confirmed(confirmed); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  // Only ownership of the photo is checked; this tool takes no cull run.
  if (auto album = require_photo_owned(catalogue(tools), *user, request.photo_id); !album) return album.error();
  // The file path comes from the photo's catalogue row; a failed lookup is mapped like any store
  // error.
  auto path = photo_file_path(catalogue(tools), request.photo_id);
  if (!path) return db_error_to_tool_error(path.error());
  // The cull's sidecar writer: atomic, one write of a path at a time.
  if (Status s = cull::write_photo_xmp_patch(*path, request); !s) return AgentToolError::internal(s.message());
  return json{{"applied", true}, {"photoId", request.photo_id}};
}

}  // namespace lumvane::agent
