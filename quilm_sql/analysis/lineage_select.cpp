#include "quilm_sql/analysis/lineage_select.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/utf8.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/analysis/lineage_shapes.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;
using Entry = OutputLayoutEntry;

namespace {

using analysis::skip_annotated;

// The wildcard's qualifier, when `item` is a wildcard at all: pointed at in the item (null for
// an unqualified star), which outlives every use, so testing an item copies no name.
bool wildcard_qualifier(const Expression& item, const qe::Identifier*& qualifier) {
  qualifier = nullptr;
  if (item.is(Kind::Star)) {
    if (const auto& table = item.as<qe::Star>().table) qualifier = &*table;
    return true;
  }
  if (item.is(Kind::Column)) {
    const auto& c = item.as<qe::Column>();
    if (c.name.name != "*") return false;
    if (c.table) qualifier = &*c.table;
    return true;
  }
  return analysis::is_columns_selector(item);
}

// A select item as a spread reads it: qualification names every projection, the spread too.
const Expression& spread_of(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Alias) && item.as<qe::Alias>().this_.is(Kind::Dot))
    return item.as<qe::Alias>().this_;
  return item;
}

Error resolution(const ColumnResolutionTarget& t, ColumnResolutionReason r) {
  return Error::column_resolution(t, r);
}

// Layouts of fewer named entries are scanned: indexing a name costs about what a scan spends
// on a few dozen entries, and most columns of a list are traced through it at most once.
constexpr std::size_t kIndexedNames = 64;

// An ASCII name's length and first letter lowered: two names that differ in either never match.
std::uint32_t name_key(std::string_view name) {
  if (name.size() >= (std::size_t{1} << 24)) return OutputNameIndex::kAnyName;
  std::uint32_t first = name.empty() ? 0 : static_cast<unsigned char>(name.front());
  if (first >= 'A' && first <= 'Z') first |= 0x20;
  return static_cast<std::uint32_t>(name.size()) << 8 | first;
}

// Eight bytes with the ASCII capitals among them lowered, every other byte as it is.
std::uint64_t lowered_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7F * kOnes;
  // Each byte's low seven bits plus a bias set its top bit when they reach 'A', or pass 'Z';
  // no sum carries into the next byte.
  const std::uint64_t from_a = (w & kLow7) + (0x80 - 'A') * kOnes;
  const std::uint64_t past_z = (w & kLow7) + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t capital = from_a & ~past_z & ~w & (0x80 * kOnes);
  return w | capital >> 2;
}

// The hash of a name with its ASCII letters lowered: names alike but for the case of their
// ASCII letters hash alike. Read a word at a time, the last ending at the name's end: the index
// of a wide list hashes each of its names, and each look-up the name asked for.
std::uint64_t folded_name_hash(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0xbf58476d1ce4e5b9ULL;
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ lowered_word(w)) * kMultiplier;
    h ^= h >> 31;
  };
  std::uint64_t w;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      mix(w);
    }
    std::memcpy(&w, p + n - 8, 8);
    mix(w);
  } else if (n >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    mix(static_cast<std::uint64_t>(first) << 32 | last);
  } else if (n > 0) {
    mix(static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned char>(p[n - 1]));
  }
  // Compared whole, never reduced to a bucket: the mixing of each word is all it needs.
  return h;
}

}  // namespace

OutputNameIndex lay_out_names(std::vector<Entry>& layout, DialectType dialect) {
  OutputNameIndex out;
  std::size_t named = 0;
  // The names are told and the scan's words made in one pass over the entries: most layouts
  // are scanned.
  out.name_keys.resize(layout.size());
  for (std::size_t k = 0; k < layout.size(); ++k) {
    Entry& e = layout[k];
    if (e.kind != Entry::Kind::Named) {
      out.name_keys[k] = OutputNameIndex::kAnyName;
      continue;
    }
    e.laid_out = true;
    e.folded_ascii = is_ascii_name(e.name);
    if (!e.folded_ascii) e.folded = dialect_case(e.name, dialect);
    ++named;
    out.name_keys[k] = e.folded_ascii ? name_key(e.name) : OutputNameIndex::kAnyName;
  }
  if (named < kIndexedNames) return out;
  std::vector<std::uint32_t>().swap(out.name_keys);
  out.slots.reserve(named);
  for (std::size_t k = 0; k < layout.size(); ++k) {
    const Entry& e = layout[k];
    if (e.kind != Entry::Kind::Named) continue;
    out.slots.emplace_back(folded_name_hash(e.folded_ascii ? e.name : std::string_view(*e.folded)),
                           static_cast<std::uint32_t>(k));
  }
  std::sort(out.slots.begin(), out.slots.end());
  return out;
}

