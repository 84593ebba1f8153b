/*
 * Reads a cull run's stored results and turns them into the JSON the commands return. Each loader
 * runs SQL on a connection the caller already holds, except the debug summary, which takes the
 * shared database itself. JSON columns are parsed leniently, so a missing, unparsable or mistyped
 * field becomes an absent value instead of an error. Scene-group loading makes a second query to
 * name each member's neighbours. The to_json overloads emit keys in a fixed order and write absent
 * values as null.
 */
#include "cull/results/cull_results_reads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <unordered_map>

#include "base/json_optional.h"

namespace lumvane::cull {

using base::or_null;

namespace {

using nlohmann::json;

// Photo ids per name lookup: well under SQLite's parameter limit.
constexpr std::size_t kNameLookupChunk = 500;

// Holds stored ratings to 0..5 before the narrowing cast: 7 becomes 5 and -1 becomes 0.
std::uint8_t clamp_rating(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 5)); }

// Strict parse (trailing white space only); discarded when not JSON.
json parse_or_discarded(const std::optional<std::string>& text) {
  // A NULL column becomes a discarded value, which every accessor below treats like a non-object,
  // so callers need no separate NULL case.
  if (!text) return json(json::value_t::discarded);
  // The non-throwing parse returns a discarded value on bad input instead of raising.
  return json::parse(*text, nullptr, false);
}

