// The action executor: names matched whole, the question step, the
// confirmation before anything is read, the answer and page readers, and
// the model status tools over a real model preparation.
#include "agent/action_executor.h"
#include "agent/action_rules.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "agent/agent_tool_fixture.h"
#include "cull/models/bootstrap_state.h"
#include "cull/models/model_bootstrap.h"
#include "support/eventually.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;
using testing_fixture::outcome;

// A bool prints as "ok true" or "ok false", and a string is quoted so any leftover blanks stay
// visible. Anything else goes through std::to_string. An error always prints as "<code>
// <message>".
template <class T>
std::string outcome(const ToolValue<T>& v) {
  if (!v) return std::string(v.error().code()) + " " + v.error().message();
  if constexpr (std::is_same_v<T, bool>) return *v ? "ok true" : "ok false";
  else if constexpr (std::is_same_v<T, std::string>) return "ok \"" + *v + "\"";
  else return "ok " + std::to_string(*v);
}

// Trace callback for sqlite3_trace_v2: the context pointer is the fixture's atomic counter, and
// each traced statement adds one to it.
int count_statement(unsigned, void* count, void*, void*) {
  ++*static_cast<std::atomic<int>*>(count);
  return 0;
}

class ActionExecutor : public testing_fixture::AgentToolFixture {
 protected:
  // Counts every statement the catalogue runs from now on.
  std::atomic<int>& count_statements() {
    (void)db::with_conn(cat_.db(), [&](db::Connection& conn) -> db::DbStatus {
      // The trace is installed on the catalogue's own connection and stays registered, so later
      // statements run by the tools under test are counted.
      sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &count_statement, &statements_);
      return {};
    });
    return statements_;
  }

  // Atomic, because it is written by the trace callback and read by the test body.
  std::atomic<int> statements_{0};
};

// These are complete answers with choicesConfirmed but no "confirmed" key, so they pass the
// question step and stop at the confirmation check.
const json kCreateAnswers = {{"name", "Spring"},          {"rootPath", "/photos/spring"}, {"photographyType", "weddings"},
                             {"includeSubfolders", true}, {"generatePreviews", false},    {"choicesConfirmed", true}};
// albumId 999 is never created. The refusal tests count on the tool stopping before it looks this
// id up.
const json kCullAnswers = {{"albumId", 999},       {"groupingThreshold", "balanced"}, {"enableExposureAnalysis", "on"},
                           {"exposureSensitivity", "low"}, {"enableNeuralGaze", "off"},   {"overwriteXmp", false},
                           {"choicesConfirmed", true}};

// Copies base and lets any key in more overwrite or add to it; for example, with(kCreateAnswers,
// {{"confirmed", false}}) adds confirmed:false and keeps the other six keys.
json with(json base, const json& more) {
  base.update(more);
  return base;
}

