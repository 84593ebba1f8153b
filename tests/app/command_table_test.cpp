#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "auth/session.h"
#include "auth/user_store.h"
#include "support/app_state.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;

class CommandTableTest : public ::testing::Test {
 protected:
  // Calls a command of the real table; event-loop rows answer before returning,
  // task rows are waited for.
  CallAnswer call(std::string_view name, json payload) {
    return testing::call_command(name, std::move(payload), state_.get(), app_);
  }

  testing::TempDir dir_;
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
};

TEST_F(CommandTableTest, IdleUpgradeSwitchKeepsItsValueOnABadArgument) {
  EXPECT_EQ(call("set_idle_hq_upgrade_cmd", {{"enabled", true}}).text, "null");
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "true");
  CallAnswer bad = call("set_idle_hq_upgrade_cmd", {{"enabled", "false"}});
  EXPECT_EQ(bad.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "true");
  EXPECT_EQ(call("set_idle_hq_upgrade_cmd", {{"enabled", false}}).text, "null");
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "false");
}

TEST_F(CommandTableTest, MetadataBackfillAnswersOnlyTheSignedInOwner) {
  CallAnswer signed_out = call("backfill_album_photo_metadata", {{"albumId", 1}});
  EXPECT_EQ(signed_out.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(json::parse(signed_out.text), "Not authenticated");

  const auto album = with_conn(state_->db, [](db::Connection& c) -> db::DbResult<std::int64_t> {
    auto user = auth::insert_user(c, "ann@example.com", "Ann", std::nullopt, std::nullopt);
    if (!user) return user.error();
    if (auto r = c.execute("INSERT INTO albums (user_id, name, root_path, photography_type) "
                           "VALUES (?1, 'Shoot', '/nowhere', 'wedding')",
                           {user->id});
        !r)
      return r.error();
    const std::int64_t id = c.last_insert_rowid();
    if (auto r = c.execute("INSERT INTO photos (album_id, file_path, file_name, status) "
                           "VALUES (?1, '/nowhere/a.jpg', 'a.jpg', 'indexed')",
                           {id});
        !r)
      return r.error();
    return id;
  });
  ASSERT_TRUE(album);
  auto user = with_conn(state_->db, [](db::Connection& c) { return auth::find_user_by_email(c, "ann@example.com"); });
  ASSERT_TRUE(user && *user);
  ASSERT_TRUE(auth::issue_session(state_->sign_in, **user));

  CallAnswer own = call("backfill_album_photo_metadata", {{"albumId", *album}});
  EXPECT_EQ(own.kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(own.text, R"({"updated":0,"scanned":1})");
}

}  // namespace
}  // namespace lumvane::app
