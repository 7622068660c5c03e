// The dialect front door: a dialect's handle with its shared tokenizer settings, dialect names
// from text, and the preparation of a parse (size check and tokens with their statistics).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/tokenizer.h"
#include "quilm_sql/tokens/tokenizer_config.h"

namespace quilm_sql::dialects {

inline constexpr std::string_view kUnknownDialectText = "Unknown dialect: {}";
inline constexpr std::string_view kExpectedOneStatementText = "Expected 1 statement, found {}";

// The dialect named by `text` (ASCII case ignored, the empty text is Generic), else
// Error::Parse "Unknown dialect: {}" with the text as given and no position.
base::Result<DialectType, Error> parse_dialect_type(std::string_view text);

// Error::Parse "Expected 1 statement, found {}" for parse_one.
Error expected_one_statement(std::size_t found);

// Everything a parser starts from: produced by Dialect::prepare_parse.
struct ParseInput {
  DialectType dialect = DialectType::Generic;
  guard::ParseLimits limits;
  std::vector<tokens::ParserToken> tokens;
  guard::TokenScan scan;
  tokens::SharedSource source;
  std::vector<std::uint32_t> char_starts;  // see tokens::ParserTokens
  // The source is all ASCII (positions count bytes): the scan tested it before it began, and
  // the parser's first source cut would test it again over the whole text.
  bool ascii = false;
};

class Dialect {
 public:
  // The handle of a dialect. Its settings are built on the first call for that dialect (once,
  // concurrent first callers wait) and shared read-only afterwards, for the rest of the process.
  static Dialect get(DialectType dialect);

  const std::shared_ptr<const tokens::TokenizerConfig>& config() const {
    return tokenizer_->config();
  }
  DialectType dialect() const { return dialect_; }
  // A tokenizer over this dialect's settings (shared, like the settings). It lives as long as
  // the process, whichever handle gave it.
  const tokens::Tokenizer& tokenizer() const { return *tokenizer_; }

  // The front of a parse: rejects input over the size limit (E_GUARD_INPUT_TOO_LARGE) before
  // anything else, copies it into one shared text and tokenizes it for the parser.
  // The parse itself (Dialect::parse, parse_one) is defined with the parser: it builds the
  // parser from this input and runs its token check, statements and tree check.
  base::Result<ParseInput, Error> prepare_parse(std::string_view sql) const;

  // Every statement of `sql`, in order: the front above, the parser with the guard's token check
  // before and its tree check after (quilm_sql/parser/).
  base::Result<std::vector<expressions::Expression>, Error> parse(std::string_view sql) const;

 private:
  Dialect(const tokens::Tokenizer& t, DialectType d) : tokenizer_(&t), dialect_(d) {}

  // The dialect's own, never freed: a handle is made for every parse, on every thread, and a
  // share of the settings taken and given back for each would write the counts of the one copy
  // all of them read, moving its cache line from core to core.
  const tokens::Tokenizer* tokenizer_;
  DialectType dialect_;
};

}  // namespace quilm_sql::dialects

namespace quilm_sql {

// The one statement of `sql`; "Expected 1 statement, found {}" for any other count.
base::Result<expressions::Expression, Error> parse_one(std::string_view sql,
                                                       dialects::DialectType dialect);

}  // namespace quilm_sql
