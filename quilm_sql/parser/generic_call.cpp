// The generic function call, what may follow its arguments, and the date-unit argument rule.
#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// What a rule's argument takes for its keyword. `AnyWord`: the warehouse reads every bare word
// there as the keyword (a column can only be written qualified). `PartWord`: the argument is
// an expression, and a bare word is the unit only when it names a date part; a column of any
// other name stays a column, and so do a quoted name and a one-letter word, which is far more
// often an alias than `d` for a day. `NormalForm`: a bare word naming a Unicode normal form (NFC,
// NFD, NFKC, NFKD), which NORMALIZE takes as a keyword.
enum class KeywordWords : std::uint8_t { AnyWord, PartWord, NormalForm };

struct KeywordRule {
  DialectSet dialects;
  std::initializer_list<std::string_view> names;
  std::size_t min_args;
  bool exact;
  std::size_t position;
  KeywordWords words;
};

constexpr DialectSet kMySqlFamily{DialectType::MySQL, DialectType::SingleStore, DialectType::TiDB,
                                  DialectType::Doris, DialectType::StarRocks};
constexpr DialectSet kCalciteFamily{DialectType::Drill, DialectType::Dremio, DialectType::Druid};
constexpr DialectSet kSparkFamily{DialectType::Spark, DialectType::Databricks};

// Which argument of which function is a keyword written as a bare word (a date function's unit,
// MySQL's GET_FORMAT type, NORMALIZE's normal form), per dialect. A name is looked up in the first
// row of the dialect that lists it; a call whose argument count misses the row (Spark's
// two-argument DATEDIFF(end, start)) keeps its arguments as they are. The typed readers of
// DATEADD, DATEDIFF, DATE_PART and NORMALIZE pass their calls here too, so every spelling meets
// one table; Snowflake's DATEADD and DATEDIFF are read by those readers alone, into the unit of
// their record.
const KeywordRule kKeywordRules[] = {
    {{DialectType::BigQuery},
     {"DATE_DIFF", "TIME_DIFF", "DATETIME_DIFF", "TIMESTAMP_DIFF"}, 3, true, 2,
     KeywordWords::AnyWord},
    {{DialectType::BigQuery},
     {"DATE_TRUNC", "TIME_TRUNC", "DATETIME_TRUNC", "TIMESTAMP_TRUNC"}, 2, false, 1,
     KeywordWords::AnyWord},
    {{DialectType::Snowflake}, {"DATETRUNC", "DATE_TRUNC"}, 1, false, 0, KeywordWords::AnyWord},
    {{DialectType::Snowflake}, {"TIME_SLICE"}, 3, false, 2, KeywordWords::PartWord},
    {{DialectType::Snowflake}, {"TRUNC"}, 2, true, 1, KeywordWords::PartWord},
    {{DialectType::Redshift},
     {"DATEADD", "DATEDIFF", "DATE_ADD", "DATEPART", "DATE_DIFF", "DATE_PART", "DATETRUNC",
      "DATE_TRUNC"},
     1, false, 0, KeywordWords::AnyWord},
    {{DialectType::TSQL, DialectType::Fabric},
     {"DATEADD", "DATEDIFF", "DATEPART", "DATENAME", "DATE_PART", "DATETRUNC", "DATEDIFF_BIG",
      "DATE_BUCKET"},
     1, false, 0, KeywordWords::AnyWord},
    {kSparkFamily,
     {"TIMESTAMPDIFF", "TIMESTAMPADD", "DATEDIFF", "DATE_DIFF", "DATEADD", "DATE_ADD"}, 3, true, 0,
     KeywordWords::AnyWord},
    {kSparkFamily, {"DATE_TRUNC", "DATE_PART", "DATEPART"}, 2, true, 0, KeywordWords::PartWord},
    {kSparkFamily, {"TRUNC"}, 2, true, 1, KeywordWords::PartWord},
    {kMySqlFamily, {"TIMESTAMPDIFF", "TIMESTAMPADD"}, 3, true, 0, KeywordWords::AnyWord},
    {kMySqlFamily, {"GET_FORMAT"}, 2, true, 0, KeywordWords::AnyWord},
    {kCalciteFamily, {"TIMESTAMPDIFF", "TIMESTAMPADD"}, 3, true, 0, KeywordWords::AnyWord},
    {{DialectType::DuckDB},
     {"DATEDIFF", "DATE_DIFF", "DATESUB", "DATE_SUB", "DATE_TRUNC", "DATETRUNC", "DATE_PART",
      "DATEPART"},
     2, false, 0, KeywordWords::PartWord},
    {{DialectType::ClickHouse},
     {"DATEDIFF", "DATE_DIFF", "TIMESTAMPDIFF", "TIMESTAMP_DIFF", "AGE", "DATEADD", "DATE_ADD",
      "DATESUB", "DATE_SUB", "TIMESTAMPADD", "TIMESTAMP_ADD", "TIMESTAMPSUB", "TIMESTAMP_SUB"},
     3, false, 0, KeywordWords::PartWord},
    {{DialectType::ClickHouse}, {"DATE_TRUNC", "DATETRUNC"}, 2, false, 0, KeywordWords::PartWord},
    {{DialectType::PostgreSQL, DialectType::BigQuery, DialectType::Trino, DialectType::Presto,
      DialectType::Athena, DialectType::Dune},
     {"NORMALIZE", "NORMALIZE_AND_CASEFOLD"}, 2, true, 1, KeywordWords::NormalForm},
};

