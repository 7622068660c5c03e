// DuckDB's printing of an expression, for the forms whose printing is known: every binary
// operator in parentheses, NOT over a comparison turned into the opposite comparison, a simple
// CASE turned into a searched one, casts with DuckDB's type names, calls in lower case.
#include "quilm_sql/analysis/duckdb_text.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <type_traits>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Expression;
using qe::Kind;

namespace {

constexpr std::string_view kKeywords[] = {
#include "quilm_sql/analysis/duckdb_keywords.inc"
};

constexpr bool keywords_sorted() {
  for (std::size_t i = 1; i < std::size(kKeywords); ++i)
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  return true;
}
static_assert(keywords_sorted());

// Nesting deeper than this is not printed: the item goes without a name.
constexpr int kMaxDepth = 64;

bool is_keyword(std::string_view word) {
  const std::string lower = lowercase(word);
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), std::string_view(lower));
}

// DuckDB quotes a name that is a keyword, starts with a digit or holds anything but ASCII
// letters, digits and underscores.
std::string identifier_text(std::string_view name) {
  bool plain = !name.empty() && !(name.front() >= '0' && name.front() <= '9') && !is_keyword(name);
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '_');
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A number as DuckDB prints it back when written so: an integer without leading zeros, or
// digits with a decimal point between them (`1.50`, `.5`).
bool plain_number(std::string_view text) {
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return false;
  if (dot == std::string_view::npos) return !whole.empty() && (whole == "0" || whole.front() != '0');
  return !fraction.empty();
}

// The one-argument functions of a node kind of their own that DuckDB spells as the kind is
// named.
constexpr std::string_view kUnaryCalls[] = {
    "abs",   "acos",  "asin",   "cardinality", "cos",  "day",    "degrees", "epoch", "epoch_ms",
    "exp",   "hour",  "length", "ln",          "lower", "minute", "month",   "quarter",
    "radians", "second", "sin",  "sqrt",        "tan",  "upper",  "year",
};

// Binary operators DuckDB prints between their operands, in parentheses.
struct Operator {
  Kind kind;
  std::string_view text;
};
constexpr Operator kOperators[] = {
    {Kind::Add, "+"},  {Kind::Sub, "-"},   {Kind::Mul, "*"},  {Kind::Div, "/"},
    {Kind::Mod, "%"},  {Kind::Eq, "="},    {Kind::Neq, "!="}, {Kind::Lt, "<"},
    {Kind::Lte, "<="}, {Kind::Gt, ">"},    {Kind::Gte, ">="}, {Kind::DPipe, "||"},
    {Kind::Concat, "||"},
};
// A comparison under NOT, which DuckDB prints as the opposite comparison.
constexpr std::pair<Kind, std::string_view> kNegatedComparisons[] = {
    {Kind::Eq, "!="}, {Kind::Neq, "="}, {Kind::Lt, ">="},
    {Kind::Lte, ">"}, {Kind::Gt, "<="}, {Kind::Gte, "<"},
};

std::optional<std::string> type_text(const qe::DataType& type);

std::optional<std::string> custom_type_text(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"int1", "\"TINYINT\""},    {"int2", "SMALLINT"},        {"int4", "INTEGER"},
      {"int8", "BIGINT"},         {"float4", "FLOAT"},         {"float8", "\"DOUBLE\""},
      {"hugeint", "\"HUGEINT\""}, {"uhugeint", "\"UHUGEINT\""}, {"ubigint", "\"UBIGINT\""},
      {"uinteger", "\"UINTEGER\""}, {"usmallint", "\"USMALLINT\""}, {"utinyint", "\"UTINYINT\""},
      {"timestamptz", "\"TIMESTAMP WITH TIME ZONE\""}, {"timestamp_ns", "\"TIMESTAMP_NS\""},
      {"timestamp_ms", "\"TIMESTAMP_MS\""}, {"timestamp_s", "\"TIMESTAMP_S\""},
      {"datetime", "TIMESTAMP"},  {"bool", "BOOLEAN"},
  };
  const std::string lower = lowercase(name);
  for (const auto& [written, printed] : kNames)
    if (lower == written) return std::string(printed);
  return std::nullopt;
}