TEST_F(ActionExecutor, NamesAreMatchedWholeAndAnUnknownOneIsAnsweredAsSent) {
  // Each name differs from a real tool only by case, a trailing blank, a prefix, emptiness or a
  // suffix. The error echoes the name exactly as sent.
  for (const char* name : {"Start_cull", "start_cull ", "start", "", "list_face_persons_x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answer(name, {{"confirmed", true}}), std::string("unknown_tool unknown tool: ") + name);
  }
}

TEST_F(ActionExecutor, AChangeWithoutConfirmationIsRefusedSignedOutAndReadsNothing) {
  std::atomic<int>& statements = count_statements();
  const std::string refused = std::string("invalid_input ") + kConfirmationRefused;
  // Pins the refusal text at 73 characters, so any change to its wording fails here.
  EXPECT_EQ(std::string(kConfirmationRefused).size(), 73u);
  // Each refused form lacks a JSON true for confirmed: it is absent, false, or the string "true".
  // This holds even for an empty albumIds list or an empty object.
  const struct {
    const char* tool;
    json arguments;
  } cases[] = {
      {"create_album", kCreateAnswers},
      {"create_album", with(kCreateAnswers, {{"confirmed", false}})},
      {"delete_albums", {{"albumIds", {999}}}},
      {"delete_albums", {{"albumIds", json::array()}, {"confirmed", false}}},
      {"start_cull", kCullAnswers},
      {"start_cull", with(kCullAnswers, {{"confirmed", "true"}})},
      {"cancel_cull", {{"jobId", 999}}},
      {"retry_models", json::object()},
      {"retry_models", {{"confirmed", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + (" " + c.arguments.dump()));
    EXPECT_EQ(answer(c.tool, c.arguments), refused);
  }
  // No statement ran at all, so the confirmation check comes before both the sign-in check and any
  // catalogue read.
  EXPECT_EQ(statements.load(), 0);
  // The same calls confirmed reach the sign-in check.
  EXPECT_EQ(answer("cancel_cull", {{"jobId", 999}, {"confirmed", true}}), "unauthenticated not authenticated");
  EXPECT_EQ(answer("retry_models", {{"confirmed", true}}), "unauthenticated not authenticated");
}

TEST_F(ActionExecutor, AQuestionToolAsksUntilChoicesAreConfirmedWithJsonTrue) {
  // With null arguments the tool answers with its questions rather than with an error.
  const json create_questions = call("create_album", nullptr).value();
  EXPECT_EQ(write_mcp_json(create_questions),
            R"({"message":"Ask the user these questions and wait for their answers. Do not invent a folder, name, )"
            R"(switch, threshold, format, or edit. Then call this tool again with their answers, choicesConfirmed:true, )"
            R"(and confirmed:true.","needsUserInput":true,"questions":[)"
            R"({"field":"name","prompt":"What should the album be called?"},)"
            R"({"field":"rootPath","prompt":"Which folder should be imported? Ask for the full path if they have not )"
            R"(given one."},)"
            R"({"field":"photographyType","options":["weddings","portraits","family","school-portrait","newborn",)"
            R"("sports","school-events","other"],"prompt":"What kind of photos are these?"},)"
            R"({"field":"includeSubfolders","options":["on","off"],"prompt":"Include subfolders?"},)"
            R"({"field":"generatePreviews","options":["on","off"],"prompt":"Generate previews while importing?"}],)"
            R"("tool":"create_album"})");
  // Pins the message at 211 characters alongside the exact bytes above.
  EXPECT_EQ(create_questions["message"].get<std::string>().size(), 211u);
  const json cull_questions = call("start_cull", nullptr).value();
  std::string fields;
  for (const json& q : cull_questions["questions"]) fields += q["field"].get<std::string>() + " ";
  // The cull questions come in this fixed order, each followed by a blank in the joined string.
  EXPECT_EQ(fields, "groupingThreshold enableExposureAnalysis exposureSensitivity enableNeuralGaze overwriteXmp ");
  EXPECT_EQ(cull_questions["questions"][0]["prompt"],
            "Grouping threshold? Low keeps near-duplicates apart. Aggressive groups more of them together. Faces, "
            "closed-eye detection, duplicate grouping, and objects stay on.");

  // Complete answers, bad arguments or a string "true" still get the
  // questions, signed out as here.
  for (const char* tool : {"create_album", "start_cull"}) {
    // The questions are fetched once, and each variant must reproduce them byte for byte after "ok
    // ".
    const json questions = call(tool, nullptr).value();
    // These variants cover: complete answers with choicesConfirmed:false even though confirmed is
    // true, a string "true", the number 1 with a stray field, an array, and a bare string.
    const json variants[] = {
        with(tool == std::string("create_album") ? kCreateAnswers : kCullAnswers,
             {{"confirmed", true}, {"choicesConfirmed", false}}),
        {{"choicesConfirmed", "true"}, {"confirmed", true}},
        {{"choicesConfirmed", 1}, {"bogus", {1, 2}}},
        json::array({true}),
        "choicesConfirmed",
    };
    for (const json& arguments : variants) {
      SCOPED_TRACE(std::string(tool) + " " + arguments.dump());
      EXPECT_EQ(answer(tool, arguments), "ok " + write_mcp_json(questions));
    }
  }
}

