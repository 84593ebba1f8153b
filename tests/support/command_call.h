// Calls a command of the program's real table and waits for its one answer:
// event-loop rows answer before dispatch returns, task rows from their pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/command_dispatch.h"

namespace lumvane::testing {

// A reject of "<no answer>" stands for a call left unanswered by the deadline.
inline shell::CallAnswer call_command(std::string_view name, nlohmann::json payload, app::AppState* state,
                                      const shell::AppHandle& app,
                                      std::chrono::seconds wait = std::chrono::seconds(20)) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<shell::CallAnswer> got;
  shell::Responder responder([&](shell::CallAnswer a) {
    std::lock_guard lock(mu);
    got = std::move(a);
    cv.notify_all();
  });
  app::Payload p;
  p.value = std::move(payload);
  EXPECT_TRUE(app::dispatch_command(name, std::move(p), responder, state, app)) << name;
  std::unique_lock lock(mu);
  cv.wait_for(lock, wait, [&] { return got.has_value(); });
  return got.value_or(shell::CallAnswer{shell::CallAnswer::Kind::Reject, "\"<no answer>\""});
}

}  // namespace lumvane::testing
