// A column the model is known not to have, asked for by name: both column commands report it as
// the user's mistake (an error record naming the model's column, exit 1), in JSON and in text,
// where a column nothing reads would otherwise pass for one with no dependents. A model whose
// columns cannot be told keeps its answer.
#include <gtest/gtest.h>

#include <string>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

namespace {

using cl_test::Model;
using cl_test::Source;
using cli_test::RunResult;
using cli_test::run_tovek;

constexpr const char* kNotInOutput = R"j({"kind":"column_not_found","what":"column 'nope': not found in model output"})j";

std::string project_manifest() {
  const Source nocols{"raw", "nocols", {}, std::nullopt, std::string("raw")};
  return cl_test::manifest_json(
      {// Columns told by its SQL.
       Model{"orders", "select id, amount from raw.orders", {"source.shop.raw.orders"}, {}},
       Model{"report", "select id as order_id from orders", {"model.shop.orders"}, {}},
       // Columns documented in YAML only: no compiled SQL.
       Model{"documented", std::nullopt, {}, {"id", "name"}},
       // Columns no one can tell: stars over a relation nothing documents.
       Model{"loose", "select * from raw.nocols", {"source.shop.raw.nocols"}, {}},
       Model{"loose_plus", "select *, 1 as x from raw.nocols", {"source.shop.raw.nocols"}, {}}},
      {cl_test::kOrders, nocols});
}

TEST(UnknownColumn, BothCommandsReportAColumnTheModelIsKnownNotToHave) {
  cl_test::TempProject p("unknown_column", project_manifest());
  struct Case {
    const char* command;
    const char* model;
    const char* column;
    int code;
    std::string json;   // the whole document, compact
    std::string plain;  // standard output of -o plain
  };
  const std::string down_nope = std::string(R"j("impacted_columns":[],"errors":[)j") + kNotInOutput + "]";
  const Case cases[] = {
      // downstream: a known column read downstream, a known column nothing reads, mistakes
      {"downstream", "orders", "id", 0,
       R"j([{"model":"orders","column":"id","impacted_columns":[{"unique_id":"model.shop.report","model":"report",)j"
       R"j("column":"order_id","transformation":"direct","model_path":[["report","order_id","direct"]]}]}])j",
       "orders.id (1 impacted column)\n  order_id  →  report (direct)\n"},
      {"downstream", "orders", "amount", 0,
       R"j([{"model":"orders","column":"amount","impacted_columns":[]}])j", "orders.amount (0 impacted columns)\n"},
      {"downstream", "orders", "nope", 1, R"j([{"model":"orders","column":"nope",)j" + down_nope + "}]",
       "orders.nope (0 impacted columns)\n"},
      {"downstream", "documented", "name", 0,
       R"j([{"model":"documented","column":"name","impacted_columns":[]}])j",
       "documented.name (0 impacted columns)\n"},
      {"downstream", "documented", "nope", 1, R"j([{"model":"documented","column":"nope",)j" + down_nope + "}]",
       "documented.nope (0 impacted columns)\n"},
      {"downstream", "loose", "nope", 0, R"j([{"model":"loose","column":"nope","impacted_columns":[]}])j",
       "loose.nope (0 impacted columns)\n"},
      {"downstream", "loose_plus", "nope", 0,
       R"j([{"model":"loose_plus","column":"nope","impacted_columns":[]}])j",
       "loose_plus.nope (0 impacted columns)\n"},
      // upstream: the same mistake, in its own record
      {"upstream", "orders", "id", 0,
       R"j([{"model":"orders","traced_columns":1,"total_columns":1,"columns":[{"column":"id",)j"
       R"j("transformation":"direct","sources":[{"table":"raw.orders","column":"id"}]}],"errors":[]}])j",
       "orders (1/1 columns traced)\n  id  →  raw.orders.id (direct)\n"},
      {"upstream", "orders", "nope", 1,
       std::string(R"j([{"model":"orders","traced_columns":0,"total_columns":1,"columns":[],"errors":[)j") +
           kNotInOutput + "]}]",
       "orders (0/1 columns traced)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.model + " --column " + c.column);
    for (const char* format : {"json", "plain"}) {
      RunResult r = run_tovek(
          {"column", c.command, c.model, "--column", c.column, "-p", p.str(), "--no-cache", "-o", format});
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_EQ(r.out, std::string(format) == "json" ? c.json + "\n" : c.plain) << format;
      const std::string summary = std::string("Error: column ") +
                                  (std::string(c.command) == "upstream" ? "lineage" : "downstream") +
                                  " analysis completed with errors\n";
      // The record names the model whose column is asked for.
      EXPECT_EQ(r.err, c.code ? "Warning: model '" + std::string(c.model) +
                                    "': column 'nope': not found in model output\n" + summary
                              : "")
          << format;
    }
  }
}

}  // namespace
