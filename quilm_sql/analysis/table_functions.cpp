/*
 * Recognises calls that stand in FROM as relations and answers what they bring to a query: a
 * source name, column names and the arguments holding their data. A static table describes the
 * known functions by dialect. An expression is peeled of parentheses, alias, LATERAL and
 * TABLE(...) into a TableFunctionItem, and its call is then looked up in that table; the column
 * and argument queries work from the item. The item points into the expression it came from, so
 * the expression must outlive it. A function the table lacks still gives an item, with a null
 * record.
 */
#include "quilm_sql/analysis/table_functions.h"

#include <algorithm>
#include <string_view>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using dialects::DialectType;
using qe::Expression;
using qe::Kind;

namespace {

using D = DialectType;
// These lists are copied into the records built below, so a dialect added here reaches the
// functions registered with the list.
const std::vector<D> kPostgresFamily{D::PostgreSQL, D::CockroachDB, D::Materialize, D::RisingWave};
const std::vector<D> kPostgresAndDuckDB{D::PostgreSQL, D::CockroachDB, D::Materialize,
                                        D::RisingWave, D::DuckDB};
const std::vector<D> kSpark{D::Spark, D::Databricks, D::Hive};
const std::vector<D> kTSQL{D::TSQL, D::Fabric};

// Each known table function, as its dialects write it in FROM. The functions that make an array
// an UNNEST spreads (generate_date_array, sequence) are here too: what they make from literals
// only is literals.
const std::vector<TableFunctionRecord>& records() {
  // Built on the first call and left unchanged afterwards, which keeps the record pointers and
  // spans handed out by the lookups valid. Order matters: when no record fits the dialect,
  // table_function_record falls back to the first one of that name.
  static const std::vector<TableFunctionRecord> table = [] {
    std::vector<TableFunctionRecord> t;
    // Registers a function whose table alias renames its single column: `jsonb_array_elements(x)
    // AS e` makes column e, and without an alias the column takes the `unaliased` name. `data` is
    // the zero-based position of the argument that holds the data.
    auto value = [&](std::string_view name, const std::vector<D>& dialects,
                     std::string_view unaliased, std::optional<std::size_t> data = std::nullopt) {
      TableFunctionRecord r;
      r.name = name;
      r.dialects = dialects;
      r.columns = {unaliased};
      r.alias_names = AliasNames::Value;
      r.ordinality = "ordinality";
      r.data_argument = data;
      t.push_back(std::move(r));
    };
    // The returned reference points into the growing vector, so finish adjusting a record before
    // registering the next one. Column names are kept as views and must outlive the static table,
    // as string literals do.
    auto relation = [&](std::string_view name, const std::vector<D>& dialects,
                        std::vector<std::string_view> columns,
                        std::optional<std::size_t> data = std::nullopt) -> TableFunctionRecord& {
      TableFunctionRecord r;
      r.name = name;
      r.dialects = dialects;
      r.columns = std::move(columns);
      r.ordinality = "ordinality";
      r.data_argument = data;
      t.push_back(std::move(r));
      return t.back();
    };
    // PostgreSQL's set-returning functions of one value per row: the alias names the value.
    for (std::string_view n : {"jsonb_array_elements", "json_array_elements",
                               "jsonb_array_elements_text", "json_array_elements_text"})
      value(n, kPostgresFamily, "value", 0);
    value("jsonb_object_keys", kPostgresFamily, "jsonb_object_keys", 0);
    value("json_object_keys", kPostgresFamily, "json_object_keys", 0);
    value("regexp_split_to_table", kPostgresFamily, "regexp_split_to_table", 0);
    value("string_to_table", kPostgresFamily, "string_to_table", 0);
    value("unnest", {D::PostgreSQL, D::CockroachDB, D::Materialize, D::RisingWave, D::DuckDB,
                     D::Trino, D::Presto, D::Athena, D::BigQuery, D::Redshift},
          "unnest");
    // The name is registered again for T-SQL below, with the column `value`. This entry comes
    // first, so it also answers a lookup without a dialect.
    value("generate_series", kPostgresAndDuckDB, "generate_series");
    value("range", {D::DuckDB}, "range");
    // Functions of several named columns: the alias names the relation.
    for (std::string_view n : {"jsonb_each", "json_each", "jsonb_each_text", "json_each_text"})
      relation(n, kPostgresFamily, {"key", "value"}, 0);
    // The record functions make the columns their column definition list names.
    for (std::string_view n : {"json_to_record", "json_to_recordset", "jsonb_to_record",
                               "jsonb_to_recordset"})
      relation(n, kPostgresFamily, {}, 0);
    // The first argument gives the row type and the second the JSON document, hence data position
    // 1.
    for (std::string_view n : {"jsonb_populate_recordset", "json_populate_recordset",
                               "jsonb_populate_record", "json_populate_record"})
      relation(n, kPostgresFamily, {}, 1);
    // Snowflake.
    relation("flatten", {D::Snowflake}, {"seq", "key", "path", "index", "value", "this"}, 0)
        .data_argument_name = "input";
    relation("split_to_table", {D::Snowflake}, {"seq", "index", "value"}, 0);
    relation("strtok_split_to_table", {D::Snowflake}, {"seq", "index", "value"}, 0);
    relation("generator", {D::Snowflake}, {});
    // The array generators an UNNEST spreads.
    for (std::string_view n : {"generate_date_array", "generate_timestamp_array", "generate_array"})
      relation(n, {D::BigQuery}, {});
    relation("sequence", {D::Trino, D::Presto, D::Athena, D::Spark, D::Databricks}, {});
    // Spark's generators, in FROM or a LATERAL VIEW.
    relation("explode", kSpark, {"col"}, 0);
    relation("explode_outer", kSpark, {"col"}, 0);
    relation("posexplode", kSpark, {"pos", "col"}, 0);
    relation("posexplode_outer", kSpark, {"pos", "col"}, 0);
    relation("inline", kSpark, {}, 0);
    relation("inline_outer", kSpark, {}, 0);
    // T-SQL.
    relation("openjson", kTSQL, {"key", "value", "type"}, 0);
    // A third argument adds a column. The position is zero-based, so made_columns appends
    // `ordinal` once the call has more than 2 arguments: two arguments give value, three give
    // value and ordinal.
    TableFunctionRecord& split = relation("string_split", kTSQL, {"value"}, 0);
    split.extra_argument = 2;
    split.extra_column = "ordinal";
    relation("generate_series", kTSQL, {"value"});
    // ClickHouse.
    relation("numbers", {D::ClickHouse}, {"number"});
    relation("numbers_mt", {D::ClickHouse}, {"number"});
    relation("arrayjoin", {D::ClickHouse}, {});
    // Calls that read stored data: relations named by their text.
    for (auto [n, m] : {std::pair{"read_", NameMatch::Prefix}, std::pair{"_scan", NameMatch::Suffix},
                        std::pair{"st_read", NameMatch::Exact}}) {
      // Matching by prefix or suffix covers a family of readers with one record. The flags set
      // here make table_function_call, table_function_source_name and known_columns turn these
      // calls away, as their columns depend on the stored data.
      TableFunctionRecord& r = relation(n, {D::DuckDB}, {});
      r.match = m;
      r.generator = false;
      r.reads_stored_data = true;
    }
    // Redshift's and BigQuery's navigation of an earlier FROM item's array, `b.tags AS t AT i`:
    // the alias names the element, AT its position.
    TableFunctionRecord nav;
    // There is no function name to look up: name_matches skips this record, and navigation_record
    // finds it by its flag.
    nav.name = "";
    nav.dialects = {D::Redshift, D::BigQuery};
    nav.alias_names = AliasNames::Value;
    nav.navigation = true;
    t.push_back(std::move(nav));
    return t;
  }();
  return table;
}

// Compares without regard to ASCII case. A prefix or suffix must leave at least one more
// character: `read_csv` matches `read_`, but `read_` alone does not. The size test runs first so
// that the subtraction for a suffix cannot wrap around.
bool name_matches(const TableFunctionRecord& r, std::string_view name) {
  if (r.navigation) return false;
  switch (r.match) {
    case NameMatch::Exact:
      return ascii_iequals(r.name, name);
    case NameMatch::Prefix:
      return name.size() > r.name.size() && ascii_iequals(name.substr(0, r.name.size()), r.name);
    case NameMatch::Suffix:
      return name.size() > r.name.size() &&
             ascii_iequals(name.substr(name.size() - r.name.size()), r.name);
  }
  return false;
}

bool writes(const TableFunctionRecord& r, DialectType d) {
  return std::find(r.dialects.begin(), r.dialects.end(), d) != r.dialects.end();
}

// `TABLE(f(...))`: the call inside.
const Expression& unwrap_table_call(const Expression& e) {
  // Peels up to two TABLE wrappers, with parentheses around or inside them, so `TABLE((f(x)))`
  // gives `f(x)`. A function named table with any other number of arguments is left as the call
  // itself.
  const Expression* at = &skip_parens(e);
  for (int i = 0; i < 2 && at->is(Kind::Function); ++i) {
    const auto& f = at->as<qe::Function>();
    if (!(f.name.size() == 5 && ascii_iequals(f.name, "table")) || f.args.size() != 1) break;
    at = &skip_parens(f.args.front());
  }
  return *at;
}

// Expects an expression that is_call accepted: whatever is neither a Function nor an XMLTABLE is
// taken for OPENJSON.
std::string_view call_name(const Expression& call) {
  if (call.is(Kind::Function)) return call.as<qe::Function>().name;
  return call.is(Kind::XMLTable) ? "xmltable" : "openjson";
}

// An OPENJSON that carries expressions of its own is not treated as a plain call, so it gives no
// item here.
bool is_call(const Expression& e) {
  if (e.is(Kind::OpenJSON)) return e.as<qe::OpenJSON>().expressions.empty();
  return e.is(Kind::XMLTable) || e.is(Kind::Function);
}

// Completes an item whose alias parts are already filled in, or returns nullopt when no call lies
// underneath. The functions below dereference `call` without a test and rely on it being set here.
// XMLTABLE gets no record, since its columns are read from its own COLUMNS list.
std::optional<TableFunctionItem> with_call(TableFunctionItem out, const Expression& item,
                                          std::optional<DialectType> dialect) {
  const Expression& call = unwrap_table_call(item);
  if (!is_call(call)) return std::nullopt;
  out.call = &call;
  if (call.is(Kind::Function) || call.is(Kind::OpenJSON))
    out.record = table_function_record(call_name(call), dialect);
  return out;
}

}  // namespace

