// The edit-session commands through the real command table: who may open a
// photo, what the open answers, and that sessions stay with their user.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "auth/user_store.h"
#include "manual_edit/edit_commands.h"
#include "support/app_state.h"
#include "support/command_call.h"
#include "support/files.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;
namespace fs = std::filesystem;

struct Owned {
  std::int64_t album_id = 0;
  std::int64_t photo_id = 0;
};

class EditSessionCommandsTest : public ::testing::Test {
 protected:
  CallAnswer call(std::string_view name, json payload) {
    return testing::call_command(name, std::move(payload), state_.get(), app_);
  }

  // A user with an album holding one photo at `photo`.
  Owned add_user_with_photo(const std::string& email, const fs::path& photo) {
    auto owned = with_conn(state_->db, [&](db::Connection& c) -> db::DbResult<Owned> {
      auto user = auth::insert_user(c, email, "Name", std::nullopt, std::nullopt);
      if (!user) return user.error();
      if (auto r = c.execute("INSERT INTO albums (user_id, name, root_path, photography_type) "
                             "VALUES (?1, 'Shoot', ?2, 'wedding')",
                             {user->id, photo.parent_path().string()});
          !r)
        return r.error();
      Owned o;
      o.album_id = c.last_insert_rowid();
      if (auto r = c.execute("INSERT INTO photos (album_id, file_path, file_name, status) "
                             "VALUES (?1, ?2, ?3, 'indexed')",
                             {o.album_id, photo.string(), photo.filename().string()});
          !r)
        return r.error();
      o.photo_id = c.last_insert_rowid();
      return o;
    });
    EXPECT_TRUE(owned);
    return owned ? *owned : Owned{};
  }

  void sign_in(const std::string& email) {
    auto user = with_conn(state_->db, [&](db::Connection& c) { return auth::find_user_by_email(c, email); });
    ASSERT_TRUE(user && *user);
    ASSERT_TRUE(auth::issue_session(state_->sign_in, **user));
  }

  json open_request(const Owned& o, const fs::path& photo) {
    return {{"request", {{"albumId", o.album_id}, {"photoId", o.photo_id}, {"filePath", photo.string()}}}};
  }

  testing::TempDir dir_;
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
};

std::string rejection(const CallAnswer& a) {
  EXPECT_EQ(a.kind, CallAnswer::Kind::Reject) << a.text;
  return json::parse(a.text).get<std::string>();
}

TEST_F(EditSessionCommandsTest, OpenNeedsTheSignedInUsersOwnPhoto) {
  const fs::path ann_photo = dir_ / "ann" / "a.jpg";
  const fs::path bob_photo = dir_ / "bob" / "b.jpg";
  fs::create_directories(ann_photo.parent_path());
  fs::create_directories(bob_photo.parent_path());
  testing::write_file(ann_photo, testing::make_jpeg(64, 48));
  testing::write_file(bob_photo, testing::make_jpeg(64, 48));
  const Owned ann = add_user_with_photo("ann@example.com", ann_photo);
  const Owned bob = add_user_with_photo("bob@example.com", bob_photo);

  EXPECT_EQ(rejection(call("open_edit_session", open_request(ann, ann_photo))), "Not authenticated");
  EXPECT_EQ(rejection(call("close_edit_session", {{"sessionId", "x"}})), "Not authenticated");

  sign_in("ann@example.com");
  EXPECT_EQ(rejection(call("open_edit_session", open_request(bob, bob_photo))), "photo not found");
  EXPECT_EQ(rejection(call("open_edit_session", open_request({ann.album_id, bob.photo_id}, ann_photo))),
            "photo not found");
  EXPECT_EQ(rejection(call("open_edit_session", open_request(ann, bob_photo))), "photo not found");
  EXPECT_FALSE(fs::exists(state_->preview_dir / std::to_string(bob.album_id)));
}

TEST_F(EditSessionCommandsTest, OpenAnswersTheSessionRecordAndOtherUsersCannotReachIt) {
  const fs::path photo = dir_ / "ann" / "a.jpg";
  fs::create_directories(photo.parent_path());
  testing::write_file(photo, testing::make_jpeg(64, 48));
  const Owned ann = add_user_with_photo("ann@example.com", photo);
  add_user_with_photo("bob@example.com", dir_ / "bob" / "b.jpg");
  sign_in("ann@example.com");

  const CallAnswer opened = call("open_edit_session", open_request(ann, photo));
  ASSERT_EQ(opened.kind, CallAnswer::Kind::Resolve) << opened.text;
  const json r = json::parse(opened.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  // nlohmann::json sorts; the order on the wire is checked end to end.
  EXPECT_EQ(keys, (std::vector<std::string>{"adjustments", "isRaw", "liveHeight", "liveRgbaPath", "liveWidth",
                                            "maskSectionState", "previewPath", "sessionId", "sidecarPath"}));
  EXPECT_EQ(r["maskSectionState"], "absent");
  EXPECT_EQ(r["isRaw"], false);
  EXPECT_EQ(r["liveWidth"], 64);
  EXPECT_EQ(r["liveHeight"], 48);
  EXPECT_EQ(r["sidecarPath"], photo.string() + ".rrdata");
  EXPECT_EQ(r["adjustments"].size(), 42u);
  const std::string id = r["sessionId"];

  const CallAnswer preview = call("get_edit_preview", {{"sessionId", id}});
  EXPECT_EQ(preview.text,
            nlohmann::ordered_json({{"previewPath", r["previewPath"]}, {"adjustments", r["adjustments"]}}).dump());

  sign_in("bob@example.com");
  EXPECT_EQ(rejection(call("get_edit_preview", {{"sessionId", id}})), "Edit session not found");
  EXPECT_EQ(rejection(call("flush_edit_sidecar", {{"request", {{"sessionId", id}}}})), "Edit session not found");
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");

  sign_in("ann@example.com");
  EXPECT_EQ(call("flush_edit_sidecar", {{"request", {{"sessionId", id}}}}).text, "null");
  EXPECT_TRUE(fs::exists(photo.string() + ".rrdata"));
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");
  EXPECT_EQ(call("close_edit_session", {{"sessionId", id}}).text, "null");
  EXPECT_EQ(rejection(call("get_edit_preview", {{"sessionId", id}})), "Edit session not found");
}

TEST(EditSessionRecords, OpenResponseKeepsItsKeyOrderAndLeavesOutAMissingCropView) {
  manual_edit::OpenedSession opened;
  opened.session_id = "id";
  opened.preview_path = "/p/manual_edit_id.jpg";
  opened.rrdata_path = "/s/a.jpg.rrdata";
  opened.live_path = "/p/manual_edit_id_live.rgba";
  opened.adjustments = json{{"b", 1}, {"a", 2}};
  opened.live_width = 960;
  opened.live_height = 640;
  EXPECT_EQ(manual_edit::open_edit_session_response(opened, false, std::nullopt).dump(),
            R"({"sessionId":"id","adjustments":{"a":2,"b":1},"previewPath":"/p/manual_edit_id.jpg",)"
            R"("sidecarPath":"/s/a.jpg.rrdata","isRaw":false,"liveRgbaPath":"/p/manual_edit_id_live.rgba",)"
            R"("liveWidth":960,"liveHeight":640,"maskSectionState":"absent"})");
  EXPECT_NE(manual_edit::open_edit_session_response(opened, false, fs::path("/p/v_view.jpg"))
                .dump()
                .find(R"("liveHeight":640,"cropViewPath":"/p/v_view.jpg","maskSectionState")"),
            std::string::npos);
}

}  // namespace
}  // namespace lumvane::app
