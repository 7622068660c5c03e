// The tools' argument readers, name resolution, node records and the tools themselves on the
// example project's manifest.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp_test_util.h"
#include "tovek/mcp/catalogue.h"
#include "tovek/mcp/tools.h"

namespace {

namespace mcp = tovek::mcp;
using json::Value;
using mcp_test::example_server;
using mcp_test::parse;

// Calls the tool functions directly, without JSON-RPC around them, and compares their results or
// failure texts. The tests go from the argument readers through name resolution and record writing
// to the catalogue and then the tools. Most tools run on the shared example server, so the
// expected names and counts depend on that project's contents. A tool reports bad arguments as a
// failed result, which this helper turns into its message; success becomes "<ok>", so one
// comparison covers both outcomes.
std::string failure_of(const mcp::ToolResult<Value>& r) { return r.ok() ? "<ok>" : r.error(); }

TEST(ToolArguments, DepthIsANonNegativeIntegerWrittenPlainly) {
  struct Case {
    const char* args;
    // -2 marks the largest 64-bit value, which must be accepted but does not fit in a long long.
    long long depth;  // -1: fails
  };
  // A missing or null depth means 1, and so does an argument value that is not an object. The
  // spelling of the number counts, not just its value: 2.0, 1e2 and -0 are refused although each
  // equals a whole number.
  const Case cases[] = {
      {R"({})", 1},          {R"({"d":null})", 1},   {R"({"d":0})", 0},
      {R"({"d":18446744073709551615})", -2},           {R"({"d":-1})", -1},
      {R"({"d":2.0})", -1},  {R"({"d":1e2})", -1},   {R"({"d":"2"})", -1},
      {R"({"d":true})", -1}, {R"({"d":[1]})", -1},   {R"({"d":-0})", -1},
      {R"([])", 1},
  };
  for (const Case& c : cases) {
    auto r = mcp::depth_arg(parse(c.args), "d");
    if (c.depth == -1) {
      ASSERT_FALSE(r.ok()) << c.args;
      EXPECT_EQ(r.error(), "argument 'd' must be a non-negative integer") << c.args;
    } else if (c.depth == -2) {
      ASSERT_TRUE(r.ok()) << c.args;
      // Shows that the depth is neither clamped nor passed through a signed or floating type on
      // the way.
      EXPECT_EQ(*r, static_cast<std::size_t>(18446744073709551615ull));
    } else {
      ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
      EXPECT_EQ(*r, static_cast<std::size_t>(c.depth)) << c.args;
    }
  }
}

TEST(ToolArguments, StringsListsAndNodeTypesNameTheirFailure) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  };
  // An empty string is a valid value; null is treated like a missing argument and gets the same
  // message.
  const Case strings[] = {{R"({"m":""})", nullptr}, {R"({})", "argument 'm' is required and must be a string"},
                          {R"({"m":null})", "argument 'm' is required and must be a string"},
                          {R"({"m":3})", "argument 'm' is required and must be a string"}};
  for (const Case& c : strings) {
    auto r = mcp::require_string_arg(parse(c.args), "m");
    EXPECT_EQ(r.ok() ? std::string("<ok>") : r.error(), c.error ? c.error : "<ok>") << c.args;
  }
  // Duplicates and empty strings pass. A value that is not an array and an empty array get
  // different messages, so a caller can tell which it sent.
  const Case lists[] = {
      {R"({"models":["a","a",""]})", nullptr},
      {R"({"models":"a"})", "argument 'models' is required and must be a non-empty array of strings"},
      {R"({})", "argument 'models' is required and must be a non-empty array of strings"},
      {R"({"models":[]})", "argument 'models' must contain at least one element"},
      {R"({"models":["a",1]})", "argument 'models' must contain only strings"}};
  for (const Case& c : lists) {
    auto r = mcp::string_array_arg(parse(c.args), "models");
    EXPECT_EQ(r.ok() ? std::string("<ok>") : r.error(), c.error ? c.error : "<ok>") << c.args;
  }
  // The first bad element decides the message: ["x",1] is refused for the unknown 'x', [1,"x"] for
  // the number. Type names are case-sensitive, and "phantom" is refused although the project
  // summary has a count for it.
  const Case types[] = {
      {R"({"node_types":["model","model","saved_query"]})", nullptr},
      {R"({"node_types":"model"})", "argument 'node_types' must be an array"},
      {R"({"node_types":["phantom"]})", "argument 'node_types' contains unknown value: 'phantom'"},
      {R"({"node_types":["Model"]})", "argument 'node_types' contains unknown value: 'Model'"},
      {R"({"node_types":["x",1]})", "argument 'node_types' contains unknown value: 'x'"},
      {R"({"node_types":[1,"x"]})", "argument 'node_types' must contain only strings"}};
  for (const Case& c : types) {
    auto r = mcp::parse_node_types_arg(parse(c.args));
    EXPECT_EQ(r.ok() ? std::string("<ok>") : r.error(), c.error ? c.error : "<ok>") << c.args;
  }
  auto folded = mcp::parse_node_types_arg(parse(R"({"node_types":["model","model","saved_query"]})"));
  // The result is a set, so three entries with "model" twice leave two.
  EXPECT_EQ(folded->value().size(), 2u);
  // An empty list and null differ: the list is a filter that lets nothing through, while null
  // gives no filter. Merging the two would make list_nodes return the whole graph for an empty
  // list.
  auto empty = mcp::parse_node_types_arg(parse(R"({"node_types":[]})"));
  ASSERT_TRUE(empty.ok() && empty->has_value());
  EXPECT_TRUE((*empty)->empty());
  EXPECT_FALSE(mcp::parse_node_types_arg(parse(R"({"node_types":null})"))->has_value());
}

