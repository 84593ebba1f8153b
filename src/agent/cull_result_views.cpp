/*
 * Builds the agent's views of cull results. It picks a completed run of an album the user owns,
 * loads that run's rows, and returns them as records together with summary counts. The query tool
 * filters and pages those same records. The three list tools return per-run lists through one
 * shared loader path. Counting and filtering both rely on displayed_issue, which takes a photo's
 * issue from a manual label or colour first, then from the closed-eyes flag, then from the
 * exposure score. Database rows and JSON records both pass through CountedResult, so counts taken
 * either way follow the same rules.
 */
#include "agent/cull_result_views.h"

#include <algorithm>

#include "agent/access_checks.h"
#include "agent/action_rules.h"
#include "agent/tool_args.h"
#include "base/unicode_case.h"
#include "base/unicode_trim.h"
#include "cull/jobs/job_store_cull_jobs.h"
#include "cull/jobs/job_store_cull_runs.h"
#include "cull/results/cull_results_reads.h"
#include "db/shared_db.h"

namespace lumvane::agent {

using nlohmann::json;

namespace {

// Issue names returned by displayed_issue and issue_filter_name and compared by the counts and the
// filters.
constexpr std::string_view kClosedEyes = "closed-eyes";
constexpr std::string_view kLowExposure = "low-exposure";
constexpr std::string_view kHighExposure = "high-exposure";
constexpr std::string_view kBlurred = "blurred";

const db::SharedDb& catalogue(const AgentToolContext& tools) { return *tools.catalogue; }

// An absent text becomes an empty string, which matches no rule in displayed_issue.
std::string trimmed_lower(std::optional<std::string_view> text) {
  return text ? base::to_lower_ascii(base::trim_unicode_whitespace(*text)) : std::string();
}

std::optional<std::string_view> string_member(const json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  // The view points into the record's string, so it is valid only while the record lives.
  return std::string_view(it->get_ref<const std::string&>());
}

const json* member(const json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// A record's rating: a non-negative JSON integer's low eight bits, else none.
std::optional<std::uint8_t> record_rating(const json& record) {
  const json* r = member(record, "rating");
  if (!r) return std::nullopt;
  // Only the low eight bits are kept, e.g. 300 & 0xFF gives a rating of 44.
  if (r->is_number_unsigned()) return static_cast<std::uint8_t>(r->get<std::uint64_t>() & 0xFF);
  if (r->is_number_integer() && r->get<std::int64_t>() >= 0)
    return static_cast<std::uint8_t>(r->get<std::int64_t>() & 0xFF);
  return std::nullopt;
}

// The substring match ignores ASCII case, so "Motion Blur" and "blurry" both count as blurred.
bool reason_is_blurred(std::optional<std::string_view> reason) {
  return reason && base::to_lower_ascii(*reason).find("blur") != std::string::npos;
}

// What the counts read of one result, from a row or from its record.
struct CountedResult {
  bool closed_eyes = false;
  std::optional<std::string_view> user_label;
  std::optional<std::string_view> user_color;
  std::optional<std::string_view> label_reason;
  std::optional<std::string_view> user_flag;
  const json* scores = nullptr;
  std::optional<std::uint8_t> rating;  // none counts as unrated
};

// At most one issue is counted per result, while blurred is counted on its own. Ratings fall into
// one bucket each: 0 or none is unrated, 1 rejected, 2 to 3 review, and 4 or more selected; e.g. 5
// counts as selected.
void count_result(CullCounts& c, const CountedResult& r) {
  const auto issue = displayed_issue(r.closed_eyes, r.user_label, r.user_color, exposure_issue_of_scores(r.scores));
  if (issue == kClosedEyes) ++c.closed_eyes;
  if (issue == kLowExposure) ++c.low_exposure;
  if (issue == kHighExposure) ++c.high_exposure;
  if (reason_is_blurred(r.label_reason)) ++c.blurred;
  const int rating = r.rating.value_or(0);
  if (rating == 0) ++c.unrated;
  else if (rating == 1) ++c.rejected;
  else if (rating <= 3) ++c.review;
  else ++c.selected;
  // The flag is compared ignoring ASCII case but untrimmed, so " picked" does not count.
  if (r.user_flag && base::equals_ignoring_ascii_case(*r.user_flag, "picked")) ++c.picked;
}

// The view refers to the row's string and must not outlive the row.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// A filter text trimmed; none when absent or blank.
std::optional<std::string_view> filter_text(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  const std::string_view t = base::trim_unicode_whitespace(*filter);
  if (t.empty()) return std::nullopt;
  return t;
}

bool member_equals_ignoring_case(const json& record, const char* key, std::string_view wanted) {
  const auto value = string_member(record, key);
  return value && base::equals_ignoring_ascii_case(*value, wanted);
}

json result_record(const cull::CullResultRow& row) {
  json record(cull::to_json(row));
  // A missing or null scoresJson leaves no key in the record, and the counts then read no exposure
  // issue.
  if (record["scoresJson"].is_null()) record.erase("scoresJson");
  return record;
}

// Identifies the database's poisoned-lock message, which cull_results_view reports as a missing
// run.
bool is_poisoned_lock(const db::DbError& e) {
  return e.kind() == db::DbError::Kind::Message && e.detail() == db::kDatabaseLockPoisoned;
}

// The given run of the album, or the album's latest cull job's run; none
// when there is no such run.
db::DbResult<std::optional<cull::CullRun>> choose_run(const db::SharedDb& db, std::int64_t album_id,
                                                      std::optional<std::int64_t> cull_run_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<std::optional<cull::CullRun>> {
    std::int64_t run_id = 0;
    if (cull_run_id) {
      run_id = *cull_run_id;
    } else {
      // Without a given run id, the run comes from the album's latest cull job; no job, or a job
      // with no run yet, gives none.
      auto job = cull::load_latest_cull_job(conn, album_id);
      if (!job) return job.error();
      if (!*job || !(*job)->cull_run_id) return std::optional<cull::CullRun>();
      run_id = *(*job)->cull_run_id;
    }
    auto run = cull::load_cull_run(conn, run_id);
    if (!run) {
      // A run id that matches no row is none rather than an error.
      if (run.error().is_no_rows()) return std::optional<cull::CullRun>();
      return run.error();
    }
    // Another album's run is treated as missing.
    if (cull_run_id && run->album_id != album_id) return std::optional<cull::CullRun>();
    return std::optional<cull::CullRun>(std::move(run).value());
  });
}

AgentToolError run_not_completed(const db::SharedDb& db, const cull::CullRun& run) {
  // Progress stays 0 of 0 when the run has no job or the job cannot be loaded.
  RunNotCompletedDetails details{run.status, run.job_id, run.id, 0, 0};
  if (run.job_id) {
    auto job = db::with_conn(db, [&](db::Connection& conn) { return cull::load_cull_job(conn, *run.job_id, run.id); });
    if (job) {
      details.processed = job->processed;
      details.total = job->total;
    }
  }
  return AgentToolError::run_not_completed(std::move(details));
}

// The three run lists: the user's run, then one loader under the lock.
template <class Load>
ToolResult list_for_run(const AgentToolContext& tools, const json& arguments, const char* answer_key, Load load) {
  std::int64_t cull_run_id = 0;
  if (auto s = read_args(arguments, "Args", {required_arg("cullRunId", cull_run_id)}); !s) return s.error();
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  if (auto album = require_cull_run_owned(catalogue(tools), *user, cull_run_id); !album) return album.error();
  // The loader runs on a catalogue connection only after ownership of the run has been checked.
  auto rows = db::with_conn(catalogue(tools), [&](db::Connection& conn) { return load(conn, cull_run_id); });
  if (!rows) return db_error_to_tool_error(rows.error());
  json list = json::array();
  for (const auto& row : *rows) {
    // Loaders that yield plain ids push numbers; row types go through cull::to_json.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row)>, std::int64_t>) {
      list.push_back(row);
    } else {
      list.push_back(json(cull::to_json(row)));
    }
  }
  return json{{"cullRunId", cull_run_id}, {answer_key, std::move(list)}};
}

}  // namespace

