// The error every agent tool answers with: six kinds with fixed codes and
// messages, and its JSON form inside a tool result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace lumvane::agent {

// Where a cull run stands when a tool needs it finished.
struct RunNotCompletedDetails {
  std::string status;
  std::optional<std::int64_t> job_id;
  std::int64_t cull_run_id = 0;
  std::int64_t processed = 0;
  std::int64_t total = 0;
};

class AgentToolError {
 public:
  enum class Kind { Unauthenticated, NotFound, InvalidInput, UnknownTool, RunNotCompleted, Internal };

  static AgentToolError unauthenticated() { return AgentToolError(Kind::Unauthenticated, {}); }
  // `noun` is a fixed word such as "album" or "cull run".
  static AgentToolError not_found(const char* noun) { return AgentToolError(Kind::NotFound, noun); }
  static AgentToolError invalid_input(std::string text) { return AgentToolError(Kind::InvalidInput, std::move(text)); }
  // `name` as the caller gave it.
  static AgentToolError unknown_tool(std::string name) { return AgentToolError(Kind::UnknownTool, std::move(name)); }
  static AgentToolError run_not_completed(RunNotCompletedDetails details);
  static AgentToolError internal(std::string text) { return AgentToolError(Kind::Internal, std::move(text)); }

  Kind kind() const { return kind_; }
  // "unauthenticated", "not_found", "invalid_input", "unknown_tool",
  // "run_not_completed" or "internal_error".
  const char* code() const;
  // The text the assistant reads, e.g. "album not found".
  std::string message() const;
  // Set for RunNotCompleted only.
  const std::optional<RunNotCompletedDetails>& details() const { return details_; }

 private:
  AgentToolError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;  // the noun, the text or the tool name, by kind
  std::optional<RunNotCompletedDetails> details_;
};

// A tool's value, or its error.
using ToolResult = BasicResult<nlohmann::json, AgentToolError>;

// A checked value, or the error that ends the tool.
template <class T>
using ToolValue = BasicResult<T, AgentToolError>;

// Success, or the error that ends the tool.
class [[nodiscard]] ToolStatus {
 public:
  ToolStatus() = default;
  ToolStatus(AgentToolError e) : error_(std::move(e)) {}  // NOLINT: implicit by design

  bool is_ok() const { return !error_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  // REQUIRES: !is_ok().
  const AgentToolError& error() const { return *error_; }

 private:
  std::optional<AgentToolError> error_;
};

// {"code","message"} and, for run_not_completed only, "details":
// {"cullRunId","jobId" (null when none),"processed","status","total"}.
nlohmann::json tool_error_value(const AgentToolError& error);

}  // namespace lumvane::agent