// Lookups on anything but an object, discarded and array values included, return null; this is how
// every accessor tolerates any JSON.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Accepts unsigned or non-negative signed integers only. A float such as 3.0, a negative, a string
// or a missing key gives none.
std::optional<std::uint64_t> non_negative_int(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// Any JSON number, integer or float, read as a double.
std::optional<double> number(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<float> number32(const json& obj, const char* key) {
  auto d = number(obj, key);
  if (!d) return std::nullopt;
  return static_cast<float>(*d);
}

std::optional<std::string> text(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only integers that fit in int64; an unsigned value above its maximum gives none rather than
// wrapping negative.
std::optional<std::int64_t> signed_int(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Non-finite values are written as an explicit null, since JSON has no NaN or infinity.
nlohmann::ordered_json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; }

// Queries kNameLookupChunk ids at a time: 1200 ids take three queries, of 500, 500 and 200. Ids
// with no photo row are simply absent from the map.
db::DbResult<std::unordered_map<std::int64_t, std::string>> display_names(db::Connection& conn,
                                                                           const std::vector<std::int64_t>& ids) {
  std::unordered_map<std::int64_t, std::string> names;
  for (std::size_t start = 0; start < ids.size(); start += kNameLookupChunk) {
    const std::size_t n = std::min(kNameLookupChunk, ids.size() - start);
    // The ids travel as one JSON array parameter, so no statement grows with them.
    json chunk = json::array();
    for (std::size_t i = 0; i < n; ++i) chunk.push_back(ids[start + i]);
    auto rows = conn.query_rows("SELECT id, file_name FROM photos WHERE id IN (SELECT value FROM json_each(?1))",
                                {chunk.dump()}, [](const db::Row& row) {
                                  return std::pair<std::int64_t, std::string>(row.int64(0), row.text(1));
                                });
    if (!rows) return rows.error();
    // Names are shortened by photo_display_name here, so callers get the display form, not the
    // stored file name.
    for (auto& [id, file_name] : *rows) names[id] = photo_display_name(file_name);
  }
  return names;
}

// None when the id is absent or was not found among the looked-up photos.
std::optional<std::string> name_of(const std::unordered_map<std::int64_t, std::string>& names,
                                   const std::optional<std::int64_t>& id) {
  if (!id) return std::nullopt;
  auto it = names.find(*id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string photo_display_name(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  // When nothing is left, as for dir/, the whole input is returned rather than an empty name.
  if (base.empty()) return std::string(file_name);
  return std::string(base);
}

// A missing run returns query_row's no-rows error. A run that exists but is not completed,
// including one with a NULL status, gives an empty list.
db::DbResult<std::vector<CullResultRow>> load_cull_results(db::Connection& conn, std::int64_t cull_run_id) {
  auto status = conn.query_row("SELECT status FROM cull_runs WHERE id = ?1", {cull_run_id},
                               [](const db::Row& row) { return row.optional_text(0); });
  if (!status) return status.error();
  if (*status != std::optional<std::string>("completed")) return std::vector<CullResultRow>{};
  // The LEFT JOIN and the AVG subquery leave photo and face sharpness NULL, read as none, when a
  // photo has no quality row or no faces.
  return conn.query_rows(
      "SELECT r.photo_id, r.label, r.label_reason, r.confidence_band, r.has_closed_eyes, r.ai_rating, r.ai_color, "
      "r.user_label, r.user_rating, r.user_color, q.sharpness_score, "
      "(SELECT AVG(f.sharpness_score) FROM photo_faces f WHERE f.photo_id = r.photo_id), r.user_flag, "
      "r.scores_json "
      "FROM photo_cull_results r LEFT JOIN photo_quality q ON q.photo_id = r.photo_id "
      "WHERE r.cull_run_id = ?1 ORDER BY r.photo_id",
      {cull_run_id}, [](const db::Row& row) {
        CullResultRow r;
        r.photo_id = row.int64(0);
        r.ai_label = row.text(1);
        r.label_reason = row.optional_text(2);
        r.confidence_band = row.optional_text(3);
        r.has_closed_eyes = row.int64(4) != 0;
        r.ai_rating = clamp_rating(row.int64(5));
        r.ai_color = row.text(6);
        r.user_label = row.optional_text(7);
        if (auto u = row.optional_int64(8)) r.user_rating = clamp_rating(*u);
        r.user_color = row.optional_text(9);
        r.photo_sharpness = row.optional_real(10);
        r.face_sharpness = row.optional_real(11);
        r.user_flag = row.optional_text(12);
        // scores_json stays unset when the column is NULL or holds text that is not JSON.
        json scores = parse_or_discarded(row.optional_text(13));
        if (!scores.is_discarded()) r.scores_json = std::move(scores);
        // The user's override wins over the AI value: ai_rating 3 with user_rating 5 gives rating
        // 5. user_rating is clamped the same way as ai_rating.
        r.rating = r.user_rating.value_or(r.ai_rating);
        r.label = r.user_label.value_or(r.ai_label);
        r.color = r.user_color.value_or(r.ai_color);
        return r;
      });
}

db::DbResult<std::vector<SceneGroup>> load_scene_groups(db::Connection& conn, std::int64_t cull_run_id) {
  // Rows come sorted by group, then rank (NULL counts as 0), then photo id. Members are appended
  // in this order, so each group's first member has its lowest rank.
  auto rows = conn.query_rows(
      "SELECT group_scene_id, photo_id, COALESCE(group_rank, 0), group_reason_json FROM photo_cull_groups "
      "WHERE cull_run_id = ?1 AND group_scene_id IS NOT NULL "
      "ORDER BY group_scene_id ASC, COALESCE(group_rank, 0) ASC, photo_id ASC",
      {cull_run_id}, [](const db::Row& row) {
        std::pair<std::string, SceneGroupMember> out;
        out.first = row.text(0);
        SceneGroupMember& m = out.second;
        m.photo_id = row.int64(1);
        m.group_rank = static_cast<std::int32_t>(row.int64(2));
        // Each reason field is read on its own, so a missing or mistyped field leaves only that
        // member field unset, and an unparsable reason leaves them all unset.
        const json reason = parse_or_discarded(row.optional_text(3));
        if (auto size = non_negative_int(reason, "group_size")) m.group_size = static_cast<std::uint32_t>(*size);
        m.distance_threshold = number32(reason, "distance_threshold");
        m.overall_score = number(reason, "overall");
        m.algorithm = text(reason, "algorithm");
        m.sim_prev = number32(reason, "sim_prev");
        m.sim_next = number32(reason, "sim_next");
        m.prev_photo_id = signed_int(reason, "prev_photo_id");
        m.next_photo_id = signed_int(reason, "next_photo_id");
        return out;
      });
  if (!rows) return rows.error();

  // Every neighbour id is collected, sorted and de-duplicated, so one name lookup serves all
  // groups.
  std::vector<std::int64_t> neighbours;
  for (const auto& [group_id, m] : *rows) {
    if (m.prev_photo_id) neighbours.push_back(*m.prev_photo_id);
    if (m.next_photo_id) neighbours.push_back(*m.next_photo_id);
  }
  std::sort(neighbours.begin(), neighbours.end());
  neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
  auto names = display_names(conn, neighbours);
  if (!names) return names.error();

  // std::map on std::string orders the ids by bytes.
  std::map<std::string, SceneGroup> groups;
  for (auto& [group_id, m] : *rows) {
    m.prev_name = name_of(*names, m.prev_photo_id);
    m.next_name = name_of(*names, m.next_photo_id);
    // The group takes its threshold and algorithm from its first member; later members' values are
    // not compared.
    auto [it, first] = groups.try_emplace(group_id);
    SceneGroup& g = it->second;
    if (first) {
      g.group_id = group_id;
      g.distance_threshold = m.distance_threshold;
      g.algorithm = m.algorithm;
    }
    g.members.push_back(std::move(m));
  }
  std::vector<SceneGroup> out;
  out.reserve(groups.size());
  for (auto& [id, g] : groups) {
    const auto& first_size = g.members.front().group_size;
    // The first member's stored group_size wins. Without one, the size is the number of member
    // rows, e.g. 3 for three rows.
    g.group_size = first_size ? *first_size : static_cast<std::uint32_t>(g.members.size());
    out.push_back(std::move(g));
  }
  return out;
}

// Rows where a photo is its own canonical are left out, and a NULL similarity becomes 0.
db::DbResult<std::vector<DuplicatePair>> load_duplicate_pairs(db::Connection& conn, std::int64_t cull_run_id) {
  return conn.query_rows(
      "SELECT photo_id, canonical_photo_id, similarity FROM photo_duplicates "
      "WHERE cull_run_id = ?1 AND photo_id <> canonical_photo_id ORDER BY photo_id",
      {cull_run_id}, [](const db::Row& row) {
        return DuplicatePair{row.int64(0), row.int64(1), static_cast<float>(row.optional_real(2).value_or(0.0))};
      });
}

// Every distinct photo id with a row in the run, self-canonical rows included, in ascending order.
db::DbResult<std::vector<std::int64_t>> load_duplicate_photo_ids(db::Connection& conn, std::int64_t cull_run_id) {
  return conn.query_rows("SELECT DISTINCT photo_id FROM photo_duplicates WHERE cull_run_id = ?1 ORDER BY photo_id",
                         {cull_run_id}, [](const db::Row& row) { return row.int64(0); });
}

// Takes the shared database and runs the whole summary under one with_conn.
db::DbResult<CullRunDebugSummary> load_run_debug_summary(const db::SharedDb& db, std::int64_t cull_run_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbResult<CullRunDebugSummary> {
    CullRunDebugSummary s;
    s.cull_run_id = cull_run_id;
    // A run still going, cancelled or failed has a NULL configuration: it
    // counts as none, like a missing run.
    auto config_text = conn.query_optional_row("SELECT grouping_config_json FROM cull_runs WHERE id = ?1",
                                               {cull_run_id}, [](const db::Row& row) { return row.optional_text(0); });
    if (!config_text) return config_text.error();
    // value_or(nullopt) flattens a missing run and a NULL column into the same none. That none
    // parses as discarded, so every count comes out 0.
    const json config = parse_or_discarded(config_text->value_or(std::nullopt));
    // Each count comes from the configuration and is 0 when missing, negative or not an integer.
    auto count = [&](const char* key) { return static_cast<std::int64_t>(non_negative_int(config, key).value_or(0)); };
    s.n_photos = count("n_photos");
    s.n_groups = count("n_groups");
    s.n_singletons = count("n_singletons");
    s.largest_group = count("largest_group");
    s.distance_threshold = number32(config, "distance_threshold");

    // The duplicate count comes from photo_duplicates, whatever the configuration says.
    auto dups = conn.query_int64("SELECT COUNT(DISTINCT photo_id) FROM photo_duplicates WHERE cull_run_id = ?1",
                                 {cull_run_id});
    if (!dups) return dups.error();
    s.duplicate_count = *dups;

    // With no photos and no groups in the configuration, the grouping figures are rebuilt from
    // photo_cull_groups. Group sizes 3, 1 and 1 give 3 groups, 5 photos, 2 singletons and a
    // largest group of 3. The distance threshold keeps its configured value.
    if (s.n_photos == 0 && s.n_groups == 0) {
      auto sizes = conn.query_rows(
          "SELECT COUNT(*) FROM photo_cull_groups WHERE cull_run_id = ?1 AND group_scene_id IS NOT NULL "
          "GROUP BY group_scene_id",
          {cull_run_id}, [](const db::Row& row) { return row.int64(0); });
      if (!sizes) return sizes.error();
      s.n_groups = static_cast<std::int64_t>(sizes->size());
      s.n_photos = 0;
      s.n_singletons = 0;
      s.largest_group = 0;
      for (std::int64_t n : *sizes) {
        s.n_photos += n;
        if (n == 1) ++s.n_singletons;
        s.largest_group = std::max(s.largest_group, n);
      }
    }
    return s;
  });
}

// Keys come out in insertion order because ordered_json keeps it; empty optionals are written as
// null.
nlohmann::ordered_json to_json(const CullResultRow& r) {
  nlohmann::ordered_json j;
  j["photoId"] = r.photo_id;
  j["label"] = r.label;
  j["labelReason"] = or_null(r.label_reason);
  j["confidenceBand"] = or_null(r.confidence_band);
  j["hasClosedEyes"] = r.has_closed_eyes;
  j["aiLabel"] = r.ai_label;
  j["aiRating"] = r.ai_rating;
  j["aiColor"] = r.ai_color;
  j["userLabel"] = or_null(r.user_label);
  j["userRating"] = or_null(r.user_rating);
  j["userColor"] = or_null(r.user_color);
  j["rating"] = r.rating;
  j["color"] = r.color;
  j["photoSharpness"] = or_null(r.photo_sharpness);
  j["faceSharpness"] = or_null(r.face_sharpness);
  j["userFlag"] = or_null(r.user_flag);
  // Scores are embedded as a JSON value, not as a string.
  j["scoresJson"] = or_null(r.scores_json);
  return j;
}

nlohmann::ordered_json to_json(const SceneGroupMember& m) {
  nlohmann::ordered_json j;
  j["photoId"] = m.photo_id;
  j["groupRank"] = m.group_rank;
  j["groupSize"] = or_null(m.group_size);
  j["distanceThreshold"] = or_null(m.distance_threshold);
  j["overallScore"] = or_null(m.overall_score);
  j["algorithm"] = or_null(m.algorithm);
  j["simPrev"] = or_null(m.sim_prev);
  j["simNext"] = or_null(m.sim_next);
  j["prevPhotoId"] = or_null(m.prev_photo_id);
  j["nextPhotoId"] = or_null(m.next_photo_id);
  j["prevName"] = or_null(m.prev_name);
  j["nextName"] = or_null(m.next_name);
  return j;
}

// Members are written before the group's own size, threshold and algorithm, following insertion
// order.
nlohmann::ordered_json to_json(const SceneGroup& g) {
  nlohmann::ordered_json j;
  j["groupId"] = g.group_id;
  j["members"] = nlohmann::ordered_json::array();
  for (const auto& m : g.members) j["members"].push_back(to_json(m));
  j["groupSize"] = g.group_size;
  j["distanceThreshold"] = or_null(g.distance_threshold);
  j["algorithm"] = or_null(g.algorithm);
  return j;
}

nlohmann::ordered_json to_json(const DuplicatePair& p) {
  nlohmann::ordered_json j;
  j["photoId"] = p.photo_id;
  j["peerPhotoId"] = p.peer_photo_id;
  j["similarity"] = finite_or_null(p.similarity);
  return j;
}

nlohmann::ordered_json to_json(const CullRunDebugSummary& s) {
  nlohmann::ordered_json j;
  j["cullRunId"] = s.cull_run_id;
  j["nPhotos"] = s.n_photos;
  j["nGroups"] = s.n_groups;
  j["nSingletons"] = s.n_singletons;
  j["largestGroup"] = s.largest_group;
  j["distanceThreshold"] = or_null(s.distance_threshold);
  j["duplicateCount"] = s.duplicate_count;
  return j;
}

}  // namespace lumvane::cull
