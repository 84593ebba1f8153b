// The agent's tools over a real catalogue in a per-test folder and a real
// sign-in state: users, albums and photos seeded as rows, a session signed
// with the test secret, and each answer rendered as one comparable text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/agent_tools.h"
#include "agent/mcp_json.h"
#include "agent/tool_context.h"
#include "auth/access_token.h"
#include "auth/session.h"
#include "auth/sign_in_state.h"
#include "db/catalogue_fixture.h"

namespace lumvane::agent::testing_fixture {

inline auth::AuthConfig agent_test_auth_config() {
  auth::AuthConfig c;
  c.jwt_secret = "agent-test-secret";
  return c;
}

// "ok <value>" or "<code> <message>", values compact with keys ascending.
inline std::string outcome(const ToolResult& r) {
  if (r) return "ok " + write_mcp_json(*r);
  return std::string(r.error().code()) + " " + r.error().message();
}

inline std::string outcome(const ToolStatus& s) {
  if (s) return "ok";
  return std::string(s.error().code()) + " " + s.error().message();
}

class AgentToolFixture : public ::testing::Test {
 protected:
  AgentToolContext tools() {
    AgentToolContext t;
    t.catalogue = &cat_.db();
    t.sign_in = &sign_in_;
    t.preview_dir = cat_.file().parent_path() / "previews";
    return t;
  }

  ToolResult call(const std::string& name, const nlohmann::json& arguments) {
    return call_agent_tool(tools(), name, arguments);
  }
  std::string answer(const std::string& name, const nlohmann::json& arguments) {
    return outcome(call(name, arguments));
  }
  // Parses `arguments` as the endpoint does (keys sorted, the last of a
  // repeated key kept).
  std::string answer_text(const std::string& name, const std::string& arguments) {
    auto parsed = parse_mcp_json(arguments);
    if (!parsed) throw std::runtime_error("bad JSON in test: " + arguments);
    return answer(name, *parsed);
  }

  void sign_in(std::int64_t user_id, std::chrono::seconds valid_for = std::chrono::hours(1)) {
    const auto now = base::utc_now();
    auto token = auth::encode_access_token(sign_in_.config.jwt_secret, user_id, "ann@example.com", 1, now);
    ASSERT_TRUE(token) << token.message();
    ASSERT_TRUE(auth::set_auth_session(
        sign_in_, {user_id, "ann@example.com", "Ann", std::nullopt, token->token, now + valid_for}));
  }
  void sign_in_with_token(std::int64_t user_id, const std::string& token) {
    ASSERT_TRUE(auth::set_auth_session(sign_in_, {user_id, "ann@example.com", "Ann", std::nullopt, token,
                                                  base::utc_now() + std::chrono::hours(1)}));
  }
  void sign_out() { ASSERT_TRUE(auth::clear_auth_session(sign_in_)); }

  // An exception that escapes while a lock is held poisons it for good.
  void poison_sign_in() {
    try {
      base::PoisonGuard guard(sign_in_.session.mu);
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
  }
  void poison_catalogue() {
    try {
      (void)db::with_conn(cat_.db(), [](db::Connection&) -> db::DbStatus { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
  }

  std::int64_t add_album(std::int64_t user_id, const std::string& name = "Shoot",
                         const std::string& created_at = "2026-01-01 10:00:00") {
    return cat_.insert(
        "INSERT INTO albums (user_id, name, root_path, photography_type, status, created_at, updated_at) "
        "VALUES (?1, ?2, '/photos/' || ?2, 'wedding', 'ready', ?3, ?3)",
        {user_id, name, created_at});
  }

  // Ann with the albums "A" and "Other", Bob with "Bob".
  void add_ann_and_bob() {
    ann_ = cat_.add_user();
    bob_ = cat_.add_user();
    album_ = add_album(ann_, "A");
    other_ = add_album(ann_, "Other");
    bob_album_ = add_album(bob_, "Bob");
  }

  db::testing_fixture::Catalogue cat_;
  auth::SignInState sign_in_{cat_.db(), agent_test_auth_config()};
  std::int64_t ann_ = 0, bob_ = 0, album_ = 0, other_ = 0, bob_album_ = 0;
};

}  // namespace lumvane::agent::testing_fixture
