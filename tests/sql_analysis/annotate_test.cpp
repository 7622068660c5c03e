/*
 * Checks type inference over parsed SQL at three levels: single expressions given to the
 * annotator, whole queries typed through annotate_query, and lineage prepared with and without
 * types. Most cases parse a statement, annotate its tree, and compare types printed as text, so a
 * node without a type reads "none" while an output column without one reads "Unknown". Many query
 * cases share a schema of two tables that both hold a column a, of a different type in each, so
 * that reading the wrong source shows up as a wrong type. The last test exercises the layered
 * schema by itself.
 */
#include "quilm_sql/analysis/annotate_types.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/scoped_schema.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/walk/child_walk.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;
using quilm_sql::parser::data_type_from_name;
using quilm_sql::parser::data_type_to_sql;

// A null pointer prints as "none", which keeps a node that was never typed apart from one typed
// Unknown.
std::string type_text(const qe::DataType* t) { return t ? data_type_to_sql(*t) : "none"; }
std::string type_text(const std::optional<qe::DataType>& t) { return t ? data_type_to_sql(*t) : "none"; }

// Sets both precision and scale, so decimal(10, 2) prints as DECIMAL(10, 2); the plain DECIMAL
// expected of SUM(x) carries neither.
qe::DataType decimal(unsigned p, unsigned s) {
  qe::DataType_Decimal d;
  d.precision = p;
  d.scale = s;
  return qe::DataType(d);
}

// The type the annotator gives the first select item of `SELECT <expr>`.
std::string type_of_item(std::string_view expr, const Schema* schema = nullptr) {
  // The statement has no FROM clause: x has no source to take a type from, and t.d is looked up in
  // the schema by its qualifier alone.
  Expression e = parse("SELECT " + std::string(expr));
  TypeAnnotator annotator(schema, std::nullopt);
  return type_text(annotator.annotate(e.as<qe::Select>().expressions.front()));
}

// Integer literals are typed by value: 2147483647 is the largest INT and one more makes a BIGINT.
// Mixed types follow the construct they stand in: INT and VARCHAR branches of a CASE give VARCHAR,
// while 1 + 'a' gives INT. A function the annotator does not know is typed from its arguments, so
// my_fn() has nothing to go by and gets no type.
TEST(TypeAnnotator, RulesByNodeKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "INT"},
      {"2147483647", "INT"},
      {"2147483648", "BIGINT"},
      {"-2147483649", "BIGINT"},
      {"1.5", "DOUBLE"},
      {"1e3", "DOUBLE"},
      {"'x'", "VARCHAR"},
      {"x = 1", "BOOLEAN"},
      {"x IN (1, 2)", "BOOLEAN"},
      {"CAST(x AS DATE)", "DATE"},
      {"CASE WHEN c THEN 1 END", "INT"},
      {"CASE WHEN c THEN 1 ELSE 'a' END", "VARCHAR"},
      {"1 + 2.5", "DOUBLE"},
      {"1 + 'a'", "INT"},
      {"SUM(1)", "BIGINT"},
      {"SUM(x)", "DECIMAL"},
      {"COUNT(*)", "BIGINT"},
      {"my_fn(1, 'a')", "INT"},
      {"my_fn()", "none"},
      {"x", "none"},
      {"(SELECT 'a')", "VARCHAR"},
  };
  for (const auto& [expr, want] : cases) EXPECT_EQ(type_of_item(expr), want) << expr;
}