// Date parts that are no interval unit, read by EXTRACT-like functions (DATE_PART(dow, d)).
constexpr std::string_view kDatePartOnlyWords[] = {
    "DAYOFWEEK", "DAYOFWEEKISO", "DOW", "ISODOW", "WEEKDAY", "DAYOFYEAR", "DOY", "ISOWEEK",
    "WEEKISO", "ISOYEAR", "YEAROFWEEK", "YEAROFWEEKISO", "EPOCH", "EPOCH_SECOND",
    "EPOCH_MILLISECOND", "EPOCH_MICROSECOND", "EPOCH_NANOSECOND", "CENTURY", "DECADE",
    "MILLENNIUM", "JULIAN", "TIMEZONE", "TIMEZONE_HOUR", "TIMEZONE_MINUTE"};

constexpr std::string_view kNormalForms[] = {"NFC", "NFD", "NFKC", "NFKD"};

// The text of an unquoted bare word: an identifier, or a column without a qualifier.
const std::string* unquoted_word(const qe::Expression& e) {
  const std::string* word = nullptr;
  if (const auto* id = e.get_if<qe::Identifier>(); id && e.is(qe::Kind::Identifier) && !id->quoted)
    word = &id->name;
  else if (const auto* col = e.get_if<qe::Column>();
           col && e.is(qe::Kind::Column) && !col->table && !col->name.quoted)
    word = &col->name.name;
  return word;
}

bool names_normal_form(const qe::Expression& e) {
  const std::string* word = unquoted_word(e);
  if (word == nullptr) return false;
  for (std::string_view w : kNormalForms)
    if (equals_ignore_case(*word, w)) return true;
  return false;
}

bool names_date_part(const qe::Expression& e) {
  const std::string* word = unquoted_word(e);
  if (word == nullptr || word->size() < 2) return false;
  if (datetime_unit_of_argument(e)) return true;
  std::string upper = ascii_upper(*word);
  for (std::string_view w : kDatePartOnlyWords)
    if (w == upper) return true;
  return false;
}

// Whether a call of this name is an aggregate's. The registry is keyed by the upper-case name; a
// short ASCII name, nearly every one, is upper-cased on the stack instead of in two new texts.
bool names_aggregate(std::string_view name) {
  char upper[64];
  if (name.size() <= sizeof upper) {
    bool ascii = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if (static_cast<unsigned char>(c) >= 0x80) {
        ascii = false;
        break;
      }
      upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (ascii) {
      const auto* spec = function_registry::function_spec(std::string_view(upper, name.size()));
      return spec != nullptr && spec->aggregate;
    }
  }
  return function_registry::is_aggregate_function(name);
}

}  // namespace

qe::Expression unit_argument_to_var(qe::Expression e) {
  if (auto* id = e.get_if<qe::Identifier>()) return var_node(std::move(id->name));
  if (auto* col = e.get_if<qe::Column>(); col && e.is(qe::Kind::Column) && !col->table)
    return var_node(std::move(col->name.name));
  if (auto* f = e.get_if<qe::Function>(); f && e.is(qe::Kind::Function) && !f->args.empty())
    f->args[0] = unit_argument_to_var(std::move(f->args[0]));
  return e;
}

