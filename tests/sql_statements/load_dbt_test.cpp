// The MERGE, COPY and TRUNCATE statements that dbt's materializations and adapters run, in the
// six main dialects: each must parse into its statement tree, never into command text, and
// round-trip.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quilm_sql/ast/records.h"
#include "tests/sql_statements/load_fixture.h"

namespace sql_statements_test {
namespace {

namespace qe = quilm_sql::expressions;

// Runs a table of SQL texts through the parser, one row per dialect and statement, and compares
// the kind of the tree that comes back with the kind the row names. Each row holds views of string
// literals, so nothing is copied and the texts last for the whole run. The long merges are
// constants because several dialects share some of them, while short statements stand in the table
// itself. A second test goes deeper on one text: it hands the snapshot merge to check_fields and
// looks at single values inside its tree.
struct DbtStatement {
  D dialect;
  std::string_view what;
  std::string_view sql;
  qe::Kind kind;
};

// An incremental model's merge (dbt's default get_merge_sql, the adapters' own forms).
constexpr std::string_view kSnowflakeIncremental = R"(merge into analytics.dbt.orders as DBT_INTERNAL_DEST
        using analytics.dbt.orders__dbt_tmp as DBT_INTERNAL_SOURCE
        on (
                DBT_INTERNAL_SOURCE.id = DBT_INTERNAL_DEST.id
            )
    when matched then update set
        "ID" = DBT_INTERNAL_SOURCE."ID","STATUS" = DBT_INTERNAL_SOURCE."STATUS"
    when not matched then insert
        ("ID", "STATUS")
    values
        ("ID", "STATUS")
)";

// A snapshot's merge (default snapshot_merge_sql).
constexpr std::string_view kSnapshotMerge = R"(merge into analytics.snapshots.orders_snapshot as DBT_INTERNAL_DEST
    using analytics.snapshots.orders_snapshot__dbt_tmp as DBT_INTERNAL_SOURCE
    on DBT_INTERNAL_SOURCE.dbt_scd_id = DBT_INTERNAL_DEST.dbt_scd_id

    when matched
     and DBT_INTERNAL_DEST.dbt_valid_to is null
     and DBT_INTERNAL_SOURCE.dbt_change_type in ('update', 'delete')
        then update
        set dbt_valid_to = DBT_INTERNAL_SOURCE.dbt_valid_to

    when not matched
     and DBT_INTERNAL_SOURCE.dbt_change_type = 'insert'
        then insert ("ID", "STATUS", "DBT_UPDATED_AT", "DBT_VALID_FROM", "DBT_VALID_TO", "DBT_SCD_ID")
        values ("ID", "STATUS", "DBT_UPDATED_AT", "DBT_VALID_FROM", "DBT_VALID_TO", "DBT_SCD_ID")
)";

// ON FALSE pairs no rows, so every source row reaches the plain NOT MATCHED insert and every
// target row counts as not matched by source. The condition on the delete is then what limits it:
// a target row whose event_at truncates to the listed day goes, one from the next day stays.
constexpr std::string_view kBigQueryInsertOverwrite = R"(merge into `proj`.`analytics`.`events` as DBT_INTERNAL_DEST
        using (
        select
        * from `proj`.`analytics`.`events__dbt_tmp`
      ) as DBT_INTERNAL_SOURCE
        on FALSE

    when not matched by source
         and timestamp_trunc(DBT_INTERNAL_DEST.event_at, day) in (
              timestamp('2024-01-01')
          )
        then delete

    when not matched then insert
        (`id`, `event_at`)
    values
        (`id`, `event_at`)
)";

// Here the source is a subquery with an alias and the ON condition stands in parentheses. SET
// targets are bare backquoted names while their values are qualified, so both forms must be read
// in one list.
constexpr std::string_view kBigQueryIncremental = R"(merge into `proj`.`analytics`.`orders` as DBT_INTERNAL_DEST
        using (
          select * from `proj`.`analytics`.`orders__dbt_tmp`
        ) as DBT_INTERNAL_SOURCE
        on (
                DBT_INTERNAL_SOURCE.id = DBT_INTERNAL_DEST.id
            )

    when matched then update set
        `id` = DBT_INTERNAL_SOURCE.`id`,`status` = DBT_INTERNAL_SOURCE.`status`

    when not matched then insert
        (`id`, `status`)
    values
        (`id`, `status`)
)";

// Shared by the PostgreSQL, Redshift and DuckDB rows, so an edit here changes three cases. The
// target has three name parts and the source only one.
constexpr std::string_view kPostgresIncremental = R"(merge into "db"."analytics"."orders" as DBT_INTERNAL_DEST
        using "orders__dbt_tmp101" as DBT_INTERNAL_SOURCE
        on (
                DBT_INTERNAL_SOURCE.id = DBT_INTERNAL_DEST.id
            )
    when matched then update set
        "id" = DBT_INTERNAL_SOURCE."id","status" = DBT_INTERNAL_SOURCE."status"
    when not matched then insert
        ("id", "status")
    values
        ("id", "status")
)";

// The operator <=> is equality that treats two nulls as equal, where = would give null and leave
// the rows unmatched. Both actions take a star in place of the column and value lists.
constexpr std::string_view kDatabricksIncremental = R"(merge into `main`.`analytics`.`orders` as DBT_INTERNAL_DEST
      using `orders__dbt_tmp` as DBT_INTERNAL_SOURCE
      on DBT_INTERNAL_SOURCE.id <=> DBT_INTERNAL_DEST.id
      when matched then update set *
      when not matched then insert *
)";

