// One input line, one reply line (or none): the JSON-RPC rules of the server, each case pinned
// to its exact reply.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "mcp_test_util.h"
#include "tests/cli/run_tovek.h"
#include "tovek/mcp/protocol.h"

namespace {

using mcp_test::reply_to;

// Feeds single input lines to the MCP server and compares each reply byte for byte with a pinned
// JSON text. Two tables hold the cases: one for message shape, ids, methods and parse errors, the
// other for the version handshake. Both run twice, first through reply_to against the in-process
// server that the tests share, then as one long input to the built program. The tests after them
// check the envelope around tool results, the tool list and the test for blank lines. An empty
// expected reply stands for a line that gets no answer.
constexpr const char* kNoReply = "";

// `id` is pasted in as JSON text, so a caller writes null or 7 bare and would have to bring the
// quotes of a string id. `message` is not escaped either: a quote or backslash in it would break
// the expected reply, which is why the messages used here quote with backticks.
std::string err(const char* id, int code, const std::string& message) {
  return std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + message + R"("}})";
}

struct LineCase {
  // Holds no line feed, because the run through the binary adds one after each case and would
  // otherwise see two lines.
  std::string line;
  // The reply without its line feed, or kNoReply when the server must stay silent.
  std::string reply;
};

// A JSON array is read as the positional form of one request, not as a batch. The two-element
// array therefore fails on its first element, a map where the version string belongs, and the
// one-element array fails on its length. An id of a wrong kind is answered under null. In the
// nesting case the 128th bracket is the one refused, so the error names column 128.
std::vector<LineCase> line_cases() {
  const std::string pong1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  return {
      // ids of every kind come back as the same JSON value
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", pong1},
      {R"({"jsonrpc":"2.0","id":"x-1","method":"ping"})", R"({"jsonrpc":"2.0","id":"x-1","result":{}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-7,"method":"ping"})", R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":2.5,"method":"ping"})", R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
      {R"({"id":1,"method":"ping","jsonrpc":"2.0","params":[1]})", pong1},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})",
       err("null", -32600, "invalid request: id must be a string, number, or null")},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})",
       err("null", -32600, "invalid request: id must be a string, number, or null")},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})",
       err("null", -32600, "invalid request: id must be a string, number, or null")},
      // notifications: never run, never checked, never answered
      {R"({"jsonrpc":"2.0","method":"ping"})", kNoReply},
      {R"({"jsonrpc":"1.0","method":"tools/call"})", kNoReply},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kNoReply},
      {R"(["2.0","ping"])", kNoReply},
      // the shape check answers even without an id
      {R"({"jsonrpc":"2.0","id":7})", err("7", -32600, "invalid request: missing field `method`")},
      {R"({"id":7,"method":"ping"})", err("7", -32600, "invalid request: missing field `jsonrpc`")},
      {R"({"method":"ping"})", err("null", -32600, "invalid request: missing field `jsonrpc`")},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
       err("null", -32600, "invalid request: invalid type: map, expected a string")},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       err("null", -32600, "invalid request: invalid length 1, expected struct JsonRpcRequest with 3 elements")},
      {"42", err("null", -32600, "invalid request: invalid type: integer `42`, expected struct JsonRpcRequest")},
      // version and method
      {R"({"jsonrpc":"2.0 ","id":1,"method":"ping"})", err("1", -32600, "invalid JSON-RPC version")},
      {R"({"jsonrpc":"1.0","id":1,"method":"nope"})", err("1", -32600, "invalid JSON-RPC version")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/List"})", err("1", -32601, "method not found: tools/List")},
      {R"({"jsonrpc":"2.0","id":1,"method":""})", err("1", -32601, "method not found: ")},
      // lines that are not one JSON value
      {"{", err("null", -32700, "parse error: EOF while parsing an object at line 1 column 1")},
      {"not json", err("null", -32700, "parse error: expected ident at line 1 column 2")},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
       err("null", -32700, "parse error: trailing characters at line 1 column 42")},
      {std::string(128, '[') + std::string(128, ']'),
       err("null", -32700, "parse error: recursion limit exceeded at line 1 column 128")},
      {"\xff\xfe", err("null", -32700, "parse error: line is not valid UTF-8")},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xc3\"}", err("null", -32700, "parse error: line is not valid UTF-8")},
      // blank lines
      {"", kNoReply},
      {" \t ", kNoReply},
      {"\xe2\x80\x83\xc2\xa0", kNoReply},  // em space, no-break space
      // tools/call without a usable tool name
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})",
       err("1", -32602, "tools/call params.name must be a string")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":3}})",
       err("1", -32602, "tools/call params.name must be a string")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":["list_nodes"]})",
       err("1", -32602, "tools/call params.name must be a string")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"List_Nodes","arguments":5}})",
       err("1", -32602, "unknown tool: List_Nodes")},
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_nodes "}})",
       err("1", -32602, "unknown tool: list_nodes ")},
  };
}

TEST(McpProtocol, EachLineGetsItsReply) {
  // The cases share one server and none sends initialize first, so a ping has to be answered
  // without a handshake.
  for (const LineCase& c : line_cases()) EXPECT_EQ(reply_to(c.line), c.reply) << c.line;
}

