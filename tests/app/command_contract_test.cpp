// The contract between the front-end's api/ modules and the command table:
// every application command they call has a row of that name whose argument
// keys are the keys the call sends. Plug-in calls ("plugin:...") go through
// invokePlugin and are not part of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/command_dispatch.h"
#include "base/file_io.h"
#include "support/invoke_scanner.h"

namespace lumvane::app {
namespace {

using testing::InvokeCall;
using testing::scan_invoke_calls;

// Pairs a scanned call with the bare filename of its module, so each failure and trace says which
// api/ module made the call.
struct ApiCall {
  std::string file;
  InvokeCall call;
};

// Commands the front-end already calls whose rows arrive with a later
// subsystem. A name leaves this list as its row lands; the test says when.
const std::set<std::string, std::less<>> kAwaitingRows = {};

// Parameters the call itself fills, never a payload key.
bool injected(Kind kind) {
  // These kinds are skipped in both directions of contract_breaks. A call is never asked to send
  // them. A call key that matches only one of them counts as a key the row does not take, because
  // the first check there requires a key to match a parameter that is not injected.
  return kind == Kind::State || kind == Kind::App || kind == Kind::Payload || kind == Kind::User;
}

// Every application-command call of the api/ wrapper modules (the native
// client that defines `invoke` and the tests aside); a module the scanner
// cannot read fails the test here.
std::vector<ApiCall> front_end_api_calls() {
  std::vector<std::filesystem::path> files;
  // The listing is not recursive. Only modules that sit directly in the api directory are scanned;
  // subdirectories are never entered.
  for (const auto& entry : std::filesystem::directory_iterator(LUMVANE_FRONTEND_API_DIR)) {
    const std::string name = entry.path().filename().string();
    // The extension must be exactly ".ts", so .tsx files are left out here. A name holding
    // ".test." marks a test, and nativeClient.ts is where `invoke` is defined.
    if (entry.path().extension() == ".ts" && name.find(".test.") == std::string::npos &&
        name != "nativeClient.ts")
      files.push_back(entry.path());
  }
  // Directory iteration order is unspecified. Sorting makes the calls, and so the failures, come
  // out in the same order on every run.
  std::sort(files.begin(), files.end());
  std::vector<ApiCall> calls;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    Result<std::string> text = base::read_file_bytes(file);
    // An unreadable or unscannable module adds a non-fatal failure and is skipped. The remaining
    // modules are still checked, so one run reports every bad module.
    if (!text) {
      ADD_FAILURE() << name << ": " << text.message();
      continue;
    }
    Result<std::vector<InvokeCall>> scanned = scan_invoke_calls(*text);
    if (!scanned) {
      ADD_FAILURE() << name << ", " << scanned.message();
      continue;
    }
    for (InvokeCall& call : *scanned) calls.push_back({name, std::move(call)});
  }
  return calls;
}

// How a call and the table disagree: no row of its name, a key the row does
// not take, a key the row needs that the call does not send.
std::vector<std::string> contract_breaks(const InvokeCall& call, const std::vector<CommandRow>& rows) {
  // The row is found by a linear search on the exact name; the first row with that name wins.
  auto row = std::find_if(rows.begin(), rows.end(), [&](const CommandRow& r) { return r.name == call.name; });
  // With no row there is nothing to compare keys against, so this single break is the whole
  // answer.
  if (row == rows.end()) return {"no row `" + call.name + "`"};
  std::vector<std::string> breaks;
  // First direction: every key the call sends must equal the key of a non-injected parameter. A
  // key sent twice that the row takes gives no break.
  for (const std::string& key : call.keys) {
    const bool taken = std::any_of(row->params.begin(), row->params.end(),
                                   [&](const Param& p) { return !injected(p.kind) && key == p.key; });
    if (!taken) breaks.push_back("`" + call.name + "` takes no `" + key + "`");
  }
  for (const Param& p : row->params) {
    // Second direction: every non-injected parameter must be sent, except OptU32, which may be
    // left out. For kinds_command (offset, maxEdge, ids, pair), a call sending offset, ids and
    // pair gives no break. Dropping ids gives "`kinds_command` needs `ids`, which the call does
    // not send".
    if (injected(p.kind) || p.kind == Kind::OptU32) continue;
    if (std::find(call.keys.begin(), call.keys.end(), p.key) == call.keys.end())
      breaks.push_back("`" + call.name + "` needs `" + p.key + "`, which the call does not send");
  }
  // The breaks come in a fixed order: unknown keys in call order, then missing keys in row order.
  // RenamingAKeyOnEitherSideBreaksIt compares against exactly this order.
  return breaks;
}

TEST(CommandContract, EveryCommandTheFrontEndCallsHasARowTakingExactlyItsKeys) {
  const std::vector<ApiCall> calls = front_end_api_calls();
  // Guards against a vacuous pass, where a wrong directory or a scanner that finds nothing would
  // leave the loop with no work.
  ASSERT_FALSE(calls.empty()) << "no invoke call found under " << LUMVANE_FRONTEND_API_DIR;
  for (const ApiCall& c : calls) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.call.line) + " " + c.call.name);
    // A name awaiting its row must still have no row; the check below fails once one appears.
    // While the set is empty, every call takes the strict check at the end of the loop.
    if (kAwaitingRows.contains(c.call.name)) {
      EXPECT_EQ(contract_breaks(c.call, command_table()), std::vector<std::string>{"no row `" + c.call.name + "`"})
          << "its row has landed: take it out of kAwaitingRows";
      continue;
    }
    // Any break at all fails the call, including unknown keys and missing required keys.
    EXPECT_EQ(contract_breaks(c.call, command_table()), std::vector<std::string>{});
  }
}

