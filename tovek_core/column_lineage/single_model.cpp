#include "tovek_core/column_lineage/single_model.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/child_walk.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

namespace ex = quilm_sql::expressions;
using ex::Kind;
using quilm_sql::ColumnResolutionReason;
using quilm_sql::Error;
using quilm_sql::lineage::SourceKind;

constexpr std::string_view kModelNotFound = "model '{}' not found in manifest";
constexpr std::string_view kModelNotFoundHint =
    "Run `tovek check-manifest` to verify the manifest is up to date, then `tovek list --source "
    "manifest` "
    "to see available models (pass the same --project-dir/--manifest-path if you specified them)";
constexpr std::string_view kNoCompiledCode = "model '{}' has no compiled_code";
constexpr std::string_view kPythonModel =
    "model '{}' is a Python model: column lineage reads SQL models only";
constexpr std::string_view kPythonLanguage = "python";
constexpr std::string_view kNoCompiledCodeWhy =
    "compiled SQL is required for column lineage analysis";
constexpr std::string_view kNoCompiledCodeHint =
    "Run `dbt compile` first; use `tovek check-manifest` to verify the manifest is up to date";
constexpr std::string_view kNoColumns = "model '{}': could not determine output columns";
constexpr std::string_view kNoColumnsWhy =
    "YAML has no columns defined and SQL column inference failed";
constexpr std::string_view kNoColumnsHint =
    "Add column definitions to the model's YAML, or ensure the SQL is parseable by `tovek debug "
    "parse-sql`";
constexpr std::string_view kParseFailure = "failed to parse SQL for '{}'";
constexpr std::string_view kParseFailureHint =
    "Check the SQL with `tovek debug parse-sql`; ensure the correct --dialect is set";
constexpr std::string_view kRepeatedCteWhy = "WITH query name '{}' specified more than once";
constexpr std::string_view kRepeatedCteHint =
    "Give each CTE of the WITH clause a name of its own: the warehouse refuses the SQL as it is";
constexpr std::string_view kColumnFailed = "column '{}': {}";
constexpr std::string_view kStarHint =
    "column may be introduced via SELECT * that could not be expanded; define upstream columns in "
    "the model "
    "YAML to enable full resolution";
// A star over relations whose columns no YAML documents and no SQL tells: what it brings in
// cannot be known.
constexpr std::string_view kUnknownStarWhy =
    "SELECT * reads {}, whose columns no YAML documents and no SQL tells";
constexpr std::string_view kUnknownStarHint =
    "column may be introduced via SELECT * over {}, whose columns cannot be known; document "
    "those columns in YAML to let tovek list them";
constexpr std::string_view kUnknownStarColumnsHint =
    "Document the columns of {} in YAML to let tovek list them";
// A star over table function calls, whose columns only running them tells.
constexpr std::string_view kTableFunctionStarWhy =
    "SELECT * reads the output of {}, whose columns tovek cannot list";
constexpr std::string_view kTableFunctionStarHint =
    "Document the model's columns in its YAML, or select the columns of {} by name";
constexpr std::string_view kTableFunctionColumnHint =
    "column may be introduced via SELECT * over the output of {0}, whose columns tovek cannot "
    "list; document the model's columns in its YAML, or select the columns of {0} by name";
// A star left over a CTE or a derived table whose own columns could not be told.
constexpr std::string_view kUntoldStarWhy =
    "SELECT * reads {}, whose columns tovek could not tell from the SQL";
constexpr std::string_view kDocumentModelHint =
    "Document the model's columns in its YAML to let tovek trace them";
constexpr std::string_view kNotAQueryWhy =
    "the compiled SQL is a statement of kind '{}', not a query whose output names columns";
constexpr std::string_view kUnnamedItemsWhy =
    "tovek can give no name to the query's output items at these positions: {}";
constexpr std::string_view kEmptyOutputWhy =
    "the query's select list is empty: it outputs no column";
constexpr std::string_view kUnnamedItemsHint =
    "Give those items an alias, or document the model's columns in its YAML";
// Two reasons of one failure, in one text.
constexpr std::string_view kReasonSeparator = "; ";
constexpr std::string_view kPositionSeparator = ", ";
constexpr std::string_view kRelationQuote = "'{}'";
constexpr std::string_view kRelationSeparator = ", ";
constexpr std::string_view kCannotFindColumn = "Cannot find column '{}' in query";
constexpr std::string_view kCannotFindOrdinal = "Cannot find column at ordinal {} in query";
constexpr std::string_view kLineageFailed = "lineage failed: {}";
// The display prefixes of a parse or syntax error at line 0, column 0, and of an internal error.
constexpr std::string_view kParsePrefix = "Parse error at line 0, column 0: ";
constexpr std::string_view kSyntaxPrefix = "Syntax error at line 0, column 0: ";
constexpr std::string_view kInternalPrefix = "Internal error: ";

bool is_python_model(const manifest::ManifestNode& node) {
  return node.language && *node.language == kPythonLanguage;
}

ModelColumnLineage failed_model(std::string model, ColumnLineageError error,
                                std::uint64_t total = 0) {
  ModelColumnLineage out;
  out.model = std::move(model);
  out.total_columns = total;
  out.errors.push_back(std::move(error));
  return out;
}

const quilm_sql::error_variants::ColumnResolution* unresolved_column(const Error& e,
                                                                     std::string_view column) {
  const auto* r = e.get_if<Error::ColumnResolution>();
  if (!r) return nullptr;
  const auto* name = std::get_if<quilm_sql::ColumnResolutionTarget::Name>(&r->target.value);
  return name && name->name == column ? r : nullptr;
}

Error indeterminate(std::string_view column) {
  return Error::column_resolution(quilm_sql::ColumnResolutionTarget::name(std::string(column)),
                                  ColumnResolutionReason::Indeterminate);
}

std::string quoted_relations(const std::vector<std::string>& relations) {
  std::string out;
  for (const auto& r : relations) {
    if (!out.empty()) out += kRelationSeparator;
    out += fmt::format(kRelationQuote, r);
  }
  return out;
}

std::string listed(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += kRelationSeparator;
    out += t;
  }
  return out;
}

// The why and the hint of a model whose output columns could not be told, as precisely as the
// statement shows: what its stars read that tovek cannot list, that it is no query, or which
// items of its output have no name.
std::pair<std::string, std::optional<std::string>> no_columns_reason(
    const ColumnInferenceGap& gap) {
  // Nothing to document or rename: the model has no column.
  if (gap.empty_output) return {std::string(kEmptyOutputWhy), std::nullopt};
  std::vector<std::string> whys, hints;
  if (gap.statement_kind) {
    whys.push_back(fmt::format(kNotAQueryWhy, *gap.statement_kind));
    hints.emplace_back(kDocumentModelHint);
  }
  if (!gap.relations.empty()) {
    whys.push_back(fmt::format(kUnknownStarWhy, quoted_relations(gap.relations)));
    hints.push_back(fmt::format(kUnknownStarColumnsHint, quoted_relations(gap.relations)));
  }
  if (!gap.table_functions.empty()) {
    whys.push_back(fmt::format(kTableFunctionStarWhy, listed(gap.table_functions)));
    hints.push_back(fmt::format(kTableFunctionStarHint, listed(gap.table_functions)));
  }
  // A CTE whose star reads what is named above is untold for that reason alone.
  if (whys.empty() && !gap.derived.empty()) {
    whys.push_back(fmt::format(kUntoldStarWhy, listed(gap.derived)));
    hints.emplace_back(kDocumentModelHint);
  }
  if (!gap.unnamed_items.empty()) {
    std::string positions;
    for (std::size_t p : gap.unnamed_items) {
      if (!positions.empty()) positions += kPositionSeparator;
      positions += std::to_string(p);
    }
    whys.push_back(fmt::format(kUnnamedItemsWhy, positions));
    hints.emplace_back(kUnnamedItemsHint);
  }
  if (whys.empty()) return {std::string(kNoColumnsWhy), std::string(kNoColumnsHint)};
  std::string why, hint;
  for (std::size_t i = 0; i < whys.size(); ++i) {
    if (i) why += kReasonSeparator;
    why += whys[i];
  }
  std::set<std::string> seen;
  for (const auto& h : hints) {
    if (!seen.insert(h).second) continue;
    if (!hint.empty()) hint += kReasonSeparator;
    hint += h;
  }
  return {std::move(why), std::move(hint)};
}

