// Drives the real lumvaneai through the stdio host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/loopback_port.h"
#include "support/temp_dir.h"

namespace lumvane {
namespace {

using nlohmann::json;

// Each test runs the built program as a child in stdio mode, with its data directory and working
// directory in a fresh temp dir; answer_for and call share events_ and next_id_ for the length of
// one test.
class StdioHostE2E : public ::testing::Test {
 protected:
  std::unique_ptr<testing::ChildProcess> start(
      std::map<std::string, std::optional<std::string>> env = {}) {
    // std::map::insert only adds keys that are not present yet, so a value passed by the test wins
    // over these defaults.
    env.insert({{"LUMVANE_SHELL", "stdio"},
                {"XDG_DATA_HOME", (data_ / "data").string()},
                {"SENTRY_DSN", std::nullopt}});
    return std::make_unique<testing::ChildProcess>(std::vector<std::string>{LUMVANE_BINARY}, env,
                                                   data_.path().string());
  }
  // Reads lines until one with this id arrives; events seen on the way are kept.
  json answer_for(testing::ChildProcess& p, int id) {
    // The loop ends only on a line with the wanted id or at end of output; an answer for any other
    // id is read and dropped, so a test must ask for answers in the order the program writes them.
    for (;;) {
      auto line = p.read_line();
      // End of output returns JSON null, which fails the caller's comparisons instead of blocking
      // the test.
      if (!line) return nullptr;
      // json::parse throws on a non-JSON line, so anything other than JSON lines on the child's
      // stdout fails the test.
      json j = json::parse(*line);
      if (j.contains("event")) {
        events_.push_back(j);
        continue;
      }
      // A line without an id reads as -1 and never matches, since every id the tests use is zero
      // or more.
      if (j.value("id", -1) == id) return j;
    }
  }

  // Sends one call with the next id and returns its answer line.
  json call(testing::ChildProcess& p, const std::string& cmd, const json& payload) {
    // Ids from call() start at 1000, clear of the small ids the tests write by hand; the first
    // call gets 1000, the second 1001, as the store test expects.
    const int id = next_id_++;
    p.write_line(json({{"id", id}, {"cmd", cmd}, {"payload", payload}}).dump());
    return answer_for(p, id);
  }

  testing::TempDir data_;
  // Events collected by answer_for accumulate over the whole test, which lets model_steps see
  // progress from earlier calls.
  std::vector<json> events_;
  int next_id_ = 1000;
};

TEST_F(StdioHostE2E, AnswersCommandsStreamsLogEventsAndExitsAtEndOfInput) {
  auto p = start();
  p->write_line(R"({"id":1,"cmd":"get_debug_logs","payload":{}})");
  json a1 = answer_for(*p, 1);
  ASSERT_TRUE(a1.contains("resolve")) << a1;
  EXPECT_TRUE(a1["resolve"].is_array());

  p->write_line(R"({"id":2,"cmd":"Auth_me","payload":{}})");
  // Command names are matched exactly: Auth_me is not found, though auth_me answers later.
  EXPECT_EQ(answer_for(*p, 2), json::parse(R"({"id":2,"reject":"Command Auth_me not found"})"));

  p->write_line(R"({"id":3,"cmd":"set_debug_log_emit","payload":{"enabled":"yes"}})");
  json a3 = answer_for(*p, 3);
  // rfind at position 0 checks only the prefix; the text after the colon comes from argument
  // decoding and is not pinned.
  EXPECT_EQ(a3["reject"].get<std::string>().rfind("invalid args `enabled` for command `set_debug_log_emit`: ", 0), 0u);

  p->write_line(R"({"id":4,"cmd":"set_debug_log_emit","payload":{"enabled":true}})");
  EXPECT_EQ(answer_for(*p, 4), json::parse(R"({"id":4,"resolve":null})"));
  // A malformed line is logged, which now streams as an event.
  p->write_line("{not json");
  // A line with an unknown `bytes` field and no payload is still answered, so clear_debug_logs
  // needs no arguments.
  p->write_line(R"({"id":5,"cmd":"clear_debug_logs","bytes":"AAEC"})");
  EXPECT_EQ(answer_for(*p, 5), json::parse(R"({"id":5,"resolve":null})"));
  // The model bootstrap streams its own events meanwhile.
  auto log_event = std::find_if(events_.begin(), events_.end(), [](const json& e) {
    return e["event"] == "debug://log" && e["payload"]["message"] == "[shell] ignored malformed call line";
  });
  ASSERT_NE(log_event, events_.end());
  EXPECT_TRUE((*log_event)["payload"]["tsMs"].is_number_integer());

  // Closing stdin is end of input, after which the program must exit with status 0.
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
  // The previews directory is created under XDG_DATA_HOME during the run.
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "data/com.lumvane.ai/previews"));
}

