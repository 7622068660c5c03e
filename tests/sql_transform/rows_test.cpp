// The rows as the rewrite function sees them: for a table of hand-built statements, the order
// in which their nodes reach it. A field that a row leaves alone holds a column that never
// shows up; a kind without a row shows only itself.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/sql_transform/harness.h"

namespace {

using namespace transform_harness;
using Strings = std::vector<std::string>;

// One tree and the labels a Recorder should hold after walking it. Both tests below run over the
// same list, so a new case is checked for its order and for a failure at each position.
struct OrderCase {
  const char* name;
  // Called once by the order test and once per failure position by the other test, so it has to
  // build the same tree each time.
  std::function<Expression()> build;
  // Children come before the node that holds them and the root comes last; data types are the
  // exception, with the outer type ahead of the nested ones. The length also sets how many walks
  // the failure test makes for the case.
  Strings seen;
};

// ---- Query kinds ----------------------------------------------------------------------------

Expression full_select() {
  // Column names differ from field to field, so an unexpected label in a failure tells which field
  // was visited.
  qe::Select s = simple_select(list(col("a")), "t1");
  // A select's join gives "table:t2", "x", "y", "eq", "join". The two fields added below are
  // walked only where the row uses the full join treatment, as for the joins that full_join
  // builds.
  qe::Join j = join(table("t2"), binary(Kind::Eq, col("x"), col("y")));
  j.match_condition = col("mc");
  j.pivots.push_back(col("pv"));
  s.joins.push_back(std::move(j));
  qe::LateralView lv;
  // The call gives "lv" and then "function"; the lateral view around it has no label of its own.
  lv.this_ = func("explode", list(col("lv")));
  s.lateral_views.push_back(std::move(lv));
  s.prewhere = col("pw");
  s.where_clause = qe::Where{col("w")};
  s.group_by = qe::GroupBy{list(col("g")), {}, false, {}};
  s.having = qe::Having{col("h"), {}};
  s.qualify = qe::Qualify{col("qu")};
  s.order_by = qe::OrderBy{{ordered(col("o"), true)}, false, {}};
  s.limit = qe::Limit{col("lim"), false, {}};
  s.offset = qe::Offset{col("off")};
  // Neither "cte" nor "with" shows up for this clause, since only the CTE's body is walked: "ca",
  // "table:s", "select". An update walks the search column of its WITH as well.
  s.with = qe::With{{cte("c", select(simple_select(list(col("ca")), "s")))}, false, {}, col("srch")};
  qe::NamedWindow w;
  w.name = qe::make_identifier("win");
  // A named window gives only its order item, "wo" and "ordered". The PARTITION BY of a window
  // function is walked, as "p1" and "p2" show in that case.
  w.spec.partition_by.push_back(col("wp"));
  w.spec.order_by.push_back(ordered(col("wo")));
  s.windows = std::vector<qe::NamedWindow>{std::move(w)};
  s.distinct_on = list(col("don"));
  s.settings = list(col("set"));
  s.format = col("fmt");
  s.exclude = list(col("exc"));
  return select(std::move(s));
}

// Fills fields that the three set operations have in common. The type and the kind are passed
// separately, so the caller has to pair them, as in set_operation<qe::Union>(Kind::Union).
template <class SetOp>
Expression set_operation(Kind kind) {
  SetOp u;
  u.left = select(simple_select(list(col("l")), "t"));
  u.right = select(simple_select(list(col("r")), "u"));
  u.order_by = qe::OrderBy{{ordered(col("o"))}, false, {}};
  // The WITH is the last step of the row, so "cb" follows "o" and "ordered" and stands just ahead
  // of the root.
  u.with = qe::With{{cte("c", col("cb"))}, false, {}, {}};
  // Update and delete walk their limit, but a set operation does not, so "lim" is missing from its
  // result.
  u.limit = col("lim");
  u.offset = col("off");
  u.on_columns = list(col("onc"));
  return Expression::make(kind, std::move(u));
}

Expression joined_table() {
  qe::JoinedTable jt;
  jt.left = table("t");
  jt.joins.push_back(join(table("u"), col("on")));
  // back() is valid because the line above has just pushed a join. Its pivot stays out here, as it
  // does for the joins of a select.
  jt.joins.back().pivots.push_back(col("pv"));
  qe::LateralView lv;
  lv.this_ = col("lv");
  jt.lateral_views.push_back(std::move(lv));
  return Expression::make(Kind::JoinedTable, std::move(jt));
}

Expression table_with_history() {
  qe::TableRef t = table_ref("t");
  // Both history clauses are handed over as nodes of their own, ahead of the table: "he",
  // "historical_data", "cab", "ce", "changes", "table:t". The first column of each, "ht" and "ci",
  // is left alone.
  t.when = qe::HistoricalData{col("ht"), "AT", col("he")};
  t.changes = qe::Changes{col("ci"), col("cab"), col("ce")};
  t.hints.push_back(col("hint"));
  t.identifier_func = col("idf");
  return Expression::make(Kind::Table, std::move(t));
}

Expression lateral() {
  qe::Lateral l;
  // The other three fields hold columns too, and the result {"lt", "lateral"} shows that the row
  // covers this_ alone.
  l.this_ = col("lt");
  l.view = col("lview");
  l.outer = col("lout");
  l.cross_apply = col("lca");
  return Expression::make(Kind::Lateral, std::move(l));
}

Expression ordered_node() {
  qe::Ordered o = ordered(col("o"));
  // The fill's column sits inside the ordered item, and walking the item must not reach it: the
  // result is "o", "ordered" without "fill".
  qe::WithFill wf;
  wf.to = col("fill");
  o.with_fill = std::move(wf);
  return Expression::make(Kind::Ordered, std::move(o));
}

// ---- Statements ---------------------------------------------------------------------------

Expression insert() {
  qe::Insert ins;
  // No step of the insert row covers the target, so "table:t" is absent here, while update and
  // delete start with it.
  ins.table = table_ref("t");
  // The middle row is empty and adds no label, so the three rows give "v1", "v2", "v3". The
  // identity check compares the walked tree with this one, empty row included.
  ins.values = {list(col("v1"), col("v2")), {}, list(col("v3"))};
  ins.query = select(simple_select(list(col("q")), "s"));
  ins.returning = list(col("ret"));
  ins.on_conflict = col("oc");
  // An insert leaves its WITH alone: "wc" is missing, although the same clause gives "cb" under
  // update and delete.
  ins.with = qe::With{{cte("c", col("wc"))}, false, {}, {}};
  ins.partition.emplace_back(qe::make_identifier("p"), qe::Opt<Expression>(col("pv")));
  ins.replace_where = col("rw");
  ins.settings = list(col("set"));
  return Expression::make(Kind::Insert, std::move(ins));
}

// Labels are derived from the name: "j1" gives "table:j1", "j1on", "j1mc", "j1pv" and then "join".
// Without with_on the ON field stays empty and its label drops out, so "j2" goes straight from
// "table:j2" to "j2mc".
qe::Join full_join(const char* name, bool with_on) {
  qe::Join j;
  j.this_ = table(name);
  // c_str() points into a temporary string that is destroyed at the end of the statement, so the
  // pointer must not be used after that.
  if (with_on) j.on = col((std::string(name) + "on").c_str());
  j.match_condition = col((std::string(name) + "mc").c_str());
  j.pivots.push_back(col((std::string(name) + "pv").c_str()));
  return j;
}

Expression update() {
  qe::Update u;
  u.table = table_ref("t");
  u.extra_tables.push_back(table_ref("u"));
  u.table_joins.push_back(full_join("j1", true));
  // The assigned value is walked and the column name is not: "sv" appears, "x" does not.
  u.set.emplace_back(qe::make_identifier("x"), col("sv"));
  // In an update the From is a node of its own, so "from" follows "table:f". The from of a select
  // shows only what its expressions hold.
  qe::From f;
  f.expressions.push_back(table("f"));
  u.from_clause = std::move(f);
  u.from_joins.push_back(full_join("j2", false));
  u.where_clause = qe::Where{col("w")};
  // Returning comes before output in the update row but after order_by in the delete row, so "ret"
  // lands in different places in the two results.
  u.returning = list(col("ret"));
  u.output = qe::OutputClause{list(col("oc")), col("oi")};
  // Both the CTE body and the search column are walked, "cb" then "srch", with no label for the
  // WITH itself.
  u.with = qe::With{{cte("c", col("cb"))}, false, {}, col("srch")};
  u.limit = col("lim");
  u.order_by = qe::OrderBy{{ordered(col("o"))}, false, {}};
  return Expression::make(Kind::Update, std::move(u));
}

// The trailing underscore is needed because delete is a C++ keyword.
Expression delete_() {
  qe::Delete d;
  d.table = table_ref("t");
  d.on_cluster = qe::OnCluster{col("cluster")};
  d.using_.push_back(table_ref("u"));
  d.where_clause = qe::Where{col("w")};
  d.output = qe::OutputClause{list(col("oc")), {}};
  d.with = qe::With{{cte("c", col("cb"))}, false, {}, {}};
  d.limit = col("lim");
  d.order_by = qe::OrderBy{{ordered(col("o"))}, false, {}};
  d.returning = list(col("ret"));
  // Tables and joins close the delete row, so "table:v" and the labels of the join come after
  // "ret", right before the root.
  d.tables.push_back(table_ref("v"));
  d.joins.push_back(full_join("j", true));
  return Expression::make(Kind::Delete, std::move(d));
}

Expression create_table() {
  qe::CreateTable ct;
  ct.name = table_ref("t");
  // The first column has just an option and adds no label, the second gives "d2", and the third
  // gives "u3" while its two other expressions stay unseen. The query of as_select follows the
  // columns.
  ct.columns.resize(3);
  ct.columns[0].options.push_back(col("opt"));
  ct.columns[1].default_ = col("d2");
  ct.columns[2].on_update = col("u3");
  ct.columns[2].ttl_expr = col("ttl");
  ct.columns[2].materialized_expr = col("mat");
  ct.as_select = select(simple_select(list(col("as")), "s"));
  ct.properties.push_back(col("prop"));
  return Expression::make(Kind::CreateTable, std::move(ct));
}

// The body variant decides what is seen: two statements give "s1" and "s2", a return gives "r".
// The table reference that holds the name gives no label.
Expression create_function(qe::FunctionBody body) {
  qe::CreateFunction cf;
  cf.name = table_ref("fn");
  cf.body = std::move(body);
  cf.options.push_back(col("fopt"));
  return Expression::make(Kind::CreateFunction, std::move(cf));
}

// A dollar-quoted body is text with no node to hand over, so that case shows just the root, while
// an expression body puts "e" ahead of it.
Expression create_procedure(qe::FunctionBody body) {
  qe::CreateProcedure cp;
  cp.name = table_ref("pr");
  cp.body = std::move(body);
  return Expression::make(Kind::CreateProcedure, std::move(cp));
}

Expression execute() {
  qe::ExecuteStatement ex;
  ex.this_ = col("ex");
  // Set before the arguments but walked after them, since the row gives the order and not the
  // builder: "ex", "arg1", "arg2", "pv".
  ex.parameters.push_back(qe::ExecuteParameter{"p", col("pv"), false, true});
  ex.arguments = list(col("arg1"), col("arg2"));
  return Expression::make(Kind::Execute, std::move(ex));
}

// ---- Expressions --------------------------------------------------------------------------

Expression cast(Kind kind) {
  qe::Cast c;
  c.this_ = col("v");
  // Built from the inside out, because each type is moved into the one around it: a map with int
  // keys whose values are arrays of booleans. The walk goes from the outside in: "dt:map",
  // "dt:int", "dt:array", "dt:bool".
  qe::DataType_Array arr;
  arr.element_type = qe::DataType{qe::DataType_Boolean{}};
  qe::DataType_Map m;
  m.key_type = qe::DataType{qe::DataType_Int{}};
  m.value_type = qe::DataType{std::move(arr)};
  c.to = qe::DataType{std::move(m)};
  c.format = col("fmt");
  c.default_ = col("dflt");
  return Expression::make(kind, std::move(c));
}

Expression case_() {
  qe::Case c;
  c.operand = col("op");
  // Each condition is walked together with its result, so "w0", "t0" come before "w1", "t1" and
  // not both conditions first.
  c.whens.emplace_back(col("w0"), col("t0"));
  c.whens.emplace_back(col("w1"), col("t1"));
  c.else_ = col("e");
  return Expression::make(Kind::Case, std::move(c));
}

Expression in() {
  qe::In i;
  i.this_ = col("x");
  // The value list and the subquery are both filled, so one case shows that the list comes first:
  // "e1", "e2", then "q", "table:s", "select".
  i.expressions = list(col("e1"), col("e2"));
  i.query = select(simple_select(list(col("q")), "s"));
  i.unnest = col("un");
  return Expression::make(Kind::In, std::move(i));
}

Expression window_function() {
  qe::WindowFunction wf;
  wf.this_ = col("wf");
  wf.over.partition_by = list(col("p1"), col("p2"));
  wf.over.order_by.push_back(ordered(col("o")));
  // The frame bound and the keep clause hold "fb" and "k", which stay out: inside over the row
  // covers just partition_by and order_by.
  qe::WindowFrame frame;
  frame.start = qe::WindowFrameBound{qe::WindowFrameBound_Value{col("fb")}};
  wf.over.frame = std::move(frame);
  qe::Keep keep;
  keep.order_by.push_back(ordered(col("k")));
  wf.keep = std::move(keep);
  return Expression::make(Kind::WindowFunction, std::move(wf));
}

// Serves kinds that share this struct but not a row. The same contents give six child labels for
// sum and only "x" for array_agg.
Expression agg(Kind kind) {
  qe::AggFunc a;
  a.this_ = col("x");
  a.filter = col("f");
  qe::Ordered o1 = ordered(col("o1"));
  // The fill inside the first order item stays out for the aggregates too: "o1" is followed
  // directly by "o2", with no "wf" between them.
  qe::WithFill wf;
  wf.to = col("wf");
  o1.with_fill = std::move(wf);
  a.order_by.push_back(std::move(o1));
  a.order_by.push_back(ordered(col("o2"), true));
  // Only the expression half of the pair is handed over, as "hm"; the flag beside it has no label.
  a.having_max = qe::Pair_Expr_Bool{col("hm"), true};
  a.limit = col("lim");
  return Expression::make(kind, std::move(a));
}

// Called with GroupConcatFunc and StringAggFunc. The contents are the same, yet the first shows
// only "x" and the second adds "o" and "ordered", so the difference comes from the rows.
template <class R>
Expression string_agg_like(Kind kind) {
  R a;
  a.this_ = col("x");
  a.separator = col("sep");
  a.order_by = std::vector<qe::Ordered>{ordered(col("o"))};
  a.filter = col("f");
  a.limit = col("lim");
  return Expression::make(kind, std::move(a));
}

// R has to be named by the caller, while F is deduced from the lambda. Fields that fill does not
// set keep the defaults of R, which is how the cases leave optional parts out. The kind has to be
// one that goes with R.
template <class R, class F>
Expression make_with(Kind kind, F fill) {
  R r;
  fill(r);
  return Expression::make(kind, std::move(r));
}

// Case names serve only in failure messages, so several cases may cover one kind, as the two
// function bodies do.
const std::vector<OrderCase>& order_cases() {
  static const std::vector<OrderCase> cases = {
      // A select that comes to its row: eleven steps, CTEs after HAVING, windows before QUALIFY;
      // PREWHERE, LIMIT, OFFSET, DISTINCT ON, SETTINGS, FORMAT, EXCLUDE, the join's match
      // condition and pivots, the window's PARTITION BY and the WITH's search stay out.
      {"select", full_select,
       {"a", "table:t1", "table:t2", "x", "y", "eq", "join", "lv", "function", "w", "g", "h",
        "ca", "table:s", "select", "o", "ordered", "wo", "ordered", "qu", "select"}},
      {"union", [] { return set_operation<qe::Union>(Kind::Union); },
       {"l", "table:t", "select", "r", "table:u", "select", "o", "ordered", "cb", "union"}},
      {"intersect", [] { return set_operation<qe::Intersect>(Kind::Intersect); },
       {"l", "table:t", "select", "r", "table:u", "select", "o", "ordered", "cb", "intersect"}},
      {"except", [] { return set_operation<qe::Except>(Kind::Except); },
       {"l", "table:t", "select", "r", "table:u", "select", "o", "ordered", "cb", "except"}},
      {"joined_table", joined_table, {"table:t", "table:u", "on", "join", "lv", "joined_table"}},
      {"table", table_with_history,
       {"he", "historical_data", "cab", "ce", "changes", "table:t"}},
      {"lateral", lateral, {"lt", "lateral"}},
      {"ordered", ordered_node, {"o", "ordered"}},
      {"with",
       [] {
         // As the root, the WITH gets a label of its own, after the two bodies in list order. The
         // search column is left alone here, unlike in an update.
         return Expression::make(Kind::With, qe::With{{cte("c1", col("a")), cte("c2", col("b"))},
                                                      false, {}, col("srch")});
       },
       {"a", "b", "with"}},
      {"cte", [] { return Expression::make(Kind::Cte, cte("c", col("body"))); }, {"body", "cte"}},
      {"pipe_operator",
       [] { return make_with<qe::PipeOperator>(Kind::PipeOperator, [](auto& r) {
              r.this_ = col("a");
              r.expression = col("b");
            }); },
       {"a", "b", "pipe_operator"}},
      {"historical_data",
       [] { return Expression::make(Kind::HistoricalData, qe::HistoricalData{col("ht"), "AT", col("he")}); },
       {"he", "historical_data"}},
      {"changes",
       [] { return Expression::make(Kind::Changes, qe::Changes{col("ci"), {}, col("ce")}); },
       {"ce", "changes"}},

      // Statements.
      {"insert", insert,
       {"v1", "v2", "v3", "q", "table:s", "select", "ret", "oc", "insert"}},
      {"update", update,
       {"table:t", "table:u", "table:j1", "j1on", "j1mc", "j1pv", "join", "sv", "table:f", "from",
        "table:j2", "j2mc", "j2pv", "join", "w", "ret", "oc", "oi", "cb", "srch", "lim", "o",
        "ordered", "update"}},
      {"delete", delete_,
       {"table:t", "table:u", "w", "oc", "cb", "lim", "o", "ordered", "ret", "table:v", "table:j",
        "jon", "jmc", "jpv", "join", "delete"}},
      {"create_table", create_table, {"d2", "u3", "as", "table:s", "select", "create_table"}},
      {"create_function statements",
       [] { return create_function(qe::FunctionBody{qe::FunctionBody_Statements{list(col("s1"), col("s2"))}}); },
       {"s1", "s2", "create_function"}},
      {"create_function return",
       [] { return create_function(qe::FunctionBody{qe::FunctionBody_Return{col("r")}}); },
       {"r", "create_function"}},
      {"create_procedure dollar quoted",
       [] { return create_procedure(qe::FunctionBody{qe::FunctionBody_DollarQuoted{"body", {}}}); },
       {"create_procedure"}},
      {"create_procedure expression",
       [] { return create_procedure(qe::FunctionBody{qe::FunctionBody_Expression{col("e")}}); },
       {"e", "create_procedure"}},
      {"execute", execute, {"ex", "arg1", "arg2", "pv", "execute"}},
      {"describe",
       [] { return make_with<qe::Describe>(Kind::Describe, [](auto& r) {
              // The target is the one field walked, so "pt" is missing from the result.
              r.target = col("tg");
              r.partition = col("pt");
            }); },
       {"tg", "describe"}},
      {"prepare",
       [] { return make_with<qe::PrepareStatement>(Kind::Prepare, [](auto& r) { r.statement = col("st"); }); },
       {"st", "prepare"}},
      {"create_task",
       [] { return make_with<qe::CreateTask>(Kind::CreateTask, [](auto& r) { r.body = col("b"); }); },
       {"b", "create_task"}},
      {"create_view",
       [] { return make_with<qe::CreateView>(Kind::CreateView, [](auto& r) {
              r.query = col("q");
              r.options.push_back(col("vo"));
            }); },
       {"q", "create_view"}},
      {"filter",
       [] { return make_with<qe::Filter>(Kind::Filter, [](auto& r) {
              r.this_ = col("ft");
              r.expression = col("fe");
            }); },
       {"ft", "fe", "filter"}},

      // Expressions: the data type before its nested types; FORMAT, DEFAULT, UNNEST stay out.
      {"cast", [] { return cast(Kind::Cast); }, {"v", "dt:map", "dt:int", "dt:array", "dt:bool", "cast"}},
      {"try_cast", [] { return cast(Kind::TryCast); },
       {"v", "dt:map", "dt:int", "dt:array", "dt:bool", "try_cast"}},
      {"safe_cast", [] { return cast(Kind::SafeCast); },
       {"v", "dt:map", "dt:int", "dt:array", "dt:bool", "safe_cast"}},
      {"case", case_, {"op", "w0", "t0", "w1", "t1", "e", "case"}},
      {"in", in, {"x", "e1", "e2", "q", "table:s", "select", "in"}},
      {"between",
       [] { return make_with<qe::Between>(Kind::Between, [](auto& r) {
              r.this_ = col("v");
              r.low = col("lo");
              r.high = col("hi");
            }); },
       {"v", "lo", "hi", "between"}},
      {"aggregate_function",
       [] { return make_with<qe::AggregateFunction>(Kind::AggregateFunction, [](auto& r) {
              r.args = list(col("a1"), col("a2"));
              r.filter = col("f");
              // This row ends at the filter, so "o" and "lim" do not show up, whereas the sum
              // family walks both.
              r.order_by.push_back(ordered(col("o")));
              r.limit = col("lim");
            }); },
       {"a1", "a2", "f", "aggregate_function"}},
      {"window_function", window_function, {"wf", "p1", "p2", "o", "ordered", "window_function"}},
      {"within_group",
       [] { return make_with<qe::WithinGroup>(Kind::WithinGroup, [](auto& r) {
              // The row covers the order items alone, so "wg" is missing even though it is the
              // node's this_.
              r.this_ = col("wg");
              r.order_by.push_back(ordered(col("o1")));
              r.order_by.push_back(ordered(col("o2")));
            }); },
       {"o1", "ordered", "o2", "ordered", "within_group"}},
      {"struct",
       [] { return make_with<qe::Struct>(Kind::Struct, [](auto& r) {
              r.fields.emplace_back(std::string("n"), col("f1"));
              // A field's name is optional, and an unnamed field is walked like a named one: "f1",
              // "f2".
              r.fields.emplace_back(std::nullopt, col("f2"));
            }); },
       {"f1", "f2", "struct"}},
      {"if_func",
       [] { return make_with<qe::IfFunc>(Kind::IfFunc, [](auto& r) {
              // false_value is left unset: an absent optional child adds no label and is no error.
              r.condition = col("c");
              r.true_value = col("t");
            }); },
       {"c", "t", "if_func"}},
      {"nvl", [] { return binary_func(Kind::Nvl, col("a"), col("b")); }, {"a", "b", "nvl"}},
      {"lambda",
       [] { return make_with<qe::LambdaExpr>(Kind::Lambda, [](auto& r) { r.body = col("b"); }); },
       {"b", "lambda"}},
      {"named_argument",
       [] { return make_with<qe::NamedArgument>(Kind::NamedArgument, [](auto& r) { r.value = col("v"); }); },
       {"v", "named_argument"}},
      {"subscript",
       [] { return make_with<qe::Subscript>(Kind::Subscript, [](auto& r) {
              r.this_ = col("s");
              r.index = col("i");
            }); },
       {"s", "i", "subscript"}},
      {"array_slice",
       [] { return make_with<qe::ArraySlice>(Kind::ArraySlice, [](auto& r) {
              r.this_ = col("s");
              // Only the end is given, which shows that it is walked when the start is absent:
              // "s", "en".
              r.end = col("en");
            }); },
       {"s", "en", "array_slice"}},

      // Scalar functions.
      {"upper", [] { return unary_func(Kind::Upper, col("x")); }, {"x", "upper"}},
      {"power", [] { return binary_func(Kind::Power, col("x"), col("y")); }, {"x", "y", "power"}},
      {"substring",
       [] { return make_with<qe::SubstringFunc>(Kind::Substring, [](auto& r) {
              r.this_ = col("s");
              r.start = col("st");
            }); },
       {"s", "st", "substring"}},
      {"trim",
       [] { return make_with<qe::TrimFunc>(Kind::Trim, [](auto& r) {
              r.this_ = col("x");
              r.characters = col("c");
            }); },
       {"x", "c", "trim"}},
      {"replace",
       [] { return make_with<qe::ReplaceFunc>(Kind::Replace, [](auto& r) {
              r.this_ = col("x");
              r.old = col("o");
              r.new_ = col("n");
            }); },
       {"x", "o", "n", "replace"}},
      {"right",
       [] { return make_with<qe::LeftRightFunc>(Kind::Right, [](auto& r) {
              r.this_ = col("x");
              r.length = col("l");
            }); },
       {"x", "l", "right"}},
      {"rpad",
       [] { return make_with<qe::PadFunc>(Kind::Rpad, [](auto& r) {
              r.this_ = col("x");
              r.length = col("l");
              r.fill = col("f");
            }); },
       {"x", "l", "f", "rpad"}},
      {"floor",
       [] { return make_with<qe::FloorFunc>(Kind::Floor, [](auto& r) {
              r.this_ = col("x");
              // Both extra fields hold columns, but the row covers this_ alone. Ceil behaves the
              // same with its decimals.
              r.scale = col("sc");
              r.to = col("to");
            }); },
       {"x", "floor"}},
      {"ceil",
       [] { return make_with<qe::CeilFunc>(Kind::Ceil, [](auto& r) {
              r.this_ = col("x");
              r.decimals = col("d");
              r.to = col("to");
            }); },
       {"x", "ceil"}},
      {"log",
       [] { return make_with<qe::LogFunc>(Kind::Log, [](auto& r) {
              r.this_ = col("x");
              r.base = col("b");
            }); },
       {"x", "b", "log"}},
      {"date_sub",
       [] { return make_with<qe::DateAddFunc>(Kind::DateSub, [](auto& r) {
              // The struct is DateAddFunc while the kind is DateSub, and the root's label,
              // "date_sub", follows the kind.
              r.this_ = col("x");
              r.interval = col("i");
            }); },
       {"x", "i", "date_sub"}},
      {"str_to_time",
       [] { return make_with<qe::StrToTime>(Kind::StrToTime, [](auto& r) {
              r.this_ = col("x");
              r.zone = col("z");
              r.target_type = col("tt");
            }); },
       {"x", "str_to_time"}},
      {"unix_to_time",
       [] { return make_with<qe::UnixToTime>(Kind::UnixToTime, [](auto& r) {
              r.this_ = col("x");
              r.hours = col("h");
            }); },
       {"x", "unix_to_time"}},
      {"unnest",
       [] { return make_with<qe::UnnestFunc>(Kind::Unnest, [](auto& r) {
              r.this_ = col("x");
              r.expressions = list(col("e"));
            }); },
       {"x", "e", "unnest"}},
      {"map_func",
       [] { return make_with<qe::MapConstructor>(Kind::MapFunc, [](auto& r) {
              // Keys and values are separate lists walked one after the other, so their lengths
              // may differ: two keys and one value give "k1", "k2", "v1".
              r.keys = list(col("k1"), col("k2"));
              r.values = list(col("v1"));
            }); },
       {"k1", "k2", "v1", "map_func"}},
      {"json_extract_scalar",
       [] { return make_with<qe::JsonExtractFunc>(Kind::JsonExtractScalar, [](auto& r) {
              r.this_ = col("x");
              r.path = col("p");
            }); },
       {"x", "p", "json_extract_scalar"}},
      {"json_object",
       [] { return make_with<qe::JsonObjectFunc>(Kind::JsonObject, [](auto& r) {
              // Pairs are walked whole, unlike the two lists of map_func: "k1", "v1", "k2", "v2".
              r.pairs.emplace_back(col("k1"), col("v1"));
              r.pairs.emplace_back(col("k2"), col("v2"));
            }); },
       {"k1", "v1", "k2", "v2", "json_object"}},
      {"j_s_o_n_extract",
       [] { return make_with<qe::JSONExtract>(Kind::JSONExtract, [](auto& r) {
              // This struct has an expression field where JsonExtractFunc has a path. The last two
              // fields, "xs" and "jq", are left alone.
              r.this_ = col("x");
              r.expression = col("e");
              r.expressions = list(col("xs"));
              r.json_query = col("jq");
            }); },
       {"x", "e", "j_s_o_n_extract"}},
      {"concat_ws",
       [] { return make_with<qe::ConcatWs>(Kind::ConcatWs, [](auto& r) { r.separator = col("s"); }); },
       {"s", "concat_ws"}},

      // Aggregates: the family rewrites the ORDER BY expressions without handing over the items.
      {"sum", [] { return agg(Kind::Sum); }, {"x", "f", "o1", "o2", "hm", "lim", "sum"}},
      {"variance", [] { return agg(Kind::Variance); }, {"x", "f", "o1", "o2", "hm", "lim", "variance"}},
      {"bitwise_xor_agg", [] { return agg(Kind::BitwiseXorAgg); },
       {"x", "f", "o1", "o2", "hm", "lim", "bitwise_xor_agg"}},
      {"array_agg", [] { return agg(Kind::ArrayAgg); }, {"x", "array_agg"}},
      {"count",
       [] { return make_with<qe::CountFunc>(Kind::Count, [](auto& r) { r.filter = col("f"); }); },
       {"f", "count"}},
      {"group_concat", [] { return string_agg_like<qe::GroupConcatFunc>(Kind::GroupConcat); },
       {"x", "group_concat"}},
      {"string_agg", [] { return string_agg_like<qe::StringAggFunc>(Kind::StringAgg); },
       {"x", "o", "ordered", "string_agg"}},
      {"list_agg",
       [] { return make_with<qe::ListAggFunc>(Kind::ListAgg, [](auto& r) {
              r.this_ = col("x");
              // The separator, the overflow filler and the order item hold "sep", "fl" and "o",
              // and none of them is walked. For string_agg the order item is.
              r.separator = col("sep");
              r.on_overflow = qe::ListAggOverflow{qe::ListAggOverflow_Truncate{col("fl"), true}};
              r.order_by = std::vector<qe::Ordered>{ordered(col("o"))};
            }); },
       {"x", "list_agg"}},

      // Kinds without a row: nothing below them is visited.
      {"round",
       [] { return make_with<qe::RoundFunc>(Kind::Round, [](auto& r) {
              r.this_ = col("x");
              r.decimals = col("d");
            }); },
       {"round"}},
      {"null_if", [] { return binary_func(Kind::NullIf, col("a"), col("b")); }, {"null_if"}},
      {"sin", [] { return unary_func(Kind::Sin, col("x")); }, {"sin"}},
      {"interval",
       [] { return make_with<qe::Interval>(Kind::Interval, [](auto& r) { r.this_ = col("x"); }); },
       {"interval"}},
      {"round inside a generic function",
       [] { return func("f", list(col("a"), make_with<qe::RoundFunc>(Kind::Round, [](auto& r) {
                                     // The generic function hands over its arguments, so "a" and
                                     // "round" are seen, but round has no row and the "x" below it
                                     // is not reached.
                                     r.this_ = col("x");
                                   }))); },
       {"a", "round", "function"}},
  };
  return cases;
}

TEST(TransformRows, OrderInWhichTheRewriteSeesNodes) {
  for (const OrderCase& c : order_cases()) {
    // A new recorder for each case, because labels left from an earlier walk would spoil the
    // comparison.
    Recorder rec;
    Expression input = c.build();
    auto r = walk(input, rec);
    // Fatal, since r.value() below needs a successful result. It ends the whole test, so the cases
    // after a failing one do not run; the two checks below let the loop go on.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(rec.seen, c.seen) << c.name;
    EXPECT_EQ(r.value(), input) << c.name << ": the identity rewrite gives the tree back";
  }
}

// A failure anywhere outside a lenient list ends the walk with that error; a failure inside one
// is dropped, and the walk goes on to the root.
TEST(TransformRows, EveryFailingCallEndsTheWalkOrIsDroppedByALenientList) {
  for (const OrderCase& c : order_cases()) {
    for (std::size_t n = 1; n <= c.seen.size(); ++n) {
      Recorder rec;
      // Positions count from 1, and the last one is the root. Between has four labels, so it is
      // walked four times, with a failure at "v", "lo", "hi" and "between" in turn.
      rec.fail_at = n;
      auto r = walk(c.build(), rec);
      if (r.ok()) {
        // The failure was dropped, so more calls must have followed it. A dropped failure at the
        // root would fail here, as no call comes after the root.
        EXPECT_GT(rec.seen.size(), n) << c.name << " n=" << n;
        // Only the last label is compared: reaching the root shows that the walk was finished,
        // whatever came in between.
        EXPECT_EQ(rec.seen.back(), c.seen.back()) << c.name << " n=" << n;
      } else {
        // The error has to be the one raised at call n, passed up unchanged.
        EXPECT_EQ(r.error(), Recorder::failure(n)) << c.name << " n=" << n;
        // The failing call is recorded and nothing after it: a walk of between that ends at n = 2
        // has seen exactly "v" and "lo".
        EXPECT_EQ(rec.seen.size(), n) << c.name << " n=" << n;
      }
    }
  }
}

}  // namespace