bool is_wildcard_item(const Expression& item) {
  const qe::Identifier* q = nullptr;
  return wildcard_qualifier(item, q);
}

namespace {

// The name a select item gives its output: viewed in the item where the item writes it, or put
// in `worked_out` where the dialect works it out for an item that writes none. nullopt when the
// item produces no name.
std::optional<std::string_view> item_output_name(const Expression& raw, DialectType dialect,
                                                 std::optional<std::string>& worked_out) {
  const Expression& item = skip_annotated(raw);
  if (analysis::is_columns_selector(item) || item.is(Kind::Star)) return std::string_view("*");
  if (item.is(Kind::Alias)) return std::string_view(item.as<qe::Alias>().alias.name);
  if (item.is(Kind::Column)) return std::string_view(item.as<qe::Column>().name.name);
  worked_out = analysis::unaliased_item_name(item, dialect);
  if (!worked_out) return std::nullopt;
  return std::string_view(*worked_out);
}

// As output_name, naming the entry: a name written in the item is viewed there, one worked out
// is kept by the entry. False when the item produces no name.
bool name_entry(const Expression& raw, DialectType dialect, Entry& e) {
  std::optional<std::string> worked_out;
  const std::optional<std::string_view> name = item_output_name(raw, dialect, worked_out);
  if (!name) return false;
  if (worked_out) {
    e.own = std::make_shared<const std::string>(std::move(*worked_out));
    e.name = *e.own;
  } else {
    e.name = *name;
  }
  return true;
}

}  // namespace

std::optional<std::string> output_name(const Expression& raw, DialectType dialect) {
  std::optional<std::string> worked_out;
  const std::optional<std::string_view> name = item_output_name(raw, dialect, worked_out);
  if (!name) return std::nullopt;
  if (worked_out) return std::move(*worked_out);
  return std::string(*name);
}

std::vector<Entry> output_layout(const std::vector<Expression>& items, DialectType dialect) {
  std::vector<Entry> out;
  out.reserve(items.size());
  std::uint64_t c = 0;
  bool after_wildcard = false;
  auto position = [&]() -> std::optional<std::uint64_t> {
    if (after_wildcard) return std::nullopt;
    return c++;
  };
  // Every entry is made in its place: a scope's layout is made for each of its items, and an
  // entry built aside and moved in costs more than working out its name.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Expression& item = skip_annotated(items[i]);
    if (is_wildcard_item(item)) {
      Entry& e = out.emplace_back();
      e.kind = Entry::Kind::Wildcard;
      if (!after_wildcard) e.ordinal = c;
      e.select_index = i;
      after_wildcard = true;
      continue;
    }
    if (item.is(Kind::Aliases)) {
      for (const Expression& a : item.as<qe::Aliases>().expressions) {
        Entry& e = out.emplace_back();
        e.select_index = i;
        if (a.is(Kind::Identifier) || a.is(Kind::Column) || a.is(Kind::Alias) ||
            a.is(Kind::Star)) {
          e.kind = Entry::Kind::Named;
          name_entry(a, dialect, e);
        }
        e.ordinal = position();
      }
      continue;
    }
    Entry& e = out.emplace_back();
    e.select_index = i;
    // No wildcard, as told above: most items are an alias or a column, which name themselves
    // as written.
    if (item.is(Kind::Alias)) {
      e.kind = Entry::Kind::Named;
      e.name = item.as<qe::Alias>().alias.name;
    } else if (item.is(Kind::Column)) {
      e.kind = Entry::Kind::Named;
      e.name = item.as<qe::Column>().name.name;
    } else if (name_entry(item, dialect, e)) {
      e.kind = Entry::Kind::Named;
    }
    e.ordinal = position();
  }
  return out;
}

bool reads_one_unaliased_derived_table(const qe::Select& select) {
  if (!select.from || select.from->expressions.size() != 1) return false;
  for (const qe::Join& j : select.joins)
    if (!joins_no_relation(j.kind)) return false;
  if (!select.lateral_views.empty()) return false;
  return is_unaliased_derived_table(select.from->expressions.front());
}

