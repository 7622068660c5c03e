// MERGE, COPY, PUT, LOAD DATA, EXPORT DATA and TRUNCATE: the trees of each family over the
// dialects, and the failures with their messages and positions (a position is the line and the
// column after the token the reader stopped at).
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_statements/load_fixture.h"

namespace sql_statements_test {
namespace {

// The WHEN clause `i` of a MERGE, and the part `j` of its action tuple.
#define WHEN_AT(i) "/merge/whens/whens/expressions/" #i "/when"
// Adjacent string literals join, so ACTION_PART(1, 2) becomes
// "/merge/whens/whens/expressions/1/when/then/tuple/expressions/2". Pass plain digits: the #
// operator turns the argument itself into text, so the name of a loop variable would land in the
// path. Part 0 is the action word. For UPDATE the assignments follow and then a WHERE; for INSERT
// the columns, the values and then a WHERE, with everything one place earlier when there is no
// column list. An action of one word, such as DELETE, has no tuple and is read at
// "/then/var/this".
#define ACTION_PART(i, j) WHEN_AT(i) "/then/tuple/expressions/" #j

// The source field of a clause has three states: null for a plain MATCHED or NOT MATCHED, true for
// BY SOURCE and false for BY TARGET. It has to be read together with matched, which is false for
// both BY forms. Names in an insert list or on the left of SET also come in two shapes: a bare
// name is an identifier and a qualified one is a column with its table. In "INSERT (a, t.b)" entry
// 0 is therefore read under "identifier" and entry 1 under "column".
TEST(MergeStatement, FamilyAcrossDialects) {
  // Expected values are compact JSON text, so a string carries its own quotes and a number literal
  // is a string too: the 1 in "t.x > 1" is expected as "\"1\"". The text "null" means that the
  // field is there without a value, while "<missing>" means that the path leads nowhere. The case
  // "SET a, b = 2" uses the second: a is dropped, b moves to index 0, and index 1 must not exist.
  // In the VALUES row with DEFAULT, the bare word becomes a var in upper case however it was
  // written, and the quoted 'DEFAULT' stays a literal.
  check_fields({
      {D::Snowflake,
       "MERGE INTO t AS tgt USING s AS src ON tgt.id = src.id "
       "WHEN MATCHED THEN UPDATE SET tgt.a = src.a "
       "WHEN NOT MATCHED THEN INSERT (id, a) VALUES (src.id, src.a)",
       {{"/merge/this/alias/this/table/name/name", "\"t\""},
        {"/merge/this/alias/alias/name", "\"tgt\""},
        {"/merge/this/alias/alias_explicit_as", "false"},
        {"/merge/using/alias/alias/name", "\"src\""},
        {"/merge/on/eq/left/column/table/name", "\"tgt\""},
        {WHEN_AT(0) "/matched/boolean/value", "true"},
        {WHEN_AT(0) "/source", "null"},
        {ACTION_PART(0, 0) "/var/this", "\"UPDATE\""},
        {ACTION_PART(0, 1) "/tuple/expressions/0/eq/left/column/table/name", "\"tgt\""},
        {ACTION_PART(0, 1) "/tuple/expressions/0/eq/right/column/name/name", "\"a\""},
        {WHEN_AT(1) "/matched/boolean/value", "false"},
        {ACTION_PART(1, 0) "/var/this", "\"INSERT\""},
        {ACTION_PART(1, 1) "/tuple/expressions/1/identifier/name", "\"a\""},
        {ACTION_PART(1, 2) "/tuple/expressions/0/column/table/name", "\"src\""},
        {"/merge/with_", "null"},
        {"/merge/returning", "null"}}},
      // No INTO; BY SOURCE with a condition, BY TARGET with a qualified insert column.
      {D::BigQuery,
       "MERGE t USING s ON t.id = s.id "
       "WHEN NOT MATCHED BY SOURCE AND t.x > 1 THEN DELETE "
       "WHEN NOT MATCHED BY TARGET THEN INSERT (a, t.b) VALUES (1, 2)",
       {{"/merge/this/table/name/name", "\"t\""},
        {WHEN_AT(0) "/matched/boolean/value", "false"},
        {WHEN_AT(0) "/source/boolean/value", "true"},
        {WHEN_AT(0) "/condition/gt/right/literal/value", "\"1\""},
        {WHEN_AT(0) "/then/var/this", "\"DELETE\""},
        {WHEN_AT(1) "/source/boolean/value", "false"},
        {ACTION_PART(1, 1) "/tuple/expressions/0/identifier/name", "\"a\""},
        {ACTION_PART(1, 1) "/tuple/expressions/1/column/name/name", "\"b\""},
        {ACTION_PART(1, 1) "/tuple/expressions/1/column/table/name", "\"t\""},
        {ACTION_PART(1, 2) "/tuple/expressions/1/literal/value", "\"2\""}}},
      {D::BigQuery,
       "MERGE t USING s ON FALSE WHEN NOT MATCHED THEN INSERT ROW",
       {{ACTION_PART(0, 1) "/var/this", "\"ROW\""}}},
      // A subquery source with alias and column list; DEFAULT markers of the VALUES row.
      {D::PostgreSQL,
       "MERGE INTO t USING (SELECT 1 AS id) AS src (id) ON t.id = src.id "
       "WHEN MATCHED THEN DO NOTHING "
       "WHEN NOT MATCHED THEN INSERT VALUES (1, DEFAULT, 'DEFAULT', default)",
       {{"/merge/using/subquery/this/select/expressions/0/alias/alias/name", "\"id\""},
        {"/merge/using/subquery/alias/name", "\"src\""},
        {"/merge/using/subquery/column_aliases/0/name", "\"id\""},
        {"/merge/using/subquery/alias_explicit_as", "false"},
        {WHEN_AT(0) "/then/var/this", "\"DO NOTHING\""},
        {ACTION_PART(1, 1) "/tuple/expressions/0/literal/value", "\"1\""},
        {ACTION_PART(1, 1) "/tuple/expressions/1/var/this", "\"DEFAULT\""},
        {ACTION_PART(1, 1) "/tuple/expressions/2/literal/value", "\"DEFAULT\""},
        {ACTION_PART(1, 1) "/tuple/expressions/3/var/this", "\"DEFAULT\""}}},
      // A quoted subquery alias keeps no quotes.
      {D::PostgreSQL,
       "MERGE INTO t USING (SELECT 1 AS id) \"Src\" ON t.id = \"Src\".id "
       "when matched then do nothing",
       {{"/merge/using/subquery/alias/name", "\"Src\""},
        {"/merge/using/subquery/alias/quoted", "false"},
        {WHEN_AT(0) "/then/var/this", "\"DO NOTHING\""}}},
      // No ON; the second USING list; bare UPDATE and INSERT.
      {D::DuckDB,
       "MERGE INTO t USING s USING (a, b) WHEN MATCHED THEN UPDATE WHEN NOT MATCHED THEN INSERT",
       {{"/merge/on", "null"},
        {"/merge/using/table/name/name", "\"s\""},
        {"/merge/using_cond/tuple/expressions/1/identifier/name", "\"b\""},
        {WHEN_AT(0) "/then/var/this", "\"UPDATE\""},
        {WHEN_AT(1) "/then/var/this", "\"INSERT\""}}},
      // Assignments with a WHERE; a bare value after VALUES.
      {D::Redshift,
       "MERGE INTO t USING s ON t.a = s.a "
       "WHEN MATCHED THEN UPDATE SET a = 1, s.b = s.c + 1 WHERE d "
       "WHEN NOT MATCHED THEN INSERT VALUES 7",
       {{ACTION_PART(0, 1) "/tuple/expressions/0/eq/left/identifier/name", "\"a\""},
        {ACTION_PART(0, 1) "/tuple/expressions/1/eq/left/column/table/name", "\"s\""},
        {ACTION_PART(0, 1) "/tuple/expressions/1/eq/right/add/right/literal/value", "\"1\""},
        {ACTION_PART(0, 2) "/where/this/column/name/name", "\"d\""},
        {ACTION_PART(1, 1) "/tuple/expressions/0/literal/value", "\"7\""}}},
      {D::Databricks,
       "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN UPDATE SET * "
       "WHEN NOT MATCHED THEN INSERT * WHEN NOT MATCHED BY SOURCE THEN DELETE",
       {{ACTION_PART(0, 1) "/star/table", "null"},
        {ACTION_PART(1, 0) "/var/this", "\"INSERT\""},
        {ACTION_PART(1, 1) "/star/table", "null"},
        {WHEN_AT(2) "/source/boolean/value", "true"}}},
      // Aliases without AS; UPDATE * as UPDATE SET *.
      {D::Spark,
       "MERGE INTO t tgt USING s src ON tgt.a = src.a "
       "WHEN MATCHED AND src.deleted THEN DELETE WHEN MATCHED THEN UPDATE *",
       {{"/merge/this/alias/alias/name", "\"tgt\""},
        {"/merge/using/alias/alias/name", "\"src\""},
        {WHEN_AT(0) "/condition/column/name/name", "\"deleted\""},
        {ACTION_PART(1, 0) "/var/this", "\"UPDATE\""},
        {ACTION_PART(1, 1) "/star/table", "null"}}},
      // Target hints before the alias.
      {D::TSQL,
       "MERGE INTO t WITH (HOLDLOCK) AS tgt USING s ON tgt.a = s.a WHEN MATCHED THEN DELETE",
       {{"/merge/this/alias/this/table/hints/0/with_table_hint/expressions/0/var/this",
         "\"HOLDLOCK\""},
        {"/merge/this/alias/alias/name", "\"tgt\""}}},
      {D::Oracle,
       "MERGE INTO t USING s ON (t.a = s.a) "
       "WHEN MATCHED THEN UPDATE SET t.b = s.b WHERE s.c > 0 "
       "WHEN NOT MATCHED THEN INSERT (t.a, t.b) VALUES (s.a, s.b) WHERE s.c > 0",
       {{"/merge/on/paren/this/eq/left/column/table/name", "\"t\""},
        {ACTION_PART(0, 2) "/where/this/gt/left/column/name/name", "\"c\""},
        {ACTION_PART(1, 1) "/tuple/expressions/1/column/table/name", "\"t\""},
        {ACTION_PART(1, 3) "/where/this/gt/right/literal/value", "\"0\""}}},
      {D::Teradata,
       "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN UPDATE SET b = s.b "
       "WHEN NOT MATCHED THEN INSERT (a, b) VALUES (s.a, s.b)",
       {{ACTION_PART(0, 1) "/tuple/expressions/0/eq/left/identifier/name", "\"b\""},
        {ACTION_PART(1, 2) "/tuple/expressions/1/column/table/name", "\"s\""}}},
      // The second USING list without its `)`; a name without `=` in SET is dropped; an
      // unclosed INSERT column list; any other action word; no WHEN at all.
      {D::Generic,
       "MERGE INTO t USING s ON t.a = s.a USING (a, b WHEN MATCHED THEN DELETE",
       {{"/merge/using_cond/tuple/expressions/0/identifier/name", "\"a\""},
        {"/merge/using_cond/tuple/expressions/1/identifier/name", "\"b\""}}},
      {D::Generic,
       "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN UPDATE SET a, b = 2",
       {{ACTION_PART(0, 1) "/tuple/expressions/0/eq/left/identifier/name", "\"b\""},
        {ACTION_PART(0, 1) "/tuple/expressions/1", "<missing>"}}},
      {D::Generic,
       "MERGE INTO t USING s ON t.a = s.a WHEN NOT MATCHED THEN INSERT (a, b VALUES (1, 2)",
       {{ACTION_PART(0, 1) "/tuple/expressions/1/identifier/name", "\"b\""},
        {ACTION_PART(0, 2) "/tuple/expressions/1/literal/value", "\"2\""}}},
      {D::Generic,
       "MERGE INTO t USING s ON t.a = s.a WHEN NOT MATCHED THEN INSERT VALUES ()",
       {{ACTION_PART(0, 1) "/tuple/expressions", "[]"}}},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN skip_row",
       {{WHEN_AT(0) "/then/var/this", "\"skip_row\""}}},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a", {{"/merge/whens", "null"}}},
      {D::Generic, "MERGE INTO t USING s WHEN MATCHED THEN DELETE",
       {{"/merge/on", "null"}, {WHEN_AT(0) "/then/var/this", "\"DELETE\""}}},
      // What the statement hands back: RETURNING, or an OUTPUT clause kept as a Returning.
      {D::PostgreSQL,
       "MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE RETURNING t.id, s.v",
       {{"/merge/returning/returning/expressions/0/column/table/name", "\"t\""},
        {"/merge/returning/returning/expressions/1/column/name/name", "\"v\""},
        {"/merge/returning/returning/into", "null"}}},
      {D::TSQL,
       "MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET t.v = s.v "
       "OUTPUT $action, inserted.id AS new_id INTO log_t",
       {{"/merge/returning/returning/expressions/1/alias/alias/name", "\"new_id\""},
        {"/merge/returning/returning/expressions/1/alias/this/column/table/name",
         "\"inserted\""},
        {"/merge/returning/returning/into/column/name/name", "\"log_t\""}}},
      {D::TSQL,
       "MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED THEN INSERT (id) VALUES (s.id) "
       "OUTPUT inserted.id",
       {{"/merge/returning/returning/expressions/0/column/name/name", "\"id\""},
        {"/merge/returning/returning/into", "null"}}},
  });
}

// Columns count from 1 and point just past the token. In "MERGE INTO t x ON x.a = 1" the x is
// taken as an alias, the reader stops at ON in columns 16 and 17, and the expected column is 18.
// When the input runs out, the position is the one after the last token: "MERGE INTO t" has 12
// characters and fails at 13.
TEST(MergeStatement, Failures) {
  // The messages are compared whole, so rewording one in the parser means changing it here as
  // well. THEN followed by nothing and THEN followed by 5 give the same message and differ only in
  // position, 52 against 54. A name with a dot and nothing after it has its own message in the
  // INSERT list and another in SET, which shows which of the two lists was being read.
  check_failures({
      {D::Generic, "MERGE INTO t x ON x.a = 1", "Expected USING in MERGE statement", 1, 18},
      {D::Generic, "MERGE INTO t", "Expected USING in MERGE statement", 1, 13},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED UPDATE SET a = 1",
       "Expected THEN in WHEN clause", 1, 54},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN DO SOMETHING",
       "Expected NOTHING after DO", 1, 65},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN",
       "Expected INSERT, UPDATE, DELETE, or action keyword", 1, 52},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN 5",
       "Expected INSERT, UPDATE, DELETE, or action keyword", 1, 54},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN NOT MATCHED THEN INSERT (a. ) VALUES (1)",
       "Expected column name after dot in MERGE INSERT", 1, 69},
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN MATCHED THEN UPDATE SET a. = 1",
       "Expected column name after dot", 1, 68},
      // DEFAULT VALUES is not part of the clause and is left for the statement's end.
      {D::Generic, "MERGE INTO t USING s ON t.a = s.a WHEN NOT MATCHED THEN INSERT DEFAULT VALUES",
       "Invalid expression / Unexpected token", 1, 71},
  });
}

