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

}  // namespace
