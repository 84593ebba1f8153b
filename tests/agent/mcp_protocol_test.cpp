/*
 * Pins the exact text that handle_mcp_message returns for raw JSON-RPC bodies, and the JSON that
 * write_mcp_json makes of the tool list, tool results and tool errors. Each test compares the
 * whole output string, so sorted key order, number formatting, escaping and which error code wins
 * are all part of what is checked. Message handling runs with a default-constructed
 * AgentToolContext and no other setup. The tools/list answer is held against a checked-in golden
 * file.
 */
#include "agent/mcp_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/mcp_json.h"
#include "agent/tool_catalogue.h"
#include "base/file_io.h"

namespace lumvane::agent {
namespace {

using nlohmann::json;

// Runs the handler with an empty context; an empty optional means no response was written, which
// the cases below expect for notifications and for a tools/call without an id.
std::optional<std::string> handle(const std::string& body) { return handle_mcp_message(AgentToolContext{}, body); }

// Returns levels opening brackets followed by as many closing ones, e.g. nested_arrays(2) gives
// "[[]]"; inside the request object this adds one more level of nesting.
std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(McpMessages, AnswersEachMessageWithTheExactText) {
  // The name keeps its leading blank, so the message shows two spaces after the colon. An unknown
  // tool is answered as a result with isError true, not as a JSON-RPC error, and its text content
  // is the structured content serialized again as a string.
  const std::string unknown_result =
      R"({"id":"a","jsonrpc":"2.0","result":{"content":[{"text":"{\"code\":\"unknown_tool\",\"message\":\"unknown tool:  list_albums\"}","type":"text"}],"isError":true,"structuredContent":{"code":"unknown_tool","message":"unknown tool:  list_albums"}}})";
  // The one answer for every malformed tools/call below: params missing, an array, an empty
  // object, or a name that is not a string.
  const std::string requires_name =
      R"({"error":{"code":-32602,"message":"tools/call requires name"},"id":2,"jsonrpc":"2.0"})";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> want;  // none: no response (a notification)
  };
  // Parse errors (-32700) and invalid requests (-32600) differ: a batch array or a bare string
  // parses but is refused, while trailing text, an empty body or a leading byte-order mark fail to
  // parse. The id is echoed when readable, else null. Method names match case-sensitively. The
  // outer object plus 126 arrays is 127 levels and is answered; one more level fails to parse.
  const Case cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"notification", R"({"jsonrpc":"2.0","method":"ping"})", std::nullopt},
      {"tools/call without id is dropped", R"({"method":"tools/call","params":{"name":"x"}})", std::nullopt},
      {"id null", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {"id string, jsonrpc missing", R"({"id":"s","method":"ping"})", R"({"id":"s","jsonrpc":"2.0","result":{}})"},
      {"id object keeps its members, sorted", R"({"id":{"b":1,"a":[2.5,1.0]},"method":"ping","jsonrpc":"1.0"})",
       R"({"id":{"a":[2.5,1.0],"b":1},"jsonrpc":"2.0","result":{}})"},
      {"repeated key keeps the last", R"({"id":1,"id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {"white space around", " \t\r\n{\"id\":1,\"method\":\"ping\"}\r\n ", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"batch", R"([{"id":1,"method":"ping"}])", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {"a string", R"("ping")", R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {"trailing text", R"({"id":1,"method":"ping"} x)", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"empty body", "", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}",
       R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"127 levels", R"({"id":1,"method":"ping","params":)" + nested_arrays(126) + "}",
       R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"128 levels", R"({"id":1,"method":"ping","params":)" + nested_arrays(127) + "}",
       R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"brackets inside strings do not nest", R"({"id":"[[{{","method":"ping","params":")" + std::string(200, '[') + "\"}",
       R"({"id":"[[{{","jsonrpc":"2.0","result":{}})"},
      {"no method", R"({"id":4})", R"({"error":{"code":-32600,"message":"invalid request"},"id":4,"jsonrpc":"2.0"})"},
      {"method not a string, no id", R"({"method":5})",
       R"({"error":{"code":-32600,"message":"invalid request"},"id":null,"jsonrpc":"2.0"})"},
      {"Ping", R"({"id":3,"method":"Ping"})", R"({"error":{"code":-32601,"message":"method not found"},"id":3,"jsonrpc":"2.0"})"},
      {"TOOLS/LIST", R"({"id":3,"method":"TOOLS/LIST"})",
       R"({"error":{"code":-32601,"message":"method not found"},"id":3,"jsonrpc":"2.0"})"},
      {"tools/call params {}", R"({"id":2,"method":"tools/call","params":{}})", requires_name},
      {"tools/call params []", R"({"id":2,"method":"tools/call","params":[]})", requires_name},
      {"tools/call without params", R"({"id":2,"method":"tools/call"})", requires_name},
      {"tools/call name 5", R"({"id":2,"method":"tools/call","params":{"name":5}})", requires_name},
      {"unknown tool, name byte for byte", R"({"id":"a","method":"tools/call","params":{"name":" list_albums","arguments":null}})",
       unknown_result},
  };
  // Comparing the optionals checks both whether a response exists and its exact text; SCOPED_TRACE
  // names the failing case in the report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handle(c.body), c.want);
  }
}

// Whatever protocolVersion the client sends, the answer carries the server's own. Only the
// instructions between the fixed prefix and suffix may vary, so they are checked by length and by
// their two ends.
TEST(McpMessages, InitializeAnswersItsOwnVersionWhateverTheClientAsks) {
  auto text = handle(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  ASSERT_TRUE(text);
  const std::string prefix =
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":")";
  const std::string suffix =
      R"(","protocolVersion":"2025-11-25","serverInfo":{"name":"lumvane","version":")" LUMVANE_VERSION R"("}}})";
  ASSERT_TRUE(text->starts_with(prefix)) << *text;
  ASSERT_TRUE(text->ends_with(suffix)) << *text;
  // The middle runs from the end of the prefix to the start of the suffix. It is cut from the JSON
  // text, so 666 counts the escaped bytes.
  const std::string instructions = text->substr(prefix.size(), text->size() - prefix.size() - suffix.size());
  EXPECT_EQ(instructions.size(), 666u);
  EXPECT_TRUE(instructions.starts_with("This connection stays up while Lumvane restarts."));
  EXPECT_TRUE(instructions.ends_with("instead of an empty result list."));
}

// A cursor param changes nothing, since both calls must match each other and the golden file byte
// for byte.
TEST(McpMessages, ToolsListIsTheGoldenFileEveryTime) {
  auto golden = base::read_file_bytes(LUMVANE_SOURCE_DIR "/tests/agent/golden/tools_list.json");
  ASSERT_TRUE(golden) << golden.message();
  auto first = handle(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})");
  auto second = handle(R"({"id":1,"method":"tools/list"})");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *golden);
  EXPECT_EQ(*first, *second);

  // Adding, removing or reordering a catalogue entry changes this count or these end names as well
  // as the golden file.
  json tools = json::parse(*first)["result"]["tools"];
  ASSERT_EQ(tools.size(), 37u);
  EXPECT_EQ(tools.front()["name"], "get_app_status");
  EXPECT_EQ(tools.back()["name"], "detect_edit_mask");
}

// A descriptor's schema is JSON text: text that fails to parse becomes {"type":"object"}, while a
// valid schema is written back with its keys sorted.
TEST(ToolList, ASchemaThatDoesNotParseBecomesAPlainObject) {
  const AgentToolDescriptor table[] = {{"a", "first", "{not json"}, {"b", "second", R"({"type":"object","properties":{}})"}};
  EXPECT_EQ(write_mcp_json(build_tool_list(table)),
            R"([{"description":"first","inputSchema":{"type":"object"},"name":"a"},)"
            R"({"description":"second","inputSchema":{"properties":{},"type":"object"},"name":"b"}])");
}

TEST(ToolResults, CarryTheValueAsTextAndAsStructuredContent) {
  // Floats keep their shortest form and a whole value its ".0"; a name that
  // is not UTF-8 (a Linux file name) is written with U+FFFD.
  json value = {{"path", "/shoot/a\xFF.jpg"}, {"score", 0.1}, {"whole", 2.0}, {"n", -3}};
  // The text content is the same object serialized and then escaped as a string; both copies have
  // sorted keys, so n comes first.
  EXPECT_EQ(write_mcp_json(tool_call_result(value, false)),
            "{\"content\":[{\"text\":\"{\\\"n\\\":-3,\\\"path\\\":\\\"/shoot/a\xEF\xBF\xBD.jpg\\\",\\\"score\\\":0.1,"
            "\\\"whole\\\":2.0}\",\"type\":\"text\"}],\"isError\":false,\"structuredContent\":{\"n\":-3,"
            "\"path\":\"/shoot/a\xEF\xBF\xBD.jpg\",\"score\":0.1,\"whole\":2.0}}");
}

// Each error writes its code and message; internal() gets the code internal_error. Only
// run_not_completed adds details, taken in order as status, jobId, cullRunId, processed and total,
// e.g. {"queued", 4, 7, 0, 0} gives status queued, jobId 4, cullRunId 7. A missing job id is
// written as null.
TEST(ToolErrors, OnlyRunNotCompletedCarriesDetails) {
  struct Case {
    const char* name;
    AgentToolError error;
    std::string want;
  };
  const Case cases[] = {
      {"unauthenticated", AgentToolError::unauthenticated(), R"({"code":"unauthenticated","message":"not authenticated"})"},
      {"not found", AgentToolError::not_found("cull run"), R"({"code":"not_found","message":"cull run not found"})"},
      {"invalid input", AgentToolError::invalid_input("photoId must be a positive integer"),
       R"({"code":"invalid_input","message":"photoId must be a positive integer"})"},
      {"unknown tool", AgentToolError::unknown_tool("x"), R"({"code":"unknown_tool","message":"unknown tool: x"})"},
      {"internal", AgentToolError::internal("database lock poisoned"),
       R"({"code":"internal_error","message":"database lock poisoned"})"},
      {"run without job", AgentToolError::run_not_completed({"running", std::nullopt, 7, 3, 10}),
       R"({"code":"run_not_completed","details":{"cullRunId":7,"jobId":null,"processed":3,"status":"running","total":10},"message":"cull run is not completed"})"},
      {"run with job", AgentToolError::run_not_completed({"queued", 4, 7, 0, 0}),
       R"({"code":"run_not_completed","details":{"cullRunId":7,"jobId":4,"processed":0,"status":"queued","total":0},"message":"cull run is not completed"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_mcp_json(tool_error_value(c.error)), c.want);
  }
}

}  // namespace
}  // namespace lumvane::agent