// The kind field holds the direction: true for FROM, false for TO, and also false when a stage
// follows the object with no direction word. What is copied can be a table, a table with columns
// (a schema node), a subquery or a stage, and it sits under "this" in each case. For an unload
// into a stage the roles turn round: the stage is "this" and the query is the first entry of
// files. The with_wrapped field is true only where the options stand inside WITH (...);
// parentheses alone leave it false, as the two HEADER cases with PostgreSQL and DuckDB show.
TEST(CopyStatement, FamilyAcrossDialects) {
  // An option keeps its argument in one of two places. A single argument goes to "value", and a
  // list of keys such as FILE_FORMAT = (TYPE = CSV SKIP_HEADER = 1) goes to "values" as one eq
  // node per key. The name OPT is not read as such a list, so its parentheses give a tuple under
  // "value". The eq field records whether an = was written: DELIMITER '|' and DELIMITER = '|'
  // differ in nothing else. A wrong guess about whether a word is a value or the next option
  // shifts every later index, which is why the long Redshift case checks entries 0 to 4.
  check_fields({
      {D::PostgreSQL, "COPY t (a, b) FROM STDIN",
       {{"/copy/this/schema/this/table/name/name", "\"t\""},
        {"/copy/this/schema/expressions/1/column/name/name", "\"b\""},
        {"/copy/kind", "true"},
        {"/copy/files/0/column/name/name", "\"STDIN\""},
        {"/copy/params", "[]"},
        {"/copy/is_into", "false"}}},
      {D::PostgreSQL, "COPY (SELECT 1) TO '/tmp/x.csv' WITH (FORMAT csv, HEADER)",
       {{"/copy/this/subquery/this/select/expressions/0/literal/value", "\"1\""},
        {"/copy/kind", "false"},
        {"/copy/files/0/literal/value", "\"/tmp/x.csv\""},
        {"/copy/params/0/name", "\"FORMAT\""},
        {"/copy/params/0/value/column/name/name", "\"csv\""},
        {"/copy/params/1/name", "\"HEADER\""},
        {"/copy/params/1/value", "null"},
        {"/copy/with_wrapped", "true"}}},
      {D::DuckDB, "COPY (SELECT 1) TO '/tmp/x.csv' (FORMAT csv, HEADER)",
       {{"/copy/params/1/name", "\"HEADER\""}, {"/copy/with_wrapped", "false"}}},
      {D::DuckDB,
       "COPY forum FROM 'f.csv.gz' (DELIMITER '|', HEADER, TIMESTAMPFORMAT '%Y-%m-%d')",
       {{"/copy/params/0/value/literal/value", "\"|\""},
        {"/copy/params/2/name", "\"TIMESTAMPFORMAT\""},
        {"/copy/params/2/value/literal/value", "\"%Y-%m-%d\""}}},
      // The stage path keeps its final slash: the option name after it is followed by `=`.
      {D::Snowflake, "COPY INTO t FROM @my_stage/path/ FILE_FORMAT = (TYPE = CSV SKIP_HEADER = 1)",
       {{"/copy/is_into", "true"},
        {"/copy/files/0/literal/value", "\"@my_stage/path/\""},
        {"/copy/params/0/name", "\"FILE_FORMAT\""},
        {"/copy/params/0/eq", "true"},
        {"/copy/params/0/values/0/eq/left/column/name/name", "\"TYPE\""},
        {"/copy/params/0/values/0/eq/right/column/name/name", "\"CSV\""},
        {"/copy/params/0/values/1/eq/left/column/name/name", "\"SKIP_HEADER\""},
        {"/copy/params/0/values/1/eq/right/literal/value", "\"1\""}}},
      // Keys upper-cased, the option name as written.
      {D::Snowflake, "COPY INTO t FROM @s file_format = (type = csv skip_header = 1)",
       {{"/copy/params/0/name", "\"file_format\""},
        {"/copy/params/0/values/0/eq/left/column/name/name", "\"TYPE\""},
        {"/copy/params/0/values/0/eq/right/column/name/name", "\"csv\""}}},
      {D::Snowflake, "COPY INTO t FROM @%t", {{"/copy/files/0/literal/value", "\"@%t\""}}},
      {D::Snowflake, "COPY INTO t FROM @~/staged",
       {{"/copy/files/0/literal/value", "\"@~/staged\""}}},
      // A stage right after the object: no direction, the stage is a file.
      {D::Snowflake, "COPY INTO t @s",
       {{"/copy/kind", "false"}, {"/copy/files/0/literal/value", "\"@s\""}}},
      {D::Snowflake,
       "COPY INTO @s/out/ FROM (SELECT 1) FILE_FORMAT = (TYPE = PARQUET) HEADER = TRUE",
       {{"/copy/this/literal/value", "\"@s/out/\""},
        {"/copy/files/0/subquery/this/select/expressions/0/literal/value", "\"1\""},
        {"/copy/params/1/name", "\"HEADER\""},
        {"/copy/params/1/value/boolean/value", "true"}}},
      {D::Snowflake, "COPY INTO t FROM ?", {{"/copy/files/0/placeholder/index", "null"}}},
      // CREDENTIALS outside parentheses becomes the statement's credentials.
      {D::Snowflake, "COPY INTO t FROM 's3://b/k' CREDENTIALS = (aws_key_id = 'k' aws_secret_key = 's')",
       {{"/copy/params", "[]"},
        {"/copy/credentials/credentials", "[[\"AWS_KEY_ID\",\"k\"],[\"AWS_SECRET_KEY\",\"s\"]]"},
        {"/copy/credentials/encryption", "null"}}},
      {D::Snowflake, "COPY INTO t FROM 's3://b/k' WITH (CREDENTIALS = (aws_key_id = 'k'))",
       {{"/copy/params/0/name", "\"CREDENTIALS\""},
        {"/copy/params/0/values/0/eq/right/literal/value", "\"k\""},
        {"/copy/credentials", "null"},
        {"/copy/with_wrapped", "true"}}},
      {D::Redshift, "COPY t FROM 's3://b/k' CREDENTIALS 'aws_access_key_id=x'",
       {{"/copy/params", "[]"}, {"/copy/credentials/credentials", "[[\"\",\"aws_access_key_id=x\"]]"}}},
      {D::Redshift, "COPY t FROM 's3://b/k' IAM_ROLE 'arn:aws:iam::1:role/r' NOLOAD",
       {{"/copy/files/0/literal/value", "\"s3://b/k\""},
        {"/copy/params/0/name", "\"IAM_ROLE\""},
        {"/copy/params/0/value/literal/value", "\"arn:aws:iam::1:role/r\""},
        {"/copy/params/1/name", "\"NOLOAD\""},
        {"/copy/params/1/value", "null"}}},
      {D::Redshift, "COPY t FROM 's3://b/k' DELIMITER '|'",
       {{"/copy/params/0/value/literal/value", "\"|\""}, {"/copy/params/0/eq", "false"}}},
      {D::Redshift, "COPY t FROM 's3://b/k' DELIMITER = '|'",
       {{"/copy/params/0/value/literal/value", "\"|\""}, {"/copy/params/0/eq", "true"}}},
      {D::Redshift, "COPY t FROM 's3://b/k' IGNOREHEADER 1",
       {{"/copy/params/0/value/literal/value", "\"1\""}}},
      // A flag takes no word as its value.
      {D::Redshift, "COPY t FROM 's3://b/k' IGNOREHEADER DELIMITER ','",
       {{"/copy/params/0/value", "null"}, {"/copy/params/1/name", "\"DELIMITER\""}}},
      // FORMAT is no flag: it takes AS as its value and CSV starts the next option.
      {D::Redshift, "COPY t FROM 's3://b/k' FORMAT AS CSV",
       {{"/copy/params/0/value/column/name/name", "\"AS\""},
        {"/copy/params/1/name", "\"CSV\""},
        {"/copy/params/1/value", "null"}}},
      // Format and compression words stand alone before the next option.
      {D::Redshift, "COPY t FROM 's3://b/' iam_role default gzip delimiter '|' csv region 'us-east-1'",
       {{"/copy/params/0/value/column/name/name", "\"default\""},
        {"/copy/params/1/name", "\"gzip\""},
        {"/copy/params/1/value", "null"},
        {"/copy/params/2/value/literal/value", "\"|\""},
        {"/copy/params/3/name", "\"csv\""},
        {"/copy/params/3/value", "null"},
        {"/copy/params/4/value/literal/value", "\"us-east-1\""}}},
      {D::Redshift, "COPY t FROM 'a.csv', 'b.csv'",
       {{"/copy/files/1/literal/value", "\"b.csv\""}}},
      {D::Databricks,
       "COPY INTO t FROM 's3://b' FILEFORMAT = CSV "
       "FORMAT_OPTIONS ('header' = 'true', 'inferSchema' = 'true') COPY_OPTIONS ('mergeSchema' = 'true')",
       {{"/copy/params/0/name", "\"FILEFORMAT\""},
        {"/copy/params/0/value/column/name/name", "\"CSV\""},
        {"/copy/params/1/eq", "false"},
        {"/copy/params/1/values/1/eq/left/literal/value", "\"inferSchema\""},
        {"/copy/params/2/values/0/eq/right/literal/value", "\"true\""}}},
      {D::Spark, "COPY INTO t FROM 's3://b' OPT ('a', 'b')",
       {{"/copy/params/0/value/tuple/expressions/1/literal/value", "\"b\""}}},
      {D::Generic, "COPY t FROM 's3://b' OPT = db.schema.integration",
       {{"/copy/params/0/value/column/name/name", "\"db.schema.integration\""},
        {"/copy/params/0/value/column/table", "null"}}},
  });
}