// A column the schema cannot resolve is answered without it unless the schema proves the column
// missing: the YAML columns of a relation document it, they do not define it. When neither trace
// answers, the schema's error stands. A qualifier that names nothing the query reads stays an
// error: without the schema it would be read as a column of a relation the schema knows lacks it.
bool retry_without_schema(const Error& with_schema, const LineageContext& ctx) {
  if (quilm_sql::lineage::names_no_from_item(with_schema)) return false;
  const auto* r = with_schema.get_if<Error::ColumnResolution>();
  if (!r) return true;
  return !ctx.schema_proves_missing && r->reason != ColumnResolutionReason::Ambiguous;
}

// A branch of a set operation that could not answer under the schema is such a column too: the
// trace without the schema is taken when it answers every branch.
bool retry_without_schema(const base::Result<LineageNode, Error>& with_schema,
                          const LineageContext& ctx) {
  if (!with_schema.ok()) return retry_without_schema(with_schema.error(), ctx);
  const auto& gap = with_schema->incomplete;
  return gap && !ctx.schema_proves_missing && gap->reason != ColumnResolutionReason::Ambiguous;
}

// The trace to keep of one with the schema, which `retry_without_schema` let be tried again,
// and one without it.
base::Result<LineageNode, Error> kept_trace(base::Result<LineageNode, Error> with_schema,
                                            base::Result<LineageNode, Error> without) {
  if (with_schema.ok()) return without.ok() && !without->incomplete ? without : with_schema;
  if (!without.ok() && with_schema.error().kind() == Error::Kind::ColumnResolution)
    return with_schema;
  return without;
}

base::Result<LineageNode, Error> trace_prepared(const SharedPreparations::Prepared& prepared,
                                                std::string_view column) {
  if (!prepared.ok()) return base::err(prepared.error());
  return prepared->trace(column, false);
}

// What a column job is given that needed the statement its context handed over: the model is
// worked out again, with the statement kept, and the job's answer never read.
constexpr std::string_view kStatementHandedOver = "the statement went to its preparation";

Error statement_wanted(const LineageContext& ctx) {
  ctx.preparations->want_statement();
  return Error::internal(std::string(kStatementHandedOver));
}

// The trace without the schema still asks it which columns a table is known to hold.
base::Result<LineageNode, Error> run_lineage(std::string_view column, const Expression& statement,
                                             const LineageContext& ctx) {
  if (ctx.statement_handed_over) return base::err(statement_wanted(ctx));
  if (!ctx.schema) return quilm_sql::lineage::lineage(column, statement, ctx.dialect, false);
  auto with_schema =
      quilm_sql::lineage::lineage_with_schema(column, statement, *ctx.schema, ctx.dialect, false);
  if (!retry_without_schema(with_schema, ctx)) return with_schema;
  return kept_trace(std::move(with_schema),
                    trace_prepared(quilm_sql::lineage::prepare_lineage(statement, nullptr,
                                                                       ctx.dialect, ctx.schema.get()),
                                   column));
}

// The context's statement prepared without the schema, which the trace still asks (when there is
// one) what a table holds. Whichever column job asks first makes it for all of them, so every
// use asks for it the same way here.
const SharedPreparations::Prepared& shared_without_schema(const LineageContext& ctx) {
  // Without a schema the statement went to this very preparation, which is made already: the
  // statement left empty is not read.
  if (ctx.statement_handed_over && !ctx.schema)
    return ctx.preparations->get(ctx.statement, nullptr, ctx.dialect);
  if (ctx.statement_handed_over && ctx.parsed_again)
    return ctx.preparations->get_parsed_again(*ctx.parsed_again_in, *ctx.parsed_again,
                                              ctx.dialect, ctx.schema.get());
  if (ctx.statement_handed_over) {
    static const SharedPreparations::Prepared kNone =
        base::err(Error::internal(std::string(kStatementHandedOver)));
    ctx.preparations->want_statement();
    return kNone;
  }
  return ctx.preparations->get(ctx.statement, nullptr, ctx.dialect, ctx.schema.get());
}

// run_lineage of the context's own statement, through the preparations its columns share.
base::Result<LineageNode, Error> run_shared_lineage(std::string_view column,
                                                    const LineageContext& ctx) {
  // One result returned on every path: the tree of nearly every column is handed back where the
  // trace made it, never moved.
  base::Result<LineageNode, Error> traced = trace_prepared(
      ctx.schema ? ctx.preparations->get(ctx.statement, ctx.schema.get(), ctx.dialect)
                 : shared_without_schema(ctx),
      column);
  if (ctx.schema && retry_without_schema(traced, ctx))
    traced = kept_trace(std::move(traced), trace_prepared(shared_without_schema(ctx), column));
  return traced;
}

// The column a node stands for: the column of the node whose reference led to it when that
// node is a qualified one, else its own name. A view of the nodes' own strings: the walk asks
// it of every node of the tree.
std::string_view column_part(const LineageNode& node, const LineageNode* parent) {
  const std::string& ref = node.reference_node_name;
  if (parent && parent->name == ref) {
    quilm_sql::lineage::NodeNamePartViews parts = quilm_sql::lineage::node_name_part_views(*parent);
    return parts.table ? parts.column : std::string_view(node.name);
  }
  std::size_t dot = ref.rfind('.');
  if (dot != std::string::npos) return std::string_view(ref).substr(dot + 1);
  return node.name;
}

// The engine hands back a node's source query as written, with its stars still in place even when
// the schema expanded them during qualification. A star over a table whose columns the schema
// lists, one of them this column, was expanded and hides nothing.
bool schema_expands_star_for(const quilm_sql::analysis::Schema* schema, const Expression& source,
                             std::string_view part, DialectType dialect) {
  if (!schema || !source.is(Kind::Select)) return false;
  const auto& select = source.as<ex::Select>();
  if (!select.from) return false;
  std::string folded = fold_column_name(part, dialect);
  for (const auto& item : select.from->expressions) {
    if (!item.is(Kind::Table)) continue;
    auto columns = schema->column_names(table_path(item.as<ex::TableRef>()));
    if (!columns.ok()) continue;
    for (const auto& c : *columns)
      if (fold_column_name(c, dialect) == folded) return true;
  }
  return false;
}

// A star over nothing but a call reading stored data (`select * from read_parquet('f')`) hides
// no other source: whatever column is read through it is one of that call's, whose columns no
// schema lists.
bool star_over_stored_data(const Expression& source) {
  if (!source.is(Kind::Select)) return false;
  const auto& select = source.as<ex::Select>();
  if (!select.from || select.from->expressions.size() != 1 || !select.joins.empty() ||
      !select.lateral_views.empty())
    return false;
  const Expression* item = &select.from->expressions.front();
  if (item->is(Kind::Alias)) item = &item->as<ex::Alias>().this_;
  return quilm_sql::lineage::stored_data_relation(*item).has_value();
}

// Whether every branch of the set operation `node` reads answered the column: a branch whose star
// hides the column's position answers it by the name the star passes, so none was left out.
// `count`: set_operation_branch_count of its source.
bool every_branch_answered(const LineageNode& node, std::size_t count) {
  if (count == 0) return false;
  std::set<std::size_t> answered;
  for (const auto& child : node.downstream)
    if (child.set_branch) answered.insert(child.set_branch->ordinal);
  return answered.size() >= count;
}

bool every_branch_answered(const LineageNode& node) {
  return every_branch_answered(node, set_operation_branch_count(node.source));
}

// The node of the set operation a traced column comes from: the root, or the one node below each
// plain star wrapper around it; none when there is no such node.
const LineageNode* set_operation_node(const LineageNode& root) {
  const LineageNode* at = &root;
  while (at != nullptr && set_operation_branch_count(at->source) == 0)
    at = at->downstream.size() == 1 ? &at->downstream.front() : nullptr;
  return at;
}

// A list of children shared by several nodes of a tree (a subtree read again), by what the walk
// of its children reads of the node holding it: its name, expression and source query. Such a
// list found to reach no hidden star is not walked again.
using ClearedList = std::tuple<const void*, std::string_view, const void*, const void*>;

