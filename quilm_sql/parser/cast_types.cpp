// The type reader after `::` (and of typed JSON paths and primaries): its own vocabulary, every
// other name by the bare-name lookup; and the words `parse_types` takes right after `::`.
#include <fmt/format.h>

#include <utility>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
using T = qe::DataType;
// In these dialects a type may be followed by a bracket or the word ARRAY; in the others such a
// suffix stays unread for the caller.
constexpr DialectSet kArraySuffixDialects{D::PostgreSQL, D::DuckDB, D::Redshift};

}  // namespace

// Nested element, key and value types come back through this entry, so each level gets its own
// stack check and nesting step. The body returns from several places, and the step ends with this
// function whichever of them is taken.
qe::DataType Parser::parse_cast_target_type() {
  check_stack_room(*this);
  NestingStep step(*this);
  return parse_cast_target_body();
}

// Reads one type name, picks a branch by its upper-case spelling, then tries the suffixes in a
// fixed order: LIST, collation, array. Branches that return early skip those suffixes, so a new
// type that may carry one has to assign `type` and fall through.
qe::DataType Parser::parse_cast_target_body() {
  // Noted before the name is taken, because the text alone no longer tells whether it was quoted.
  const bool quoted = !at_end() && peek().token_type == TokenType::QuotedIdentifier;
  std::string name = expect_identifier_or_keyword_text();
  if (quoted) {
    // A quoted name bypasses the keyword branches below. It is looked up without quotes, and when
    // the lookup knows no such type the quotes go back on, so `"MyType"` becomes Custom with the
    // quotes inside its name. No suffix is read after it.
    qe::DataType t = data_type_from_name(name);
    if (!t.is<T::Custom>()) return t;
    return T::Custom{"\"" + name + "\""};
  }
  const std::string u = ascii_upper(name);
  // The Oracle reader gets the name ahead of the general branches. When it answers, a collation is
  // the one suffix still read.
  if (std::optional<qe::DataType> oracle = parse_oracle_data_type(u))
    return parse_data_type_collation(std::move(*oracle));
  // Both words are optional here, so the callers decide on the zone from WITH or WITHOUT alone.
  auto zone_words = [&] {
    match_word("time");
    match_word("zone");
  };
  auto length = [&] { return parse_optional_length(false); };
  // A placeholder: each branch below either assigns `type` or returns.
  qe::DataType type = T::Unknown{};
  // Four spellings meet here: brackets with an arrow between key and value, angle brackets,
  // parentheses, and the bare word, which stays a Custom name. The first three build the same Map
  // node, so the spelling is not kept.
  if (u == "MAP") {
    if (match(TokenType::LBracket)) {
      qe::DataType k = parse_cast_target_type();
      expect(TokenType::FArrow);
      qe::DataType v = parse_cast_target_type();
      expect(TokenType::RBracket);
      type = T::Map{std::move(k), std::move(v)};
    } else if (match(TokenType::Lt)) {
      // Inside angle brackets the members are read by parse_data_type, while the bracket and
      // parenthesis forms recurse into this reader.
      qe::DataType k = parse_data_type();
      expect(TokenType::Comma);
      qe::DataType v = parse_data_type();
      // Not a plain expect of `>`: in `MAP<INT, ARRAY<INT>>` the two closing angles can arrive as
      // a single `>>` token.
      expect_closing_angle();
      type = T::Map{std::move(k), std::move(v)};
    } else if (match(TokenType::LParen)) {
      qe::DataType k = parse_cast_target_type();
      expect(TokenType::Comma);
      qe::DataType v = parse_cast_target_type();
      expect(TokenType::RParen);
      type = T::Map{std::move(k), std::move(v)};
    } else {
      type = T::Custom{"MAP"};
    }
  } else if (u == "ROW" || u == "RECORD" || u == "STRUCT") {
    // All three words take a parenthesised field list, but angle brackets belong to STRUCT alone.
    // The flag on the Struct records which brackets were used, not the word: `ROW(a INT)` and
    // `STRUCT(a INT)` give equal nodes.
    if (match(TokenType::LParen)) {
      std::vector<qe::StructField> fields = parse_struct_field_list(true);
      expect(TokenType::RParen);
      type = T::Struct{std::move(fields), true};
    } else if (u == "STRUCT" && match(TokenType::Lt)) {
      std::vector<qe::StructField> fields = parse_struct_field_list(false);
      expect_closing_angle();
      type = T::Struct{std::move(fields), false};
    } else {
      type = T::Custom{u};
    }
  } else if (u == "ARRAY") {
    if (match(TokenType::LParen)) {
      qe::DataType e = parse_cast_target_type();
      expect(TokenType::RParen);
      type = T::Array{std::move(e), {}};
    } else if (match(TokenType::Lt)) {
      qe::DataType e = parse_data_type();
      expect_closing_angle();
      type = T::Array{std::move(e), {}};
    } else {
      type = T::Custom{"ARRAY"};
    }
  } else if (u == "NULLABLE") {
    // The inner type is mandatory, so a bare NULLABLE fails at the missing parenthesis.
    expect(TokenType::LParen);
    qe::DataType inner = parse_cast_target_type();
    expect(TokenType::RParen);
    type = T::Nullable{std::move(inner)};
  } else if (u == "INT" || u == "INTEGER") {
    // The flag keeps the longer spelling: `INTEGER` gives no length and true, `INT(11)` gives 11
    // and false.
    type = T::Int{length(), u == "INTEGER"};
  } else if (u == "TINYINT") {
    type = T::TinyInt{length()};
  } else if (u == "SMALLINT") {
    type = T::SmallInt{length()};
  } else if (u == "BIGINT") {
    type = T::BigInt{length()};
  } else if (u == "BINARY") {
    type = T::Binary{length()};
  } else if (u == "DECIMAL" || u == "NUMERIC" || u == "NUMBER") {
    // The three spellings share one node, and which of them was written is not kept.
    auto [p, s] = parse_precision_scale();
    type = T::Decimal{p, s};
  } else if (u == "FLOAT" || u == "REAL" || u == "BINARY_FLOAT") {
    auto [p, s] = parse_precision_scale();
    // REAL is marked by the flag; BINARY_FLOAT ends up the same as FLOAT.
    type = T::Float{p, s, u == "REAL"};
  } else if (u == "DOUBLE") {
    // PRECISION may be left out, so DOUBLE and DOUBLE PRECISION build the same node.
    match_word("precision");
    auto [p, s] = parse_precision_scale();
    type = T::Double{p, s};
  } else if (u == "BINARY_DOUBLE") {
    type = T::Double{};
  } else if (u == "CHAR" || u == "CHARACTER" || u == "BPCHAR" || u == "NCHAR") {
    // The national forms are carried as Custom names with the length written into the text: `NCHAR
    // VARYING(20)` becomes Custom `NVARCHAR(20)`, whereas `CHAR VARYING(20)` becomes VarChar with
    // length 20.
    const bool national = u == "NCHAR";
    if (match_identifier_word("varying")) {
      qe::Opt<std::uint32_t> n = length();
      type = national ? T(T::Custom{n ? fmt::format("NVARCHAR({})", *n) : "NVARCHAR"})
                      : T(T::VarChar{n, false});
    } else if (check(TokenType::LParen)) {
      qe::Opt<std::uint32_t> n = length();
      type = national ? T(T::Custom{fmt::format("NCHAR({})", *n)}) : T(T::Char{n});
    } else {
      if (match_identifier_word("character") && match(TokenType::Set))
        return T::CharacterSet{expect_identifier_or_keyword_text()};
      type = national ? T(T::Custom{"NCHAR"}) : T(T::Char{});
    }
  } else if (u == "VARCHAR" || u == "NVARCHAR") {
    const bool national = u == "NVARCHAR";
    // Empty parentheses mean no length: `VARCHAR()` gives the same type as `VARCHAR`.
    if (check(TokenType::LParen) && check_next(TokenType::RParen)) {
      skip();
      skip();
      type = national ? T(T::Custom{"NVARCHAR"}) : T(T::VarChar{});
    } else if (check(TokenType::LParen) && peek_at(1) != nullptr &&
               is_name_kind(peek_at(1)->token_type) &&
               equals_ignore_case(peek_at(1)->text(), "max")) {
      // MAX was recognised by lookahead with nothing consumed, so a numeric length still reaches
      // the length reader below with its parenthesis in place. These two skips take the
      // parenthesis and the word.
      skip();
      skip();
      expect(TokenType::RParen);
      type = T::Custom{national ? "NVARCHAR(MAX)" : "VARCHAR(MAX)"};
    } else {
      qe::Opt<std::uint32_t> n = length();
      type = national ? (n ? T(T::Custom{fmt::format("NVARCHAR({})", *n)}) : T(T::Custom{"NVARCHAR"}))
                      : T(T::VarChar{n, false});
    }
  } else if (u == "BIT" || u == "VARBIT") {
    // `bit(3)`, `bit varying(8)`, `varbit(8)`: the length is the type's own, as in a column's.
    const bool varying = u == "VARBIT" || match_word("varying");
    qe::Opt<std::uint32_t> n = length();
    type = varying ? T(T::VarBit{n}) : T(T::Bit{n});
  } else if (u == "VARBINARY") {
    if (check(TokenType::LParen) && peek_at(1) != nullptr && is_name_kind(peek_at(1)->token_type) &&
        equals_ignore_case(peek_at(1)->text(), "max")) {
      skip();
      skip();
      expect(TokenType::RParen);
      type = T::Custom{"VARBINARY(MAX)"};
    } else {
      type = T::VarBinary{parse_optional_length(true)};
    }
  } else if (u == "TIME") {
    // The precision stands before the zone words: `TIME(3) WITH TIME ZONE` gives 3 and true, the
    // same node as `TIMETZ(3)`. WITHOUT TIME ZONE adds nothing to a bare TIME.
    qe::Opt<std::uint32_t> p = length();
    bool tz = false;
    if (match(TokenType::With)) {
      zone_words();
      tz = true;
    } else if (match_word("without")) {
      zone_words();
    }
    type = T::Time{p, tz};
  } else if (u == "TIMETZ") {
    type = T::Time{length(), true};
  } else if (u == "TIMESTAMP") {
    qe::Opt<std::uint32_t> p = length();
    if (match(TokenType::With)) {
      if (match(TokenType::Local)) {
        zone_words();
        type = T::Custom{"TIMESTAMPLTZ"};
      } else {
        zone_words();
        type = T::Timestamp{p, true};
      }
    } else {
      // WITHOUT TIME ZONE is read and dropped, since a plain TIMESTAMP already has a false zone
      // flag.
      if (match_word("without")) zone_words();
      type = T::Timestamp{p, false};
    }
  } else if (u == "TIMESTAMPTZ" || u == "TIMESTAMP_TZ") {
    type = T::Timestamp{length(), true};
  } else if (u == "TIMESTAMPLTZ" || u == "TIMESTAMP_LTZ") {
    qe::Opt<std::uint32_t> p = length();
    // Both spellings fold into the one without the underscore: `TIMESTAMP_LTZ(6)` becomes Custom
    // `TIMESTAMPLTZ(6)`.
    type = T::Custom{p ? fmt::format("TIMESTAMPLTZ({})", *p) : std::string("TIMESTAMPLTZ")};
  } else if (u == "TIMESTAMPNTZ" || u == "TIMESTAMP_NTZ") {
    qe::Opt<std::uint32_t> p = length();
    // Kept as a name rather than as Timestamp with a false flag, so an explicit NTZ stays distinct
    // from a plain TIMESTAMP.
    type = T::Custom{p ? fmt::format("TIMESTAMPNTZ({})", *p) : std::string("TIMESTAMPNTZ")};
  } else if (u == "INTERVAL" && check(TokenType::LParen) && peek_at(1) != nullptr &&
             peek_at(1)->token_type == TokenType::Number) {
    // PostgreSQL's interval(p): the precision of its seconds, kept in the type's name.
    skip();
    const std::uint32_t p = expect_type_number();
    expect(TokenType::RParen);
    type = T::Custom{fmt::format("INTERVAL({})", p)};
  } else if (u == "INTERVAL") {
    T::Interval iv;
    // Only a unit's name is the type's field: any other word after it (IN, BETWEEN, UNION, an
    // alias) is the expression's or the query's.
    if (!at_end() && !split_half && !is_string_like(peek().token_type) &&
        is_interval_field_word(peek().text()))
      iv.unit = ascii_upper(advance_text());
    // `INTERVAL DAY TO SECOND` ends with unit DAY and to SECOND, both in upper case whatever the
    // input had.
    if (match(TokenType::To) && !at_end() && (is_name_kind(peek().token_type) || check_keyword()))
      iv.to = ascii_upper(advance_text());
    type = std::move(iv);
  } else if (u == "SIGNED" || u == "UNSIGNED") {
    // `SIGNED INTEGER`, `SIGNED INT` and `SIGNED` all become Custom `SIGNED`.
    if (check_word("integer") || check_word("int")) skip();
    type = T::Custom{u};
  } else if (u == "VECTOR") {
    // The arguments come in two orders, told apart by the first token inside the parentheses. A
    // number means dimension first with an optional element type, as in `VECTOR(3, F32)`; anything
    // else is read as the element type, and then the dimension must follow, as in `VECTOR(FLOAT,
    // 3)`.
    if (!match(TokenType::LParen)) {
      type = T::Custom{"VECTOR"};
    } else if (!at_end() && peek().token_type == TokenType::Number) {
      T::Vector v;
      v.dimension = expect_type_number();
      if (match(TokenType::Comma)) {
        std::string e = expect_identifier_or_keyword_text();
        // The codes compare without regard to case, so `i8` also gives TinyInt. An unlisted word
        // keeps its own spelling in a Custom type.
        const std::string n = ascii_upper(e);
        if (n == "I8") v.element_type = T(T::TinyInt{});
        else if (n == "I16") v.element_type = T(T::SmallInt{});
        else if (n == "I32") v.element_type = T(T::Int{});
        else if (n == "I64") v.element_type = T(T::BigInt{});
        else if (n == "F32") v.element_type = T(T::Float{});
        else if (n == "F64") v.element_type = T(T::Double{});
        else v.element_type = T(T::Custom{std::move(e)});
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
  } else if (is(D::DuckDB) && (u == "UNION" || u == "TUPLE" || u == "ENUM") &&
             check(TokenType::LParen)) {
    // The parenthesis was tested but not taken, because the composite reader expects it itself.
    // Without one, these words fall through to the name lookup below.
    type = parse_duckdb_composite_type(u);
  } else {
    // Custom is the lookup's answer for a name it does not know, which is why the steps below test
    // for it before reading more of the name.
    type = data_type_from_name(name);
    const bool custom_like = type.is<T::Custom>() || type.is<T::Json>() || type.is<T::JsonB>();
    if (is(D::ClickHouse) && custom_like && match(TokenType::LParen)) {
      // With Json and JsonB ruled out, `custom_like` leaves Custom as the sole case, so get_if
      // cannot return null in the last arm.
      const std::string base = type.is<T::Json>()    ? "JSON"
                               : type.is<T::JsonB>() ? "JSONB"
                                                     : type.get_if<T::Custom>()->name;
      // The arguments are not parsed as types; their text becomes part of the Custom name.
      std::string args = collect_raw_type_args();
      expect(TokenType::RParen);
      type = T::Custom{fmt::format("{}({})", base, args)};
    } else if (type.is<T::Custom>() && check(TokenType::Dot)) {
      // A qualified name such as `app.Mood` is joined into one Custom name in its written case. A
      // name the lookup knows does not enter this loop, and its dot stays unread.
      std::string dotted = name;
      while (match(TokenType::Dot)) dotted = fmt::format("{}.{}", dotted, advance().text_string());
      type = T::Custom{std::move(dotted)};
    } else if (is(D::DuckDB) && match(TokenType::LParen)) {
      // Any DuckDB type takes modifiers in parentheses (`GEOMETRY('OGC:CRS84')`, `BIT(10)`).
      std::string args = collect_raw_type_args();
      expect(TokenType::RParen);
      // The name goes in upper case here, unlike in the ClickHouse form above, which uses the name
      // the lookup gave.
      type = T::Custom{fmt::format("{}({})", u, args)};
    }
  }
  if (is(D::Materialize)) {
    // LIST is a postfix and may repeat, each one wrapping what came before: `INT LIST LIST`
    // becomes a List of a List of Int.
    while (check(TokenType::List) || check_identifier_word("list")) {
      skip();
      type = T::List{std::move(type)};
    }
  }
  // Tested here first, as in parse_data_type: most types have neither suffix.
  if (check(TokenType::Collate) || check_identifier_word("collate"))
    type = parse_data_type_collation(std::move(type));
  // Comes after the collation, so that in `TEXT COLLATE x []` the collation belongs to the element
  // and the array wraps the collated type.
  if (is(kArraySuffixDialects) && (check(TokenType::LBracket) || check_identifier_word("array")))
    type = parse_array_type_suffix(std::move(type));
  return type;
}

// Takes the opening parenthesis; neither this method nor its caller above takes the closing one,
// so each body reader has to. Any word but UNION and ENUM is read as a tuple, so callers must pass
// one of the three.
qe::DataType Parser::parse_duckdb_composite_type(std::string_view upper) {
  expect(TokenType::LParen);
  if (upper == "UNION") return parse_union_type_body();
  if (upper == "ENUM") return parse_enum_type_body();
  return parse_tuple_type_body();
}

// An empty result does not mean that nothing was consumed: the time zone words are skipped and
// still give nullopt. The one case with a value is the `SYSUDTLIB.` prefix, which is dropped and
// answered with an identifier of empty name.
std::optional<qe::Expression> Parser::parse_types() {
  auto word_at = [&](std::size_t i, std::string_view w) {
    const ParserToken* t = peek_at(i);
    return t != nullptr && !is_string_like(t->token_type) && equals_ignore_case(t->text(), w);
  };
  // The cursor is on the second half of a `>>`, where none of these words can begin.
  if (split_half) return std::nullopt;
  if (word_at(0, "sysudtlib") && peek_at(1) != nullptr && peek_at(1)->text() == ".") {
    skip();
    skip();
    return identifier_node("");
  }
  // All the words are tested before the first skip, so a WITH that starts something else stays for
  // the caller.
  if (word_at(0, "with") && word_at(1, "time") && word_at(2, "zone")) {
    skip();
    skip();
    skip();
    return std::nullopt;
  }
  if (word_at(0, "with") && word_at(1, "local") && word_at(2, "time") && word_at(3, "zone")) {
    for (int i = 0; i < 4; ++i) skip();
  }
  return std::nullopt;
}

}  // namespace quilm_sql::parser
