// The SQL text of every data-type family as `data_type_to_sql` writes it: the type is read by
// the cast reader of its dialect and its text compared, so a family that reads but writes back
// wrong (a lost length, a missing time zone, a nesting closed short) shows here.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/data_types.h"

namespace sql_parser_test {
namespace {

using quilm_sql::dialects::DialectType;
namespace qe = quilm_sql::expressions;
using D = DialectType;

// Checks the text that data_type_to_sql writes for a type against a table of dialect, type as
// written and expected text. type_text takes each type through the real parser inside a CAST and
// hands the resulting type to the writer, so a row covers reading and writing together. A second
// test skips the parser and builds its types directly, which lets it reach a nesting of 100000
// levels.
struct TypeText {
  D dialect;
  std::string_view type;
  std::string_view text;
};

std::string type_text(D dialect, std::string_view type) {
  // The type has no entry point of its own here, so it is wrapped as the target of a cast;
  // `INT(11)` is parsed as `CAST(x AS INT(11))`.
  auto r = quilm_sql::parse_one("CAST(x AS " + std::string(type) + ")", dialect);
  // Failures come back as text, so a type that does not parse shows its message in the comparison
  // and the remaining rows still run.
  if (!r) return "error: " + std::string(r.error().message());
  const auto* cast = r->get_if<qe::Cast>();
  if (cast == nullptr) return "not a cast: " + qe::debug_text(*r);
  return quilm_sql::parser::data_type_to_sql(cast->to);
}

// Families without an SQL spelling of their own are written as their debug text.
TEST(DataTypeText, EveryFamilyWritesItsText) {
  // The text is normalised and need not match the input: REAL gives FLOAT, NUMERIC(10, 2) gives
  // DECIMAL(10, 2), and both `ARRAY<INT>` and `INT[]` give ARRAY(INT). Debug text can sit inside
  // SQL text, as in an ARRAY around a Struct. Unlike the trees in the parser's query tables, this
  // debug text spells out unset fields, such as `length: None`, so expected texts cannot be copied
  // from one to the other.
  const TypeText cases[] = {
      {D::Generic, "BOOLEAN", "BOOLEAN"},
      {D::Generic, "TINYINT", "TINYINT"},
      {D::MySQL, "TINYINT(4)", "TINYINT(4)"},
      {D::Generic, "SMALLINT", "SMALLINT"},
      {D::Generic, "INT", "INT"},
      {D::Generic, "INTEGER", "INTEGER"},
      {D::MySQL, "INT(11)", "INT(11)"},
      {D::MySQL, "BIGINT(20)", "BIGINT(20)"},
      {D::Generic, "FLOAT", "FLOAT"},
      {D::Generic, "FLOAT(10, 2)", "FLOAT(10, 2)"},
      {D::Generic, "REAL", "FLOAT"},
      {D::Generic, "DOUBLE PRECISION", "DOUBLE"},
      {D::MySQL, "DOUBLE(10, 2)", "DOUBLE(10, 2)"},
      {D::Generic, "DECIMAL", "DECIMAL"},
      {D::Generic, "DECIMAL(10)", "DECIMAL(10)"},
      {D::Generic, "NUMERIC(10, 2)", "DECIMAL(10, 2)"},
      {D::Oracle, "NUMBER", "NUMBER"},
      {D::Oracle, "NUMBER(10, 2)", "NUMBER(10, 2)"},
      {D::Oracle, "NUMBER(*, 0)", "NUMBER(*, 0)"},
      {D::Oracle, "VARCHAR2(10 CHAR)", "VARCHAR2(10 CHAR)"},
      {D::Oracle, "NVARCHAR2(10)", "NVARCHAR2(10)"},
      {D::Oracle, "TIMESTAMP(6) WITH LOCAL TIME ZONE", "TIMESTAMP(6) WITH LOCAL TIME ZONE"},
      {D::Oracle, "INTERVAL DAY(2) TO SECOND(6)", "INTERVAL DAY(2) TO SECOND(6)"},
      {D::Oracle, "CLOB", "CLOB"},
      {D::Oracle, "RAW(16)", "RAW(16)"},
      {D::Oracle, "LONG RAW", "LONG RAW"},
      {D::Oracle, "BINARY_DOUBLE", "BINARY_DOUBLE"},
      {D::Generic, "CHAR(3)", "CHAR(3)"},
      {D::Generic, "VARCHAR", "VARCHAR"},
      {D::Generic, "VARCHAR(255)", "VARCHAR(255)"},
      {D::BigQuery, "STRING", "STRING"},
      {D::Databricks, "STRING", "STRING"},
      {D::Generic, "TEXT", "TEXT"},
      {D::Generic, "BINARY(16)", "BINARY(16)"},
      {D::Generic, "VARBINARY(8)", "VARBINARY(8)"},
      {D::PostgreSQL, "BYTEA", "VARBINARY"},
      {D::Generic, "BLOB", "Blob"},
      {D::Generic, "BIT(1)", "Bit { length: Some(1) }"},
      {D::PostgreSQL, "VARBIT", "VarBit { length: None }"},
      {D::Generic, "DATE", "DATE"},
      {D::Generic, "TIME(3)", "TIME(3)"},
      {D::PostgreSQL, "TIMETZ", "TIME"},
      {D::Generic, "TIMESTAMP", "TIMESTAMP"},
      {D::Generic, "TIMESTAMP(6)", "TIMESTAMP(6)"},
      {D::PostgreSQL, "TIMESTAMPTZ", "TIMESTAMPTZ"},
      {D::Generic, "TIMESTAMP WITH TIME ZONE", "TIMESTAMPTZ"},
      {D::Generic, "INTERVAL", "Interval { unit: None, to: None }"},
      {D::Generic, "JSON", "JSON"},
      {D::PostgreSQL, "JSONB", "JSONB"},
      {D::Generic, "UUID", "Uuid"},
      {D::Generic, "ARRAY<INT>", "ARRAY(INT)"},
      {D::PostgreSQL, "INT[]", "ARRAY(INT)"},
      {D::BigQuery, "ARRAY<STRUCT<a INT64, b STRING>>", R"t(ARRAY(Struct { fields: [StructField { name: "a", data_type: Custom { name: "INT64" }, options: [], comment: None }, StructField { name: "b", data_type: String { length: None }, options: [], comment: None }], nested: false }))t"},
      {D::DuckDB, "INT[][]", "ARRAY(ARRAY(INT))"},
      {D::BigQuery, "STRUCT<a INT64>", R"t(Struct { fields: [StructField { name: "a", data_type: Custom { name: "INT64" }, options: [], comment: None }], nested: false })t"},
      {D::Generic, "MAP<VARCHAR, INT>", "Map { key_type: VarChar { length: None, parenthesized_length: false }, value_type: Int { length: None, integer_spelling: false } }"},
      {D::MySQL, "ENUM('a', 'b')", R"t(Enum { values: ["a", "b"], assignments: [None, None] })t"},
      {D::MySQL, "SET('a')", R"t(Set { values: ["a"] })t"},
      {D::DuckDB, "UNION(a INT, b TEXT)", R"t(Union { fields: [("a", Int { length: None, integer_spelling: false }), ("b", Text)] })t"},
      {D::Snowflake, "VECTOR(FLOAT, 3)", "Vector { element_type: Some(Float { precision: None, scale: None, real_spelling: false }), dimension: Some(3) }"},
      {D::Snowflake, "OBJECT(a INT)", R"t(Object { fields: [("a", Int { length: None, integer_spelling: false }, false)], modifier: None })t"},
      {D::ClickHouse, "Nullable(String)", "Nullable(String)"},
      {D::ClickHouse, "Array(Nullable(Int32))", "ARRAY(Nullable(Int32))"},
      {D::ClickHouse, "LowCardinality(String)", "LOWCARDINALITY(String)"},
      {D::Snowflake, "VARIANT", "VARIANT"},
      {D::PostgreSQL, "GEOMETRY(POINT, 4326)", R"t(Geometry { subtype: Some("POINT"), srid: Some(4326) })t"},
      {D::BigQuery, "GEOGRAPHY", "Geography { subtype: None, srid: None }"},
      {D::MySQL, "CHAR CHARACTER SET utf8", R"t(CharacterSet { name: "utf8" })t"},
      {D::TSQL, "NVARCHAR(MAX)", "NVARCHAR(MAX)"},
  };
  for (const TypeText& c : cases)
    EXPECT_EQ(type_text(c.dialect, c.type), c.text) << c.type;
}

// Types built by hand where no reader yields them, and a deep nesting written without recursion.
TEST(DataTypeText, BuiltTypesAndDeepNesting) {
  using T = qe::DataType;
  EXPECT_EQ(quilm_sql::parser::data_type_to_sql(T{T::Unknown{}}), "Unknown");
  T deep{T::Int{}};
  // Each turn moves the type built so far into a new Array around it, so the nesting grows from
  // the inside out and INT ends up at the centre.
  for (int i = 0; i < 100000; ++i) deep = T{T::Array{qe::Box<T>(std::move(deep)), std::nullopt}};
  const std::string text = quilm_sql::parser::data_type_to_sql(deep);
  // Each level adds the six characters of `ARRAY(` and one closing parenthesis, and INT adds
  // three: 700003 in all.
  EXPECT_EQ(text.size(), 100000u * 7 + 3);
  // The openings fill the first 600000 characters, so starting six before that point shows the
  // innermost `ARRAY(`, then INT and the first three closings.
  EXPECT_EQ(text.substr(100000u * 6 - 6, 12), "ARRAY(INT)))");
  // A data type is released by recursion (the parser caps how deep types nest), so the deep one
  // is taken apart a level at a time.
  while (auto* array = deep.get_if<T::Array>()) {
    // The element has to leave through a local first, because it is owned by the very value that
    // is assigned next. Once it is out, the old outer level holds no deep nesting and its release
    // stays shallow. The assignment replaces what `array` points to, so the loop fetches the
    // pointer again on each turn and ends at INT.
    T element = std::move(*array->element_type);
    deep = std::move(element);
  }
}

}  // namespace
}  // namespace sql_parser_test
