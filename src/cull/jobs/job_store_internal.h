// Helpers shared by the job store files.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/shared_db.h"

namespace lumvane::cull::job_store_internal {

// One statement under the lock; the number of changed rows is not looked at.
inline db::DbStatus execute_locked(const db::SharedDb& db, std::string_view sql, db::SqlParams params) {
  return db::with_conn(db, [&](db::Connection& conn) -> db::DbStatus {
    if (auto r = conn.execute(sql, params); !r) return r.error();
    return db::DbStatus::ok();
  });
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace lumvane::cull::job_store_internal
