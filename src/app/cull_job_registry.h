// The cancel switches of running cull jobs, by job id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

#include "db/shared_db.h"

namespace lumvane::app {

class CullJobRegistry {
 public:
  struct Init {
    std::filesystem::path app_data_dir;
    db::SharedDb db;
  };
  explicit CullJobRegistry(Init init)
      : app_data_dir_(std::move(init.app_data_dir)), db_(std::move(init.db)) {}

  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }
  const db::SharedDb& db() const { return db_; }

  // A fresh stop token for the job, replacing an entry of the same id.
  std::stop_token register_job(std::int64_t job_id);
  // Requests the job's stop when the table holds it; returns whether it did.
  bool raise_cancel(std::int64_t job_id);
  // Records the cancel request in the job store, then raises the job's flag.
  // A store failure is returned and no flag is touched.
  db::DbStatus cancel(std::int64_t job_id);

 private:
  std::filesystem::path app_data_dir_;
  db::SharedDb db_;
  std::mutex mu_;
  // Guarded by mu_. Entries stay until the program ends.
  std::map<std::int64_t, std::stop_source> stop_sources_;
};

}  // namespace lumvane::app
