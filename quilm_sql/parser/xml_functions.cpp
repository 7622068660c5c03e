// The SQL/XML calls whose arguments have a grammar of their own: XMLPARSE, XMLSERIALIZE, XMLPI,
// XMLROOT, XMLEXISTS and XMLFOREST. Each is a call of its name as written whose arguments are
// the values it reads, so qualification and lineage see every column; the keywords that choose
// how a value is read are `Var` arguments in the order written (XMLPARSE(CONTENT x) is
// XMLPARSE(CONTENT, x)), and XMLROOT's VERSION and STANDALONE are key-value options.
#include <utility>

#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/typed_functions.h"

namespace quilm_sql::parser::typed {

namespace {

bool at_word(const Parser& p, std::string_view word) {
  return !p.at_end() && !is_string_like(p.peek().token_type) &&
         equals_ignore_case(p.peek().text(), word);
}

// DOCUMENT or CONTENT, the kind of value that XMLPARSE and XMLSERIALIZE read.
qe::Expression document_or_content(Parser& p) {
  if (!at_word(p, "DOCUMENT") && !at_word(p, "CONTENT"))
    p.fail(std::string(call_form_messages::kExpectedDocumentOrContent));
  return var_node(ascii_upper(p.advance_text()));
}

qe::Expression key_value(std::string key, std::optional<qe::Expression> value) {
  qe::XMLKeyValueOption o;
  o.this_ = var_node(std::move(key));
  if (value) o.expression = std::move(*value);
  return qe::Expression::make(qe::Kind::XMLKeyValueOption, std::move(o));
}

// `NO VALUE` here (consumed), for XMLROOT's options.
bool no_value(Parser& p) {
  if (!p.check(TokenType::No) && !at_word(p, "NO")) return false;
  const ParserToken* v = p.peek_at(1);
  if (v == nullptr || is_string_like(v->token_type) || !equals_ignore_case(v->text(), "VALUE"))
    return false;
  p.skip();
  p.skip();
  return true;
}

}  // namespace

// XMLPARSE({DOCUMENT | CONTENT} value [{PRESERVE | STRIP} WHITESPACE])
qe::Expression read_XmlParse(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  args.push_back(document_or_content(p));
  args.push_back(p.parse_expression());
  if ((at_word(p, "PRESERVE") || at_word(p, "STRIP")) && p.peek_at(1) != nullptr &&
      equals_ignore_case(p.peek_at(1)->text(), "WHITESPACE")) {
    std::string option = ascii_upper(p.advance_text());
    p.skip();
    args.push_back(var_node(option + " WHITESPACE"));
  }
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

// XMLSERIALIZE({DOCUMENT | CONTENT} value AS type [[NO] INDENT]): the type is a `DataType`
// argument.
qe::Expression read_XmlSerialize(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  args.push_back(document_or_content(p));
  args.push_back(p.parse_expression());
  if (p.match(TokenType::As))
    args.push_back(qe::Expression::make(qe::Kind::DataType, p.parse_data_type()));
  if (at_word(p, "NO") && p.peek_at(1) != nullptr &&
      equals_ignore_case(p.peek_at(1)->text(), "INDENT")) {
    p.skip();
    p.skip();
    args.push_back(var_node("NO INDENT"));
  } else if (p.match_word("INDENT")) {
    args.push_back(var_node("INDENT"));
  }
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

// XMLPI(NAME target [, content]): the target is an identifier argument.
qe::Expression read_XmlPi(Parser& p, const Call& c) {
  if (!p.match_word("NAME")) p.fail(std::string(call_form_messages::kExpectedXmlName));
  const bool quoted = p.check(TokenType::QuotedIdentifier);
  if (p.at_end() || (is_string_like(p.peek().token_type) && !quoted) ||
      p.check(TokenType::Comma) || p.check(TokenType::RParen))
    p.fail(std::string(call_form_messages::kExpectedXmlName));
  std::vector<qe::Expression> args;
  args.push_back(identifier_node(p.advance_text(), quoted));
  if (p.match(TokenType::Comma)) args.push_back(p.parse_expression());
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

// XMLROOT(value, VERSION {text | NO VALUE} [, STANDALONE {YES | NO | NO VALUE}]): NO VALUE is an
// option without a value.
qe::Expression read_XmlRoot(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  args.push_back(p.parse_expression());
  p.expect(TokenType::Comma);
  if (!p.match_word("VERSION")) p.fail(std::string(call_form_messages::kExpectedXmlVersion));
  std::optional<qe::Expression> version;
  if (!no_value(p)) version = p.parse_expression();
  args.push_back(key_value("VERSION", std::move(version)));
  if (p.match(TokenType::Comma)) {
    if (!p.match_word("STANDALONE"))
      p.fail(std::string(call_form_messages::kExpectedXmlStandalone));
    std::optional<qe::Expression> standalone;
    if (!no_value(p)) {
      if (!at_word(p, "YES") && !at_word(p, "NO"))
        p.fail(std::string(call_form_messages::kExpectedXmlStandalone));
      standalone = var_node(ascii_upper(p.advance_text()));
    }
    args.push_back(key_value("STANDALONE", std::move(standalone)));
  }
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

// XMLEXISTS(xpath PASSING [BY {REF | VALUE}] value [BY {REF | VALUE}]): the mechanism words
// change nothing the query makes and are read over.
qe::Expression read_XmlExists(Parser& p, const Call& c) {
  auto mechanism = [&] {
    if (p.check(TokenType::By) || at_word(p, "BY")) {
      const ParserToken* m = p.peek_at(1);
      if (m != nullptr && (equals_ignore_case(m->text(), "REF") ||
                           equals_ignore_case(m->text(), "VALUE"))) {
        p.skip();
        p.skip();
      }
    }
  };
  std::vector<qe::Expression> args;
  args.push_back(p.parse_bitwise_or());
  if (!p.match_word("PASSING")) p.fail(std::string(call_form_messages::kExpectedPassing));
  mechanism();
  args.push_back(p.parse_bitwise_or());
  mechanism();
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

}  // namespace quilm_sql::parser::typed
