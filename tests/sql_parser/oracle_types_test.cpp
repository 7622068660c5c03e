// Oracle's own data types: the parameter ranges each accepts, the time-zone and interval words,
// and the message and position of every failure, in a cast and in a column definition.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_parser/json_pin.h"

namespace sql_parser_test {
namespace {

using D = quilm_sql::dialects::DialectType;

// Casts `x` to the Oracle type in each table row and compares the result, as JSON or as error
// text, with the text the row expects. Accepted and failing types go through the same helper,
// which returns a string either way, and the failing tests add the `error: ` prefix that their
// rows leave out. The columns in those rows depend on the fixed text the helper puts before the
// type, so changing that text shifts them. The last test bypasses the helper to reach column
// definitions and the Generic dialect.
struct TypeCase {
  std::string_view type;
  std::string_view json;  // the cast's target type, or the error
};

// Builds a full SELECT around the type and takes the JSON found at the cast's `to` node. When the
// statement doesn't parse, the returned string is the error text, so callers compare failures with
// the same EXPECT_EQ.
std::string cast_to(std::string_view type) {
  return json_at("SELECT CAST(x AS " + std::string(type) + ")", D::Oracle,
                 "select/expressions/0/cast/to");
}

// The accepted side of each limit; the next test holds the values just past it. RAW takes 1 and
// 4294967295 here, and 0 and 4294967296 fail there. The rows also keep an absent parameter (null)
// apart from an explicit zero: TIMESTAMP(0) has precision 0, while TIMESTAMP WITH TIME ZONE has
// null. A `*` precision reads as null too, yet still lets a scale follow.
TEST(OracleTypes, BoundsAreInclusive) {
  const TypeCase cases[] = {
      {"NUMBER", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"number","precision":null,"scale":null}})j"},
      {"NUMBER(1)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"number","precision":1,"scale":null}})j"},
      {"NUMBER(38, -84)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"number","precision":38,"scale":-84}})j"},
      {"NUMBER(*, 127)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"number","precision":null,"scale":127}})j"},
      {"FLOAT(1)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"float","precision":1}})j"},
      {"FLOAT(126)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"float","precision":126}})j"},
      {"RAW(1)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"raw","length":1}})j"},
      {"RAW(4294967295)", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"raw","length":4294967295}})j"},
      {"RAW", R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"raw","length":null}})j"},
      {"NVARCHAR2(4294967295)",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"character","kind":"n_var_char","length":4294967295,"semantics":null}})j"},
      {"VARCHAR2(20 BYTE)",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"character","kind":"var_char","length":20,"semantics":"byte"}})j"},
      {"TIMESTAMP(0)",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"timestamp","precision":0,"timezone":"none"}})j"},
      {"TIMESTAMP(9) WITH LOCAL TIME ZONE",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"timestamp","precision":9,"timezone":"with_local_time_zone"}})j"},
      {"TIMESTAMP WITH TIME ZONE",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"timestamp","precision":null,"timezone":"with_time_zone"}})j"},
      {"TIMESTAMP WITHOUT TIME ZONE",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"timestamp","precision":null,"timezone":"none"}})j"},
      {"INTERVAL YEAR(0) TO MONTH",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"interval_year_to_month","year_precision":0}})j"},
      {"INTERVAL DAY(9) TO SECOND(0)",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"interval_day_to_second","day_precision":9,"fractional_seconds_precision":0}})j"},
      {"INTERVAL DAY TO SECOND",
       R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"interval_day_to_second","day_precision":null,"fractional_seconds_precision":null}})j"},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(cast_to(c.type), c.json) << c.type;
}

