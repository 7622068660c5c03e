// The column-type reader: one data type with its parameters and suffixes, the composite,
// spatial, ClickHouse and Oracle names, and the helpers both type readers share.
#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
using T = qe::DataType;
// In these dialects parse_data_type_collation replaces a character type by STRING before it adds
// the collation.
constexpr DialectSet kStringCollationDialects{D::Hive, D::Spark, D::Databricks};

// The type names are tested one after another: inline, so that a name of another length costs
// a compare and a literal of the same length a few loads, not a call each.
[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) {
  // The sizes are compared first, which keeps memcmp from reading past the end of the shorter
  // view.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Whether a COLLATE or an array suffix may start here: only a word, COLLATE or `[` does.
bool type_suffix_may_follow(const Parser& p) {
  // A cheap filter before the suffix tests in parse_data_type. It must let through whatever token
  // those tests accept, including collate and array arriving as plain words; a new suffix that
  // starts with another token has to be admitted here too, or it is never reached.
  if (p.at_end() || p.split_half) return false;
  const TokenType k = p.tokens[p.position].token_type;
  return is_name_kind(k) || k == TokenType::Collate || k == TokenType::LBracket;
}

}  // namespace

std::uint32_t Parser::expect_type_number() {
  // Taken before the number is consumed, so that a range error points at the number itself and not
  // at the token after it.
  const ParserToken& at = peek();
  const std::int64_t v = expect_number();
  // Parameters outside the unsigned 32-bit range are refused rather than wrapped, so that
  // VARCHAR(-1) does not become a length of 4294967295.
  if (v < 0 || v > 4294967295LL)
    fail_at(at, fmt::format(fmt::runtime(messages::kInvalidNumber), v));
  return static_cast<std::uint32_t>(v);
}

// An empty result means that no parentheses were there or, with allow_empty, that they held
// nothing; callers cannot tell the two apart. With allow_empty false, an empty pair goes on to
// expect_type_number, which requires a number.
qe::Opt<std::uint32_t> Parser::parse_optional_length(bool allow_empty) {
  if (!check(TokenType::LParen)) return std::nullopt;
  skip();
  if (allow_empty && match(TokenType::RParen)) return std::nullopt;
  const std::uint32_t n = expect_type_number();
  expect(TokenType::RParen);
  return n;
}

// (10, 2) gives 10 and 2, (10) gives 10 and no scale, and no parentheses give neither. Both
// numbers go through expect_type_number, so a negative scale is refused here; the Oracle reader
// reads its signed scale by itself.
std::pair<qe::Opt<std::uint32_t>, qe::Opt<std::uint32_t>>
Parser::parse_precision_scale() {
  if (!match(TokenType::LParen)) return {};
  // DuckDB's DECIMAL() is its default precision and scale.
  if (is(DialectType::DuckDB) && match(TokenType::RParen)) return {};
  qe::Opt<std::uint32_t> p = expect_type_number();
  qe::Opt<std::uint32_t> s;
  if (match(TokenType::Comma)) s = expect_type_number();
  expect(TokenType::RParen);
  return {p, s};
}

// Nested types such as ARRAY<ARRAY<INT>> end in adjacent brackets, so closers are taken through
// match_closing_angle and not by a plain token match. At the end of input there is no token to
// name, so the message uses fixed words.
void Parser::expect_closing_angle() {
  if (match_closing_angle()) return;
  fail(fmt::format(fmt::runtime(kExpectedGt),
                   at_end() ? std::string_view("end of input")
                            : tokens::token_type_name(peek().token_type)));
}

// Wraps from the inside out, so the last bracket becomes the outermost array: INT[3][] is an array
// without a size whose elements are arrays of size 3.
qe::DataType Parser::parse_array_type_suffix(qe::DataType element) {
  qe::DataType type = std::move(element);
  // Runs after the opening bracket has been consumed and takes the closing one; an empty pair
  // gives no dimension.
  auto bracket = [&] {
    qe::Opt<std::uint32_t> dim;
    if (!at_end() && peek().token_type == TokenType::Number) dim = expect_type_number();
    expect(TokenType::RBracket);
    return dim;
  };
  // The word form makes a single array, with or without a size: INT ARRAY[4] has dimension 4.
  // Brackets after that size are left to the loop below and wrap it again.
  if (check_identifier_word("array")) {
    skip();
    qe::Opt<std::uint32_t> dim;
    if (match(TokenType::LBracket)) dim = bracket();
    type = T::Array{std::move(type), dim};
  }
  while (match(TokenType::LBracket)) {
    NestingStep step(*this);
    qe::Opt<std::uint32_t> dim = bracket();
    type = T::Array{std::move(type), dim};
  }
  return type;
}

// The result is a Custom type holding finished text, so the structure of the collated type is gone
// afterwards. Code that needs its kind or length has to look before this call. Without a COLLATE
// the type comes back unchanged.
qe::DataType Parser::parse_data_type_collation(qe::DataType type) {
  if (!check(TokenType::Collate) && !check_identifier_word("collate")) return type;
  skip();
  const std::size_t first = position;
  if (!at_end() && peek().token_type == TokenType::String) {
    skip();
  } else {
    expect_identifier_or_keyword_text();
    while (match(TokenType::Dot)) expect_identifier_or_keyword_text();
  }
  // The source text keeps quotes and spelling as written; the token text steps in when the source
  // yields nothing. Note the bounds: source_text is given the index of the last token, tokens_text
  // one past it.
  std::string collation = source_text(first, position - 1);
  if (collation.empty()) collation = tokens_text(first, position);
  std::string text = data_type_to_sql(type);
  // In Spark, VARCHAR(10) COLLATE x becomes STRING COLLATE x, without the length; in a dialect
  // outside the set it stays VARCHAR(10) COLLATE x.
  if (is(kStringCollationDialects) &&
      (type.is<T::Char>() || type.is<T::VarChar>() || type.is<T::String>() || type.is<T::Text>()))
    text = "STRING";
  return T::Custom{fmt::format("{} COLLATE {}", text, collation)};
}