std::span<const TableFunctionRecord> table_function_records() { return records(); }

// Prefers a record written by the dialect and otherwise falls back to the first of that name. For
// generate_series in T-SQL, the PostgreSQL entry is met first and remembered, then the T-SQL entry
// is returned; a dialect that neither lists gets the PostgreSQL entry. Null means the name is
// unknown, so a result does not prove that the dialect has the function.
const TableFunctionRecord* table_function_record(std::string_view name,
                                                 std::optional<DialectType> dialect) {
  const TableFunctionRecord* first = nullptr;
  for (const TableFunctionRecord& r : records()) {
    if (!name_matches(r, name)) continue;
    if (!dialect || writes(r, *dialect)) return &r;
    if (!first) first = &r;
  }
  return first;
}

// Unlike table_function_record this has no fallback: a dialect without array navigation gets null.
const TableFunctionRecord* navigation_record(DialectType dialect) {
  for (const TableFunctionRecord& r : records())
    if (r.navigation && writes(r, dialect)) return &r;
  return nullptr;
}

// The alias is taken off before the call is looked for, because with_call sees through parentheses
// and TABLE(...) but not through an Alias. A LATERAL goes to the overload below, which reads the
// alias from the Lateral node.
std::optional<TableFunctionItem> table_function_item_of(const Expression& raw,
                                                        std::optional<DialectType> dialect) {
  TableFunctionItem out;
  const Expression* item = &skip_parens(raw);
  if (item->is(Kind::Alias)) {
    const auto& a = item->as<qe::Alias>();
    out.alias = &a.alias.name;
    for (const qe::Identifier& id : a.column_aliases) out.column_aliases.push_back(id.name);
    item = &skip_parens(a.this_);
  } else if (item->is(Kind::Lateral)) {
    return table_function_item_of(item->as<qe::Lateral>(), dialect);
  }
  return with_call(std::move(out), *item, dialect);
}

