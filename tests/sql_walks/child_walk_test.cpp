// The places and paths of the child walk, record by record: one case per field shape and per
// exception to the field rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quilm_sql/walk/child_walk.h"
#include "tests/sql_walks/trees.h"

namespace {

using namespace walk_trees;
namespace w = quilm_sql::walk;

// Flattens the child walk of one node into path=label strings and compares the whole list with a
// literal one, so a missing, extra or reordered child fails just as a wrong path does. The table
// pairs builders with expected lists, and one test builds, walks and compares them in turn. The
// walk is one node deep: a child expression is reported but not entered, while the records, lists
// and pairs between the node and its children only lengthen the path. Two more tests cover a path
// that is not empty at the start and records with nothing set.
std::string child_label(const Expression& e) {
  // Columns and literals give their own text, which tells siblings apart; other kinds give only
  // the kind's name, so a nested CASE reads as Case whatever it holds.
  if (e.is(Kind::Column) || e.is(Kind::Literal)) return qe::display_text(e);
  return std::string(e.name());
}

// One path object serves the whole walk and changes between callbacks, so each callback turns it
// into text at once instead of keeping the reference.
std::vector<std::string> visits(const Expression& node) {
  std::vector<std::string> out;
  w::ChildPath path;
  w::for_each_child_with_path(node, path, [&](const Expression& child, const w::ChildPath& p) {
    out.push_back(w::path_text(p) + "=" + child_label(child));
  });
  EXPECT_TRUE(path.empty()) << "the path is back at its entry length";
  return out;
}

struct WalkCase {
  const char* name;
  // A builder rather than a tree, so the node is made only when its case runs. The expected list
  // is ordered, and an empty one says that the node has no children.
  std::function<Expression()> build;
  std::vector<std::string> expected;
};

Expression agg_with_everything() {
  qe::AggFunc a;
  a.this_ = col("x");
  a.filter = col("f");
  qe::Ordered o1;
  o1.this_ = col("o1");
  qe::WithFill wf;
  wf.to = Expression::number(10);
  wf.step = Expression::number(1);
  // Only the first order key has a fill, so with_fill appears under [order_by, 0] and the second
  // key gives just its own column.
  o1.with_fill = std::move(wf);
  qe::Ordered o2;
  o2.this_ = col("o2");
  a.order_by.push_back(std::move(o1));
  a.order_by.push_back(std::move(o2));
  // The bool half of the pair is no expression: [having_max, 0] is expected and nothing at index
  // 1.
  a.having_max = qe::Pair_Expr_Bool{col("hm"), true};
  a.limit = Expression::number(3);
  // This type holds option expressions that would add entries after [limit]=3 if the walk entered
  // inferred_type.
  a.inferred_type = struct_type();
  return Expression::make(Kind::Sum, std::move(a));
}

Expression window_with_frame() {
  qe::WindowSpec spec;
  spec.partition_by.push_back(col("p"));
  qe::WindowFrame frame;
  frame.start = qe::WindowFrameBound{qe::WindowFrameBound_Value{Expression::number(2)}};
  // The current-row bound holds no expression and yields nothing, while the start bound's value
  // sits at position 0 of its variant, giving [frame, start, 0]=2.
  frame.end = qe::WindowFrameBound{qe::WindowFrameBound_CurrentRow{}};
  spec.frame = std::move(frame);
  return Expression::make(Kind::WindowSpec, std::move(spec));
}

Expression column_def() {
  qe::ColumnDef d;
  d.data_type = struct_type();
  // Paths spell this field default, without the underscore, whereas else_ in the CASE paths keeps
  // its own.
  d.default_ = col("dflt");
  // NotNull yields no child but still takes index 0, so the check expression is found at
  // [constraints, 1, 0].
  d.constraints.push_back(qe::ColumnConstraint{qe::ColumnConstraint_NotNull{}});
  d.constraints.push_back(qe::ColumnConstraint{qe::ColumnConstraint_Check{col("ck")}});
  d.ephemeral = qe::Opt<Expression>{};   // present, holding nothing: no child
  d.alias_expr = col("al");
  return Expression::make(Kind::ColumnDef, std::move(d));
}

Expression sampled_table() {
  qe::TableRef t;
  t.name = qe::make_identifier("t");
  qe::Sample s;
  s.size = Expression::number(10);
  s.seed = Expression::number(42);
  s.bucket_field = col("bf");
  t.table_sample = std::move(s);
  t.hints.push_back(col("h"));
  return Expression::make(Kind::Table, std::move(t));
}

const std::vector<WalkCase>& cases() {
  static const std::vector<WalkCase> k = {
      {"kind without data", [] { return Expression(Kind::Pi); }, {}},
      {"leaf-only record", [] { return col("c"); }, {}},
      {"literal: positional text, no visit", [] { return Expression::number(7); }, {}},
      {"and: comments add no visit",
       [] {
         auto e = binary(Kind::And, col("l"), col("r"));
         e.as<qe::BinaryOp>().left_comments = {"c"};
         return e;
       },
       {"[left]=l", "[right]=r"}},
      {"braced wildcard: no segment", [] { return wrapped(Kind::BracedWildcard, col("b")); },
       {"[]=b"}},
      {"return: no segment", [] { return wrapped(Kind::ReturnStmt, col("r")); }, {"[]=r"}},
      {"case: optional, pairs, else_, inferred_type passed over", case_expr,
       {"[operand]=op", "[whens, 0, 0]=w0", "[whens, 0, 1]=t0", "[whens, 1, 0]=w1",
        "[whens, 1, 1]=t1", "[else_]=e"}},
      {"function args, inferred_type set",
       [] {
         auto e = func("f", {col("a"), col("b"), col("c")});
         e.set_inferred_type(struct_type());
         return e;
       },
       {"[args, 0]=a", "[args, 1]=b", "[args, 2]=c"}},
      {"insert: list of lists, pairs with optional second",
       insert_expr,
       {"[values, 0, 0]=1", "[values, 0, 1]=2", "[values, 1, 0]=3", "[values, 1, 1]=4",
        "[partition, 0, 1]=pv"}},
      {"cast: data type options at any depth, a present Null default",
       cast_expr,
       {"[this]=v", "[to, fields, 0, options, 0]=1", "[to, fields, 0, options, 1]=2",
        "[to, fields, 1, data_type, fields, 0, options, 0]=9", "[to, fields, 1, options, 0]=3",
        "[default]=Null"}},
      {"data deletion property: on is passed over",
       [] {
         qe::DataDeletionProperty d;
         // Set on purpose: the column missing from the expected list shows that the walk skips a
         // filled field, not an empty one.
         d.on = col("on");
         d.filter_column = col("fc");
         d.retention_period = col("rp");
         return Expression::make(Kind::DataDeletionProperty, std::move(d));
       },
       {"[filter_column]=fc", "[retention_period]=rp"}},
      {"select: nested records, optional list",
       select_expr,
       {"[expressions, 0]=a", "[expressions, 1]=Case", "[from, expressions, 0]=Table",
        "[joins, 0, this]=t2", "[joins, 0, on]=Eq", "[where_clause, this]=And",
        "[limit_by, 0]=5"}},
      {"aggregate: ordered with fill, optional pair",
       agg_with_everything,
       {"[this]=x", "[filter]=f", "[order_by, 0, this]=o1", "[order_by, 0, with_fill, to]=10",
        "[order_by, 0, with_fill, step]=1", "[order_by, 1, this]=o2", "[having_max, 0]=hm",
        "[limit]=3"}},
      {"enumeration payload: positional variant",
       [] {
         // The node's payload is the variant itself, so no field name comes before the position
         // and the path is just [0].
         return Expression::make(Kind::ColumnConstraint,
                                 qe::ColumnConstraint{qe::ColumnConstraint_Check{col("ck")}});
       },
       {"[0]=ck"}},
      {"window frame bound variant under its field",
       window_with_frame,
       {"[partition_by, 0]=p", "[frame, start, 0]=2"}},
      {"struct constructor: optional name, value",
       [] {
         qe::StructConstructor s;
         // The value is at index 1 whether or not the name is present, because the name keeps
         // position 0 and is never visited.
         s.fields.emplace_back(std::nullopt, col("v0"));
         s.fields.emplace_back(qe::make_identifier("n"), col("v1"));
         return Expression::make(Kind::StructFunc, std::move(s));
       },
       {"[fields, 0, 1]=v0", "[fields, 1, 1]=v1"}},
      {"column definition: data type, enumeration list, optional of optional",
       column_def,
       {"[data_type, fields, 0, options, 0]=1", "[data_type, fields, 0, options, 1]=2",
        "[data_type, fields, 1, data_type, fields, 0, options, 0]=9",
        "[data_type, fields, 1, options, 0]=3", "[default]=dflt", "[constraints, 1, 0]=ck",
        "[alias_expr]=al"}},
      {"table reference: nested sample, hints",
       sampled_table,
       {"[table_sample, size]=10", "[table_sample, seed]=42", "[table_sample, bucket_field]=bf",
        "[hints, 0]=h"}},
      {"xor: optional children then a list",
       [] {
         qe::Xor x;
         x.this_ = col("a");
         x.expressions.push_back(col("b"));
         x.expressions.push_back(col("c"));
         return Expression::make(Kind::Xor, std::move(x));
       },
       {"[this]=a", "[expressions, 0]=b", "[expressions, 1]=c"}},
  };
  return k;
}

TEST(ChildWalk, PlacesAndPathsPerRecord) {
  for (const auto& c : cases()) {
    Expression e = c.build();
    EXPECT_EQ(visits(e), c.expected) << c.name;
    // A second walk over the same tree must give the same list, which shows that walking does not
    // alter the node.
    EXPECT_EQ(visits(e), c.expected) << c.name << " (walked twice)";
  }
}

TEST(ChildWalk, KeepsTheCallersPathPrefix) {
  w::ChildPath path = {w::ChildPathSegment::named("outer"), w::ChildPathSegment::at(4)};
  std::vector<std::string> seen;
  // The temporary CASE tree lives until this statement ends; that is enough because the callback
  // stores strings and not child pointers.
  w::for_each_child_with_path(case_expr(), path, [&](const Expression&, const w::ChildPath& p) {
    seen.push_back(w::path_text(p));
  });
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(seen.front(), "[outer, 4, operand]");
  EXPECT_EQ(seen.back(), "[outer, 4, else_]");
}

// An unset optional adds no entry at all, unlike a present one holding Null, which the cast case
// expects as [default]=Null.
TEST(ChildWalk, UnsetOptionalsAndEmptyListsYieldNothing) {
  EXPECT_TRUE(visits(Expression::make(Kind::Select, qe::Select{})).empty());
  EXPECT_TRUE(visits(Expression::make(Kind::Xor, qe::Xor{})).empty());
  EXPECT_TRUE(visits(Expression::make(Kind::Table, qe::TableRef{})).empty());
}

}  // namespace