// Starts after the opening parenthesis and stops in front of its partner, which the caller must
// consume. The flag space says whether the next word needs a gap, so the tokens of Decimal ( 10 ,
// 2 ) come out as Decimal(10, 2) whatever the spacing in the source.
std::string Parser::collect_raw_type_args() {
  std::string out;
  std::size_t depth = 0;
  bool space = false;
  while (!at_end()) {
    // A closing parenthesis at depth 0 belongs to the caller. Stopping here also keeps the
    // unsigned depth from being decremented below zero.
    if (check(TokenType::RParen) && depth == 0) break;
    TakenToken t = advance();
    auto word = [&](std::string_view text) {
      if (space) out += ' ';
      out += text;
      space = true;
    };
    switch (t.token_type) {
      case TokenType::LParen: out += '('; ++depth; space = false; break;
      case TokenType::RParen: out += ')'; --depth; space = true; break;
      case TokenType::Comma: out += ", "; space = false; break;
      case TokenType::Dot: out += '.'; space = false; break;
      case TokenType::Dash: out += '-'; space = false; break;
      case TokenType::Plus: out += " +"; space = false; break;
      case TokenType::Eq: out += " ="; space = false; break;
      // The token text comes without its quotes, so they are put back and inner ones doubled: it's
      // becomes 'it''s'. A dollar-quoted string is written in single quotes as well.
      case TokenType::String: case TokenType::DollarString: {
        std::string q = "'";
        for (char c : t.text) q += c == '\'' ? std::string("''") : std::string(1, c);
        q += '\'';
        word(q);
        break;
      }
      case TokenType::QuotedIdentifier: word("\"" + t.text_string() + "\""); break;
      default: word(t.text); break;
    }
  }
  return out;
}

// (4326) gives only the SRID, (Point) only the subtype in upper case, (Point, 4326) both, and no
// parentheses neither. A number in first place decides for the SRID form, after which nothing but
// the closer may follow.
std::pair<qe::Opt<std::string>, qe::Opt<std::uint32_t>>
Parser::parse_spatial_type_params() {
  if (!match(TokenType::LParen)) return {};
  if (!at_end() && peek().token_type == TokenType::Number) {
    std::uint32_t srid = expect_type_number();
    expect(TokenType::RParen);
    return {std::nullopt, srid};
  }
  std::string subtype = ascii_upper(expect_identifier_text());
  qe::Opt<std::uint32_t> srid;
  if (match(TokenType::Comma)) srid = expect_type_number();
  expect(TokenType::RParen);
  return {std::move(subtype), srid};
}

// Reads fields up to the closer but leaves it for the caller, who must consume the kind that
// matches the flag. A closer right at the start gives an empty list; after a comma another field
// is required.
std::vector<qe::StructField> Parser::parse_struct_field_list(bool parenthesised) {
  std::vector<qe::StructField> fields;
  auto closing = [&] {
    return parenthesised ? check(TokenType::RParen) : check_closing_angle();
  };
  if (closing()) return fields;
  for (;;) {
    qe::StructField f;
    // Has to be noted before the word is consumed, because the returned text no longer shows the
    // quotes that are put back around the field name below.
    const bool quoted = !at_end() && peek().token_type == TokenType::QuotedIdentifier;
    std::string w = expect_identifier_or_keyword_text();
    const std::string u = ascii_upper(w);
    if ((u == "MAP" || u == "ROW" || u == "STRUCT" || u == "ARRAY") &&
        (check(TokenType::Lt) || check(TokenType::LParen))) {
      // Tested before the name branch, which also accepts < and (. Otherwise STRUCT<ARRAY<INT>>
      // would give a field called ARRAY, and parse_data_type would start at the inner bracket.
      f.data_type = parse_composite_type(u);
    } else if (at_end() || check(TokenType::Comma) || closing() || check_identifier_word("options")) {
      // Nothing that could be a type follows, so the word is itself the type of an unnamed field,
      // as both are in STRUCT<INT, TEXT>. The word options is tested too, so that an option list
      // is not taken for a type.
      f.data_type = data_type_from_name(w);
    } else if (is_name_kind(peek().token_type) ||
               peek().token_type == TokenType::QuotedIdentifier || check_nonreserved_keyword() ||
               check(TokenType::LParen) || check(TokenType::Lt) ||
               (is(D::DuckDB) && check(TokenType::Union))) {
      // Another word follows, so the first one was the name: in a INT, a is the field and INT goes
      // to parse_data_type.
      f.name = quoted ? "\"" + w + "\"" : w;
      f.data_type = parse_data_type();
    } else if (match(TokenType::Colon)) {
      f.name = quoted ? "\"" + w + "\"" : w;
      f.data_type = parse_data_type();
    } else {
      f.data_type = data_type_from_name(w);
    }
    // The order is fixed: a comment is looked for before the option list, and both belong to the
    // field just read.
    if (match(TokenType::Comment)) {
      if (at_end() || (peek().token_type != TokenType::String &&
                       peek().token_type != TokenType::DollarString))
        fail(fmt::format(fmt::runtime(kExpectedString),
                         at_end() ? std::string_view("end of input")
                                  : tokens::token_type_name(peek().token_type)));
      f.comment = advance().text_string();
    }
    if (match_identifier_word("options")) {
      expect(TokenType::LParen);
      if (!check(TokenType::RParen)) f.options = parse_expression_list();
      expect(TokenType::RParen);
    }
    fields.push_back(std::move(f));
    if (!match(TokenType::Comma)) return fields;
  }
}

