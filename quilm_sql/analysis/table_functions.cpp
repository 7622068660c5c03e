#include "quilm_sql/analysis/table_functions.h"

#include <string_view>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Expression;
using qe::Kind;

namespace {

// Calls whose columns are fixed whatever their arguments.
struct FixedShape {
  std::string_view name;
  std::vector<std::string_view> columns;
};
const FixedShape kFixedShapes[] = {
    {"openjson", {"key", "value", "type"}},
    {"jsonb_each", {"key", "value"}},
    {"json_each", {"key", "value"}},
    {"jsonb_each_text", {"key", "value"}},
    {"json_each_text", {"key", "value"}},
};

// Calls that make one value per row, and the name of that column when the item has no alias
// (with one, the alias names it).
struct SingleValue {
  std::string_view name;
  std::string_view unaliased_column;
};
const SingleValue kSingleValues[] = {
    {"generate_series", "value"},
    {"string_split", "value"},
    {"jsonb_array_elements", "value"},
    {"json_array_elements", "value"},
    {"jsonb_array_elements_text", "value"},
    {"json_array_elements_text", "value"},
    {"jsonb_object_keys", "jsonb_object_keys"},
    {"json_object_keys", "json_object_keys"},
    {"string_to_table", "string_to_table"},
    {"regexp_split_to_table", "regexp_split_to_table"},
};

const std::string* call_name(const Expression& call) {
  if (call.is(Kind::Function)) return &call.as<qe::Function>().name;
  return nullptr;
}

// The name a query knows an unaliased OPENJSON or XMLTABLE by.
std::string keyword_call_name(const Expression& call) {
  return call.is(Kind::XMLTable) ? "xmltable" : "openjson";
}

}  // namespace

const Expression* table_function_call(const Expression& raw) {
  const Expression* item = &skip_parens(raw);
  if (item->is(Kind::Alias)) item = &skip_parens(item->as<qe::Alias>().this_);
  if (item->is(Kind::OpenJSON))
    return item->as<qe::OpenJSON>().expressions.empty() ? item : nullptr;
  if (item->is(Kind::XMLTable)) return item;
  if (!item->is(Kind::Function) || is_flatten_call(*item)) return nullptr;
  if (lineage::stored_data_relation(*item)) return nullptr;
  return item;
}

std::optional<std::string> table_function_source_name(const Expression& raw) {
  const Expression* call = table_function_call(raw);
  if (!call) return std::nullopt;
  const Expression& item = skip_parens(raw);
  if (item.is(Kind::Alias)) return item.as<qe::Alias>().alias.name;
  if (const std::string* name = call_name(*call)) return *name;
  return keyword_call_name(*call);
}

std::optional<std::vector<std::string>> table_function_columns(const Expression& raw) {
  const Expression* call = table_function_call(raw);
  if (!call) return std::nullopt;
  const Expression& item = skip_parens(raw);
  const qe::Alias* alias = item.is(Kind::Alias) ? &item.as<qe::Alias>() : nullptr;
  std::vector<std::string> out;
  if (alias && !alias->column_aliases.empty()) {
    for (const qe::Identifier& id : alias->column_aliases) out.push_back(id.name);
    return out;
  }
  // XMLTABLE's COLUMNS list names what it makes, every one read from the PASSING document.
  if (call->is(Kind::XMLTable)) {
    for (const Expression& def : call->as<qe::XMLTable>().columns)
      if (def.is(Kind::ColumnDef)) out.push_back(def.as<qe::ColumnDef>().name.name);
    return out;
  }
  const std::string* name = call_name(*call);
  const std::string keyword = keyword_call_name(*call);
  const std::string_view written = name ? std::string_view(*name) : std::string_view(keyword);
  for (const FixedShape& shape : kFixedShapes)
    if (ascii_iequals(shape.name, written)) {
      for (std::string_view c : shape.columns) out.emplace_back(c);
      return out;
    }
  for (const SingleValue& single : kSingleValues)
    if (ascii_iequals(single.name, written)) {
      out.push_back(alias ? alias->alias.name : std::string(single.unaliased_column));
      // string_split's third argument asks for the position of each piece as well.
      if (ascii_iequals(written, "string_split") && call->as<qe::Function>().args.size() == 3)
        out.emplace_back("ordinal");
      return out;
    }
  return std::nullopt;
}

bool is_array_join(qe::JoinKind kind) {
  return kind == qe::JoinKind::Array || kind == qe::JoinKind::LeftArray;
}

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
