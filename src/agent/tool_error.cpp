/*
 * Turns an AgentToolError into its wire form. code() and message() choose fixed text by kind, with
 * text_ filling in the noun or the tool name. tool_error_value wraps both into a JSON object and
 * adds the run's details only when they were set.
 */
#include "agent/tool_error.h"

namespace lumvane::agent {

using nlohmann::json;

// Built through the private constructor with empty text, because message() for this kind is fixed;
// only the details carry the run's state.
AgentToolError AgentToolError::run_not_completed(RunNotCompletedDetails details) {
  AgentToolError e(Kind::RunNotCompleted, {});
  e.details_ = std::move(details);
  return e;
}

const char* AgentToolError::code() const {
  switch (kind_) {
    case Kind::Unauthenticated: return "unauthenticated";
    case Kind::NotFound: return "not_found";
    case Kind::InvalidInput: return "invalid_input";
    case Kind::UnknownTool: return "unknown_tool";
    case Kind::RunNotCompleted: return "run_not_completed";
    case Kind::Internal: break;
  }
  // Internal breaks out of the switch to here, so its code is "internal_error" rather than
  // "internal".
  return "internal_error";
}

std::string AgentToolError::message() const {
  switch (kind_) {
    case Kind::Unauthenticated: return "not authenticated";
    case Kind::NotFound: return text_ + " not found";
    case Kind::UnknownTool: return "unknown tool: " + text_;
    case Kind::RunNotCompleted: return "cull run is not completed";
    case Kind::InvalidInput:
    case Kind::Internal: break;
  }
  // InvalidInput and Internal answer their stored text unchanged.
  return text_;
}

json tool_error_value(const AgentToolError& error) {
  json value = {{"code", error.code()}, {"message", error.message()}};
  if (const auto& d = error.details()) {
    value["details"] = {{"cullRunId", d->cull_run_id},
                        {"jobId", d->job_id ? json(*d->job_id) : json(nullptr)},
                        {"processed", d->processed},
                        {"status", d->status},
                        {"total", d->total}};
  }
  return value;
}

}  // namespace lumvane::agent