// Two kinds of failure meet here. Some come from the COPY reader, which misses a value or a
// closing parenthesis. The others come from the end of the statement: after 'a.csv' with no comma
// the file list is over, so 'b.csv' in columns 21 to 27 is left behind and reported at 28.
TEST(CopyStatement, Failures) {
  // The text after "near" is part of the comparison. In these cases it covers up to three tokens
  // on each side of the one reported. For the lower-case format_options that one is the =, with
  // the name, the parenthesis and 'header' before it and 'true' and the closing parenthesis after
  // it. At the end of the input only the tokens before it are left, as in "TYPE = CSV".
  check_failures({
      {D::Generic, "COPY t FROM 's3://b' OPT = .", "Expected value for COPY parameter", 1, 29},
      {D::Generic, "COPY t FROM 's3://b' OPT =", "Expected value for COPY parameter", 1, 27},
      // Only the upper-case name reads a keyed list; the lower-case one reads primaries.
      {D::Databricks, "COPY INTO t FROM 's3://b' format_options ('header' = 'true')",
       "Expected RParen, got Eq ('=') near [format_options ('header' = 'true')]", 1, 53},
      // A token that is no location ends the files, and is left over.
      {D::Generic, "COPY t FROM 3", "Invalid expression / Unexpected token", 1, 14},
      {D::Generic, "COPY t FROM 'a.csv' 'b.csv'", "Invalid expression / Unexpected token", 1, 28},
      {D::Snowflake, "COPY INTO t FROM @s FILE_FORMAT = (TYPE = CSV",
       "Expected RParen, got end of input ('') near [TYPE = CSV]", 1, 46},
  });
}

