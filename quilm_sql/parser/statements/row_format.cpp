// Hive ROW FORMAT: a serializer class with its properties, or the delimiters of text rows.
#include <utility>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

// The cursor must be past ROW FORMAT. SERDE selects the class form; everything else takes the
// delimited form.
qe::Expression Parser::parse_row_format() {
  if (check_word("SERDE")) {
    skip();
    qe::RowFormatSerdeProperty serde;
    std::optional<qe::Expression> name = parse_string();
    serde.this_ = name ? std::move(*name) : qe::Expression();
    if (std::optional<qe::Expression> props = parse_serde_properties())
      serde.serde_properties = std::move(*props);
    return qe::Expression::make(qe::Kind::RowFormatSerdeProperty, std::move(serde));
  }
  // The result is not tested: without the word the delimited node is still built, with whatever
  // clauses follow.
  match_word("DELIMITED");
  qe::RowFormatDelimitedProperty delimited;
  // Each clause at most once and in this order; a phrase whose string is missing stays
  // consumed and leaves its part absent.
  auto clause = [&](std::initializer_list<std::string_view> phrase, qe::Opt<qe::Expression>& part) {
    // False means only that the phrase is absent. A phrase without its string still returns true,
    // so ESCAPED BY is tried after it.
    if (!match_words(phrase)) return false;
    if (std::optional<qe::Expression> text = parse_string()) part = std::move(*text);
    return true;
  };
  // ESCAPED BY belongs to the FIELDS clause and is not looked for without it.
  if (clause({"FIELDS", "TERMINATED", "BY"}, delimited.fields))
    clause({"ESCAPED", "BY"}, delimited.escaped);
  clause({"COLLECTION", "ITEMS", "TERMINATED", "BY"}, delimited.collection_items);
  clause({"MAP", "KEYS", "TERMINATED", "BY"}, delimited.map_keys);
  clause({"LINES", "TERMINATED", "BY"}, delimited.lines);
  clause({"NULL", "DEFINED", "AS"}, delimited.null);
  if (std::optional<qe::Expression> props = parse_serde_properties())
    delimited.serde = std::move(*props);
  return qe::Expression::make(qe::Kind::RowFormatDelimitedProperty, std::move(delimited));
}

std::optional<qe::Expression> Parser::parse_serde_properties() {
  // WITH may open some other clause, so it is given back unless SERDEPROPERTIES follows.
  Mark before = save();
  bool with = match_word("WITH");
  if (!check(TokenType::SerdeProperties)) {
    restore(before);
    return std::nullopt;
  }
  skip();
  qe::SerdeProperties props;
  if (match(TokenType::LParen)) {
    // Testing for `)` before each item admits an empty list and a comma before the closing
    // parenthesis.
    while (!check(TokenType::RParen)) {
      qe::Expression key = parse_primary();
      // `'k' = 'v'` becomes one Eq node with the key on the left; a key without `=` is stored
      // alone.
      if (match(TokenType::Eq)) {
        qe::BinaryOp eq;
        eq.left = std::move(key);
        eq.right = parse_primary();
        key = qe::Expression::make(qe::Kind::Eq, std::move(eq));
      }
      props.expressions.push_back(std::move(key));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  // `with_` is set only when WITH was written, which keeps the two spellings apart in the tree.
  if (with) {
    qe::BooleanLiteral b;
    b.value = true;
    props.with_ = qe::Expression::make(qe::Kind::Boolean, std::move(b));
  }
  return qe::Expression::make(qe::Kind::SerdeProperties, std::move(props));
}

}  // namespace quilm_sql::parser