std::optional<std::string> type_text(const qe::DataType& type) {
  std::optional<std::string> out;
  type.v.visit([&](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    auto sized = [&](std::string_view base, const auto& length) {
      if (!length) return std::string(base);
      return std::string(base) + "(" + std::to_string(*length) + ")";
    };
    if constexpr (std::is_same_v<T, qe::DataType_Boolean>) out = "BOOLEAN";
    else if constexpr (std::is_same_v<T, qe::DataType_TinyInt>) { if (!t.length) out = "\"TINYINT\""; }
    else if constexpr (std::is_same_v<T, qe::DataType_SmallInt>) { if (!t.length) out = "SMALLINT"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Int>) { if (!t.length) out = "INTEGER"; }
    else if constexpr (std::is_same_v<T, qe::DataType_BigInt>) { if (!t.length) out = "BIGINT"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Float>) { if (!t.precision) out = "FLOAT"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Double>) { if (!t.precision) out = "\"DOUBLE\""; }
    else if constexpr (std::is_same_v<T, qe::DataType_Decimal>) {
      if (!t.precision) out = "DECIMAL";
      else if (!t.scale) out = "DECIMAL(" + std::to_string(*t.precision) + ")";
      else out = "DECIMAL(" + std::to_string(*t.precision) + ", " + std::to_string(*t.scale) + ")";
    }
    else if constexpr (std::is_same_v<T, qe::DataType_VarChar>) out = sized("VARCHAR", t.length);
    else if constexpr (std::is_same_v<T, qe::DataType_String>) { if (!t.length) out = "VARCHAR"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Text>) out = "VARCHAR";
    else if constexpr (std::is_same_v<T, qe::DataType_Blob>) out = "\"BLOB\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Date>) out = "\"DATE\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Time>) { if (!t.precision && !t.timezone) out = "TIME"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Timestamp>) {
      if (!t.precision) out = t.timezone ? "\"TIMESTAMP WITH TIME ZONE\"" : "TIMESTAMP";
    }
    else if constexpr (std::is_same_v<T, qe::DataType_Interval>) { if (!t.unit && !t.to) out = "INTERVAL"; }
    else if constexpr (std::is_same_v<T, qe::DataType_Json>) out = "\"json\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Uuid>) out = "\"UUID\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Array>) {
      if (!t.dimension)
        if (auto element = type_text(*t.element_type)) out = *element + "[]";
    }
    else if constexpr (std::is_same_v<T, qe::DataType_List>) {
      if (auto element = type_text(*t.element_type)) out = *element + "[]";
    }
    else if constexpr (std::is_same_v<T, qe::DataType_Custom>) out = custom_type_text(t.name);
  });
  return out;
}

class Printer {
 public:
  std::optional<std::string> print(const Expression& e) {
    if (++depth_ > kMaxDepth) return std::nullopt;
    auto out = print_node(e);
    --depth_;
    return out;
  }

 private:
  int depth_ = 0;

  // The texts of `items` joined by ", "; none when one has no text.
  std::optional<std::string> list(std::span<const Expression> items) {
    std::string out;
    for (const Expression& item : items) {
      auto text = print(item);
      if (!text) return std::nullopt;
      if (!out.empty()) out += ", ";
      out += *text;
    }
    return out;
  }

  std::optional<std::string> binary(const Expression& left, std::string_view op,
                                    const Expression& right) {
    auto l = print(left);
    auto r = print(right);
    if (!l || !r) return std::nullopt;
    return "(" + *l + " " + std::string(op) + " " + *r + ")";
  }

  // An AND or OR chain, one level however it nests: `((a = 1) AND (b = 2) AND (c = 3))`.
  std::optional<std::string> chain(const Expression& e, std::string_view op) {
    std::vector<const Expression*> operands;
    std::vector<const Expression*> stack{&e};
    while (!stack.empty()) {
      const Expression* at = stack.back();
      stack.pop_back();
      const Expression& bare = skip_parens(*at);
      if (bare.kind() == e.kind()) {
        stack.push_back(&bare.as<qe::BinaryOp>().right);
        stack.push_back(&bare.as<qe::BinaryOp>().left);
      } else {
        operands.push_back(&bare);
      }
    }
    std::string out = "(";
    for (std::size_t i = 0; i < operands.size(); ++i) {
      auto text = print(*operands[i]);
      if (!text) return std::nullopt;
      if (i > 0) out += " " + std::string(op) + " ";
      out += *text;
    }
    return out + ")";
  }

  std::optional<std::string> call(std::string_view name, std::span<const Expression> args,
                                  bool distinct) {
    auto inner = list(args);
    if (!inner) return std::nullopt;
    return identifier_text(lowercase(name)) + "(" + (distinct ? "DISTINCT " : "") + *inner + ")";
  }

