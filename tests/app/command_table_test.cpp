#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"
#include "support/app_state.h"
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
    std::mutex mu;
    std::condition_variable cv;
    std::optional<CallAnswer> got;
    shell::Responder responder([&](CallAnswer a) {
      std::lock_guard lock(mu);
      got = std::move(a);
      cv.notify_all();
    });
    Payload p;
    p.value = std::move(payload);
    EXPECT_TRUE(dispatch_command(name, std::move(p), responder, state_.get(), app_)) << name;
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.has_value(); });
    return got.value_or(CallAnswer{CallAnswer::Kind::Reject, "\"<no answer>\""});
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

}  // namespace
}  // namespace lumvane::app
