// CREATE TABLE clauses with trees of their own: TiDB table options (plain and in executable
// comments), ClickHouse dictionary clauses and TTL lists, PARTITION BY RANGE / LIST definitions,
// the Snowflake row access policy and Hive ROW FORMAT; their fields, their failures, and the
// round trip of every tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_statements/create_table_support.h"

namespace create_table_test {
namespace {

using D = DialectType;

// Both texts are views, so the strings behind them must outlive the row. Literals do by nature,
// but a statement built at run time needs an owner that stays alive and unmoved until expect_rows
// returns, as `sqls` does in the ClickHouseTtl test.
struct Row {
  DialectType dialect;
  std::string_view sql;
  std::string_view expected;
};

// `message` is compared whole, not as a substring. `column` is 1-based and lies one past the last
// character of the token the error is reported at: in `CREATE TABLE t (c DATETIME) TTL = c + 5`
// the `5` is character 39, so the row says 40.
struct Failure {
  DialectType dialect;
  std::string_view sql;
  std::string_view message;
  std::size_t line;
  std::size_t column;
};

// Uses EXPECT rather than ASSERT, so one wrong row still lets its other fields and the later rows
// be checked. The SQL is streamed into each message because the rows share the same source lines.
void expect_failures(const std::vector<Failure>& failures) {
  for (const Failure& f : failures) {
    TableRead r = read_create_table(f.sql, f.dialect);
    EXPECT_EQ(r.error, f.message) << f.sql;
    EXPECT_EQ(r.line, f.line) << f.sql;
    EXPECT_EQ(r.column, f.column) << f.sql;
  }
}

// Reads each row's statement, gives its CreateTable to `text`, and checks the round trip.
template <class Text>
void expect_rows(const std::vector<Row>& rows, Text text) {
  for (const Row& row : rows) {
    TableRead r = read_create_table(row.sql, row.dialect);
    // The node is dereferenced as a CreateTable below, so a parse error, an absent node or another
    // kind must leave the row here. `continue` keeps the remaining rows running.
    if (!r.error.empty() || !r.node || r.node->kind() != qe::Kind::CreateTable) {
      ADD_FAILURE() << row.sql << ": " << (r.error.empty() ? "no table" : r.error);
      continue;
    }
    std::string got = text(r.node->as<qe::CreateTable>());
    // A reader that stops early would otherwise pass with a correct but partial tree. The suffix
    // occurs in no expected text, so an unread tail makes the row fail.
    if (!r.consumed_all) got += " | left over";
    EXPECT_EQ(got, row.expected) << row.sql;
    // Runs even when the text above differed, so a row can report both a wrong field and a failed
    // round trip.
    sql_statements_test::expect_round_trip(row.sql, row.dialect);
  }
}

// The amount is printed as sql_of writes it, which keeps a difference in the tree visible: the TTL
// rows expect `INTERVAL '1' DAY`, with a quoted amount, while the FROM/TO partition rows expect
// `INTERVAL 1 YEAR`.
std::string interval_text(const qe::Interval& i) {
  std::string out = "INTERVAL";
  if (i.this_) out += " " + sql_of(*i.this_);
  if (i.unit) {
    if (const auto* s = i.unit->get_if<qe::IntervalUnitSpec_Simple>()) {
      // Indexed by the numeric value of the unit enum, so the names must stand in the enum's
      // order. A unit added or moved there needs the same change here, or the index gives a wrong
      // name or runs past the end.
      static constexpr std::string_view kUnits[] = {"YEAR",   "QUARTER", "MONTH",       "WEEK",
                                                    "DAY",    "HOUR",    "MINUTE",      "SECOND",
                                                    "MILLISECOND", "MICROSECOND", "NANOSECOND"};
      out += " " + std::string(kUnits[static_cast<int>(s->unit)]) + (s->use_plural ? "(s)" : "");
    } else {
      out += " (unit)";
    }
  }
  return out;
}

// An expression of the tables: sums and intervals spelled out, the rest as sql_of writes it.
std::string expr_text(const qe::Expression& e) {
  // An Add node is read through the BinaryOp record, and both sides recurse so that an interval
  // inside a sum is spelled by interval_text. No parentheses are added, so the text does not show
  // how a chain of sums is nested.
  if (e.kind() == qe::Kind::Add) {
    const auto& b = e.as<qe::BinaryOp>();
    return expr_text(b.left) + " + " + expr_text(b.right);
  }
  if (e.kind() == qe::Kind::Interval) return interval_text(e.as<qe::Interval>());
  // The `raw ` mark separates an item kept as plain text from one that was parsed. `TTL d + , d +
  // 1 DELETE` gives `raw d +` for its first item and an unmarked `d + 1 DELETE` for its second.
  if (e.kind() == qe::Kind::Var) return "raw " + e.as<qe::Var>().this_;
  return sql_of(e);
}

// Gives one entry per option, in list order. The kind is a variant, so the tests below exclude
// each other; a kind without a test here leaves `s` empty and shows as a blank entry, so a new
// kind needs its own line.
std::string tidb_options_text(const qe::CreateTable& t) {
  std::vector<std::string> out;
  for (const qe::TiDBTableOption& o : t.tidb_table_options) {
    std::string s;
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_ShardRowIdBits>()) s = "shard " + std::to_string(k->bits);
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_PreSplitRegions>()) s = "pre-split " + std::to_string(k->regions);
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_AutoRandomBase>()) s = "base " + std::to_string(k->value);
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_PlacementPolicy>())
      s = "placement " + (k->policy ? k->policy->name : std::string("default"));
    // `enabled` has three states: unset prints nothing, set prints on or off. A TTL_ENABLE that
    // directly follows the TTL is stored in it (`ttl c + INTERVAL '1' DAY off`), while one after a
    // comma is an option of its own (`enable on`).
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_Ttl>()) {
      s = "ttl " + k->column.name + " + " + interval_text(k->interval);
      if (k->enabled) s += *k->enabled ? " on" : " off";
    }
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_TtlEnable>()) s = std::string("enable ") + (k->enabled ? "on" : "off");
    if (const auto* k = o.kind.get_if<qe::TiDBTableOptionKind_TtlJobInterval>()) s = "job " + k->interval;
    if (o.executable_comment) s += " (comment)";
    out.push_back(s);
  }
  std::string text = join(out);
  // General MySQL options live in a separate list, so their position relative to the TiDB options
  // is not shown. Names appear as the parser stores them: `DEFAULT CHARSET=utf8mb4` is expected as
  // `DEFAULT CHARACTER SET=utf8mb4`.
  if (!t.mysql_table_options.empty()) {
    std::vector<std::string> kv;
    for (const auto& [k, v] : t.mysql_table_options) kv.push_back(k + "=" + v);
    text += " | mysql " + join(kv);
  }
  return text;
}