  std::optional<std::string> searched_case(
      const std::vector<std::pair<const Expression*, const Expression*>>& whens,
      const Expression* operand, const Expression* else_) {
    std::string out = "CASE ";
    for (const auto& [when, then] : whens) {
      std::optional<std::string> condition = operand ? binary(*operand, "=", *when) : print(*when);
      auto value = print(*then);
      if (!condition || !value) return std::nullopt;
      out += " WHEN (" + *condition + ") THEN (" + *value + ")";
    }
    std::optional<std::string> otherwise = else_ ? print(*else_) : std::string("NULL");
    if (!otherwise) return std::nullopt;
    return out + " ELSE " + *otherwise + " END";
  }

  std::optional<std::string> window(const Expression& function, const qe::Over& over) {
    if (over.window_name || over.frame || over.alias) return std::nullopt;
    // A windowed count(*) is printed without its star.
    std::optional<std::string> head;
    const Expression& f = skip_parens(function);
    if (f.is(Kind::Count) && (f.as<qe::CountFunc>().star || !f.as<qe::CountFunc>().this_) &&
        !f.as<qe::CountFunc>().distinct && !f.as<qe::CountFunc>().filter)
      head = "count()";
    else
      head = print(f);
    if (!head) return std::nullopt;
    std::string spec;
    if (!over.partition_by.empty()) {
      auto parts = list(over.partition_by);
      if (!parts) return std::nullopt;
      spec = "PARTITION BY " + *parts;
    }
    if (!over.order_by.empty()) {
      std::string order;
      for (const qe::Ordered& o : over.order_by) {
        if (o.with_fill) return std::nullopt;
        auto key = print(o.this_);
        if (!key) return std::nullopt;
        if (!order.empty()) order += ", ";
        order += *key;
        if (o.desc) order += " DESC";
        if (o.nulls_first) order += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
      }
      if (!spec.empty()) spec += " ";
      spec += "ORDER BY " + order;
    }
    return *head + " OVER (" + spec + ")";
  }