std::optional<TableFunctionItem> table_function_item_of(const qe::Lateral& l,
                                                        std::optional<DialectType> dialect) {
  TableFunctionItem out;
  if (l.alias) out.alias = &*l.alias;
  out.column_aliases = l.column_aliases;
  out.ordinality = l.ordinality.has_value();
  const Expression* item = &skip_parens(l.this_);
  // `LATERAL f(x) AS e` may hold its alias inside.
  if (!out.alias && item->is(Kind::Alias)) {
    const auto& a = item->as<qe::Alias>();
    out.alias = &a.alias.name;
    for (const qe::Identifier& id : a.column_aliases) out.column_aliases.push_back(id.name);
    item = &skip_parens(a.this_);
  }
  return with_call(std::move(out), *item, dialect);
}

// Returns the call when its columns come from the call itself, or null. A function without a
// record is returned too: star expansion then asks table_function_columns and gives up if the
// columns are unknown.
const Expression* table_function_call(const Expression& raw) {
  const Expression& item = skip_parens(raw);
  // A LATERAL item is a source of its own shape, traced through its expression.
  if (item.is(Kind::Lateral)) return nullptr;
  auto tf = table_function_item_of(item);
  if (!tf || is_flatten_call(*tf->call)) return nullptr;
  if (tf->record && tf->record->reads_stored_data) return nullptr;
  return tf->call;
}

