/*
 * Maps an action tool's name to its function through a fixed table that is scanned in order.
 * Entries whose function is null keep their names listed but answer unknown_tool, exactly like
 * names that are absent. The static_assert pins the table's size, so adding or removing an entry
 * fails to compile until the count changes too.
 */
#include "agent/action_executor.h"

#include <iterator>

#include "agent/album_cull_actions.h"
#include "agent/cull_result_views.h"
#include "agent/model_status_actions.h"
#include "agent/photo_decision_actions.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

using ActionBody = ToolResult (*)(const AgentToolContext& tools, const json& arguments);

struct ActionTool {
  std::string_view name;
  ActionBody body;  // null until the tool is built: answered as unknown
};

// The first entry with a matching name wins, so a name listed twice would only ever reach its
// earlier entry.
constexpr ActionTool kActionTools[] = {
    {"create_album", &create_album_tool},
    {"delete_albums", &delete_albums_tool},
    {"start_cull", &start_cull_tool},
    {"cancel_cull", &cancel_cull_tool},
    {"query_cull_results", &query_cull_results_tool},
    {"list_duplicate_photos", &list_duplicate_photos_tool},
    {"list_duplicate_pairs", &list_duplicate_pairs_tool},
    {"list_scene_groups", &list_scene_groups_tool},
    {"set_photo_rating", &set_photo_rating_tool},
    {"set_photo_flag", &set_photo_flag_tool},
    {"set_photo_color", &set_photo_color_tool},
    {"apply_photo_xmp", &apply_photo_xmp_tool},
    {"list_photo_faces", nullptr},
    {"list_face_persons", nullptr},
    {"list_face_person_photos", nullptr},
    {"merge_face_persons", nullptr},
    {"get_keyfaces_job", nullptr},
    {"open_edit_session", nullptr},
    {"set_edit_adjustments", nullptr},
    {"save_edit_session", nullptr},
    {"export_edit_session", nullptr},
    {"close_edit_session", nullptr},
    {"discard_edit_masks", nullptr},
    {"get_edit_mask_frame", nullptr},
    {"sample_edit_mask_color", nullptr},
    {"detect_edit_mask", nullptr},
    {"export_photos", nullptr},
    {"detect_lightroom", nullptr},
    {"export_to_lightroom", nullptr},
    {"models_status", &models_status_tool},
    {"retry_models", &retry_models_tool},
};
static_assert(std::size(kActionTools) == 31);

}  // namespace

ToolResult execute_agent_action(const AgentToolContext& tools, const std::string& name, const json& arguments) {
  for (const ActionTool& tool : kActionTools) {
    if (tool.name != name) continue;
    // A listed name without a body stops the scan and falls through to the same unknown_tool
    // answer as an unlisted name.
    if (!tool.body) break;
    // The arguments are passed on unchecked; each tool reads and validates its own.
    return tool.body(tools, arguments);
  }
  return AgentToolError::unknown_tool(name);
}

}  // namespace lumvane::agent