// Uses one real call, auth_restore_session, to show that the comparison catches a key renamed in
// the call, a key renamed in the table, and a renamed command.
TEST(CommandContract, RenamingAKeyOnEitherSideBreaksIt) {
  const std::vector<ApiCall> calls = front_end_api_calls();
  auto restore = std::find_if(calls.begin(), calls.end(),
                              [](const ApiCall& c) { return c.call.name == "auth_restore_session"; });
  // Preconditions: the api modules must still call this command with exactly the key accessToken.
  // Otherwise the expected texts below would not apply.
  ASSERT_NE(restore, calls.end());
  ASSERT_EQ(restore->call.keys, std::vector<std::string>{"accessToken"});

  // A copy of the call with its key renamed yields the unknown-key break first, then the
  // missing-key break.
  InvokeCall renamed_call = restore->call;
  renamed_call.keys = {"token"};
  EXPECT_EQ(contract_breaks(renamed_call, command_table()),
            (std::vector<std::string>{"`auth_restore_session` takes no `token`",
                                      "`auth_restore_session` needs `accessToken`, which the call does not send"}));

  // The table copy is edited, not command_table() itself, so other tests keep the real rows. The
  // std::string_view wrap compares the key by its characters.
  std::vector<CommandRow> renamed_table = command_table();
  for (CommandRow& row : renamed_table)
    for (Param& p : row.params)
      if (row.name == "auth_restore_session" && std::string_view(p.key) == "accessToken") p.key = "token";
  EXPECT_EQ(contract_breaks(restore->call, renamed_table),
            (std::vector<std::string>{"`auth_restore_session` takes no `accessToken`",
                                      "`auth_restore_session` needs `token`, which the call does not send"}));

  // Only the name changes, so the single no-row break shows that keys are never checked without a
  // row.
  InvokeCall unknown = restore->call;
  unknown.name = "auth_restore";
  EXPECT_EQ(contract_breaks(unknown, command_table()), std::vector<std::string>{"no row `auth_restore`"});
}

