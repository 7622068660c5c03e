// Tokenizer settings of every dialect, as changes to the defaults.
#include <cstdio>
#include <cstdlib>

#include "quilm_sql/dialects/dialect_impl.h"
#include "quilm_sql/dialects/dialect_settings.h"
#include "quilm_sql/dialects/settings_change.h"

namespace quilm_sql::dialects {

namespace {

using namespace change;
using T = tokens::TokenType;
using C = tokens::TokenizerConfig;

// PostgreSQL's lexer has no strings in three double quotes: `"""a"" b"` is the name `"a" b`.
constexpr SettingChange kPostgresQuotes[] = {
    remove_string_quote("\"\"\""),
};

// Each list changes the defaults, never another dialect's list, so the triple-quote removal of
// kPostgresQuotes is repeated here. Materialize, RisingWave and CockroachDB use that shorter list,
// and so get neither the `$$` strings nor the command keywords below.
constexpr SettingChange kPostgres[] = {
    remove_string_quote("\"\"\""),
    add_string_quote("$$", "$$"),
    set_keyword("EXEC", T::Command),
    set_keyword("BASE_BACKUP", T::Command),
    set_keyword("CREATE_REPLICATION_SLOT", T::Command),
    set_keyword("DROP_REPLICATION_SLOT", T::Command),
    set_keyword("IDENTIFY_SYSTEM", T::Command),
    set_keyword("READ_REPLICATION_SLOT", T::Command),
    set_keyword("START_REPLICATION", T::Command),
    set_keyword("TIMELINE_HISTORY", T::Command),
    flag_on(&C::non_ascii_identifiers),
};

// The double quote moves from the identifier quotes to the string quotes. The two tables are
// separate, so the removal and the addition belong together: with one alone, the character would
// be listed in both tables or in neither.
constexpr SettingChange kMySQL[] = {
    remove_identifier_quote(U"\""),
    add_string_quote("\"", "\""),
    append_escape_char(U"\\"),
    set_keyword("XOR", T::Xor),
    set_escape_sequence_chars(U"0bnrtZ%_"),
    flag_on(&C::digit_leading_identifiers),
    flag_on(&C::hex_0x_literals),
};

// Unlike the lists that append a backslash, this one sets the escape characters outright, so
// whatever the defaults hold is dropped and exactly the single quote and the backslash remain.
constexpr SettingChange kBigQuery[] = {
    remove_identifier_quote(U"\""),
    add_string_quote("\"", "\""),
    add_string_quote("'''", "'''"),
    set_escape_chars(U"'\\"),
    flag_on(&C::b_strings_are_bytes),
    flag_on(&C::hex_0x_literals),
    flag_on(&C::hex_0x_is_number),
    flag_on(&C::hash_comments),
};

constexpr SettingChange kSnowflake[] = {
    add_string_quote("$$", "$$"),
    append_escape_char(U"\\"),
    set_escape_sequence_chars(U"'\"\\bfnrt01234567xu"),
    flag_off(&C::nested_comments),
    add_line_comment_marker("//"),
};

constexpr SettingChange kDuckDB[] = {
    flag_on(&C::underscore_digit_separators),
    flag_on(&C::non_ascii_identifiers),
    flag_on(&C::slash_slash_division),
};

// A two-character identifier quote gives the opening character, then the closing one: here `[`
// opens a name and `]` closes it.
constexpr SettingChange kSQLite[] = {
    add_identifier_quote(U"[]"),
    flag_off(&C::nested_comments),
    flag_on(&C::hex_0x_literals),
};

// The clearing has to come first, since changes run in list order: placed after the backtick entry
// it would leave no identifier quotes at all. Spark and Databricks build on this list, so an edit
// here reaches them too.
constexpr SettingChange kHive[] = {
    clear_identifier_quotes(),
    add_identifier_quote(U"``"),
    add_string_quote("\"", "\""),
    append_escape_char(U"\\"),
    set_keyword("DIV", T::Div),
    set_keyword("REPAIR", T::Command),
    set_keyword("MSCK", T::Command),
    add_number_suffix("L", "BIGINT"),
    add_number_suffix("S", "SMALLINT"),
    add_number_suffix("Y", "TINYINT"),
    add_number_suffix("D", "DOUBLE"),
    add_number_suffix("F", "FLOAT"),
    add_number_suffix("BD", "DECIMAL"),
    flag_on(&C::digit_leading_identifiers),
};

// Applied after the Hive changes.
constexpr SettingChange kSparkAfterHive[] = {
    flag_off(&C::raw_backslash_quote),
};

// Shared by the Trino, Presto and Dune rows of the table below, so a change meant for one of them
// needs a list of its own.
constexpr SettingChange kTrino[] = {
    flag_off(&C::nested_comments),
    remove_keyword("QUALIFY"),
};

constexpr SettingChange kRedshift[] = {
    remove_string_quote("\"\"\""),
    flag_off(&C::nested_comments),
    set_keyword("MINUS", T::Except),
    flag_on(&C::non_ascii_identifiers),
};

constexpr SettingChange kBracketIdentifiersAndHex[] = {
    add_identifier_quote(U"[]"),
    flag_on(&C::hex_0x_literals),
};

// Serves Oracle, Doris, SingleStore and TiDB, which differ from the defaults in this flag alone.
constexpr SettingChange kNoNestedComments[] = {
    flag_off(&C::nested_comments),
};

constexpr SettingChange kClickHouse[] = {
    append_escape_char(U"\\"),
    flag_on(&C::digit_leading_identifiers),
    flag_on(&C::hex_0x_literals),
    flag_on(&C::hex_0x_is_number),
    flag_on(&C::hash_comments),
    flag_on(&C::dollar_vars),
    flag_on(&C::insert_format_raw_data),
    flag_on(&C::underscore_digit_separators),
    flag_on(&C::trailing_backslash_literal),
    flag_on(&C::unterminated_strings_allowed),
};

constexpr SettingChange kAthena[] = {
    flag_off(&C::nested_comments),
    append_escape_char(U"\\"),
};

// The word operators get token kinds of their own meaning, so `a GE b` yields T::Gte between its
// operands. MOD becomes T::Mod while `%` loses its single-character token.
constexpr SettingChange kTeradata[] = {
    flag_off(&C::nested_comments),
    set_keyword("SEL", T::Select),
    set_keyword("UPD", T::Update),
    set_keyword("DEL", T::Delete),
    set_keyword("INS", T::Insert),
    set_keyword("SAMPLE", T::Sample),
    set_keyword("LOCKING", T::Lock),
    set_keyword("HELP", T::Command),
    set_keyword("COLLECT", T::Command),
    set_keyword("EQ", T::Eq),
    set_keyword("NE", T::Neq),
    set_keyword("GE", T::Gte),
    set_keyword("GT", T::Gt),
    set_keyword("LE", T::Lte),
    set_keyword("LT", T::Lt),
    set_keyword("MOD", T::Mod),
    set_keyword("BYTEINT", T::SmallInt),
    set_keyword("ST_GEOMETRY", T::Geometry),
    remove_single_char(U"%"),
    flag_on(&C::hex_0x_literals),
};

constexpr SettingChange kStarRocks[] = {
    remove_identifier_quote(U"\""),
    add_string_quote("\"", "\""),
    flag_off(&C::nested_comments),
    set_keyword("LARGEINT", T::Int128),
};

constexpr SettingChange kBracketIdentifiers[] = {
    add_identifier_quote(U"[]"),
};

// Starts from a fresh set of defaults on each call, so one dialect's changes cannot leak into
// another's settings.
tokens::TokenizerConfig with_changes(std::span<const SettingChange> changes) {
  auto c = tokens::TokenizerConfig::defaults();
  apply_changes(c, changes);
  return c;
}

// Where each dialect's settings come from: its own type, or the defaults with changes.
struct SlotSource {
  // Repeats the row's own index, so that build_dialect_settings can check the order of the table.
  DialectType dialect;
  const DialectImpl* impl;
  // Read only when `impl` is null. The span does not own its changes: they must be arrays that
  // live as long as the table, as the constants above do.
  std::span<const SettingChange> changes;
};

const ClickHouseDialect kClickHouseImpl;
const DatabricksDialect kDatabricksImpl;
const SparkDialect kSparkImpl;
const HiveDialect kHiveImpl;
const MySQLDialect kMySQLImpl;
const AthenaDialect kAthenaImpl;
const BigQueryDialect kBigQueryImpl;
const PostgresDialect kPostgresImpl;
const RedshiftDialect kRedshiftImpl;
const TeradataDialect kTeradataImpl;
const SnowflakeDialect kSnowflakeImpl;
const StarRocksDialect kStarRocksImpl;

using D = DialectType;
// Indexed by the enumeration's value, so the rows must stand in the order of DialectType. A new
// dialect needs its row at the matching place. A row left out at the end would be zero-filled, and
// its dialect would then fail the order check.
const SlotSource kSlotSources[kDialectCount] = {
    {D::Generic, nullptr, {}},
    {D::PostgreSQL, &kPostgresImpl, {}},
    {D::MySQL, &kMySQLImpl, {}},
    {D::BigQuery, &kBigQueryImpl, {}},
    {D::Snowflake, &kSnowflakeImpl, {}},
    {D::DuckDB, nullptr, kDuckDB},
    {D::SQLite, nullptr, kSQLite},
    {D::Hive, &kHiveImpl, {}},
    {D::Spark, &kSparkImpl, {}},
    {D::Trino, nullptr, kTrino},
    {D::Presto, nullptr, kTrino},
    {D::Redshift, &kRedshiftImpl, {}},
    {D::TSQL, nullptr, kBracketIdentifiersAndHex},
    {D::Oracle, nullptr, kNoNestedComments},
    {D::ClickHouse, &kClickHouseImpl, {}},
    {D::Databricks, &kDatabricksImpl, {}},
    {D::Athena, &kAthenaImpl, {}},
    {D::Teradata, &kTeradataImpl, {}},
    {D::Doris, nullptr, kNoNestedComments},
    {D::StarRocks, &kStarRocksImpl, {}},
    {D::Materialize, nullptr, kPostgresQuotes},
    {D::RisingWave, nullptr, kPostgresQuotes},
    {D::SingleStore, nullptr, kNoNestedComments},
    {D::CockroachDB, nullptr, kPostgresQuotes},
    {D::TiDB, nullptr, kNoNestedComments},
    {D::Druid, nullptr, {}},
    {D::Solr, nullptr, {}},
    {D::Tableau, nullptr, kBracketIdentifiers},
    {D::Dune, nullptr, kTrino},
    {D::Fabric, nullptr, kBracketIdentifiersAndHex},
    {D::Drill, nullptr, {}},
    {D::Dremio, nullptr, {}},
    {D::Exasol, nullptr, kBracketIdentifiers},
    {D::DataFusion, nullptr, {}},
};

}  // namespace

// Applies the changes in order, on top of what `c` already holds, so for the same key the last one
// wins. Adding an entry that exists replaces its value, and removing one that is absent does
// nothing.
void apply_changes(tokens::TokenizerConfig& c, std::span<const SettingChange> changes) {
  using Op = SettingChange::Op;
  for (const auto& ch : changes) {
    switch (ch.op) {
      // Keyed by the opening character, so an added quote must have two characters: "[]" stores
      // `[` with `]`. Removal needs the opening one alone.
      case Op::AddIdentifierQuote: c.identifier_quotes.insert_or_assign(ch.chars[0], ch.chars[1]); break;
      case Op::RemoveIdentifierQuote: c.identifier_quotes.erase(ch.chars[0]); break;
      case Op::ClearIdentifierQuotes: c.identifier_quotes.clear(); break;
      case Op::AddStringQuote:
        c.string_quotes.insert_or_assign(std::string(ch.text), std::string(ch.value));
        break;
      case Op::RemoveStringQuote: c.string_quotes.erase(std::string(ch.text)); break;
      // Appends without looking for a duplicate, unlike the map entries, which are replaced.
      case Op::AppendEscapeChar: c.escape_chars.push_back(ch.chars[0]); break;
      case Op::SetEscapeChars: c.escape_chars.assign(ch.chars.begin(), ch.chars.end()); break;
      case Op::SetEscapeSequenceChars:
        c.escape_sequence_chars.assign(ch.chars.begin(), ch.chars.end());
        break;
      case Op::SetKeyword: c.keywords.insert_or_assign(std::string(ch.text), ch.kind); break;
      case Op::RemoveKeyword: c.keywords.erase(std::string(ch.text)); break;
      case Op::RemoveSingleChar: c.single_char_tokens.erase(ch.chars[0]); break;
      case Op::AddCommentMarker:
        // The empty optional means that the marker has no closing counterpart, as for Snowflake's
        // `//`.
        c.comment_markers.insert_or_assign(std::string(ch.text), std::nullopt);
        break;
      case Op::AddNumberSuffix:
        c.number_suffixes.insert_or_assign(std::string(ch.text), std::string(ch.value));
        break;
      case Op::SetFlag: c.*ch.flag = ch.on; break;
    }
  }
}

tokens::TokenizerConfig PostgresDialect::tokenizer_config() const { return with_changes(kPostgres); }
tokens::TokenizerConfig MySQLDialect::tokenizer_config() const { return with_changes(kMySQL); }
tokens::TokenizerConfig BigQueryDialect::tokenizer_config() const { return with_changes(kBigQuery); }
tokens::TokenizerConfig SnowflakeDialect::tokenizer_config() const {
  return with_changes(kSnowflake);
}
tokens::TokenizerConfig HiveDialect::tokenizer_config() const { return with_changes(kHive); }
// Layers its change over the finished Hive settings rather than the defaults, so it must run after
// them.
tokens::TokenizerConfig SparkDialect::tokenizer_config() const {
  auto c = HiveDialect{}.tokenizer_config();
  apply_changes(c, kSparkAfterHive);
  return c;
}
tokens::TokenizerConfig DatabricksDialect::tokenizer_config() const {
  return SparkDialect{}.tokenizer_config();
}
tokens::TokenizerConfig RedshiftDialect::tokenizer_config() const { return with_changes(kRedshift); }
tokens::TokenizerConfig ClickHouseDialect::tokenizer_config() const {
  return with_changes(kClickHouse);
}
tokens::TokenizerConfig AthenaDialect::tokenizer_config() const { return with_changes(kAthena); }
tokens::TokenizerConfig TeradataDialect::tokenizer_config() const { return with_changes(kTeradata); }
tokens::TokenizerConfig StarRocksDialect::tokenizer_config() const {
  return with_changes(kStarRocks);
}

tokens::TokenizerConfig build_dialect_settings(DialectType dialect) {
  // The value must be below kDialectCount, because the row is fetched before anything is checked.
  const SlotSource& src = kSlotSources[static_cast<std::size_t>(dialect)];
  // Stops the process rather than return another dialect's settings: were the MySQL and BigQuery
  // rows swapped, asking for MySQL would find BigQuery here and abort.
  if (src.dialect != dialect) {
    std::fputs("internal error: dialect settings table out of order\n", stderr);
    std::abort();
  }
  // A type of its own takes precedence, and the row's changes are then ignored.
  if (src.impl != nullptr) return src.impl->tokenizer_config();
  // An empty span leaves the plain defaults, which is what Generic, Druid, Solr, Drill, Dremio and
  // DataFusion get.
  return with_changes(src.changes);
}

}  // namespace quilm_sql::dialects
