// SQL text tokenized under the dialect the first byte chooses (all 34 in turn), both for the
// parser, with the guard's statistics and token check, and with owned texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace d = quilm_sql::dialects;
  if (size == 0) return 0;
  auto dialect = static_cast<d::DialectType>(data[0] % d::kDialectCount);
  std::string_view sql(reinterpret_cast<const char*>(data + 1), size - 1);
  d::Dialect handle = d::Dialect::get(dialect);
  auto input = handle.prepare_parse(sql);
  if (input.ok())
    (void)quilm_sql::guard::token_limit_error(input->tokens, input->scan, input->limits);
  (void)handle.tokenizer().tokenize(sql);
  return 0;
}
