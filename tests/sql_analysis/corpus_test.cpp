// Scope building, column qualification and type annotation over the compiled SQL of every model
// of the shared corpus manifests: each statement is qualified or fails with a qualification
// error, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <cstdlib>
#include <map>

#include "qualify_harness.h"
#include "quilm_sql/analysis/annotate_types.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/manifest/manifest.h"

namespace {

namespace fs = std::filesystem;
namespace an = quilm_sql::analysis;
using quilm_sql::dialects::DialectType;

std::string relation(const std::optional<std::string>& database,
                     const std::optional<std::string>& schema, const std::string& name) {
  // Joins the parts that are present, as in db.raw.t or raw.t. A database without a schema is left
  // out, giving the name alone.
  if (database && schema) return *database + "." + *schema + "." + name;
  if (schema) return *schema + "." + name;
  return name;
}

// Each count is a subset of the one before: models with compiled SQL, those that parsed, and those
// that were qualified.
struct Counts {
  int models = 0;
  int parsed = 0;
  int qualified = 0;
};

TEST(CorpusAnalysis, EveryCompiledModelIsQualifiedOrFailsCleanly) {
  fs::path dir = fs::path(TOVEK_CORPUS_DIR) / "manifests";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  std::map<std::string, Counts> by_dialect;
  std::vector<fs::path> folders;
  for (const char* folder : {"manifests", "catalog-manifests"}) {
    // With an error code the iterator does not throw on a folder it cannot open; it comes out
    // empty and the loop adds nothing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(TOVEK_CORPUS_DIR) / folder, ec))
      folders.push_back(entry.path());
  }
  for (const auto& folder : folders) {
    fs::path file = folder / "manifest.json";
    // A folder without a manifest is passed over, but a manifest that does not load ends the test.
    if (!fs::exists(file)) continue;
    auto manifest = tovek_core::manifest::load_manifest(file);
    ASSERT_TRUE(manifest.ok()) << file;
    std::string adapter = manifest->metadata.adapter_type.value_or("");
    DialectType dialect =
        quilm_sql::dialects::dialect_from_name(adapter).value_or(DialectType::Generic);

    an::MappingSchema schema;
    // Only column names are taken from the manifest. Each type is entered as Unknown, so the
    // schema can tell which table holds a column but not its type.
    auto unknown_columns = [](const auto& columns) {
      std::vector<an::OutputColumn> list;
      for (const auto& [name, column] : columns)
        list.push_back({name, quilm_sql::expressions::DataType(
                                  quilm_sql::expressions::DataType_Unknown{})});
      return list;
    };
    // The result is dropped on purpose: a table the schema refuses is left out and the run goes
    // on.
    for (const auto& [id, node] : manifest->nodes)
      if (node.resource_type == "model" && !node.columns.empty())
        (void)schema.add_table(relation(node.database, node.schema, node.name),
                               unknown_columns(node.columns), std::nullopt);
    // A source is registered under its identifier where it has one, and under its name otherwise.
    for (const auto& [id, source] : manifest->sources)
      if (!source.columns.empty())
        (void)schema.add_table(
            relation(source.database, source.schema, source.identifier.value_or(source.name)),
            unknown_columns(source.columns), std::nullopt);

    Counts& counts = by_dialect[adapter];
    for (const auto& [id, node] : manifest->nodes) {
      if (node.resource_type != "model" || !node.compiled_code) continue;
      ++counts.models;
      auto statement = quilm_sql::parse_one(*node.compiled_code, dialect);
      // A statement that does not parse lowers the parsed count but fails nothing, as only the
      // later steps are on trial.
      if (!statement) continue;
      ++counts.parsed;
      an::Scope root(*statement);
      an::build_scope_tree(*statement, root);
      // The names qualification checks qualifiers against are the tree's own.
      auto [tree_all, tree_enclosing] = analysis_harness::tree_source_names(root);
      EXPECT_EQ(an::statement_source_names(*statement), tree_all) << id;
      EXPECT_EQ(an::enclosing_source_names(*statement), tree_enclosing) << id;
      an::QualifyColumnsOptions options;
      options.resolve_alias_references = true;
      options.expand_star_projections = true;
      options.allow_unresolved_columns = true;
      // The result is a separate tree, which leaves the statement available for the failure path.
      auto qualified = an::qualify_columns(*statement, schema, options);
      if (!qualified) {
        EXPECT_FALSE(qualified.error().message().empty()) << id;
        if (std::getenv("TOVEK_SHOW_FAILURES")) std::cout << id << ": " << qualified.error().message() << "\n";
        // Annotation also has to survive a tree that was not qualified, with no schema to help;
        // its result is not examined.
        an::annotate_types(*statement, nullptr, dialect);
        continue;
      }
      ++counts.qualified;
      an::annotate_types(*qualified, &schema, dialect);
    }
  }
  // The counts are printed, not asserted, so a fall in the qualified share shows only in the
  // output.
  for (const auto& [adapter, c] : by_dialect)
    std::cout << adapter << ": " << c.models << " models, " << c.parsed << " parsed, "
              << c.qualified << " qualified\n";
}

}  // namespace
