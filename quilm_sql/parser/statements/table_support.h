// Small token readers, nodes and message texts shared by the CREATE TABLE files (the column,
// constraint and property readers, partitions.cpp, create_table.cpp). Included only by those
// files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace table_messages {
inline constexpr std::string_view kDuplicateAutoRandom = "Duplicate AUTO_RANDOM column attribute";
inline constexpr std::string_view kAutoRandomInComment = "Expected AUTO_RANDOM in executable comment";
inline constexpr std::string_view kTokensAfterAutoRandom = "Unexpected tokens after AUTO_RANDOM";
inline constexpr std::string_view kShardBits = "AUTO_RANDOM shard bits";
inline constexpr std::string_view kRangeBits = "AUTO_RANDOM range bits";
inline constexpr std::string_view kTableConstraintStart =
    "Expected PRIMARY KEY, UNIQUE, FOREIGN KEY, CHECK, or EXCLUDE";
inline constexpr std::string_view kPrefixLength =
    "Expected a numeric prefix length or a parenthesized index expression";
inline constexpr std::string_view kReferentialAction =
    "Expected CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION";
inline constexpr std::string_view kTableAfterReferences = "Expected table name after REFERENCES";
inline constexpr std::string_view kPrimaryKeyList = "Expected '(' for PRIMARY KEY column list";
inline constexpr std::string_view kClickHouseIndex =
    "Expected expression in ClickHouse INDEX definition";
inline constexpr std::string_view kClickHouseProjectionIndex =
    "Expected expression in ClickHouse PROJECTION INDEX definition";
inline constexpr std::string_view kOnCommitRows =
    "Expected PRESERVE ROWS or DELETE ROWS after ON COMMIT";
inline constexpr std::string_view kDeferredOrImmediate =
    "Expected DEFERRED or IMMEDIATE after INITIALLY";
inline constexpr std::string_view kColumnsAfterWithPartition = "Expected COLUMNS after WITH PARTITION";
inline constexpr std::string_view kOfAfterAs = "Expected OF after AS";
inline constexpr std::string_view kExpressionAfterAsOf = "Expected expression after {} AS OF";
inline constexpr std::string_view kPartitionOfBound =
    "Expected IN, FROM, or WITH after FOR VALUES in PARTITION OF";
inline constexpr std::string_view kBucketsAfterInto = "Expected BUCKETS after INTO <n>";
inline constexpr std::string_view kUnsupportedTidbCommentOption =
    "Unsupported TiDB table option in executable comment";
inline constexpr std::string_view kDictionaryPropertyKind = "Expected dictionary property kind";
inline constexpr std::string_view kSystemVersioningOnOff =
    "Expected ON or OFF after SYSTEM_VERSIONING=";
}  // namespace table_messages

namespace table_support {

// The Spark family reads OPTIONS without `=`; T-SQL and Fabric write the Azure Synapse
// distribution and index entries in WITH ( ... ).
inline constexpr DialectSet kSparkFamily{DialectType::Hive, DialectType::Spark, DialectType::Databricks};
inline constexpr DialectSet kTsqlFamily{DialectType::TSQL, DialectType::Fabric};

// The token `offset` places ahead has kind `t` (false past the end).
inline bool check_at(const Parser& p, std::size_t offset, TokenType t) {
  const ParserToken* token = p.peek_at(offset);
  return token != nullptr && token->token_type == t;
}

// A record's optional field from a reader's optional result.
template <class T>
qe::Opt<T> opt(std::optional<T> v) {
  if (!v) return qe::Opt<T>();
  return qe::Opt<T>(std::move(*v));
}

inline qe::Expression raw_of(std::string sql) {
  return qe::Expression::make(qe::Kind::Raw, qe::Raw{std::move(sql)});
}

// The words of one option joined by single spaces, except none before `(`, `)`, `,`, `.` or
// `=` and none after `(`, `.` or `=`.
std::string join_option_words(const std::vector<TextPiece>& words);

// The simplest operand of a clause: a string, a number, NULL/UNKNOWN, TRUE/FALSE, a star, a name
// or a keyword as a name; nothing at any other token.
std::optional<qe::Expression> parse_field(Parser& p);
// A string-literal token as a literal, consumed; nothing at any other token.
std::optional<qe::Expression> parse_string(Parser& p);
// After ON COMMIT: PRESERVE ROWS or DELETE ROWS.
qe::OnCommit parse_on_commit_rows(Parser& p);
// Advances over a parenthesised group's inside from just after its `(`: stops on the `)` that
// closes it (not consumed) or at the end of the input.
void skip_to_closing_paren(Parser& p);

// A property node of one child (`SchemaCommentProperty`, `LocationProperty`, ...) by its kind.
qe::Expression make_node(qe::Kind kind, qe::Expression this_);
// A `Properties` node of the items.
qe::Expression properties_of(std::vector<qe::Expression> items);
// The OPTIONS list of the Spark family, whose writers leave out the `=` (table_properties.cpp).
std::vector<qe::Expression> spark_options_list(Parser& p);
// A MySQL key part that is a bare column name (no prefix length, no direction), and the names
// of such parts (table_constraints.cpp).
bool is_plain_column_part(const qe::IndexKeyPart& part);
std::vector<qe::Identifier> collect_index_part_identifiers(std::vector<qe::IndexKeyPart> parts);
// Adds a constraint to a column, and its place in the written order when it has one
// (table_columns.cpp).
void add_constraint(qe::ColumnDef& c, qe::ColumnConstraint constraint,
                    std::optional<qe::ConstraintType> order);
// The inside of `KEYWORD ( ... )` whose content the column keeps as text or skips: the text
// between the parentheses as laid out in the source (table_columns.cpp).
std::string read_skipped_list(Parser& p);

}  // namespace table_support
}  // namespace quilm_sql::parser