// The lists found to reach no hidden star. A column's tree most often has a handful: those are
// looked along, addresses first, and a sorted set is made only once there are many.
class ClearedLists {
 public:
  bool contains(const ClearedList& list) const {
    if (!many_.empty()) return many_.count(list) != 0;
    return std::any_of(few_.begin(), few_.end(), [&](const ClearedList& kept) {
      return std::get<0>(kept) == std::get<0>(list) && std::get<2>(kept) == std::get<2>(list) &&
             std::get<3>(kept) == std::get<3>(list) && std::get<1>(kept) == std::get<1>(list);
    });
  }
  void add(const ClearedList& list) {
    if (!many_.empty()) {
      many_.insert(list);
    } else if (few_.size() < kLookedAlong) {
      few_.push_back(list);
    } else {
      many_.insert(few_.begin(), few_.end());
      many_.insert(list);
      few_.clear();
    }
  }

 private:
  static constexpr std::size_t kLookedAlong = 16;
  std::vector<ClearedList> few_;
  std::set<ClearedList> many_;
};

// Lineage trees are as deep as the query's nesting, which the parser bounds. `answered` when
// the node is a branch of a set operation whose branches all answered the column.
bool reaches_unexpanded_star_below(const LineageContext& ctx, const LineageNode& node,
                                   const LineageNode* parent, bool answered,
                                   ClearedLists& cleared) {
  const bool unresolved_kind =
      node.source_kind == SourceKind::Root || node.source_kind == SourceKind::Unknown;
  const NodeSourceShape shape = node_source_shape(node.source, unresolved_kind);
  // A leaf has no branch that answered.
  const bool branches_answered =
      !node.downstream.empty() && every_branch_answered(node, shape.set_branches);
  // The column a node stands for is worked out only for a source that may hide one.
  if (!answered && !branches_answered && shape.may_hide) {
    const std::string_view part = column_part(node, parent);
    if (part != "*" &&
        hides_column_behind_star(ctx.projection_knowledge, node.source, part, unresolved_kind) &&
        !schema_expands_star_for(ctx.schema.get(), node.source, part, ctx.dialect) &&
        !star_over_stored_data(node.source))
      return true;
  }
  std::optional<ClearedList> list;
  if (node.downstream.shared()) {
    list.emplace(node.downstream.identity(), node.name, &node.expression.get(), &node.source.get());
    if (cleared.contains(*list)) return false;
  }
  for (const auto& child : node.downstream)
    if (reaches_unexpanded_star_below(ctx, child, &node, branches_answered && child.set_branch,
                                      cleared))
      return true;
  if (list) cleared.add(*list);
  return false;
}

bool reaches_unexpanded_star(const LineageContext& ctx, const LineageNode& node) {
  // Every node the walk asks of reads a block of the statement, none of which has a star.
  if (ctx.star_free) return false;
  ClearedLists cleared;
  return reaches_unexpanded_star_below(ctx, node, nullptr, false, cleared);
}

// A column read through many paths lists its sources many times over: the order is sorted as
// positions, and each source moved once, into its place, when it is not a repeat.
void sort_sources(std::vector<ColumnSource>& sources) {
  if (sources.size() < 2) return;
  std::vector<std::uint32_t> order(sources.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const ColumnSource& x = sources[a];
    const ColumnSource& y = sources[b];
    if (int c = x.table.compare(y.table); c != 0) return c < 0;
    return x.column < y.column;
  });
  std::vector<ColumnSource> sorted;
  for (std::uint32_t i : order)
    if (sorted.empty() || !(sorted.back() == sources[i])) sorted.push_back(std::move(sources[i]));
  sources = std::move(sorted);
}

bool reads_a_column(const Expression& e) {
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* cur = stack.back();
    stack.pop_back();
    if (cur->is(Kind::Column) || cur->is(Kind::Star)) return true;
    quilm_sql::walk::append_children(*cur, stack);
  }
  return false;
}

// A leaf in a CTE or a derived table that reads no column is a value the query makes itself (a
// literal, a constant expression): like a literal of the top query, it has no table.
bool made_by_the_query(const LineageNode& leaf) {
  return (leaf.source_kind == SourceKind::Cte || leaf.source_kind == SourceKind::DerivedTable) &&
         !reads_a_column(leaf.expression);
}

// A FROM item that is a function call (`generate_series(1, 10)`, `read_csv('x.csv')`) makes the
// values of its columns: they come from no relation, and the item's alias is no table either.
bool made_by_a_table_function(const LineageNode& leaf) {
  const Expression* source = &leaf.source.get();
  if (source->is(Kind::Alias)) source = &source->as<ex::Alias>().this_;
  switch (source->kind()) {
    case Kind::Table:
    case Kind::Select:
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
    case Kind::Subquery:
    case Kind::Values:
    case Kind::Paren:
      return false;
    default:
      return leaf.source_kind == SourceKind::Unknown;
  }
}

// The sources of a tree's leaves, each once, sorted: the trace repeats a subtree wherever a
// column is read again, so most leaves repeat one already seen, which is told from views of
// the leaf's own names before any string is made.
// The table and column a leaf names as a source, as views of its own strings.
std::pair<std::string_view, std::string_view> leaf_source(const LineageNode& leaf) {
  quilm_sql::lineage::NodeNamePartViews parts = quilm_sql::lineage::node_name_part_views(leaf);
  std::string_view table;
  // A column of a FROM item that reads no column is a value the item makes: a literal.
  if (leaf.source_kind != SourceKind::Virtual && !made_by_the_query(leaf) &&
      !made_by_a_table_function(leaf))
    table = parts.table && leaf.source_name.empty() ? *parts.table
                                                    : std::string_view(leaf.source_name);
  return {table, parts.column};
}

void collect_leaf_sources(const LineageNode& root, std::vector<ColumnSource>& out) {
  // Most columns come from one source through a chain of nodes: its one leaf is the answer.
  const LineageNode* chain = &root;
  while (chain->downstream.size() == 1) chain = &chain->downstream.front();
  if (chain->downstream.empty()) {
    auto [table, column] = leaf_source(*chain);
    out.push_back(ColumnSource{std::string(table), std::string(column), {}});
    return;
  }
  using Key = std::pair<std::string_view, std::string_view>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      const std::size_t t = std::hash<std::string_view>{}(k.first);
      return t ^ (std::hash<std::string_view>{}(k.second) + 0x9e3779b97f4a7c15ULL + (t << 6) + (t >> 2));
    }
  };
  // Most columns have a handful of distinct leaves and no shared list: those are told apart by
  // a look along what was found, and a hashed set is made only once there are many.
  constexpr std::size_t kLookedAlong = 16;
  // Scratch kept on the thread: every column of every model is walked here.
  thread_local std::vector<const LineageNode*> stack;
  thread_local std::vector<Key> distinct;
  thread_local std::vector<const void*> read_lists;
  stack.clear();
  distinct.clear();
  read_lists.clear();
  std::unordered_set<Key, KeyHash> seen;
  std::unordered_set<const void*> read_set;
  auto first_time = [](auto& found, auto& set, const auto& key) {
    if (found.size() < kLookedAlong) {
      if (std::find(found.begin(), found.end(), key) != found.end()) return false;
      found.push_back(key);
      return true;
    }
    if (set.empty()) set.insert(found.begin(), found.end());
    if (!set.insert(key).second) return false;
    found.push_back(key);
    return true;
  };
  stack.push_back(&root);
  while (!stack.empty()) {
    const LineageNode* node = stack.back();
    stack.pop_back();
    if (!node->downstream.empty()) {
      // A list of children that several nodes of the tree share (a subtree read again) has its
      // leaves gathered once.
      if (node->downstream.shared() &&
          !first_time(read_lists, read_set, node->downstream.identity()))
        continue;
      for (auto it = node->downstream.rbegin(); it != node->downstream.rend(); ++it)
        stack.push_back(&*it);
      continue;
    }
    first_time(distinct, seen, leaf_source(*node));
  }
  std::sort(distinct.begin(), distinct.end());
  out.reserve(out.size() + distinct.size());
  for (const auto& [table, column] : distinct)
    out.push_back(ColumnSource{std::string(table), std::string(column), {}});
}

}  // namespace

// ---- tracing one column