// The rows vary what the syntax leaves free: letter case, the `=` sign, and a comma or only a
// space between options.
TEST(TidbTableOptions, PlainAndInExecutableComments) {
  const std::vector<Row> rows = {
      {D::TiDB, "CREATE TABLE t (a INT) shard_row_id_bits 4 PRE_SPLIT_REGIONS = 2 AUTO_RANDOM_BASE=100",
       "shard 4, pre-split 2, base 100"},
      {D::TiDB, "CREATE TABLE t (a INT) ENGINE=InnoDB /*T! SHARD_ROW_ID_BITS=4 PRE_SPLIT_REGIONS=2 */ DEFAULT CHARSET=utf8mb4",
       "shard 4 (comment), pre-split 2 (comment) | mysql ENGINE=InnoDB, DEFAULT CHARACTER SET=utf8mb4"},
      {D::TiDB, "CREATE TABLE t (a INT) /*T! SHARD_ROW_ID_BITS=4, PRE_SPLIT_REGIONS=2 */", "shard 4 (comment), pre-split 2 (comment)"},
      {D::TiDB, "CREATE TABLE t (a INT) PLACEMENT POLICY = DEFAULT, PLACEMENT POLICY SET DEFAULT, PLACEMENT POLICY p1",
       "placement default, placement default, placement p1"},
      {D::TiDB, "CREATE TABLE t (c DATETIME) TTL = c + INTERVAL 1 DAY TTL_ENABLE = 'OFF' TTL_JOB_INTERVAL = '1h'",
       "ttl c + INTERVAL '1' DAY off, job 1h"},
      {D::TiDB, "CREATE TABLE t (c DATETIME) TTL c + INTERVAL 3 MONTH, TTL_ENABLE = on", "ttl c + INTERVAL '3' MONTH, enable on"},
      {D::TiDB, "CREATE TABLE t (c DATETIME) /*T![ttl] TTL=c + INTERVAL 1 YEAR */ /*T![placement] PLACEMENT POLICY=p1 */",
       "ttl c + INTERVAL '1' YEAR (comment), placement p1 (comment)"},
  };
  expect_rows(rows, tidb_options_text);
  // An error inside an executable comment is placed at the token before the comment. In the
  // SHARD_ROW_ID_BITS row with the trailing comma that is the `)` ending at character 22, hence
  // column 23.
  expect_failures({
      {D::TiDB, "CREATE TABLE t (a INT) SHARD_ROW_ID_BITS = -1", "SHARD_ROW_ID_BITS must be a non-negative integer", 1, 46},
      {D::TiDB, "CREATE TABLE t (a INT) /*T! SHARD_ROW_ID_BITS = 4, */", "Unsupported TiDB table option in executable comment", 1, 23},
      {D::TiDB, "CREATE TABLE t (c DATETIME) TTL = c + 5", "Expected INTERVAL in TiDB TTL option", 1, 40},
      {D::TiDB, "CREATE TABLE t (c DATETIME) TTL_ENABLE = 'yes'", "TTL_ENABLE must be ON or OFF", 1, 47},
      {D::TiDB, "CREATE TABLE t (c DATETIME) TTL = c + INTERVAL 1 DAY TTL_ENABLE = maybe", "TTL_ENABLE must be ON or OFF", 1, 72},
      {D::TiDB, "CREATE TABLE t (a INT) PLACEMENT POLICY SET = p1", "Expected Default, got Var ('p1') near [POLICY SET = p1]", 1, 49},
      // PLACEMENT without POLICY is no option, and outside TiDB the words are none: the
      // statement ends there.
      {D::TiDB, "CREATE TABLE t (a INT) SHARD_ROW_ID_BITS 4 PLACEMENT p1", "Invalid expression / Unexpected token", 1, 53},
      {D::MySQL, "CREATE TABLE t (a INT) ENGINE=InnoDB SHARD_ROW_ID_BITS = 4", "Invalid expression / Unexpected token", 1, 55},
  });
}

