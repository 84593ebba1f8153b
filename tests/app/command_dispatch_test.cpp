/*
 * Exercises command dispatch. A name is looked up in a CommandIndex, and each argument is read
 * from a JSON or bytes payload in table order. State and sign-in are checked after the arguments,
 * and the body runs inline or on a TaskRuntime. The result comes back as a CallAnswer through a
 * Responder. Test bodies count their runs in g_body_runs, reset before each test and each table
 * case, so a test can prove reading stopped before the body. Capture gathers answers from
 * whichever thread gives them, and DispatchTest::call waits for the first. The last tests check
 * the real command_table and how row<> derives parameter kinds from a body's signature.
 */
#include "app/command_dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/app_state.h"
#include "app/command_row.h"
#include "auth/user_store.h"
#include "base/json_reader.h"
#include "support/app_state.h"

namespace lumvane::app {
namespace {

using nlohmann::json;
using shell::CallAnswer;

// Answers may arrive on a TaskRuntime thread for Task-mode rows, so the list is guarded by a mutex
// and waiters are woken through the condition variable.
struct Capture {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<CallAnswer> answers;

  shell::Responder responder() {
    // The callback captures this, so the Capture must still exist when the answer is delivered.
    return shell::Responder([this](CallAnswer a) {
      std::lock_guard lock(mu);
      answers.push_back(std::move(a));
      cv.notify_all();
    });
  }
  CallAnswer wait_one() {
    std::unique_lock lock(mu);
    // Waits at most ten seconds. On timeout it returns a Reject whose text is the JSON string "<no
    // answer>", so assertions fail readably instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return !answers.empty(); });
    if (answers.empty()) return {CallAnswer::Kind::Reject, "\"<no answer>\""};
    // Only the first answer is returned; any later ones stay in answers.
    return answers.front();
  }
};

int g_body_runs = 0;
json g_last_args;

struct Pair {
  std::int64_t a = 0;
  std::string b;
};

// This record reader's failures become the texts the table test expects for `pair`, such as
// missing field `b` or expected struct Pair.
Pair read_pair(const json& v) {
  base::require_object(v, "Pair");
  return Pair{base::read_i64_member(v, "a"), base::read_string_member(v, "b")};
}

// Returns its argument, so the Task-mode test can see the value reached the body through the task.
CommandReply echo_body(AppState&, std::int64_t cull_run_id) {
  ++g_body_runs;
  return json{{"cullRunId", cull_run_id}};
}
CommandReply merge_body(AppState&, std::int64_t, const std::string&, const std::vector<std::string>&) {
  ++g_body_runs;
  return nullptr;
}
// Packs each read value into the reply so ReadsEveryKindIntoTheBody can compare them. An absent
// maxEdge comes back as null.
CommandReply kinds_body(std::uint64_t offset, std::optional<std::uint32_t> max_edge, const std::vector<std::int64_t>& ids,
                        const Pair& p) {
  ++g_body_runs;
  return json{{"u", offset}, {"opt", max_edge ? json(*max_edge) : json(nullptr)}, {"ids", ids}, {"pair", {p.a, p.b}}};
}
CommandReply nothing_body(const shell::AppHandle&, AppState&) {
  ++g_body_runs;
  // Per AnswersNullErrorTextBytesAndMissingState and the bytes test, a Status::ok reply resolves
  // with the text "null".
  return Status::ok();
}
CommandReply user_body(AppState&, const SignedInUser& user, std::int64_t album_id) {
  ++g_body_runs;
  return json{{"user", user.id}, {"albumId", album_id}};
}
// An Error reply is answered as a Reject whose text is the message as a JSON string.
CommandReply failing_body() { return Error{"Album name is required"}; }
// Throws from the reader, before any body could run, to show that reading failures are answered
// too.
Pair read_out_of_memory(const json&) { throw std::bad_alloc(); }
CommandReply pair_body(const Pair&) {
  ++g_body_runs;
  return nullptr;
}
// Throws a value that is not a std::exception; it is answered with the fixed text "command
// body_throws failed".
CommandReply throwing_body() { throw 7; }
// The explicit length of 3 keeps the leading NUL byte, which would otherwise end the C string, so
// the test can check the bytes come back whole.
CommandReply bytes_body() { return CommandReply::bytes(std::string("\x00\x01\xff", 3)); }

const std::vector<CommandRow>& test_rows() {
  // A function-local static, so every fixture's CommandIndex is built over the same long-lived
  // rows. The names after the run mode are the payload keys of the body's non-injected parameters,
  // in order. record<> attaches a reader for a whole object.
  static const std::vector<CommandRow> rows = {
      row<&echo_body>("get_cull_run", RunMode::EventLoop, "cullRunId"),
      row<&echo_body>("get_cull_run_async", RunMode::Task, "cullRunId"),
      row<&merge_body>("merge_face_persons", RunMode::EventLoop, "albumId", "targetPersonId", "sourcePersonIds"),
      row<&kinds_body>("kinds_command", RunMode::EventLoop, "offset", "maxEdge", "ids", record<&read_pair>("pair")),
      row<&nothing_body>("nothing_cmd", RunMode::EventLoop),
      row<&user_body>("signed_in_cmd", RunMode::EventLoop, "albumId"),
      row<&failing_body>("failing_cmd", RunMode::EventLoop),
      row<&bytes_body>("bytes_cmd", RunMode::EventLoop),
      row<&pair_body>("reader_throws", RunMode::EventLoop, record<&read_out_of_memory>("pair")),
      row<&throwing_body>("body_throws", RunMode::Task),
  };
  return rows;
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { g_body_runs = 0; }

  // Dispatches a JSON payload and returns the single answer.
  CallAnswer call(std::string_view name, json payload, AppState* state_override = nullptr,
                  bool use_state = true) {
    Capture cap;
    Payload p;
    p.value = std::move(payload);
    // With use_state false the dispatcher gets a null state, which is how the missing-state texts
    // are produced.
    bool known = dispatch_command(index_, name, std::move(p), cap.responder(),
                                  use_state ? (state_override ? state_override : state_.get()) : nullptr,
                                  app_);
    // An unknown name returns false without answering. The helper then builds the not-found Reject
    // itself, so every caller gets one answer either way.
    if (!known) return {CallAnswer::Kind::Reject, json(shell::command_not_found_text(name)).dump()};
    return cap.wait_one();
  }

  // Members initialise in declaration order. state_ is made inside dir_, and app_ holds &runtime_,
  // so each must stay below what it uses.
  CommandIndex index_{test_rows()};
  testing::TempDir dir_;
  std::unique_ptr<AppState> state_ = testing::make_app_state(dir_);
  shell::TaskRuntime runtime_{2, 2};
  shell::AppHandle app_{nullptr, &runtime_};
};

TEST_F(DispatchTest, ArgumentFailuresUseFixedTextsInTableOrder) {
  struct Case {
    const char* name;
    const char* command;
    json payload;
    std::string want_reject;  // empty: resolves
  };
  const std::string bad_run = "invalid args `cullRunId` for command `get_cull_run`: ";
  // The first failing key in table order is the one named. 7.0 and 7e0 are both reported as
  // floating point `7.0`. 9223372036854775808 is 2^63, one past the i64 maximum, and 4294967296 is
  // 2^32, one past the u32 maximum. The last two cases leave maxEdge out, since an OptU32 may be
  // absent.
  const Case cases[] = {
      {"missing key", "get_cull_run", json::object(),
       bad_run + "command get_cull_run missing required key cullRunId"},
      {"string seven", "get_cull_run", {{"cullRunId", "7"}},
       bad_run + "invalid type: string \"7\", expected i64"},
      {"seven point zero", "get_cull_run", json::parse(R"({"cullRunId":7.0})"),
       bad_run + "invalid type: floating point `7.0`, expected i64"},
      {"exponent", "get_cull_run", json::parse(R"({"cullRunId":7e0})"),
       bad_run + "invalid type: floating point `7.0`, expected i64"},
      {"beyond i64", "get_cull_run", json::parse(R"({"cullRunId":9223372036854775808})"),
       bad_run + "invalid value: integer `9223372036854775808`, expected i64"},
      {"integer seven", "get_cull_run", {{"cullRunId", 7}}, ""},
      {"extra members ignored", "get_cull_run", {{"cullRunId", 7}, {"other", true}}, ""},
      {"second argument named", "merge_face_persons", {{"albumId", 1}, {"sourcePersonIds", json::array()}},
       "invalid args `targetPersonId` for command `merge_face_persons`: command merge_face_persons "
       "missing required key targetPersonId"},
      {"first in table order", "merge_face_persons", json::object(),
       "invalid args `albumId` for command `merge_face_persons`: command merge_face_persons missing "
       "required key albumId"},
      {"list element type", "merge_face_persons",
       {{"albumId", 1}, {"targetPersonId", "p"}, {"sourcePersonIds", {"a", 2}}},
       "invalid args `sourcePersonIds` for command `merge_face_persons`: invalid type: integer `2`, "
       "expected a string"},
      {"negative unsigned", "kinds_command", {{"offset", -1}},
       "invalid args `offset` for command `kinds_command`: invalid value: integer `-1`, expected u64"},
      {"u32 overflow", "kinds_command", {{"offset", 1}, {"maxEdge", 4294967296LL}},
       "invalid args `maxEdge` for command `kinds_command`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"record missing field", "kinds_command",
       {{"offset", 1}, {"maxEdge", nullptr}, {"ids", json::array()}, {"pair", {{"a", 1}}}},
       "invalid args `pair` for command `kinds_command`: missing field `b`"},
      {"record not an object", "kinds_command",
       {{"offset", 1}, {"ids", json::array()}, {"pair", 3}},
       "invalid args `pair` for command `kinds_command`: invalid type: integer `3`, expected struct Pair"},
      {"all kinds read", "kinds_command",
       {{"offset", 18446744073709551615ULL}, {"ids", {1, -2}}, {"pair", {{"a", 5}, {"b", "x"}}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_body_runs = 0;
    CallAnswer a = call(c.command, c.payload);
    // An empty want_reject means the call resolved and the body ran exactly once. Any refusal must
    // leave the body unrun.
    if (c.want_reject.empty()) {
      EXPECT_EQ(a.kind, CallAnswer::Kind::Resolve) << a.text;
      EXPECT_EQ(g_body_runs, 1);
    } else {
      EXPECT_EQ(a.kind, CallAnswer::Kind::Reject);
      // The reject text is a JSON-encoded string, so it is parsed before comparing.
      EXPECT_EQ(json::parse(a.text), json(c.want_reject));
      EXPECT_EQ(g_body_runs, 0);
    }
  }
}

TEST_F(DispatchTest, KeyWrittenTwiceInsideAnArgumentIsRefused) {
  auto call_text = [&](const char* payload_text) {
    Capture cap;
    Payload p;
    // The parser records repeated keys in p.duplicate_keys. A repeat inside an argument's value is
    // refused, naming that argument.
    p.value = parse_json_noting_duplicates(payload_text, p.duplicate_keys);
    EXPECT_TRUE(dispatch_command(index_, "kinds_command", std::move(p), cap.responder(), state_.get(), app_));
    return cap.wait_one();
  };
  CallAnswer twice = call_text(R"({"offset":1,"ids":[],"pair":{"a":1,"b":"x","a":2}})");
  EXPECT_EQ(twice.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(json::parse(twice.text),
            "invalid args `pair` for command `kinds_command`: duplicate field `a`");
  EXPECT_EQ(g_body_runs, 0);
  // Twice at the top level is not inside any argument: the last one counts.
  CallAnswer top = call_text(R"({"offset":1,"ids":[],"pair":{"a":1,"b":"x"},"offset":2})");
  EXPECT_EQ(top.kind, CallAnswer::Kind::Resolve) << top.text;
}

TEST_F(DispatchTest, ReadsEveryKindIntoTheBody) {
  // Boundary values pass through unchanged: the u64 maximum, the u32 maximum 4294967295, and a
  // negative element in the i64 list.
  CallAnswer a = call("kinds_command", {{"offset", 18446744073709551615ULL},
                                        {"maxEdge", 4294967295LL},
                                        {"ids", {1, -2}},
                                        {"pair", {{"a", 5}, {"b", "x"}}}});
  ASSERT_EQ(a.kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(json::parse(a.text),
            json::parse(R"({"u":18446744073709551615,"opt":4294967295,"ids":[1,-2],"pair":[5,"x"]})"));
}

TEST_F(DispatchTest, NamesMatchOnlyExactly) {
  // Only an exact match counts. Case, a trailing space, a prefix, an empty name and an over-long
  // name all miss.
  for (const char* name : {"Get_cull_run", "get_cull_run ", "getcullrun", "", "get_cull_ru",
                           "a_name_that_is_far_too_long_to_be_a_command"}) {
    SCOPED_TRACE(name);
    Capture cap;
    shell::Responder responder = cap.responder();
    // A miss returns false and leaves the responder unanswered; answering is then left to the
    // caller.
    EXPECT_FALSE(dispatch_command(index_, name, Payload{}, responder, state_.get(), app_));
    EXPECT_TRUE(cap.answers.empty());
    EXPECT_FALSE(responder.answered());
  }
  EXPECT_EQ(g_body_runs, 0);
  EXPECT_EQ(shell::command_not_found_text("Auth_me"), "Command Auth_me not found");
}

// A bytes payload fails only at the first payload key a row reads. nothing_cmd reads none, so it
// runs and resolves with "null".
TEST_F(DispatchTest, BytesPayloadIsRefusedOnlyWhereAPayloadKeyIsRead) {
  Payload bytes;
  bytes.is_bytes = true;
  bytes.bytes = "abc";
  Capture cap;
  ASSERT_TRUE(dispatch_command(index_, "get_cull_run", bytes, cap.responder(), state_.get(), app_));
  EXPECT_EQ(json::parse(cap.wait_one().text),
            json("invalid args `cullRunId` for command `get_cull_run`: command get_cull_run expected "
                 "a value for key cullRunId but the IPC call used a bytes payload"));

  Capture cap2;
  ASSERT_TRUE(dispatch_command(index_, "nothing_cmd", bytes, cap2.responder(), state_.get(), app_));
  CallAnswer a = cap2.wait_one();
  EXPECT_EQ(a.kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(a.text, "null");
}

TEST_F(DispatchTest, AnswersNullErrorTextBytesAndMissingState) {
  CallAnswer failed = call("failing_cmd", json::object());
  EXPECT_EQ(failed.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(failed.text, "\"Album name is required\"");

  // A bytes reply resolves as ResolveBytes, with the raw bytes as the text rather than JSON.
  CallAnswer raw = call("bytes_cmd", json::object());
  EXPECT_EQ(raw.kind, CallAnswer::Kind::ResolveBytes);
  EXPECT_EQ(raw.text, std::string("\x00\x01\xff", 3));

  // A null state is refused by naming the body's `state` parameter.
  CallAnswer no_state = call("nothing_cmd", json::object(), nullptr, /*use_state=*/false);
  EXPECT_EQ(no_state.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(json::parse(no_state.text), json("state not managed for field `state` on command `nothing_cmd`"));
}

// A Task-mode row gives the same refusal texts as an EventLoop row, but its answer comes from a
// runtime thread, which is why Capture waits.
TEST_F(DispatchTest, TaskCommandsAnswerFromTheirTaskWithTheSameTexts) {
  CallAnswer missing = call("get_cull_run_async", json::object());
  EXPECT_EQ(json::parse(missing.text),
            json("invalid args `cullRunId` for command `get_cull_run_async`: command "
                 "get_cull_run_async missing required key cullRunId"));
  CallAnswer ok = call("get_cull_run_async", {{"cullRunId", 9}});
  EXPECT_EQ(ok.kind, CallAnswer::Kind::Resolve);
  EXPECT_EQ(json::parse(ok.text), json({{"cullRunId", 9}}));
}

TEST(CommandTable, EveryNameIsUniqueAndIndexable) {
  const auto& rows = command_table();
  // Each row must be found at its own address. If two rows shared a name, find could return only
  // one of them, so the other row would fail here.
  CommandIndex index(rows);  // throws on a name of a bad length
  for (const auto& row : rows) {
    EXPECT_EQ(index.find(row.name), &row) << row.name;
  }
}

TEST_F(DispatchTest, AnythingThrownWhileReadingOrRunningIsAnsweredOnce) {
  // The bad_alloc thrown while reading is answered with its what() text as a JSON string, and the
  // body never runs.
  CallAnswer a = call("reader_throws", json{{"pair", json::object()}});
  EXPECT_EQ(a.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(a.text, json(std::bad_alloc().what()).dump());
  EXPECT_EQ(g_body_runs, 0);
  // A non-std exception from a Task-mode body still produces a single Reject, with a fixed text
  // naming the command.
  a = call("body_throws", json::object());
  EXPECT_EQ(a.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(a.text, R"("command body_throws failed")");
}

TEST_F(DispatchTest, ASignedInUserIsCheckedOnceAfterEveryArgument) {
  // Arguments are read first: a bad one is answered before the sign-in check.
  CallAnswer bad = call("signed_in_cmd", json::object());
  EXPECT_EQ(json::parse(bad.text),
            json("invalid args `albumId` for command `signed_in_cmd`: command signed_in_cmd missing required key "
                 "albumId"));
  CallAnswer signed_out = call("signed_in_cmd", {{"albumId", 3}});
  EXPECT_EQ(signed_out.kind, CallAnswer::Kind::Reject);
  EXPECT_EQ(json::parse(signed_out.text), json(auth::kNotAuthenticated));
  EXPECT_EQ(g_body_runs, 0);
  CallAnswer no_state = call("signed_in_cmd", {{"albumId", 3}}, nullptr, /*use_state=*/false);
  EXPECT_EQ(json::parse(no_state.text), json("state not managed for field `state` on command `signed_in_cmd`"));

  // Inserting a user and issuing a session on the state's sign_in makes the next call find a
  // signed-in user, whose id reaches the body.
  auto user = with_conn(state_->db, [](db::Connection& c) {
    return auth::insert_user(c, "ann@example.com", "Ann", std::nullopt, std::nullopt);
  });
  ASSERT_TRUE(user);
  ASSERT_TRUE(auth::issue_session(state_->sign_in, *user));
  CallAnswer ok = call("signed_in_cmd", {{"albumId", 3}});
  ASSERT_EQ(ok.kind, CallAnswer::Kind::Resolve) << ok.text;
  EXPECT_EQ(json::parse(ok.text), json({{"user", user->id}, {"albumId", 3}}));
}

TEST(CommandRows, ListEveryBodyParameterInOrderWithItsKeyAndKind) {
  // The parameter list follows the body's signature. AppState& becomes State with key "state", and
  // SignedInUser becomes User. Only the remaining parameters take the names given after the run
  // mode.
  const CommandRow r = row<&user_body>("signed_in_cmd", RunMode::Task, "albumId");
  ASSERT_EQ(r.params.size(), 3u);
  EXPECT_EQ(std::string(r.params[0].key), "state");
  EXPECT_EQ(r.params[0].kind, Kind::State);
  EXPECT_EQ(r.params[1].kind, Kind::User);
  EXPECT_EQ(std::string(r.params[2].key), "albumId");
  EXPECT_EQ(r.params[2].kind, Kind::I64);
  const CommandRow k = row<&kinds_body>("kinds_command", RunMode::EventLoop, "offset", "maxEdge", "ids",
                                        record<&read_pair>("pair"));
  // Kinds come from the parameter types: uint64 gives U64, optional<uint32> gives OptU32,
  // vector<int64> gives I64List, and a record<> reader gives Record.
  std::vector<Kind> kinds;
  for (const Param& p : k.params) kinds.push_back(p.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::U64, Kind::OptU32, Kind::I64List, Kind::Record}));
  EXPECT_EQ(std::string(k.params[3].key), "pair");
}

}  // namespace
}  // namespace lumvane::app