TEST(ToolNames, ResolveLabelsIdsAndManifestStyleIds) {
  // The graph's own ids have no package part: model.orders, where a manifest writes
  // model.shop.orders.
  const auto& g = example_server().graph;
  struct Case {
    const char* name;
    const char* id;  // nullptr: nothing
  };
  // A manifest-style id is matched by leaving out its second part, whatever package it names, so
  // model.any_package.orders becomes model.orders. A version suffix stays, and the hash at the end
  // of a test id is dropped. The kind still has to fit: source.shop.orders finds nothing although
  // a model called orders exists.
  const Case cases[] = {
      {"orders", "model.orders"},
      {"model.orders", "model.orders"},
      {"model.shop.orders", "model.orders"},
      {"model.any_package.orders", "model.orders"},
      {"model.shop.customers.v2", "model.customers.v2"},
      {"source.shop.ecom.raw_items", "source.ecom.raw_items"},
      {"seed.shop.raw_orders", "seed.raw_orders"},
      {"test.shop.unique_orders_order_id.cd7a7b598a", "test.unique_orders_order_id"},
      {"source.shop.orders", nullptr},
      {"orders.x.y", nullptr},
      {"widget.shop.orders", nullptr},
      {"nope", nullptr},
  };
  for (const Case& c : cases) {
    auto id = mcp::resolve_node_id(g, c.name);
    EXPECT_EQ(id.value_or("<none>"), c.id ? c.id : "<none>") << c.name;
  }
}

TEST(ToolRecords, NodeRecordWritesAbsentFieldsAsNull) {
  // Only the id, label and type are set. The optional fields must still appear, as null, and the
  // tags as an empty array, so a reader can count on the same keys in each record.
  tovek_core::graph::NodeData n;
  n.unique_id = "source.raw.x";
  n.label = "x";
  n.node_type = tovek_core::graph::NodeType::Source;
  EXPECT_EQ(json::to_string(mcp::node_to_json(n), json::Style::Compact, true),
            R"({"description":null,"file_path":null,"materialization":null,"name":"x","node_type":"source",)"
            R"("tags":[],"unique_id":"source.raw.x"})");
}

TEST(ToolRecords, EnvelopeHoldsTheIndentedTextAndTheValue) {
  Value v = parse(R"({"b":[],"a":{"z":1,"y":{}}})");
  // The two copies differ in key order. The text is sorted, with "a" before "b" and "y" before
  // "z", while structuredContent keeps the order of the value it was given. This call does not ask
  // for sorted keys, so "type" also stays before "text" here.
  EXPECT_EQ(json::to_string(mcp::make_tool_result(v, false)),
            R"({"content":[{"type":"text","text":"{\n  \"a\": {\n    \"y\": {},\n    \"z\": 1\n  },\n  \"b\": []\n}"}],)"
            R"("isError":false,"structuredContent":{"b":[],"a":{"z":1,"y":{}}}})");
}