namespace {

// The FROM items and joined items a SELECT reads rows from (a semi or anti join's filter aside).
std::size_t from_item_count(const qe::Select& select) {
  std::size_t n = select.from ? select.from->expressions.size() : 0;
  for (const qe::Join& j : select.joins)
    if (!joins_no_relation(j.kind)) ++n;
  return n + select.lateral_views.size();
}

// The CTE an unqualified table of `select` reads: one of the SELECT's own WITH, else one of the
// CTEs visible where it stands.
const qe::Cte* cte_read(const qe::TableRef& table, const qe::Select& select,
                        const analysis::SourceMap* visible_ctes) {
  if (table.schema || table.catalog) return nullptr;
  const std::string& name = table.name.name;
  if (select.with)
    for (const qe::Cte& cte : select.with->ctes)
      if (ascii_iequals(cte.alias.name, name)) return &cte;
  if (visible_ctes == nullptr) return nullptr;
  const analysis::SourceInfo* record = visible_ctes->find(name);
  if (record == nullptr)
    for (const auto& [key, info] : *visible_ctes)
      if (ascii_iequals(key, name)) {
        record = &info;
        break;
      }
  if (record == nullptr || !record->expression.is(Kind::Cte)) return nullptr;
  return &record->expression.as<qe::Cte>();
}

// What a bare star over several FROM items tells of one column: the one item known to hold it,
// else the one item whose columns are unknown when no known item holds it (a column one item is
// known to hold is that item's). None when that is no single item, or when an item is of a kind
// whose columns are not told here.
std::optional<std::string> bare_star_holder(const qe::Select& select, const std::string& wanted,
                                            DialectType dialect,
                                            const analysis::SourceMap* visible_ctes) {
  std::vector<std::string> holders;
  std::vector<std::string> unknown;
  std::size_t unaliased = 0;
  auto add = [&](const Expression& raw) -> bool {
    const Expression& item = skip_parens(raw);
    const Expression* query = nullptr;
    const std::vector<qe::Identifier>* renamed = nullptr;
    std::string name;
    if (item.is(Kind::Table)) {
      const qe::Cte* cte = cte_read(item.as<qe::TableRef>(), select, visible_ctes);
      if (cte == nullptr) {
        unknown.push_back(*from_item_name(item));
        return true;
      }
      query = &cte->this_;
      renamed = &cte->columns;
      name = *from_item_name(item);
    } else if (item.is(Kind::Subquery)) {
      const auto& sub = item.as<qe::Subquery>();
      query = &sub.this_;
      renamed = &sub.column_aliases;
      name = sub.alias ? sub.alias->name : analysis::unaliased_derived_table_key(unaliased++);
    } else if (item.is(Kind::Alias) && skip_parens(item.as<qe::Alias>().this_).is(Kind::Subquery)) {
      const auto& alias = item.as<qe::Alias>();
      query = &skip_parens(alias.this_).as<qe::Subquery>().this_;
      renamed = &alias.column_aliases;
      name = alias.alias.name;
    } else {
      return false;
    }
    std::optional<std::vector<std::string>> names;
    if (!renamed->empty()) {
      names.emplace();
      for (const qe::Identifier& id : *renamed) names->push_back(id.name);
    } else {
      names = known_output_names(*query, dialect);
    }
    if (!names) {
      unknown.push_back(std::move(name));
      return true;
    }
    for (const std::string& n : *names)
      if (dialect_case(n, dialect) == wanted) {
        holders.push_back(std::move(name));
        break;
      }
    return true;
  };
  if (select.from)
    for (const Expression& item : select.from->expressions)
      if (!add(item)) return std::nullopt;
  for (const qe::Join& j : select.joins)
    if (!joins_no_relation(j.kind) && !add(j.this_)) return std::nullopt;
  if (!select.lateral_views.empty()) return std::nullopt;
  if (holders.size() == 1) return holders.front();
  if (holders.empty() && unknown.size() == 1) return unknown.front();
  return std::nullopt;
}

}  // namespace