TransformationType classify_transformation(const LineageNode& node) {
  const Expression* e = &node.expression.get();
  // A comment beside the item leaves an Annotated wrapper, which changes nothing of the value.
  while (e->is(Kind::Alias) || e->is(Kind::Annotated))
    e = e->is(Kind::Alias) ? &e->as<ex::Alias>().this_ : &e->as<ex::Annotated>().this_;
  switch (e->kind()) {
    // A field of a column: the field's own value where the query builds the struct (a CTE's or
    // a derived table's item), a part of a stored value where the column is a relation's.
    case Kind::Dot:
      if (!e->as<ex::DotAccess>().this_.is(Kind::Column) || node.downstream.empty())
        return TransformationType::Unknown;
      for (const auto& child : node.downstream)
        if (child.downstream.empty()) return TransformationType::Unknown;
      [[fallthrough]];
    case Kind::Identifier:
    case Kind::Column:
      for (const auto& child : node.downstream) {
        TransformationType t = classify_transformation(child);
        if (t != TransformationType::Direct) return t;
      }
      return TransformationType::Direct;
    case Kind::Cast:
    case Kind::CastToStrType:  // ClickHouse's CAST(x, 'T'), the type given as an expression
      return TransformationType::Cast;
    case Kind::Case: return TransformationType::Conditional;
    case Kind::Add:
    case Kind::Sub:
    case Kind::Mul:
    case Kind::Div:
    case Kind::Concat:
    case Kind::Function:
    case Kind::Upper: case Kind::Lower: case Kind::Length: case Kind::Coalesce: case Kind::NullIf:
    case Kind::Anonymous:
      return TransformationType::Expression;
    case Kind::Count: case Kind::Sum: case Kind::Avg: case Kind::Min: case Kind::Max:
      return TransformationType::Aggregation;
    default: return TransformationType::Unknown;
  }
}

TracedColumn extract_leaf_sources(const LineageNode& node) {
  TracedColumn out;
  out.transformation = classify_transformation(node);
  collect_leaf_sources(node, out.sources);
  return out;
}

TracedColumn merge_lineage_results(TracedColumn accumulated, TracedColumn other) {
  if (accumulated.transformation == TransformationType::Direct &&
      other.transformation != TransformationType::Direct)
    accumulated.transformation = other.transformation;
  for (auto& s : other.sources) accumulated.sources.push_back(std::move(s));
  sort_sources(accumulated.sources);
  return accumulated;
}

std::string lineage_error_message(const Error& error) {
  std::string base;
  if (const auto* r = error.get_if<Error::ColumnResolution>()) {
    if (const auto* name = std::get_if<quilm_sql::ColumnResolutionTarget::Name>(&r->target.value))
      base = fmt::format(kCannotFindColumn, name->name);
    else
      base = fmt::format(
          kCannotFindOrdinal,
          std::get<quilm_sql::ColumnResolutionTarget::Ordinal>(r->target.value).ordinal);
  } else {
    base = error.to_string();
  }
  for (std::string_view prefix : {kParsePrefix, kSyntaxPrefix, kInternalPrefix})
    if (std::string_view(base).substr(0, prefix.size()) == prefix)
      return fmt::format(kLineageFailed, std::string_view(base).substr(prefix.size()));
  return base;
}

base::Result<LineageContext, std::string> prepare_lineage_context(
    std::string_view compiled_sql, const manifest::Manifest& manifest,
    const manifest::ManifestNode& node, DialectType dialect, const Expression* parsed,
    CommandMemo* memo) {
  if (parsed) return prepare_lineage_context(Expression(*parsed), manifest, node, dialect, memo);
  auto statement = parse_model_sql(compiled_sql, dialect);
  if (!statement.ok()) return base::err(statement.error().to_string());
  return prepare_lineage_context(std::move(*statement), manifest, node, dialect, memo);
}

LineageContext prepare_lineage_context(Expression statement, const manifest::Manifest& manifest,
                                       const manifest::ManifestNode& node, DialectType dialect,
                                       CommandMemo* memo, bool stars_spelled) {
  LineageContext ctx;
  ctx.dialect = dialect;
  ctx.statement = std::move(statement);
  inline_ephemeral_models(ctx.statement, manifest, node);
  std::optional<CommandMemo> own;
  if (!memo) memo = &own.emplace(manifest, dialect);
  ctx.schema = lineage_schema_for_trace(manifest, node, dialect, *memo, &ctx.statement);
  ctx.schema_proves_missing = upstream_columns_complete(manifest, node, *memo, &ctx.statement);
  // Stars over relations known only in part stay for the trace to read through: spelt out as
  // their YAML columns they would hide the others.
  // The inference of the model's columns, just before on this thread, read the same statement.
  std::optional<bool> stars = kept_stars_to_spell(node, *memo);
  // Found by the inference to hold no star at all: then neither does the statement here, the same
  // one, which nothing spells out.
  const bool starless = kept_holds_nothing_to_spell(node, *memo);
  if (stars_spelled || (stars ? *stars : contains_star_to_spell(ctx.statement))) {
    // The inference spelled the same statement out over the same schema already: the one
    // handed over, or a copy of it it kept.
    std::optional<Expression> spelled;
    if (!stars_spelled) spelled = take_spelled_statement(node, *memo);
    const bool by_inference = stars_spelled || spelled;
    if (spelled) {
      ctx.statement = std::move(*spelled);
    } else if (!stars_spelled) {
      const MappingSchema* star_schema = nullptr;
      std::unique_ptr<MappingSchema> owned = star_expansion_schema_for_trace(
          manifest, node, *memo, &ctx.statement, ctx.schema.get(), star_schema);
      quilm_sql::lineage::expand_cte_stars(ctx.statement, star_schema, dialect);
    }
    if (!node.columns.empty()) {
      std::vector<std::string> documented;
      for (const auto& [name, column] : node.columns) documented.push_back(name);
      spell_out_first_branch_star(ctx.statement, documented, ctx.schema.get(), dialect);
    }
    if (by_inference) {
      // Spelled out over the columns the inference knows, most statements hold no star left
      // anywhere, which leaves none in a SELECT's list either: one walk of them tells both.
      const bool none = holds_no_star(ctx.statement);
      ctx.select_star = !none && contains_select_star(ctx.statement);
      ctx.star_free = !ctx.select_star && (starless || none);
    } else {
      // The trace's own expansion leaves stars over relations known in part more often.
      ctx.select_star = contains_select_star(ctx.statement);
      ctx.star_free = !ctx.select_star && (starless || holds_no_star(ctx.statement));
    }
  } else {
    ctx.star_free = starless || holds_no_star(ctx.statement);
    ctx.only_inlined = true;
  }
  forget_kept_schemas();
  // Read only by the walk for a star a trace went through, which a statement without one spares.
  if (!ctx.star_free)
    ctx.projection_knowledge = build_projection_knowledge_cache(ctx.statement, dialect);
  return ctx;
}

const SharedPreparations::Prepared& SharedPreparations::get(
    const Expression& statement, const quilm_sql::analysis::Schema* schema, DialectType dialect,
    const quilm_sql::analysis::Schema* tables) {
  std::once_flag& once = schema ? with_schema_once_ : without_schema_once_;
  std::optional<Prepared>& slot = schema ? with_schema_ : without_schema_;
  std::call_once(once, [&] {
    // A qualifier naming nothing the statement reads fails the column that reads it, not every
    // column of the statement: the trace without the schema would find the others' sources
    // ambiguous between the sides of a join the schema tells apart. The answers read the names
    // and sources of the nodes alone, never their types: the statement is left untyped, and a
    // ClickHouse item that reads another's alias inside a call is not spelled out there.
    slot.emplace(quilm_sql::lineage::prepare_lineage(statement, schema, dialect, tables,
                                                     schema != nullptr, false, true));
  });
  return *slot;
}

void SharedPreparations::take(Expression statement, const quilm_sql::analysis::Schema* schema,
                              DialectType dialect) {
  std::once_flag& once = schema ? with_schema_once_ : without_schema_once_;
  std::optional<Prepared>& slot = schema ? with_schema_ : without_schema_;
  std::call_once(once, [&] {
    // Made as `get` makes it, with no other schema for the trace to ask.
    slot.emplace(quilm_sql::lineage::prepare_lineage(std::move(statement), schema, dialect,
                                                     nullptr, schema != nullptr, false, true));
  });
}

