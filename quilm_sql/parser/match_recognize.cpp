// MATCH_RECOGNIZE after a table: its sub-clauses in their fixed order, the pattern kept as
// normalised text and the DEFINE list as (variable, condition) pairs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

// Takes over the table already read as source and expects to stand on the introducing word, which
// is skipped unchecked. Each sub-clause is optional and tested once, in order. One that comes too
// late is not picked up by an earlier test and ends at the check for the closing parenthesis.
qe::Expression Parser::parse_match_recognize(qe::Expression source) {
  skip();
  expect(TokenType::LParen);
  qe::MatchRecognize m;
  m.this_ = std::move(source);
  // Both words are checked before either is consumed, so a lone PARTITION is left in place.
  if (check(TokenType::Partition) && check_next(TokenType::By)) {
    skip();
    skip();
    m.partition_by = parse_expression_list();
  }
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    m.order_by = parse_ordered(false).expressions;
  }
  if (match(TokenType::Measures)) {
    std::vector<qe::MatchRecognizeMeasure> measures;
    // The body runs before the first comma test, so MEASURES needs at least one expression.
    do {
      qe::MatchRecognizeMeasure measure;
      if (match(TokenType::Final)) measure.window_frame = qe::MeasureSemantics::Final;
      else if (match(TokenType::Running)) measure.window_frame = qe::MeasureSemantics::Running;
      qe::Expression e = parse_expression();
      if (match(TokenType::As)) {
        // The alias wraps the expression before it is stored, so the measure holds a single tree
        // with the name on the outside. FINAL or RUNNING stays beside that tree, not in it.
        qe::Alias a;
        a.this_ = std::move(e);
        a.alias = qe::make_identifier(expect_identifier_text());
        e = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
      measure.this_ = std::move(e);
      measures.push_back(std::move(measure));
    } while (match(TokenType::Comma));
    m.measures = std::move(measures);
  }
  // The match calls passed as arguments run first and consume their token on success; require only
  // judges the result. Where two are joined by &&, the second is not tried once the first has
  // failed.
  auto require = [&](bool ok, std::string_view message) {
    if (!ok) fail(std::string(message));
  };
  if (match_word("ONE")) {
    require(match(TokenType::Row), "Expected ROW after ONE");
    require(match_word("PER"), "Expected PER after ONE ROW");
    require(match(TokenType::Match), "Expected MATCH after ONE ROW PER");
    m.rows = qe::RowsPerMatch::OneRowPerMatch;
  } else if (match(TokenType::All)) {
    require(match(TokenType::Rows), "Expected ROWS after ALL");
    require(match_word("PER"), "Expected PER after ALL ROWS");
    require(match(TokenType::Match), "Expected MATCH after ALL ROWS PER");
    // This is the value for ALL ROWS PER MATCH on its own; a SHOW, OMIT or WITH suffix then
    // replaces it.
    m.rows = qe::RowsPerMatch::AllRowsPerMatch;
    if (match_word("SHOW")) {
      require(match_word("EMPTY") && match_word("MATCHES"), "Expected EMPTY MATCHES after SHOW");
      m.rows = qe::RowsPerMatch::AllRowsPerMatchShowEmptyMatches;
    } else if (match_word("OMIT")) {
      require(match_word("EMPTY") && match_word("MATCHES"), "Expected EMPTY MATCHES after OMIT");
      m.rows = qe::RowsPerMatch::AllRowsPerMatchOmitEmptyMatches;
    } else if (match(TokenType::With)) {
      require(match_word("UNMATCHED") && match(TokenType::Rows),
              "Expected UNMATCHED ROWS after WITH");
      m.rows = qe::RowsPerMatch::AllRowsPerMatchWithUnmatchedRows;
    }
  }
  if (match(TokenType::After)) {
    require(match(TokenType::Match), "Expected MATCH after AFTER");
    require(match_word("SKIP"), "Expected SKIP after AFTER MATCH");
    if (match_word("PAST")) {
      require(match(TokenType::Last) && match(TokenType::Row), "Expected LAST ROW after PAST");
      m.after = qe::AfterMatchSkip{qe::AfterMatchSkip::PastLastRow{}};
    } else if (match(TokenType::To)) {
      constexpr std::string_view kAfterTo = "Expected NEXT ROW, FIRST x, or LAST x after TO";
      if (match_word("NEXT")) {
        require(match(TokenType::Row), "Expected ROW after NEXT");
        m.after = qe::AfterMatchSkip{qe::AfterMatchSkip::ToNextRow{}};
      } else if (match(TokenType::Last)) {
        // TO LAST and TO FIRST must name a pattern variable, unlike PAST LAST ROW and TO NEXT ROW,
        // which take none.
        m.after = qe::AfterMatchSkip{
            qe::AfterMatchSkip::ToLast{qe::make_identifier(expect_identifier_text())}};
      } else if (match(TokenType::First)) {
        m.after = qe::AfterMatchSkip{
            qe::AfterMatchSkip::ToFirst{qe::make_identifier(expect_identifier_text())}};
      } else {
        fail(std::string(kAfterTo));
      }
    } else {
      fail("Expected PAST LAST ROW or TO ... after AFTER MATCH SKIP");
    }
  }
  if (match(TokenType::Pattern)) m.pattern = parse_match_recognize_pattern();
  // SUBSET has no place in the tree yet: refused by name rather than dropped.
  if (check_word("SUBSET"))
    fail(fmt::format(fmt::runtime(messages::kNotYetParsed), "MATCH_RECOGNIZE SUBSET"));
  if (match(TokenType::Define)) {
    std::vector<qe::Pair_Identifier_Expr> define;
    // At least one pair must follow DEFINE. Each condition has to end before the comma, since that
    // comma is what starts the next pair.
    do {
      qe::Identifier name = qe::make_identifier(expect_identifier_text());
      expect(TokenType::As);
      define.push_back({std::move(name), parse_expression()});
    } while (match(TokenType::Comma));
    m.define = std::move(define);
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::MatchRecognize, std::move(m));
}