// The source is kept as plain text with a flag for its quotes, whereas the target is a node: a
// literal for a stage or a quoted string, or a placeholder for "?". Options have the same name,
// value and eq fields as those of COPY.
TEST(PutStatement, FamilyAndFailures) {
  // A stage reference is put together from its tokens, and the blanks between them are lost:
  // "@s/dir part" comes back as "@s/dirpart". Quotes around a stage name are kept as part of the
  // text, so the JSON form has to escape them, and the C++ literal escapes them once more. That is
  // the reason for the triple backslashes in the "My Stage" case. A lone @ is accepted as a
  // target.
  check_fields({
      {D::Snowflake, "PUT file:///tmp/data.csv @my_stage",
       {{"/put/source", "\"file:///tmp/data.csv\""},
        {"/put/source_quoted", "false"},
        {"/put/target/literal/value", "\"@my_stage\""},
        {"/put/params", "[]"}}},
      {D::Snowflake, "PUT 'file:///tmp/data.csv' @~/staged AUTO_COMPRESS = TRUE OVERWRITE = TRUE",
       {{"/put/source_quoted", "true"},
        {"/put/target/literal/value", "\"@~/staged\""},
        {"/put/params/0/name", "\"AUTO_COMPRESS\""},
        {"/put/params/0/value/boolean/value", "true"},
        {"/put/params/1/name", "\"OVERWRITE\""},
        {"/put/params/1/eq", "true"}}},
      {D::Snowflake, "PUT file:///a.csv @%orders", {{"/put/target/literal/value", "\"@%orders\""}}},
      {D::Snowflake, "PUT file:///a.csv @db.sch.\"My Stage\"/p/q",
       {{"/put/target/literal/value", "\"@db.sch.\\\"My Stage\\\"/p/q\""}}},
      {D::Snowflake, "PUT f @s/dir part", {{"/put/target/literal/value", "\"@s/dirpart\""}}},
      {D::Snowflake, "PUT f ?", {{"/put/target/placeholder/index", "null"}}},
      {D::Snowflake, "PUT @stage",
       {{"/put/source", "\"\""}, {"/put/target/literal/value", "\"@stage\""}}},
      {D::Snowflake, "PUT file:///a.csv 'x'", {{"/put/target/literal/value", "\"x\""}}},
      {D::Snowflake, "PUT f @s PARALLEL",
       {{"/put/params/0/name", "\"PARALLEL\""},
        {"/put/params/0/value", "null"},
        {"/put/params/0/eq", "true"}}},
      {D::Snowflake, "PUT f @", {{"/put/target/literal/value", "\"@\""}}},
  });
  // Still runs if check_fields above gave up early, because a fatal assertion in a helper leaves
  // only that helper. The quoted 'x' was accepted as a target above, but the bare x here is not.
  // It stands in column 7, so the error is at 8; with no target at all, the error falls after the
  // last character of the source.
  check_failures({
      {D::Snowflake, "PUT file:///a.csv", "Expected stage reference starting with @", 1, 18},
      {D::Snowflake, "PUT f x", "Expected stage reference starting with @", 1, 8},
  });
}