const SharedPreparations::Prepared& SharedPreparations::get_parsed_again(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, DialectType dialect,
    const quilm_sql::analysis::Schema* tables) {
  std::call_once(without_schema_once_, [&] {
    // It parsed once already, to the same statement.
    auto statement = parse_model_sql(*node.compiled_code, dialect);
    if (!statement.ok()) {
      without_schema_.emplace(base::err(std::move(statement).error()));
      return;
    }
    inline_ephemeral_models(*statement, manifest, node);
    // Made as `get` makes it.
    without_schema_.emplace(quilm_sql::lineage::prepare_lineage(
        std::move(*statement), nullptr, dialect, tables, false, false, true));
  });
  return *without_schema_;
}

namespace {

// The query a statement's lineage is traced from, as the engine finds it (a view's, an insert's
// or a CREATE TABLE's query, through parentheses and comments); none when it is no SELECT.
const ex::Select* root_select(const Expression& statement) {
  const Expression* e = &statement;
  while (true) {
    if (e->is(Kind::Prepare)) e = &e->as<ex::PrepareStatement>().statement;
    else if (e->is(Kind::CreateView)) e = &e->as<ex::CreateView>().query;
    else if (e->is(Kind::Insert) && e->as<ex::Insert>().query) e = &*e->as<ex::Insert>().query;
    else if (e->is(Kind::CreateTable) && e->as<ex::CreateTable>().as_select)
      e = &*e->as<ex::CreateTable>().as_select;
    else if (e->is(Kind::Paren)) e = &e->as<ex::Paren>().this_;
    else if (e->is(Kind::Subquery)) e = &e->as<ex::Subquery>().this_;
    else if (e->is(Kind::Annotated)) e = &e->as<ex::Annotated>().this_;
    else break;
  }
  return e->get_if<ex::Select>();
}

// Whether the root's items are named whatever the FROM items below them hold: no star or struct
// spread (which the star passes rewrite or expand), and in ClickHouse no `x.y` (named after a
// FROM item's column "x.y" when one has it).
bool names_own_columns(const ex::Select& root, DialectType dialect) {
  for (const Expression& raw : root.expressions) {
    const Expression& item = quilm_sql::analysis::skip_annotated(raw);
    if (quilm_sql::lineage::is_wildcard_item(item) ||
        quilm_sql::lineage::is_struct_spread_item(item))
      return false;
    if (dialect == DialectType::ClickHouse &&
        (item.is(Kind::Dot) || (item.is(Kind::Column) && item.as<ex::Column>().table)))
      return false;
  }
  return true;
}

}  // namespace

bool ModelColumnsWork::root_lacks(std::string_view column) {
  const LineageContext& ctx = context_;
  std::call_once(plain_root_once_, [&] {
    const ex::Select* root = root_select(ctx.statement);
    plain_root_ = root && names_own_columns(*root, ctx.dialect);
  });
  if (!plain_root_) return false;
  auto lacks = [&](const SharedPreparations::Prepared& p) {
    return p.ok() && p->root_lacks(column);
  };
  return lacks(shared_without_schema(ctx)) &&
         (!ctx.schema ||
          lacks(ctx.preparations->get(ctx.statement, ctx.schema.get(), ctx.dialect)));
}

base::Result<TracedColumn, Error> trace_column(std::string_view column, const LineageContext& ctx) {
  return trace_column(column, ctx, nullptr);
}

base::Result<TracedColumn, Error> trace_column(std::string_view column, const LineageContext& ctx,
                                               ModelColumnsWork* shared) {
  // Most columns leave the statement as it is, and those share one preparation of it.
  Expression rewritten;
  // Only a star's REPLACE or RENAME entry is rewritten: without a star there is none.
  bool changed = ctx.select_star && star_rewrite_applies(ctx.statement, column, ctx.dialect);
  if (changed) {
    rewritten = ctx.statement;
    rewrite_star_for_column(rewritten, column, ctx.dialect);
  }
  const Expression& working = changed ? rewritten : ctx.statement;
  auto tree = changed ? run_lineage(column, working, ctx) : run_shared_lineage(column, ctx);
  // A column behind stars that each read one FROM item is that item's column: traced again with
  // those stars replaced by the column itself, or, when it is read under other names further
  // in, by the names the first trace read through them.
  auto through_single_item_stars = [&](const LineageNode* read) -> std::optional<TracedColumn> {
    // Only stars are passed: without one there is nothing to copy the statement for, nor to
    // prepare it without the schema for root_lacks.
    if (ctx.star_free) return std::nullopt;
    // Stars below a root that names its own columns bring it none it lacks: the trace would
    // fail at the root again.
    if (shared && !changed && shared->root_lacks(column)) return std::nullopt;
    Expression passed = working;
    if (!(read ? pass_single_item_stars_as_read(passed, *read, ctx.dialect)
               : pass_single_item_stars(passed, column, ctx.dialect)))
      return std::nullopt;
    auto t = run_lineage(column, passed, ctx);
    if (!t.ok() || reaches_unexpanded_star(ctx, *t)) return std::nullopt;
    return extract_leaf_sources(*t);
  };
  // Each branch of a set operation traced at the column's position, a star branch by the
  // column's name; nothing when a branch does not answer, whose sources would be lost unsaid.
  auto through_positions =
      [&](const std::vector<std::pair<const Expression*, std::string>>& candidates)
      -> std::optional<TracedColumn> {
    std::optional<TracedColumn> accumulated;
    for (const auto& [branch, name] : candidates) {
      auto t = run_lineage(name, *branch, ctx);
      if (!t.ok() || reaches_unexpanded_star(ctx, *t)) {
        // A branch on its own lines up with nothing: its star passes the name through.
        if (ctx.star_free) return std::nullopt;
        Expression passed = *branch;
        if (!pass_single_item_stars(passed, name, ctx.dialect)) return std::nullopt;
        t = run_lineage(name, passed, ctx);
        if (!t.ok() || reaches_unexpanded_star(ctx, *t)) return std::nullopt;
      }
      TracedColumn traced = extract_leaf_sources(*t);
      accumulated = accumulated ? merge_lineage_results(std::move(*accumulated), std::move(traced))
                                : std::move(traced);
    }
    return accumulated;
  };
  if (tree.ok()) {
    if (!reaches_unexpanded_star(ctx, *tree)) {
      // The trace lines branches up by position, and a branch whose star stands at or before
      // the column's position has none it can tell: it is left out of the tree without a
      // sign. Such a branch passes the column by its name. Where every branch answered (the
      // schema spelled the stars out), the positions are the trace's own.
      bool star_branch = false;
      // A statement handed over was no set operation.
      auto candidates = ctx.statement_handed_over
                            ? std::nullopt
                            : positional_candidates(working, column, ctx.dialect, &star_branch);
      TracedColumn traced = extract_leaf_sources(*tree);
      if (tree->incomplete)
        traced.incomplete =
            Error::column_resolution(tree->incomplete->target, tree->incomplete->reason);
      if (candidates && star_branch) {
        const LineageNode* set_operation = set_operation_node(*tree);
        if (!(set_operation != nullptr && every_branch_answered(*set_operation)))
          if (auto positioned = through_positions(*candidates))
            traced.sources = std::move(positioned->sources);
      }
      return traced;
    }
    if (auto passed = through_single_item_stars(nullptr)) return std::move(*passed);
    if (auto passed = through_single_item_stars(&*tree)) return std::move(*passed);
    return base::err(indeterminate(column));
  }
  Error e = std::move(tree).error();
  if (const auto* r = unresolved_column(e, column);
      r && r->reason == ColumnResolutionReason::NotFound && ctx.select_star)
    e = indeterminate(column);
  const auto* r = unresolved_column(e, column);
  if (!r || r->reason == ColumnResolutionReason::Ambiguous) return base::err(std::move(e));
  if (auto passed = through_single_item_stars(nullptr)) return std::move(*passed);
  auto candidates = ctx.statement_handed_over
                        ? std::nullopt
                        : positional_candidates(working, column, ctx.dialect);
  if (!candidates) return base::err(std::move(e));
  if (auto positioned = through_positions(*candidates)) return std::move(*positioned);
  return base::err(std::move(e));
}

// ---- one model

