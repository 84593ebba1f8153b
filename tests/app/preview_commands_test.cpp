// The preview commands through the real command table: only photos of the
// signed-in user's albums are acted on.
#include "app/preview_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/local_accounts.h"
#include "db/shared_db.h"
#include "support/app_state.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;

class PreviewCommandsTest : public ::testing::Test {
 protected:
  // Runs a command through the real table and keeps whatever the responder receives; dispatch must
  // return true for a known name. If nothing answered, a reject with "<no answer>" is returned so
  // the checks fail visibly.
  CallAnswer call(std::string_view name, json payload) {
    std::optional<CallAnswer> got;
    shell::Responder responder([&](CallAnswer a) { got = std::move(a); });
    Payload p;
    p.value = std::move(payload);
    EXPECT_TRUE(dispatch_command(name, std::move(p), responder, state_.get(), app_)) << name;
    return got.value_or(CallAnswer{CallAnswer::Kind::Reject, "\"<no answer>\""});
  }

  void exec(const std::string& sql) {
    auto done = db::with_conn(state_->db, [&](db::Connection& conn) { return conn.execute_batch(sql); });
    ASSERT_TRUE(done) << done.error().text();
  }

  void sign_in_and_seed() {
    // Album 5 belongs to user 1, which the test takes to be the account just registered; album 6
    // belongs to a second user, 2.
    auto registered = auth::auth_register(state_->sign_in, {"ann@example.com", "secret12", {}, {}});
    ASSERT_TRUE(registered);
    exec("INSERT INTO users (id, display_name, email) VALUES (2, 'bob', 'bob@example.com');"
         "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (5, 1, 'Mine', '/p', 'wedding');"
         "INSERT INTO albums (id, user_id, name, root_path, photography_type) VALUES (6, 2, 'Theirs', '/q', 'wedding');"
         "INSERT INTO photos (album_id, file_path, file_name) VALUES (5, '/p/a.jpg', 'a.jpg');"
         "INSERT INTO photos (album_id, file_path, file_name) VALUES (6, '/q/b.jpg', 'b.jpg');");
  }

  testing::TempDir dir_;
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::AppHandle app_;
};

TEST_F(PreviewCommandsTest, RefusesAnythingButPhotosOfTheUsersOwnAlbums) {
  // Before sign-in the call is rejected, and the text is JSON-encoded, hence the inner quotes.
  CallAnswer anonymous = call("update_thumbnail_queue", {{"request", {{"albumId", 5}, {"paths", {"/p/a.jpg"}}}}});
  EXPECT_EQ(anonymous.text, "\"Not authenticated\"");
  sign_in_and_seed();

  struct Case {
    const char* name;
    std::int64_t album;
    std::string path;
  };
  // Each case sends a valid path together with a bad one, and the whole request must be refused;
  // the checks after the loop show nothing was queued.
  const Case refused[] = {{"another user's album", 6, "/q/b.jpg"},
                          {"a missing album", 99, "/p/a.jpg"},
                          {"a path that is no photo of the album", 5, "/etc/passwd"},
                          {"a photo of another album", 5, "/q/b.jpg"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    CallAnswer grid = call("update_thumbnail_queue", {{"request", {{"albumId", c.album}, {"paths", {"/p/a.jpg", c.path}}}}});
    EXPECT_EQ(grid.kind, CallAnswer::Kind::Reject);
    EXPECT_EQ(grid.text, "\"photo not found\"");
    CallAnswer loupe = call("request_loupe_preview_cmd",
                            {{"request", {{"albumId", c.album}, {"filePath", c.path}, {"tier", "fit"}}}});
    EXPECT_EQ(loupe.text, "\"photo not found\"");
  }
  EXPECT_TRUE(state_->thumbnails.fast_queue->waiting_jobs().empty());
  EXPECT_TRUE(state_->loupe.fit_queue->waiting_jobs().empty());
  // Refused requests create no preview folder for the other user's album or the missing one.
  EXPECT_FALSE(std::filesystem::exists(state_->preview_dir / "6"));
  EXPECT_FALSE(std::filesystem::exists(state_->preview_dir / "99"));

  // A valid request resolves null and queues exactly one job, the path with album 5.
  EXPECT_EQ(call("update_thumbnail_queue", {{"request", {{"albumId", 5}, {"paths", {"/p/a.jpg"}}}}}).text, "null");
  EXPECT_EQ(state_->thumbnails.fast_queue->waiting_jobs(), (std::vector<thumbnails::ThumbnailJob>{{"/p/a.jpg", 5}}));
  // The tier "1x1" is answered as "oneToOne"; with no preview made yet, previewPath is null and
  // cached is false.
  CallAnswer loupe =
      call("request_loupe_preview_cmd", {{"request", {{"albumId", 5}, {"filePath", "/p/a.jpg"}, {"tier", "1x1"}}}});
  EXPECT_EQ(json::parse(loupe.text),
            json::parse(R"({"albumId":5,"filePath":"/p/a.jpg","tier":"oneToOne","previewPath":null,"cached":false})"));
}

TEST_F(PreviewCommandsTest, ReadsItsRequestsStrictly) {
  // A missing field is named in the rejection; a request that is a string rather than an object is
  // rejected naming the expected request struct.
  CallAnswer bad = call("update_thumbnail_queue", {{"request", {{"albumId", 5}}}});
  EXPECT_EQ(bad.text, "\"invalid args `request` for command `update_thumbnail_queue`: missing field `paths`\"");
  bad = call("request_loupe_preview_cmd", {{"request", "fit"}});
  EXPECT_EQ(bad.kind, CallAnswer::Kind::Reject);
  EXPECT_NE(bad.text.find("expected struct RequestLoupePreviewRequest"), std::string::npos) << bad.text;
}

}  // namespace
}  // namespace lumvane::app