// Rebuilds the pattern from its tokens, without the outer parentheses and with spacing set by
// rule, not by the input. For example, ( A ( B | C ) * ) becomes A(B | C)*.
std::string Parser::parse_match_recognize_pattern() {
  expect(TokenType::LParen);
  std::string text;
  // Starts at 1 for the parenthesis just consumed. The one that brings it to 0 ends the pattern
  // and is not written; inner ones are kept as text.
  std::size_t depth = 1;
  std::size_t braces = 0;
  while (true) {
    if (at_end()) fail(std::string(messages::kUnclosedPattern));
    const ParserToken& t = peek();
    if (t.token_type == TokenType::LParen) ++depth;
    if (t.token_type == TokenType::RParen && --depth == 0) {
      skip();
      return text;
    }
    std::string_view piece = t.text();
    // Quantifiers, closing marks and commas follow their operand directly; inside braces (a
    // `{n,m}` bound, a `{- x -}` exclusion) only the words stand apart from the dashes, so the
    // text reads back as the same pattern.
    const char last = text.empty() ? '(' : text.back();
    auto word_char = [](char c) {
      // Bytes from 0x80 up count as word characters, so a name that starts or ends with a
      // non-ASCII UTF-8 letter is spaced like any other.
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
             c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    bool space;
    if (braces > 0 && piece != "{") {
      // For {- A -} the first dash follows a brace and gets no space, A follows a dash and gets
      // one, and the second dash follows a word and gets one. In {2,5} neither case holds, so it
      // stays closed up.
      space = (piece == "-" && word_char(last)) ||
              (last == '-' && !piece.empty() && word_char(piece.front()));
    } else {
      bool tight = piece == "(" || piece == ")" || piece == "*" || piece == "+" ||
                   piece == "?" || piece == "," || (!piece.empty() && piece.front() == '{');
      space = !tight && last != '(' && last != ' ';
    }
    // The count changes only after the spacing is chosen, so an opening brace is spaced by the
    // outer rule and its closing brace by the inner one.
    if (piece == "{") ++braces;
    if (piece == "}" && braces > 0) --braces;
    if (space) text += ' ';
    text += piece;
    skip();
  }
}

}  // namespace quilm_sql::parser