TEST_F(StdioHostE2E, RegisteredUserIsSignedInUntilLogout) {
  auto p = start();
  p->write_line(R"({"id":1,"cmd":"auth_register","payload":{"request":{"email":" Ann@Example.com ","password":"secret1","studioName":"Lee Photo"}}})");
  json registered = answer_for(*p, 1);
  ASSERT_TRUE(registered.contains("resolve")) << registered;
  const json user = json::parse(
      R"({"id":1,"email":"ann@example.com","displayName":"ann","studioName":"Lee Photo"})");
  EXPECT_EQ(registered["resolve"]["user"], user);

  p->write_line(R"({"id":2,"cmd":"auth_me","payload":{}})");
  // auth_me answers with the same user object the registration returned, without the tokens.
  EXPECT_EQ(answer_for(*p, 2)["resolve"], user);
  p->write_line(R"({"id":3,"cmd":"auth_logout","payload":{}})");
  EXPECT_EQ(answer_for(*p, 3), json::parse(R"({"id":3,"resolve":null})"));
  p->write_line(R"({"id":4,"cmd":"auth_me","payload":{}})");
  EXPECT_EQ(answer_for(*p, 4), json::parse(R"({"id":4,"reject":"Not authenticated"})"));

  const std::string refresh = registered["resolve"]["refreshToken"];
  // The refresh token from registration is sent in the one-element array form; it is refused after
  // logout.
  p->write_line(R"({"id":5,"cmd":"auth_refresh","payload":{"request":[")" + refresh + R"("]}})");
  EXPECT_EQ(answer_for(*p, 5), json::parse(R"({"id":5,"reject":"Invalid or expired refresh token"})"));
  // The request object repeats `email`; rather than one value silently winning, the call is
  // rejected and the duplicate is named.
  p->write_line(R"({"id":6,"cmd":"auth_login","payload":{"request":{"email":"a","password":"b","email":"c"}}})");
  EXPECT_EQ(answer_for(*p, 6)["reject"],
            "invalid args `request` for command `auth_login`: duplicate field `email`");

  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

// The shell's plug-ins through the stdio host, as the browser tests reach them.
TEST_F(StdioHostE2E, ServesStoreSettingsAndSessionTokensWithoutAKeyring) {
  // DISPLAY is removed and the session bus address points at a socket that does not exist, so no
  // Secret Service is reachable and tokens fall back to memory, as the stderr check confirms.
  auto child = start({{"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data_ / "no-bus").string()}});
  testing::ChildProcess& p = *child;

  json rid = call(p, "plugin:store|load", {{"path", "settings.json"}, {"options", {{"autoSave", true}}}});
  // load answers with an integer resource id, which set and get must pass back as `rid`.
  ASSERT_TRUE(rid["resolve"].is_number_integer()) << rid;
  EXPECT_EQ(call(p, "plugin:store|set", {{"rid", rid["resolve"]}, {"key", "appSettings"}, {"value", {{"debugMode", true}}}}),
            json({{"id", 1001}, {"resolve", nullptr}}));
  // get answers with a two-element array: the stored value, then true.
  EXPECT_EQ(call(p, "plugin:store|get", {{"rid", rid["resolve"]}, {"key", "appSettings"}})["resolve"],
            json::parse(R"([{"debugMode":true},true])"));

  // set_title is refused by the access list, while minimize below passes it and fails only for
  // want of a window.
  EXPECT_EQ(call(p, "plugin:window|set_title", {{"title", "x"}})["reject"],
            "Command plugin:window|set_title not allowed by ACL");
  // The updater's download command is reported by its bare name, without the plugin prefix.
  EXPECT_EQ(call(p, "plugin:updater|download", json::object())["reject"], "Command download not found");
  // Plug-in commands are rows of the one command table, with its texts.
  EXPECT_EQ(call(p, "plugin:store|get", {{"rid", "x"}, {"key", "k"}})["reject"],
            "invalid args `rid` for command `plugin:store|get`: invalid type: string \"x\", expected i64");
  // load refuses this path; only the settings file name is accepted as a store.
  EXPECT_EQ(call(p, "plugin:store|load", {{"path", "lumvane.db"}})["reject"], "Invalid store path: lumvane.db");
  EXPECT_EQ(call(p, "plugin:window|minimize", json::object())["reject"], "window not found");
  EXPECT_EQ(call(p, "plugin:sentry|envelope", {{"envelope", "{}\n"}})["resolve"], nullptr);

  call(p, "set_debug_log_emit", {{"enabled", true}});
  EXPECT_EQ(call(p, "plugin:session-tokens|read", json::object())["resolve"], nullptr);
  const json record = {{"accessToken", "a"}, {"refreshToken", "r"}, {"expiresAt", "2030-01-01T00:00:00Z"}};
  // The write command applies the same record check as validate_record, so a record missing
  // refreshToken never reaches the store.
  EXPECT_EQ(call(p, "plugin:session-tokens|write", {{"record", {{"accessToken", "a"}}}})["reject"],
            "session record field `refreshToken` must be a string");
  EXPECT_EQ(call(p, "plugin:session-tokens|write", {{"record", record}})["resolve"], nullptr);
  EXPECT_EQ(call(p, "plugin:session-tokens|read", json::object())["resolve"], record);
  EXPECT_EQ(call(p, "plugin:session-tokens|clear", json::object())["resolve"], nullptr);
  EXPECT_EQ(call(p, "plugin:session-tokens|read", json::object())["resolve"], nullptr);

  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
  std::string logs = p.stderr_text();
  EXPECT_NE(logs.find("[auth] no Secret Service reachable: session tokens are kept in memory for this run only"),
            std::string::npos)
      << logs;
  // The expiry date is a distinctive part of the stored record, so its absence from stderr shows
  // the token calls wrote no record contents to the log.
  EXPECT_EQ(logs.find("2030-01-01"), std::string::npos) << "tokens never reach the log";
  std::ifstream settings(data_ / "data/com.lumvane.ai/settings.json");
  // With autoSave on, the value set earlier is in the settings file once the program has exited.
  EXPECT_EQ(json::parse(settings), json::parse(R"({"appSettings":{"debugMode":true}})"));
}

// The model progress events seen so far, as "phase message" texts.
std::vector<std::string> model_steps(const std::vector<json>& events) {
  std::vector<std::string> out;
  // Events of other kinds are skipped; progress events keep their order of arrival.
  for (const json& e : events)
    if (e["event"] == "models://progress")
      out.push_back(e["payload"]["phase"].get<std::string>() + " " + e["payload"]["message"].get<std::string>());
  return out;
}

TEST_F(StdioHostE2E, PreparesTheStarterModelsAtStartWithProgressAndCanRetry) {
  auto child = start();
  testing::ChildProcess& p = *child;
  // Until the debug log shows this many finished preloads.
  auto wait_for_preload = [&](long preloads) {
    for (int i = 0; i < 600; ++i) {
      json logs = call(p, "get_debug_logs", json::object())["resolve"];
      if (std::count_if(logs.begin(), logs.end(), [](const json& e) {
            return e["message"] == "[models] ActiveModelBundle preloaded";
          }) >= preloads)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // ADD_FAILURE does not stop the test, so the step comparisons that follow still report what
    // was seen.
    ADD_FAILURE() << "no preload after 30 s";
  };
  wait_for_preload(1);
  // One run is exactly ten steps: eight download phases, with the first text appearing twice, then
  // ready, then preload.
  const std::vector<std::string> one_run = {
      "download Preparing AI models\u2026", "download Preparing AI models\u2026", "download Preparing scene assets\u2026",
      "download Preparing object assets\u2026", "download Preparing face pack\u2026",
      "download Preparing landmarker\u2026", "download Preparing expression\u2026", "download Preparing gaze\u2026",
      "ready Ready", "preload Loading runtime\u2026"};
  // The comparison is exact, so any extra, missing or reordered progress event fails.
  EXPECT_EQ(model_steps(events_), one_run);
  EXPECT_EQ(call(p, "models_bootstrap_status", json::object())["resolve"],
            json::parse(R"({"ready":true,"finished":true,"error":null})"));
  const auto models = data_ / "data/com.lumvane.ai/models";
  for (const char* file : {"scene/scene.model", "object/object.model", "facepack/detector.model"})
    EXPECT_TRUE(std::filesystem::is_regular_file(models / file)) << file;

  // A retry runs the same steps again on the files now in place.
  json retried = call(p, "models_bootstrap_retry", json::object());
  // Retry answers with null at once; its steps run afterwards, which is why the test waits for a
  // second preload.
  EXPECT_TRUE(retried.contains("resolve") && retried["resolve"].is_null()) << retried;
  wait_for_preload(2);
  std::vector<std::string> two_runs = one_run;
  two_runs.insert(two_runs.end(), one_run.begin(), one_run.end());
  // events_ holds every progress event from both runs, so after the retry the list is the first
  // run followed by the same ten steps again.
  EXPECT_EQ(model_steps(events_), two_runs);
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
}

TEST_F(StdioHostE2E, BrowserSignInReportsItsUrlAndCanBeCancelledWhileItWaits) {
  // A free loopback port goes into the redirect address; the callback bind variable is given as
  // nullopt.
  const std::string bind = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  auto p = start({{"LUMVANE_GOOGLE_CLIENT_ID", "e2e-client"},
                  {"LUMVANE_GOOGLE_AUTH_URL", "http://127.0.0.1:1/authorize"},
                  {"LUMVANE_OAUTH_REDIRECT_URI", "http://" + bind + "/oauth/callback"},
                  {"LUMVANE_OAUTH_CALLBACK_BIND", std::nullopt}});
  p->write_line(R"({"id":1,"cmd":"auth_google_pkce_start","payload":{}})");
  std::optional<json> opener;
  // Lines are read raw until one carries an `opener` key; others seen here are discarded and not
  // added to events_.
  while (!opener) {
    auto line = p->read_line();
    ASSERT_TRUE(line);
    json j = json::parse(*line);
    if (j.contains("opener")) opener = j;
  }
  // The opener address starts with the configured authorize URL, with client_id as the first query
  // parameter.
  EXPECT_TRUE((*opener)["opener"].get<std::string>().starts_with("http://127.0.0.1:1/authorize?client_id=e2e-client&"));

  // Cancel is sent while call 1 still waits; its answer comes first, and since answer_for drops
  // other ids, reading 2 before 1 follows that order.
  p->write_line(R"({"id":2,"cmd":"auth_cancel_oauth","payload":{}})");
  EXPECT_EQ(answer_for(*p, 2), json::parse(R"({"id":2,"resolve":null})"));
  // The cancelled start rejects with an object holding a code, not with a text.
  EXPECT_EQ(answer_for(*p, 1), json::parse(R"({"id":1,"reject":{"code":"Cancelled"}})"));
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

// A payload nested 100,000 levels deep once ended the program in a recursive
// copy; it is refused at parse time, for plug-in and application commands.
TEST_F(StdioHostE2E, DeeplyNestedPayloadIsRefusedForEveryCommandAndTheProgramGoesOn) {
  auto p = start();
  // This is valid JSON nested 100,000 levels deep, far above the 128-level limit in the expected
  // reply.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  int id = 1;
  // The list mixes plug-in commands with an application command, so both paths must apply the
  // depth limit.
  for (const char* cmd : {"plugin:app|version", "plugin:store|load", "plugin:sentry|breadcrumb",
                          "plugin:session-tokens|write", "plugin:opener|open_url", "get_debug_logs"}) {
    SCOPED_TRACE(cmd);
    p->write_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","payload":{"x":)" + deep + "}}");
    EXPECT_EQ(answer_for(*p, id), json({{"id", id}, {"reject", "JSON nests deeper than 128 levels"}}));
    ++id;
  }
  // A normal call still gets its answer afterwards.
  EXPECT_EQ(call(*p, "plugin:app|version", json::object())["resolve"], "0.2.5");
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

// Whenever a line's id can be read, the caller gets an answer.
TEST_F(StdioHostE2E, MalformedOrOversizedCallLinesWithAnIdAreRejected) {
  auto p = start();
  // The id is still read from a line whose cmd is a number, so the caller gets a rejection.
  p->write_line(R"({"id":11,"cmd":5,"payload":{}})");
  EXPECT_EQ(answer_for(*p, 11), json({{"id", 11}, {"reject", "malformed call line: `cmd` must be a string"}}));
  // Even truncated JSON yields its id, and the reply calls the whole line invalid.
  p->write_line(R"({"id":12,"cmd":"get_debug_logs","payload":{"a":})");
  EXPECT_EQ(answer_for(*p, 12), json({{"id", 12}, {"reject", "call line is not valid JSON"}}));
  // A missing cmd gets the same text as a cmd of the wrong type.
  p->write_line(R"({"id":13,"payload":{}})");
  EXPECT_EQ(answer_for(*p, 13), json({{"id", 13}, {"reject", "malformed call line: `cmd` must be a string"}}));
  // 33 × 1024 × 1024 = 34,603,008 bytes of padding, above the 33,554,432-byte (32 MiB) limit named
  // in the reply.
  const std::string huge(33 * 1024 * 1024, 'A');
  p->write_line(R"({"id":14,"cmd":"clear_debug_logs","bytes":")" + huge + "\"}");
  EXPECT_EQ(answer_for(*p, 14), json({{"id", 14}, {"reject", "call is larger than 33554432 bytes"}}));
  EXPECT_EQ(call(*p, "plugin:app|version", json::object())["resolve"], "0.2.5");
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

// Repeated keys deep in objects with long keys once cost memory quadratic in
// the line (about 2 GB for this half-megabyte line); under a memory limit the
// program died and the next call was lost.
TEST_F(StdioHostE2E, RepeatedKeysInNestedObjectsFitInASmallMemoryLimit) {
  // Each level holds 120 repeats of "d":0 (720 bytes) and one 4,000-character key (4,003 bytes
  // with quotes and colon) leading to the next level; 100 levels of 4,724 bytes plus closers come
  // to about 472,500 bytes.
  std::string payload;
  constexpr int kLevels = 100;
  const std::string long_key(4000, 'k');
  for (int level = 0; level < kLevels; ++level) {
    payload += "{";
    for (int i = 0; i < 120; ++i) payload += "\"d\":0,";
    payload += "\"" + long_key + "\":";
  }
  payload += "0" + std::string(kLevels, '}');
  // The shell caps virtual memory at 1,500,000 KiB and then execs the binary, which it receives as
  // $0; MALLOC_ARENA_MAX=2 caps glibc's per-thread arenas so their reservations do not use up the
  // cap.
  testing::ChildProcess p({"/bin/sh", "-c", "ulimit -v 1500000 && exec \"$0\"", LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"},
                           {"XDG_DATA_HOME", (data_ / "data").string()},
                           {"SENTRY_DSN", std::nullopt},
                           {"MALLOC_ARENA_MAX", "2"}},
                          data_.path().string());
  // app|version ignores its payload, so the repeated keys only have to be parsed within the memory
  // cap, not acted on.
  p.write_line(R"({"id":1,"cmd":"plugin:app|version","payload":)" + payload + "}");
  EXPECT_EQ(answer_for(p, 1), json({{"id", 1}, {"resolve", "0.2.5"}}));
  // A second answer shows the process lived through the large line.
  EXPECT_EQ(call(p, "plugin:app|name", json::object())["resolve"], "Lumvane Culling AI");
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
}

// Session token calls go to the keyring off the main loop, yet each read
// sees the write before it and the answers come in call order.
TEST_F(StdioHostE2E, PipelinedSessionTokenCallsAreAnsweredInCallOrder) {
  // The session bus address points at a missing socket, so the token calls cannot use a keyring.
  auto p = start({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data_ / "no-bus").string()}});
  constexpr int kRounds = 60;
  std::string lines;
  // Ids run from 0 to 119: even ids write a record with accessToken a<round>, odd ids read it
  // back.
  for (int round = 0; round < kRounds; ++round) {
    const json record = {{"accessToken", "a" + std::to_string(round)}, {"refreshToken", "r"}, {"expiresAt", "e"}};
    lines += json({{"id", 2 * round}, {"cmd", "plugin:session-tokens|write"}, {"payload", {{"record", record}}}}).dump() + "\n";
    lines += json({{"id", 2 * round + 1}, {"cmd", "plugin:session-tokens|read"}, {"payload", json::object()}}).dump() + "\n";
  }
  // The trailing newline is dropped and all 120 calls go out in one write_line, before any answer
  // is read.
  lines.pop_back();
  p->write_line(lines);
  for (int id = 0; id < 2 * kRounds; ++id) {
    auto line = p->read_line();
    ASSERT_TRUE(line);
    json j = json::parse(*line);
    if (j.contains("event")) {
      // Events do not use up an id; the decrement cancels the loop's increment.
      --id;
      continue;
    }
    ASSERT_EQ(j["id"], id) << "answered out of order";
    if (id % 2 == 1) {
      // Worked example: read id 7 belongs to round 3 and must see "a3" from write id 6.
      EXPECT_EQ(j["resolve"]["accessToken"], "a" + std::to_string(id / 2));
    }
  }
  p->close_stdin();
  EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace lumvane
