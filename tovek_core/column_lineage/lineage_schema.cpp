#include "tovek_core/column_lineage/lineage_schema.h"

#include <algorithm>
#include <set>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

namespace ex = quilm_sql::expressions;
using ex::Expression;
using ex::Kind;
using quilm_sql::analysis::OutputColumn;

std::vector<std::string> manifest_columns(const manifest::ColumnMap& columns) {
  std::vector<std::string> names;
  for (const auto& [name, col] : columns) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<OutputColumn> unknown_typed(const std::vector<std::string>& names) {
  std::vector<OutputColumn> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back({n, ex::DataType(ex::DataType_Unknown{})});
  return out;
}

constexpr std::string_view kSnapshotResource = "snapshot";
// The columns dbt adds to every snapshot's relation, beside those its SQL selects.
constexpr std::string_view kSnapshotMetaColumns[] = {"dbt_scd_id", "dbt_updated_at",
                                                     "dbt_valid_from", "dbt_valid_to"};

// A snapshot's relation has the columns its SQL selects and those dbt adds. Added only to
// columns that are known: with none known, the relation stays unregistered, which leaves every
// column of it open instead of only these.
std::vector<std::string> snapshot_columns(std::vector<std::string> names) {
  for (std::string_view meta : kSnapshotMetaColumns) {
    bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return quilm_sql::analysis::lowercase(n) == meta;
    });
    if (!listed) names.emplace_back(meta);
  }
  return names;
}

// Registers under every name the node's relation goes by; true when the first, its full
// relation name, was accepted.
bool register_node(MappingSchema& schema, const manifest::ManifestNode& node,
                   const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::vector<OutputColumn> cols = unknown_typed(
      node.resource_type == kSnapshotResource ? snapshot_columns(names) : names);
  std::string primary = qualified_relation_name(node.database, node.schema, node.name);
  bool ok = schema.add_table(primary, cols, std::nullopt).ok();
  for (const auto& relation : model_relation_names(node))
    if (relation != primary) (void)schema.add_table(relation, cols, std::nullopt);
  return ok;
}

bool register_source(MappingSchema& schema, const manifest::ManifestSource& src,
                     const std::vector<std::string>& names) {
  if (names.empty()) return false;
  std::vector<OutputColumn> cols = unknown_typed(names);
  const std::string& identifier = src.identifier ? *src.identifier : src.name;
  std::string primary = qualified_relation_name(src.database, src.schema, identifier);
  bool ok = schema.add_table(primary, cols, std::nullopt).ok();
  const std::string candidates[] = {
      src.schema ? *src.schema + "." + identifier : identifier,
      identifier,
      src.name,
      src.source_name + "." + src.name,
  };
  for (const auto& c : candidates)
    if (c != primary) (void)schema.add_table(c, cols, std::nullopt);
  return ok;
}

template <class NodeColumns>
std::unique_ptr<MappingSchema> build_schema(const manifest::Manifest& m,
                                            const manifest::ManifestNode& node,
                                            NodeColumns&& node_columns) {
  auto schema = std::make_unique<MappingSchema>();
  bool registered = false;
  for (const auto& id : node.depends_on.nodes) {
    if (const auto* up = m.nodes.find(id)) {
      registered = register_node(*schema, *up, node_columns(*up)) || registered;
    } else if (const auto* src = m.sources.find(id)) {
      registered = register_source(*schema, *src, manifest_columns(src->columns)) || registered;
    }
  }
  if (!registered) return nullptr;
  return schema;
}

}  // namespace

std::vector<std::string> extract_select_columns_from_expr(
    const Expression& statement, const quilm_sql::analysis::Schema* schema, DialectType dialect) {
  Expression copy = statement;
  quilm_sql::lineage::expand_cte_stars(copy, schema, dialect);
  std::vector<std::string> names;
  // A set operation is named by its first branch, as SQL names it.
  const Expression* query = &copy;
  for (;;) {
    if (query->is(Kind::Paren)) query = &query->as<ex::Paren>().this_;
    else if (query->is(Kind::Subquery)) query = &query->as<ex::Subquery>().this_;
    else if (query->is(Kind::Union)) query = &query->as<ex::Union>().left;
    else if (query->is(Kind::Intersect)) query = &query->as<ex::Intersect>().left;
    else if (query->is(Kind::Except)) query = &query->as<ex::Except>().left;
    else break;
  }
  if (!query->is(Kind::Select)) return names;
  for (const auto& wrapped : query->as<ex::Select>().expressions) {
    const Expression& item = quilm_sql::analysis::skip_annotated(wrapped);
    switch (item.kind()) {
      case Kind::Alias: names.push_back(item.as<ex::Alias>().alias.name); break;
      case Kind::Identifier: names.push_back(item.as<ex::Identifier>().name); break;
      case Kind::Column:
        if (item.as<ex::Column>().name.name != "*")
          names.push_back(item.as<ex::Column>().name.name);
        break;
      // A column named by its table's path (raw.t.a) or a field of one is named by its last part.
      case Kind::Dot: names.push_back(item.as<ex::DotAccess>().field.name); break;
      default:
        if (auto name = quilm_sql::analysis::default_output_name(item, dialect))
          names.push_back(std::move(*name));
        break;
    }
  }
  return names;
}

std::vector<std::string> infer_output_columns(std::string_view compiled_sql, DialectType dialect,
                                              const MappingSchema* schema,
                                              const Expression* parsed) {
  if (parsed) return extract_select_columns_from_expr(*parsed, schema, dialect);
  auto statement = quilm_sql::parse_one(compiled_sql, dialect);
  if (!statement.ok()) return {};
  return extract_select_columns_from_expr(*statement, schema, dialect);
}

std::vector<std::string> unite_column_names(const manifest::ColumnMap& documented,
                                            std::vector<std::string> inferred,
                                            DialectType dialect) {
  std::vector<std::string> names;
  std::set<std::string> folded;
  for (const auto& [name, col] : documented)
    if (folded.insert(fold_column_name(name, dialect)).second) names.push_back(name);
  for (auto& n : inferred)
    if (folded.insert(fold_column_name(n, dialect)).second) names.push_back(std::move(n));
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<MappingSchema> build_manifest_column_schema(const manifest::Manifest& manifest,
                                                            const manifest::ManifestNode& node) {
  return build_schema(manifest, node, [](const manifest::ManifestNode& up) {
    return manifest_columns(up.columns);
  });
}

std::unique_ptr<MappingSchema> build_lineage_schema(const manifest::Manifest& manifest,
                                                    const manifest::ManifestNode& node,
                                                    DialectType dialect, CommandMemo* memo) {
  if (memo)
    return build_schema(manifest, node, [&](const manifest::ManifestNode& up) {
      return memo->output_columns(up, nullptr);
    });
  return build_schema(manifest, node, [&](const manifest::ManifestNode& up) {
    std::vector<std::string> inferred;
    if (up.compiled_code) {
      auto inference_schema = build_manifest_column_schema(manifest, up);
      inferred = infer_output_columns(*up.compiled_code, dialect, inference_schema.get(), nullptr);
    }
    return unite_column_names(up.columns, std::move(inferred), dialect);
  });
}

}  // namespace tovek_core::column_lineage
