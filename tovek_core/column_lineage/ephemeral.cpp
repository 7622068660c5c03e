// dbt inlines an ephemeral model into the SQL of each model that reads it, as a CTE named
// `__dbt__cte__<model>` (`__dbt__CTE__` before dbt 0.20), and lists only the ephemeral model in
// `depends_on`. Traced as written, such a model's columns end at the relations the ephemeral model
// reads, with the ephemeral model lost from the path and its own upstream models never followed.
// Reading the CTE as the relation of the ephemeral model instead makes it an upstream model like
// any other: registered in the lineage schema, followed across models, shown in `model_path`.
#include <map>
#include <vector>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/child_walk.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

namespace ex = quilm_sql::expressions;
using ex::Kind;

constexpr std::string_view kEphemeralCtePrefix = "__dbt__cte__";  // compared lower-cased

// The statement's own WITH, const or not as the statement is.
template <class Statement>
auto* top_with(Statement& statement) {
  auto* w = quilm_sql::analysis::query_with(statement);
  return w && w->has_value() ? &**w : nullptr;
}

void drop_empty_with(Expression& statement) {
  auto clear = [](ex::Opt<ex::With>& w) {
    if (w.has_value() && w->ctes.empty()) w.reset();
  };
  switch (statement.kind()) {
    case Kind::Select: clear(statement.as<ex::Select>().with); break;
    case Kind::Union: clear(statement.as<ex::Union>().with); break;
    case Kind::Intersect: clear(statement.as<ex::Intersect>().with); break;
    case Kind::Except: clear(statement.as<ex::Except>().with); break;
    default: break;
  }
}

ex::Identifier identifier(const std::string& text) {
  ex::Identifier id;
  id.name = text;
  return id;
}

// CTE name (lower-cased) -> the model it inlines, of the models this one reads: only those are
// in its lineage schema.
std::map<std::string, const manifest::ManifestNode*> inlined_models(
    const ex::With& with, const manifest::Manifest& manifest, const manifest::ManifestNode& node) {
  std::map<std::string, const manifest::ManifestNode*> inlined;
  std::map<std::string, const manifest::ManifestNode*> upstream;
  for (const auto& cte : with.ctes) {
    // Most CTEs inline nothing: told apart before any copy of their name.
    std::string_view written = cte.alias.name;
    if (written.size() <= kEphemeralCtePrefix.size() ||
        !quilm_sql::analysis::ascii_iequals(written.substr(0, kEphemeralCtePrefix.size()),
                                            kEphemeralCtePrefix))
      continue;
    std::string name = quilm_sql::analysis::lowercase(cte.alias.name);
    // By lower-cased name, looked up only for a model that has such a CTE.
    if (upstream.empty())
      for (const auto& id : node.depends_on.nodes)
        if (const auto* up = manifest.nodes.find(id); up && up->resource_type == "model")
          upstream.emplace(quilm_sql::analysis::lowercase(up->name), up);
    if (auto up = upstream.find(name.substr(kEphemeralCtePrefix.size())); up != upstream.end())
      inlined.emplace(std::move(name), up->second);
  }
  return inlined;
}

}  // namespace

bool inlines_ephemeral_models(const Expression& statement, const manifest::Manifest& manifest,
                              const manifest::ManifestNode& node) {
  const ex::With* with = top_with(statement);
  return with && !inlined_models(*with, manifest, node).empty();
}

bool inline_ephemeral_models(Expression& statement, const manifest::Manifest& manifest,
                             const manifest::ManifestNode& node) {
  ex::With* with = top_with(statement);
  if (!with) return false;
  std::map<std::string, const manifest::ManifestNode*> inlined =
      inlined_models(*with, manifest, node);
  if (inlined.empty()) return false;
  std::vector<ex::Cte> kept;
  for (auto& cte : with->ctes)
    if (!inlined.count(quilm_sql::analysis::lowercase(cte.alias.name)))
      kept.push_back(std::move(cte));
  with->ctes = std::move(kept);
  drop_empty_with(statement);

  // Every reference to an inlined CTE becomes the model's relation, qualified as the model's own
  // SQL would name it (so that a CTE of the same name as the model does not capture it), under
  // the CTE's name as its alias when it had none, so that columns qualified by it still resolve.
  std::vector<Expression*> stack{&statement};
  while (!stack.empty()) {
    Expression* e = stack.back();
    stack.pop_back();
    if (e->is(Kind::Table)) {
      auto& t = e->as<ex::TableRef>();
      if (!t.schema && !t.catalog)
        if (auto m = inlined.find(quilm_sql::analysis::lowercase(t.name.name));
            m != inlined.end()) {
          const manifest::ManifestNode& up = *m->second;
          if (!t.alias.has_value()) t.alias.emplace(t.name);
          t.name = identifier(up.name);
          if (up.schema) {
            t.schema.emplace(identifier(*up.schema));
            if (up.database) t.catalog.emplace(identifier(*up.database));
          }
        }
    }
    quilm_sql::walk::for_each_child_place(*e, [&](Expression& child) { stack.push_back(&child); });
  }
  return true;
}

}  // namespace tovek_core::column_lineage
