/*
 * Builds the question payloads and reads the answers the action tools share. The readers tolerate
 * any argument shape: non-object arguments, missing keys and values of the wrong type all end in
 * an invalid_input message, and none of these cases throws. question_request wraps the records
 * from question_record into the payload that sends the agent back to the user. kQuestionMessage
 * tells the agent to call again with both confirmation flags set.
 */
#include "agent/action_rules.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/unicode_trim.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

constexpr const char* kQuestionMessage =
    "Ask the user these questions and wait for their answers. Do not invent a folder, name, switch, threshold, "
    "format, or edit. Then call this tool again with their answers, choicesConfirmed:true, and confirmed:true.";

// Worked values for read_limit: absent gives 100, 7 gives 7, 1000 is cut to 500, and 0 is refused.
constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMaxLimit = 500;

}  // namespace

ToolStatus require_confirmed(bool confirmed) {
  if (!confirmed) return AgentToolError::invalid_input(kConfirmationRefused);
  return {};
}

bool choices_confirmed(const json& arguments) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find("choicesConfirmed");
  // is_boolean is tested before get<bool>, so a string "true" or the number 1 counts as not
  // confirmed instead of throwing.
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

json question_record(const char* field, const char* prompt, std::initializer_list<const char*> options) {
  json question = {{"field", field}, {"prompt", prompt}};
  // With no options the key is left out entirely rather than set to an empty array.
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
    // A value of any other type, such as 42 or null, is treated like an absent key and reaches the
    // same "is missing" message.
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
        // Lower-casing is ASCII only and nothing is trimmed, so "On" and "TRUE" pass while " on"
        // or "on " is refused.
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

AgentToolError json_error_to_tool_error(const std::exception& error) { return AgentToolError::internal(error.what()); }

}  // namespace lumvane::agent
