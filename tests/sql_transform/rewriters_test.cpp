// Records held in fields: the kind checks when a re-wrapped record comes back as another kind
// (an error, a dropped field, or a fixed data type), and what the lenient lists keep.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/sql_transform/harness.h"

namespace {

using namespace transform_harness;
using Strings = std::vector<std::string>;

// Turns every node of `kind` into `replacement`.
std::function<std::optional<Expression>(const Expression&)> change(Kind kind,
                                                                  Expression replacement) {
  // Both values are captured by copy, so the function can outlive the arguments of `change`, and
  // every match hands out a new copy of the replacement.
  return [kind, replacement](const Expression& e) -> std::optional<Expression> {
    if (e.is(kind)) return replacement;
    return std::nullopt;
  };
}

void expect_kind_error(const quilm_sql::Error& e, const char* message) {
  EXPECT_EQ(e, quilm_sql::Error::parse(message));
  EXPECT_EQ(e.to_string(), std::string("Parse error at line 0, column 0: ") + message);
}

// ---- Kind changes that are errors ------------------------------------------------------------

struct KindChange {
  // One row of the table below: a tree, the kind whose nodes are replaced, the message expected,
  // and the labels seen up to that point.
  const char* name;
  // A function rather than a tree, so that the tree is built only when its case runs and can be
  // moved into the walk.
  std::function<Expression()> build;
  Kind changed;
  const char* message;
  Strings seen;  // up to and with the changed node
};

Expression select_with_join() {
  qe::Select s = simple_select(list(col("a")), "t");
  s.joins.push_back(join(table("u"), col("on")));
  // The lateral view comes after the join in the walk. Its "lv" is missing from the expected
  // labels, which shows that nothing follows the failed join.
  s.lateral_views.push_back(qe::LateralView{col("lv"), {}, {}, false});
  return select(std::move(s));
}

Expression window_function_ordered() {
  qe::WindowFunction wf;
  wf.this_ = col("wf");
  // The partition expression is visited before the ORDER BY item, so "p" is expected ahead of the
  // failing "ordered".
  wf.over.partition_by = list(col("p"));
  wf.over.order_by.push_back(ordered(col("o")));
  return Expression::make(Kind::WindowFunction, std::move(wf));
}

Expression update_of(qe::Update u) { return Expression::make(Kind::Update, std::move(u)); }

Expression update_basic() {
  qe::Update u;
  u.table = table_ref("t");
  // The second table and the SET value are there to be missed: the error on the target table must
  // come before either is visited.
  u.extra_tables.push_back(table_ref("x"));
  u.set.emplace_back(qe::make_identifier("c"), col("sv"));
  return update_of(std::move(u));
}

Expression update_from() {
  qe::Update u;
  u.table = table_ref("t");
  qe::From f;
  f.expressions.push_back(col("fe"));
  u.from_clause = std::move(f);
  // The WHERE follows the FROM, so "w" must not turn up once the FROM has come back as another
  // kind.
  u.where_clause = qe::Where{col("w")};
  return update_of(std::move(u));
}

Expression delete_join() {
  qe::Delete d;
  d.table = table_ref("t");
  d.joins.push_back(join(table("j"), col("on")));
  return Expression::make(Kind::Delete, std::move(d));
}

TEST(TransformRewriters, KindChangesThatFailTheWalk) {
  const KindChange cases[] = {
      {"select join", select_with_join, Kind::Join, tf::kNonJoinResult,
       {"a", "table:t", "table:u", "on", "join"}},
      {"joined_table join",
       [] {
         qe::JoinedTable jt;
         jt.left = table("t");
         jt.joins.push_back(join(table("u"), col("on")));
         return Expression::make(Kind::JoinedTable, std::move(jt));
       },
       Kind::Join, tf::kNonJoinResult, {"table:t", "table:u", "on", "join"}},
      {"delete join", delete_join, Kind::Join, tf::kNonJoinResult,
       {"table:t", "table:j", "on", "join"}},
      {"window_function ordered", window_function_ordered, Kind::Ordered, tf::kNonOrderedResult,
       {"wf", "p", "o", "ordered"}},
      {"update table", update_basic, Kind::Table, tf::kNonTableResult, {"table:t"}},
      {"update from", update_from, Kind::From, tf::kNonFromResult, {"table:t", "fe", "from"}},
  };
  for (const KindChange& c : cases) {
    Recorder rec;
    // A column is never a valid answer for a join, ordering item, table or FROM, so one
    // replacement serves all cases. The changed node still appears in `seen` under its own label,
    // because the label is recorded before the replacement is made.
    rec.replace = change(c.changed, col("other"));
    auto r = walk(c.build(), rec);
    ASSERT_FALSE(r.ok()) << c.name;
    expect_kind_error(r.error(), c.message);
    EXPECT_EQ(rec.seen, c.seen) << c.name << ": nothing after the changed node is visited";
  }
}

// Calls the record rewriters directly, without a statement around them, to show that the kind
// errors come from these functions themselves.
TEST(TransformRewriters, RecordRewritersReportTheirKindErrors) {
  Recorder rec;
  rec.replace = change(Kind::From, Expression(Kind::Null));
  qe::From from;
  from.expressions = list(col("a"), col("b"));
  auto f = tf::transform_from(from, rec);
  ASSERT_FALSE(f.ok());
  expect_kind_error(f.error(), tf::kNonFromResult);

  Recorder same;
  // The same `from` is passed a second time, so this also relies on the failed call above having
  // left it unchanged.
  auto g = tf::transform_from(from, same);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.value().expressions, list(col("a"), col("b")));
  // The record's children are rewritten first, and then the record itself is handed over wrapped
  // as a node.
  EXPECT_EQ(same.seen, (Strings{"a", "b", "from"}));