// Clauses that are left out show up in different ways: local and overwrite are booleans, partition
// is an empty list and input_format is null. Tests on this tree have to look for the right one.
TEST(LoadDataStatement, FamilyAndFailures) {
  // A partition entry is a pair and not an eq node, so its paths end in two numbers: the entry,
  // then 0 for the name or 1 for the value. For (ds = ..., hr = 1) the path
  // "/load_data/partition/1/1" leads to the value of hr.
  check_fields({
      {D::Hive,
       "LOAD DATA LOCAL INPATH '/tmp/x' OVERWRITE INTO TABLE db.t "
       "PARTITION (ds = '2024-01-01', hr = 1)",
       {{"/load_data/local", "true"},
        {"/load_data/inpath", "\"/tmp/x\""},
        {"/load_data/overwrite", "true"},
        {"/load_data/table/table/schema/name", "\"db\""},
        {"/load_data/partition/0/0/name", "\"ds\""},
        {"/load_data/partition/0/1/literal/value", "\"2024-01-01\""},
        {"/load_data/partition/1/1/literal/value", "\"1\""},
        {"/load_data/input_format", "null"}}},
      {D::Spark, "load data inpath '/tmp/x' into table t",
       {{"/load_data/local", "false"}, {"/load_data/partition", "[]"}}},
      {D::Databricks, "LOAD DATA INPATH 'x' INTO TABLE t INPUTFORMAT 'org.In' SERDE 'org.Serde'",
       {{"/load_data/input_format", "\"org.In\""}, {"/load_data/serde", "\"org.Serde\""}}},
  });
  // Every partition entry needs its value here, so "(ds)" stops at the closing parenthesis in
  // column 48 and is reported at 49. In the LOAD FOO case the reader has already passed FOO when
  // it reports: column 16 is the one after INPATH, not the one after the wrong word.
  check_failures({
      {D::Spark, "LOAD FOO INPATH 'x' INTO TABLE t", "Expected DATA after LOAD", 1, 16},
      {D::Spark, "LOAD DATA INPATH x INTO TABLE t", "Expected string literal after INPATH", 1, 19},
      {D::Spark, "LOAD DATA INPATH 'x' INTO TABLE t PARTITION (ds)",
       "Expected Eq, got RParen (')') near [PARTITION (ds)]", 1, 49},
      {D::Spark, "LOAD DATA INPATH 'x' INTO TABLE t INPUTFORMAT x",
       "Expected string literal after INPUTFORMAT", 1, 48},
      {D::Spark, "LOAD DATA INPATH 'x' INTO TABLE t SERDE", "Expected string literal after SERDE",
       1, 40},
  });
}