// The caller has already taken the opening parenthesis; this reads through the closing one. Only
// the name and the type of each member go into the union.
qe::DataType Parser::parse_union_type_body() {
  T::Union un;
  for (qe::StructField& f : parse_struct_field_list(true))
    un.fields.emplace_back(std::move(f.name), std::move(f.data_type));
  expect(TokenType::RParen);
  return un;
}

// DuckDB's TUPLE is a struct whose fields have no names.
qe::DataType Parser::parse_tuple_type_body() {
  std::vector<qe::StructField> fields = parse_struct_field_list(true);
  expect(TokenType::RParen);
  return T::Struct{std::move(fields), true};
}

// The two lists stay parallel: each round adds one value and one assignment, empty when there is
// no equals sign. ('a' = -1, 'b') gives the values a and b with the assignments "-1" and none. An
// empty pair of parentheses gives an enum without values.
qe::DataType Parser::parse_enum_type_body() {
  T::Enum en;
  if (!match(TokenType::RParen)) {
    for (;;) {
      if (is(D::ClickHouse) && match(TokenType::Null)) {
        en.values.push_back("NULL");
      } else {
        if (at_end() || (peek().token_type != TokenType::String &&
                         peek().token_type != TokenType::DollarString))
          fail(fmt::format(fmt::runtime(kExpectedString),
                           at_end() ? std::string_view("end of input")
                                    : tokens::token_type_name(peek().token_type)));
        en.values.push_back(advance().text_string());
      }
      qe::Opt<std::string> assignment;
      if (match(TokenType::Eq)) {
        // The minus is a token of its own and is glued back on. The assigned value is kept as
        // text, so it is not converted to a number or range-checked here.
        const bool negative = match(TokenType::Dash);
        std::string text = advance().text_string();
        assignment = negative ? "-" + text : text;
      }
      en.assignments.push_back(std::move(assignment));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  return en;
}

// The name has been consumed and comes in upper case, so a matching branch starts at the opening
// bracket and reads through the closer. The flag in Struct records the bracket form: true for
// parentheses, false for angle brackets.
qe::DataType Parser::parse_composite_type(const std::string& upper) {
  NestingStep step(*this);
  if (upper == "MAP" && match(TokenType::Lt)) {
    qe::DataType k = parse_data_type();
    expect(TokenType::Comma);
    qe::DataType v = parse_data_type();
    expect_closing_angle();
    return T::Map{std::move(k), std::move(v)};
  }
  if ((upper == "ROW" || upper == "STRUCT") && match(TokenType::LParen)) {
    std::vector<qe::StructField> fields = parse_struct_field_list(true);
    expect(TokenType::RParen);
    return T::Struct{std::move(fields), true};
  }
  if (upper == "STRUCT" && match(TokenType::Lt)) {
    std::vector<qe::StructField> fields = parse_struct_field_list(false);
    expect_closing_angle();
    return T::Struct{std::move(fields), false};
  }
  if (upper == "ARRAY" && match(TokenType::Lt)) {
    qe::DataType e = parse_data_type();
    expect_closing_angle();
    return T::Array{std::move(e), {}};
  }
  return T::Custom{upper};
}

// Only peeks at the bracket, because parse_composite_type consumes it. Without one, no token is
// taken and the bare name becomes a Custom type.
qe::DataType Parser::parse_type_from_name(const std::string& upper) {
  if (upper == "ARRAY" || upper == "STRUCT" || upper == "MAP" || upper == "ROW") {
    if (check(TokenType::Lt) || check(TokenType::LParen)) return parse_composite_type(upper);
  }
  return T::Custom{upper};
}

// Reads the name, offers it to the Oracle reader, then goes through the names one by one. A branch
// that assigns type continues to the suffixes and the ClickHouse string conversion at the end; a
// branch that returns at once skips both, which matters when a branch is added or changed.
qe::DataType Parser::parse_data_type() {
  // Only the outermost type of a column leaves its COLLATE to the column.
  const bool column_type = std::exchange(collation_left_to_column, false);
  check_stack_room(*this);
  // Every nested type is one more level of a type that every tree operation walks by recursion.
  NestingStep step(*this);
  // GEOMETRY can arrive as a token kind of its own and is then handled before a word is read. The
  // GEOMETRY test further down serves the case where it comes as a word.
  if (match(TokenType::Geometry)) {
    auto [subtype, srid] = parse_spatial_type_params();
    return T::Geometry{std::move(subtype), srid};
  }
  // Two spellings are kept from here on: w as written and u in upper case for the comparisons. The
  // names compared below contain no dot, so a qualified name such as pg_catalog.int4 ends up as a
  // Custom type.
  std::string w = expect_identifier_or_keyword_text();
  while (match(TokenType::Dot)) w += "." + expect_identifier_or_keyword_text();
  std::string u = ascii_upper(w);
  if (u == "NATIONAL" && !at_end()) {
    const std::string next = ascii_upper(peek().text());
    if (next == "CHARACTER" || next == "CHAR") {
      skip();
      // Renaming u here lets both the Oracle reader and the CHAR branch below treat NATIONAL CHAR
      // like NCHAR. If another word follows NATIONAL, nothing is consumed and NATIONAL is an
      // ordinary type name.
      u = "NCHAR";
      if (next == "CHARACTER" && match_identifier_word("varying")) {
        qe::Opt<std::uint32_t> n = parse_optional_length(true);
        return T::VarChar{n, false};
      }
    }
  }
  // The word is compared as a view: a std::string compared with a literal measured the literal
  // and called out of line, for each of the many names below.
  const std::string_view uv = u;
  // Asked first, because Oracle gives names such as FLOAT, DATE and CHAR types of its own. An
  // empty answer means no token was consumed, so the tests below can carry on from the same place.
  if (std::optional<qe::DataType> oracle = parse_oracle_data_type(u)) return std::move(*oracle);
  bool final_type = false;
  qe::DataType type = T::Unknown{};
  // Both words are optional here, unlike in the Oracle reader, where a missing TIME or ZONE is an
  // error.
  auto zone_words = [&] {
    match_word("time");
    match_word("zone");
  };
  if (same(uv, "INT") || same(uv, "INTEGER")) {
    type = T::Int{parse_optional_length(true), same(uv, "INTEGER")};
  } else if (same(uv, "TINYINT")) {
    type = T::TinyInt{parse_optional_length(true)};
  } else if (same(uv, "SMALLINT")) {
    type = T::SmallInt{parse_optional_length(true)};
  } else if (same(uv, "BIGINT")) {
    type = T::BigInt{parse_optional_length(true)};
  } else if (same(uv, "BIT") && match_identifier_word("varying")) {
    // BIT VARYING is tried before plain BIT; in the other order the word varying would be left
    // behind unread. The name is compared first, so varying is consumed only after BIT.
    type = T::VarBit{parse_optional_length(false)};
  } else if (same(uv, "BIT")) {
    type = T::Bit{parse_optional_length(false)};
  } else if (same(uv, "VARBIT")) {
    type = T::VarBit{parse_optional_length(false)};
  } else if (same(uv, "REAL") || same(uv, "FLOAT")) {
    auto [p, s] = parse_precision_scale();
    type = T::Float{p, s, same(uv, "REAL")};
  } else if (same(uv, "BINARY_FLOAT")) {
    type = T::Float{};
  } else if (same(uv, "DOUBLE")) {
    match_identifier_word("precision");
    auto [p, s] = parse_precision_scale();
    type = T::Double{p, s};
  } else if (same(uv, "BINARY_DOUBLE")) {
    type = T::Double{};
  } else if (same(uv, "DECIMAL") || same(uv, "NUMERIC")) {
    auto [p, s] = parse_precision_scale();
    type = T::Decimal{p, s};
  } else if (same(uv, "BOOL") || same(uv, "BOOLEAN")) {
    type = T::Boolean{};
  } else if (same(uv, "UUID")) {
    type = T::Uuid{};
  } else if (same(uv, "DATE")) {
    type = T::Date{};
  } else if (same(uv, "TIME")) {
    if (is(D::ClickHouse) && check(TokenType::LParen) && peek_at(1) != nullptr &&
        peek_at(1)->token_type == TokenType::String) {
      // A string argument, as in Time('UTC'), is kept as raw text. The test looks one token past
      // the parenthesis, so Time(3) still reaches the numeric path below.
      skip();
      std::string args = collect_raw_type_args();
      expect(TokenType::RParen);
      return T::Custom{fmt::format("Time({})", args)};
    }
    qe::Opt<std::uint32_t> p = parse_optional_length(true);
    bool tz = false;
    if (match(TokenType::With)) {
      zone_words();
      tz = true;
    } else if (match_word("without")) {
      zone_words();
    }
    type = T::Time{p, tz};
  } else if (same(uv, "TIMETZ")) {
    type = T::Time{parse_optional_length(false), true};
  } else if (same(uv, "TIMESTAMP")) {
    qe::Opt<std::uint32_t> p = parse_optional_length(false);
    type = T::Timestamp{p, false};
    if (match(TokenType::With)) {
      if (match(TokenType::Local)) {
        zone_words();
        type = T::Custom{"TIMESTAMPLTZ"};
      } else {
        zone_words();
        // Built again with the zone flag set and the same precision, so TIMESTAMP(3) WITH TIME
        // ZONE is later written as TIMESTAMPTZ(3). WITHOUT TIME ZONE keeps the value made above.
        type = T::Timestamp{p, true};
      }
    } else if (match_word("without")) {
      zone_words();
    }
  } else if (same(uv, "TIMESTAMPTZ") || same(uv, "TIMESTAMP_TZ")) {
    type = T::Timestamp{parse_optional_length(false), true};
  } else if (same(uv, "TIMESTAMPLTZ") || same(uv, "TIMESTAMP_LTZ") || same(uv, "TIMESTAMPNTZ") ||
             same(uv, "TIMESTAMP_NTZ")) {
    // Four spellings fold into two: TIMESTAMP_LTZ(3) is stored as TIMESTAMPLTZ(3). Of the names
    // that reach this branch, the NTZ ones do not contain LTZ, so the search tells the two groups
    // apart.
    const std::string base = u.find('L') != std::string::npos && u.find("LTZ") != std::string::npos
                                 ? "TIMESTAMPLTZ" : "TIMESTAMPNTZ";
    qe::Opt<std::uint32_t> p = parse_optional_length(false);
    type = T::Custom{p ? fmt::format("{}({})", base, *p) : base};
  } else if (same(uv, "INTERVAL")) {
    T::Interval iv;
    if (!at_end() && !split_half) {
      const TokenType k = peek().token_type;
      // Some units are keywords, but so are the words that can follow the type in a column
      // definition. The list keeps INTERVAL NOT NULL from reading NOT as its unit, and leaves TO
      // for the range below: INTERVAL DAY TO SECOND stores DAY and SECOND.
      const bool unit = is_name_kind(k) ||
                        (check_keyword() && k != TokenType::RParen && k != TokenType::Comma &&
                         k != TokenType::Not && k != TokenType::Collate && k != TokenType::Comment &&
                         k != TokenType::Constraint && k != TokenType::Default &&
                         k != TokenType::From && k != TokenType::Null &&
                         k != TokenType::PrimaryKey && k != TokenType::References &&
                         k != TokenType::Unique && k != TokenType::As &&
                         k != TokenType::Generated && k != TokenType::Check && k != TokenType::To);
      if (unit) iv.unit = ascii_upper(advance_text());
    }
    if (match(TokenType::To) && !at_end() && (is_name_kind(peek().token_type) || check_keyword()))
      iv.to = ascii_upper(advance_text());
    type = std::move(iv);
  } else if (same(uv, "SIGNED") || same(uv, "UNSIGNED")) {
    // The integer word after SIGNED or UNSIGNED is optional and is not stored, so SIGNED INTEGER
    // and SIGNED give the same type.
    if (check_word("integer") || check_word("int")) skip();
    type = T::Custom{u};
  } else if (same(uv, "CHAR") || same(uv, "CHARACTER") || same(uv, "NCHAR")) {
    const bool national = same(uv, "NCHAR");
    if (match_identifier_word("large") && match_identifier_word("object")) return T::Text{};
    if (match_identifier_word("varying")) {
      qe::Opt<std::uint32_t> n = parse_optional_length(true);
      type = national ? T(T::Custom{n ? fmt::format("NVARCHAR({})", *n) : "NVARCHAR"})
                      : T(T::VarChar{n, false});
    } else {
      qe::Opt<std::uint32_t> n;
      bool had_length = false;
      if (check(TokenType::LParen)) {
        skip();
        if (!match(TokenType::RParen)) {
          n = expect_type_number();
          expect(TokenType::RParen);
          had_length = true;
        }
      }
      // CHARACTER SET counts as a type only directly after a CHAR without a length. After CHAR(10)
      // the words are not touched, and whoever reads on from here finds them.
      if (!had_length && match_identifier_word("character") && match(TokenType::Set))
        return T::CharacterSet{expect_identifier_or_keyword_text()};
      if (national) return T::Custom{n ? fmt::format("NCHAR({})", *n) : "NCHAR"};
      type = T::Char{n};
    }
  } else if (same(uv, "VARCHAR") || same(uv, "NVARCHAR")) {
    const bool national = same(uv, "NVARCHAR");
    // Empty parentheses count as no length. The closer is checked ahead before either token is
    // skipped, so VARCHAR(10) reaches the branches below with its parenthesis still unread.
    if (!check(TokenType::LParen) || (check_next(TokenType::RParen) && (skip(), skip(), true))) {
      if (national) return T::Custom{"NVARCHAR"};
      type = T::VarChar{{}, false};
    } else if (peek_at(1) != nullptr && is_name_kind(peek_at(1)->token_type) &&
               equals_ignore_case(peek_at(1)->text(), "max")) {
      // Skips the parenthesis and the word MAX. The type's length field holds a number, so this
      // form is kept as Custom text.
      skip();
      skip();
      expect(TokenType::RParen);
      type = T::Custom{national ? "NVARCHAR(MAX)" : "VARCHAR(MAX)"};
    } else {
      skip();
      // VARCHAR((10)) is accepted, and the doubled parentheses are remembered in the type's second
      // field; each opened parenthesis is closed again below.
      const bool doubled = match(TokenType::LParen);
      const std::uint32_t n = expect_type_number();
      if (doubled) expect(TokenType::RParen);
      expect(TokenType::RParen);
      if (national) return T::Custom{fmt::format("NVARCHAR({})", n)};
      type = T::VarChar{n, doubled};
    }
  } else if (same(uv, "TEXT") || same(uv, "NTEXT")) {
    qe::Opt<std::uint32_t> n = parse_optional_length(false);
    type = n ? T(T::TextWithLength{*n}) : T(T::Text{});
  } else if (same(uv, "STRING")) {
    type = T::String{parse_optional_length(false)};
  } else if (same(uv, "LONG")) {
    type = match_identifier_word("varchar") ? T(T::Text{}) : T(T::Custom{"LONG"});
  } else if (same(uv, "BINARY")) {
    if (match_identifier_word("large") && match_identifier_word("object")) return T::Blob{};
    if (match_identifier_word("varying")) type = T::VarBinary{parse_optional_length(false)};
    else type = T::Binary{parse_optional_length(false)};
  } else if (same(uv, "VARBINARY")) {
    if (check(TokenType::LParen) && peek_at(1) != nullptr && is_name_kind(peek_at(1)->token_type) &&
        equals_ignore_case(peek_at(1)->text(), "max")) {
      skip();
      skip();
      expect(TokenType::RParen);
      type = T::Custom{"VARBINARY(MAX)"};
    } else {
      type = T::VarBinary{parse_optional_length(true)};
    }
  } else if (same(uv, "BYTEA")) {
    type = T::VarBinary{};
  } else if (same(uv, "BLOB")) {
    type = T::Blob{};
  } else if (same(uv, "JSON") && is(D::ClickHouse) && check(TokenType::LParen)) {
    // Comes before the plain JSON test, which would leave the parentheses unread. The arguments
    // are first collected as text, because normalize_json_type_args depends on the separators that
    // collect_raw_type_args writes.
    skip();
    std::string args = collect_raw_type_args();
    expect(TokenType::RParen);
    type = T::Custom{fmt::format("JSON({})", normalize_json_type_args(args))};
  } else if (same(uv, "JSON")) {
    type = T::Json{};
  } else if (same(uv, "JSONB")) {
    type = T::JsonB{};
  } else if (same(uv, "ARRAY")) {
    if (match(TokenType::Lt)) {
      qe::DataType e = parse_data_type();
      expect_closing_angle();
      type = T::Array{std::move(e), {}};
    } else if (match(TokenType::LParen)) {
      qe::DataType e = parse_data_type();
      expect(TokenType::RParen);
      type = T::Array{std::move(e), {}};
    } else {
      type = T::Custom{"ARRAY"};
    }
  } else if (same(uv, "MAP")) {
    // The bracket form separates key and value with an arrow, MAP[K => V]; the forms below use a
    // comma.
    if (match(TokenType::LBracket)) {
      qe::DataType k = parse_data_type();
      expect(TokenType::FArrow);
      qe::DataType v = parse_data_type();
      expect(TokenType::RBracket);
      type = T::Map{std::move(k), std::move(v)};
    } else if (check(TokenType::Lt) || check(TokenType::LParen)) {
      // Remembers which bracket opened the type, so that the same kind has to close it.
      const bool angle = match(TokenType::Lt);
      if (!angle) skip();
      qe::DataType k = parse_data_type();
      expect(TokenType::Comma);
      qe::DataType v = parse_data_type();
      if (angle) expect_closing_angle();
      else expect(TokenType::RParen);
      type = T::Map{std::move(k), std::move(v)};
    } else {
      type = T::Custom{"MAP"};
    }
  } else if (same(uv, "STRUCT") || same(uv, "RECORD") || same(uv, "ROW")) {
    // Parentheses are accepted after all three names, angle brackets only after STRUCT. A name
    // with neither becomes a Custom type.
    if (match(TokenType::LParen)) {
      std::vector<qe::StructField> fields = parse_struct_field_list(true);
      expect(TokenType::RParen);
      type = T::Struct{std::move(fields), true};
    } else if (same(uv, "STRUCT") && match(TokenType::Lt)) {
      std::vector<qe::StructField> fields = parse_struct_field_list(false);
      expect_closing_angle();
      type = T::Struct{std::move(fields), false};
    } else {
      type = T::Custom{u};
    }
  } else if (same(uv, "UNION") && match(TokenType::LParen)) {
    type = parse_union_type_body();
  } else if (same(uv, "TUPLE") && is(D::DuckDB) && match(TokenType::LParen)) {
    // Only DuckDB gets here; in other dialects TUPLE(...) falls through to the general name branch
    // and is kept as text.
    type = parse_tuple_type_body();
  } else if (same(uv, "SET") && match(TokenType::LParen)) {
    T::Set set;
    if (!match(TokenType::RParen)) {
      do {
        if (at_end() || (peek().token_type != TokenType::String &&
                         peek().token_type != TokenType::DollarString))
          fail(fmt::format(fmt::runtime(kExpectedString),
                           at_end() ? std::string_view("end of input")
                                    : tokens::token_type_name(peek().token_type)));
        set.values.push_back(advance().text_string());
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
    }
    type = std::move(set);
  } else if (same(uv, "SET")) {
    type = T::Custom{"SET"};
  } else if (same(uv, "ENUM") && match(TokenType::LParen)) {
    type = parse_enum_type_body();
  } else if (same(uv, "ENUM")) {
    type = T::Custom{"ENUM"};
  } else if (same(uv, "OBJECT")) {
    if (!match(TokenType::LParen)) {
      type = T::Custom{"OBJECT"};
    } else if (is(D::ClickHouse) && !at_end() && peek().token_type == TokenType::String) {
      // In ClickHouse the argument is a string, as in Object('json'), and the type is stored as
      // text; the typed field list below serves the other forms.
      std::string text = advance_text();
      expect(TokenType::RParen);
      return T::Custom{fmt::format("Object('{}')", text)};
    } else {
      T::Object obj;
      if (!check(TokenType::RParen)) {
        do {
          std::string name = expect_identifier_or_keyword_text();
          qe::DataType ft = parse_data_type();
          // NOT NULL belongs to the single field: in OBJECT(a INT NOT NULL, b TEXT) it is recorded
          // for a and not for b.
          const bool not_null = match_word("not");
          if (not_null) match_word("null");
          obj.fields.emplace_back(std::move(name), std::move(ft), not_null);
        } while (match(TokenType::Comma));
      }
      expect(TokenType::RParen);
      if (match_word("rename")) obj.modifier = match_word("fields") ? "RENAME FIELDS" : "RENAME";
      else if (match_word("add")) obj.modifier = match_word("fields") ? "ADD FIELDS" : "ADD";
      type = std::move(obj);
    }
  } else if (same(uv, "VECTOR")) {
    if (!match(TokenType::LParen)) {
      type = T::Custom{"VECTOR"};
    } else if (!at_end() && peek().token_type == TokenType::Number) {
      // The first token decides the order of the arguments: VECTOR(768, F32) starts with a number
      // and may leave out the element type, while VECTOR(FLOAT, 768) starts with the type and must
      // give the dimension.
      T::Vector v;
      v.dimension = expect_type_number();
      if (match(TokenType::Comma)) {
        std::string name = expect_identifier_or_keyword_text();
        const std::string n = ascii_upper(name);
        // The short element names become ordinary types, I8 a TinyInt and F32 a Float, for
        // example. Another name is kept as a Custom type in its own spelling.
        if (n == "I8") v.element_type = T(T::TinyInt{});
        else if (n == "I16") v.element_type = T(T::SmallInt{});
        else if (n == "I32") v.element_type = T(T::Int{});
        else if (n == "I64") v.element_type = T(T::BigInt{});
        else if (n == "F32") v.element_type = T(T::Float{});
        else if (n == "F64") v.element_type = T(T::Double{});
        else v.element_type = T(T::Custom{std::move(name)});
      }
      expect(TokenType::RParen);
      type = std::move(v);
    } else {
      T::Vector v;
      v.element_type = parse_data_type();
      expect(TokenType::Comma);
      v.dimension = expect_type_number();
      expect(TokenType::RParen);
      type = std::move(v);
    }
  } else if (same(uv, "NULLABLE")) {
    expect(TokenType::LParen);
    qe::DataType inner = parse_data_type();
    expect(TokenType::RParen);
    type = T::Nullable{std::move(inner)};
  } else if (same(uv, "ANY")) {
    type = match(TokenType::Type) ? T(T::Custom{"ANY TYPE"}) : T(T::Custom{"ANY"});
  } else if (same(uv, "GEOMETRY") || same(uv, "GEOGRAPHY")) {
    auto [subtype, srid] = parse_spatial_type_params();
    if (same(uv, "GEOMETRY")) type = T::Geometry{std::move(subtype), srid};
    else type = T::Geography{std::move(subtype), srid};
  } else if (same(uv, "POINT") || same(uv, "POLYGON") || same(uv, "LINESTRING") || same(uv, "MULTIPOINT") ||
             same(uv, "MULTIPOLYGON") || same(uv, "MULTILINESTRING") || same(uv, "GEOMETRYCOLLECTION")) {
    // POINT SRID 4326 becomes a Geometry with subtype POINT and that number, the same shape that
    // GEOMETRY(Point, 4326) gives.
    qe::Opt<std::uint32_t> srid;
    if (match_identifier_word("srid")) srid = expect_type_number();
    type = T::Geometry{u, srid};
  } else {
    // A name without a branch of its own: listed ones are stored in upper case, others as the user
    // wrote them.
    const std::string name = is_known_type_name(u) ? u : w;
    if (!check(TokenType::LParen)) {
      type = T::Custom{name};
    } else if (is(D::ClickHouse)) {
      skip();
      std::string args = collect_raw_type_args();
      expect(TokenType::RParen);
      type = T::Custom{fmt::format("{}({})", name, args)};
    } else {
      skip();
      std::vector<std::string> items;
      // Starts a new item after each comma and joins the tokens between commas with single spaces:
      // mytype(10 byte,2) is stored as mytype(10 byte, 2). The loop ends at the first closing
      // parenthesis.
      bool starts = true;
      while (!at_end() && !check(TokenType::RParen)) {
        std::string text = advance().text_string();
        if (starts || items.empty()) items.push_back(std::move(text));
        else items.back() = fmt::format("{} {}", items.back(), text);
        starts = false;
        if (match(TokenType::Comma)) starts = true;
      }
      expect(TokenType::RParen);
      std::string joined;
      for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? ", " : "") + items[i];
      type = T::Custom{fmt::format("{}({})", name, joined)};
    }
  }
  if (final_type) return type;
  // The LIST suffixes are taken before COLLATE and array brackets, so a later bracket wraps the
  // whole list type. The loop allows repeats: INT LIST LIST is a list of lists.
  if (is(D::Materialize)) {
    while (check(TokenType::List) || check_identifier_word("list")) {
      skip();
      type = T::List{std::move(type)};
    }
  }
  // Tested here first: most types have neither suffix, and each reader takes and gives back the
  // whole type.
  if (type_suffix_may_follow(*this)) {
    // A collation written as a string (MySQL's COLLATE 'utf8mb4_bin') has no column form and
    // stays with the type.
    const ParserToken* after = peek_at(1);
    const bool column_collation = column_type && check(TokenType::Collate) &&
                                  !(after != nullptr && after->token_type == TokenType::String);
    if (!column_collation && (check(TokenType::Collate) || check_identifier_word("collate")))
      type = parse_data_type_collation(std::move(type));
    // Runs after the collation, so in TEXT COLLATE x [] the array wraps the collated type. When
    // the COLLATE was left to the column, it is still the next token and neither test here
    // matches.
    if (check(TokenType::LBracket) || check_identifier_word("array"))
      type = parse_array_type_suffix(std::move(type));
  }
  if (is(D::ClickHouse)) type = normalize_clickhouse_string_type(std::move(type));
  return type;
}

// Reads the text with the parser's own parse_data_type by lending it another token list for a
// while. Text without tokens gives a Custom type with that text.
qe::DataType Parser::parse_type_from_text(const std::string& text) {
  // A type written inside quotes is read with the default settings, whatever the dialect.
  static const tokens::Tokenizer kDefaultTokenizer(
      std::make_shared<const tokens::TokenizerConfig>(tokens::TokenizerConfig::defaults()));
  // Done before the parser's state is touched, so a failure to tokenize leaves nothing to put
  // back.
  auto result = kDefaultTokenizer.tokenize(text);
  if (!result) fail_with(result.error());
  std::vector<tokens::Token> owned = std::move(*result);
  if (owned.empty()) return T::Custom{text};
  std::vector<ParserToken> list;
  for (tokens::Token& t : owned) {
    ParserToken p;
    p.token_type = t.token_type;
    p.text_value = tokens::ParserTokenText::owned(std::move(t.text));
    p.span = t.span;
    p.comments = std::move(t.comments);
    p.trailing_comments = std::move(t.trailing_comments);
    list.push_back(std::move(p));
  }
  // The order matters: the old tokens are moved out and the position is marked before the new list
  // goes in. The position and split_half describe the old list, so both are reset for the new one.
  std::vector<ParserToken> saved = std::move(tokens);
  const Mark mark = save();
  set_tokens(std::move(list));
  position = 0;
  split_half = false;
  auto put_back = [&] {
    // The tokens go back before the mark, so that the restored position refers to its own list
    // again.
    set_tokens(std::move(saved));
    restore(mark);
  };
  try {
    qe::DataType type = parse_data_type();
    put_back();
    return type;
  } catch (...) {
    // A failed read must also leave the parser on its old tokens, because a caller may catch the
    // error and go on from there.
    put_back();
    throw;
  }
}

// An empty answer means another dialect or a name without an Oracle type here, such as INTEGER,
// and promises that no token was consumed. Once a branch has taken a token it must return a type
// or fail.
std::optional<qe::DataType> Parser::parse_oracle_data_type(const std::string& upper) {
  if (!is(D::Oracle)) return std::nullopt;
  using O = qe::OracleDataType;
  auto oracle = [](O o) { return qe::DataType(T::Oracle{std::move(o)}); };
  // An optional parenthesised number within the setting's bounds.
  auto bounded = [&](std::string_view setting, std::uint32_t minimum,
                     std::uint32_t maximum) -> qe::Opt<std::uint32_t> {
    // No parentheses give no value, which is not the same as 0: TIMESTAMP(0) stores a precision of
    // 0, TIMESTAMP stores none.
    if (!match(TokenType::LParen)) return std::nullopt;
    const std::uint32_t v = check_integer_range(setting, minimum, maximum);
    expect(TokenType::RParen);
    return v;
  };
  auto character = [&](qe::OracleCharacterKind kind) {
    O::Character c;
    c.kind = kind;
    if (match(TokenType::LParen)) {
      c.length = check_integer_range(kOracleCharacterLength, 1, kMaxU32);
      // BYTE and CHAR are read only for these two kinds. After an NCHAR length they are not
      // consumed, so the closing parenthesis is missed and the read fails.
      if (kind == qe::OracleCharacterKind::Char || kind == qe::OracleCharacterKind::VarChar) {
        if (match_word("byte")) c.semantics = qe::OracleLengthSemantics::Byte;
        else if (match_word("char")) c.semantics = qe::OracleLengthSemantics::Char;
      }
      expect(TokenType::RParen);
    }
    return oracle(std::move(c));
  };
  auto words = [&](std::initializer_list<std::string_view> list, std::string_view message) {
    // The words must all be present in the given order; the first one missing raises the message
    // for the whole phrase.
    for (std::string_view w : list)
      if (!match_word(w)) fail(std::string(message));
  };
  if (upper == "NUMBER") {
    O::Number n;
    if (match(TokenType::LParen)) {
      // The star leaves the precision empty, and the writer turns that back into a star when there
      // is a scale: NUMBER(*, 2) survives the round trip, while NUMBER(*) is written as NUMBER.
      if (!match(TokenType::Star))
        n.precision = check_integer_range(kOracleNumberPrecision, 1, 38);
      if (match(TokenType::Comma)) {
        const std::int64_t scale = expect_number();
        // Two limits with separate messages: 3000000000 does not fit 32 bits and fails here, -85
        // fits but is below the lowest scale and fails on the next check. After both, the
        // narrowing cast cannot change the value.
        if (scale < std::numeric_limits<std::int32_t>::min() ||
            scale > std::numeric_limits<std::int32_t>::max())
          fail(std::string(kOracleNumberScaleOutOfRange));
        if (scale < -84 || scale > 127) fail(std::string(kOracleNumberScaleRange));
        n.scale = static_cast<std::int32_t>(scale);
      }
      expect(TokenType::RParen);
    }
    return oracle(std::move(n));
  }
  if (upper == "BINARY_FLOAT") return oracle(O::BinaryFloat{});
  if (upper == "BINARY_DOUBLE") return oracle(O::BinaryDouble{});
  if (upper == "FLOAT") return oracle(O::Float{bounded(kOracleFloatPrecision, 1, 126)});
  if (upper == "CHAR") return character(qe::OracleCharacterKind::Char);
  // Both spellings give the same kind, so an Oracle VARCHAR is written back as VARCHAR2.
  if (upper == "VARCHAR2" || upper == "VARCHAR") return character(qe::OracleCharacterKind::VarChar);
  if (upper == "NCHAR") return character(qe::OracleCharacterKind::NChar);
  if (upper == "NVARCHAR2") {
    O::Character c;
    c.kind = qe::OracleCharacterKind::NVarChar;
    c.length = bounded(kOracleCharacterLength, 1, kMaxU32);
    return oracle(std::move(c));
  }
  if (upper == "DATE") return oracle(O::Date{});
  if (upper == "TIMESTAMP") {
    O::Timestamp ts;
    // The precision is read before the zone words, as in TIMESTAMP(6) WITH LOCAL TIME ZONE.
    // WITHOUT TIME ZONE is checked and consumed but leaves the zone at its default.
    ts.precision = bounded(kOracleTimestampPrecision, 0, 9);
    if (match(TokenType::With)) {
      if (match(TokenType::Local)) {
        words({"TIME", "ZONE"}, kExpectedLocalTimeZone);
        ts.timezone = qe::OracleTimestampZone::WithLocalTimeZone;
      } else {
        words({"TIME", "ZONE"}, kExpectedTimeZone);
        ts.timezone = qe::OracleTimestampZone::WithTimeZone;
      }
    } else if (match_word("WITHOUT")) {
      words({"TIME", "ZONE"}, kExpectedTimeZone);
    }
    return oracle(std::move(ts));
  }
  if (upper == "INTERVAL") {
    // After YEAR or DAY has been consumed the full range is required, so INTERVAL YEAR without TO
    // MONTH is an error and not an empty answer.
    if (match_word("YEAR")) {
      O::IntervalYearToMonth iv;
      iv.year_precision = bounded(kOracleIntervalYearPrecision, 0, 9);
      if (!match(TokenType::To)) fail(std::string(kExpectedToMonth));
      words({"MONTH"}, kExpectedToMonth);
      return oracle(std::move(iv));
    }
    if (match_word("DAY")) {
      O::IntervalDayToSecond iv;
      iv.day_precision = bounded(kOracleIntervalDayPrecision, 0, 9);
      if (!match(TokenType::To)) fail(std::string(kExpectedToSecond));
      words({"SECOND"}, kExpectedToSecond);
      iv.fractional_seconds_precision = bounded(kOracleIntervalSecondPrecision, 0, 9);
      return oracle(std::move(iv));
    }
    // Neither YEAR nor DAY follows and nothing has been taken, so the general INTERVAL branch in
    // parse_data_type can read the type.
    return std::nullopt;
  }
  if (upper == "CLOB") return oracle(O::Clob{false});
  if (upper == "NCLOB") return oracle(O::Clob{true});
  if (upper == "BLOB") return oracle(O::Blob{});
  if (upper == "RAW") return oracle(O::Raw{bounded(kOracleRawLength, 1, kMaxU32)});
  // The match both consumes the word and supplies the flag: LONG RAW stores true, plain LONG
  // false.
  if (upper == "LONG") return oracle(O::Long{match_word("raw")});
  if (upper == "ROWID") return oracle(O::RowId{});
  return std::nullopt;
}

}  // namespace quilm_sql::parser