// Calls common_type directly, without a parse. Text gives way to a number and an interval to a
// date or timestamp, whichever side they stand on, which is why those pairs appear in both orders.
// DECIMAL(10, 2) beside DOUBLE stays the decimal, with its precision and scale.
TEST(TypeAnnotator, CommonTypeOfArithmetic) {
  auto t = [](const char* name) { return data_type_from_name(name); };
  struct Case {
    qe::DataType a, b;
    const char* want;
  };
  const Case cases[] = {
      {t("INT"), t("DOUBLE"), "DOUBLE"},
      {t("INT"), t("VARCHAR"), "INT"},
      {t("VARCHAR"), t("INT"), "INT"},
      {t("DATE"), qe::DataType(qe::DataType_Interval{}), "DATE"},
      {qe::DataType(qe::DataType_Interval{}), t("TIMESTAMP"), "TIMESTAMP"},
      {t("DATE"), t("TIMESTAMP"), "DATE"},
      {t("JSON"), t("INT"), "INT"},
      {t("JSON"), t("JSON"), "JSON"},
      {t("BIGINT"), t("INT"), "BIGINT"},
      {decimal(10, 2), t("DOUBLE"), "DECIMAL(10, 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(data_type_to_sql(common_type(c.a, c.b)), c.want)
        << data_type_to_sql(c.a) << " + " << data_type_to_sql(c.b);
  // Two types with no rule between them give Unknown instead of falling back to either operand.
  EXPECT_TRUE(common_type(t("JSON"), t("UUID")).is<qe::DataType_Unknown>());
}

TEST(TypeAnnotator, ColumnsFromSchemaAndInPlaceWalk) {
  MappingSchema schema;
  // Asserted, not merely expected: without the table every lookup below would come back untyped
  // for the wrong reason.
  ASSERT_TRUE(schema.add_table("t", {{"d", decimal(10, 2)}, {"i", data_type_from_name("INT")}},
                               std::nullopt)
                  .ok());
  EXPECT_EQ(type_of_item("SUM(t.d)", &schema), "DECIMAL(10, 2)");
  // A column missing from a known table leaves the expression untyped; it is not an error.
  EXPECT_EQ(type_of_item("t.missing", &schema), "none");

  // In place: children first; the SELECT node itself and its WHERE are not typed.
  Expression e = parse("SELECT t.i + 1 AS b FROM t WHERE t.i > 0");
  TypeAnnotator annotator(&schema, std::nullopt);
  annotator.annotate_in_place(e);
  const auto& alias = e.as<qe::Select>().expressions[0].as<qe::Alias>();
  // The type climbs from the leaves: t.i and 1 are INT, so the sum is INT, and the alias takes the
  // type of what it names.
  EXPECT_EQ(type_text(alias.inferred_type.get()), "INT");
  EXPECT_EQ(type_text(alias.this_.as<qe::BinaryOp>().left.inferred_type()), "INT");
  // A comparison annotated on its own is BOOLEAN, as x = 1 is in the first test, so "none" here
  // shows that the walk did not reach the WHERE clause.
  EXPECT_EQ(type_text(e.as<qe::Select>().where_clause->this_.inferred_type()), "none");

  // A node whose type cannot be told keeps what it had.
  Expression col = parse("SELECT t.missing");
  Expression& item = col.as<qe::Select>().expressions[0];
  // Planted before the walk: the schema has no t.missing to type it by, and a walk that cleared
  // types first would leave "none".
  item.set_inferred_type(data_type_from_name("DATE"));
  annotator.annotate_in_place(item);
  EXPECT_EQ(type_text(item.inferred_type()), "DATE");
}

// Keeps the tree beside the output columns because annotation writes types on the nodes as well as
// returning the columns, and tests look at both.
struct Annotated {
  Expression tree;
  std::vector<OutputColumn> columns;
};

Annotated annotate(std::string_view sql, const Schema* schema,
                   DialectType dialect = DialectType::Generic) {
  // The tree is put in its final place before it is annotated there. One dialect serves both the
  // parse and the annotation, so names are read and folded alike.
  Annotated a{parse(sql, dialect), {}};
  a.columns = annotate_query(a.tree, schema, dialect);
  return a;
}

// Writes each column as name:type, in select order, as in "a:INT,b:INT". An output column always
// holds a type, so an undetermined one prints Unknown, never "none".
std::string columns_text(const std::vector<OutputColumn>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.name + ":" + data_type_to_sql(c.type));
  return join(out);
}

MappingSchema base_schema() {
  MappingSchema s;
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a schema.
  EXPECT_TRUE(s.add_table("t", {{"a", data_type_from_name("INT")},
                                {"s", data_type_from_name("VARCHAR")}},
                          std::nullopt)
                  .ok());
  EXPECT_TRUE(s.add_table("u", {{"a", data_type_from_name("DATE")},
                                {"b", data_type_from_name("BIGINT")}},
                          std::nullopt)
                  .ok());
  return s;
}

TEST(AnnotateTypes, TypesFlowThroughCtesAndDerivedTables) {
  MappingSchema schema = base_schema();
  struct Case {
    const char* sql;
    const char* columns;
  };
  // A bare column held by two sources is ambiguous and stays Unknown: a is in t and u, while b is
  // in u alone and is BIGINT. A UNION takes names and types from its left branch. Under t AS x(q)
  // the first column answers to q only, so x.a finds nothing. The star yields no output column
  // here, which leaves just one:INT.
  const Case cases[] = {
      {"SELECT t.a, t.a + 1 AS b FROM t", "a:INT,b:INT"},
      {"WITH c AS (SELECT a FROM t) SELECT c.a FROM c", "a:INT"},
      {"WITH c(x) AS (SELECT a FROM t) SELECT x FROM c", "x:INT"},
      {"SELECT s.a FROM (SELECT a FROM u) AS s", "a:DATE"},
      {"SELECT a FROM t, u", "a:Unknown"},
      {"SELECT b FROM t, u", "b:BIGINT"},
      {"SELECT (SELECT max(b) FROM u) AS m FROM t", "m:Unknown"},
      {"SELECT a FROM t UNION SELECT b FROM u", "a:INT"},
      {"SELECT x.a FROM t AS x(q)", "a:Unknown"},
      {"SELECT x.q FROM t AS x(q)", "q:INT"},
      {"SELECT *, 1 AS one FROM t", "one:INT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(columns_text(annotate(c.sql, &schema).columns), c.columns) << c.sql;
}

// A FROM item that reads a CTE is typed by the CTE's columns wherever the CTE is: in the same
// WITH, an enclosing query's, renamed by column aliases, or shadowed by an inner CTE of its name.
TEST(AnnotateTypes, CteReadsUnderOtherNames) {
  MappingSchema schema = base_schema();
  struct Case {
    const char* sql;
    const char* columns;
  };
  // A column list shorter than the CTE renames from the left and keeps the rest: c has a and s, so
  // x(q) offers q and s. In the nested WITH, the inner c holds b and the outer one holds a;
  // reading z.b from the outer c would give Unknown instead of BIGINT.
  const Case cases[] = {
      {"WITH c AS (SELECT a FROM t) SELECT x.a FROM c AS x", "a:INT"},
      {"WITH c AS (SELECT a, s FROM t) SELECT x.q, x.s FROM c AS x(q)", "q:INT,s:VARCHAR"},
      {"WITH c AS (SELECT a FROM t), d AS (SELECT c.a FROM c) SELECT y.a FROM d AS y", "a:INT"},
      {"WITH c AS (SELECT a FROM t) SELECT s.a FROM (SELECT x.a FROM c AS x) AS s", "a:INT"},
      {"WITH c AS (SELECT a FROM t) SELECT z.b FROM "
       "(WITH c AS (SELECT b FROM u) SELECT c.b FROM c) AS z",
       "b:BIGINT"},
      // A CTE named like a table hides it.
      {"WITH u AS (SELECT a FROM t) SELECT u.a FROM u", "a:INT"},
      // The CTE's own name stays beside the alias it is read under: a bare column both hold is
      // ambiguous between them.
      {"WITH c AS (SELECT a FROM t) SELECT a FROM c AS x", "a:Unknown"},
      {"WITH c AS (SELECT a FROM t) SELECT a FROM c", "a:INT"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(columns_text(annotate(c.sql, &schema).columns), c.columns) << c.sql;
  // Folded as the dialect folds names, both where the CTE is named and where it is read.
  EXPECT_EQ(columns_text(annotate("WITH C AS (SELECT a FROM t) SELECT X.A FROM c AS x", &schema,
                                  DialectType::Snowflake)
                             .columns),
            "A:INT");
}

TEST(AnnotateTypes, WithoutASchema) {
  // With no schema, literals and || can still be typed from the expression itself; only the
  // table's column cannot.
  Annotated a = annotate("SELECT t.a, 1 AS one, 'x' || 'y' AS s FROM t", nullptr);
  EXPECT_EQ(columns_text(a.columns), "a:Unknown,one:INT,s:VARCHAR");
  const auto& col = a.tree.as<qe::Select>().expressions[0];
  // Unknown appears in the output list only; the node is left without a type.
  EXPECT_EQ(type_text(col.inferred_type()), "none");
}

TEST(AnnotateTypes, SubqueryNodesAndSetOperationBranches) {
  MappingSchema schema = base_schema();
  Annotated sub = annotate("SELECT s.a FROM (SELECT a FROM t) AS s", &schema);
  const auto& from = sub.tree.as<qe::Select>().from->expressions[0];
  ASSERT_TRUE(from.is(Kind::Subquery));
  // The subquery node takes the type of the column its query selects.
  EXPECT_EQ(type_text(from.inferred_type()), "INT");

  Annotated set = annotate("SELECT a FROM t UNION SELECT b FROM u", &schema);
  const auto& right = set.tree.as<qe::Union>().right.as<qe::Select>();
  // The right branch is typed from its own source, although the union as a whole reports a:INT
  // from the left.
  EXPECT_EQ(type_text(right.expressions[0].inferred_type()), "BIGINT");

  // Unknown tables register with no columns: a qualified reference gets no type even when the
  // base schema knows a table of that name under another path.
  MappingSchema nested;
  ASSERT_TRUE(nested.add_table("db.v", {{"a", data_type_from_name("INT")}}, std::nullopt).ok());
  EXPECT_EQ(columns_text(annotate("SELECT v.a FROM v", &nested).columns), "a:Unknown");
}

TEST(AnnotateTypes, UnnestColumns) {
  qe::DataType_Array arr;
  // UNNEST turns an array into rows of its elements, so x is expected to be INT, the element type,
  // and not the array type.
  arr.element_type = data_type_from_name("INT");
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", {{"arr", qe::DataType(arr)}}, std::nullopt).ok());
  Annotated a =
      annotate("SELECT x FROM t, UNNEST(t.arr) AS x", &schema, DialectType::BigQuery);
  EXPECT_EQ(columns_text(a.columns), "x:INT");
  Annotated offset = annotate("SELECT x, o FROM t, UNNEST(t.arr) AS x WITH OFFSET AS o",
                              &schema, DialectType::BigQuery);
  // An UNNEST that carries its own alias registers one column named like the table; its offset
  // column is not registered.
  EXPECT_EQ(columns_text(offset.columns), "x:INT,o:Unknown");
  // An array constructor is not one of the kinds the annotator types.
  Annotated literal = annotate("SELECT x FROM UNNEST([1, 2]) AS x", nullptr, DialectType::BigQuery);
  EXPECT_EQ(columns_text(literal.columns), "x:Unknown");
}

TEST(TypeAnnotator, FloorKeepsNonIntegerTypes) {
  MappingSchema schema;
  ASSERT_TRUE(schema.add_table("t", {{"d", decimal(10, 2)}, {"i", data_type_from_name("INT")}},
                               std::nullopt)
                  .ok());
  TypeAnnotator annotator(&schema, std::nullopt);
  // The first pair spells out its type so that the second, a bare braced list, can be deduced from
  // it.
  for (const auto& [column, want] : {std::pair{"d", "DECIMAL(10, 2)"}, {"i", "DOUBLE"}}) {
    qe::FloorFunc f;
    // The node is built by hand, so its argument must carry the table name for the schema to
    // supply the DECIMAL or INT that the rule depends on.
    f.this_ = Expression::qualified_column("t", column);
    EXPECT_EQ(type_text(annotator.annotate(Expression::make(Kind::Floor, std::move(f)))), want);
  }
}

// Whether a node of the tree or any below it carries an inferred type.
bool any_typed(const Expression& e) {
  // An explicit stack replaces recursion. Visiting order does not matter, since the first typed
  // node, the root included, settles the answer.
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* at = stack.back();
    stack.pop_back();
    if (at->inferred_type() != nullptr) return true;
    quilm_sql::walk::append_children(*at, stack);
  }
  return false;
}

// The same trace, node by node, but for the types the nodes carry.
void expect_same_but_types(const quilm_sql::lineage::LineageNode& typed,
                           const quilm_sql::lineage::LineageNode& untyped) {
  EXPECT_EQ(typed.name, untyped.name);
  EXPECT_EQ(typed.source_name, untyped.source_name);
  EXPECT_EQ(typed.source_kind, untyped.source_kind);
  // Compares the kind of the top node only, not the whole expression below it.
  EXPECT_EQ(typed.expression.get().kind(), untyped.expression.get().kind());
  EXPECT_FALSE(any_typed(untyped.expression.get())) << untyped.name;
  EXPECT_FALSE(any_typed(untyped.source.get())) << untyped.name;
  // Must stop here on a mismatch, as the loop indexes both lists with one counter and would run
  // past the shorter. It leaves this call alone; the caller carries on.
  ASSERT_EQ(typed.downstream.size(), untyped.downstream.size()) << typed.name;
  for (std::size_t i = 0; i < typed.downstream.size(); ++i)
    expect_same_but_types(typed.downstream[i], untyped.downstream[i]);
}

TEST(AnnotateTypes, UntypedLineagePreparationTracesTheSame) {
  namespace lineage = quilm_sql::lineage;
  MappingSchema schema = base_schema();
  // The columns take different paths: n through arithmetic in a CTE read as x, d through a cast in
  // it, and b straight from u.
  Expression statement = parse(
      "WITH c AS (SELECT t.a + 1 AS n, CAST(t.s AS DATE) AS d FROM t) "
      "SELECT x.n, x.d, u.b FROM c AS x JOIN u ON x.n = u.b");
  auto typed = lineage::prepare_lineage(statement, &schema, DialectType::Generic);
  auto untyped = lineage::prepare_lineage(statement, &schema, DialectType::Generic, nullptr, false,
                                          /*typed=*/false);
  ASSERT_TRUE(typed.ok());
  ASSERT_TRUE(untyped.ok());
  for (const char* column : {"n", "d", "b"}) {
    auto a = typed->trace(column);
    auto b = untyped->trace(column);
    ASSERT_TRUE(a.ok() && b.ok()) << column;
    // Guards the comparison below, which two untyped traces would also pass.
    EXPECT_TRUE(any_typed(a->expression.get())) << column;
    expect_same_but_types(*a, *b);
  }
}

TEST(AnnotateTypes, ReusedPreparationsKeepTheirChoices) {
  // The kept preparations are told apart by their choices: a statement traced typed, untyped and
  // typed again gets the types each time it asks for them, and only then.
  namespace lineage = quilm_sql::lineage;
  MappingSchema schema = base_schema();
  Expression statement = parse(
      "WITH c AS (SELECT t.a + 1 AS n FROM t) SELECT x.n, u.b FROM c AS x JOIN u ON x.n = u.b");
  lineage::PreparationChoices untyped_choice;
  untyped_choice.typed = false;
  for (const char* column : {"n", "b"}) {
    // The same statement goes through three calls in a row. Were a kept preparation found without
    // regard to its choices, the second call would receive typed trees and fail the comparison
    // below. The third passes default choices explicitly and must match the first, which omits
    // them.
    auto typed = lineage::lineage_with_schema(column, statement, schema, DialectType::Generic);
    auto untyped = lineage::lineage_with_schema(column, statement, schema, DialectType::Generic,
                                                false, untyped_choice);
    auto again = lineage::lineage_with_schema(column, statement, schema, DialectType::Generic,
                                              false, lineage::PreparationChoices{});
    ASSERT_TRUE(typed.ok() && untyped.ok() && again.ok()) << column;
    EXPECT_TRUE(any_typed(typed->expression.get())) << column;
    EXPECT_TRUE(any_typed(again->expression.get())) << column;
    expect_same_but_types(*typed, *untyped);
  }
}

TEST(ScopedSchema, FoldingLayeringAndAmbiguity) {
  auto int_t = data_type_from_name("INT");
  // Snowflake folds unquoted names to upper case, both when a table is added and when it is looked
  // up: Orders and Id are stored as ORDERS and ID, and orders finds them.
  ScopedSchema snow(nullptr, DialectType::Snowflake);
  ASSERT_TRUE(snow.add_table("Orders", {{"Id", int_t}}, std::nullopt).ok());
  EXPECT_EQ(join(*snow.column_names("orders")), "ID");
  EXPECT_EQ(join(snow.local_tables_with_column("id")), "ORDERS");
  // Under BigQuery a table name keeps its case, so orders misses Orders, while columns match in
  // any case: ID finds Id.
  ScopedSchema bq(nullptr, DialectType::BigQuery);
  ASSERT_TRUE(bq.add_table("Orders", {{"Id", int_t}}, std::nullopt).ok());
  EXPECT_EQ(join(bq.local_tables_with_column("ID")), "Orders");
  EXPECT_FALSE(bq.column_names("orders").ok());

  MappingSchema base = base_schema();
  ScopedSchema outer(&base, std::nullopt);
  // The repeated z is listed once, at its first position, giving "z,y".
  ASSERT_TRUE(outer.add_table("c", {{"z", int_t}, {"y", int_t}, {"z", int_t}}, std::nullopt).ok());
  // Three layers, each given the address of the one beneath: inner, then outer, then base. The
  // table t, added only to base, is still visible from inner.
  ScopedSchema inner(&outer, std::nullopt);
  ASSERT_TRUE(inner.add_table("d", {{"z", int_t}}, std::nullopt).ok());
  ASSERT_TRUE(inner.add_table("e", {{"z", int_t}}, std::nullopt).ok());
  EXPECT_EQ(join(*outer.column_names("c")), "z,y");
  EXPECT_EQ(join(*inner.column_names("t")), "a,s");
  // The nearest layer holding the column decides. Both d and e hold z in inner, so the lookup is
  // ambiguous there, and c in outer is not named in the message.
  auto ambiguous = inner.get_column_type("", "z");
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.error().message(), "Ambiguous table:  matches multiple tables: d, e");
  // Neither d nor e has y, so the bare lookup falls through to c in outer.
  auto y = inner.get_column_type("", "y");
  ASSERT_TRUE(y.ok());
  EXPECT_EQ(data_type_to_sql(*y), "INT");
  // A qualified lookup is bound to its table: d is found in inner, so the y of c in outer does not
  // help.
  auto missing = inner.get_column_type("d", "y");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Column not found: y in table d");
  // Unlike the type lookup, this gathers matches from every layer, inner ones first.
  EXPECT_EQ(join(inner.find_tables_for_column("z")), "d,e,c");
  EXPECT_FALSE(inner.is_empty());
  EXPECT_EQ(inner.depth(), 1u);
  EXPECT_TRUE(ScopedSchema(nullptr, std::nullopt).is_empty());
}

}  // namespace
