// Fixed sets of token kinds the grammar tests by kind alone: the keyword set, the reserved
// keywords, the type tokens and the functions written without parentheses.
#pragma once

#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::parser {

bool is_keyword_kind(tokens::TokenType t);
// Keywords that never serve as names; ClickHouse reserves fewer.
bool is_reserved_keyword(tokens::TokenType t, bool clickhouse);
// Kinds that name a data type (TYPE_TOKENS).
bool is_type_token(tokens::TokenType t);
// CURRENT_DATE and the other functions that may be written without parentheses
// (NO_PAREN_FUNCTIONS).
bool is_no_paren_function(tokens::TokenType t);

}  // namespace quilm_sql::parser
