// A cull as the tests run it: a real catalogue with an album of one user (its
// id unique in the process, as album logs live for the process), the cull
// state, models described without loading any, and the run's events
// collected for inspection.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cull/run/cull_command_state.h"
#include "cull/run/cull_commands.h"
#include "db/album_process_log.h"
#include "db/catalogue_fixture.h"

namespace lumvane::cull::testing_fixture {

// The run's events, in the order they came.
class CollectedEvents {
 public:
  CullEventSink sink() {
    return [this](const std::string& event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back({event, payload});
      changed_.notify_all();
    };
  }

  // Waits (10 s at most) for a "cull://progress" event whose status is
  // completed, cancelled or failed; false when none came.
  bool wait_for_end() {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_locked(); });
  }

  // "phase/processed/total/status" of each "cull://progress" event.
  std::vector<std::string> progress() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [event, p] : events_) {
      if (event != "cull://progress") continue;
      out.push_back(p["phase"].get<std::string>() + "/" + std::to_string(p["processed"].get<std::int64_t>()) + "/" +
                    std::to_string(p["total"].get<std::int64_t>()) + "/" + p["status"].get<std::string>());
    }
    return out;
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> all() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  bool ended_locked() const {
    for (const auto& [event, p] : events_) {
      if (event != "cull://progress") continue;
      const std::string status = p["status"];
      if (status == "completed" || status == "cancelled" || status == "failed") return true;
    }
    return false;
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

class CullFixture : public ::testing::Test {
 protected:
  CullFixture() : state_(CullCommandState::Init{logs_.path(), cat_.db()}) {
    db::init_album_process_log(logs_ / "logs");
    user_ = cat_.add_user();
    album_ = next_album_id();
    cat_.insert(
        "INSERT INTO albums (id, user_id, name, root_path, photography_type, status) "
        "VALUES (?1, ?2, 'Spring Wedding', '/photos/spring', 'wedding', 'ready')",
        {album_, user_});
  }
  ~CullFixture() override { state_.shutdown(); }

  static std::int64_t next_album_id() {
    static std::atomic<std::int64_t> next{7100};
    return next++;
  }

  // Scene always; face and object slots as given.
  CullModels models(std::optional<models::ModelCapabilities> face, std::optional<models::ModelCapabilities> object) {
    CullModels m;
    m.scene = {"scene", cat_.model_id("scene"), models::ModelCapabilities{.embed = true}};
    if (face) m.face = CullModelSlot{"facepack", cat_.model_id("facepack"), *face};
    if (object) m.object = CullModelSlot{"yolo_detect_v1", cat_.model_id("object"), *object};
    return m;
  }

  CullServices services(const CullPhases& phases, CullModels m) {
    CullServices s;
    s.events = events_.sink();
    s.models = [m](const db::SharedDb&, const std::filesystem::path&) -> Result<CullModels> { return m; };
    s.phases = phases;
    return s;
  }

  StartCullRequest request() const {
    StartCullRequest r;
    r.album_id = album_;
    return r;
  }

  // The album's process log, one parsed record a line.
  std::vector<nlohmann::json> album_log() {
    std::vector<nlohmann::json> lines;
    auto path = db::register_album_log(album_, "Spring Wedding");
    if (!path) return lines;
    std::ifstream in(*path);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  testing::TempDir logs_;
  db::testing_fixture::Catalogue cat_;
  CullCommandState state_;
  CollectedEvents events_;
  std::int64_t user_ = 0;
  std::int64_t album_ = 0;
};

}  // namespace lumvane::cull::testing_fixture
