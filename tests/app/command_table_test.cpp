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

TEST_F(CommandTableTest, EveryCommandNamesItsFirstMissingPayloadKey) {
  for (const CommandRow& row : command_table()) {
    const Param* first = nullptr;
    for (const Param& p : row.params)
      if (p.kind != Kind::State && p.kind != Kind::App && p.kind != Kind::OptU32 && p.kind != Kind::Json) {
        first = &p;
        break;
      }
    if (!first) continue;
    SCOPED_TRACE(std::string(row.name));
    const std::string name(row.name);
    CallAnswer a = call(row.name, json::object());
    EXPECT_EQ(a.kind, CallAnswer::Kind::Reject);
    EXPECT_EQ(json::parse(a.text), json("invalid args `" + std::string(first->key) + "` for command `" +
                                        name + "`: command " + name + " missing required key " +
                                        first->key));
  }
}

TEST_F(CommandTableTest, IdleUpgradeSwitchKeepsItsValueOnABadArgument) {
  EXPECT_EQ(call("set_idle_hq_upgrade_cmd", {{"enabled", true}}).text, "null");
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "true");
  CallAnswer bad = call("set_idle_hq_upgrade_cmd", {{"enabled", "false"}});
  EXPECT_EQ(bad.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "true");
  EXPECT_EQ(call("set_idle_hq_upgrade_cmd", {{"enabled", false}}).text, "null");
  EXPECT_EQ(call("get_idle_hq_upgrade_cmd", json::object()).text, "false");
}

TEST_F(CommandTableTest, ModelBootstrapStatusHasItsThreeKeysInOrder) {
  CallAnswer a = call("models_bootstrap_status", json::object());
  ASSERT_EQ(a.kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(a.text.rfind("{\"ready\":", 0), 0u);
  json v = json::parse(a.text);
  EXPECT_TRUE(v["ready"].is_boolean());
  EXPECT_TRUE(v["finished"].is_boolean());
  EXPECT_TRUE(v.contains("error"));
}

}  // namespace
}  // namespace lumvane::app