  qe::Join j = join(col("jt"), col("on"));
  j.pivots = list(col("pv1"), col("pv2"));
  // USING holds identifiers, not expressions: "u" never reaches the rewrite, yet it must still be
  // there in the returned join.
  j.using_.push_back(qe::make_identifier("u"));
  Recorder seen;
  auto ok = tf::transform_join(j, seen);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(seen.seen, (Strings{"jt", "on", "pv1", "pv2", "join"}));
  EXPECT_EQ(ok.value().using_, j.using_);
  Recorder to_table;
  to_table.replace = change(Kind::Join, table("t"));
  auto bad = tf::transform_join(j, to_table);
  ASSERT_FALSE(bad.ok());
  expect_kind_error(bad.error(), tf::kNonJoinResult);

  Recorder table_to_col;
  table_to_col.replace = change(Kind::Table, col("c"));
  auto t = tf::transform_table_ref(table_ref("t"), table_to_col);
  ASSERT_FALSE(t.ok());
  expect_kind_error(t.error(), tf::kNonTableResult);

  Recorder ordered_to_col;
  ordered_to_col.replace = change(Kind::Ordered, col("c"));
  auto o = tf::transform_ordered_list_strict({ordered(col("a")), ordered(col("b"))}, ordered_to_col);
  ASSERT_FALSE(o.ok());
  expect_kind_error(o.error(), tf::kNonOrderedResult);
  // The strict list stops at the first item that comes back as another kind, so "b" in the second
  // item is never visited.
  EXPECT_EQ(ordered_to_col.seen, (Strings{"a", "ordered"}));
}

// ---- Kind changes that are not errors --------------------------------------------------------

TEST(TransformRewriters, AWrappedTableFieldOfAnotherKindIsDropped) {
  qe::TableRef t = table_ref("t");
  // Only the last expression, "he", is handed to the rewrite; "ht" is absent from the labels
  // expected below.
  t.when = qe::HistoricalData{col("ht"), "AT", col("he")};
  t.changes = qe::Changes{{}, col("cab"), {}};
  Recorder rec;
  rec.replace = change(Kind::HistoricalData, col("other"));
  // `t` is copied into the node, so the original stays available for the comparison at the end.
  auto r = walk(Expression::make(Kind::Table, t), rec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rec.seen, (Strings{"he", "historical_data", "cab", "changes", "table:t"}));
  const auto& out = r.value().as<qe::TableRef>();
  // An answer of another kind empties this optional field without an error, and the walk goes on
  // to `changes`, which is kept.
  EXPECT_FALSE(out.when.has_value());
  ASSERT_TRUE(out.changes.has_value());
  EXPECT_EQ(*out.changes, *t.changes);
}

