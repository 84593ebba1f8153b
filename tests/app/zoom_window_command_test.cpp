#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/local_accounts.h"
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

class ZoomWindowCommandTest : public ::testing::Test {
 protected:
  ZoomWindowCommandTest() { testing::write_file(photo_, testing::make_jpeg(64, 48)); }

  CallAnswer call(json request) {
    return testing::call_command("request_zoom_window_cmd", {{"request", std::move(request)}}, state_.get(), app_);
  }
  // Registers (and so signs in) a user with one album holding the photo.
  std::int64_t user_with_photo(const std::string& email) {
    auto user = auth::auth_register(state_->sign_in, {email, "secret123", std::nullopt, std::nullopt});
    if (!user) throw std::runtime_error(user.message());
    auto album = with_conn(state_->db, [&](db::Connection& c) -> db::DbResult<std::int64_t> {
      if (auto r = c.execute("INSERT INTO albums (user_id, name, root_path, photography_type) "
                             "VALUES (?1, 'Shoot', ?2, 'wedding')",
                             {user->user.id, dir_.path().string()});
          !r) {
        return r.error();
      }
      const std::int64_t id = c.last_insert_rowid();
      if (auto r = c.execute("INSERT INTO photos (album_id, file_path, file_name) VALUES (?1, ?2, 'a.jpg')",
                             {id, photo_.string()});
          !r) {
        return r.error();
      }
      return id;
    });
    if (!album) throw std::runtime_error(album.error().text());
    return *album;
  }
  json request(std::int64_t album_id) {
    return {{"albumId", album_id}, {"filePath", photo_.string()}, {"x", 0.25}, {"y", 0.25},
            {"width", 0.5},        {"height", 0.5},               {"maxEdge", 2000}};
  }

  testing::TempDir dir_;
  fs::path photo_ = dir_ / "a.jpg";
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
};

TEST_F(ZoomWindowCommandTest, AnswersTheSignedInUsersPhotoWithItsWindow) {
  const std::int64_t album = user_with_photo("ann@example.com");
  CallAnswer answer = call(request(album));
  ASSERT_EQ(answer.kind, CallAnswer::Kind::Resolve) << answer.text;
  const auto got = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : got.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"supported", "previewPath", "x", "y", "width", "height", "imageWidth",
                                            "imageHeight"}));
  EXPECT_EQ(got["supported"], true);
  const fs::path file = got["previewPath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), state_->preview_dir / std::to_string(album));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ((std::array{got["x"], got["y"], got["width"], got["height"], got["imageWidth"], got["imageHeight"]}),
            (std::array<nlohmann::ordered_json, 6>{16, 12, 32, 24, 64, 48}));

  json bad = request(album);
  bad["x"] = 1e39;
  CallAnswer invalid = call(bad);
  EXPECT_EQ(invalid.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(invalid.text, R"("zoom window rect is invalid")");
}

TEST_F(ZoomWindowCommandTest, RefusesAnotherUsersPhotoBeforeReadingIt) {
  const std::int64_t anns_album = user_with_photo("ann@example.com");
  user_with_photo("bob@example.com");  // now Bob is signed in
  CallAnswer answer = call(request(anns_album));
  EXPECT_EQ(answer.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(answer.text, R"("photo not found")");
  EXPECT_FALSE(fs::exists(state_->preview_dir / std::to_string(anns_album)));

  json elsewhere = request(anns_album);
  elsewhere["filePath"] = "/etc/passwd.jpg";
  EXPECT_EQ(call(elsewhere).text, R"("photo not found")");
}

TEST_F(ZoomWindowCommandTest, NeedsASignedInUserAndWrapsArgumentErrors) {
  EXPECT_EQ(call(request(1)).text, R"("Not authenticated")");
  json no_edge = request(1);
  no_edge.erase("maxEdge");
  EXPECT_EQ(call(no_edge).text,
            R"("invalid args `request` for command `request_zoom_window_cmd`: missing field `maxEdge`")");
}

}  // namespace
}  // namespace lumvane::app