// The exported query is a complete nested statement under "this", and the AS before it is required
// even after OPTIONS. The nesting test at the end of this file builds on the same structure.
TEST(ExportDataStatement, FamilyAndFailures) {
  // The path "/export/options/2" must be missing: uri and format take the indexes 0 and 1, so a
  // third entry would mean that the list was split wrongly. A connection name with dots is joined
  // into one unquoted identifier and not divided into catalog, schema and name as a table would
  // be.
  check_fields({
      {D::BigQuery, "EXPORT DATA OPTIONS (uri = 'gs://b/*.csv', format = 'CSV') AS SELECT 1",
       {{"/export/this/select/expressions/0/literal/value", "\"1\""},
        {"/export/connection", "null"},
        {"/export/options/2", "<missing>"}}},
      {D::BigQuery,
       "EXPORT DATA WITH CONNECTION proj.region.conn OPTIONS (uri = 'gs://b/*') AS SELECT a FROM t",
       {{"/export/connection/identifier/name", "\"proj.region.conn\""},
        {"/export/connection/identifier/quoted", "false"}}},
      {D::BigQuery, "export data as select 1", {{"/export/options", "[]"}}},
  });
  // WITH counts only when CONNECTION follows it. In "WITH x" it is not consumed, so the error
  // names With as the token found where As was expected, at the column after WITH and not after x.
  check_failures({
      {D::BigQuery, "EXPORT TABLE t", "Expected DATA after EXPORT", 1, 13},
      {D::BigQuery, "EXPORT", "Expected DATA after EXPORT", 1, 7},
      {D::BigQuery, "EXPORT DATA WITH x AS SELECT 1",
       "Expected As, got With ('WITH') near [EXPORT DATA WITH x AS SELECT]", 1, 17},
      {D::BigQuery, "EXPORT DATA OPTIONS (uri = 'x') SELECT 1",
       "Expected As, got Select ('SELECT') near [= 'x') SELECT 1]", 1, 39},
  });
}