namespace {

// Whether some rule lists a name of this first letter and length. Nearly every call names
// none, and is passed over without the table's name tests.
bool may_name_keyword_rule(std::string_view name) {
  struct Lengths {
    std::array<std::uint32_t, 26> by_letter{};
    bool any = false;  // a listed name the letter-and-length test cannot hold
  };
  static const Lengths kLengths = [] {
    Lengths t;
    for (const KeywordRule& rule : kKeywordRules)
      for (std::string_view n : rule.names) {
        if (n.empty() || n.size() >= 32 || n[0] < 'A' || n[0] > 'Z')
          t.any = true;
        else
          t.by_letter[static_cast<std::size_t>(n[0] - 'A')] |= std::uint32_t{1} << n.size();
      }
    return t;
  }();
  if (kLengths.any) return true;
  if (name.empty() || name.size() >= 32) return false;
  char first = name[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first < 'A' || first > 'Z') return false;
  return ((kLengths.by_letter[static_cast<std::size_t>(first - 'A')] >> name.size()) & 1) != 0;
}

}  // namespace

void normalize_date_unit_argument(DialectType dialect, std::string_view name,
                                  std::vector<qe::Expression>& args) {
  if (!may_name_keyword_rule(name)) return;
  for (const KeywordRule& rule : kKeywordRules) {
    if (!rule.dialects.contains(dialect)) continue;
    bool named = false;
    for (std::string_view n : rule.names) named = named || equals_ignore_case(n, name);
    if (!named) continue;
    bool fits = rule.exact ? args.size() == rule.min_args : args.size() >= rule.min_args;
    if (!fits) return;
    qe::Expression& unit = args[rule.position];
    const bool keyword = rule.words == KeywordWords::AnyWord ||
                         (rule.words == KeywordWords::PartWord && names_date_part(unit)) ||
                         (rule.words == KeywordWords::NormalForm && names_normal_form(unit));
    if (keyword) unit = unit_argument_to_var(std::move(unit));
    return;
  }
}

// The readers of a call by name after its `(`, in their order: the special call forms,
// ClickHouse OVERLAY, the typed-function table, the registry's fixed argument shapes, and last
// the generic call. Inline: every call of the other dialects comes this way.
[[gnu::always_inline]] inline qe::Expression Parser::parse_named_call_forms(
    std::string name, std::string_view upper, std::string_view canonical, bool quoted) {
  const Mark start = save();
  try {
    if (auto special = parse_special_form_call(name, upper, canonical))
      return std::move(*special);
    if (is(DialectType::ClickHouse) && upper.starts_with("OVERLAY"))
      return parse_overlay(name, quoted, upper);
    if (auto typed = parse_typed_function_family(name, upper, canonical, quoted))
      return std::move(*typed);
    if (auto shaped = parse_dispatch_table_call(name, canonical)) return std::move(*shaped);
  } catch (const ParseFailure&) {
    // The typed readers know each function's own arguments; an ORDER BY after them, which
    // these dialects take in any call, is the generic call's.
    if (!is(kOrderedAnyCall) || !check(TokenType::Order) || !check_next(TokenType::By)) throw;
    restore(start);
  }
  return parse_generic_function_call(std::move(name), quoted);
}

qe::Expression Parser::parse_typed_function(std::string name, std::string_view upper,
                                            bool quoted) {
  // Found once: every reader below looks the call up by its canonical name.
  const std::string_view canonical = function_registry::canonical_typed_function_name(upper);
  if (!is(DialectType::ClickHouse))
    return parse_named_call_forms(std::move(name), upper, canonical, quoted);
  // A ClickHouse call with a second argument list, `groupConcat(',')(x)`, is a parameterised
  // aggregate whatever the name: its first list holds parameters, not what a form of the same
  // name reads, so the call is read again as a plain one.
  const Mark m = save();
  // The name is kept aside for that rare second reading, a short one on the stack: the name
  // itself moves into the node.
  char kept[64];
  std::string kept_long;
  std::string_view again;
  if (name.size() <= sizeof kept) {
    std::memcpy(kept, name.data(), name.size());
    again = std::string_view(kept, name.size());
  } else {
    kept_long = name;
    again = kept_long;
  }
  qe::Expression e = parse_named_call_forms(std::move(name), upper, canonical, quoted);
  if (!check(TokenType::LParen) || e.is(qe::Kind::Function) ||
      e.is(qe::Kind::AggregateFunction))
    return e;
  restore(m);
  return parse_generic_function_call(std::string(again), quoted);
}

