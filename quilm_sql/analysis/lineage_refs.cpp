#include "quilm_sql/analysis/lineage_refs.h"

#include <array>

#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

// The kinds whose children a value does not read; every other kind reads each of its expression
// fields (but those its row below leaves out), so a function the tree keeps in a record of its
// own is read as soon as the tree has it. Nested queries are scopes of their own (the tracer follows a scalar
// subquery there), a FROM item's relation is a source rather than a value, and a star is
// spelled out before any trace.
constexpr Kind kLeafKinds[] = {
    // nested queries
    Kind::Select, Kind::Union, Kind::Intersect, Kind::Except, Kind::Subquery, Kind::Values,
    Kind::Exists, Kind::Cte, Kind::With, Kind::PipeOperator,
    // relations of a FROM
    Kind::Table, Kind::From, Kind::Join, Kind::JoinedTable, Kind::Pivot, Kind::Unpivot,
    Kind::MatchRecognize, Kind::TableSample, Kind::SemanticView,
    Kind::Star,
};

struct LeafTable {
  std::array<bool, qe::kKindCount> leaf{};
  constexpr LeafTable() {
    for (Kind k : kLeafKinds) leaf[static_cast<std::size_t>(k)] = true;
  }
};
constexpr LeafTable kLeaves{};

using Stack = std::vector<const Expression*>;

void push_ordered(Stack& stack, const std::vector<qe::Ordered>& items) {
  for (const qe::Ordered& o : items) stack.push_back(&o.this_);
}

template <class R>
void push_optional(Stack& stack, const R& opt) {
  if (opt) stack.push_back(&*opt);
}

bool is_bigquery_safe(const Expression& e) {
  if (const auto* id = e.get_if<qe::Identifier>(); id && e.is(Kind::Identifier))
    return !id->quoted && ascii_iequals(id->name, "safe");
  if (const auto* col = e.get_if<qe::Column>(); col && e.is(Kind::Column))
    return !col->table && !col->name.quoted && ascii_iequals(col->name.name, "safe");
  return false;
}

// The aggregates that collect their argument's values (into a list, an array, a text): their
// WITHIN GROUP only orders what they collect, as their own ORDER BY does. Every other aggregate
// under WITHIN GROUP (percentile_cont, percentile_disc, mode, the hypothetical rank ones) is an
// ordered-set aggregate, whose value the ordered column is.
constexpr Kind kCollectingKinds[] = {Kind::ListAgg,        Kind::StringAgg,      Kind::GroupConcat,
                                     Kind::ArrayAgg,       Kind::ArrayConcatAgg, Kind::ArrayUniqueAgg,
                                     Kind::JsonArrayAgg,   Kind::JSONArrayAgg};
constexpr std::string_view kCollectingNames[] = {
    "listagg",   "string_agg", "array_agg",        "arrayagg",     "group_concat", "json_arrayagg",
    "json_agg",  "jsonb_agg",  "array_unique_agg", "collect_list", "xmlagg"};

bool collects_values(const Expression& aggregate) {
  for (Kind k : kCollectingKinds)
    if (aggregate.is(k)) return true;
  const std::string* name = nullptr;
  if (const auto* f = aggregate.get_if<qe::Function>(); f && aggregate.is(Kind::Function))
    name = &f->name;
  else if (const auto* a = aggregate.get_if<qe::AggregateFunction>();
           a && aggregate.is(Kind::AggregateFunction))
    name = &a->name;
  if (name == nullptr) return false;
  for (std::string_view n : kCollectingNames)
    if (ascii_iequals(*name, n)) return true;
  return false;
}

void push_over(Stack& stack, const qe::Over& over) {
  for (const Expression& p : over.partition_by) stack.push_back(&p);
  push_ordered(stack, over.order_by);
}