TEST(ToolRecords, UnicodeLowerCaseMapsBeyondAscii) {
  EXPECT_EQ(mcp::unicode_lower("ORDÉRS Ω"), "ordérs ω");
  EXPECT_EQ(mcp::unicode_lower("\xc4\xb0"), "i\xcc\x87");
}

TEST(ToolCatalogue, SixToolsInKeyOrderEveryTime) {
  const std::string text = json::to_string(mcp::mcp_tool_definitions(), json::Style::Compact, true);
  // The definitions are built a second time and must give the same bytes.
  EXPECT_EQ(text, json::to_string(mcp::mcp_tool_definitions(), json::Style::Compact, true));
  // Parsed back from the sorted text, so that the checks by position below see the keys in the
  // order they are written.
  Value tools = parse(text);
  ASSERT_EQ(tools.size(), 6u);
  const char* names[] = {"get_project_summary", "list_nodes", "find_nodes", "get_lineage", "get_impact",
                         "get_column_lineage"};
  for (std::size_t i = 0; i < 6; ++i) {
    const Value& t = tools.as_array()[i];
    EXPECT_EQ(t.find("name")->as_string(), names[i]);
    // With exactly three keys and the first two fixed below, "name" has to be the third.
    ASSERT_EQ(t.as_object().size(), 3u);
    EXPECT_EQ(t.as_object()[0].first, "description");
    EXPECT_EQ(t.as_object()[1].first, "inputSchema");
  }
  const Value& summary = *tools.as_array()[0].find("inputSchema");
  EXPECT_EQ(json::to_string(summary), R"({"additionalProperties":false,"properties":{},"type":"object"})");
  const Value& lineage = *tools.as_array()[3].find("inputSchema")->find("properties");
  // The schema must agree with depth_arg, which uses 1 when the depth is missing and refuses
  // negative numbers.
  EXPECT_EQ(json::to_string(*lineage.find("upstream_depth")),
            R"({"default":1,"description":"Number of hops to traverse toward sources. Default: 1.",)"
            R"("minimum":0,"type":"integer"})");
  // Matches string_array_arg, which refuses an empty `models` list.
  EXPECT_EQ(lineage.find("models")->find("minItems")->as_u64(), 1u);
  const Value& list = *tools.as_array()[1].find("inputSchema");
  // With no mandatory argument the member is left out, not written as an empty array.
  EXPECT_EQ(list.find("required"), nullptr);
  // Nine types without "phantom", the same name that parse_node_types_arg refuses.
  EXPECT_EQ(json::to_string(*list.find("properties")->find("node_types")->find("items")->find("enum")),
            R"(["model","source","seed","snapshot","test","exposure","semantic_model","metric","saved_query"])");
}

TEST(GraphTools, ListNodesSearchesLabelsDescriptionsTagsAndPaths) {
  auto& s = example_server();
  // Returns the names in the order of the result. A failure comes back as one marked entry, so it
  // cannot pass for an empty match, and each call also checks that `count` equals the number of
  // nodes.
  auto names = [&](const char* args) {
    auto r = mcp::list_nodes(parse(args), s);
    std::vector<std::string> out;
    if (!r.ok()) return std::vector<std::string>{"<failed> " + r.error()};
    for (const Value& n : r->find("nodes")->as_array()) out.push_back(n.find("name")->as_string());
    EXPECT_EQ(r->find("count")->as_u64(), out.size());
    return out;
  };
  // The query is in capitals, so this also shows that the search ignores case.
  EXPECT_EQ(names(R"({"query":"FINANCE"})"), std::vector<std::string>{"orders"});  // a tag
  EXPECT_EQ(names(R"({"query":"what was paid"})"), std::vector<std::string>{"orders"});  // description
  // The query matches part of the file path, and the type filter applies together with it.
  EXPECT_EQ(names(R"({"query":"marts/daily","node_types":["model"]})"), std::vector<std::string>{"daily_revenue"});
  EXPECT_TRUE(names(R"({"query":"model.stg"})").empty());  // the unique id is not searched
  // The empty type filter again: no type is allowed, so no node is listed.
  EXPECT_TRUE(names(R"({"node_types":[]})").empty());
  // A null or empty query does not filter, so the whole example graph comes back.
  EXPECT_EQ(names(R"({"query":null})").size(), 36u);
  EXPECT_EQ(names(R"({"query":""})").size(), 36u);
  auto all = names("{}");
  // Sorted by name in plain byte order, which is what is_sorted compares for strings.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(failure_of(mcp::list_nodes(parse(R"({"query":5})"), s)), "argument 'query' must be a string");
}

