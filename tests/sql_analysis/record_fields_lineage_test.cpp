// Every node kind of the tree, built with a column in each expression field of its record (the
// whole-tree values of tests/sql_ast/tree_values.h, from the record tables): each of those
// columns reaches the lineage, by the reference collection alone and through a whole trace that
// qualifies it against a join, unless the kind is one whose children a value never reads or the
// field is one the exceptions below name with their reason. A scalar subquery in each of those
// fields is traced as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lineage_schema_text.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/child_walk.h"
#include "tests/sql_ast/tree_values.h"

namespace record_fields_lineage {

namespace qe = quilm_sql::expressions;
namespace lineage = quilm_sql::lineage;
namespace walk = quilm_sql::walk;
using qe::Expression;
using qe::Kind;
using quilm_sql::dialects::DialectType;

// Kinds whose children no value reads.
struct LeafKind {
  Kind kind;
  const char* reason;
};
const LeafKind kLeafKinds[] = {
    {Kind::Select, "a nested query is a scope of its own, traced there"},
    {Kind::Union, "a nested query"},
    {Kind::Intersect, "a nested query"},
    {Kind::Except, "a nested query"},
    {Kind::Subquery, "a nested query; a scalar one is traced as a scope"},
    {Kind::Values, "a nested query"},
    {Kind::Exists, "a nested query: EXISTS reads no column of the row"},
    {Kind::Cte, "a query of a WITH"},
    {Kind::With, "the queries of a WITH"},
    {Kind::PipeOperator, "a step of a piped query"},
    {Kind::Table, "a relation a FROM reads, a source rather than a value"},
    {Kind::From, "the relations of a FROM"},
    {Kind::Join, "a joined relation"},
    {Kind::JoinedTable, "joined relations"},
    {Kind::Pivot, "a pivoted relation, traced by its own steps"},
    {Kind::Unpivot, "an unpivoted relation, traced by its own steps"},
    {Kind::MatchRecognize, "a relation of matched rows"},
    {Kind::TableSample, "a sampled relation"},
    {Kind::SemanticView, "a relation"},
    {Kind::Star, "spelled out into its columns before any trace"},
};

// Fields that hold no source of the value of a kind's node, named by the record the kind
// carries (kinds.def) and the path text of the child walk ("[order_by, 0, this]"); a path
// without its closing bracket names every child below it.
struct NotSource {
  const char* record;
  const char* path_prefix;
  const char* reason;
};
constexpr const char* kOwnOrder =
    "an aggregate's own ORDER BY orders the values it gathers, it adds none";
const NotSource kNotSources[] = {
    {"AggFunc", "[order_by", kOwnOrder},
    {"AggregateFunction", "[order_by", kOwnOrder},
    {"GroupConcatFunc", "[order_by", kOwnOrder},
    {"StringAggFunc", "[order_by", kOwnOrder},
    {"ListAggFunc", "[order_by", kOwnOrder},
    {"JSONArrayAgg", "[order]", kOwnOrder},
    {"Comprehension", "[expression]", "the variable it binds, held as a column"},
    {"Comprehension", "[position]", "the position variable it binds"},
    {"Introducer", "[this]", "the character set of `_utf8mb4 'x'`, held as a column"},
    {"NextValueFor", "[this]", "the sequence it draws from, named, not read"},
    {"OpenJSON", "[expressions", "its WITH list names the columns it makes"},
    {"XMLTable", "[columns", "its COLUMNS list names the columns it makes"},
    {"XMLTable", "[namespaces]", "the namespaces its paths use, declared"},
    {"XMLTable", "[by_ref]", "a flag of how the documents pass"},
};

// The same for a trace in a dialect other than DuckDB, where a name before a call qualifies the
// function.
const NotSource kNotSourcesOutsideDuckDb[] = {
    {"MethodCall", "[this]", "`s.f(x)` calls the function f of schema s, s names no column"},
};

// The record each kind carries, from kinds.def.
constexpr std::string_view kPayloadOf[] = {
#define QS_KIND(name, snake, payload) #payload,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kPayloadOf) == qe::kKindCount);

bool is_leaf_kind(Kind k) {
  return std::any_of(std::begin(kLeafKinds), std::end(kLeafKinds),
                     [&](const LeafKind& l) { return l.kind == k; });
}

std::set<const NotSource*> used_exceptions;

bool named_by(const NotSource& n, Kind k, const std::string& path) {
  if (kPayloadOf[static_cast<std::size_t>(k)] != n.record) return false;
  std::string prefix = n.path_prefix;
  if (prefix.back() == ']') prefix.pop_back();
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  used_exceptions.insert(&n);
  return true;
}

// Whether the field at `path` of a node of kind `k` is no source, in `dialect` (none: the
// reference collection without one).
bool not_a_source(Kind k, const std::string& path, std::optional<DialectType> dialect) {
  for (const NotSource& n : kNotSources)
    if (named_by(n, k, path)) return true;
  if (dialect && *dialect != DialectType::DuckDB)
    for (const NotSource& n : kNotSourcesOutsideDuckDb)
      if (named_by(n, k, path)) return true;
  return false;
}

// A kind's node with a column in every expression field, each column renamed after the place
// that holds it ("f_order_by_0_this"), and those places.
struct FilledKind {
  Expression node;
  std::vector<std::string> read;      // columns of the fields that are sources
  std::vector<std::string> not_read;  // columns of the fields the exceptions name
};

std::string column_name_for(const walk::ChildPath& path) {
  std::string name = "f";
  for (const walk::ChildPathSegment& s : path) {
    name += '_';
    name += s.is_field() ? std::string(s.field) : std::to_string(s.index);
  }
  return name;
}

FilledKind filled(Kind k, std::optional<DialectType> dialect = std::nullopt) {
  FilledKind out{sql_ast_test::filled_node(k, false), {}, {}};
  // The column children and their paths, read first: renaming goes through the mutable walk,
  // which visits the same places in the same order.
  std::vector<std::pair<std::string, std::string>> places;  // path text, new name
  walk::ChildPath path;
  walk::for_each_child_with_path(out.node, path, [&](const Expression& c, const walk::ChildPath& p) {
    places.emplace_back(walk::path_text(p), c.is(Kind::Column) ? column_name_for(p) : "");
  });
  std::size_t i = 0;
  walk::for_each_child_place(out.node, [&](Expression& c) {
    const auto& [text, name] = places[i++];
    if (name.empty()) return;
    c.as<qe::Column>().name.name = name;
    (not_a_source(k, text, dialect) ? out.not_read : out.read).push_back(name);
  });
  return out;
}

std::string kind_text(Kind k) { return std::string(Expression(k).variant_name()); }

std::string listed(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

TEST(RecordFieldsLineage, EveryExpressionFieldIsReadByTheReferenceCollection) {
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    const Kind k = static_cast<Kind>(i);
    if (k == Kind::Column) continue;
    FilledKind f = filled(k);
    std::vector<std::string> refs;
    for (const auto& r : lineage::column_refs_of(f.node, std::nullopt, nullptr))
      refs.push_back(r.name);
    const std::vector<std::string> want = is_leaf_kind(k) ? std::vector<std::string>{} : f.read;
    EXPECT_EQ(listed(refs), listed(want)) << kind_text(k);
  }
}

// The leaves of a trace as "source|kind|column", sorted, each once.
std::string leaves_of(const lineage::LineageNode& root) {
  std::set<std::string> out;
  std::vector<const lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    for (const lineage::LineageNode& c : n->downstream) stack.push_back(&c);
    if (n->downstream.empty())
      out.insert(n->source_name + "|" + std::string(lineage::source_kind_name(n->source_kind)) +
                 "|" + lineage::node_name_parts(*n).column);
  }
  std::string text;
  for (const std::string& l : out) text += (text.empty() ? "" : " ") + l;
  return text;
}

// `select <node> as x from db.s.a as a join db.s.b as b on a.k = b.k`, the node's columns all
// of a: each must be qualified to a before the trace can tell, as b is a source too.
Expression query_over_a_join(Expression node) {
  auto tree = quilm_sql::parse_one("select 1 as x from db.s.a as a join db.s.b as b on a.k = b.k",
                                   DialectType::Generic);
  Expression q = std::move(tree).value();
  q.as<qe::Select>().expressions[0].as<qe::Alias>().this_ = std::move(node);
  return q;
}

std::string schema_text(const FilledKind& f) {
  std::string a = "db.s.a:k";
  for (const auto* names : {&f.read, &f.not_read})
    for (const std::string& n : *names) a += "," + n;
  return a + ";db.s.b:k,z";
}

std::string sorted_leaves(const char* table, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + (table + n);
  return out;
}

std::string traced_leaves(Expression node, const std::string& schema_text, DialectType dialect) {
  const auto schema = lineage_test::make_schema(schema_text);
  auto traced = lineage::lineage_with_schema("x", query_over_a_join(std::move(node)), schema,
                                             dialect);
  return traced ? leaves_of(*traced) : "error: " + traced.error().to_string();
}

constexpr DialectType kTraceDialects[] = {DialectType::Generic, DialectType::DuckDB};

TEST(RecordFieldsLineage, EveryExpressionFieldReachesATraceOverAJoin) {
  for (DialectType dialect : kTraceDialects) {
    for (std::size_t i = 0; i < qe::kKindCount; ++i) {
      const Kind k = static_cast<Kind>(i);
      if (k == Kind::Column || is_leaf_kind(k)) continue;
      FilledKind f = filled(k, dialect);
      if (f.read.empty()) continue;
      const std::string want = sorted_leaves("db.s.a|table|", f.read);
      EXPECT_EQ(traced_leaves(std::move(f.node), schema_text(f), dialect), want)
          << kind_text(k) << " in " << quilm_sql::dialects::dialect_name(dialect);
    }
  }
}

// A scalar subquery in place of each column: those of the fields that are sources are traced
// into the relation they read, the others are not.
TEST(RecordFieldsLineage, AScalarSubqueryInEveryExpressionFieldIsTraced) {
  auto sub = quilm_sql::parse_one("select (select max(n) from db.s.u) as y", DialectType::Generic);
  ASSERT_TRUE(sub.ok());
  const Expression subquery = sub->as<qe::Select>().expressions[0].as<qe::Alias>().this_;
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    const Kind k = static_cast<Kind>(i);
    if (k == Kind::Column || is_leaf_kind(k)) continue;
    // A query is no name: as a call's receiver it is read in every dialect.
    FilledKind f = filled(k);
    if (f.read.empty()) continue;
    walk::for_each_child_place(f.node, [&](Expression& c) {
      if (!c.is(Kind::Column)) return;
      const std::string name = c.as<qe::Column>().name.name;
      c = subquery;
      // The max(n) of the copy, renamed after the place.
      auto& inner = c.as<qe::Subquery>().this_.as<qe::Select>().expressions[0];
      inner.as<qe::AggFunc>().this_.as<qe::Column>().name.name = name;
    });
    std::string u = "db.s.u:";
    for (const auto* names : {&f.read, &f.not_read})
      for (const std::string& n : *names) u += n + ",";
    u.pop_back();
    EXPECT_EQ(traced_leaves(std::move(f.node), u + ";db.s.a:k;db.s.b:k,z", DialectType::Generic),
              sorted_leaves("db.s.u|table|", f.read))
        << kind_text(k);
  }
}

// Every exception names a place some kind has: none is left over from a record that changed.
TEST(RecordFieldsLineage, EveryExceptionNamesAField) {
  used_exceptions.clear();
  for (std::size_t i = 0; i < qe::kKindCount; ++i)
    filled(static_cast<Kind>(i), DialectType::Generic);
  for (const NotSource& n : kNotSources)
    EXPECT_TRUE(used_exceptions.count(&n)) << n.record << " " << n.path_prefix;
  for (const NotSource& n : kNotSourcesOutsideDuckDb)
    EXPECT_TRUE(used_exceptions.count(&n)) << n.record << " " << n.path_prefix;
}

}  // namespace record_fields_lineage