// The counts' JSON keys are fixed names in camelCase.
json to_json(const CullCounts& c) {
  return {{"blurred", c.blurred}, {"closedEyes", c.closed_eyes}, {"highExposure", c.high_exposure},
          {"lowExposure", c.low_exposure}, {"picked", c.picked}, {"rejected", c.rejected},
          {"review", c.review}, {"selected", c.selected}, {"unrated", c.unrated}};
}

CullCounts cull_counts_of_rows(const std::vector<cull::CullResultRow>& rows) {
  CullCounts counts;
  for (const auto& row : rows) {
    // The scores pointer refers into the row, which outlives this call.
    count_result(counts, {row.has_closed_eyes, view_of(row.user_label), view_of(row.user_color),
                          view_of(row.label_reason), view_of(row.user_flag),
                          row.scores_json ? &*row.scores_json : nullptr, row.rating});
  }
  return counts;
}

CullCounts cull_counts_of_records(const json& records) {
  CullCounts counts;
  if (!records.is_array()) return counts;
  for (const json& record : records) {
    const json* closed = member(record, "hasClosedEyes");
    // hasClosedEyes counts only when it is a JSON true; any other value reads as false.
    count_result(counts, {closed && closed->is_boolean() && closed->get<bool>(), string_member(record, "userLabel"),
                          string_member(record, "userColor"), string_member(record, "labelReason"),
                          string_member(record, "userFlag"), member(record, "scoresJson"), record_rating(record)});
  }
  return counts;
}

