#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "base/crash_client.h"
#include "base/crash_dsn.h"
#include "base/crash_event.h"
#include "base/crash_report.h"
#include "app/crash_setup.h"
#include "support/child_process.h"
#include "support/envelope_stub.h"
#include "support/temp_dir.h"

namespace lumvane::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::size_t spooled_envelopes(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".envelope";
  return n;
}

std::shared_ptr<base::CrashClient> client_for(const std::string& dsn_text, const fs::path& spool,
                                        bool track_session = false) {
  base::CrashClientOptions options;
  options.dsn = base::parse_crash_dsn(dsn_text).value();
  options.context = {kCrashRelease, kCrashEnvironment};
  options.spool_dir = spool;
  options.track_session = track_session;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.send_timeout = std::chrono::milliseconds(5000);
  return std::make_shared<base::CrashClient>(std::move(options));
}

// Binds a client for one test and unbinds it at the end.
struct BoundClient {
  explicit BoundClient(std::shared_ptr<base::CrashClient> c) : client(std::move(c)) { base::bind_crash_client(client); }
  ~BoundClient() { base::bind_crash_client(nullptr); }
  std::shared_ptr<base::CrashClient> client;
};

TEST(CrashDsn, ParsesTheDsnFormsIntoTheirEnvelopeEndpoint) {
  struct Case {
    const char* dsn;
    const char* key;
    const char* url;
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/4501234",
       "0123456789abcdef0123456789abcdef", "https://o1.ingest.example.io/api/4501234/envelope/"},
      {"https://key:secret@host.example/7", "key", "https://host.example/api/7/envelope/"},
      {"http://key@127.0.0.1:9000/prefix/path/12/", "key", "http://127.0.0.1:9000/prefix/path/api/12/envelope/"},
      {"https://key@[::1]:8443/3", "key", "https://[::1]:8443/api/3/envelope/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto dsn = base::parse_crash_dsn(c.dsn);
    ASSERT_TRUE(dsn) << dsn.message();
    EXPECT_EQ(dsn->public_key, c.key);
    EXPECT_EQ(base::crash_envelope_url(*dsn), c.url);
  }
}

TEST(CrashDsn, RejectsTextThatIsNotADsn) {
  const char* cases[] = {
      "garbage",
      "https://host.example/1",          // no public key
      "https://@host.example/1",         // empty key
      "https://key@/1",                  // no host
      "https://key@host.example",        // no project
      "https://key@host.example/",       // no project
      "https://key@host.example/abc",    // project not numeric
      "ftp://key@host.example/1",        // not http(s)
      "https://key@host.example:0/1",    // port out of range
      "https://key@host.example:99999/1",
      "https://key@host.example:/1",
      "https://key@host.example/1?x=1",  // query
      "https://key@ho st.example/1",     // white space inside
      " https://key@host.example/1",     // untrimmed: trimming is the caller's step
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto dsn = base::parse_crash_dsn(text);
    ASSERT_FALSE(dsn);
    EXPECT_EQ(dsn.message(), "invalid value for DSN");
  }
}

