// The plug-in modules both hosts share: the crash-report bridge against a
// loopback stand-in of the service, and the session token store in memory.
#include <gtest/gtest.h>

#include "base/crash_client.h"
#include "app/crash_setup.h"
#include "shell/crash_bridge_plugin.h"
#include "shell/session_token_store.h"
#include "support/envelope_stub.h"
#include "support/temp_dir.h"

namespace lumvane::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The page envelope and the native event reach the stub as two separate envelopes, which is why
// wait_for(2) below expects exactly two.
TEST(CrashBridge, SendsThePageEnvelopeWithTheProgramsDsnAndKeepsBreadcrumbs) {
  testing::EnvelopeStub stub;
  base::CrashClientOptions options;
  // value() throws if the stub's DSN text does not parse, so a bad stub address fails the test
  // here rather than at send time.
  options.dsn = base::parse_crash_dsn(stub.dsn()).value();
  options.context = {app::kCrashRelease, app::kCrashEnvironment};
  // With session tracking off, the only envelopes the stub counts are the forwarded page envelope
  // and the captured native message.
  options.track_session = false;
  auto client = std::make_shared<base::CrashClient>(options);
  // Binding makes this client the one that forward_page_envelope and record_page_breadcrumb use;
  // the unbind at the end keeps it from leaking into later tests.
  base::bind_crash_client(client);

  const std::string page_envelope =
      R"({"event_id":"0123456789abcdef0123456789abcdef","dsn":"https://public@placeholder.invalid/0","sent_at":"2030-01-01T00:00:00Z"})"
      "\n{\"type\":\"event\"}\n{\"message\":\"render failed\",\"platform\":\"javascript\"}\n";
  EXPECT_TRUE(forward_page_envelope(page_envelope));
  // The breadcrumb is not sent on its own; it is held by the client and appears inside the next
  // native event, as the check on envelopes[1] shows.
  EXPECT_TRUE(record_page_breadcrumb({{"category", "ui.click"}, {"message", "button#save"}}));
  client->capture_message("native failure", base::CrashLevel::Error);
  // flush waits up to 10 s for queued sends, so the stub's wait_for does not race the client's
  // sender.
  ASSERT_TRUE(client->flush(std::chrono::seconds(10)));

  auto envelopes = stub.wait_for(2);
  ASSERT_EQ(envelopes.size(), 2u);
  // The expected header has no `dsn` field: the page's own DSN is removed, and only event_id and
  // sent_at survive unchanged.
  EXPECT_EQ(envelopes[0].header, json::parse(R"({"event_id":"0123456789abcdef0123456789abcdef","sent_at":"2030-01-01T00:00:00Z"})"));
  ASSERT_EQ(envelopes[0].items.size(), 1u);
  EXPECT_EQ(envelopes[0].items[0].payload["message"], "render failed");
  // The auth text must carry the key, so the request is authenticated rather than passed through
  // without credentials.
  EXPECT_NE(envelopes[0].auth.find("sentry_key=0123456789abcdef0123456789abcdef"), std::string::npos);
  auto native = testing::events_in({envelopes[1]});
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0]["breadcrumbs"]["values"], json::parse(R"([{"category":"ui.click","message":"button#save"}])"));

  // A first line that is not JSON fails on the header, before the item lines are looked at.
  EXPECT_EQ(forward_page_envelope("not json\n{}").message(), "envelope header is not a JSON object");
  EXPECT_EQ(record_page_breadcrumb(json("text")).message(), "breadcrumb is not a JSON object");
  base::bind_crash_client(nullptr);
}

TEST(CrashBridge, DropsEnvelopesWhenReportingIsOff) {
  base::bind_crash_client(nullptr);
  // With no client bound, forwarding still reports success: the envelope is dropped rather than
  // turned into an error for the page.
  EXPECT_TRUE(forward_page_envelope("{}\n{\"type\":\"event\"}\n{}\n"));
}

TEST(SessionTokenStore, KeepsOneCheckedRecordInMemory) {
  // Passing false keeps the store off the keyring, so the Memory backend asserted at the end is
  // the only one in play.
  SessionTokenStore store("com.lumvane.test", /*try_secret_service=*/false);
  // An empty store reads as a JSON null value, not as an error.
  EXPECT_EQ(store.read().value(), ordered_json(nullptr));
  const json record = {{"accessToken", "a.b.c"}, {"refreshToken", std::string(64, 'f')}, {"expiresAt", "2030-01-01T00:00:00Z"}};
  // write takes the result of validate_record, so a record reaches the store only after its three
  // string fields are checked.
  EXPECT_TRUE(store.write(SessionTokenStore::validate_record(record).value()));
  // read yields ordered_json; converting to json compares by keys, so the field order of the
  // stored record does not matter.
  EXPECT_EQ(json(store.read().value()), record);
  EXPECT_TRUE(store.clear());
  EXPECT_EQ(store.read().value(), ordered_json(nullptr));
  EXPECT_EQ(store.backend(), SessionTokenStore::Backend::Memory);

  struct Case {
    const char* name;
    json value;
    std::string want;
  };
  // Each case breaks one rule, and the message names the offending field: a missing refreshToken
  // and a numeric expiresAt both report "must be a string".
  const Case cases[] = {
      {"not an object", json::array(), "session record must be an object"},
      {"missing refresh token", {{"accessToken", "a"}, {"expiresAt", "x"}}, "session record field `refreshToken` must be a string"},
      {"expiry as a number", {{"accessToken", "a"}, {"refreshToken", "r"}, {"expiresAt", 5}}, "session record field `expiresAt` must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SessionTokenStore::validate_record(c.value).message(), c.want);
  }
}

}  // namespace
}  // namespace lumvane::shell
