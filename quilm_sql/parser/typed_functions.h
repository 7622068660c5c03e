// The typed-function dispatch: the rows of function_dispatch.def, the call they are applied to,
// and the argument readers ("forms") the rows name. Included only by the typed-function files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser::typed {

inline constexpr DialectSet kAnyDialect = DialectSet::all();

enum class Form : unsigned char {
#define TYPED_FORM(name) name,
#include "quilm_sql/parser/function_dispatch.def"
#undef TYPED_FORM
};

struct Row {
  std::string_view name;
  DialectSet dialects;
  Form form;
  qe::Kind node;
};

// One call on its way through the dispatch, the cursor after its `(`.
struct Call {
  const std::string& name;  // as written
  std::string_view upper;   // the name as written, ASCII upper-case
  std::string_view canonical;
  bool quoted;
  qe::Kind node;  // the row's node kind
};

// The row for a canonical name in a dialect, or null.
const Row* find_row(std::string_view canonical, DialectType dialect);
// Every row, in table order (for tests that hold the table against the registry).
std::vector<Row> all_rows();

// The argument readers, one per form. Each starts after `(` and ends after the call's `)` (and
// whatever the form reads behind it).
#define TYPED_FORM(name) qe::Expression read_##name(Parser& p, const Call& c);
#include "quilm_sql/parser/function_dispatch.def"
#undef TYPED_FORM

// Moves an optional value into a tree field.
template <class T>
void set_opt(qe::Opt<T>& field, std::optional<T> value) {
  if (value) field = std::move(*value);
}

// ----- node builders shared by the forms -----
qe::Expression unary_node(qe::Kind kind, qe::Expression arg,
                          std::optional<std::string> original_name = std::nullopt);
qe::Expression binary_node(qe::Kind kind, qe::Expression a, qe::Expression b,
                           std::optional<std::string> original_name = std::nullopt);
// The plain function fallback: a `Function` that keeps the call as written.
qe::Expression plain(std::string name, std::vector<qe::Expression> args);
// The name a call was written under where it is another name of its function (CEILING for
// CEIL, SUBSTR for SUBSTRING, DATEPART for DATE_PART) and the node keeps it: DuckDB names an
// unaliased item after the function as it is called.
std::optional<std::string> duckdb_written_name(const Parser& p, const Call& c);
qe::Expression true_literal();
bool is_true_literal(const qe::Expression& e);
bool is_boolean_literal(const qe::Expression& e);
// The text of a character-set name: backquoted when it holds white space.
std::string charset_text(const std::string& name);
// One argument followed by the ClickHouse argument alias.
qe::Expression argument_step(Parser& p);
// A variable token as a `Var`, a placeholder as its node; nothing for any other token.
std::optional<qe::Expression> parse_var(Parser& p);
// Comma-separated full expressions after a consumed first one, up to the token that ends them.
void append_comma_expressions(Parser& p, std::vector<qe::Expression>& out);

// The canonical names whose ClickHouse calls nest as bit-function chains.
bool is_clickhouse_bit_function(std::string_view canonical);
// A TSQL date-part code (yy, qq, dw ...) as a `Var` of the unit it stands for; anything else,
// the unit names themselves included, unchanged.
qe::Expression normalize_tsql_date_part(qe::Expression unit);
// The unit that a Snowflake DATEDIFF's first argument names, or nothing.
std::optional<qe::IntervalUnit> date_part_argument_unit(const qe::Expression& argument);

}  // namespace quilm_sql::parser::typed