base::Result<Expression, Error> parse_model_sql(std::string_view sql, DialectType dialect) {
  auto statement = quilm_sql::parse_one(sql, dialect);
  if (statement.ok()) quilm_sql::analysis::read_output_names(*statement, dialect);
  return statement;
}

namespace {

// Keyed by the SQL text as well as the node (stamp_kept_model_text): a node of a manifest read
// again may stand where one of the manifest before it stood.
struct KeptStatement {
  const manifest::ManifestNode* node = nullptr;
  DialectType dialect = DialectType::Generic;
  std::uint64_t text = 0;
  std::optional<Expression> statement;
  std::uint64_t spelled_for = 0;  // the serial of the memo whose known columns its stars are
                                  // spelled over; 0: not spelled
  bool no_repeated_cte = false;
};

KeptStatement& kept_statement() {
  thread_local KeptStatement kept;
  return kept;
}

bool kept_for(const KeptStatement& kept, const manifest::ManifestNode& node) {
  return kept.node == &node && kept_model_text_is(kept.text, node);
}

}  // namespace

void keep_parsed_model_sql(const manifest::ManifestNode& node, DialectType dialect,
                           Expression statement, const CommandMemo* spelled_for,
                           bool no_repeated_cte) {
  if (!node.compiled_code) return;
  KeptStatement& kept = kept_statement();
  kept.statement.reset();
  kept.node = &node;
  kept.dialect = dialect;
  kept.text = stamp_kept_model_text(node);
  kept.statement = std::move(statement);
  kept.spelled_for = spelled_for ? spelled_for->serial() : 0;
  kept.no_repeated_cte = no_repeated_cte;
}

std::optional<Expression> take_parsed_model_sql(const manifest::ManifestNode& node,
                                                DialectType dialect, const CommandMemo* memo,
                                                bool* spelled, bool* no_repeated_cte) {
  KeptStatement& kept = kept_statement();
  if (!kept.statement || !kept_for(kept, node) || kept.dialect != dialect ||
      (kept.spelled_for != 0 && (memo == nullptr || kept.spelled_for != memo->serial())))
    return std::nullopt;
  if (spelled) *spelled = kept.spelled_for != 0;
  if (no_repeated_cte) *no_repeated_cte = kept.no_repeated_cte;
  std::optional<Expression> out = std::move(kept.statement);
  kept.statement.reset();
  kept.spelled_for = 0;
  kept.no_repeated_cte = false;
  return out;
}

ModelColumnLineage model_not_found_result(std::string_view model_name) {
  return failed_model(std::string(model_name), {ColumnLineageErrorKind::ModelNotFound,
                                                fmt::format(kModelNotFound, model_name),
                                                std::nullopt, std::string(kModelNotFoundHint)});
}

namespace {

struct ColumnLineageEntryOrError {
  std::optional<ColumnLineageEntry> entry;
  std::optional<ColumnLineageError> error;
  // The error's hint is what the stars left over read (unknown_star_hint): told once every
  // column is traced, of the statement no trace reads any more.
  bool star_hint = false;
};

// The hint of a column a star left over may bring in: what that star reads, when it is known.
std::string unknown_star_hint(const UnknownStarReads& reads) {
  std::string hint;
  if (!reads.relations.empty())
    hint = fmt::format(kUnknownStarHint, quoted_relations(reads.relations));
  if (!reads.table_functions.empty()) {
    if (!hint.empty()) hint += kReasonSeparator;
    hint += fmt::format(kTableFunctionColumnHint, listed(reads.table_functions));
  }
  return hint.empty() ? std::string(kStarHint) : hint;
}

ColumnLineageEntryOrError trace_one_column(const LineageContext& ctx, bool select_star,
                                           std::string_view column, ModelColumnsWork* shared) {
  auto traced = trace_column(column, ctx, shared);
  if (traced.ok()) {
    // Answered in part: what the answering branches tell, and the failed branch's error beside.
    std::optional<ColumnLineageError> gap;
    if (traced->incomplete)
      gap = ColumnLineageError{ColumnLineageErrorKind::ColumnNotFound,
                               fmt::format(kColumnFailed, column,
                                           lineage_error_message(*traced->incomplete)),
                               std::nullopt, std::nullopt};
    return {ColumnLineageEntry{std::string(column), traced->transformation,
                               std::move(traced->sources)},
            std::move(gap)};
  }
  const Error& e = traced.error();
  bool star_hint = false;
  if (select_star)
    if (const auto* r = e.get_if<Error::ColumnResolution>();
        r && r->reason == ColumnResolutionReason::Indeterminate)
      star_hint = true;
  return {{},
          ColumnLineageError{ColumnLineageErrorKind::ColumnNotFound,
                             fmt::format(kColumnFailed, column, lineage_error_message(e)),
                             std::nullopt, std::nullopt},
          star_hint};
}

}  // namespace

ModelColumnLineage compute_column_lineage_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, DialectType dialect,
    const std::optional<std::filesystem::path>& manifest_path, ColumnLineageCache& cache) {
  bool ambiguous = false;
  return single_model_lineage(cache.command_memo(manifest, dialect), manifest, model_name, dialect,
                              manifest_path, cache, ambiguous);
}