// The ClickHouse clause nodes of a table's property list, as short texts.
std::string clickhouse_clauses_text(const qe::CreateTable& t) {
  std::vector<std::string> out;
  // Walks the properties in list order and joins them with `; `, since commas already separate
  // items within a clause. The expected texts therefore also fix the order of the clauses.
  for (const qe::Expression& e : t.properties) {
    if (e.kind() == qe::Kind::DictProperty) {
      const qe::DictProperty& d = e.as<qe::DictProperty>();
      std::string s = sql_of(d.this_) + " " + d.kind;
      if (d.settings) {
        std::vector<std::string> pairs;
        // Settings are a Tuple of two-item Tuples, name then value. The indexing below relies on
        // both items being there; `HOST 'localhost' PORT 9000` becomes `[HOST='localhost',
        // PORT=9000]`.
        for (const qe::Expression& p : d.settings->as<qe::Tuple>().expressions) {
          const auto& kv = p.as<qe::Tuple>().expressions;
          pairs.push_back(sql_of(kv[0]) + "=" + sql_of(kv[1]));
        }
        s += " [" + join(pairs) + "]";
      }
      out.push_back(s);
    } else if (e.kind() == qe::Kind::DictRange) {
      // LIFETIME and RANGE share this node, and a dash stands for a bound that is not set. A
      // single LIFETIME value is the upper bound with 0 below it: `LIFETIME(300)` gives `0..300`,
      // and `LIFETIME()` gives `0..-`.
      const qe::DictRange& r = e.as<qe::DictRange>();
      out.push_back(sql_of(r.this_) + " " + (r.min ? sql_of(*r.min) : "-") + ".." + (r.max ? sql_of(*r.max) : "-"));
    } else if (e.kind() == qe::Kind::MergeTreeTTL) {
      const qe::MergeTreeTTL& ttl = e.as<qe::MergeTreeTTL>();
      std::vector<std::string> items;
      for (const qe::Expression& item : ttl.expressions) {
        // An item with no action word is stored as the bare expression, without an action node
        // around it, so it has to be handled before the cast below.
        if (item.kind() != qe::Kind::MergeTreeTTLAction) {
          items.push_back(expr_text(item));
          continue;
        }
        const qe::MergeTreeTTLAction& a = item.as<qe::MergeTreeTTLAction>();
        std::string s = expr_text(a.this_);
        if (a.delete_) s += " DELETE";
        if (a.recompress) s += " RECOMPRESS " + sql_of(*a.recompress);
        if (a.to_disk) s += " TO DISK " + sql_of(*a.to_disk);
        if (a.to_volume) s += " TO VOLUME " + sql_of(*a.to_volume);
        // RECOMPRESS without a codec leaves an action node with no field set. The mark keeps `TTL
        // d + 1 RECOMPRESS` distinct from a plain `TTL d + 1`, which would print the same
        // otherwise.
        if (!a.delete_ && !a.recompress && !a.to_disk && !a.to_volume) s += " (action)";
        items.push_back(s);
      }
      std::string s = "TTL " + join(items);
      if (ttl.where_) s += " WHERE " + sql_of(ttl.where_->as<qe::Where>().this_);
      if (ttl.group) {
        std::vector<std::string> keys;
        for (const qe::Expression& k : ttl.group->as<qe::Group>().expressions) keys.push_back(sql_of(k));
        s += " GROUP BY " + join(keys);
      }
      // Only the number of assignments is printed, so `SET x = max(x)` becomes `SET 1`; what they
      // contain is not compared here.
      if (ttl.aggregates) s += " SET " + std::to_string(ttl.aggregates->as<qe::Tuple>().expressions.size());
      out.push_back(s);
    } else {
      // Properties of other kinds appear by kind name only, which still checks that they are
      // present and in place.
      out.emplace_back(e.name());
    }
  }
  return join(out, "; ");
}

