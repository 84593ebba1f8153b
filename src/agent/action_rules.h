// The rules the action tools share: the confirmation a change needs, the
// questions some tools hand back before they act, and the readers of answers
// and page values.
//
// A tool's steps run in one order: question step, argument reading,
// confirmation, its own value checks, sign-in, ownership, service call. The
// confirmation comes before the sign-in and any catalogue read, so a call
// without "confirmed": true changes nothing and reveals nothing. The flags
// are the user's consent, not an access control: every action still needs
// the signed-in user and the ownership of all it names.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/tool_error.h"

namespace lumvane::agent {

inline constexpr const char* kConfirmationRefused =
    "This changes the library. Pass confirmed:true only after the user agrees.";

// Success only for a confirmation given as JSON true.
ToolStatus require_confirmed(bool confirmed);

// True only when the arguments hold "choicesConfirmed" as JSON true.
bool choices_confirmed(const nlohmann::json& arguments);

// {"field","prompt"} and "options" when there are fixed choices.
nlohmann::json question_record(const char* field, const char* prompt, std::initializer_list<const char*> options);

// {"message","needsUserInput":true,"questions","tool"}.
nlohmann::json question_request(std::string_view tool, std::vector<nlohmann::json> questions);

// The answer under `key`, trimmed of white space: "{key} is missing. Ask the
// user." when it is absent, no string, or blank.
ToolValue<std::string> read_answer_text(const nlohmann::json& arguments, const char* key);

// A JSON boolean, or "on"/"off"/"true"/"false" in any ASCII case (not
// trimmed): "{key} must be on or off. Ask the user." otherwise.
ToolValue<bool> read_answer_switch(const nlohmann::json& arguments, const char* key);

// A result that could not be made a JSON value: "internal_error" with the
// converter's text.
AgentToolError json_error_to_tool_error(const std::exception& error);

// Page size: 100 when absent, at least 1, at most 500.
ToolValue<std::int64_t> read_limit(std::optional<std::int64_t> limit);
// Records skipped: 0 when absent, never below 0.
ToolValue<std::int64_t> read_offset(std::optional<std::int64_t> offset);

}  // namespace lumvane::agent
