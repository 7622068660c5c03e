// Reading a JSON-RPC message into its request record, and the list-argument reader.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp_test_util.h"
#include "tovek/mcp/request.h"

namespace {

using mcp_test::parse;
using tovek::mcp::read_jsonrpc_request;

// Checks how a parsed JSON value becomes a request record, and the wording of each failure,
// without a running server. A table gives messages as objects and as positional arrays, with
// either the method and params read or the exact error text. The later tests cover the version
// text, which is passed on unchecked, and the reader that turns a JSON array into a list of
// strings.
struct ReadCase {
  const char* message;
  const char* method;  // nullptr: the reading fails with `error`
  // Left null in failing cases; "null" as text means that the message had no params.
  const char* params;  // compact JSON of the params read
  // Set exactly when `method` is nullptr.
  const char* error;
};

TEST(JsonRpcRequestReader, AcceptsObjectsAndPositionalArraysAndNamesEachFailure) {
  // Wrong types are reported before missing fields: {"method":5} complains about the 5, not about
  // the absent jsonrpc. Of two wrong types, jsonrpc's comes first even when it is written last, so
  // the case with true and 1.5 names 1.5. Of two equal keys the later one wins, field names are
  // case-sensitive, and an array must have two or three elements.
  const ReadCase cases[] = {
      {R"({"jsonrpc":"2.0","method":"ping"})", "ping", "null", nullptr},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{}})", "tools/list", "{}", nullptr},
      {R"({"jsonrpc":"1.0","method":"ping","extra":[1]})", "ping", "null", nullptr},
      {R"({"jsonrpc":"2.0","method":"a","method":"b"})", "b", "null", nullptr},
      {R"(["2.0","ping"])", "ping", "null", nullptr},
      {R"(["2.0","ping",[1,2]])", "ping", "[1,2]", nullptr},
      {R"({"method":"ping"})", nullptr, nullptr, "missing field `jsonrpc`"},
      {R"({})", nullptr, nullptr, "missing field `jsonrpc`"},
      {R"({"jsonrpc":"2.0"})", nullptr, nullptr, "missing field `method`"},
      {R"({"method":5})", nullptr, nullptr, "invalid type: integer `5`, expected a string"},
      {R"({"jsonrpc":"2.0","method":null})", nullptr, nullptr, "invalid type: null, expected a string"},
      {R"({"method":true,"jsonrpc":1.5})", nullptr, nullptr, "invalid type: floating point `1.5`, expected a string"},
      {R"({"JSONRPC":"2.0","METHOD":"ping"})", nullptr, nullptr, "missing field `jsonrpc`"},
      {R"([])", nullptr, nullptr, "invalid length 0, expected struct JsonRpcRequest with 3 elements"},
      {R"(["2.0"])", nullptr, nullptr, "invalid length 1, expected struct JsonRpcRequest with 3 elements"},
      {R"(["2.0","ping",{},4])", nullptr, nullptr, "invalid length 4, expected fewer elements in array"},
      {R"(["2.0",{}])", nullptr, nullptr, "invalid type: map, expected a string"},
      {R"(5)", nullptr, nullptr, "invalid type: integer `5`, expected struct JsonRpcRequest"},
      {R"(-2)", nullptr, nullptr, "invalid type: integer `-2`, expected struct JsonRpcRequest"},
      {R"("ping")", nullptr, nullptr, "invalid type: string \"ping\", expected struct JsonRpcRequest"},
      {R"(false)", nullptr, nullptr, "invalid type: boolean `false`, expected struct JsonRpcRequest"},
      {R"(null)", nullptr, nullptr, "invalid type: null, expected struct JsonRpcRequest"},
  };
  for (const ReadCase& c : cases) {
    auto r = read_jsonrpc_request(parse(c.message));
    if (c.method) {
      ASSERT_TRUE(r.ok()) << c.message << ": " << r.error();
      EXPECT_EQ(r->method, c.method) << c.message;
      EXPECT_EQ(json::to_string(r->params), c.params) << c.message;
      // One of the messages carries id 3 and the record's id is still empty: this reader does not
      // fill it in.
      EXPECT_FALSE(r->id.has_value()) << c.message;
    } else {
      ASSERT_FALSE(r.ok()) << c.message;
      EXPECT_EQ(r.error(), c.error) << c.message;
    }
  }
}

TEST(JsonRpcRequestReader, KeepsTheVersionTextForTheServerToCheck) {
  auto r = read_jsonrpc_request(parse(R"({"jsonrpc":"2.0 ","method":"ping"})"));
  ASSERT_TRUE(r.ok());
  // The trailing space must survive, since the server compares this text and answers "2.0 " with
  // "invalid JSON-RPC version".
  EXPECT_EQ(r->jsonrpc, "2.0 ");
}

TEST(ListArgumentReader, TakesEveryStringOrNothing) {
  // Kept in a named variable because the span only refers to its elements and does not own them.
  json::Value two = parse(R"(["a",""])");
  auto ok = tovek::mcp::string_array_arg("names", std::span<const json::Value>(two.as_array()));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, (std::vector<std::string>{"a", ""}));
  json::Value mixed = parse(R"(["a",2,"b"])");
  // A number between two strings fails the whole list; neither "a" nor "b" is handed back.
  auto bad = tovek::mcp::string_array_arg("names", std::span<const json::Value>(mixed.as_array()));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "argument 'names' must contain only strings");
}

}  // namespace
