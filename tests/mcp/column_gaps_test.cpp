// The column tool over a project whose upstream model has no lineage for a column read from it:
// the answer names no model as a final source, and the error of the column asked for says which
// model and column could not be followed.
#include <gtest/gtest.h>

#include "../column_lineage/manifest_builder.h"
#include "json/writer.h"
#include "mcp_test_util.h"
#include "tovek/mcp/tools.h"

namespace {

namespace mcp = tovek::mcp;

TEST(ColumnToolGaps, AnUpstreamModelWithoutLineageIsTheColumnsError) {
  cl_test::Model up{"up", std::nullopt, {}, {"b"}};
  cl_test::Model down{"down", "select b, 1 as one from up", {"model.shop.up"}, {}};
  cl_test::TempProject project("mcp_gaps", cl_test::manifest_json({up, down}, {}));
  tovek::cli::McpArgs args;
  args.project_dir = project.dir();
  args.dialect = quilm_sql::dialects::DialectType::DuckDB;
  auto server = mcp::start_mcp_server(args);
  ASSERT_TRUE(server.ok()) << server.error().message;
  auto r = mcp::get_column_lineage(mcp_test::parse(R"({"model":"down","column":"b","direction":"upstream"})"),
                                   *server);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(json::to_string(*r, json::Style::Compact, true),
            R"({"columns":[],"errors":[{"kind":"column_not_found","what":"column 'b': upstream model 'up' has no )"
            R"(lineage for column 'b'"}],"model":"down","total_columns":1,"traced_columns":0})");
}

// A column the model is known not to have is the column's error in the tool's result, in either
// direction, as the command line reports it; a model whose columns cannot be told keeps its
// answer.
TEST(ColumnToolGaps, AColumnTheModelIsKnownNotToHaveIsItsError) {
  const cl_test::Source nocols{"raw", "nocols", {}, std::nullopt, std::string("raw")};
  cl_test::Model orders{"orders", "select id, amount from raw.orders", {"source.shop.raw.orders"}, {}};
  cl_test::Model loose{"loose", "select * from raw.nocols", {"source.shop.raw.nocols"}, {}};
  cl_test::TempProject project("mcp_unknown_column",
                               cl_test::manifest_json({orders, loose}, {cl_test::kOrders, nocols}));
  tovek::cli::McpArgs args;
  args.project_dir = project.dir();
  auto server = mcp::start_mcp_server(args);
  ASSERT_TRUE(server.ok()) << server.error().message;
  const std::string not_found =
      R"("errors":[{"kind":"column_not_found","what":"column 'nope': not found in model output"}])";
  struct Case {
    const char* model;
    const char* column;
    const char* direction;
    std::string result;
  };
  const Case cases[] = {
      {"orders", "nope", "downstream",
       R"({"column":"nope",)" + not_found + R"(,"impacted_columns":[],"model":"orders"})"},
      {"orders", "amount", "downstream", R"({"column":"amount","impacted_columns":[],"model":"orders"})"},
      {"loose", "nope", "downstream", R"({"column":"nope","impacted_columns":[],"model":"loose"})"},
      {"orders", "nope", "upstream",
       R"({"columns":[],)" + not_found + R"(,"model":"orders","total_columns":1,"traced_columns":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " " + c.model + "." + c.column);
    auto r = mcp::get_column_lineage(
        mcp_test::parse(std::string(R"({"model":")") + c.model + R"(","column":")" + c.column +
                        R"(","direction":")" + c.direction + "\"}"),
        *server);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::to_string(*r, json::Style::Compact, true), c.result);
  }
}

}  // namespace
