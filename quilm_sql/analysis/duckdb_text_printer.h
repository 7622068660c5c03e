// The parts of DuckDB's printing of an expression (duckdb_text.h), shared by the files that
// print its values and types, its calls and its subqueries. Not for use outside them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis::duckdb_text {

namespace qe = expressions;
using qe::Expression;
using qe::Kind;

// Nesting deeper than this is not printed: the item goes without a name.
constexpr int kMaxDepth = 64;

// Binary operators DuckDB prints between their operands, in parentheses.
struct Operator {
  Kind kind;
  std::string_view text;
};
inline constexpr Operator kOperators[] = {
    {Kind::Add, "+"},
    {Kind::Sub, "-"},
    {Kind::Mul, "*"},
    {Kind::Div, "/"},
    {Kind::Mod, "%"},
    {Kind::Eq, "="},
    {Kind::Neq, "!="},
    {Kind::Lt, "<"},
    {Kind::Lte, "<="},
    {Kind::Gt, ">"},
    {Kind::Gte, ">="},
    {Kind::DPipe, "||"},
    {Kind::Concat, "||"},
    {Kind::BitwiseAnd, "&"},
    {Kind::BitwiseOr, "|"},
    {Kind::BitwiseLeftShift, "<<"},
    {Kind::BitwiseRightShift, ">>"},
    {Kind::NullSafeEq, "IS NOT DISTINCT FROM"},
    {Kind::NullSafeNeq, "IS DISTINCT FROM"},
    {Kind::Glob, "~~~"},
    {Kind::ArrayContainsAll, "@>"},
    {Kind::ArrayContainedBy, "<@"},
    {Kind::ArrayOverlaps, "&&"},
};
// A comparison under NOT, which DuckDB prints as the opposite comparison.
inline constexpr std::pair<Kind, std::string_view> kNegatedComparisons[] = {
    {Kind::Eq, "!="}, {Kind::Neq, "="}, {Kind::Lt, ">="},
    {Kind::Lte, ">"}, {Kind::Gt, "<="}, {Kind::Gte, "<"},
};

// The function DuckDB calls for `INTERVAL <n> <unit>`, and whether it takes the count whole
// (truncated, as an integer of that width) or as a fraction.
struct IntervalUnitCall {
  qe::IntervalUnit unit;
  std::string_view function;
  std::string_view whole;  // the integer type of the truncated count; empty: a DOUBLE count
};
inline constexpr IntervalUnitCall kIntervalUnits[] = {
    {qe::IntervalUnit::Year, "to_years", "INTEGER"},
    {qe::IntervalUnit::Quarter, "to_quarters", "INTEGER"},
    {qe::IntervalUnit::Month, "to_months", "INTEGER"},
    {qe::IntervalUnit::Week, "to_weeks", "INTEGER"},
    {qe::IntervalUnit::Day, "to_days", "INTEGER"},
    {qe::IntervalUnit::Hour, "to_hours", "BIGINT"},
    {qe::IntervalUnit::Minute, "to_minutes", "BIGINT"},
    {qe::IntervalUnit::Second, "to_seconds", ""},
    {qe::IntervalUnit::Millisecond, "to_milliseconds", ""},
    {qe::IntervalUnit::Microsecond, "to_microseconds", "BIGINT"},
};

// ---- Values and types (duckdb_text_values.cpp) ---------------------------------------------

// DuckDB quotes a name that is a keyword, starts with a digit or holds anything but ASCII
// letters, digits and underscores.
std::string identifier_text(std::string_view name);
bool is_word_char(char c);
// A number literal as DuckDB prints it back; none for a number it does not read.
std::optional<std::string> number_text(std::string_view written);
// The characters an escape string E'...' stands for; none for an escape not read here.
std::optional<std::string> unescaped(std::string_view kept);
// A type as DuckDB prints it in a cast; none for a type whose printing is not known here.
std::optional<std::string> type_text(const qe::DataType& type);
// EXTRACT's field as DuckDB passes it to date_part.
std::optional<std::string> datetime_field_text(const qe::DateTimeField& field);
// The function a node kind of its own stands for, as DuckDB spells it.
std::string_view kind_spelling(std::string_view kind);