TEST(CrashDsn, EnvironmentValueWinsOnlyWhenNotBlank) {
  struct Case {
    const char* name;
    const char* env;
    const char* want;
  };
  const Case cases[] = {
      {"unset", nullptr, "https://b@build/1"},
      {"empty", "", "https://b@build/1"},
      {"three spaces", "   ", "https://b@build/1"},
      {"white space of all kinds", " \t\r\n ", "https://b@build/1"},
      {"not UTF-8", "https://k@h/1\xFF", "https://b@build/1"},
      {"padded", "  https://k@h/1 \t", "https://k@h/1"},
      {"garbage is still chosen", " garbage ", "garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::choose_dsn_text(c.env, "https://b@build/1"), c.want);
  }
  EXPECT_EQ(base::choose_dsn_text("  ", ""), "");
}

TEST(CrashEvent, FormatsUtcTimes) {
  struct Case {
    std::int64_t seconds;
    int millis;
    const char* want;
  };
  const Case cases[] = {
      {0, -1, "1970-01-01T00:00:00Z"},
      {-5, -1, "1970-01-01T00:00:00Z"},
      {951782400, -1, "2000-02-29T00:00:00Z"},
      {1709251199, 7, "2024-02-29T23:59:59.007Z"},
      {4102444800, 999, "2100-01-01T00:00:00.999Z"},
  };
  for (const auto& c : cases) {
    char buf[base::kUtcTimeChars];
    EXPECT_EQ(std::string(buf, base::format_utc_time(c.seconds, c.millis, buf)), c.want);
  }
}

TEST(CrashReport, EachReportCarriesOnlyItsOwnAreaAndTheClientSettings) {
  testing::EnvelopeStub stub;
  testing::TempDir dir;
  BoundClient bound(client_for(stub.dsn(), dir / "spool"));

  base::report_message("cull", "cull runner failed: out of memory");
  base::report_message("import", "scan failed");
  base::report_error("db_writer", "DbError", "sqlite: unable to open database file");
  bound.client->capture_message("outside the helpers", base::CrashLevel::Error);
  ASSERT_TRUE(bound.client->flush(std::chrono::seconds(10)));

  auto envelopes = stub.received();
  auto events = testing::events_in(envelopes);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["tags"], json::parse(R"({"area":"cull","source":"native"})"));
  EXPECT_EQ(events[0]["message"]["formatted"], "cull runner failed: out of memory");
  EXPECT_EQ(events[1]["tags"], json::parse(R"({"area":"import","source":"native"})"));
  EXPECT_EQ(events[2]["tags"], json::parse(R"({"area":"db_writer","source":"native"})"));
  EXPECT_EQ(events[2]["exception"]["values"],
            json::parse(R"([{"type":"DbError","value":"sqlite: unable to open database file"}])"));
  EXPECT_FALSE(events[3].contains("tags"));
  for (const auto& e : events) {
    EXPECT_EQ(e["level"], "error");
    EXPECT_EQ(e["release"], "lumvaneai@0.2.5");
    EXPECT_EQ(e["environment"], "production");
    EXPECT_EQ(e["event_id"].get<std::string>().size(), 32u);
  }
  EXPECT_EQ(envelopes[0].path, "/api/42/envelope/");
  EXPECT_NE(envelopes[0].auth.find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_EQ(envelopes[0].header["event_id"], events[0]["event_id"]);
  EXPECT_EQ(spooled_envelopes(dir / "spool"), 0u);
}

TEST(CrashReport, HelpersDoNothingWithoutAnEnabledClient) {
  testing::TempDir dir;
  base::bind_crash_client(nullptr);
  base::report_message("cull", "dropped");
  base::report_error("db_writer", "DbError", "dropped");

  auto disabled = make_crash_client("", dir / "spool");
  ASSERT_TRUE(disabled);
  BoundClient bound(*disabled);
  EXPECT_FALSE(bound.client->is_enabled());
  base::report_message("cull", "dropped");
  EXPECT_FALSE(fs::exists(dir / "spool"));
}

TEST(CrashClient, SessionStartsWithTheRunAndEndsExitedWithItsErrorCount) {
  testing::EnvelopeStub stub;
  testing::TempDir dir;
  {
    auto client = client_for(stub.dsn(), dir / "spool", /*track_session=*/true);
    BoundClient bound(client);
    base::report_message("keyfaces", "job=1 album=2 failed: boom");
  }  // the last owner ends the session and flushes
  auto envelopes = stub.wait_for(3);
  std::vector<json> sessions;
  for (const auto& env : envelopes)
    for (const auto& item : env.items)
      if (item.type == "session") sessions.push_back(item.payload);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["status"], "ok");
  EXPECT_EQ(sessions[0]["init"], true);
  EXPECT_EQ(sessions[0]["attrs"], json::parse(R"({"release":"lumvaneai@0.2.5","environment":"production"})"));
  EXPECT_EQ(sessions[1]["status"], "exited");
  EXPECT_EQ(sessions[1]["init"], false);
  EXPECT_EQ(sessions[1]["errors"], 1);
  EXPECT_EQ(sessions[1]["sid"], sessions[0]["sid"]);
  EXPECT_TRUE(sessions[1]["duration"].is_number());
}

