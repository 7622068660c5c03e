// `tovek column upstream` over an XMLTABLE in FROM, whose COLUMNS list names what it makes from
// the PASSING documents. Each case is pinned to its JSON in every dialect it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace xmltable_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

struct AnswerCase {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  std::vector<const char*> adapters;
  const char* model;
  const char* json;  // standard output without its final line feed, the same in every adapter
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

void expect_pinned(const AnswerCase& c) {
  for (const char* adapter : c.adapters) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("xmltable_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const std::vector<const char*> kPostgres{"postgres"};

// Each column an XMLTABLE's COLUMNS list names comes from the documents it is PASSING, whether
// the query names it through the alias, bare, through a star over it, or a model downstream; an
// ordinality column counts the rows the documents make, and comes from them too.
const AnswerCase kXmlTable[] = {
    {"qualified_columns",
     {model("m", "select x.a, x.b from db.raw.t, xmltable('/r/i' passing t.doc columns a text path 'a', b int path 'b') as x", {raw("t", {}).id()})},
     {raw("t", {"id", "doc"})}, kPostgres, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"},
    {"star_over_it",
     {model("m", "select t.id, y.* from db.raw.t, xmltable('/r/i' passing doc columns a text path 'a', b int path 'b') y", {raw("t", {}).id()})},
     {raw("t", {"id", "doc"})}, kPostgres, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"},
    {"bare_columns_in_a_cte_under_a_star",
     {model("m", "with c as (select id, a, n from db.raw.t, xmltable('/r/i' passing doc columns n for ordinality, a text path 'a' default 'z') as x) select * from c", {raw("t", {}).id()})},
     {raw("t", {"id", "doc"})}, kPostgres, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"n","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"},
    {"star_over_it_read_by_a_model",
     {model("m0", "select y.* from db.raw.t, xmltable('/r/i' passing t.doc columns a text path 'a', b int path 'b') y", {raw("t", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("t", {"id", "doc"})}, kPostgres, "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc","model_path":[["m0","b","direct"]]}]}],"errors":[]}])j"},
};

class XmlTableColumns : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(XmlTableColumns, PinnedJson) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, XmlTableColumns, ::testing::ValuesIn(kXmlTable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace xmltable_answers_test