// ---- The printer ---------------------------------------------------------------------------

// Each print gives the text DuckDB prints for a node, or none where a part of it has no known
// printing (the item then goes without a name).
class DuckDbPrinter {
 public:
  // `windows`: the WINDOW clause of the query whose item is printed, whose definitions DuckDB
  // prints in place of their names.
  explicit DuckDbPrinter(std::span<const qe::NamedWindow> windows = {}) : windows_(windows) {}
  std::optional<std::string> print(const Expression& e);

 private:
  int depth_ = 0;
  bool quote_calls_ = true;  // a windowed function's name is printed as it is
  std::span<const qe::NamedWindow> windows_;

  // Expressions (duckdb_text.cpp).
  std::optional<std::string> print_node(const Expression& e);
  std::optional<std::string> list(std::span<const Expression> items);
  // `spelled(args)`, the name as given, not as function_name would print it.
  std::optional<std::string> spelled_call(std::string_view spelled,
                                          std::span<const Expression> args);
  std::optional<std::string> binary(const Expression& left, std::string_view op,
                                    const Expression& right);
  std::optional<std::string> chain(const Expression& e, std::string_view op);
  std::optional<std::string> interval(const qe::Interval& i);
  std::optional<std::string> literal(const qe::Literal& lit);

  // Calls, aggregates and windows (duckdb_text_calls.cpp).
  std::optional<std::string> call_node(const Expression& e);
  std::string function_name(std::string_view name) const;
  std::optional<std::string> like(const Expression& e, bool negated);
  std::optional<std::string> in_list(const qe::In& in, bool negated);
  std::optional<std::string> call_of(std::string_view name, std::vector<const Expression*> args);
  std::optional<std::string> list_of(const std::vector<const Expression*>& args);
  std::optional<std::string> ranking(std::string_view name, std::span<const Expression> args,
                                     const qe::Opt<std::vector<qe::Ordered>>& order);
  std::optional<std::string> call(std::string_view name, std::span<const Expression> args,
                                  bool distinct, std::span<const qe::Ordered> order = {},
                                  const Expression* filter = nullptr,
                                  const qe::Opt<bool>* ignore_nulls = nullptr);
  std::optional<std::string> searched_case(
      const std::vector<std::pair<const Expression*, const Expression*>>& whens,
      const Expression* operand, const Expression* else_);
  std::optional<std::string> order_keys(std::span<const qe::Ordered> keys);
  std::optional<std::string> bound(const qe::WindowFrameBound& b);
  std::optional<std::string> frame(const qe::WindowFrame& f);
  // The clauses of the window an OVER stands for, a named window's put in place of its name.
  struct WindowClauses {
    std::span<const Expression> partition_by;
    std::span<const qe::Ordered> order_by;
    const qe::WindowFrame* frame = nullptr;
  };
  std::optional<WindowClauses> window_clauses(const qe::Over& over) const;
  std::optional<std::string> window(const Expression& function, const qe::Over& over);

  // Subqueries (duckdb_text_query.cpp).
  std::optional<std::string> relation_alias(const std::optional<std::string>& name,
                                            const std::vector<qe::Identifier>& columns);
  std::optional<std::string> from_item(const Expression& item);
  std::optional<std::string> values(const qe::Values& v);
  std::optional<std::string> join(const qe::Join& j);
  std::optional<std::string> select_item(const Expression& item);
  std::optional<std::string> with_clause(const qe::With& with);
  std::optional<std::string> select(const qe::Select& q);
  std::optional<std::string> select_clauses(const qe::Select& q);
  template <typename SetOperation>
  std::optional<std::string> set_operation(const SetOperation& op, std::string_view word);
  std::optional<std::string> query(const Expression& e);
  std::optional<std::string> subquery_operand(const Expression& e);
};

}  // namespace quilm_sql::analysis::duckdb_text