TEST(CrashClient, UnsentEnvelopeIsKeptAndSentAtTheNextStart) {
  testing::TempDir dir;
  std::string dead_dsn;
  {
    testing::EnvelopeStub gone;
    dead_dsn = gone.dsn();
  }  // nothing listens on that port any more
  {
    BoundClient bound(client_for(dead_dsn, dir / "spool"));
    base::report_message("import", "kept for later");
    ASSERT_TRUE(bound.client->flush(std::chrono::seconds(10)));
  }
  ASSERT_EQ(spooled_envelopes(dir / "spool"), 1u);

  testing::EnvelopeStub stub;
  auto next_start = client_for(stub.dsn(), dir / "spool");
  auto events = testing::events_in(stub.wait_for(1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"]["formatted"], "kept for later");
  EXPECT_EQ(events[0]["tags"]["area"], "import");
  ASSERT_TRUE(next_start->flush(std::chrono::seconds(10)));
  EXPECT_EQ(spooled_envelopes(dir / "spool"), 0u);
}

TEST(CrashClient, KeepsWhatTheServiceMayTakeLaterAndNeverFollowsARedirect) {
  struct Case {
    int status;
    bool kept;
  };
  const Case cases[] = {{200, false}, {302, true}, {429, true}, {503, true}, {400, false}, {413, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    testing::EnvelopeStub stub(c.status);
    testing::TempDir dir;
    auto client = client_for(stub.dsn(), dir / "spool");
    client->capture_message("one", base::CrashLevel::Error);
    ASSERT_TRUE(client->flush(std::chrono::seconds(10)));
    EXPECT_EQ(stub.received().size(), 1u);
    EXPECT_EQ(spooled_envelopes(dir / "spool"), c.kept ? 1u : 0u);
    EXPECT_EQ(stub.moved_hits(), 0);
  }
}

TEST(CrashClient, SpoolKeepsOnlyTheNewestEnvelopesFromEarlierRuns) {
  testing::EnvelopeStub stub;
  testing::TempDir dir;
  fs::create_directories(dir / "spool");
  for (std::size_t i = 0; i < base::kMaxSpooledEnvelopes + 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%013zu-x.envelope", 1000 + i);
    std::ofstream(dir / "spool" / name) << "{}\n{\"type\":\"event\"}\n{\"n\":" << i << "}\n";
  }
  auto client = client_for(stub.dsn(), dir / "spool");
  stub.wait_for(base::kMaxSpooledEnvelopes);
  ASSERT_TRUE(client->flush(std::chrono::seconds(20)));
  auto events = testing::events_in(stub.received());
  ASSERT_EQ(events.size(), base::kMaxSpooledEnvelopes);
  EXPECT_EQ(events.front()["n"], 5);
  EXPECT_EQ(events.back()["n"], base::kMaxSpooledEnvelopes + 4);
}

TEST(CrashSetup, GarbageDsnStopsTheProgram) {
  testing::TempDir dir;
  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"},
                           {"XDG_DATA_HOME", (dir / "data").string()},
                           {"SENTRY_DSN", "  not a dsn  "}},
                          dir.path().string());
  p.close_stdin();
  int status = p.wait();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  // The fatal text is the last thing the program says.
  std::string err = p.stderr_text();
  ASSERT_GE(err.size(), 22u);
  EXPECT_EQ(err.substr(err.size() - 22), "invalid value for DSN\n");
  EXPECT_TRUE(err.size() == 22 || err[err.size() - 23] == '\n');
}

TEST(CrashSetup, ProgramReportsToTheDsnFromTheEnvironment) {
  testing::EnvelopeStub stub;
  testing::TempDir dir;
  testing::ChildProcess p({LUMVANE_BINARY},
                          {{"LUMVANE_SHELL", "stdio"},
                           {"XDG_DATA_HOME", (dir / "data").string()},
                           {"SENTRY_DSN", "  " + stub.dsn() + "  "}},
                          dir.path().string());
  p.close_stdin();
  EXPECT_EQ(p.wait(), 0);
  std::vector<std::string> statuses;
  for (const auto& env : stub.wait_for(2))
    for (const auto& item : env.items) statuses.push_back(item.payload["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "exited"}));
  EXPECT_EQ(spooled_envelopes(dir / "data" / LUMVANE_IDENTIFIER / "crash-reports"), 0u);
}

// The page records replays and traces only when the program reports: it asks
// the bridge at start.
TEST(CrashSetup, BridgeTellsThePageWhetherTheProgramReports) {
  testing::EnvelopeStub stub;
  struct Case {
    const char* name;
    std::optional<std::string> dsn;
    bool want;
  };
  const Case cases[] = {
      {"unset (the build has none)", std::nullopt, false},
      {"white space only", "   ", false},
      {"a DSN", stub.dsn(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ChildProcess p({LUMVANE_BINARY},
                            {{"LUMVANE_SHELL", "stdio"}, {"XDG_DATA_HOME", (dir / "data").string()}, {"SENTRY_DSN", c.dsn}},
                            dir.path().string());
    p.write_line(R"({"id":1,"cmd":"plugin:sentry|is_enabled","payload":{}})");
    json answer;
    while (!answer.contains("id")) {  // events may come first
      std::optional<std::string> line = p.read_line();
      ASSERT_TRUE(line);
      answer = json::parse(*line);
    }
    EXPECT_EQ(answer, json({{"id", 1}, {"resolve", c.want}}));
    p.close_stdin();
    EXPECT_EQ(p.wait(), 0);
  }
}

}  // namespace
}  // namespace lumvane::app
