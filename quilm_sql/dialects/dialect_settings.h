// The builder of each dialect's tokenizer settings.
#pragma once

#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/tokens/tokenizer_config.h"

namespace quilm_sql::dialects {

// A new settings record for the dialect (the defaults with the dialect's changes). Dialect::get
// runs it once per dialect and shares the result.
tokens::TokenizerConfig build_dialect_settings(DialectType dialect);

}  // namespace quilm_sql::dialects