qe::Expression Parser::parse_generic_function_call(std::string name, bool quoted) {
  bool aggregate = names_aggregate(name);
  std::vector<qe::Expression> args;
  bool distinct = false;
  if (!check(TokenType::RParen)) {
    if (auto star_like = parse_clickhouse_star_like()) {
      args.push_back(std::move(*star_like));
    } else if (check(TokenType::Star)) {
      const ParserToken* columns = peek_at(1);
      const ParserToken* paren = peek_at(2);
      if (columns != nullptr && paren != nullptr && paren->token_type == TokenType::LParen &&
          (columns->token_type == TokenType::Identifier || columns->token_type == TokenType::Var) &&
          equals_ignore_case(columns->text(), "COLUMNS")) {
        args = parse_function_arguments();
      } else {
        skip();
        args.push_back(parse_replace_function(std::nullopt, {}));
        if (match(TokenType::Comma)) {
          for (auto& a : parse_function_arguments()) args.push_back(std::move(a));
        }
      }
    } else if (check(TokenType::Distinct)) {
      const ParserToken* next = peek_at(1);
      bool modifier = next == nullptr || (next->token_type != TokenType::RParen &&
                                          next->token_type != TokenType::Comma);
      if (modifier) {
        skip();
        distinct = true;
      }
      args = parse_function_arguments();
    } else {
      if (aggregate) match(TokenType::All);
      args = parse_function_arguments();
    }
  }
  std::optional<bool> ignore_nulls;
  std::vector<qe::Ordered> order_by;
  std::optional<qe::Expression> limit;
  if (aggregate) {
    if (match(TokenType::Ignore)) {
      if (match(TokenType::Nulls)) ignore_nulls = true;
    }
    if (!ignore_nulls && match(TokenType::Respect)) {
      if (match(TokenType::Nulls)) ignore_nulls = false;
    }
  }
  // ORDER BY inside the parentheses orders an aggregate's input, whatever its name: a
  // user-defined aggregate over several arguments, `my_agg(a, b ORDER BY c, d)`, is one too.
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    order_by = parse_ordered_list();
  }
  if (aggregate && match(TokenType::Limit)) limit = parse_expression();
  if (is(DialectType::ClickHouse) && check(TokenType::Settings)) {
    const ParserToken* key = peek_at(1);
    const ParserToken* eq = peek_at(2);
    if (key != nullptr && eq != nullptr &&
        (key->token_type == TokenType::Identifier || key->token_type == TokenType::Var) &&
        eq->token_type == TokenType::Eq) {
      skip();
      while (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
        skip();
        if (match(TokenType::Eq)) parse_primary();
        if (!match(TokenType::Comma)) break;
      }
    }
  }
  std::vector<std::string> closing = expect(TokenType::RParen).trailing_comments;
  if (check_identifier_word("WITHIN") && check_next_identifier_word("GROUP")) {
    skip();
    skip();
    expect(TokenType::LParen);
    expect(TokenType::Order);
    expect(TokenType::By);
    std::vector<qe::Ordered> within = parse_ordered_list();
    expect(TokenType::RParen);
    qe::WithinGroup group;
    group.this_ = build_aggregate_function(name, std::move(args), distinct, std::nullopt);
    group.order_by = std::move(within);
    qe::Expression w = qe::Expression::make(qe::Kind::WithinGroup, std::move(group));
    auto filter = parse_filter_clause();
    if (!filter) return w;
    std::vector<qe::Expression> pair;
    pair.push_back(std::move(w));
    pair.push_back(std::move(*filter));
    return build_aggregate_function(fmt::format("__WITHIN_GROUP_{}", name), std::move(pair), false,
                                    std::nullopt);
  }
  std::optional<qe::Expression> filter = parse_filter_clause();
  if (!ignore_nulls) {
    if (check(TokenType::Ignore) && check_next(TokenType::Nulls)) {
      skip();
      skip();
      ignore_nulls = true;
    } else if (check(TokenType::Respect) && check_next(TokenType::Nulls)) {
      skip();
      skip();
      ignore_nulls = false;
    }
  }
  if (aggregate || filter || ignore_nulls || !order_by.empty()) {
    qe::AggregateFunction f;
    f.name = std::move(name);
    f.args = std::move(args);
    f.distinct = distinct;
    if (filter) f.filter = std::move(*filter);
    f.order_by = std::move(order_by);
    if (limit) f.limit = std::move(*limit);
    if (ignore_nulls) f.ignore_nulls = *ignore_nulls;
    return qe::Expression::make(qe::Kind::AggregateFunction, std::move(f));
  }
  normalize_date_unit_argument(dialect, name, args);
  qe::Function f;
  f.name = std::move(name);
  f.args = std::move(args);
  f.distinct = distinct;
  f.trailing_comments = std::move(closing);
  f.quoted = quoted;
  return qe::Expression::make(qe::Kind::Function, std::move(f));
}

}  // namespace quilm_sql::parser