namespace {

// How a model's columns are traced: together, sharing what they learn of the statement, or each
// on its own as a call for one column does.
enum class ColumnTracing { Together, OneByOne };

// Whether the context's statement, once prepared with the schema (without one when there is
// none), is read by no trace again, so that it may go to that preparation instead of being
// copied for it: the schema, when there is one, proves a column it cannot resolve missing (no
// trace without it is tried), no star is there to rewrite, pass or tell of, and no set operation
// lines its branches up by position. A trace that fails under the schema otherwise than by not
// resolving the column is still tried without it: that one finds the statement handed over
// (SharedPreparations::want_statement).
bool reads_statement_once(const LineageContext& ctx) {
  return (!ctx.schema || ctx.schema_proves_missing) && ctx.star_free &&
         !lines_up_by_position(ctx.statement);
}

// Whether the statement of a context made of the model's SQL as parsed may go to its
// preparation with the schema though a trace may still want it prepared without (the schema does
// not prove a column it cannot resolve missing): nothing but the inlining changed it, so that
// preparation may parse the SQL again, and no trace reads it otherwise, as none reads a statement
// with no star and no set operation lining its branches up by position. Most such models never
// want the preparation without the schema, and the copy of the statement it is made of is spared.
bool parses_again_without_schema(const LineageContext& ctx) {
  return ctx.schema && !ctx.schema_proves_missing && ctx.only_inlined && ctx.star_free &&
         !lines_up_by_position(ctx.statement);
}

// The lineage of a model with compiled SQL worked out afresh; cacheable unless its columns could
// not be told or its SQL could not be prepared. `hand_over`: the statement may go to its
// preparation (reads_statement_once, parses_again_without_schema).
ComputedModel fresh_model_lineage(CommandMemo& memo, const manifest::Manifest& manifest,
                                  const manifest::ManifestNode& node, DialectType dialect,
                                  ColumnTracing tracing, bool hand_over = true) {
  const std::string& sql = *node.compiled_code;
  const std::string name = model_display_name(node);
  // Kept by the inference of its columns, perhaps with its stars spelled out already.
  bool spelled = false, no_repeated_cte = false;
  auto parsed = [&]() -> base::Result<Expression, Error> {
    if (auto kept = take_parsed_model_sql(node, dialect, &memo, &spelled, &no_repeated_cte))
      return std::move(*kept);
    return parse_model_sql(sql, dialect);
  }();
  // SQL that does not parse is reported so, with the engine's position, whatever the YAML
  // documents: the columns it documents cannot be traced through it either.
  if (!parsed.ok())
    return {failed_model(name,
                         {ColumnLineageErrorKind::ParseFailure, fmt::format(kParseFailure, name),
                          parsed.error().to_string(), std::string(kParseFailureHint)},
                         memo.output_columns(node, nullptr).size()),
            false};
  const Expression* statement = &*parsed;
  // Traced and reported in ascending order of name, whatever the relation's own order: views of
  // the memo's names, which outlive the model's work, sorted, each moved for less than a name.
  const std::vector<std::string>& known = memo.output_columns(node, statement);
  std::vector<std::string_view> columns(known.begin(), known.end());
  std::sort(columns.begin(), columns.end());
  // A CTE name given twice leaves the queries reading it without one meaning: SQL the warehouse
  // refuses, reported so rather than answered from either definition.
  if (auto repeated = no_repeated_cte ? std::nullopt
                                      : quilm_sql::analysis::repeated_cte_name(*statement))
    return {failed_model(name,
                         {ColumnLineageErrorKind::ParseFailure, fmt::format(kParseFailure, name),
                          fmt::format(kRepeatedCteWhy, *repeated), std::string(kRepeatedCteHint)},
                         columns.size()),
            false};
  if (columns.empty()) {
    auto [why, hint] = no_columns_reason(column_inference_gap(
        *statement, build_lineage_schema(manifest, node, dialect, &memo, statement).get(),
        dialect));
    return {failed_model(name, {ColumnLineageErrorKind::ColumnInferenceFailed,
                                fmt::format(kNoColumns, name), std::move(why), std::move(hint)}),
            false};
  }

  // The statement is the context's from here on: nothing else reads it.
  LineageContext context =
      prepare_lineage_context(std::move(*parsed), manifest, node, dialect, &memo, spelled);
  const bool select_star = context.select_star;

  std::optional<ModelColumnsWork> work;
  if (tracing == ColumnTracing::Together) work.emplace(context);
  const bool parses_again = hand_over && parses_again_without_schema(context);
  if (parses_again || (hand_over && reads_statement_once(context))) {
    context.preparations->take(std::move(context.statement), context.schema.get(), dialect);
    context.statement_handed_over = true;
    if (parses_again) {
      context.parsed_again_in = &manifest;
      context.parsed_again = &node;
    }
  } else if (tracing == ColumnTracing::Together && columns.size() > 1) {
    // Made before the columns are handed out: a worker that took a column while another made
    // it would wait idle, its thread lost to the pool, for the whole of the making.
    (void)context.preparations->get(context.statement, context.schema.get(), dialect);
  }
  std::vector<ColumnLineageEntryOrError> traced(columns.size());
  // While other models wait for the pool, every worker has a model of its own: the columns are
  // traced here, on the thread that holds the model's statement and preparations, rather than
  // handed to workers that would run them beside their own models' work, reading those from
  // afar. The rest are handed out once no model waits.
  std::size_t next = 0;
  if (tracing == ColumnTracing::Together)
    for (; next < columns.size() && memo.nodes_waiting(); ++next)
      traced[next] = trace_one_column(context, select_star, columns[next], work ? &*work : nullptr);
  tbb::parallel_for(next, columns.size(), [&](std::size_t i) {
    traced[i] = trace_one_column(context, select_star, columns[i], work ? &*work : nullptr);
  });
  if (context.preparations->statement_wanted())
    return fresh_model_lineage(memo, manifest, node, dialect, tracing, false);
  // Every trace is done with the statement: its stars are spelled out where it stands.
  if (std::any_of(traced.begin(), traced.end(), [](const auto& t) { return t.star_hint; })) {
    const std::string hint = unknown_star_hint(
        unknown_star_reads_in_place(context.statement, context.schema.get(), dialect));
    for (auto& t : traced)
      if (t.star_hint) t.error->hint = hint;
  }

  ComputedModel out;
  out.cacheable = true;
  out.lineage.model = name;
  for (auto& t : traced) {
    if (t.entry) out.lineage.columns.push_back(std::move(*t.entry));
    if (t.error) out.lineage.errors.push_back(std::move(*t.error));
  }
  out.lineage.traced_columns = out.lineage.columns.size();
  out.lineage.total_columns = columns.size();
  return out;
}

std::uint64_t manifest_columns_hash(const manifest::Manifest& manifest,
                                    const manifest::ManifestNode& node, ColumnLineageCache& cache,
                                    CommandMemo& memo) {
  if (auto known = cache.remembered_hash(&manifest, &node)) return *known;
  std::uint64_t hash = walk_with_visited_set(manifest, node, memo);
  cache.remember_hash(&manifest, &node, hash);
  return hash;
}

}  // namespace

ModelColumnLineage single_model_lineage(CommandMemo& memo, const manifest::Manifest& manifest,
                                        std::string_view model_name, DialectType dialect,
                                        const std::optional<std::filesystem::path>& manifest_path,
                                        ColumnLineageCache& cache, bool& ambiguous,
                                        std::vector<DeferredCacheEntry>* on_worker,
                                        const ModelColumnLineage** in_place) {
  if (in_place) *in_place = nullptr;
  ModelLookup lookup = on_worker ? memo.find_model_quietly(model_name) : memo.find_model(model_name);
  ambiguous = lookup.ambiguous;
  if (on_worker && ambiguous) return {};
  const manifest::ManifestNode* node = lookup.node;
  if (!node) return model_not_found_result(model_name);
  // The compiled code of a Python model is Python: there is no SQL to trace.
  if (is_python_model(*node))
    return failed_model(model_display_name(*node),
                        {ColumnLineageErrorKind::NoCompiledCode,
                         fmt::format(kPythonModel, model_display_name(*node)), std::nullopt,
                         std::nullopt});
  if (!node->compiled_code)
    return failed_model(model_display_name(*node),
                        {ColumnLineageErrorKind::NoCompiledCode,
                         fmt::format(kNoCompiledCode, model_display_name(*node)),
                         std::string(kNoCompiledCodeWhy), std::string(kNoCompiledCodeHint)});
  const std::string& sql = *node->compiled_code;
  std::uint64_t hash = 0;
  std::uint64_t code_hash = 0;
  if (cache.keeps_entries()) {
    // A worker only reads what the cache remembers; a hash it lacks is worked out afresh.
    std::optional<std::uint64_t> known = cache.remembered_hash(&manifest, node);
    if (on_worker) hash = known ? *known : walk_with_visited_set(manifest, *node);
    else hash = manifest_columns_hash(manifest, *node, cache, memo);
    std::optional<std::uint64_t> known_code = cache.remembered_code_hash(&manifest, node);
    code_hash = known_code ? *known_code : fnv1a64(sql);
    if (const ModelColumnLineage* hit =
            cache.get_by_code_hash(model_name, code_hash, dialect, manifest_path, hash)) {
      // Nothing changes the cache while the walk on the worker reads it.
      if (on_worker && in_place) {
        *in_place = hit;
        return {};
      }
      return *hit;
    }
  }

  // A worker takes the result of its own model text, which no other job asks for; one taken
  // from the map is marked used (its node unset), and the entry is dropped afterwards.
  std::optional<ComputedModel> computed;
  if (auto ready = memo.precomputed.find(model_name);
      ready != memo.precomputed.end() && ready->second.node == node) {
    computed = std::move(ready->second);
    if (on_worker) ready->second.node = nullptr;
    else memo.precomputed.erase(ready);
  }
  if (!computed)
    computed = fresh_model_lineage(memo, manifest, *node, dialect, ColumnTracing::OneByOne);
  if (computed->cacheable && cache.keeps_entries()) {
    if (on_worker && in_place) {
      // The walk reads the entry before any other is left beside it.
      on_worker->push_back(
          {std::string(model_name), hash, std::move(computed->lineage), code_hash});
      *in_place = &on_worker->back().lineage;
      return {};
    }
    if (on_worker)
      on_worker->push_back({std::string(model_name), hash, computed->lineage, code_hash});
    else
      cache.insert_by_code_hash(std::string(model_name), code_hash, dialect, hash, manifest_path,
                                computed->lineage);
  }
  return std::move(computed->lineage);
}

void remember_manifest_columns_hashes(const manifest::Manifest& manifest,
                                      const std::vector<const manifest::ManifestNode*>& nodes,
                                      ColumnLineageCache& cache, CommandMemo& memo) {
  std::vector<const manifest::ManifestNode*> unhashed;
  // Each node once: by its place, and in a set for a node of another manifest.
  std::vector<char> listed(manifest.nodes.size(), 0);
  std::set<const manifest::ManifestNode*> listed_elsewhere;
  for (const manifest::ManifestNode* node : nodes) {
    if (cache.remembered_hash(&manifest, node)) continue;
    const std::optional<std::size_t> place = manifest.nodes.place_of(node);
    if (place ? !std::exchange(listed[*place], 1) : listed_elsewhere.insert(node).second)
      unhashed.push_back(node);
  }
  std::vector<std::uint64_t> code_hashes;
  std::vector<std::uint64_t> hashes = walk_with_visited_set(manifest, unhashed, memo, &code_hashes);
  for (std::size_t i = 0; i < unhashed.size(); ++i)
    cache.remember_hash(&manifest, unhashed[i], hashes[i],
                        unhashed[i]->compiled_code ? std::optional(code_hashes[i]) : std::nullopt);
}

