#include "quilm_sql/analysis/item_names.h"

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/duckdb_text.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using dialects::DialectType;
using qe::Expression;
using qe::Kind;

namespace {

using N = ItemName;
constexpr N None = N::None;
constexpr N Col = N::ColumnName;
constexpr N Fld = N::FieldName;
constexpr N Fn = N::CalledFunction;
constexpr N Txt = N::Text;

// Where a dialect's own rule is not known, the items keep the names they had before the table:
// a column (bare, qualified or parenthesised) its name, a field path its last field, nothing
// else a name.
//                    Column QualifiedColumn FieldPath FieldOfValue CastOfColumn ParenthesisedColumn
//                    Call Constant Other
constexpr std::array<N, kItemKindCount> kKept{Col, Col, Fld, Fld, None, Col, None, None, None};
// PostgreSQL and Redshift name a cast after the column it casts and a call after its function.
constexpr std::array<N, kItemKindCount> kPostgres{Col, Col, Fld, Fld, Col, Col, Fn, None, None};
// Spark and Databricks name a cast of a column after the column.
constexpr std::array<N, kItemKindCount> kSpark{Col, Col, Fld, Fld, Col, Col, None, None, None};
// DuckDB names every expression that is not a column by its printed text, a field of a value
// that is no column among them: `(f(x)).k`.
constexpr std::array<N, kItemKindCount> kDuckDB{Col, Col, Fld, Txt, Txt, Col, Txt, Txt, Txt};

constexpr DialectItemNames kTable[] = {
    {DialectType::Generic, kKept},      {DialectType::PostgreSQL, kPostgres},
    {DialectType::MySQL, kKept},        {DialectType::BigQuery, kKept},
    {DialectType::Snowflake, kKept},    {DialectType::DuckDB, kDuckDB},
    {DialectType::SQLite, kKept},       {DialectType::Hive, kKept},
    {DialectType::Spark, kSpark},       {DialectType::Trino, kKept},
    {DialectType::Presto, kKept},       {DialectType::Redshift, kPostgres},
    {DialectType::TSQL, kKept},         {DialectType::Oracle, kKept},
    {DialectType::ClickHouse, kKept},   {DialectType::Databricks, kSpark},
    {DialectType::Athena, kKept},       {DialectType::Teradata, kKept},
    {DialectType::Doris, kKept},        {DialectType::StarRocks, kKept},
    {DialectType::Materialize, kKept},  {DialectType::RisingWave, kKept},
    {DialectType::SingleStore, kKept},  {DialectType::CockroachDB, kKept},
    {DialectType::TiDB, kKept},         {DialectType::Druid, kKept},
    {DialectType::Solr, kKept},         {DialectType::Tableau, kKept},
    {DialectType::Dune, kKept},         {DialectType::Fabric, kKept},
    {DialectType::Drill, kKept},        {DialectType::Dremio, kKept},
    {DialectType::Exasol, kKept},       {DialectType::DataFusion, kKept},
};
static_assert(std::size(kTable) == dialects::kDialectCount);

constexpr bool rows_in_dialect_order() {
  for (std::size_t i = 0; i < std::size(kTable); ++i)
    if (static_cast<std::size_t>(kTable[i].dialect) != i) return false;
  return true;
}
static_assert(rows_in_dialect_order());

// The function a call node calls, as the dialects that fold unquoted names to lower case spell
// it: the name written when the node kept it, else the name of the node's kind.
std::optional<std::string> called_function_name(const Expression& e) {
  auto named = [&](const auto* call, const auto& written) -> std::optional<std::string> {
    if (call == nullptr) return std::nullopt;
    if (written) return lowercase(*written);
    return std::string(e.variant_name());
  };
  if (e.is(Kind::Function)) return lowercase(e.as<qe::Function>().name);
  if (const auto* f = e.get_if<qe::UnaryFunc>()) return named(f, f->original_name);
  if (const auto* f = e.get_if<qe::BinaryFunc>()) return named(f, f->original_name);
  if (const auto* f = e.get_if<qe::VarArgFunc>()) return named(f, f->original_name);
  if (const auto* f = e.get_if<qe::CountFunc>()) return named(f, f->original_name);
  if (const auto* f = e.get_if<qe::IfFunc>()) return named(f, f->original_name);
  if (const auto* f = e.get_if<qe::AggFunc>()) return named(f, f->name);
  return std::nullopt;
}

bool is_cast(const Expression& e) {
  return e.is(Kind::Cast) || e.is(Kind::TryCast) || e.is(Kind::SafeCast);
}

bool is_named_column(const Expression& e) {
  return e.is(Kind::Identifier) || (e.is(Kind::Column) && e.as<qe::Column>().name.name != "*");
}

// The value under any number of casts, parentheses and comments.
const Expression& cast_value(const Expression& e) {
  const Expression* at = &e;
  while (is_cast(*at) || at->is(Kind::Paren) || at->is(Kind::Annotated)) {
    if (at->is(Kind::Paren)) at = &at->as<qe::Paren>().this_;
    else if (at->is(Kind::Annotated)) at = &at->as<qe::Annotated>().this_;
    else at = &at->as<qe::Cast>().this_;
  }
  return *at;
}

// The item under its parentheses and comments.
const Expression& unwrapped(const Expression& e) {
  const Expression* at = &e;
  while (at->is(Kind::Paren) || at->is(Kind::Annotated))
    at = at->is(Kind::Paren) ? &at->as<qe::Paren>().this_ : &at->as<qe::Annotated>().this_;
  return *at;
}

std::optional<std::string> column_name(const Expression& e) {
  if (e.is(Kind::Identifier)) return e.as<qe::Identifier>().name;
  if (e.is(Kind::Column)) return e.as<qe::Column>().name.name;
  return std::nullopt;
}

}  // namespace

