// A real edit state in a temporary folder for the session tests, with
// sessions put straight into its table (no warm-up render running for them)
// and a clock for delayed sidecar writes that the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "manual_edit/develop_settings.h"
#include "manual_edit/edit_record.h"
#include "manual_edit/edit_state.h"
#include "support/eventually.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "thumbnails/preview_cache.h"

namespace lumvane::testing {

// Sleepers wake once the clock has been moved past their deadline, or when
// their thread is asked to stop.
class ManualSyncClock final : public manual_edit::SyncClock {
 public:
  void sleep_for(std::chrono::milliseconds delay, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    const std::chrono::milliseconds deadline = now_ + delay;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
  }

  void advance(std::chrono::milliseconds by) {
    {
      std::lock_guard lock(mu_);
      now_ += by;
    }
    changed_.notify_all();
  }

  // True once exactly `n` threads sleep on the clock (false after 30 s).
  bool wait_for_sleepers(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sleepers_ == n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  // Guarded by mu_.
  std::chrono::milliseconds now_{0};
  std::size_t sleepers_ = 0;
};

class EditSessionFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kUser = 1;
  static constexpr std::int64_t kOtherUser = 2;
  static constexpr std::int64_t kAlbum = 9;

  EditSessionFixture() { state_.sync_clock = clock_; }

  // A session of kUser on photo_ put straight into the table. The draft is
  // the base unless given.
  manual_edit::EditSession& insert_session(const std::string& id, const nlohmann::json& adjustments,
                                           thumbnails::RgbImage base = gradient_image(40, 30),
                                           std::optional<thumbnails::RgbImage> draft = std::nullopt) {
    manual_edit::EditSession s;
    s.id = id;
    s.user_id = kUser;
    s.photo_path = photo_;
    s.rrdata_path = manual_edit::edit_record_path(photo_);
    s.preview_path = state_.manual_edit_dir / ("manual_edit_" + id + ".jpg");
    s.live_path = state_.manual_edit_dir / ("manual_edit_" + id + "_live.rgba");
    s.adjustments = adjustments;
    s.base = std::make_shared<const thumbnails::RgbImage>(std::move(base));
    s.draft = draft ? std::make_shared<const thumbnails::RgbImage>(std::move(*draft)) : s.base;
    s.album_id = kAlbum;
    s.sidecar_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::lock_guard lock(state_.sessions->mu);
    return state_.sessions->sessions.insert_or_assign(id, std::move(s)).first->second;
  }

  static nlohmann::json settings_with(const char* key, const nlohmann::json& value) {
    nlohmann::json s = manual_edit::default_adjustments();
    s[key] = value;
    return s;
  }

  std::filesystem::path crop_view() { return thumbnails::preview_view_path(previews_, kAlbum, photo_); }
  std::filesystem::path record() { return manual_edit::edit_record_path(photo_); }

  // True once every session thread (warm-ups, delayed writes) has ended.
  bool workers_idle() {
    return eventually([&] { return state_.workers->running() == 0; });
  }

  TempDir dir_;
  std::filesystem::path previews_ = dir_ / "previews";
  std::filesystem::path photo_ = dir_ / "shoot" / "a.jpg";
  std::shared_ptr<ManualSyncClock> clock_ = std::make_shared<ManualSyncClock>();
  manual_edit::ManualEditState state_ = manual_edit::init_manual_edit_state(previews_ / "manual_edit");
};

}  // namespace lumvane::testing