// Data types run against the order used elsewhere: the outer type is handed over before the types
// inside it, so "dt:map" comes before its key and value.
TEST(TransformRewriters, DataTypesParentFirstAndTheUnknownFallback) {
  qe::DataType_Map m;
  m.key_type = qe::DataType{qe::DataType_Int{}};
  qe::DataType_Nullable n;
  // The Nullable wraps an Int so that a visit to the inner type would show up as a second
  // "dt:int".
  n.inner = qe::DataType{qe::DataType_Int{}};
  m.value_type = qe::DataType{std::move(n)};
  qe::DataType map{std::move(m)};

  Recorder rec;
  auto r = tf::transform_data_type(map, rec);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rec.seen, (Strings{"dt:map", "dt:int", "dt:nullable"})) << "a Nullable's inner type is not visited";
  EXPECT_EQ(r.value(), map);

  qe::DataType_Struct s;
  for (const char* name : {"a", "b", "c"}) {
    qe::StructField f;
    f.name = name;
    f.data_type = qe::DataType{qe::DataType_Boolean{}};
    // The option expression is not handed to the rewrite. "opt" is missing from the labels below,
    // and the options come back equal to the originals.
    f.options.push_back(col("opt"));
    s.fields.push_back(std::move(f));
  }
  Recorder to_literal;
  to_literal.replace = [](const Expression& e) -> std::optional<Expression> {
    // A number is not a data type, so each Boolean field gets an answer that cannot be stored as
    // its type, which forces the fallback.
    if (e.is(Kind::DataType) && e.as<qe::DataType>().is<qe::DataType_Boolean>()) return num(1);
    return std::nullopt;
  };
  // The struct is copied here because its field names and options are compared with the result
  // afterwards.
  auto st = tf::transform_data_type(qe::DataType{s}, to_literal);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(to_literal.seen, (Strings{"dt:struct", "dt:bool", "dt:bool", "dt:bool"}));
  const auto& fields = st.value().get_if<qe::DataType_Struct>()->fields;
  ASSERT_EQ(fields.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fields[i].name, s.fields[i].name);
    EXPECT_EQ(fields[i].options, s.fields[i].options);
    // The field survives with its name and options. Only its type is replaced, by a custom type
    // named UNKNOWN, and the walk reports no error.
    const auto* custom = fields[i].data_type.get_if<qe::DataType_Custom>();
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->name, "UNKNOWN");
  }

  // Inside a cast, the fallback is no failure of the row.
  qe::Cast c;
  c.this_ = col("v");
  c.to = qe::DataType{qe::DataType_Boolean{}};
  Recorder in_cast;
  in_cast.replace = to_literal.replace;
  // The cast's target type goes through the same rewrite, so the TryCast succeeds and keeps its
  // kind while its type becomes the custom fallback.
  auto cast = walk(Expression::make(Kind::TryCast, std::move(c)), in_cast);
  ASSERT_TRUE(cast.ok());
  EXPECT_TRUE(cast.value().is(Kind::TryCast));
  EXPECT_TRUE(cast.value().as<qe::Cast>().to.is<qe::DataType_Custom>());
}

// ---- Lenient lists ---------------------------------------------------------------------------

// An ORDER BY item whose rewrite fails keeps its expression and is still handed over as an
// `ordered` node; an `ordered` answer replaces the item, another kind leaves it as it was.
TEST(TransformRewriters, LenientOrderingItems) {
  // Builds a new list on every call, so the same function supplies the input and the untouched
  // items to compare against.
  auto items = [] {
    std::vector<qe::Ordered> v;
    v.push_back(ordered(col("a")));
    v.push_back(ordered(col("bad")));
    v.push_back(ordered(col("c")));
    return v;
  };
  Recorder rec;
  rec.fail_on = "bad";
  rec.replace = [](const Expression& e) -> std::optional<Expression> {
    // Traced for the first item: column a becomes 1, so its `ordered` node now holds a literal and
    // is answered with desc set. The items for "bad" and "c" still hold columns, so their
    // `ordered` nodes are answered with a column, which is not an item.
    if (e.is(Kind::Column) && e.as<qe::Column>().name.name == "a") return num(1);
    if (e.is(Kind::Ordered) && e.as<qe::Ordered>().this_.is(Kind::Literal)) {
      qe::Ordered flipped = e.as<qe::Ordered>();
      flipped.desc = true;
      return Expression::make(Kind::Ordered, std::move(flipped));
    }
    if (e.is(Kind::Ordered)) return col("not an item");
    return std::nullopt;
  };
  // The lenient version returns a plain vector and not a result, so it has no way to report a
  // failure and always gives back a list.
  std::vector<qe::Ordered> out = tf::transform_ordered_list(items(), rec);
  EXPECT_EQ(rec.seen, (Strings{"a", "ordered", "bad", "ordered", "c", "ordered"}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].this_, num(1));
  EXPECT_TRUE(out[0].desc) << "the ordered answer replaced the item";
  EXPECT_EQ(out[1], items()[1]) << "a failed expression keeps its old value";
  EXPECT_EQ(out[2], items()[2]) << "another kind of answer leaves the item";

  // The same change under a string_agg leaves it succeeding.
  qe::StringAggFunc sa;
  sa.this_ = col("x");
  sa.order_by = items();
  Recorder agg;
  agg.fail_on = "bad";
  agg.replace = change(Kind::Ordered, col("not an item"));
  auto r = walk(Expression::make(Kind::StringAgg, std::move(sa)), agg);
  ASSERT_TRUE(r.ok());
  // No item changes: "bad" fails, the other columns are returned as they were, and every `ordered`
  // node is answered with a column.
  EXPECT_EQ(*r.value().as<qe::StringAggFunc>().order_by, items());
}