std::optional<std::string_view> displayed_issue(bool closed_eyes, std::optional<std::string_view> user_label,
                                                std::optional<std::string_view> user_color,
                                                std::optional<std::string_view> exposure_issue) {
  // Both texts are trimmed and lowered, e.g. " Purple " becomes "purple".
  const std::string label = trimmed_lower(user_label);
  const std::string color = trimmed_lower(user_color);
  if (!label.empty() || !color.empty()) {
    // The first rule that holds sets the manual kind; only an issue decides.
    struct Rule {
      const char* label;
      const char* color;
      std::optional<std::string_view> issue;
    };
    constexpr Rule kRules[] = {
        {"closed_eyes", "purple", kClosedEyes},   {"low_exposure", "orange", kLowExposure},
        {"high_exposure", "cyan", kHighExposure}, {"selected", "green", std::nullopt},
        {"rejected", "red", std::nullopt},        {"review", "blue", std::nullopt},
    };
    // Rules are tried in order and the first whose label or colour matches ends the search. For
    // example, label "selected" with colour "purple" hits the closed-eyes rule first. Label
    // "rejected" on a closed-eyes photo stops at a rule with no issue, and the checks below still
    // return closed-eyes.
    for (const Rule& rule : kRules) {
      if (label == rule.label || color == rule.color) {
        if (rule.issue) return rule.issue;
        break;
      }
    }
  }
  if (closed_eyes) return kClosedEyes;
  // The exposure score is consulted only when no manual rule named an issue and closed eyes were
  // not detected.
  if (exposure_issue == "over") return kHighExposure;
  if (exposure_issue == "under") return kLowExposure;
  return std::nullopt;
}

std::optional<std::string_view> displayed_issue_of_record(const json& record) {
  const json* closed = member(record, "hasClosedEyes");
  return displayed_issue(closed && closed->is_boolean() && closed->get<bool>(), string_member(record, "userLabel"),
                         string_member(record, "userColor"), exposure_issue_of_scores(member(record, "scoresJson")));
}

std::optional<std::string_view> exposure_issue_of_scores(const json* scores) {
  if (!scores || !scores->is_object()) return std::nullopt;
  auto it = scores->find("exposure_issue");
  // The snake_case key wins, and the camelCase key is read only when the snake_case key is absent.
  if (it == scores->end()) it = scores->find("exposureIssue");
  if (it == scores->end() || !it->is_string()) return std::nullopt;
  const std::string& issue = it->get_ref<const std::string&>();
  // Literals are returned rather than views of the JSON string, so the result stays valid after
  // the scores are gone.
  if (issue == "over") return "over";
  if (issue == "under") return "under";
  return std::nullopt;
}

