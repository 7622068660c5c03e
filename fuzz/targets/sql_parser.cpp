// SQL text parsed under the dialect the first byte chooses (all 34 in turn); of every statement
// that parses, the debug text (both layouts) and the JSON form are written, and the JSON form
// read back, a copy and the transform walker's identity walk must all give back a tree equal to
// it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/json_read.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/transform/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace d = quilm_sql::dialects;
  namespace tf = quilm_sql::transform;
  using quilm_sql::expressions::Expression;
  if (size == 0) return 0;
  auto dialect = static_cast<d::DialectType>(data[0] % d::kDialectCount);
  std::string_view sql(reinterpret_cast<const char*>(data + 1), size - 1);
  auto statements = d::Dialect::get(dialect).parse(sql);
  if (!statements.ok()) return 0;
  auto identity = [](Expression e) -> tf::TransformResult { return e; };
  for (const Expression& statement : *statements) {
    (void)quilm_sql::expressions::debug_text(statement, false);
    (void)quilm_sql::expressions::debug_text(statement, true);
    auto back = quilm_sql::ast_json::read_expression_json(
        quilm_sql::ast_json::expression_json(statement, json::Style::Compact));
    if (!back.ok() || !(back.value() == statement)) std::abort();
    Expression copy = statement;
    if (!(copy == statement)) std::abort();
    auto walked = tf::transform_recursive_inner(std::move(copy), identity);
    if (!walked.ok() || !(walked.value() == statement)) std::abort();
  }
  return 0;
}