// The alias, or else the function's name as written, without case folding. TABLE(...) is already
// peeled, so `TABLE(f(x))` is named f. In contrast to table_function_call, LATERAL items are named
// here as well.
std::optional<std::string> table_function_source_name(const Expression& raw) {
  auto tf = table_function_item_of(raw);
  if (!tf || (tf->record && tf->record->reads_stored_data)) return std::nullopt;
  if (tf->alias) return *tf->alias;
  return std::string(call_name(*tf->call));
}

// Written column aliases are the whole answer and return early. Otherwise the names come from the
// XMLTABLE definitions or the record, followed by the ordinality column if requested:
// `jsonb_array_elements(x) AS e` with ordinality gives e, ordinality. An item with neither source
// of names can give an empty list, so callers that must tell unknown from empty use known_columns.
std::vector<std::string> made_columns(const TableFunctionItem& tf) {
  std::vector<std::string> out = tf.column_aliases;
  const TableFunctionRecord* r = tf.record;
  const std::string_view ordinality = r ? r->ordinality : std::string_view("ordinality");
  if (!out.empty()) return out;
  // XMLTABLE's COLUMNS list names what it makes, every one read from the PASSING document.
  if (tf.call->is(Kind::XMLTable)) {
    for (const Expression& def : tf.call->as<qe::XMLTable>().columns)
      if (def.is(Kind::ColumnDef)) out.push_back(def.as<qe::ColumnDef>().name.name);
  } else if (r) {
    // A table alias replaces just the first column, and just for records whose alias names the
    // value; `posexplode(m) AS p` keeps pos and col.
    for (std::size_t i = 0; i < r->columns.size(); ++i)
      out.emplace_back(i == 0 && r->alias_names == AliasNames::Value && tf.alias
                           ? std::string_view(*tf.alias)
                           : r->columns[i]);
    if (r->extra_argument && tf.call->is(Kind::Function) &&
        tf.call->as<qe::Function>().args.size() > *r->extra_argument)
      out.emplace_back(r->extra_column);
  }
  if (tf.ordinality && !ordinality.empty()) out.emplace_back(ordinality);
  return out;
}