// Four rows for each of the six dialects, 24 in all; BigQuery has the insert_overwrite merge where
// the others have a COPY. kSnapshotMerge is used by all six, so its text has to stay readable in
// each of them. A new row needs no other change, because the test walks the whole array.
const DbtStatement kDbtStatements[] = {
    {D::Snowflake, "incremental merge", kSnowflakeIncremental, qe::Kind::Merge},
    {D::Snowflake, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::Snowflake, "COPY INTO from a stage",
     "copy into analytics.raw.events from @analytics.raw.events_stage/2024/ "
     "file_format = (type = 'json' strip_outer_array = true) on_error = 'continue'",
     qe::Kind::Copy},
    {D::Snowflake, "truncate", "truncate table analytics.dbt.orders", qe::Kind::Truncate},
    {D::BigQuery, "incremental merge", kBigQueryIncremental, qe::Kind::Merge},
    {D::BigQuery, "insert_overwrite merge", kBigQueryInsertOverwrite, qe::Kind::Merge},
    {D::BigQuery, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::BigQuery, "truncate", "truncate table `proj`.`analytics`.`orders`", qe::Kind::Truncate},
    {D::PostgreSQL, "incremental merge", kPostgresIncremental, qe::Kind::Merge},
    {D::PostgreSQL, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::PostgreSQL, "COPY from a file",
     "copy \"db\".\"analytics\".\"seed\" (\"id\", \"name\") from stdin with (format csv, header)",
     qe::Kind::Copy},
    {D::PostgreSQL, "truncate", "truncate table \"db\".\"analytics\".\"orders\"",
     qe::Kind::Truncate},
    {D::Redshift, "incremental merge", kPostgresIncremental, qe::Kind::Merge},
    {D::Redshift, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::Redshift, "COPY from S3",
     "copy analytics.events from 's3://bucket/events/' iam_role 'arn:aws:iam::1:role/load' "
     "format as csv ignoreheader 1 timeformat 'auto'",
     qe::Kind::Copy},
    {D::Redshift, "truncate", "truncate table \"db\".\"analytics\".\"orders\"",
     qe::Kind::Truncate},
    {D::Databricks, "incremental merge", kDatabricksIncremental, qe::Kind::Merge},
    {D::Databricks, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::Databricks, "COPY INTO from storage",
     "COPY INTO main.analytics.events FROM 's3://bucket/events' FILEFORMAT = JSON "
     "FORMAT_OPTIONS ('inferSchema' = 'true') COPY_OPTIONS ('mergeSchema' = 'true')",
     qe::Kind::Copy},
    {D::Databricks, "truncate", "truncate table `main`.`analytics`.`orders`", qe::Kind::Truncate},
    {D::DuckDB, "incremental merge", kPostgresIncremental, qe::Kind::Merge},
    {D::DuckDB, "snapshot merge", kSnapshotMerge, qe::Kind::Merge},
    {D::DuckDB, "COPY from a file", "COPY \"main\".\"seed\" FROM 'seeds/seed.csv' (HEADER, DELIMITER ',')",
     qe::Kind::Copy},
    {D::DuckDB, "truncate", "truncate table \"db\".\"main\".\"orders\"", qe::Kind::Truncate},
};

TEST(DbtLoadStatements, AllParseIntoStatementTrees) {
  for (const DbtStatement& s : kDbtStatements) {
    // The same label, such as "truncate", occurs in every dialect, so the trace needs both parts
    // to single out a row.
    SCOPED_TRACE(std::string(s.what) + " in " +
                 std::string(quilm_sql::dialects::dialect_name(s.dialect)));
    auto parsed = quilm_sql::dialects::Dialect::get(s.dialect).parse(s.sql);
    // A failed parse has no tree to look at, so this has to stop the test before parsed is
    // dereferenced; the rows after it are then not run.
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    // Guards the front() calls below, which need at least one statement, and shows that the line
    // breaks inside a merge don't split it.
    ASSERT_EQ(parsed->size(), 1u);
    // This is the check that tells a real tree from command text. It doesn't stop the test, so the
    // round trip of the same row is still tried.
    EXPECT_EQ(parsed->front().kind(), s.kind) << parsed->front().name();
    // Works from the SQL text and the dialect, not from the tree parsed above.
    EXPECT_EQ(round_trip_fault(s.sql, s.dialect), "");
  }
}

// The snapshot merge keeps both clauses with their conditions and the insert's columns.
TEST(DbtLoadStatements, SnapshotMergeClauses) {
  // In the first clause the AND after MATCHED only introduces the condition, which leaves "is null
  // and in (...)"; the IN test is therefore the right side of the one AND node. Part 1 of an
  // action tuple is the SET list or the insert columns, counted from zero, so index 5 is the sixth
  // column, "DBT_SCD_ID".
  check_fields({{D::Snowflake, kSnapshotMerge,
                 {{"/merge/whens/whens/expressions/0/when/condition/and/right/in/this/column/name/name",
                   "\"dbt_change_type\""},
                  {"/merge/whens/whens/expressions/0/when/then/tuple/expressions/1/tuple/"
                   "expressions/0/eq/left/identifier/name",
                   "\"dbt_valid_to\""},
                  {"/merge/whens/whens/expressions/1/when/then/tuple/expressions/1/tuple/"
                   "expressions/5/identifier/name",
                   "\"DBT_SCD_ID\""},
                  {"/merge/whens/whens/expressions/1/when/then/tuple/expressions/1/tuple/"
                   "expressions/5/identifier/quoted",
                   "true"}}}});
}

}  // namespace
}  // namespace sql_statements_test