TEST(GraphTools, FindNodesKeepsOrderAndDuplicates) {
  // Four names are asked for and three entries come back: "orders" twice and raw_items. "nope"
  // goes to not_found and leaves no gap, so raw_items sits at index 2.
  auto r = mcp::find_nodes(parse(R"({"names":["orders","nope","orders","raw_items"]})"), example_server());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->find("count")->as_u64(), 3u);
  EXPECT_EQ(json::to_string(*r->find("not_found")), R"(["nope"])");
  const auto& nodes = r->find("nodes")->as_array();
  // The repeated name gives a full second record and is not folded into the first.
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_TRUE(nodes[0].find("compiled_sql")->is_string());
  EXPECT_EQ(nodes[2].find("node_type")->as_string(), "source");
  // A source has no compiled SQL, and its record says so with null instead of dropping the key.
  EXPECT_TRUE(nodes[2].find("compiled_sql")->is_null());
}

TEST(GraphTools, LineageDepthsAndUnknownNames) {
  auto& s = example_server();
  // Unknown names do not make the call fail. It succeeds with an empty graph and lists them in the
  // order given.
  auto only = mcp::get_lineage(parse(R"({"models":["nope","x"]})"), s);
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(json::to_string(*only, json::Style::Compact, true), R"({"edges":[],"nodes":[],"not_found":["nope","x"]})");
  // Depth 0 in both directions leaves just the node that was asked for.
  auto focus = mcp::get_lineage(parse(R"({"models":["stg_orders"],"upstream_depth":0,"downstream_depth":0})"), s);
  ASSERT_TRUE(focus.ok());
  EXPECT_EQ(focus->find("nodes")->size(), 1u);
  auto near = mcp::get_lineage(parse(R"({"models":["stg_orders"]})"), s);
  ASSERT_TRUE(near.ok());
  // With both depths left at their default of 1, stg_orders must bring at least two neighbours
  // along.
  EXPECT_GT(near->find("nodes")->size(), 2u);
  // The key must be absent altogether: find gives nullptr for a missing key, whereas a null value
  // would still be found.
  for (const Value& n : near->find("nodes")->as_array()) EXPECT_EQ(n.find("sql_content"), nullptr);
  EXPECT_EQ(failure_of(mcp::get_lineage(parse(R"({"models":["a"],"downstream_depth":"2"})"), s)),
            "argument 'downstream_depth' must be a non-negative integer");
}

TEST(ProjectTools, ImpactBySameNodeGivesSameReport) {
  auto& s = example_server();
  auto a = mcp::get_impact(parse(R"({"model":"orders"})"), s);
  auto b = mcp::get_impact(parse(R"({"model":"model.shop.orders"})"), s);
  ASSERT_TRUE(a.ok() && b.ok());
  // Equal only if the report uses the resolved node and does not repeat the name as the caller
  // wrote it.
  EXPECT_EQ(*a, *b);
  // Unlike get_lineage, which lists unknown names in its result, this tool fails when its model is
  // not found.
  EXPECT_EQ(failure_of(mcp::get_impact(parse(R"({"model":"zzz"})"), s)), "model not found: zzz");
  EXPECT_EQ(failure_of(mcp::get_impact(parse(R"({"model":3})"), s)),
            "argument 'model' is required and must be a string");
}