// The dialect matters where a name is shared: generate_series makes `value` in T-SQL but
// `generate_series` in PostgreSQL.
std::optional<std::vector<std::string>> table_function_columns(const Expression& raw,
                                                               std::optional<DialectType> dialect) {
  auto tf = table_function_item_of(raw, dialect);
  if (!tf) return std::nullopt;
  return known_columns(*tf);
}

// Nullopt means the columns cannot be told; an engaged but empty list means a known function whose
// record names none, such as inline. Column aliases are enough for an unrecorded function, but do
// not help a call that reads stored data.
std::optional<std::vector<std::string>> known_columns(const TableFunctionItem& tf) {
  if (tf.record && tf.record->reads_stored_data) return std::nullopt;
  if (!tf.record && tf.column_aliases.empty() && !tf.call->is(Kind::XMLTable)) return std::nullopt;
  return made_columns(tf);
}

// Returns pointers into the call's arguments, or the call itself for OPENJSON and XMLTABLE, whose
// data is not in a plain argument list.
std::vector<const Expression*> data_arguments(const TableFunctionItem& tf) {
  std::vector<const Expression*> out;
  if (!tf.call->is(Kind::Function)) {
    out.push_back(tf.call);
    return out;
  }
  const auto& args = tf.call->as<qe::Function>().args;
  const TableFunctionRecord* r = tf.record;
  if (r && r->data_argument) {
    // Counts unnamed arguments alone, so named ones do not shift the position. In `flatten(mode =>
    // 'ARRAY', input => c)` the first is passed over and the value c is returned. For
    // jsonb_populate_record, `(base, doc)` gives doc at position 1.
    std::size_t positional = 0;
    for (const Expression& a : args) {
      if (a.is(Kind::NamedArgument)) {
        const auto& n = a.as<qe::NamedArgument>();
        if (!r->data_argument_name.empty() && ascii_iequals(n.name.name, r->data_argument_name)) {
          out.push_back(&n.value);
          return out;
        }
        continue;
      }
      if (positional++ == *r->data_argument) {
        out.push_back(&a);
        return out;
      }
    }
    // No such argument as written: every argument may hold the data.
  }
  for (const Expression& a : args) out.push_back(&a);
  return out;
}

// An unrecorded function counts as false, since nothing is known of what it makes; so do the
// stored-data readers, whose generator flag is cleared.
bool makes_literals(const TableFunctionItem& tf) {
  if (!tf.call->is(Kind::Function)) return true;
  return tf.record && tf.record->generator;
}

bool is_array_join(qe::JoinKind kind) {
  return kind == qe::JoinKind::Array || kind == qe::JoinKind::LeftArray;
}

// Accepts one expression or a tuple of them. Entries without an alias are dropped, so positions in
// the result need not match those in the tuple. The pointers borrow from `joined`.
std::vector<const qe::Alias*> array_join_aliases(const Expression& joined) {
  std::vector<const qe::Alias*> out;
  auto add = [&](const Expression& e) {
    if (e.is(Kind::Alias)) out.push_back(&e.as<qe::Alias>());
  };
  if (joined.is(Kind::Tuple))
    for (const Expression& e : joined.as<qe::Tuple>().expressions) add(e);
  else
    add(joined);
  return out;
}

}  // namespace quilm_sql::analysis