TEST(ClickHouseDictionaries, SourceLayoutLifetimeAndRange) {
  const std::vector<Row> rows = {
      {D::ClickHouse,
       "CREATE DICTIONARY d (id UInt64, v String) PRIMARY KEY id SOURCE(CLICKHOUSE(HOST 'localhost' PORT 9000 TABLE 'src')) "
       "LAYOUT(HASHED()) LIFETIME(300)",
       "PrimaryKey; SOURCE CLICKHOUSE [HOST='localhost', PORT=9000, TABLE='src']; LAYOUT HASHED; LIFETIME 0..300"},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) PRIMARY KEY id LAYOUT(FLAT) LIFETIME(MIN 0 MAX 1000) RANGE(MIN start_date MAX end_date)",
       "PrimaryKey; LAYOUT FLAT; LIFETIME 0..1000; RANGE start_date..end_date"},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) PRIMARY KEY id SOURCE(MYSQL(TABLE 't', STRUCTURE (id UInt64, v String))) LIFETIME(MIN -5 10)",
       "PrimaryKey; SOURCE MYSQL [TABLE='t', STRUCTURE=(id UInt64 , v String)]; LIFETIME -5..10"},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) PRIMARY KEY id LIFETIME()", "PrimaryKey; LIFETIME 0..-"},
      // SOURCE without its parenthesis reads nothing: the word stays consumed.
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) PRIMARY KEY id SOURCE LIFETIME(1)", "PrimaryKey; LIFETIME 0..1"},
  };
  expect_rows(rows, clickhouse_clauses_text);
  // These rows show which parts are required: a kind name after `SOURCE(`, a parenthesis after
  // LIFETIME, and nothing but the closing parenthesis after a bare layout name.
  expect_failures({
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) SOURCE(('x'))", "Expected dictionary property kind", 1, 41},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) SOURCE(HTTP(, URL 'x'))",
       "Expected RParen, got Comma (',') near [(HTTP(, URL 'x')]", 1, 46},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) LIFETIME 300", "Expected LParen, got Number ('300') near [UInt64) LIFETIME 300]", 1, 45},
      {D::ClickHouse, "CREATE DICTIONARY d (id UInt64) LAYOUT(FLAT x)", "Expected RParen, got Var ('x') near [LAYOUT(FLAT x)]", 1, 46},
  });
}