// Each failure names the setting and its bounds at the token after the offending number
// (a column is the one just after the token: "SELECT CAST(x AS " is 17 characters).
TEST(OracleTypes, OutOfRangeParametersFailWithTheSettingsName) {
  // For NUMBER(39) the closing parenthesis is character 27 of the statement, so the column is 28.
  // A minus sign is read before the range is checked: NUMBER(-1) reports "non-negative" instead of
  // the bounds, while a scale may be negative down to -84. The scale 3000000000, above 2147483647,
  // gets its own "out of range" message, unlike 128.
  const TypeCase cases[] = {
      {"NUMBER(39)", "Parse error at line 1, column 28: Oracle NUMBER precision must be between 1 and 38"},
      {"NUMBER(0)", "Parse error at line 1, column 27: Oracle NUMBER precision must be between 1 and 38"},
      {"NUMBER(-1)", "Parse error at line 1, column 28: Oracle NUMBER precision must be non-negative"},
      {"NUMBER(10, 128)",
       "Parse error at line 1, column 33: Oracle NUMBER scale must be between -84 and 127"},
      {"NUMBER(10, -85)",
       "Parse error at line 1, column 33: Oracle NUMBER scale must be between -84 and 127"},
      {"NUMBER(10, 3000000000)",
       "Parse error at line 1, column 40: Oracle NUMBER scale is out of range"},
      {"FLOAT(127)", "Parse error at line 1, column 28: Oracle FLOAT precision must be between 1 and 126"},
      {"FLOAT(0)", "Parse error at line 1, column 26: Oracle FLOAT precision must be between 1 and 126"},
      {"RAW(0)", "Parse error at line 1, column 24: Oracle RAW length must be between 1 and 4294967295"},
      {"RAW(4294967296)",
       "Parse error at line 1, column 33: Oracle RAW length must be between 1 and 4294967295"},
      {"VARCHAR2(0)",
       "Parse error at line 1, column 29: Oracle character length must be between 1 and 4294967295"},
      {"NVARCHAR2(0)",
       "Parse error at line 1, column 30: Oracle character length must be between 1 and 4294967295"},
      {"TIMESTAMP(10)",
       "Parse error at line 1, column 31: Oracle TIMESTAMP precision must be between 0 and 9"},
      {"TIMESTAMP(-1)", "Parse error at line 1, column 31: Oracle TIMESTAMP precision must be non-negative"},
      {"INTERVAL YEAR(10) TO MONTH",
       "Parse error at line 1, column 35: Oracle INTERVAL YEAR precision must be between 0 and 9"},
      {"INTERVAL DAY(10) TO SECOND(3)",
       "Parse error at line 1, column 34: Oracle INTERVAL DAY precision must be between 0 and 9"},
      {"INTERVAL DAY(3) TO SECOND(10)",
       "Parse error at line 1, column 47: Oracle INTERVAL SECOND precision must be between 0 and 9"},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(cast_to(c.type), "error: " + std::string(c.json)) << c.type;
}

TEST(OracleTypes, MissingZoneAndIntervalWordsFail) {
  // The column is the one after the token found where a required word should stand. In TIMESTAMP
  // WITH LOCAL ZONE that token is ZONE, characters 39 to 42, giving 43. In TIMESTAMP WITH LOCAL
  // TIME it is the cast's closing parenthesis at 43, giving 44. The message names the whole
  // phrase, even when part of it was present.
  const TypeCase cases[] = {
      {"TIMESTAMP WITH LOCAL ZONE", "Parse error at line 1, column 43: Expected LOCAL TIME ZONE"},
      {"TIMESTAMP WITH LOCAL TIME", "Parse error at line 1, column 44: Expected LOCAL TIME ZONE"},
      {"TIMESTAMP WITH ZONE", "Parse error at line 1, column 37: Expected TIME ZONE"},
      {"TIMESTAMP WITHOUT ZONE", "Parse error at line 1, column 40: Expected TIME ZONE"},
      {"INTERVAL YEAR TO DAY", "Parse error at line 1, column 38: Expected TO MONTH"},
      {"INTERVAL YEAR MONTH", "Parse error at line 1, column 37: Expected TO MONTH"},
      {"INTERVAL DAY TO MINUTE", "Parse error at line 1, column 40: Expected TO SECOND"},
      {"INTERVAL DAY(2) SECOND", "Parse error at line 1, column 40: Expected TO SECOND"},
  };
  for (const TypeCase& c : cases) EXPECT_EQ(cast_to(c.type), "error: " + std::string(c.json)) << c.type;
  // At the end of the input the failure stands at the last token.
  EXPECT_EQ(statement_json("CREATE TABLE t (c INTERVAL YEAR", D::Oracle),
            "error: Parse error at line 1, column 32: Expected TO MONTH");
}

// The same reader serves column definitions; other dialects never read these names.
TEST(OracleTypes, ColumnDefinitionsAndOtherDialects) {
  // Path steps count from zero, so `columns/1` is `d`. Finding it there also shows that the comma
  // inside NUMBER(10, 2) didn't split the column list.
  EXPECT_EQ(json_at("CREATE TABLE t (c NUMBER(10, 2), d TIMESTAMP WITHOUT TIME ZONE)", D::Oracle,
                    "create_table/columns/1/data_type"),
            R"j({"data_type":"oracle","oracle_type":{"oracle_data_type":"timestamp","precision":null,"timezone":"none"}})j");
  EXPECT_EQ(statement_json("CREATE TABLE t (c NUMBER(39))", D::Oracle),
            "error: Parse error at line 1, column 29: Oracle NUMBER precision must be between 1 and 38");
  // Outside Oracle the same text isn't range-checked: 39 stays inside the custom type's name. The
  // raw string needs its `j` delimiter because `)"` occurs in the expected JSON and would end an
  // undelimited one.
  EXPECT_EQ(json_at("SELECT CAST(x AS NUMBER(39))", D::Generic, "select/expressions/0/cast/to"),
            R"j({"data_type":"custom","name":"NUMBER(39)"})j");
}

}  // namespace
}  // namespace sql_parser_test
