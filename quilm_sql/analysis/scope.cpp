/*
 * Makes scopes and records the sources they can see. A child scope is branched from its parent
 * with the parent's visible CTEs, then filled by the caller through the two add functions, which
 * store a source record under its name and drop the cached column lists. The key functions name
 * derived tables that have no alias.
 */
#include "quilm_sql/analysis/scope.h"

#include <string>
#include <utility>

namespace quilm_sql::analysis {

std::string_view source_kind_name(SourceKind kind) noexcept {
  switch (kind) {
    case SourceKind::Root: return "root";
    case SourceKind::Table: return "table";
    case SourceKind::DerivedTable: return "derived_table";
    case SourceKind::Cte: return "cte";
    case SourceKind::Virtual: return "virtual";
    case SourceKind::Unknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "unknown";
}

namespace {

// A control character starts the keys of the later unaliased derived tables: no name that a
// query writes starts with one.
constexpr char kUnaliasedMark = '\x1f';

}  // namespace

std::string unaliased_derived_table_key(std::size_t n) {
  // 0 gives the empty key; 2 gives the mark followed by "2".
  if (n == 0) return std::string();
  return std::string(1, kUnaliasedMark) + std::to_string(n);
}

bool is_unaliased_derived_table_key(std::string_view key) noexcept {
  // The empty test must come first, as front() needs a character to read.
  return key.empty() || key.front() == kUnaliasedMark;
}

Scope::Scope(Expression expression) : expression(std::move(expression)) {}

Scope::Scope(SharedNode expression) : expression(std::move(expression)) {}

Scope Scope::branch_with_options(SharedNode expression, ScopeKind kind,
                                 std::optional<SourceMap> initial_sources,
                                 std::optional<SourceMap> lateral,
                                 std::optional<std::vector<std::string>> outer) const {
  Scope child(std::move(expression));
  child.kind = kind;
  if (initial_sources) child.sources = std::move(*initial_sources);
  if (lateral) child.lateral_sources = std::move(*lateral);
  // Visible CTEs do not become sources of the child: its `sources` holds just what
  // `initial_sources` brought.
  child.cte_sources = cte_sources;
  if (outer) child.outer_columns = std::move(*outer);
  // A Cte branched from a fresh root gets false, while one branched from a Subquery scope gets
  // true.
  child.can_be_correlated =
      kind == ScopeKind::Subquery || kind == ScopeKind::Virtual || can_be_correlated;
  return child;
}

Scope Scope::branch(SharedNode expression, ScopeKind kind,
                    std::vector<std::string> column_aliases) const {
  return branch_with_options(std::move(expression), kind, std::nullopt, std::nullopt,
                             std::move(column_aliases));
}

void Scope::add_cte_source(std::string name, SharedNode expression) {
  SourceInfo info;
  info.expression = std::move(expression);
  info.has_scope = true;
  info.kind = SourceKind::Cte;
  // Copied here and moved on the next line, so the order matters; both records share one node. A
  // name already present has its record replaced.
  cte_sources.insert_or_assign(name, info);
  sources.insert_or_assign(std::move(name), std::move(info));
  clear_cache();
}

void Scope::add_virtual_source(std::string name, SharedNode expression) {
  // Counted before the insertion, so the first virtual source is "_0".
  std::size_t virtuals = 0;
  for (const auto& entry : sources)
    if (entry.second.kind == SourceKind::Virtual) ++virtuals;
  SourceInfo info;
  info.expression = std::move(expression);
  info.alias = name;
  info.name = "_" + std::to_string(virtuals);
  info.has_scope = false;
  info.kind = SourceKind::Virtual;
  sources.insert_or_assign(std::move(name), std::move(info));
  clear_cache();
}

void Scope::clear_cache() {
  cached_columns.reset();
  cached_unqualified_columns.reset();
}

}  // namespace quilm_sql::analysis