TEST(ClickHouseTtl, ItemsActionsAndAggregation) {
  const std::string_view head = "CREATE TABLE t (d DateTime, k Int32, x Int32) ENGINE = MergeTree ORDER BY k ";
  // Each tail is appended to `head`, and its expected text leaves out what `head` itself produces,
  // since the lambda given to expect_rows cuts that off.
  const std::vector<std::pair<std::string_view, std::string_view>> tails = {
      {"TTL d + INTERVAL 1 MONTH", "TTL d + INTERVAL '1' MONTH"},
      {"TTL d + 1 DELETE, d + 7 TO DISK 'cold', d + 9 to volume 'v'",
       "TTL d + 1 DELETE, d + 7 TO DISK 'cold', d + 9 TO VOLUME 'v'"},
      {"TTL d + 1 RECOMPRESS CODEC(ZSTD(17)), d + 2 RECOMPRESS CODEC()", "TTL d + 1 RECOMPRESS CODEC(ZSTD(17)), d + 2 RECOMPRESS CODEC()"},
      {"TTL d + 1 RECOMPRESS", "TTL d + 1 (action)"},
      {"TTL d + 1 WHERE k > 0", "TTL d + 1 WHERE k > 0"},
      {"TTL d + 1 GROUP BY k SET x = max(x)", "TTL d + 1 GROUP BY k SET 1"},
      // An item the expression reader cannot read is kept as its text up to the next action
      // word or comma at its level.
      {"TTL d + , d + 1 DELETE", "TTL raw d +, d + 1 DELETE"},
      {"TTL (d + ) DELETE, d + 1", "TTL raw (d + ) DELETE, d + 1"},
      {"TTL d + 1 SETTINGS a = 1", "TTL d + 1; SettingsProperty"},
  };
  std::vector<std::string> sqls;
  std::vector<Row> rows;
  // All statements are built before any row takes a view of one. Merging the two loops would let
  // `sqls` reallocate while rows point into it, and a string short enough to be stored inline
  // would leave its view dangling.
  for (const auto& [tail, expected] : tails) sqls.push_back(std::string(head) + std::string(tail));
  for (std::size_t i = 0; i < tails.size(); ++i) {
    rows.push_back({D::ClickHouse, sqls[i], tails[i].second});
  }
  expect_rows(rows, [](const qe::CreateTable& t) {
    std::string text = clickhouse_clauses_text(t);
    const std::string lead = "EngineProperty; OrderBy; ";
    // `rfind(lead, 0) == 0` is a starts-with test. If the engine and order clauses are not first,
    // the full text is returned, so the row fails and shows what came instead.
    return text.rfind(lead, 0) == 0 ? text.substr(lead.size()) : text;
  });
  expect_failures({
      {D::ClickHouse, "CREATE TABLE t (d DateTime) ENGINE = Memory TTL d + 1 RECOMPRESS CODEC ZSTD", "Expected LParen, got Var ('ZSTD') near [1 RECOMPRESS CODEC ZSTD]", 1, 76},
      {D::ClickHouse, "CREATE TABLE t (d DateTime) ENGINE = Memory TTL d + 1 GROUP k", "Expected By, got Var ('k') near [+ 1 GROUP k]", 1, 62},
  });
}

// Declared ahead because list_text and partition_text call each other: a definition holds lists,
// and their items may be definitions again.
std::string partition_text(const qe::Expression& e);

std::string partitions_text(const qe::CreateTable& t) {
  std::vector<std::string> out;
  for (const qe::Expression& e : t.properties) out.push_back(partition_text(e));
  return join(out, "; ");
}

// Each nesting level gets its own brackets, and an empty list prints `[]`. In `[[range id p0
// [10]], ...]` the outer pair is the list of definitions, the next a single definition, and the
// innermost its limit values.
std::string list_text(const std::vector<qe::Expression>& list) {
  std::vector<std::string> items;
  for (const qe::Expression& e : list) items.push_back(partition_text(e));
  return "[" + join(items) + "]";
}

