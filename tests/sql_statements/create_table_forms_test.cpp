// CREATE TABLE statements per dialect: the head, the forms that end early, the body, the table
// elements with their order-of-tests traps, the property clauses, and what dbt's
// materializations and the TPC schemas emit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_statements/create_table_support.h"

namespace create_table_test {
namespace {

// Each row pairs one statement with the text `read_table` must return for it, and a loop at the
// end of a test runs its rows one by one. The fields are filled by position, so their order here
// must match the braces in the tables. Both texts are views that own nothing: string literals
// outlive the test, but a row built from a temporary `std::string` would be left dangling.
struct TableCase {
  // Part of the input, not a label: similar words read differently by dialect. `AS other` in
  // Generic gives `as Table`, while `AS src` after a column list in ClickHouse gives `clone src`.
  DialectType dialect;
  std::string_view sql;
  // A summary of the tree: the table name, then parts joined by `; `. The parts have an order of
  // their own, not the statement's: in the DYNAMIC TABLE rows TARGET_LAG is written before AS, yet
  // `as Select` comes before `with(...)`. A failed read gives `error: ` and the message, and a
  // statement kept as text gives `raw: ` and that text.
  std::string_view expected;
};

using D = DialectType;

// Covers what may follow the table name: a column list, a query, or a form such as LIKE, CLONE,
// COPY or PARTITION OF that stands in their place. Several rows differ by one word or bracket, so
// that a change in the order in which the reader tries these forms shows up as a different
// summary.
TEST(CreateTableForms, HeadBodyAndEarlyForms) {
  // Brackets around the whole query are part of the result: `AS (SELECT 1)` gives `as Select()`
  // and `AS SELECT 1` gives `as Select`. In `(SELECT 1) UNION (SELECT 2)` they belong to the
  // operands, so the result is plain `as Union`. The place of a clause also decides its group:
  // Teradata's PRIMARY INDEX is `props(Index)` after a column list but `indexes 1` after a query,
  // and Redshift's DISTKEY lands in `post(...)` when no column list comes before it.
  const TableCase cases[] = {
      {D::Generic, "CREATE TABLE IF NOT EXISTS s.t (a INT NOT NULL, b TEXT)", "s.t; cols(a INT NOT NULL, b TEXT); if not exists"},
      {D::PostgreSQL, "CREATE TEMPORARY TABLE t (a INT) ON COMMIT DROP ROWS", "error: Expected PRESERVE ROWS or DELETE ROWS after ON COMMIT"},
      {D::PostgreSQL, "CREATE TEMP TABLE t (a INT) ON COMMIT PRESERVE ROWS", "t; cols(a INT); temporary; on commit preserve"},
      {D::Generic, "CREATE TABLE t (SELECT 1)", "t; as Select()"},
      {D::Generic, "CREATE TABLE t AS SELECT 1", "t; as Select"},
      {D::Generic, "CREATE TABLE t AS (SELECT 1)", "t; as Select()"},
      {D::Generic, "CREATE TABLE t AS (SELECT 1) UNION (SELECT 2)", "t; as Union"},
      {D::Generic, "CREATE TABLE t AS other", "t; as Table"},
      {D::Generic, "CREATE TABLE t AS WITH c AS (SELECT 1 AS x) SELECT x FROM c", "t; as Select"},
      {D::PostgreSQL, "CREATE TABLE t AS SELECT 1 WITH NO DATA", "t; as Select; with no data"},
      {D::Generic, "CREATE TABLE t LIKE src", "t; constraints(Like)"},
      {D::Snowflake, "CREATE TABLE t CLONE src", "t; clone src"},
      {D::Snowflake, "CREATE TABLE t CLONE src BEFORE (STATEMENT => '8e5d''x')", "t; clone src; at BEFORE (STATEMENT => '8e5d''x')"},
      {D::Snowflake, "CREATE TABLE t CLONE src AT(TIMESTAMP=>'x',OFFSET=>-5)", "t; clone src; at AT (TIMESTAMP => 'x', OFFSET => -5)"},
      {D::Databricks, "CREATE TABLE t SHALLOW CLONE src VERSION AS OF 3", "t; clone src; at Version(Version { this: Identifier(Identifier { name: \"VERSION\", quoted: false, trailing_comments: [], span: None }), kind: \"AS OF\", expression: Some(Literal(Number(\"3\"))) }); shallow"},
      {D::BigQuery, "CREATE TABLE t COPY src", "t; copy src"},
      {D::Snowflake, "CREATE TABLE t COPY GRANTS AS SELECT 1", "t; as Select; copy grants"},
      {D::Snowflake, "CREATE TABLE t USING TEMPLATE (SELECT 1)", "t; using template"},
      {D::PostgreSQL, "CREATE TABLE p PARTITION OF t", "p; partition of DEFAULT"},
      {D::PostgreSQL, "CREATE TABLE p PARTITION OF t FOR VALUES IN (1, 2)", "p; partition of PartitionBoundSpec(PartitionBoundSpec { this: Some(Tuple(Tuple { expressions: [Literal(Number(\"1\")), Literal(Number(\"2\"))] })), expression: None, from_expressions: None, to_expressions: None })"},
      {D::PostgreSQL, "CREATE TABLE p PARTITION OF t FOR VALUES FROM (MINVALUE) TO (10)", "p; partition of PartitionBoundSpec(PartitionBoundSpec { this: None, expression: None, from_expressions: Some(Var(Var { this: \"MINVALUE\" })), to_expressions: Some(Literal(Number(\"10\"))) })"},
      {D::PostgreSQL, "CREATE TABLE p PARTITION OF t (a DEFAULT 1) FOR VALUES WITH (MODULUS 4, REMAINDER 0)", "p; cols(a); partition of PartitionBoundSpec(PartitionBoundSpec { this: Some(Literal(Number(\"4\"))), expression: Some(Literal(Number(\"0\"))), from_expressions: None, to_expressions: None })"},
      {D::PostgreSQL, "CREATE TABLE p PARTITION OF t DEFAULT PARTITION BY LIST (region)", "p; props(Raw 'PARTITION BY LIST(region)'); partition of DEFAULT"},
      {D::ClickHouse, "CREATE TABLE IF NOT EXISTS db.t EMPTY AS SELECT 1;", "raw: CREATE TABLE IF NOT EXISTS t EMPTY AS SELECT 1"},
      {D::ClickHouse, "CREATE TABLE t UUID '0a1b' (a Int32) ENGINE = Memory", "t; cols(a Int32); props(EngineProperty); uuid 0a1b"},
      {D::ClickHouse, "CREATE TABLE t (a Int32) AS src ENGINE = Memory", "t; cols(a Int32); clone src; props(EngineProperty)"},
      {D::ClickHouse, "CREATE TABLE t (a Int32) ENGINE = MergeTree ORDER BY a AS SELECT 1", "t; cols(a Int32); as Select; props(EngineProperty, OrderBy)"},
      {D::ClickHouse, "CREATE TABLE t ENGINE = MergeTree() PARTITION BY d ORDER BY (a, b) PRIMARY KEY a SETTINGS x = 1 AS SELECT 1",
       "t; as Select; props(EngineProperty, PartitionedByProperty, OrderBy, PrimaryKey, SettingsProperty)"},
      {D::ClickHouse, "CREATE TABLE t AS remote('h', db, src)", "t; clone "},
      {D::Snowflake, "CREATE DYNAMIC TABLE t (a, b) TARGET_LAG = '1 minute' WAREHOUSE = wh AS SELECT 1",
       "t; cols(a, b); modifier DYNAMIC; as Select; with(TARGET_LAG='1 minute', WAREHOUSE=wh)"},
      {D::Snowflake, "CREATE DYNAMIC TABLE t TARGET_LAG = '1 minute' WAREHOUSE = wh AS SELECT 1",
       "t; modifier DYNAMIC; as Select; with(TARGET_LAG='1 minute', WAREHOUSE=wh)"},
      {D::Snowflake, "CREATE EXTERNAL TABLE t (a INT) LOCATION = @stage/path/ FILE_FORMAT = (TYPE = CSV)",
       "t; cols(a INT); modifier EXTERNAL; with(LOCATION=@stage/path/, FILE_FORMAT=(TYPE = CSV))"},
      {D::Generic, "CREATE EXTERNAL TABLE t", "t; modifier EXTERNAL"},
      {D::BigQuery, "CREATE EXTERNAL TABLE t (a INT64) WITH PARTITION COLUMNS WITH CONNECTION c.d OPTIONS (format = 'CSV')",
       "t; cols(a INT64); modifier EXTERNAL; props(OptionsProperty); connection c.d"},
      {D::Snowflake, "CREATE TABLE t TAG (a = 'x')", "t; constraints(Tags)"},
      {D::Snowflake, "CREATE TABLE t WITH TAG (a = 'x')", "t; constraints(Tags)"},
      {D::Databricks, "CREATE TABLE t USING DELTA LOCATION 's3://x' AS SELECT 1", "t; as Select; props(FileFormatProperty, LocationProperty)"},
      {D::Teradata, "CREATE MULTISET TABLE t, FALLBACK, NO BEFORE JOURNAL, DATABLOCKSIZE = 16384 BYTES (a INT) PRIMARY INDEX (a)",
       "t; cols(a INT); modifier MULTISET; post-name(FALLBACK, NO BEFORE JOURNAL, DATABLOCKSIZE=16384 BYTES); props(Index)"},
      {D::Teradata, "CREATE VOLATILE TABLE t AS (SELECT 1) WITH DATA PRIMARY INDEX (a) ON COMMIT PRESERVE ROWS",
       "t; modifier VOLATILE; as Select(); on commit preserve; with data; indexes 1"},
      {D::Redshift, "CREATE TABLE t DISTKEY(a) SORTKEY(a, b) AS SELECT 1 AS a, 2 AS b",
       "t; as Select; post(DistKeyProperty, SortKeyProperty)"},
  };
  // Error rows run through the same two checks as the good ones, so a new row needs no code of its
  // own, only the right expected text.
  for (const TableCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The statement is
    // streamed because every row fails on this same source line and could not be told apart
    // otherwise.
    EXPECT_EQ(read_table(c.sql, c.dialect), c.expected) << c.sql;
    // This check reads from the statement text again and does not use the result above, so a row
    // can fail here although its summary matched.
    expect_row_round_trip(c.sql, c.dialect, c.expected);
  }
}

// Words such as CHECK, KEY and PERIOD can open a table constraint or be a column's name, and only
// what follows decides. `CHECK (a > 0)` is a constraint while `check INT` is a column; in MySQL
// `KEY idx (a)` is an index while `key INT` is a column. If the reader tried columns first, or
// settled on a constraint at the first word, one row of such a pair would change.
TEST(CreateTableForms, ElementsAndTheirOrderOfTests) {
  // Columns and constraints are gathered into separate groups, so their relative order in the
  // source is not visible: `CONSTRAINT pk PRIMARY KEY (a), b INT` gives `cols(b INT)` before
  // `constraints(PrimaryKey)`. An empty list adds nothing to the summary, and a trailing comma
  // adds no element. MySQL's SPATIAL has no way back to a column: in `(spatial INT)` the reader
  // has passed INT and wants an opening bracket when it meets the closing one.
  const TableCase cases[] = {
      {D::Generic, "CREATE TABLE t ()", "t"},
      {D::Generic, "CREATE TABLE t (a INT, )", "t; cols(a INT)"},
      {D::Generic, "CREATE TABLE t (CONSTRAINT pk PRIMARY KEY (a), b INT)", "t; cols(b INT); constraints(PrimaryKey)"},
      {D::Generic, "CREATE TABLE t (check INT)", "t; cols(check INT)"},
      {D::Generic, "CREATE TABLE t (CHECK (a > 0))", "t; constraints(Check)"},
      {D::ClickHouse, "CREATE TABLE t (check Int32) ENGINE = Memory", "t; cols(check Int32); props(EngineProperty)"},
      {D::MySQL, "CREATE TABLE t (KEY idx (a))", "t; constraints(Index)"},
      {D::MySQL, "CREATE TABLE t (KEY (a))", "t; constraints(Index)"},
      {D::MySQL, "CREATE TABLE t (key INT)", "t; cols(key INT)"},
      {D::MySQL, "CREATE TABLE t (SPATIAL INDEX (g), FULLTEXT KEY ft (body))", "t; constraints(Index, Index)"},
      {D::MySQL, "CREATE TABLE t (spatial INT)", "error: Expected LParen, got RParen (')') near [(spatial INT)]"},
      {D::Generic, "CREATE TABLE t (period INT)", "t; cols(period INT)"},
      {D::Generic, "CREATE TABLE t (s DATE, e DATE, PERIOD FOR SYSTEM_TIME (s, e))", "t; cols(s DATE, e DATE); constraints(Period)"},
      {D::Generic, "CREATE TABLE t (LIKE src INCLUDING defaults EXCLUDING Comments)", "t; constraints(Like)"},
      {D::Generic, "CREATE TABLE t (a INT, INITIALLY DEFERRED)", "t; cols(a INT); constraints(InitiallyDeferred)"},
      {D::ClickHouse, "CREATE TABLE t (a Int32, INDEX i a + b TYPE minmax GRANULARITY 4, PROJECTION p (SELECT a ORDER BY b)) ENGINE = Memory",
       "t; cols(a Int32); constraints(Index, Projection); props(EngineProperty)"},
      {D::Snowflake, "CREATE DYNAMIC TABLE t (a INT) TARGET_LAG = '1 minute' WAREHOUSE = wh AS SELECT 1",
       "t; cols(a INT); modifier DYNAMIC; as Select; with(TARGET_LAG='1 minute', WAREHOUSE=wh)"},
  };
  for (const TableCase& c : cases) {
    // The comparison covers the whole summary, so an element that moves from `cols` to
    // `constraints` fails the row even when the statement still reads without an error.
    EXPECT_EQ(read_table(c.sql, c.dialect), c.expected) << c.sql;
    expect_row_round_trip(c.sql, c.dialect, c.expected);
  }
}

// Covers the clauses after the column list and the group each one ends in. The same clause can
// have a typed node in one dialect and stay text in another: `PARTITION BY d` is a
// PartitionByProperty in BigQuery, while Generic gives `Raw 'PARTITION BY a, b'`. Moving a dialect
// from one to the other changes the rows here.
TEST(CreateTableForms, PropertyClausesPerDialect) {
  // Raw text is written anew, not cut from the source: `date_trunc('day', ts)` comes back as
  // `DATE_TRUNC('day', ts)` and `RANGE (a, b)` as `RANGE(a, b)`. Names are normalised too: Trino's
  // `partitioned by` becomes the key PARTITIONED_BY, and MySQL's DEFAULT CHARSET becomes DEFAULT
  // CHARACTER SET. SchemaCommentProperty is listed after the other properties even where COMMENT
  // stands before TBLPROPERTIES. DEFAULT needs a known word after it: `DEFAULT COLLATE x` reads,
  // `DEFAULT x` is an error.
  const TableCase cases[] = {
      {D::Generic, "CREATE TABLE t (a INT) COMMENT 'x'", "t; cols(a INT); props(SchemaCommentProperty)"},
      {D::Trino, "CREATE TABLE t (a INT) WITH (format = 'ORC', partitioned by = ARRAY['ds', 'hr'])",
       "t; cols(a INT); with(format='ORC', PARTITIONED_BY=ARRAY['ds', 'hr'])"},
      {D::Generic, "CREATE TABLE t (a INT) WITH (cols = (a,b), c = (f(x) y), n = 8)", "t; cols(a INT); with(cols=(a, b), c=(f(x)y), n=8)"},
      {D::Generic, "CREATE TABLE t (a INT) WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = h))", "t; cols(a INT); post(WithSystemVersioningProperty)"},
      {D::Generic, "CREATE TABLE t (a INT) ON fg", "t; cols(a INT); on fg"},
      {D::Generic, "CREATE TABLE t (a INT) DEFAULT COLLATE x", "t; cols(a INT); props(CollateProperty)"},
      {D::Generic, "CREATE TABLE t (a INT) DEFAULT x", "error: Invalid expression / Unexpected token"},
      {D::PostgreSQL, "CREATE TABLE t (a INT, b INT) PARTITION BY RANGE (a, b)", "t; cols(a INT, b INT); props(Raw 'PARTITION BY RANGE(a, b)')"},
      {D::Generic, "CREATE TABLE t (a INT) PARTITION BY (a)", "t; cols(a INT); props(Raw 'PARTITION BY (a)')"},
      {D::Generic, "CREATE TABLE t (a INT, b INT, c INT) PARTITION BY a, b CLUSTER BY c",
       "t; cols(a INT, b INT, c INT); props(Raw 'PARTITION BY a, b', Raw 'CLUSTER BY c')"},
      {D::Generic, "CREATE TABLE t (ts TIMESTAMP) PARTITION BY date_trunc('day', ts)", "t; cols(ts TIMESTAMP); props(Raw 'PARTITION BY DATE_TRUNC('day', ts)')"},
      {D::MySQL, "CREATE TABLE t (id INT) PARTITION BY HASH(id)", "t; cols(id INT); props(Raw 'PARTITION BY HASH(id)')"},
      {D::MySQL, "CREATE TABLE t (id INT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='x'",
       "t; cols(id INT); mysql(ENGINE=InnoDB, DEFAULT CHARACTER SET=utf8mb4, COMMENT='x')"},
      {D::Generic, "CREATE TABLE t (a INT) CLUSTER BY (a, b)", "t; cols(a INT); props(Raw 'CLUSTER BY (a, b)')"},
      {D::BigQuery, "CREATE TABLE t (d DATE, a INT64) PARTITION BY d CLUSTER BY a OPTIONS (description = 'x')",
       "t; cols(d DATE, a INT64); props(PartitionByProperty, ClusterByColumnsProperty, OptionsProperty)"},
      {D::BigQuery, "CREATE TABLE t PARTITION BY DATE(ts) CLUSTER BY a OPTIONS () AS SELECT 1 AS a, CURRENT_TIMESTAMP() AS ts",
       "t; as Select; props(PartitionByProperty, ClusterByColumnsProperty, OptionsProperty)"},
      {D::Databricks, "CREATE TABLE t (a INT, d DATE) USING delta PARTITIONED BY (d) TBLPROPERTIES ('k' = 'v') LOCATION '/x'",
       "t; cols(a INT, d DATE); props(FileFormatProperty, PartitionedByProperty, Properties, LocationProperty)"},
      // A column list, then COMMENT among the storage clauses: the run goes on after it.
      {D::Databricks, "CREATE TABLE t (a STRING) USING delta LOCATION '/x' COMMENT 'doc' TBLPROPERTIES ('k' = 'v')",
       "t; cols(a STRING); props(FileFormatProperty, LocationProperty, Properties, SchemaCommentProperty)"},
      {D::Spark, "CREATE TABLE t (a STRING, b INT) USING parquet COMMENT 'added'",
       "t; cols(a STRING, b INT); props(FileFormatProperty, SchemaCommentProperty)"},
      {D::Hive, "CREATE TABLE t (a INT) PARTITIONED BY (d STRING) CLUSTERED BY (a) SORTED BY (a) INTO 4 BUCKETS STORED AS ORC",
       "t; cols(a INT); props(PartitionedByProperty, ClusteredByProperty, FileFormatProperty)"},
      {D::Redshift, "CREATE TABLE t (a INT, b INT) DISTSTYLE KEY DISTKEY(a) COMPOUND SORTKEY(a, b) BACKUP NO",
       "t; cols(a INT, b INT); props(DistStyleProperty, DistKeyProperty, SortKeyProperty, BackupProperty)"},
      {D::Redshift, "CREATE TABLE t (a INT) DISTSTYLE x", "error: Invalid expression / Unexpected token"},
      {D::Snowflake, "CREATE TABLE t (a INT) CLUSTER BY (a) DATA_RETENTION_TIME_IN_DAYS = 1 CHANGE_TRACKING = TRUE COMMENT = 'x'",
       "error: Invalid expression / Unexpected token"},
      {D::Snowflake, "CREATE TABLE t (a INT) DATA_RETENTION_TIME_IN_DAYS = 1 CHANGE_TRACKING = TRUE",
       "t; cols(a INT); props(Raw 'DATA_RETENTION_TIME_IN_DAYS=1', Raw 'CHANGE_TRACKING=TRUE')"},
      {D::Snowflake, "CREATE TABLE t (a INT) STAGE_FILE_FORMAT = (TYPE = 'CSV')", "t; cols(a INT); props(Raw 'STAGE_FILE_FORMAT = (TYPE = 'CSV' )')"},
      {D::PostgreSQL, "CREATE TABLE t (a INT) INHERITS (p, q)", "t; cols(a INT); inherits 2"},
      {D::Doris, "CREATE TABLE t (a INT) DUPLICATE KEY (a) DISTRIBUTED BY HASH (a) BUCKETS 10 PROPERTIES ('replication_num' = '1')",
       "t; cols(a INT); post(DuplicateKeyProperty, DistributedByProperty, Properties)"},
  };
  for (const TableCase& c : cases) {
    // For the rows that must fail, the message itself is compared, so rewording a reader error
    // means changing the expected text here.
    EXPECT_EQ(read_table(c.sql, c.dialect), c.expected) << c.sql;
    expect_row_round_trip(c.sql, c.dialect, c.expected);
  }
}

// What dbt and its adapters run for the table, incremental and snapshot materializations, and the
// TPC-H / TPC-DS schema DDL: every one is a CreateTable tree read to its end.
TEST(CreateTableForms, DbtMaterializationsAndTpcSchemas) {
  // These statements are long, so the loop checks properties of the result instead of a full
  // summary: no error, a CreateTable node, no tokens left, and a query where one was written.
  const TableCase cases[] = {
      {D::Snowflake, "create or replace transient table analytics.dbt.orders as (select id, amount from raw.orders)", ""},
      {D::Snowflake, "create or replace temporary table analytics.dbt.orders__dbt_tmp as (select * from raw.orders where id > 10)", ""},
      {D::Snowflake, "create or replace transient table analytics.snapshots.orders_snapshot as (select *, md5(coalesce(cast(id as varchar), '')) as dbt_scd_id, updated_at as dbt_valid_from, nullif(updated_at, updated_at) as dbt_valid_to from raw.orders)", ""},
      {D::Snowflake, "create or replace table analytics.dbt.orders cluster by (id) copy grants as (select id from raw.orders)", ""},
      {D::Snowflake, "create or replace transient table analytics.dbt.orders (id int not null, amount number(10,2)) cluster by (id) copy grants as (select id, amount from raw.orders)", ""},
      {D::BigQuery, "create or replace table `proj`.`ds`.`orders` partition by date(created_at) cluster by id OPTIONS(description=\"\"\"Orders\"\"\") as (select id, created_at from `proj`.`raw`.`orders`)", ""},
      {D::BigQuery, "create or replace table `proj`.`ds`.`orders__dbt_tmp` OPTIONS(expiration_timestamp=TIMESTAMP_ADD(CURRENT_TIMESTAMP(), INTERVAL 12 hour)) as (select * from `proj`.`raw`.`orders`)", ""},
      {D::PostgreSQL, "create table \"db\".\"public\".\"orders__dbt_tmp\" as (select id, amount from raw.orders)", ""},
      {D::PostgreSQL, "create temporary table \"orders__dbt_tmp123\" as (select * from raw.orders)", ""},
      {D::PostgreSQL, "create unlogged table \"db\".\"public\".\"orders\" as (select 1 as id)", ""},
      {D::Redshift, "create table \"db\".\"public\".\"orders__dbt_tmp\" diststyle key distkey(id) compound sortkey(id, created_at) as (select id, created_at from raw.orders)", ""},
      {D::Redshift, "create temp table \"orders__dbt_tmp\" as (select * from raw.orders)", ""},
      {D::Databricks, "create or replace table `cat`.`sch`.`orders` using delta partitioned by (dt) clustered by (id) into 4 buckets location '/mnt/x' comment 'Orders' tblproperties ('delta.autoOptimize.optimizeWrite' = 'true') as select id, dt from raw.orders", ""},
      {D::Databricks, "create or replace table `cat`.`sch`.`orders__dbt_tmp` using delta as select * from raw.orders", ""},
      {D::DuckDB, "create table \"db\".\"main\".\"orders__dbt_tmp\" as (select id, amount from raw.orders)", ""},
      {D::DuckDB, "create temporary table \"orders__dbt_tmp\" as (select * from raw.orders)", ""},
      {D::Generic, "CREATE TABLE NATION (N_NATIONKEY INTEGER NOT NULL, N_NAME CHAR(25) NOT NULL, N_REGIONKEY INTEGER NOT NULL, N_COMMENT VARCHAR(152), PRIMARY KEY (N_NATIONKEY))", ""},
      {D::Generic, "CREATE TABLE LINEITEM (L_ORDERKEY BIGINT NOT NULL, L_PARTKEY BIGINT NOT NULL, L_QUANTITY DECIMAL(15,2) NOT NULL, L_SHIPDATE DATE NOT NULL, L_COMMENT VARCHAR(44) NOT NULL, FOREIGN KEY (L_ORDERKEY) REFERENCES ORDERS (O_ORDERKEY))", ""},
      {D::PostgreSQL, "create table store_sales (ss_sold_date_sk integer, ss_item_sk integer not null, ss_ticket_number bigint not null, ss_net_paid decimal(7,2), primary key (ss_item_sk, ss_ticket_number))", ""},
      {D::PostgreSQL, "create table date_dim (d_date_sk integer not null, d_date_id char(16) not null, d_date date, d_year integer, primary key (d_date_sk))", ""},
  };
  for (const TableCase& c : cases) {
    TableRead r = read_create_table(c.sql, c.dialect);
    // Checked before the ASSERT below so that the reader's message is printed even when there is
    // no tree.
    EXPECT_EQ(r.error, "") << c.sql;
    // The lines below dereference the node, so this one has to be an ASSERT. It leaves the whole
    // test, and the rows after a missing tree do not run.
    ASSERT_TRUE(r.node.has_value()) << c.sql;
    // A Raw node is also a possible outcome of the reader, as the ClickHouse EMPTY AS row shows.
    // Here it counts as a failure.
    EXPECT_EQ(r.node->kind(), qe::Kind::CreateTable) << c.sql;
    // A tree alone does not prove a full read: the reader can return one and stop ahead of a
    // clause it does not know. This flag catches such a rest.
    EXPECT_TRUE(r.consumed_all) << c.sql;
    sql_statements_test::expect_round_trip(c.sql, c.dialect);
    // The kind is tested again because the EXPECT above does not stop the row, and
    // `as<qe::CreateTable>()` is meant for that kind alone. The search is case-sensitive and needs
    // a space on both sides, so it picks the lower-case dbt rows and passes over the schema rows,
    // which have no ` as `. A new row with ` as ` only inside a column expression would wrongly be
    // asked for a query, and one with upper-case AS would skip the check.
    if (r.node->kind() == qe::Kind::CreateTable && c.sql.find(" as ") != std::string_view::npos) {
      EXPECT_TRUE(r.node->as<qe::CreateTable>().as_select.has_value()) << c.sql;
    }
  }
}

// CREATE TABLE ... AS nests statements; a deep nesting ends with the depth error, never a crash.
TEST(CreateTableForms, DeepNestingEndsWithTheDepthError) {
  // The brackets are balanced, 5000 on each side of `SELECT 1`, so the statement is well formed
  // and only its depth can make it fail. The whole text is 18 + 5000 + 8 + 5000 = 10026
  // characters.
  std::string sql = "CREATE TABLE t AS ";
  for (int i = 0; i < 5000; ++i) sql += "(";
  sql += "SELECT 1";
  for (int i = 0; i < 5000; ++i) sql += ")";
  // A reader that recursed without a limit could exhaust the stack here and take down the whole
  // test program, not just this test.
  TableRead r = read_create_table(sql, D::Generic);
  // Only the absence of a tree is compared, so the message and the exact limit may change freely.
  // If the limit is raised so far that 5000 brackets fit, a tree comes back and the count above
  // has to grow with it.
  EXPECT_FALSE(r.node.has_value());
}

}  // namespace
}  // namespace create_table_test