  std::optional<std::string> literal(const qe::Literal& lit) {
    if (const auto* s = lit.get_if<qe::Literal_String>()) {
      std::string out = "'";
      for (char c : s->_0) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    if (const auto* n = lit.get_if<qe::Literal_Number>(); n && plain_number(n->_0)) return n->_0;
    return std::nullopt;
  }

  std::optional<std::string> print_node(const Expression& e) {
    for (const Operator& op : kOperators)
      if (e.is(op.kind)) return binary(e.as<qe::BinaryOp>().left, op.text, e.as<qe::BinaryOp>().right);
    switch (e.kind()) {
      case Kind::Paren:
        return print(e.as<qe::Paren>().this_);
      case Kind::Annotated:
        return print(e.as<qe::Annotated>().this_);
      case Kind::Identifier:
        return identifier_text(e.as<qe::Identifier>().name);
      case Kind::Column: {
        const auto& c = e.as<qe::Column>();
        if (c.name.name == "*") return std::nullopt;
        std::string out = identifier_text(c.name.name);
        if (c.table) out = identifier_text(c.table->name) + "." + out;
        return out;
      }
      case Kind::Dot: {
        auto of = print(e.as<qe::DotAccess>().this_);
        if (!of || e.as<qe::DotAccess>().field.name == "*") return std::nullopt;
        return *of + "." + identifier_text(e.as<qe::DotAccess>().field.name);
      }
      case Kind::Subscript: {
        auto of = print(e.as<qe::Subscript>().this_);
        auto index = print(e.as<qe::Subscript>().index);
        if (!of || !index) return std::nullopt;
        return *of + "[" + *index + "]";
      }
      case Kind::Literal:
        return literal(e.as<qe::Literal>());
      case Kind::Null:
        return std::string("NULL");
      case Kind::Boolean:
        return std::string(e.as<qe::BooleanLiteral>().value ? "CAST('t' AS BOOLEAN)"
                                                            : "CAST('f' AS BOOLEAN)");
      case Kind::Neg: {
        const Expression& of = skip_parens(e.as<qe::UnaryOp>().this_);
        auto text = print(of);
        if (!text) return std::nullopt;
        if (of.is(Kind::Literal) && of.as<qe::Literal>().get_if<qe::Literal_Number>())
          return "-" + *text;
        return "-(" + *text + ")";
      }
      case Kind::Not: {
        const Expression& of = skip_parens(e.as<qe::UnaryOp>().this_);
        for (const auto& [kind, opposite] : kNegatedComparisons)
          if (of.is(kind))
            return binary(of.as<qe::BinaryOp>().left, opposite, of.as<qe::BinaryOp>().right);
        return std::nullopt;
      }
      case Kind::And:
        return chain(e, "AND");
      case Kind::Or:
        return chain(e, "OR");
      case Kind::IsNull: {
        auto of = print(e.as<qe::IsNull>().this_);
        if (!of) return std::nullopt;
        return "(" + *of + (e.as<qe::IsNull>().not_ ? " IS NOT NULL)" : " IS NULL)");
      }
      case Kind::In: {
        const auto& in = e.as<qe::In>();
        if (in.query || in.unnest || in.global || in.is_field || in.expressions.empty())
          return std::nullopt;
        auto of = print(in.this_);
        auto values = list(in.expressions);
        if (!of || !values) return std::nullopt;
        return "(" + *of + (in.not_ ? " NOT IN (" : " IN (") + *values + "))";
      }
      case Kind::Between: {
        const auto& b = e.as<qe::Between>();
        if (b.symmetric) return std::nullopt;
        auto of = print(b.this_);
        auto low = print(b.low);
        auto high = print(b.high);
        if (!of || !low || !high) return std::nullopt;
        std::string text = "(" + *of + " BETWEEN " + *low + " AND " + *high + ")";
        return b.not_ ? "(NOT " + text + ")" : text;
      }
      case Kind::Like:
      case Kind::ILike: {
        const auto& like = e.as<qe::LikeOp>();
        if (like.escape || like.quantifier) return std::nullopt;
        return binary(like.left, e.is(Kind::Like) ? "~~" : "~~*", like.right);
      }
      case Kind::Cast:
      case Kind::TryCast: {
        const auto& cast = e.as<qe::Cast>();
        if (cast.format || cast.default_) return std::nullopt;
        auto of = print(cast.this_);
        auto type = type_text(cast.to);
        if (!of || !type) return std::nullopt;
        return std::string(e.is(Kind::Cast) ? "CAST(" : "TRY_CAST(") + *of + " AS " + *type + ")";
      }
      case Kind::Case: {
        const auto& c = e.as<qe::Case>();
        std::vector<std::pair<const Expression*, const Expression*>> whens;
        for (const auto& [when, then] : c.whens) whens.emplace_back(&when, &then);
        return searched_case(whens, c.operand ? &*c.operand : nullptr, c.else_ ? &*c.else_ : nullptr);
      }
      case Kind::IfFunc: {
        const auto& f = e.as<qe::IfFunc>();
        if (f.original_name && lowercase(*f.original_name) != "if") return std::nullopt;
        return searched_case({{&f.condition, &f.true_value}}, nullptr,
                             f.false_value ? &*f.false_value : nullptr);
      }
      case Kind::Coalesce: {
        auto args = list(e.as<qe::VarArgFunc>().expressions);
        if (!args) return std::nullopt;
        return "COALESCE(" + *args + ")";
      }
      case Kind::Count: {
        const auto& count = e.as<qe::CountFunc>();
        if (count.filter || count.ignore_nulls) return std::nullopt;
        if (count.star || !count.this_) return count.distinct ? std::nullopt : std::optional<std::string>("count_star()");
        auto of = print(*count.this_);
        if (!of) return std::nullopt;
        return std::string(count.distinct ? "count(DISTINCT " : "count(") + *of + ")";
      }
      case Kind::Function: {
        const auto& f = e.as<qe::Function>();
        if (f.use_bracket_syntax) return std::nullopt;
        if (f.no_parens) return lowercase(f.name);
        return call(f.name, f.args, f.distinct);
      }
      case Kind::RowNumber:
        return std::string("row_number()");
      case Kind::WindowFunction:
        return window(e.as<qe::WindowFunction>().this_, e.as<qe::WindowFunction>().over);
      default:
        break;
    }
    if (const auto* agg = e.get_if<qe::AggFunc>()) {
      if (!agg->name || agg->filter || !agg->order_by.empty() || agg->ignore_nulls ||
          agg->having_max || agg->limit)
        return std::nullopt;
      return call(*agg->name, std::span<const Expression>(&agg->this_, 1), agg->distinct);
    }
    if (const auto* unary = e.get_if<qe::UnaryFunc>()) {
      std::string_view name = unary->original_name ? std::string_view(*unary->original_name)
                                                    : e.variant_name();
      if (!unary->original_name &&
          std::find(std::begin(kUnaryCalls), std::end(kUnaryCalls), name) == std::end(kUnaryCalls))
        return std::nullopt;
      return call(name, std::span<const Expression>(&unary->this_, 1), false);
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::string> duckdb_expression_text(const Expression& e) { return Printer().print(e); }

}  // namespace quilm_sql::analysis