namespace {

// The sources a qualifier names: by alias (or name) first, else a table by its own name.
std::vector<const SourceInfo*> qualified_sources(const qe::Identifier& q,
                                                 const std::vector<SourceInfo>& sources) {
  std::vector<const SourceInfo*> hit;
  for (const SourceInfo& s : sources)
    if (q.quoted ? s.name == q.name : ascii_iequals(s.name, q.name)) hit.push_back(&s);
  if (!hit.empty()) return hit;
  const std::string key = q.quoted ? q.name : lower_text(q.name);
  for (const SourceInfo& s : sources)
    if (s.normalized_name == key) hit.push_back(&s);
  return hit;
}

// Field `field` of the struct column that a star's qualifier names, `s` of `s.*` or of `t.s.*`
// (t a FROM item), when it names no FROM item itself.
std::optional<Expression> struct_column_field(const qe::Identifier& qualifier,
                                              const std::vector<SourceInfo>& sources,
                                              const std::string& field) {
  if (sources.empty() || !qualified_sources(qualifier, sources).empty()) return std::nullopt;
  std::optional<qe::Identifier> root;
  std::string column = qualifier.name;
  if (std::size_t dot = column.find('.'); dot != std::string::npos) {
    std::string first = column.substr(0, dot);
    column.erase(0, dot + 1);
    if (column.find('.') != std::string::npos) return std::nullopt;
    auto holder = std::find_if(sources.begin(), sources.end(), [&](const SourceInfo& s) {
      return ascii_iequals(s.name, first);
    });
    if (holder == sources.end()) return std::nullopt;
    root = qe::make_identifier(holder->name);
  }
  qe::DotAccess read;
  read.this_ = column_expression(column, root);
  read.field = qe::make_identifier(field);
  return Expression::make(Kind::Dot, std::move(read));
}

}  // namespace

bool is_struct_column_star(const Expression& item, const std::vector<SourceInfo>& sources) {
  const qe::Identifier* q = nullptr;
  return wildcard_qualifier(skip_annotated(item), q) && q &&
         struct_column_field(*q, sources, std::string()).has_value();
}

bool spreads_one_struct_column(const qe::Select& select) {
  const Expression* only = nullptr;
  for (const Expression& item : select.expressions) {
    const qe::Identifier* q = nullptr;
    if (!wildcard_qualifier(skip_annotated(item), q)) continue;
    if (only) return false;
    only = &item;
  }
  return only && is_struct_column_star(*only, collect_select_sources(select));
}

bool is_struct_spread_item(const Expression& raw) {
  const Expression& item = spread_of(raw);
  return item.is(Kind::Dot) && item.as<qe::DotAccess>().field.name == "*";
}

std::optional<std::string> spread_row_source(const qe::Select& select,
                                             const std::vector<SourceInfo>& sources,
                                             dialects::DialectType dialect) {
  std::optional<std::string> row;
  std::size_t spreads = 0;
  for (const Expression& raw : select.expressions) {
    const Expression& item = spread_of(raw);
    const qe::Identifier* qualifier = nullptr;
    if (!item.is(Kind::Dot) && wildcard_qualifier(item, qualifier)) return std::nullopt;
    if (!is_struct_spread_item(item)) continue;
    ++spreads;
    for (const SimpleColumnRef& ref : column_refs_of(item.as<qe::DotAccess>().this_, dialect,
                                                     nullptr)) {
      if (ref.table) continue;
      for (const SourceInfo& s : sources) {
        if (!ascii_iequals(s.name, ref.name)) continue;
        if (row && !ascii_iequals(*row, s.name)) return std::nullopt;
        row = s.name;
      }
    }
  }
  if (spreads != 1) return std::nullopt;
  return row;
}

namespace {

// The name a value gives the struct field it fills without an alias: a column's, a field's.
std::optional<std::string> field_name_of(const Expression& raw) {
  const Expression& value = skip_annotated(raw);
  if (value.is(Kind::Alias)) return value.as<qe::Alias>().alias.name;
  if (value.is(Kind::Column) && value.as<qe::Column>().name.name != "*")
    return value.as<qe::Column>().name.name;
  if (value.is(Kind::Dot) && value.as<qe::DotAccess>().field.name != "*")
    return value.as<qe::DotAccess>().field.name;
  return std::nullopt;
}

const Expression& unaliased(const Expression& raw) {
  const Expression& value = skip_annotated(raw);
  return value.is(Kind::Alias) ? value.as<qe::Alias>().this_ : value;
}

std::optional<std::string> string_literal(const Expression& e) {
  if (!e.is(Kind::Literal)) return std::nullopt;
  const auto* text = e.as<qe::Literal>().get_if<qe::Literal_String>();
  if (!text) return std::nullopt;
  return text->_0;
}

using Fields = std::vector<BuiltField>;

// The constructors called by name, and how each names its fields.
std::optional<Fields> positional_fields(const std::vector<Expression>& args) {
  Fields out;
  for (const Expression& a : args) {
    auto name = field_name_of(a);
    if (!name) return std::nullopt;
    out.push_back({std::move(*name), &unaliased(a)});
  }
  return out;
}
std::optional<Fields> name_value_pairs(const std::vector<Expression>& args) {
  if (args.size() % 2 != 0) return std::nullopt;
  Fields out;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    auto name = string_literal(args[i]);
    if (!name) return std::nullopt;
    out.push_back({std::move(*name), &args[i + 1]});
  }
  return out;
}
std::optional<Fields> named_arguments(const std::vector<Expression>& args) {
  Fields out;
  for (const Expression& a : args) {
    if (!a.is(Kind::NamedArgument)) return std::nullopt;
    const auto& named = a.as<qe::NamedArgument>();
    out.push_back({named.name.name, &named.value});
  }
  return out;
}