// The first table has its own field and the others go to extra_tables, each entry with its own
// star flag, while ONLY is stored on the table itself. Code that wants every table named has to
// read both fields, and must allow for a starred first table being in both. The word IDENTITY is
// optional after RESTART, and the result is the same "Restart".
TEST(TruncateStatement, FamilyAcrossDialects) {
  // Partitions end up in two different places. PARTITION (...) and SUBPARTITION (...) fill the
  // partition field of the statement, with a flag that tells them apart. The T-SQL form WITH
  // (PARTITIONS (2, 4 TO 6)) becomes a hint on the table, shaped like a function call: its
  // argument 0 is the literal 2 and its argument 1 is a range whose "expression" is the upper end,
  // 6. A trailing comma adds no argument, so "(1, )" has index 0 only. The last case is no
  // statement at all: an opening parenthesis right after TRUNCATE makes it a call of the function.
  check_fields({
      {D::PostgreSQL, "TRUNCATE TABLE IF EXISTS ONLY t1, ONLY t2 * RESTART IDENTITY CASCADE",
       {{"/truncate/target", "\"Table\""},
        {"/truncate/if_exists", "true"},
        {"/truncate/table/name/name", "\"t1\""},
        {"/truncate/table/only", "true"},
        {"/truncate/extra_tables/0/table/name/name", "\"t2\""},
        {"/truncate/extra_tables/0/table/only", "true"},
        {"/truncate/extra_tables/0/star", "true"},
        {"/truncate/identity", "\"Restart\""},
        {"/truncate/cascade", "true"},
        {"/truncate/restrict", "false"}}},
      // The starred first table is also the first extra entry.
      {D::PostgreSQL, "TRUNCATE t *",
       {{"/truncate/table/name/name", "\"t\""},
        {"/truncate/extra_tables/0/table/name/name", "\"t\""},
        {"/truncate/extra_tables/0/star", "true"}}},
      {D::PostgreSQL, "TRUNCATE t continue identity restrict",
       {{"/truncate/identity", "\"Continue\""}, {"/truncate/restrict", "true"}}},
      {D::PostgreSQL, "TRUNCATE t RESTART", {{"/truncate/identity", "\"Restart\""}}},
      {D::Snowflake, "TRUNCATE TABLE IF EXISTS db.sch.t",
       {{"/truncate/table/catalog/name", "\"db\""}, {"/truncate/if_exists", "true"}}},
      {D::BigQuery, "TRUNCATE TABLE `proj.ds.t`", {{"/truncate/table/name/quoted", "true"}}},
      {D::MySQL, "TRUNCATE TEMPORARY TABLE t",
       {{"/truncate/target", "\"Table\""}, {"/truncate/table/name/name", "\"t\""}}},
      {D::Databricks, "TRUNCATE TABLE t PARTITION (a = 1, b = 2)",
       {{"/truncate/partition/partition/expressions/1/eq/left/column/name/name", "\"b\""},
        {"/truncate/partition/partition/subpartition", "false"}}},
      // The PARTITION list is closed by its `)` when present, never required to be.
      {D::Spark, "TRUNCATE TABLE t PARTITION (a = 1",
       {{"/truncate/partition/partition/expressions/0/eq/right/literal/value", "\"1\""}}},
      {D::Oracle, "TRUNCATE TABLE t SUBPARTITION (p1)",
       {{"/truncate/partition/partition/subpartition", "true"}}},
      {D::TSQL, "TRUNCATE TABLE t WITH (PARTITIONS (2, 4 TO 6))",
       {{"/truncate/table/hints/0/with_table_hint/expressions/0/anonymous/this/identifier/name",
         "\"PARTITIONS\""},
        {"/truncate/table/hints/0/with_table_hint/expressions/0/anonymous/expressions/0/literal/value",
         "\"2\""},
        {"/truncate/table/hints/0/with_table_hint/expressions/0/anonymous/expressions/1/"
         "partition_range/expression/literal/value",
         "\"6\""}}},
      {D::TSQL, "TRUNCATE TABLE t WITH (PARTITIONS ())",
       {{"/truncate/table/hints/0/with_table_hint/expressions/0/anonymous/expressions", "[]"}}},
      {D::TSQL, "TRUNCATE TABLE t WITH (PARTITIONS (1, ))",
       {{"/truncate/table/hints/0/with_table_hint/expressions/0/anonymous/expressions/1",
         "<missing>"}}},
      {D::TSQL, "TRUNCATE TABLE t WITH ()", {{"/truncate/table/hints", "[]"}}},
      {D::Teradata, "TRUNCATE DATABASE db", {{"/truncate/target", "\"Database\""}}},
      // SETTINGS are read and left out: the record has no place for them.
      {D::ClickHouse, "TRUNCATE TABLE t ON CLUSTER c SETTINGS a = 1, b = 2",
       {{"/truncate/on_cluster/this/identifier/name", "\"c\""},
        {"/truncate/table/name/name", "\"t\""}}},
      {D::ClickHouse, "truncate table 03732_table_mv_dst",
       {{"/truncate/table/name/name", "\"03732_table_mv_dst\""}}},
      // ALL is a keyword token: the ALL TABLES form is still recognised, and strings come back
      // re-quoted with their inner quotes doubled.
      {D::ClickHouse, "TRUNCATE ALL TABLES FROM db LIKE 'it''s%'",
       {{"/command/this", "\"TRUNCATE ALL TABLES FROM db LIKE 'it''s%'\""}}},
      {D::Generic, "TRUNCATE(1.5)", {{"/function/name", "\"TRUNCATE\""}}},
  });
}

