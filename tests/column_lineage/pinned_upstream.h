// The small shops of the pinned `column upstream` answers: sources raw.<name> and models of
// schema s, all of database db, and the command's standard output for one manifest of them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

namespace cl_test {

// The source raw.<name> of database db, documenting `columns`.
inline Source raw(const char* name, std::vector<std::string> columns) {
  return Source{"raw", name, std::move(columns), std::nullopt, std::string("raw"),
                std::string("db")};
}

// A model of database db and schema s.
inline Model model(const char* name, std::string sql, std::vector<std::string> deps,
                   std::vector<std::string> columns = {}) {
  Model m{name, std::move(sql), std::move(deps), std::move(columns)};
  m.database = "db";
  m.schema = "s";
  return m;
}

// A model of db.s depending on the relations of `sources` and `before` that its SQL names.
inline Model model_reading(const char* name, std::string sql, const std::vector<Source>& sources,
                           const std::vector<Model>& before) {
  std::vector<std::string> deps;
  for (const Source& s : sources)
    if (sql.find("db.raw." + s.name) != std::string::npos) deps.push_back(s.id());
  for (const Model& m : before)
    if (sql.find("db.s." + m.name) != std::string::npos) deps.push_back(m.id());
  return model(name, std::move(sql), std::move(deps));
}

// `column upstream TARGETS` over a manifest of `models` and `sources` for `adapter`, in a project
// folder named after `folder`; standard output without its final line feed.
inline cli_test::RunResult upstream_output(const std::string& folder,
                                           const std::vector<Model>& models,
                                           const std::vector<Source>& sources,
                                           const char* adapter,
                                           const std::vector<std::string>& targets) {
  TempProject p(folder, manifest_json(models, sources, adapter));
  std::vector<std::string> args{"column", "upstream"};
  args.insert(args.end(), targets.begin(), targets.end());
  args.insert(args.end(), {"-p", p.str(), "--no-cache", "-q"});
  cli_test::RunResult r = cli_test::run_tovek(args);
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r;
}

}  // namespace cl_test

namespace cl_test {

// One shape of SQL pinned to its answer: the models in order, each reading the sources and the
// models before it that its SQL names, and the JSON of `column upstream` of the last one (its
// standard output without the final line feed), the same in every dialect listed.
struct PinnedShape {
  const char* name;
  std::vector<const char*> dialects;
  std::vector<Source> sources;
  std::vector<std::pair<const char*, std::string>> models;
  const char* json;
};

inline void PrintTo(const PinnedShape& c, std::ostream* os) { *os << c.name; }

inline void expect_pinned(const PinnedShape& c, const std::string& folder) {
  std::vector<Model> models;
  for (const auto& [name, sql] : c.models)
    models.push_back(model_reading(name, sql, c.sources, models));
  for (const char* adapter : c.dialects) {
    SCOPED_TRACE(adapter);
    cli_test::RunResult r = upstream_output(folder + "_" + c.name + "_" + adapter, models,
                                            c.sources, adapter, {models.back().name});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

}  // namespace cl_test

// A parameterised suite over a table of PinnedShape, one test per shape named after it.
#define PINNED_SHAPE_SUITE(Suite, folder, table)                                              \
  class Suite : public ::testing::TestWithParam<cl_test::PinnedShape> {};                    \
  TEST_P(Suite, PinnedJsonInEveryDialect) { cl_test::expect_pinned(GetParam(), folder); }    \
  INSTANTIATE_TEST_SUITE_P(Shapes, Suite, ::testing::ValuesIn(table),                        \
                           [](const auto& param_info) { return std::string(param_info.param.name); })