TEST(ProjectTools, SummaryWithoutProjectFileHasNoManifestStatus) {
  // A default server with an empty graph, so that each count must be written as 0 and none left
  // out.
  mcp::McpServer s;
  // The directory is never created, so there is no project file to take a name from.
  s.project_dir = std::filesystem::temp_directory_path() / "tovek_mcp_no_project_here";
  // The arguments are a null value, which this tool must accept because it takes none.
  auto r = mcp::get_project_summary(Value(), s);
  ASSERT_TRUE(r.ok());
  // The last piece uses the delimiter x because "(unknown)" followed by a quote would end a plain
  // raw string early.
  EXPECT_EQ(json::to_string(*r, json::Style::Compact, true),
            R"({"edge_count":0,"manifest_status":null,"node_counts":{"exposure":0,"metric":0,"model":0,)"
            R"("phantom":0,"saved_query":0,"seed":0,"semantic_model":0,"snapshot":0,"source":0,"test":0,)"
            R"x("total":0},"project_name":"(unknown)","source_mode":"manifest","vars_count":0})x");
}

}  // namespace

namespace {

TEST(ColumnTool, ArgumentsAreReadInOrderAndDirectionIsExact) {
  auto& s = example_server();
  struct Case {
    const char* args;
    const char* error;
  };
  // Checked in the order model, column, direction, and the first failure is the one reported. The
  // direction must match exactly: another case, a shortened form or a leading space is refused.
  const Case cases[] = {
      {R"({})", "argument 'model' is required and must be a string"},
      {R"({"column":"id"})", "argument 'model' is required and must be a string"},
      {R"({"model":"orders","direction":"upstream"})", "argument 'column' is required and must be a string"},
      {R"({"model":"orders","column":"id"})", "argument 'direction' is required and must be a string"},
      {R"({"model":"orders","column":"id","direction":"Upstream"})", "direction must be 'upstream' or 'downstream'"},
      {R"({"model":"orders","column":"id","direction":"up"})", "direction must be 'upstream' or 'downstream'"},
      {R"({"model":"orders","column":"id","direction":" downstream"})", "direction must be 'upstream' or 'downstream'"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(mcp::get_column_lineage(parse(c.args), s)), c.error) << c.args;
}

TEST(ColumnTool, AnUnknownModelIsAnErrorRecordNotAFailure) {
  auto& s = example_server();
  auto up = mcp::get_column_lineage(parse(R"({"model":"nope","column":"x","direction":"upstream"})"), s);
  // A model that does not exist is reported inside a successful result, so a caller has to look at
  // `errors` and not just at whether the call succeeded.
  ASSERT_TRUE(up.ok()) << up.error();
  // No column counts as looked at, in contrast to an unknown column in a known model, where
  // total_columns is 1.
  EXPECT_EQ(up->find("total_columns")->as_u64(), 0u);
  EXPECT_EQ(json::to_string(*up->find("columns")), "[]");
  ASSERT_EQ(up->find("errors")->size(), 1u);
  EXPECT_EQ(up->find("errors")->as_array()[0].find("kind")->as_string(), "model_not_found");
  auto down = mcp::get_column_lineage(parse(R"({"model":"nope","column":"x","direction":"downstream"})"), s);
  ASSERT_TRUE(down.ok()) << down.error();
  // Downstream gives the requested name back even though no such model exists.
  EXPECT_EQ(down->find("model")->as_string(), "nope");
  EXPECT_TRUE(down->find("impacted_columns")->is_array());
}

}  // namespace

namespace {

std::string column_tool(const char* args) {
  auto r = mcp::get_column_lineage(parse(args), example_server());
  // Written compactly with sorted keys, so the expected texts do not depend on the order in which
  // the tool builds its objects.
  return r.ok() ? json::to_string(*r, json::Style::Compact, true) : "<failed> " + r.error();
}

// A path step is [model, column, transformation], where the last says how that model computes the
// column. The transformation next to `sources` belongs to the requested column itself. For
// orders.amount that is "expression", then int_order_payments.total_paid is an aggregation and
// stg_payments.amount a cast. The path stops there: the seed at the end appears as `table`, not as
// a step.
TEST(ColumnTool, UpstreamNamesTheColumnsAndSourcesOfTheOneColumn) {
  // Through one model to a seed: orders.order_id is stg_orders.order_id, which renames raw_orders.id.
  EXPECT_EQ(column_tool(R"({"model":"orders","column":"order_id","direction":"upstream"})"),
            R"({"columns":[{"column":"order_id","sources":[{"column":"id","model_path":[["stg_orders","order_id",)"
            R"("direct"]],"table":"warehouse.analytics.raw_orders"}],"transformation":"direct"}],"errors":[],)"
            R"("model":"orders","total_columns":1,"traced_columns":1})");
  // An expression over an ephemeral model's CTE goes on through the ephemeral model and the models it
  // reads, to the seed.
  EXPECT_EQ(column_tool(R"({"model":"orders","column":"amount","direction":"upstream"})"),
            R"({"columns":[{"column":"amount","sources":[{"column":"amount","model_path":[["int_order_payments",)"
            R"("total_paid","aggregation"],["stg_payments","amount","cast"]],"table":"warehouse.analytics.)"
            R"(raw_payments"}],"transformation":"expression"}],"errors":[],"model":"orders","total_columns":1,)"
            R"("traced_columns":1})");
  // Two models deep, the hops nearest first, each with its own transformation.
  EXPECT_EQ(column_tool(R"({"model":"order_items","column":"order_date","direction":"upstream"})"),
            R"({"columns":[{"column":"order_date","sources":[{"column":"order_date","model_path":[["orders",)"
            R"("order_date","direct"],["stg_orders","order_date","cast"]],"table":"warehouse.analytics.raw_orders"}],)"
            R"("transformation":"direct"}],"errors":[],"model":"order_items","total_columns":1,"traced_columns":1})");
  // A name given in another case is the output column the dialect folds it to; a name that folds
  // to none is not found, under the name as given.
  EXPECT_EQ(column_tool(R"({"model":"orders","column":"Order_Id","direction":"upstream"})"),
            column_tool(R"({"model":"orders","column":"order_id","direction":"upstream"})"));
  // The column counts in total_columns but not in traced_columns, so the difference of 1 matches
  // the one error. The message keeps the caller's spelling so that it can be found in the request.
  EXPECT_EQ(column_tool(R"({"model":"orders","column":"Order_Idx","direction":"upstream"})"),
            R"({"columns":[],"errors":[{"kind":"column_not_found","what":"column 'Order_Idx': not found in model )"
            R"(output"}],"model":"orders","total_columns":1,"traced_columns":0})");
}