void precompute_column_lineage(const manifest::Manifest& manifest,
                               const std::vector<std::string>& models, DialectType dialect,
                               const std::optional<std::filesystem::path>& manifest_path,
                               ColumnLineageCache& cache) {
  precompute_column_lineage(manifest, cache.command_memo(manifest, dialect).asked_models(models),
                            dialect, manifest_path, cache, PrecomputeWatch{});
}

void precompute_column_lineage(const manifest::Manifest& manifest, const AskedModels& asked,
                               DialectType dialect,
                               const std::optional<std::filesystem::path>& manifest_path,
                               ColumnLineageCache& cache, const PrecomputeWatch& watch) {
  CommandMemo& memo = cache.command_memo(manifest, dialect);
  // The places in `asked` of the texts to work out. Only lookups that find one model without
  // ambiguity are asked: the others warn, and are left to the walk, which warns at the moment
  // it does them.
  std::vector<std::uint32_t> todo;
  todo.reserve(asked.asked.size());
  for (std::size_t i = 0; i < asked.asked.size(); ++i) {
    const auto& [text, node, ahead] = asked.asked[i];
    if (!node->compiled_code || is_python_model(*node) ||
        (!memo.precomputed.empty() && memo.precomputed.count(*text)))
      continue;
    todo.push_back(static_cast<std::uint32_t>(i));
  }
  // What the cache holds needs no work: the hashes it is checked by are worked out side by side.
  if (cache.keeps_entries()) {
    std::vector<const manifest::ManifestNode*> nodes;
    for (std::uint32_t i : todo) nodes.push_back(asked.asked[i].node);
    remember_manifest_columns_hashes(manifest, nodes, cache, memo);
    std::erase_if(todo, [&](std::uint32_t i) {
      const auto& [text, node, ahead] = asked.asked[i];
      const std::optional<std::uint64_t> code_hash = cache.remembered_code_hash(&manifest, node);
      const std::uint64_t columns_hash = manifest_columns_hash(manifest, *node, cache, memo);
      return (code_hash ? cache.get_by_code_hash(*text, *code_hash, dialect, manifest_path,
                                                 columns_hash)
                        : cache.get(*text, *node->compiled_code, dialect, manifest_path,
                                    columns_hash)) != nullptr;
    });
  }

  // A model the walk asks for by two names (its unique id, and its name as an upstream model)
  // is worked out once: its lineage does not depend on the name. By the node's place, each
  // model's texts are the first of its entries and each entry's next.
  constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  std::vector<const manifest::ManifestNode*> distinct;
  std::vector<std::uint32_t> first_entry(memo.node_count(), kNone);
  // Each model once the nodes it reads (which its schema lists) have their columns, and those in
  // dependency order: models whose upstream models are known run side by side.
  // Each result goes to every name it is asked for by, the copies made on the worker that
  // computed it, beside the other models' work. The entries are all made first and only their
  // values are set afterwards, each by the one worker of its model: work that runs beside this
  // may read the entries it was told are ready while others are still being filled.
  struct Entry {
    ComputedModel* computed;
    std::uint32_t asked;
    std::uint32_t next;
  };
  std::vector<Entry> entries;
  entries.reserve(todo.size());
  memo.precomputed.reserve(memo.precomputed.size() + todo.size());
  for (std::uint32_t i : todo) {
    const auto& [text, node, ahead] = asked.asked[i];
    const std::size_t place = *memo.place_of(node);
    if (first_entry[place] == kNone) distinct.push_back(node);
    ComputedModel* computed = &memo.precomputed.try_emplace(*text).first->second;
    entries.push_back({computed, i, first_entry[place]});
    first_entry[place] = static_cast<std::uint32_t>(entries.size() - 1);
  }
  if (watch.planned) watch.planned(todo);
  memo.infer_columns_in_order(distinct, [&](const manifest::ManifestNode& node) {
    const std::uint32_t first = first_entry[*memo.place_of(&node)];
    ComputedModel& made = *entries[first].computed;
    made = fresh_model_lineage(memo, manifest, node, dialect, ColumnTracing::Together);
    made.node = &node;
    for (std::uint32_t e = entries[first].next; e != kNone; e = entries[e].next)
      *entries[e].computed = made;
    if (watch.ready)
      for (std::uint32_t e = first; e != kNone; e = entries[e].next) watch.ready(entries[e].asked);
  });
}

std::optional<std::pair<std::vector<ColumnSource>, TransformationType>> trace_upstream_column(
    const manifest::Manifest& manifest, std::string_view model, std::string_view column,
    DialectType dialect) {
  const manifest::ManifestNode* node = find_model_by_name(manifest, model);
  if (!node || !node->compiled_code || is_python_model(*node)) return std::nullopt;
  auto ctx = prepare_lineage_context(*node->compiled_code, manifest, *node, dialect, nullptr);
  if (!ctx.ok()) return std::nullopt;
  auto traced = trace_column(column, *ctx);
  if (!traced.ok()) return std::nullopt;
  return std::make_pair(std::move(traced->sources), traced->transformation);
}

UpstreamTrace trace_upstream_column(CommandMemo& memo, const manifest::Manifest& manifest,
                                    std::string_view model, std::string_view column,
                                    DialectType dialect, bool& ambiguous, bool on_worker) {
  ModelLookup lookup = on_worker ? memo.find_model_quietly(model) : memo.find_model(model);
  ambiguous = lookup.ambiguous;
  if (on_worker && ambiguous) return std::nullopt;
  const manifest::ManifestNode* node = lookup.node;
  if (!node || !node->compiled_code || is_python_model(*node)) return std::nullopt;
  auto trace_in = [&](const LineageContext& context) -> UpstreamTrace {
    auto traced = trace_column(column, context);
    if (!traced.ok()) return std::nullopt;
    return std::make_pair(std::move(traced->sources), traced->transformation);
  };
  if (ambiguous) {
    auto ctx =
        prepare_lineage_context(*node->compiled_code, manifest, *node, dialect, nullptr, &memo);
    if (!ctx.ok()) return std::nullopt;
    return trace_in(*ctx);
  }
  auto key = std::make_pair(std::string(model), std::string(column));
  std::unique_lock<std::mutex> lock(memo.walk_mutex, std::defer_lock);
  if (on_worker) lock.lock();
  if (auto known = memo.upstream_traces.find(key); known != memo.upstream_traces.end())
    return known->second;
  std::unique_ptr<CommandMemo::UpstreamContext>& slot = memo.upstream_contexts[node];
  if (!slot) slot = std::make_unique<CommandMemo::UpstreamContext>();
  CommandMemo::UpstreamContext& prepared = *slot;
  if (lock.owns_lock()) lock.unlock();
  // A prepared model is only read by the traces in it, so several may run in it at once.
  std::call_once(prepared.made, [&] {
    if (auto ctx =
            prepare_lineage_context(*node->compiled_code, manifest, *node, dialect, nullptr, &memo);
        ctx.ok())
      prepared.context = std::make_unique<LineageContext>(std::move(*ctx));
  });
  UpstreamTrace out = prepared.context ? trace_in(*prepared.context) : std::nullopt;
  if (on_worker) lock.lock();
  // Another worker may have traced the same column meanwhile, to the same answer.
  return memo.upstream_traces.emplace(std::move(key), std::move(out)).first->second;
}

std::string table_path(const quilm_sql::expressions::TableRef& t) {
  // Made in one piece: every table of every statement is named so, some many times over.
  std::string name;
  name.reserve((t.catalog ? t.catalog->name.size() + 1 : 0) +
               (t.schema ? t.schema->name.size() + 1 : 0) + t.name.name.size());
  if (t.catalog) name.append(t.catalog->name).push_back('.');
  if (t.schema) name.append(t.schema->name).push_back('.');
  name.append(t.name.name);
  return name;
}

}  // namespace tovek_core::column_lineage
