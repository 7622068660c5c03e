// MERGE, COPY, PUT, LOAD, EXPORT and TRUNCATE over the statement corpus: per dialect, the share
// of the files of these types that parse into a statement tree (not command text, not a bare
// expression, one statement) that round-trips, at least 90%; every file of the types is parsed,
// the left-out ones too, and none may crash or hang the parser.
#include <gtest/gtest.h>

#include "tests/sql_statements/corpus_statements.h"

namespace sql_statements_test {
namespace {

// MERGE, PUT and TRUNCATE in every dialect folder, and COPY INTO (Snowflake's name for its form).
TEST(LoadCorpus, MergePutTruncateAndCopyInto) {
  CorpusSpec spec;
  spec.types = {"MERGE", "MergeStmt", "PUT", "TRUNCATE", "TruncateStmt", "COPY INTO", "CopyStmt"};
  spec.left_out = {
      {"LOAD", "BigQuery's LOAD DATA [OVERWRITE | INTO] ... FROM FILES, the only LOAD files: the "
               "LOAD DATA reader is Hive's LOAD DATA [LOCAL] INPATH form (parsed, not counted)"}};
  expect_statement_share(spec);
  CorpusSpec load;
  load.types = {"LOAD"};
  load.check_round_trip = false;
  run_statement_shares(load);
}

// COPY where the type means the COPY statement itself.
TEST(LoadCorpus, Copy) {
  CorpusSpec spec;
  spec.types = {"COPY"};
  spec.dialects = {"duckdb", "redshift"};
  spec.left_out = {{"COPY (snowflake)",
                    "all five are Snowflake's COPY FILES (files copied between stages), which the "
                    "COPY reader does not describe; its COPY INTO forms are the type COPY INTO "
                    "(parsed, not counted)"}};
  expect_statement_share(spec);
  CorpusSpec files;
  files.types = {"COPY"};
  files.dialects = {"snowflake"};
  files.check_round_trip = false;
  run_statement_shares(files);
}

TEST(LoadCorpus, Export) {
  CorpusSpec spec;
  spec.types = {"EXPORT"};
  spec.dialects = {"bigquery"};
  spec.left_out = {{"EXPORT (duckdb)",
                    "DuckDB's EXPORT DATABASE: the EXPORT reader is EXPORT DATA ... AS query "
                    "(parsed, not counted)"}};
  expect_statement_share(spec);
  CorpusSpec database;
  database.types = {"EXPORT"};
  database.dialects = {"duckdb"};
  database.check_round_trip = false;
  run_statement_shares(database);
}

}  // namespace
}  // namespace sql_statements_test