std::string partition_text(const qe::Expression& e) {
  // A dash means the field is not set, which differs from a list that is set but empty. An empty
  // `()` gives `RANGE [d] -` for RANGE but `LIST [c] []` for LIST.
  auto property = [](const char* name, const qe::Opt<qe::Expression>& columns, const qe::Opt<qe::Expression>& defs) {
    std::string s = std::string(name) + " " + (columns ? partition_text(*columns) : "-");
    return s + " " + (defs ? partition_text(*defs) : "-");
  };
  switch (e.kind()) {
    case qe::Kind::PartitionByRangeProperty: {
      const auto& p = e.as<qe::PartitionByRangeProperty>();
      return property("RANGE", p.partition_expressions, p.create_expressions);
    }
    case qe::Kind::PartitionByListProperty: {
      const auto& p = e.as<qe::PartitionByListProperty>();
      return property("LIST", p.partition_expressions, p.create_expressions);
    }
    // Tuple and Partition print alike, so the expected texts do not tell one from the other.
    case qe::Kind::Tuple:
      return list_text(e.as<qe::Tuple>().expressions);
    case qe::Kind::Partition:
      return list_text(e.as<qe::Partition>().expressions);
    case qe::Kind::PartitionRange: {
      const auto& r = e.as<qe::PartitionRange>();
      return "range " + partition_text(r.this_) + " " + list_text(r.expressions);
    }
    case qe::Kind::PartitionList: {
      const auto& l = e.as<qe::PartitionList>();
      return "list " + partition_text(l.this_) + " " + list_text(l.expressions);
    }
    // `use_start_end` records which spelling was read, START/END or FROM/TO, and only the words
    // printed depend on it. `every` is left out when the step is absent, as in the second START
    // range of the Doris row.
    case qe::Kind::PartitionByRangePropertyDynamic: {
      const auto& d = e.as<qe::PartitionByRangePropertyDynamic>();
      std::string s = d.use_start_end ? "start " : "from ";
      s += (d.start ? partition_text(*d.start) : "-") + (d.use_start_end ? " end " : " to ") +
           (d.end ? partition_text(*d.end) : "-");
      if (d.every) s += " every " + partition_text(*d.every);
      return s;
    }
    case qe::Kind::Interval:
      return interval_text(e.as<qe::Interval>());
    // NULL, identifiers and vars are tagged because their SQL could look alike. An unnamed
    // partition has NULL as its name, and MAXVALUE is expected as `id MAXVALUE` after `VALUES LESS
    // THAN` but as `var MAXVALUE` in `LESS THAN (MAXVALUE)`.
    case qe::Kind::Null:
      return "NULL";
    case qe::Kind::Identifier:
      return "id " + e.as<qe::Identifier>().name;
    case qe::Kind::Var:
      return "var " + e.as<qe::Var>().this_;
    default:
      return sql_of(e);
  }
}