bool record_is_blurred(const json& record) { return reason_is_blurred(string_member(record, "labelReason")); }

std::optional<std::string_view> issue_filter_name(std::string_view filter) {
  std::string name = base::to_lower_ascii(base::trim_unicode_whitespace(filter));
  // Hyphens become underscores, e.g. "Closed-Eyes" matches "closed_eyes"; spaces are kept, so
  // "closed eyes" is listed separately.
  std::replace(name.begin(), name.end(), '-', '_');
  if (name == "closed_eyes" || name == "closed eyes" || name == "purple") return kClosedEyes;
  if (name == "low_exposure" || name == "low exposure" || name == "orange") return kLowExposure;
  if (name == "high_exposure" || name == "high exposure" || name == "cyan") return kHighExposure;
  if (name == "blurred" || name == "blur") return kBlurred;
  return std::nullopt;
}

bool cull_record_matches(const json& record, const std::optional<std::string>& label,
                         const std::optional<std::string>& color, const std::optional<std::string>& flag,
                         std::optional<std::uint8_t> min_rating, std::optional<std::uint8_t> max_rating) {
  // An issue filter keeps the photos showing it; "blurred" those whose
  // reason tells of blur. The colour filter takes the same blurred rule as
  // the label filter, or such a filter would keep nothing.
  auto issue_matches = [&](std::string_view issue) {
    if (issue == kBlurred) return record_is_blurred(record);
    return displayed_issue_of_record(record) == issue;
  };
  // A label filter that names an issue tests that issue; any other label must equal the record's
  // "label" member, ignoring ASCII case.
  if (const auto f = filter_text(label)) {
    if (const auto issue = issue_filter_name(*f)) {
      if (!issue_matches(*issue)) return false;
    } else if (!member_equals_ignoring_case(record, "label", *f)) {
      return false;
    }
  }
  if (const auto f = filter_text(color)) {
    if (const auto issue = issue_filter_name(*f)) {
      if (!issue_matches(*issue)) return false;
    } else if (!member_equals_ignoring_case(record, "color", *f)) {
      return false;
    }
  }
  // The flag filter compares only the "userFlag" member, ignoring ASCII case.
  if (const auto f = filter_text(flag)) {
    if (!member_equals_ignoring_case(record, "userFlag", *f)) return false;
  }
  // A missing rating reads as 0, so any minRating of 1 or more drops unrated photos.
  const std::uint8_t rating = record_rating(record).value_or(0);
  if (min_rating && *min_rating > rating) return false;
  if (max_rating && *max_rating < rating) return false;
  return true;
}

ToolResult cull_results_view(const AgentToolContext& tools, std::int64_t album_id,
                             std::optional<std::int64_t> cull_run_id) {
  auto user = require_agent_user(*tools.sign_in);
  if (!user) return user.error();
  const db::SharedDb& db = catalogue(tools);
  if (auto s = require_album_owner(db, *user, album_id); !s) return s.error();

  auto chosen = choose_run(db, album_id, cull_run_id);
  if (!chosen) {
    // A poisoned lock is reported as a missing run rather than as a database error.
    if (is_poisoned_lock(chosen.error())) return AgentToolError::not_found("cull run");
    return db_error_to_tool_error(chosen.error());
  }
  if (!*chosen) return AgentToolError::not_found("cull run");
  const cull::CullRun& run = **chosen;
  // A run that is not completed reports its status and its job's progress instead of results.
  if (run.status != cull::kCullCompleted) return run_not_completed(db, run);

  auto rows = db::with_conn(db, [&](db::Connection& conn) { return cull::load_cull_results(conn, run.id); });
  if (!rows) return db_error_to_tool_error(rows.error());
  json results = json::array();
  for (const auto& row : *rows) results.push_back(result_record(row));
  // jobId is JSON null when the run has no job.
  return json{{"albumId", album_id},
              {"counts", to_json(cull_counts_of_rows(*rows))},
              {"cullRunId", run.id},
              {"jobId", run.job_id ? json(*run.job_id) : json(nullptr)},
              {"results", std::move(results)},
              {"status", cull::kCullCompleted}};
}