// The children of the kinds whose rows differ from "every expression field in field order".
// Returns false for the kinds the generic listing handles.
bool push_special(const Expression& e, std::optional<dialects::DialectType> dialect,
                  const std::vector<qe::NamedWindow>* windows, Stack& stack) {
  switch (e.kind()) {
    case Kind::Lambda:
      stack.push_back(&e.as<qe::LambdaExpr>().body);
      return true;
    case Kind::Comprehension: {
      // The names it binds (`expression`, `position`) are no reads.
      const auto& c = e.as<qe::Comprehension>();
      stack.push_back(&c.this_);
      push_optional(stack, c.iterator);
      push_optional(stack, c.condition);
      return true;
    }
    case Kind::Introducer:
      // `_utf8mb4 'x'`: the character set is held as a name, the string is the value.
      stack.push_back(&e.as<qe::Introducer>().expression);
      return true;
    case Kind::NextValueFor:
      // The sequence is named, not read; the ordering decides which row gets which number.
      push_optional(stack, e.as<qe::NextValueFor>().order);
      return true;
    case Kind::JSONArrayAgg: {
      // An aggregate's own ORDER BY orders the values, it adds none.
      const auto& r = e.as<qe::JSONArrayAgg>();
      stack.push_back(&r.this_);
      push_optional(stack, r.null_handling);
      push_optional(stack, r.return_type);
      push_optional(stack, r.strict);
      return true;
    }
    case Kind::Alias:
      stack.push_back(&e.as<qe::Alias>().this_);
      return true;
    case Kind::LateralView:
      stack.push_back(&e.as<qe::LateralView>().this_);
      return true;
    case Kind::StructExtract:
      stack.push_back(&e.as<qe::StructExtractFunc>().this_);
      return true;
    case Kind::NamedArgument:
      stack.push_back(&e.as<qe::NamedArgument>().value);
      return true;
    case Kind::Dot:
      stack.push_back(&e.as<qe::DotAccess>().this_);
      return true;
    case Kind::OpenJSON: {
      // The document and its path; the WITH list only names the columns it makes.
      const auto& r = e.as<qe::OpenJSON>();
      stack.push_back(&r.this_);
      push_optional(stack, r.path);
      return true;
    }
    case Kind::XMLTable: {
      // The path and the documents it reads; the COLUMNS list names what it makes.
      const auto& r = e.as<qe::XMLTable>();
      stack.push_back(&r.this_);
      push_optional(stack, r.passing);
      return true;
    }
    case Kind::WithinGroup: {
      const auto& r = e.as<qe::WithinGroup>();
      if (!collects_values(r.this_)) return false;
      stack.push_back(&r.this_);
      return true;
    }
    case Kind::AggregateFunction: {
      const auto& r = e.as<qe::AggregateFunction>();
      for (const Expression& a : r.args) stack.push_back(&a);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::GroupConcat: {
      const auto& r = e.as<qe::GroupConcatFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::StringAgg: {
      const auto& r = e.as<qe::StringAggFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::ListAgg: {
      const auto& r = e.as<qe::ListAggFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      if (r.on_overflow) {
        if (const auto* t = r.on_overflow->get_if<qe::ListAggOverflow::Truncate>())
          push_optional(stack, t->filler);
      }
      push_optional(stack, r.filter);
      return true;
    }
    case Kind::WindowFunction: {
      const auto& r = e.as<qe::WindowFunction>();
      stack.push_back(&r.this_);
      push_over(stack, r.over);
      if (r.keep) push_ordered(stack, r.keep->order_by);
      if (r.over.window_name && windows) {
        for (const qe::NamedWindow& w : *windows)
          if (ascii_iequals(w.name.name, r.over.window_name->name)) push_over(stack, w.spec);
      }
      return true;
    }
    case Kind::MethodCall: {
      const auto& r = e.as<qe::MethodCall>();
      const bool function_name =
          dialect && !calls_method_on_value(*dialect, r.method) && call_qualifier_name(r.this_);
      if (!function_name &&
          !(dialect == dialects::DialectType::BigQuery && is_bigquery_safe(r.this_)))
        stack.push_back(&r.this_);
      for (const Expression& a : r.args) stack.push_back(&a);
      return true;
    }
    default:
      break;
  }
  if (const auto* agg = e.get_if<qe::AggFunc>()) {
    stack.push_back(&agg->this_);
    push_optional(stack, agg->filter);
    if (agg->having_max) stack.push_back(&agg->having_max->first);
    push_optional(stack, agg->limit);
    return true;
  }
  return false;
}

}  // namespace

bool calls_methods_on_values(dialects::DialectType dialect) {
  return dialect == dialects::DialectType::DuckDB;
}

bool calls_method_on_value(dialects::DialectType dialect, const qe::Identifier& method) {
  if (calls_methods_on_values(dialect)) return true;
  if (dialect != dialects::DialectType::TSQL && dialect != dialects::DialectType::Fabric)
    return false;
  // The methods of SQL Server's xml type: `x.value(...)` and `t.x.query(...)` read the column
  // x. A user function of one of these names (`dbo.value(...)`) is taken for the method: far
  // rarer than the xml reads.
  for (std::string_view m : {"value", "query", "exist", "nodes", "modify"})
    if (ascii_iequals(method.name, m)) return true;
  return false;
}

std::optional<std::string> call_qualifier_name(const Expression& receiver) {
  std::vector<const std::string*> parts;  // last part first
  const Expression* at = &receiver;
  while (at->is(Kind::Dot)) {
    parts.push_back(&at->as<qe::DotAccess>().field.name);
    at = &at->as<qe::DotAccess>().this_;
  }
  if (at->is(Kind::Identifier)) {
    parts.push_back(&at->as<qe::Identifier>().name);
  } else if (at->is(Kind::Column)) {
    const auto& c = at->as<qe::Column>();
    parts.push_back(&c.name.name);
    if (c.table) parts.push_back(&c.table->name);
  } else {
    return std::nullopt;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += **it;
  }
  return out;
}

namespace {

// Calls `met` with every column `expression` reads, in the order collect_column_refs gives them.
template <class Met>
void for_each_column_read(const Expression& expression,
                          std::optional<dialects::DialectType> dialect,
                          const std::vector<qe::NamedWindow>* windows, Met&& met) {
  // Most select items are a column, bare or under its alias: read without a walk.
  const Expression* only = &expression;
  if (only->is(Kind::Alias)) only = &only->as<qe::Alias>().this_;
  if (only->is(Kind::Column)) {
    met(only->as<qe::Column>());
    return;
  }
  // A null entry marks where the body of the innermost lambda in `around` ends. The walk's
  // room is the thread's, kept from walk to walk: `met` never walks again while it runs.
  thread_local Stack stack;
  stack.clear();
  stack.push_back(&expression);
  analysis::EnclosingLambdas around;
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (!e) {
      around.pop_back();
      continue;
    }
    if (e->is(Kind::Lambda)) {
      around.push_back(e);
      stack.push_back(nullptr);
      stack.push_back(&e->as<qe::LambdaExpr>().body);
      continue;
    }
    if (e->is(Kind::Comprehension)) {
      // The list it walks is read outside the variables it binds.
      const auto& c = e->as<qe::Comprehension>();
      push_optional(stack, c.iterator);
      around.push_back(e);
      stack.push_back(nullptr);
      stack.push_back(&c.this_);
      push_optional(stack, c.condition);
      continue;
    }
    if (e->is(Kind::Column)) {
      const auto& col = e->as<qe::Column>();
      if (!around.empty() && analysis::reads_lambda_parameter(col, around)) continue;
      met(col);
      continue;
    }
    append_read_children(*e, dialect, windows, stack);
  }
}

}  // namespace

void collect_column_refs(const Expression& expression, std::optional<dialects::DialectType> dialect,
                         const std::vector<qe::NamedWindow>* windows,
                         std::vector<SimpleColumnRef>& out) {
  for_each_column_read(expression, dialect, windows, [&out](const qe::Column& col) {
    SimpleColumnRef ref;
    if (col.table) ref.table = *col.table;
    ref.name = col.name.name;
    out.push_back(std::move(ref));
  });
}

std::vector<ColumnRead> column_reads_of(const Expression& expression,
                                        std::optional<dialects::DialectType> dialect,
                                        const std::vector<qe::NamedWindow>* windows) {
  std::vector<ColumnRead> out;
  for_each_column_read(expression, dialect, windows, [&out](const qe::Column& col) {
    out.push_back(ColumnRead{col.table ? &*col.table : nullptr, &col.name.name});
  });
  return out;
}

void append_read_children(const Expression& e, std::optional<dialects::DialectType> dialect,
                          const std::vector<qe::NamedWindow>* windows,
                          std::vector<const Expression*>& out) {
  // A kind that holds no node (a column, a literal) has none to read either.
  if (kLeaves.leaf[static_cast<std::size_t>(e.kind())] || !walk::kind_can_have_children(e.kind()))
    return;
  if (push_special(e, dialect, windows, out)) return;
  walk::append_children(e, out);
}

std::vector<SimpleColumnRef> column_refs_of(const Expression& expression,
                                            std::optional<dialects::DialectType> dialect,
                                            const std::vector<qe::NamedWindow>* windows) {
  std::vector<SimpleColumnRef> out;
  collect_column_refs(expression, dialect, windows, out);
  return out;
}

}  // namespace quilm_sql::lineage