// The T-SQL hint is strict about its parentheses, unlike the PARTITION list above, which may stay
// open. After PARTITIONS an opening one is required, and after its list the hint must close, so a
// second hint behind a comma is refused.
TEST(TruncateStatement, Failures) {
  // For "PARTITIONS (1), X" the comma is in column 38 and the error is at 39. In the Oracle case
  // SUBPARTITION is accepted without a list, p1 then has no place in the statement, and the error
  // at 33 comes from the check for leftover tokens.
  check_failures({
      {D::TSQL, "TRUNCATE TABLE t WITH (PARTITIONS (1), X)",
       "Expected RParen, got Comma (',') near [(1), X)]", 1, 39},
      {D::TSQL, "TRUNCATE TABLE t WITH (PARTITIONS 1)",
       "Expected LParen, got Number ('1') near [WITH (PARTITIONS 1)]", 1, 36},
      {D::Generic, "TRUNCATE TABLE", "Expected identifier, got \"end of input\"", 1, 15},
      // SUBPARTITION without a list leaves its name for the statement's end.
      {D::Oracle, "TRUNCATE TABLE t SUBPARTITION p1", "Invalid expression / Unexpected token", 1,
       33},
  });
}

// EXPORT DATA AS nests a statement with no bracket to bound it: the nesting counter stops it.
TEST(LoadStatementNesting, UnbracketedNestingEndsWithTheDepthError) {
  // The text is built at run time: 20000 prefixes of 15 characters each and the final SELECT make
  // 300,008 characters.
  std::string sql;
  // Each prefix opens one more statement inside the one before. The count only has to be well
  // beyond the depth limit, so its exact value doesn't matter.
  for (int i = 0; i < 20000; ++i) sql += "EXPORT DATA AS ";
  // Ends the chain with a valid query, so the text has no syntax error and depth is the only thing
  // left to object to.
  sql += "SELECT 1";
  // Without a limit, a parser that calls itself for each nested statement could run out of stack
  // here and end the whole test program, not just this test.
  auto parsed = quilm_sql::dialects::Dialect::get(D::BigQuery).parse(sql);
  // Has to come first, since the error may be read only when the parse has failed.
  ASSERT_FALSE(parsed);
  // Looks for the error code within the full text instead of comparing a whole message, so the
  // wording around the code can change without breaking the test.
  EXPECT_NE(parsed.error().to_string().find("E_GUARD_AST_DEPTH_EXCEEDED"), std::string::npos)
      << parsed.error().to_string();
}

}  // namespace
}  // namespace sql_statements_test