ToolResult get_culling_results_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t album_id = 0;
  std::optional<std::int64_t> cull_run_id;
  if (auto s = read_args(arguments, "CullResultsArgs",
                         {required_arg("albumId", album_id), defaulted_arg("cullRunId", cull_run_id)});
      !s)
    return s.error();
  if (auto s = require_positive_id("albumId", album_id); !s) return s.error();
  // cullRunId is checked only when it is given; its absence selects the latest job's run.
  if (cull_run_id) {
    if (auto s = require_positive_id("cullRunId", *cull_run_id); !s) return s.error();
  }
  return cull_results_view(tools, album_id, cull_run_id);
}

ToolResult query_cull_results_tool(const AgentToolContext& tools, const json& arguments) {
  std::int64_t album_id = 0;
  std::optional<std::int64_t> cull_run_id, limit_arg, offset_arg;
  std::optional<std::string> label, color, flag;
  std::optional<std::uint8_t> min_rating, max_rating;
  if (auto s = read_args(arguments, "Args",
                         {required_arg("albumId", album_id), optional_arg("cullRunId", cull_run_id),
                          optional_arg("label", label), optional_arg("color", color), optional_arg("flag", flag),
                          optional_arg("minRating", min_rating), optional_arg("maxRating", max_rating),
                          optional_arg("limit", limit_arg), optional_arg("offset", offset_arg)});
      !s)
    return s.error();
  // The ids go to the lookups as given: below 1 they find nothing.
  auto view = cull_results_view(tools, album_id, cull_run_id);
  if (!view) return view.error();
  // Paging arguments are checked only after the view has been built, so access and run errors come
  // first.
  auto limit = read_limit(limit_arg);
  if (!limit) return limit.error();
  auto offset = read_offset(offset_arg);
  if (!offset) return offset.error();

  const json* records = member(*view, "results");
  // The counts cover every record of the run, not just the matches or the page.
  const json all = records && records->is_array() ? *records : json::array();
  json matched = json::array();
  for (const json& record : all) {
    if (cull_record_matches(record, label, color, flag, min_rating, max_rating)) matched.push_back(record);
  }
  json page = json::array();
  // The offset is clamped to the match count. For example, with 10 matches, offset 8 and limit 5,
  // the page holds matches 8 and 9, and returned is 2.
  for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(*offset, matched.size()));
       i < matched.size() && page.size() < static_cast<std::size_t>(*limit); ++i)
    page.push_back(matched[i]);

  const json* view_album = member(*view, "albumId");
  const json* view_run = member(*view, "cullRunId");
  const std::size_t count = matched.size();
  const std::size_t returned = page.size();
  // count and matched both give the number of matches before paging.
  return json{{"albumId", view_album ? *view_album : json(nullptr)},
              {"count", count},
              {"counts", to_json(cull_counts_of_records(all))},
              {"cullRunId", view_run ? *view_run : json(nullptr)},
              {"matched", count},
              {"results", std::move(page)},
              {"returned", returned}};
}

ToolResult list_duplicate_photos_tool(const AgentToolContext& tools, const json& arguments) {
  // Returns the duplicate photo ids of the run as plain numbers.
  return list_for_run(tools, arguments, "photoIds", &cull::load_duplicate_photo_ids);
}

ToolResult list_duplicate_pairs_tool(const AgentToolContext& tools, const json& arguments) {
  // Returns the run's duplicate pairs, each converted by cull::to_json.
  return list_for_run(tools, arguments, "pairs", &cull::load_duplicate_pairs);
}

ToolResult list_scene_groups_tool(const AgentToolContext& tools, const json& arguments) {
  // Returns the run's scene groups, each converted by cull::to_json.
  return list_for_run(tools, arguments, "groups", &cull::load_scene_groups);
}

}  // namespace lumvane::agent