// The answered version behaves like the smaller of two strings, the offered one and 2025-06-18.
// "2025-06-1" is a prefix of ours, sorts before it and is echoed, as is the empty string;
// "2025-06-18x" sorts after it and gets ours. A missing or non-string version also gets ours.
std::vector<LineCase> initialize_cases() {
  struct Case {
    // JSON text of the whole params member; nullptr leaves the member out of the request.
    const char* params;
    const char* version;
  };
  const Case cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-06-18x"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-06-1"})", "2025-06-1"},
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":20250618})", "2025-06-18"},
      {R"({})", "2025-06-18"},
      {R"("2024-11-05")", "2025-06-18"},
      {nullptr, "2025-06-18"},
  };
  std::vector<LineCase> out;
  for (const Case& c : cases) {
    // Left open on purpose: the closing brace comes after the optional params.
    std::string line = R"({"jsonrpc":"2.0","id":1,"method":"initialize")";
    if (c.params) line += std::string(R"(,"params":)") + c.params;
    line += "}";
    // The server's name and version are part of the pinned text, so this expectation has to change
    // together with the version the server reports.
    out.push_back({line, std::string(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},)") +
                             R"("protocolVersion":")" + c.version +
                             R"(","serverInfo":{"name":"tovek","version":"0.2.4-rc.2"}}})"});
  }
  return out;
}

TEST(McpProtocol, InitializeAnswersTheOfferedVersionUpToOurs) {
  for (const LineCase& c : initialize_cases()) EXPECT_EQ(reply_to(c.line), c.reply) << c.line;
}

// The same tables through the built program: one server gets every case line, each followed by a
// ping whose id marks where that case's reply (or its absence) ends.
TEST(McpProtocol, TheBinaryGivesEachLineItsReply) {
  std::vector<LineCase> cases = line_cases();
  for (LineCase& c : initialize_cases()) cases.push_back(std::move(c));
  // The "case-" ids occur in no table entry, so a marker's reply cannot be mistaken for the reply
  // to a case.
  auto marker = [](std::size_t i) { return R"({"jsonrpc":"2.0","id":"case-)" + std::to_string(i) + R"(","method":"ping"})"; };
  auto marker_reply = [](std::size_t i) { return R"({"jsonrpc":"2.0","id":"case-)" + std::to_string(i) + R"(","result":{}})"; };
  std::string input;
  // Case i becomes two lines, the case and its ping. A silent case then shows up as two marker
  // replies in a row.
  for (std::size_t i = 0; i < cases.size(); ++i) input += cases[i].line + "\n" + marker(i) + "\n";
  cli_test::RunOptions o;
  // Same project and dialect as example_server, so the tables hold for both ways of running.
  o.args = {"mcp", "--project-dir", mcp_test::example_project().string(), "--dialect", "postgres"};
  o.stdin_text = input;
  cli_test::RunResult r = cli_test::run_tovek(o);
  EXPECT_EQ(r.code, 0) << r.err;
  std::string expected;
  for (std::size_t i = 0; i < cases.size(); ++i)
    expected += (cases[i].reply.empty() ? "" : cases[i].reply + "\n") + marker_reply(i) + "\n";
  // Compared case by case, so that a failure names its line.
  std::size_t at = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string end = marker_reply(i) + "\n";
    const std::size_t found = r.out.find(end, at);
    // Has to stop the test: with npos the substr below would take the rest of the output and `at`
    // would no longer point at a line start.
    ASSERT_NE(found, std::string::npos) << "no reply up to case " << i << ": " << cases[i].line;
    const std::string got = r.out.substr(at, found - at);
    EXPECT_EQ(got, cases[i].reply.empty() ? "" : cases[i].reply + "\n") << cases[i].line;
    at = found + end.size();
  }
  // Also catches output after the last marker, which the loop never looks at.
  EXPECT_EQ(r.out, expected);
}

TEST(McpProtocol, ToolResultsAreWrappedInTheEnvelope) {
  // A tool that fails still gives a JSON-RPC result, marked by isError, and not an error member.
  // The same record appears twice, as indented JSON inside a string and as a plain value.
  EXPECT_EQ(reply_to(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_impact"}})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"{\n  \"error\": \"argument 'model' is )"
            R"(required and must be a string\"\n}","type":"text"}],"isError":true,"structuredContent":)"
            R"({"error":"argument 'model' is required and must be a string"}}})");
  // Unknown params are ignored, and arguments that are an array instead of an object act as if
  // none were given, so list_nodes runs without a filter.
  auto reply = json::parse(reply_to(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_nodes","extra":1,"arguments":[1]}})"));
  ASSERT_TRUE(reply.ok());
  const json::Value* result = reply->find("result");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result->find("isError"), json::Value(false));
  // The number of nodes in the example project that list_nodes gives without a filter. The
  // list_nodes test in tools_test.cpp expects it too, so a node added to the project changes both.
  EXPECT_EQ(result->find("structuredContent")->find("count")->as_u64(), 36u);
}

TEST(McpProtocol, ToolsListIsTheCatalogue) {
  auto reply = json::parse(reply_to(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  ASSERT_TRUE(reply.ok());
  const json::Value& tools = *reply->find("result")->find("tools");
  // Stops before front() and back() can be called on an empty array.
  ASSERT_EQ(tools.size(), 6u);
  EXPECT_EQ(tools.as_array().front().find("name")->as_string(), "get_project_summary");
  EXPECT_EQ(tools.as_array().back().find("name")->as_string(), "get_column_lineage");
}

TEST(McpProtocol, BlankMeansUnicodeWhiteSpaceOnly) {
  // Vertical tab, form feed, carriage return, space and ideographic space. As the carriage return
  // counts, an empty line that ends in CRLF is blank too.
  EXPECT_TRUE(tovek::mcp::is_blank_line("\x0b\x0c\r \xe3\x80\x80"));
  EXPECT_FALSE(tovek::mcp::is_blank_line(" \xe2\x80\x8b"));  // zero-width space is not white space
  EXPECT_FALSE(tovek::mcp::is_blank_line(" x "));
}

}  // namespace