struct StructCall {
  std::string_view name;
  std::optional<Fields> (*fields)(const std::vector<Expression>&);
};
constexpr StructCall kStructCalls[] = {
    {"struct", positional_fields},
    {"named_struct", name_value_pairs},
    {"struct_pack", named_arguments},
};

}  // namespace

bool selects_as_struct(const qe::Select& select) {
  return select.kind && ascii_iequals(*select.kind, "struct");
}

std::optional<std::string> bare_star_item(const qe::Select& select, std::string_view column,
                                          dialects::DialectType dialect) {
  if (from_item_count(select) <= 1) return std::nullopt;
  for (const Expression& raw : select.expressions) {
    const qe::Identifier* q = nullptr;
    if (wildcard_qualifier(skip_annotated(raw), q) && q) return std::nullopt;
  }
  return bare_star_holder(select, dialect_case(column, dialect), dialect, nullptr);
}

std::optional<std::vector<BuiltField>> built_struct_fields(const Expression& raw,
                                                           DialectType dialect) {
  const Expression& value = skip_parens(skip_annotated(raw));
  switch (value.kind()) {
    case Kind::Function: {
      const auto& f = value.as<qe::Function>();
      for (const StructCall& call : kStructCalls)
        if (ascii_iequals(f.name, call.name)) return call.fields(f.args);
      return std::nullopt;
    }
    case Kind::Struct: {
      Fields out;
      for (const auto& [name, field] : value.as<qe::Struct>().fields) {
        std::optional<std::string> n = name ? std::optional<std::string>(*name) : field_name_of(field);
        if (!n) return std::nullopt;
        out.push_back({std::move(*n), &unaliased(field)});
      }
      return out;
    }
    case Kind::StructFunc: {
      Fields out;
      for (const auto& [name, field] : value.as<qe::StructConstructor>().fields) {
        std::optional<std::string> n = name ? std::optional<std::string>(name->name)
                                            : field_name_of(field);
        if (!n) return std::nullopt;
        out.push_back({std::move(*n), &unaliased(field)});
      }
      return out;
    }
    case Kind::Cast: {
      // STRUCT<a T, b U>(x, y): the type names the fields the constructor fills in order.
      const auto& cast = value.as<qe::Cast>();
      const auto* type = cast.to.get_if<qe::DataType_Struct>();
      const Expression& made = skip_parens(cast.this_);
      if (!type || !made.is(Kind::Struct)) return std::nullopt;
      const auto& fields = made.as<qe::Struct>().fields;
      if (fields.size() != type->fields.size()) return std::nullopt;
      Fields out;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (type->fields[i].name.empty()) return std::nullopt;
        out.push_back({type->fields[i].name, &unaliased(fields[i].second)});
      }
      return out;
    }
    case Kind::MapFunc: {
      // DuckDB writes a struct as {'k': v}; a MAP keyword makes it a map.
      const auto& m = value.as<qe::MapConstructor>();
      if (dialect != DialectType::DuckDB || !m.curly_brace_syntax || m.with_map_keyword ||
          m.keys.size() != m.values.size())
        return std::nullopt;
      Fields out;
      for (std::size_t i = 0; i < m.keys.size(); ++i) {
        auto name = string_literal(m.keys[i]);
        if (!name) return std::nullopt;
        out.push_back({std::move(*name), &m.values[i]});
      }
      return out;
    }
    case Kind::Subquery: {
      const Expression& query = skip_parens(value.as<qe::Subquery>().this_);
      if (!query.is(Kind::Select)) return std::nullopt;
      const auto& select = query.as<qe::Select>();
      if (!selects_as_struct(select)) return std::nullopt;
      Fields out;
      for (const Expression& item : select.expressions) {
        if (is_wildcard_item(skip_annotated(item)) || is_struct_spread_item(item))
          return std::nullopt;
        auto name = field_name_of(item);
        if (!name) return std::nullopt;
        out.push_back({std::move(*name), &item});
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

namespace {

// The aggregate and window functions called by name whose value is their first argument's, or
// an array of its values, chosen by the others (`max_by(s, ts)`): a field of it is that field
// of the first argument, the others read as they are.
constexpr std::string_view kValuePassingCalls[] = {
    "any_value", "array_agg", "arg_max", "arg_min", "collect_list", "collect_set", "first",
    "first_value", "last", "last_value", "list", "max_by", "min_by",
};

// How deep a field is looked for through the expressions that pass a struct on.
constexpr int kMaxFieldPassing = 64;

// `value` with each place that may hold the struct it passes on replaced by field `field` of
// that struct: the built struct's field, NULL as it is; through IF and CASE branches (their
// conditions kept), COALESCE, a subscript of an array, and the functions that return one of
// their values (array_agg, any_value, first, ... and their window forms; an aggregate's own
// ORDER BY is read by none). None when some place holds what is not known to be such a struct.
std::optional<Expression> field_passed_on(const Expression& raw, std::string_view field,
                                          DialectType dialect, int depth) {
  if (depth > kMaxFieldPassing) return std::nullopt;
  const Expression& value = skip_parens(skip_annotated(raw));
  if (value.is(Kind::Null)) return value;
  if (value.is(Kind::Subquery)) return std::nullopt;
  if (auto fields = built_struct_fields(value, dialect)) {
    for (const BuiltField& f : *fields)
      if (ascii_iequals(f.name, field)) return *f.value;
    return std::nullopt;
  }
  Expression out = value;
  auto pass = [&](Expression& place) {
    auto field_value = field_passed_on(place, field, dialect, depth + 1);
    if (field_value) place = std::move(*field_value);
    return field_value.has_value();
  };
  switch (out.kind()) {
    case Kind::IfFunc: {
      auto& r = out.as<qe::IfFunc>();
      if (!pass(r.true_value) || (r.false_value && !pass(*r.false_value))) return std::nullopt;
      return out;
    }
    case Kind::Case: {
      auto& r = out.as<qe::Case>();
      for (auto& when : r.whens)
        if (!pass(when.second)) return std::nullopt;
      if (r.else_ && !pass(*r.else_)) return std::nullopt;
      return out;
    }
    case Kind::Coalesce:
      for (Expression& e : out.as<qe::VarArgFunc>().expressions)
        if (!pass(e)) return std::nullopt;
      return out;
    case Kind::IfNull:
    case Kind::Nvl: {
      auto& r = out.as<qe::BinaryFunc>();
      if (!pass(r.this_) || !pass(r.expression)) return std::nullopt;
      return out;
    }
    case Kind::Subscript:
      if (!pass(out.as<qe::Subscript>().this_)) return std::nullopt;
      return out;
    case Kind::WindowFunction:
      if (!pass(out.as<qe::WindowFunction>().this_)) return std::nullopt;
      return out;
    case Kind::ArrayAgg:
    case Kind::AnyValue:
    case Kind::First:
    case Kind::Last:
      if (!pass(out.as<qe::AggFunc>().this_)) return std::nullopt;
      return out;
    case Kind::AggregateFunction:
    case Kind::Function: {
      const bool aggregate = out.is(Kind::AggregateFunction);
      const std::string& name =
          aggregate ? out.as<qe::AggregateFunction>().name : out.as<qe::Function>().name;
      std::vector<Expression>& args =
          aggregate ? out.as<qe::AggregateFunction>().args : out.as<qe::Function>().args;
      if (args.empty() ||
          std::none_of(std::begin(kValuePassingCalls), std::end(kValuePassingCalls),
                       [&](std::string_view call) { return ascii_iequals(name, call); }) ||
          !pass(args.front()))
        return std::nullopt;
      return out;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Expression> built_field_value(const Expression& raw, std::string_view field,
                                            DialectType dialect) {
  return field_passed_on(unaliased(raw), field, dialect, 0);
}

base::Result<Expression, Error> resolve_select_column(const Expression& query,
                                                      const ColumnResolutionTarget& column,
                                                      dialects::DialectType dialect,
                                                      const analysis::SourceMap* visible_ctes,
                                                      const std::vector<Entry>* given_layout,
                                                      const Expression** in_place,
                                                      const OutputNameIndex* names) {
  if (!query.is(Kind::Select)) return base::err(Error::invalid_input(std::string(kNeedsSelect)));
  const auto& select = query.as<qe::Select>();
  auto item_at = [&](std::size_t i) -> base::Result<Expression, Error> {
    if (in_place == nullptr) return select.expressions[i];
    *in_place = &select.expressions[i];
    return Expression();
  };
  // Made only where the caller has none: most callers lay the list out once for every column.
  std::optional<std::vector<Entry>> own_layout;
  if (given_layout == nullptr) own_layout = output_layout(select.expressions, dialect);
  const std::vector<Entry>& layout = given_layout ? *given_layout : *own_layout;
  // Asked only by a name the list does not show.
  auto has_wildcard = [&layout] {
    return std::any_of(layout.begin(), layout.end(),
                       [](const Entry& e) { return e.kind == Entry::Kind::Wildcard; });
  };

  if (const auto* ord = std::get_if<ColumnResolutionTarget::Ordinal>(&column.value)) {
    for (const Entry& e : layout) {
      if (e.kind == Entry::Kind::Wildcard) {
        if (!e.ordinal || *e.ordinal <= ord->ordinal)
          return base::err(resolution(column, ColumnResolutionReason::Indeterminate));
        continue;
      }
      if (e.ordinal && *e.ordinal == ord->ordinal) return item_at(e.select_index);
    }
    return base::err(resolution(column, ColumnResolutionReason::NotFound));
  }

  const std::string& name = std::get<ColumnResolutionTarget::Name>(column.value).name;
  // Folded only where an ASCII comparison cannot tell: most names and items are ASCII.
  std::optional<std::string> folded_name;
  auto wanted = [&]() -> const std::string& {
    if (!folded_name) folded_name = dialect_case(name, dialect);
    return *folded_name;
  };
  const bool ascii_name = is_ascii_name(name);
  auto matches_entry = [&](const Entry& e) {
    if (e.kind == Entry::Kind::Wildcard) return name == "*";
    if (e.kind != Entry::Kind::Named) return false;
    if (!e.laid_out) return same_in_dialect_case(e.name, name, dialect);
    if (e.folded_ascii) {
      // Two ASCII names of different lengths never match: most entries are told so at once.
      // Most names are asked for as they are written: one comparison of the bytes tells.
      if (ascii_name)
        return e.name.size() == name.size() &&
               (e.name == name || analysis::ascii_iequals(e.name, name));
      return dialect_case(e.name, dialect) == wanted();
    }
    return *e.folded == wanted();
  };
  // Most names match one item: the list of matches is made only when a second one does.
  std::size_t first_match = layout.size();
  std::vector<std::size_t> matches;
  auto consider = [&](std::size_t k) {
    if (!matches_entry(layout[k])) return;
    if (first_match == layout.size()) {
      first_match = k;
      return;
    }
    if (matches.empty()) matches.push_back(layout[first_match].select_index);
    matches.push_back(layout[k].select_index);
  };
  // Only named entries are indexed: a star is asked for by "*" alone, which the scan answers.
  // An entry whose name matches hashes as the name does, so the entries of that hash, met in
  // the list's order, are all that can match; the other entries are named too, or unnamed.
  if (names != nullptr && !names->empty() && name != "*") {
    const std::uint64_t h = folded_name_hash(ascii_name ? std::string_view(name) : wanted());
    auto it = std::lower_bound(names->slots.begin(), names->slots.end(),
                               std::pair<std::uint64_t, std::uint32_t>{h, 0});
    for (; it != names->slots.end() && it->first == h; ++it) consider(it->second);
  } else if (names != nullptr && ascii_name && names->name_keys.size() == layout.size()) {
    const std::uint32_t wanted_key = name_key(name);
    const std::uint32_t* keys = names->name_keys.data();
    const std::size_t n = layout.size();
    std::size_t k = 0;
#if defined(__SSE2__)
    // Four words at a time: nearly every word is another name's, and the few that may match are
    // picked out of one mask.
    const __m128i wanted_words = _mm_set1_epi32(static_cast<int>(wanted_key));
    const __m128i any_words = _mm_set1_epi32(static_cast<int>(OutputNameIndex::kAnyName));
    for (; k + 4 <= n; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + k));
      auto mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(
          _mm_or_si128(_mm_cmpeq_epi32(v, wanted_words), _mm_cmpeq_epi32(v, any_words)))));
      for (; mask != 0; mask &= mask - 1)
        consider(k + static_cast<std::size_t>(std::countr_zero(mask)));
    }
#endif
    for (; k < n; ++k)
      if (keys[k] == wanted_key || keys[k] == OutputNameIndex::kAnyName) consider(k);
  } else {
    for (std::size_t k = 0; k < layout.size(); ++k) {
      // An ASCII name of another length is told apart here, without a call per entry.
      const Entry& e = layout[k];
      if (ascii_name && e.kind == Entry::Kind::Named && e.laid_out && e.folded_ascii &&
          e.name.size() != name.size())
        continue;
      consider(k);
    }
  }
  if (first_match < layout.size() && matches.empty())
    return item_at(layout[first_match].select_index);
  if (matches.size() > 1) {
    // The same item written twice (`select a, b, a`) is one column under both names.
    auto value = [&](std::size_t i) -> const Expression& {
      const Expression& item = skip_annotated(select.expressions[i]);
      return item.is(Kind::Alias) ? skip_annotated(item.as<qe::Alias>().this_) : item;
    };
    auto same = [&](const Expression& a, const Expression& b) {
      if (!a.is(Kind::Column) || !b.is(Kind::Column)) return a == b;
      const auto& ca = a.as<qe::Column>();
      const auto& cb = b.as<qe::Column>();
      auto folded = [&](const qe::Identifier& id) {
        return id.quoted ? id.name : dialect_case(id.name, dialect);
      };
      if (folded(ca.name) != folded(cb.name) || ca.table.has_value() != cb.table.has_value())
        return false;
      return !ca.table || folded(*ca.table) == folded(*cb.table);
    };
    for (std::size_t i : matches)
      if (!same(value(i), value(matches.front())))
        return base::err(resolution(column, ColumnResolutionReason::Ambiguous));
    return item_at(matches.front());
  }

  // A name the list does not show may still come from the one source a wildcard reads.
  std::vector<SourceInfo> sources = collect_select_sources(select);
  if (auto row = spread_row_source(select, sources, dialect))
    return column_expression(name, qe::make_identifier(*row));
  // A derived table without an alias is known by the empty name.
  if (sources.empty() && reads_one_unaliased_derived_table(select)) sources.emplace_back();
  if (!sources.empty()) {
    std::vector<std::string> candidates;
    // The fields read through stars over struct columns.
    std::vector<Expression> fields;
    bool gave_up = false;
    for (const Expression& raw : select.expressions) {
      const qe::Identifier* q = nullptr;
      if (!wildcard_qualifier(skip_annotated(raw), q)) continue;
      std::optional<std::string> candidate;
      if (q) {
        // The alias a source goes by names it first: a table read twice, once under an alias
        // of its own, is still one source by its bare name.
        std::vector<const SourceInfo*> hit = qualified_sources(*q, sources);
        if (hit.size() > 1) {
          gave_up = true;
          break;
        }
        if (hit.empty())
          if (auto field = struct_column_field(*q, sources, name)) {
            fields.push_back(std::move(*field));
            continue;
          }
        if (hit.size() == 1) candidate = hit.front()->name;
      } else {
        // A bare star over several FROM items, a derived table or a table function among them,
        // tells one of them only by what each is known to hold.
        if (sources.size() > 1 || from_item_count(select) > 1) {
          candidate = bare_star_holder(select, wanted(), dialect, visible_ctes);
          if (!candidate) {
            gave_up = true;
            break;
          }
        } else {
          candidate = sources.front().name;
        }
      }
      if (candidate && std::find(candidates.begin(), candidates.end(), *candidate) == candidates.end())
        candidates.push_back(std::move(*candidate));
    }
    if (!gave_up && candidates.size() == 1 && fields.empty())
      return column_expression(name, qe::make_identifier(candidates.front()));
    if (!gave_up && candidates.empty() && fields.size() == 1) return std::move(fields.front());
  }
  return base::err(resolution(column, has_wildcard() ? ColumnResolutionReason::Indeterminate
                                                     : ColumnResolutionReason::NotFound));
}

}  // namespace quilm_sql::lineage