std::span<const DialectItemNames> item_naming_table() { return kTable; }

std::span<const qe::NamedWindow> select_windows(const qe::Select& select) {
  if (!select.windows) return {};
  return *select.windows;
}

ItemName item_name_rule(std::optional<DialectType> dialect, ItemKind kind) {
  const DialectItemNames& row = kTable[static_cast<std::size_t>(dialect.value_or(DialectType::Generic))];
  return row.names[static_cast<std::size_t>(kind)];
}

std::optional<ItemKind> item_kind(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Star) || item.is(Kind::Alias) || item.is(Kind::Aliases) ||
      is_columns_selector(item))
    return std::nullopt;
  const Expression* at = &unwrapped(item);
  const bool parenthesised = at != &item;
  if (at->is(Kind::Column) || at->is(Kind::Identifier)) {
    if (!is_named_column(*at)) return std::nullopt;
    if (parenthesised) return ItemKind::ParenthesisedColumn;
    return at->is(Kind::Column) && at->as<qe::Column>().table ? ItemKind::QualifiedColumn
                                                              : ItemKind::Column;
  }
  if (at->is(Kind::Dot)) {
    if (at->as<qe::DotAccess>().field.name == "*") return std::nullopt;
    const Expression* root = at;
    while (root->is(Kind::Dot)) root = &root->as<qe::DotAccess>().this_;
    const Expression& value = unwrapped(*root);
    return value.is(Kind::Column) || value.is(Kind::Identifier) ? ItemKind::FieldPath
                                                                : ItemKind::FieldOfValue;
  }
  if (is_cast(*at)) {
    const Expression& value = cast_value(*at);
    if (is_named_column(value)) return ItemKind::CastOfColumn;
    return called_function_name(value) ? ItemKind::Call : ItemKind::Other;
  }
  if (at->is(Kind::Literal) || at->is(Kind::Null) || at->is(Kind::Boolean)) return ItemKind::Constant;
  if (at->is(Kind::Neg) && skip_parens(at->as<qe::UnaryOp>().this_).is(Kind::Literal))
    return ItemKind::Constant;
  if (called_function_name(*at)) return ItemKind::Call;
  return ItemKind::Other;
}

std::optional<std::string> unaliased_item_name(const Expression& raw,
                                               std::optional<DialectType> dialect,
                                               std::span<const qe::NamedWindow> windows) {
  const auto kind = item_kind(raw);
  if (!kind) return std::nullopt;
  const Expression& item = skip_annotated(raw);
  switch (item_name_rule(dialect, *kind)) {
    case ItemName::None:
      return std::nullopt;
    case ItemName::ColumnName:
      return column_name(cast_value(item));
    case ItemName::FieldName:
      return unwrapped(item).as<qe::DotAccess>().field.name;
    case ItemName::CalledFunction:
      return called_function_name(cast_value(item));
    case ItemName::Text:
      if (dialect == DialectType::DuckDB) return duckdb_expression_text(item, windows);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quilm_sql::analysis
