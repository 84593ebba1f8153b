// Helpers shared by the job store files.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/shared_db.h"

namespace lumvane::db::job_store_internal {

// One statement under the lock; the number of changed rows is not looked at.
inline DbStatus execute_locked(const SharedDb& db, std::string_view sql, SqlParams params) {
  return with_conn(db, [&](Connection& conn) -> DbStatus {
    if (auto r = conn.execute(sql, params); !r) return r.error();
    return DbStatus::ok();
  });
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace lumvane::db::job_store_internal