TEST(InvokeScanner, ReadsEveryCallShapeTheApiModulesUse) {
  struct Case {
    const char* source;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> keys;
  };
  // The cases cover nested type arguments, multi-line calls, trailing commas, shorthand keys and
  // conditional values. In the fourth case, braces and commas inside strings, template literals
  // and arrow-function bodies neither close the object nor start a key. Only top-level keys of the
  // argument object are collected.
  const Case cases[] = {
      {R"(export const a = () => invoke<null>("auth_logout");)", {"auth_logout"}, {{}}},
      {"invoke<AuthResponse>(\n  \"auth_login\",\n  { request: { email, password } },\n)",
       {"auth_login"},
       {{"request"}}},
      {R"(invoke<Map<string, Array<number>>>("a", { request, enabled: on ? true : false, list: [1, 2], }))",
       {"a"},
       {{"request", "enabled", "list"}}},
      {R"(invoke("b", { text: "a, } b", other: `x${"}"}`, f: (x) => ({ y: x }) }))", {"b"}, {{"text", "other", "f"}}},
      // Neither comments, imports, literals, member calls nor plug-in calls count.
      {"// invoke(\"c\", x)\n/* invoke(nothing) */\nimport { invoke } from \"./nativeClient\";\n"
       "export const call = (command: string) => ipc.invoke(command, args);\n"
       "invokePlugin(\"plugin:store|get\", { rid });\nconst s = \"invoke(\";\ninvoke(\"d\", {})",
       {"d"},
       {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Result<std::vector<InvokeCall>> calls = scan_invoke_calls(c.source);
    ASSERT_TRUE(calls) << calls.message();
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> keys;
    // Names and key lists are gathered in scan order, so the comparison also checks that calls
    // come out in source order.
    for (const InvokeCall& call : *calls) {
      names.push_back(call.name);
      keys.push_back(call.keys);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(keys, c.keys);
  }
  Result<std::vector<InvokeCall>> lines = scan_invoke_calls("\n\ninvoke(\"a\")\n// x\ninvoke(\"b\")");
  ASSERT_TRUE(lines);
  EXPECT_EQ((*lines)[0].line, 3);
  EXPECT_EQ((*lines)[1].line, 5);
}

// Only api/ calls commands, so the contract above sees every call: a module
// elsewhere (tests and their helpers aside) that calls `invoke`, or holds one
// the scanner cannot read, fails here.
TEST(CommandContract, NoModuleOutsideApiCallsACommand) {
  namespace fs = std::filesystem;
  // The walk starts at the parent of the api directory, so it covers the whole front-end source
  // tree.
  const fs::path src = fs::path(LUMVANE_FRONTEND_API_DIR).parent_path();
  int scanned_files = 0;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = it->path().lexically_relative(src);
    // rel is relative to src, so only the top-level api and test directories are pruned. api is
    // covered by the contract test. A deeper directory with either name is still walked.
    if (it->is_directory() && (rel == "api" || rel == "test")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = it->path().filename().string();
    const std::string ext = it->path().extension().string();
    // Unlike the api listing, .tsx modules count here too. Directories and other non-regular
    // entries fall through to this skip.
    if (!it->is_regular_file() || (ext != ".ts" && ext != ".tsx") || name.find(".test.") != std::string::npos)
      continue;
    Result<std::string> text = base::read_file_bytes(it->path());
    // A read failure stops the test. A scan failure below only adds a failure and moves on.
    ASSERT_TRUE(text) << rel.string() << ": " << text.message();
    ++scanned_files;
    Result<std::vector<InvokeCall>> calls = scan_invoke_calls(*text);
    if (!calls) {
      ADD_FAILURE() << rel.string() << ", " << calls.message();
      continue;
    }
    // Any call found at all is a failure, reported with its module and line.
    for (const InvokeCall& call : *calls)
      ADD_FAILURE() << rel.string() << ":" << call.line << " calls `" << call.name << "` outside api/";
  }
  // Requiring more than 100 modules means a wrong root, or a prune that catches too much, cannot
  // pass with almost nothing checked.
  EXPECT_GT(scanned_files, 100) << "no front-end module found under " << src;
}

TEST(InvokeScanner, RefusesACallItCannotReadAndNamesItsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"invoke(command)", "line 1: a command name that is not a literal in double quotes"},
      {"invoke('a')", "line 1: a command name that is not a literal in double quotes"},
      {"invoke(`a`)", "line 1: a command name that is not a literal in double quotes"},
      {"\ninvoke(\"a\", args)", "line 2: arguments that are not an object literal"},
      {"invoke(\"a\", { ...request })",
       "line 1: an argument key that is not a plain name (spread, quoted or computed)"},
      {"invoke(\"a\", { \"key\": 1 })",
       "line 1: an argument key that is not a plain name (spread, quoted or computed)"},
      {"invoke(\"a\", { [key]: 1 })",
       "line 1: an argument key that is not a plain name (spread, quoted or computed)"},
      {"invoke(\"a\", { run() {} })", "line 1: argument key `run` followed by neither `:`, `,` nor `}`"},
      {"invoke(\"a\", { key: 1 }, extra)", "line 1: more than a command name and one argument object"},
      {"invoke(\"a\", { key: f(1 })", "line 1: a value that closes a bracket it did not open"},
      {"invoke(\"a\", { key: 1", "line 1: unterminated argument object"},
      {"invoke(\"a\\\"b\")", "line 1: a command name with an escape or no closing quote"},
      {"invoke<() => void>(\"a\")", "line 1: a type argument holding `=` (name the type instead)"},
      {"invoke\n/* open", "line 2: unterminated comment or literal"},
  };
  // Every source must be refused as a whole, with this exact message; no partial result is
  // accepted.
  for (const auto& [source, want] : cases) {
    SCOPED_TRACE(source);
    Result<std::vector<InvokeCall>> calls = scan_invoke_calls(source);
    ASSERT_FALSE(calls);
    EXPECT_EQ(calls.message(), want);
  }
}

}  // namespace
}  // namespace lumvane::app