TEST(PartitionByRange, DefinitionsPerForm) {
  const std::vector<Row> rows = {
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d)", "RANGE [d] -"},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) ()", "RANGE [d] -"},
      {D::MySQL, "CREATE TABLE t (c INT) PARTITION BY LIST (c) ()", "LIST [c] []"},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)",
       "RANGE [d] [[range id p0 [10]], [range id p1 [id MAXVALUE]]]"},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) (PARTITION p LESS THAN (MAXVALUE), PARTITION VALUES LESS THAN (1))",
       "RANGE [d] [[range id p [var MAXVALUE]], [range NULL [1]]]"},
      {D::MySQL, "CREATE TABLE t (c INT) PARTITION BY LIST (c) (PARTITION p1 VALUES IN (1, 2), PARTITION p2 VALUES IN (3))",
       "LIST [c] [[list id p1 [1, 2]], [list id p2 [3]]]"},
      {D::Doris, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (PARTITION p1 VALUES [('2020-01-01'), ('2021-01-01')))",
       "RANGE [d] [[range id p1 [['2020-01-01'], ['2021-01-01']]]]"},
      {D::Doris, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (START ('2021-01-01') END ('2022-01-01') EVERY (INTERVAL 1 MONTH), START ('2022-01-01') END ('2023-01-01'))",
       "RANGE [d] [start '2021-01-01' end '2022-01-01' every INTERVAL '1' MONTH, start '2022-01-01' end '2023-01-01']"},
      {D::StarRocks, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (FROM ('2000-01-01') TO ('2021-01-01') INTERVAL 1 YEAR)",
       "RANGE [d] from '2000-01-01' to '2021-01-01' every INTERVAL 1 YEAR"},
      {D::Doris, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (FROM ('2000-01-01') TO ('2021-01-01') INTERVAL 2 WEEKS)",
       "RANGE [d] from '2000-01-01' to '2021-01-01' every INTERVAL 2 DAY(s)"},
      {D::Doris, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (FROM ('2000-01-01') TO ('2021-01-01') INTERVAL 3)",
       "RANGE [d] from '2000-01-01' to '2021-01-01' every INTERVAL 3"},
  };
  expect_rows(rows, partitions_text);
  // The two VALUES rows fail at different tokens. For LIST, `VALUES (1)` without IN is reported at
  // VALUES itself, column 65; for RANGE, `VALUES IN (1)` is reported at IN, column 69, after
  // VALUES.
  expect_failures({
      {D::MySQL, "CREATE TABLE t (c INT) PARTITION BY LIST (c) (PARTITION p VALUES (1))",
       "Expected LParen, got Values ('VALUES') near [(PARTITION p VALUES (1)]", 1, 65},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) (PARTITION p VALUES IN (1))",
       "Expected RParen, got In ('IN') near [PARTITION p VALUES IN (1)]", 1, 69},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) (PARTITION p0 VALUES LESS THAN (1), x)",
       "Expected RParen, got Var ('x') near [1), x)]", 1, 84},
      {D::Doris, "CREATE TABLE t (d DATE) PARTITION BY RANGE (d) (START ('a') ('b'))",
       "Expected End, got LParen ('(') near [('a') ('b'))]", 1, 62},
      {D::MySQL, "CREATE TABLE t (d INT) PARTITION BY RANGE (d) (PARTITION p VALUES LESS THAN (1, ))",
       "Unexpected token: RParen", 1, 82},
  });
}

TEST(TrailingTableClauses, RowAccessPolicyAndRowFormat) {
  // The policy is kept as Raw text that begins with WITH whether or not the statement wrote it,
  // and it goes in the `post` list, while CLUSTER BY goes in `props`.
  const std::vector<Row> rows = {
      {D::Snowflake, "CREATE TABLE t (a INT, b INT) WITH ROW ACCESS POLICY p ON (a, b)", "t; cols(a INT, b INT); post(Raw 'WITH ROW ACCESS POLICY p ON (a, b)')"},
      {D::Snowflake, "CREATE TABLE t (a INT) ROW ACCESS POLICY db.s.p ON (a)", "t; cols(a INT); post(Raw 'WITH ROW ACCESS POLICY db.s.p ON (a)')"},
      {D::Snowflake, "CREATE TABLE t (a INT) CLUSTER BY (a) WITH ROW ACCESS POLICY p ON (a)",
       "t; cols(a INT); props(Raw 'CLUSTER BY (a)'); post(Raw 'WITH ROW ACCESS POLICY p ON (a)')"},
      {D::Hive, "CREATE TABLE t (a INT) ROW FORMAT DELIMITED FIELDS TERMINATED BY ',' STORED AS TEXTFILE",
       "t; cols(a INT); props(RowFormatDelimitedProperty, FileFormatProperty)"},
      {D::Hive, "CREATE TABLE t (a INT) ROW FORMAT SERDE 'org.x.Serde' WITH SERDEPROPERTIES ('k' = 'v') LOCATION '/x'",
       "t; cols(a INT); props(RowFormatSerdeProperty, LocationProperty)"},
      {D::Spark, "CREATE TABLE t ROW FORMAT DELIMITED LINES TERMINATED BY '\\n' AS SELECT 1 AS a", "t; as Select; props(RowFormatDelimitedProperty)"},
  };
  // Has its own loop because read_table returns the summary of the whole table, with a parse error
  // as text too, whereas expect_rows passes only the CreateTable node to a clause printer.
  for (const Row& row : rows) {
    EXPECT_EQ(read_table(row.sql, row.dialect), row.expected) << row.sql;
    sql_statements_test::expect_round_trip(row.sql, row.dialect);
  }
  // Outside Snowflake no row access policy is looked for.
  EXPECT_EQ(read_table("CREATE TABLE t (a INT) ROW ACCESS POLICY p ON (a)", D::Generic),
            "error: Invalid expression / Unexpected token");
}

}  // namespace
}  // namespace create_table_test
