// The agent's read-only views of a cull: the results of a finished run with
// its counts, a filtered and paged query over them, and the run's duplicates
// and scene groups. The results are the cull store's (as the front-end lists
// them); this file chooses the run, refuses an unfinished one, counts,
// filters and pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/tool_context.h"
#include "agent/tool_error.h"

namespace lumvane::cull {
struct CullResultRow;
}

namespace lumvane::agent {

// The totals of a set of results. A record counts once among the four
// rating members (0 unrated, 1 rejected, 2-3 review, 4+ selected); issues,
// blur and picks count independently.
struct CullCounts {
  std::int64_t blurred = 0;
  std::int64_t closed_eyes = 0;
  std::int64_t high_exposure = 0;
  std::int64_t low_exposure = 0;
  std::int64_t picked = 0;
  std::int64_t rejected = 0;
  std::int64_t review = 0;
  std::int64_t selected = 0;
  std::int64_t unrated = 0;

  bool operator==(const CullCounts&) const = default;
};

// {"blurred","closedEyes","highExposure","lowExposure","picked","rejected","review","selected","unrated"}.
nlohmann::json to_json(const CullCounts& counts);

// The same counts from the rows and from their JSON records.
CullCounts cull_counts_of_rows(const std::vector<cull::CullResultRow>& rows);
CullCounts cull_counts_of_records(const nlohmann::json& records);

// "closed-eyes", "low-exposure", "high-exposure" or none. A user label or
// colour naming an issue (closed_eyes/purple, low_exposure/orange,
// high_exposure/cyan) decides; a manual selected, rejected or review never
// hides the automatic closed eyes or exposure issue ("over" or "under").
std::optional<std::string_view> displayed_issue(bool closed_eyes, std::optional<std::string_view> user_label,
                                                std::optional<std::string_view> user_color,
                                                std::optional<std::string_view> exposure_issue);
std::optional<std::string_view> displayed_issue_of_record(const nlohmann::json& record);

// "over" or "under" from "exposure_issue", else "exposureIssue", of a scores
// object; none for anything else.
std::optional<std::string_view> exposure_issue_of_scores(const nlohmann::json* scores);

// The record's labelReason mentions "blur" in any ASCII case.
bool record_is_blurred(const nlohmann::json& record);

// A filter text as an issue name: "closed-eyes", "low-exposure",
// "high-exposure", "blurred", or none.
std::optional<std::string_view> issue_filter_name(std::string_view filter);

// Whether the record passes the label, colour and flag filters (trimmed;
// blank is no filter) and the inclusive rating bounds.
bool cull_record_matches(const nlohmann::json& record, const std::optional<std::string>& label,
                         const std::optional<std::string>& color, const std::optional<std::string>& flag,
                         std::optional<std::uint8_t> min_rating, std::optional<std::uint8_t> max_rating);

// The get_culling_results answer for the user's album: the given run (of
// that album) or the album's latest cull job's run; "cull run not found"
// when there is none; "run_not_completed" with the run's status, job and
// progress when it has not finished.
ToolResult cull_results_view(const AgentToolContext& tools, std::int64_t album_id,
                             std::optional<std::int64_t> cull_run_id);

// The read tool: its arguments checked, then cull_results_view.
ToolResult get_culling_results_tool(const AgentToolContext& tools, const nlohmann::json& arguments);

// The action tools of this family (no confirmation needed).
ToolResult query_cull_results_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
ToolResult list_duplicate_photos_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
ToolResult list_duplicate_pairs_tool(const AgentToolContext& tools, const nlohmann::json& arguments);
ToolResult list_scene_groups_tool(const AgentToolContext& tools, const nlohmann::json& arguments);

}  // namespace lumvane::agent
