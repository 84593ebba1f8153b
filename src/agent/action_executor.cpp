#include "agent/action_executor.h"

#include <algorithm>
#include <iterator>

#include "agent/album_cull_actions.h"
#include "agent/cull_result_views.h"
#include "agent/model_status_actions.h"
#include "agent/photo_decision_actions.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

constexpr const char* kQuestionMessage =
    "Ask the user these questions and wait for their answers. Do not invent a folder, name, switch, threshold, "
    "format, or edit. Then call this tool again with their answers, choicesConfirmed:true, and confirmed:true.";

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMaxLimit = 500;

using ActionBody = ToolResult (*)(const AgentToolContext& tools, const json& arguments);

struct ActionTool {
  std::string_view name;
  ActionBody body;  // null until the tool is built: answered as unknown
};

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
    if (!tool.body) break;
    return tool.body(tools, arguments);
  }
  return AgentToolError::unknown_tool(name);
}

ToolStatus require_confirmed(bool confirmed) {
  if (!confirmed) return AgentToolError::invalid_input(kConfirmationRefused);
  return {};
}

bool choices_confirmed(const json& arguments) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find("choicesConfirmed");
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

json question_record(const char* field, const char* prompt, std::initializer_list<const char*> options) {
  json question = {{"field", field}, {"prompt", prompt}};
  if (options.size() > 0) {
    json list = json::array();
    for (const char* option : options) list.push_back(option);
    question["options"] = std::move(list);
  }
  return question;
}

json question_request(std::string_view tool, std::vector<json> questions) {
  return {{"message", kQuestionMessage},
          {"needsUserInput", true},
          {"questions", json(std::move(questions))},
          {"tool", std::string(tool)}};
}

ToolValue<std::string> read_answer_text(const json& arguments, const char* key) {
  const json* value = nullptr;
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) value = &*it;
  }
  const std::string_view trimmed =
      value ? base::trim_unicode_whitespace(value->get_ref<const std::string&>()) : std::string_view();
  if (trimmed.empty()) return AgentToolError::invalid_input(std::string(key) + " is missing. Ask the user.");
  return std::string(trimmed);
}

ToolValue<bool> read_answer_switch(const json& arguments, const char* key) {
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end()) {
      if (it->is_boolean()) return it->get<bool>();
      if (it->is_string()) {
        const std::string word = base::to_lower_ascii(it->get_ref<const std::string&>());
        if (word == "on" || word == "true") return true;
        if (word == "off" || word == "false") return false;
      }
    }
  }
  return AgentToolError::invalid_input(std::string(key) + " must be on or off. Ask the user.");
}

ToolValue<std::int64_t> read_limit(std::optional<std::int64_t> limit) {
  if (!limit) return kDefaultLimit;
  if (*limit < 1) return AgentToolError::invalid_input("limit must be at least 1");
  return std::min(*limit, kMaxLimit);
}

ToolValue<std::int64_t> read_offset(std::optional<std::int64_t> offset) {
  if (!offset) return std::int64_t{0};
  if (*offset < 0) return AgentToolError::invalid_input("offset must be 0 or greater");
  return *offset;
}

}  // namespace lumvane::agent