TEST(ColumnTool, DownstreamNamesTheColumnsComputedFromTheColumn) {
  auto r = mcp::get_column_lineage(parse(R"({"model":"stg_orders","column":"order_id","direction":"downstream"})"),
                                   example_server());
  ASSERT_TRUE(r.ok()) << r.error();
  // The downstream result leaves `errors` out when there are none, while the upstream result
  // writes an empty array.
  EXPECT_EQ(r->find("errors"), nullptr);
  std::vector<std::string> impacted;
  // Puts each record into one line, so that a failure shows the whole set at a glance.
  for (const Value& c : r->find("impacted_columns")->as_array())
    impacted.push_back(c.find("unique_id")->as_string() + "." + c.find("column")->as_string() + " " +
                       c.find("transformation")->as_string());
  // The order is part of the expectation: by unique id. These ids have the manifest form with the
  // package, model.shop.orders, not the shorter ids of the graph.
  EXPECT_EQ(impacted, (std::vector<std::string>{"model.shop.customers.v1.order_count direct",
                                                "model.shop.customers.v2.order_count direct",
                                                "model.shop.int_customer_orders.order_count aggregation",
                                                "model.shop.orders.order_id direct"}));
  // Index 2 is int_customer_orders in the list above. The path includes the impacted column
  // itself, so a direct reader has one step and not an empty path.
  EXPECT_EQ(json::to_string(*r->find("impacted_columns")->as_array()[2].find("model_path")),
            R"([["int_customer_orders","order_count","aggregation"]])");
  // A column that nothing reads gives an empty list, which is a normal answer and carries no
  // error.
  EXPECT_EQ(column_tool(R"({"model":"daily_revenue","column":"revenue","direction":"downstream"})"),
            R"({"column":"revenue","impacted_columns":[],"model":"daily_revenue"})");
}

}  // namespace