TEST(TransformRewriters, LenientCaseBranchesSetValuesAndCtes) {
  Recorder rec;
  rec.fail_on = "bad";
  rec.replace = [](const Expression& e) -> std::optional<Expression> {
    if (e.is(Kind::Column) && e.as<qe::Column>().name.name != "bad") return num(0);
    return std::nullopt;
  };

  qe::Case c;
  // The two halves of a branch are lenient separately. The first branch fails in its condition and
  // the second in its result, and in both the other half must still become 0.
  c.whens.emplace_back(col("bad"), col("t0"));
  c.whens.emplace_back(col("w1"), col("bad"));
  auto cr = walk(Expression::make(Kind::Case, std::move(c)), rec);
  ASSERT_TRUE(cr.ok());
  const auto& whens = cr.value().as<qe::Case>().whens;
  EXPECT_EQ(whens[0], qe::Pair_Expr_Expr(col("bad"), num(0)));
  EXPECT_EQ(whens[1], qe::Pair_Expr_Expr(num(0), col("bad")));

  qe::Update u;
  u.table = table_ref("t");
  // The failing assignment comes first, so the rewritten second value and the RETURNING list show
  // that the walk carried on past it.
  u.set.emplace_back(qe::make_identifier("a"), col("bad"));
  u.set.emplace_back(qe::make_identifier("b"), col("v"));
  u.returning = list(col("ret"));
  auto ur = walk(Expression::make(Kind::Update, std::move(u)), rec);
  ASSERT_TRUE(ur.ok());
  const auto& upd = ur.value().as<qe::Update>();
  EXPECT_EQ(upd.set[0].second, col("bad"));
  EXPECT_EQ(upd.set[1].second, num(0));
  EXPECT_EQ(upd.returning, list(num(0)));

  // A WITH node keeps a failing CTE as it was; a CTE node of its own passes the failure on.
  qe::With w;
  // In the first CTE x succeeds and "bad" then fails, so the Add is never handed over and the
  // whole CTE stays as it was.
  w.ctes.push_back(cte("c1", binary(Kind::Add, col("x"), col("bad"))));
  w.ctes.push_back(cte("c2", col("y")));
  Recorder ctes;
  ctes.fail_on = "bad";
  auto wr = walk(Expression::make(Kind::With, w), ctes);
  ASSERT_TRUE(wr.ok());
  EXPECT_EQ(wr.value().as<qe::With>().ctes[0], w.ctes[0]);
  // There is no "cte" label even for the second CTE, which succeeds: inside a WITH the bodies are
  // visited, but the CTEs are not handed over as nodes.
  EXPECT_EQ(ctes.seen, (Strings{"x", "bad", "y", "with"}));
  Recorder one;
  one.fail_on = "bad";
  // The CTE that was kept inside the WITH fails the walk when it is the root, since no lenient
  // list encloses it.
  EXPECT_FALSE(walk(Expression::make(Kind::Cte, w.ctes[0]), one).ok());

  // transform_with, as UPDATE and DELETE use it, is strict: the search is never reached.
  Recorder strict;
  strict.fail_on = "bad";
  // Set only now, so the lenient walk above ran without a search expression. Here it would show up
  // as "srch" if the walk got past the CTEs.
  w.search = col("srch");
  auto sw = tf::transform_with(w, strict);
  ASSERT_FALSE(sw.ok());
  // The second CTE's "y" is missing too: the strict form stops inside the first CTE.
  EXPECT_EQ(strict.seen, (Strings{"x", "bad"}));
}

}  // namespace