TEST_F(ActionExecutor, AnswerAndPageReadersTakeTheirValuesAsTheRulesSay) {
  // Inputs for the readers: mixed-case switch words, a JSON bool, a padded word, "yes", the number
  // 1, blank text, padded text, text wrapped in U+3000 and U+00A0, and a number where text is
  // expected.
  const json args = {{"on", "ON"},     {"off", "Off"},  {"true", "TRUE"}, {"false", false}, {"spaced", " on"},
                     {"yes", "yes"},   {"one", 1},      {"blank", "   "}, {"low", " low "}, {"wide", "\u3000low\u00a0"},
                     {"number", 5}};
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  // A switch accepts on/off/true/false in any case, or a JSON bool, but nothing padded or else.
  // Text is trimmed, including of Unicode blanks. A limit defaults to 100 and is capped at 500
  // (1000 gives 500), with 1 as the minimum. An offset defaults to 0 and must not be negative.
  const Case cases[] = {
      {"switch ON", outcome(read_answer_switch(args, "on")), "ok true"},
      {"switch Off", outcome(read_answer_switch(args, "off")), "ok false"},
      {"switch TRUE", outcome(read_answer_switch(args, "true")), "ok true"},
      {"switch JSON false", outcome(read_answer_switch(args, "false")), "ok false"},
      {"switch not trimmed", outcome(read_answer_switch(args, "spaced")), "invalid_input spaced must be on or off. Ask the user."},
      {"switch yes", outcome(read_answer_switch(args, "yes")), "invalid_input yes must be on or off. Ask the user."},
      {"switch 1", outcome(read_answer_switch(args, "one")), "invalid_input one must be on or off. Ask the user."},
      {"switch missing", outcome(read_answer_switch(args, "gone")), "invalid_input gone must be on or off. Ask the user."},
      {"switch of no object", outcome(read_answer_switch(json::array(), "on")), "invalid_input on must be on or off. Ask the user."},
      {"text blank", outcome(read_answer_text(args, "blank")), "invalid_input blank is missing. Ask the user."},
      {"text trimmed", outcome(read_answer_text(args, "low")), "ok \"low\""},
      {"text trimmed of Unicode blanks", outcome(read_answer_text(args, "wide")), "ok \"low\""},
      {"text of a number", outcome(read_answer_text(args, "number")), "invalid_input number is missing. Ask the user."},
      {"text missing", outcome(read_answer_text(args, "gone")), "invalid_input gone is missing. Ask the user."},
      {"limit absent", outcome(read_limit(std::nullopt)), "ok 100"},
      {"limit 1000", outcome(read_limit(1000)), "ok 500"},
      {"limit 1", outcome(read_limit(1)), "ok 1"},
      {"limit 0", outcome(read_limit(0)), "invalid_input limit must be at least 1"},
      {"offset absent", outcome(read_offset(std::nullopt)), "ok 0"},
      {"offset 0", outcome(read_offset(0)), "ok 0"},
      {"offset -1", outcome(read_offset(-1)), "invalid_input offset must be 0 or greater"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The model tools over the real preparation thread, whose model store
// configuration the test holds or fails.
class ModelStatusTools : public testing_fixture::AgentToolFixture {
 protected:
  // release() runs in the destructor body, before any member is destroyed, so a config callback
  // still waiting can return and bootstrap_ can finish.
  ~ModelStatusTools() override { release(); }

  // Replaces retry_models with the real models_bootstrap_retry on bootstrap_. Its config step
  // marks started_, blocks until release(), and then fails with "model store unreachable". This
  // lets the test hold a run in flight and choose how it ends.
  AgentToolContext model_tools() {
    AgentToolContext t = tools();
    t.services.retry_models = [this](const std::filesystem::path& app_data_dir) {
      models::BootstrapInputs inputs{{}, app_data_dir, cat_.db(), {}, {}};
      inputs.config = [this]() -> Result<models::ModelStoreConfig> {
        std::unique_lock lock(mu_);
        started_ = true;
        changed_.notify_all();
        // The predicate covers spurious wakeups, and it also covers a release() that came before
        // this wait began.
        changed_.wait(lock, [&] { return released_; });
        return Error{"model store unreachable"};
      };
      return models::models_bootstrap_retry(bootstrap_, std::move(inputs));
    };
    return t;
  }
  // Each call builds a fresh context, but both the retry and status tools reach the same
  // bootstrap_ through this.
  std::string retry(const json& arguments) { return outcome(call_agent_tool(model_tools(), "retry_models", arguments)); }
  std::string status(const json& arguments) { return outcome(call_agent_tool(model_tools(), "models_status", arguments)); }
  // Returns once the background run has entered its config step, so the status read afterwards
  // sees a run in progress.
  void wait_started() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return started_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  models::ModelBootstrap bootstrap_;  // last: joined before the latch goes
};

TEST_F(ModelStatusTools, StatusReadsNoArgumentsAndRetryStartsOneRunAtATime) {
  // These flags are process-wide, so they are set first to fix what the first status reads return.
  models::set_models_bootstrap_ready(true);
  models::set_models_bootstrap_finished(true);
  models::set_models_last_error(std::nullopt);
  // The status tool ignores its arguments, whatever their shape.
  for (const json& arguments : {json{{"x", 1}}, json(5), json(nullptr)}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(status(arguments), R"(ok {"error":null,"finished":true,"ready":true})");
  }
  EXPECT_EQ(retry({{"confirmed", "true"}}), R"(invalid_input invalid type: string "true", expected a boolean)");
  EXPECT_EQ(retry({{"confirmed", true}, {"force", true}}), "invalid_input unknown field `force`, expected `confirmed`");
  EXPECT_EQ(retry({{"confirmed", true}}), "unauthenticated not authenticated");

  sign_in(cat_.add_user());
  EXPECT_EQ(retry({{"confirmed", true}}), R"(ok {"started":true})");
  wait_started();
  // While the run is held at its config step, both ready and finished read false.
  EXPECT_EQ(status(nullptr), R"(ok {"error":null,"finished":false,"ready":false})");
  // A second retry is refused while the first is in progress.
  EXPECT_EQ(retry({{"confirmed", true}}), "internal_error model bootstrap still in progress");
  release();
  // Polls until the released run reports finished, since it ends on the background thread.
  EXPECT_TRUE(testing::eventually([&] { return status(nullptr).find(R"("finished":true)") != std::string::npos; }));
  EXPECT_EQ(status(nullptr), R"(ok {"error":"model store unreachable","finished":true,"ready":false})");
  // After a failed run a retry starts another.
  EXPECT_EQ(retry({{"confirmed", true}}), R"(ok {"started":true})");
}

}  // namespace
}  // namespace lumvane::agent
