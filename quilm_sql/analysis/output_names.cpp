#include "quilm_sql/analysis/output_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/columns_chooser.h"
#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using dialects::DialectType;
using qe::Expression;
using qe::Kind;

// The derived table through which a set-operation branch puts its columns in the order BY NAME
// pairs them.
constexpr std::string_view kByNameBranch = "_by_name";

namespace {

// Asked of every name of every select list, most of them a few bytes long: a word at a time,
// and the bytes past the last word in at most three loads, with no loop over them.
[[gnu::always_inline]] inline bool has_non_ascii(std::string_view name) {
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t bits = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    bits |= word;
  }
  if (n - i >= 4) {
    std::uint32_t word;
    std::memcpy(&word, p + i, 4);
    bits |= word;
    i += 4;
  }
  if (n - i >= 2) {
    std::uint16_t word;
    std::memcpy(&word, p + i, 2);
    bits |= word;
    i += 2;
  }
  if (i < n) bits |= static_cast<unsigned char>(p[i]);
  return (bits & 0x8080808080808080ULL) != 0;
}

// Whether a list of names may repeat one: two names of one folded hash (of a short list: two
// names equal but for the case of ASCII letters), or one with a non-ASCII byte, which only the
// full comparison tells. `name_at(i)` is the i-th of `count` names.
template <class NameAt>
bool may_repeat(std::size_t count, NameAt&& name_at) {
  // A short list (nearly every one) is told pair by pair: names of different lengths, most
  // pairs, are told apart without reading them.
  constexpr std::size_t kPaired = 24;
  if (count <= kPaired) {
    // Filled as far as `n`: no place is read before it is written.
    struct Name {
      const char* data;
      std::size_t size;
    };
    Name names[kPaired];
    std::size_t n = 0;
    // Bit min(length, 63) of every name met: a name of a length no earlier name has (most
    // names) equals none of them, and is compared with none.
    std::uint64_t lengths = 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<std::string_view> name = name_at(i);
      if (!name) continue;
      if (has_non_ascii(*name)) return true;
      const std::uint64_t length = std::uint64_t{1} << std::min<std::size_t>(name->size(), 63);
      if ((lengths & length) != 0)
        for (std::size_t b = 0; b < n; ++b)
          if (names[b].size == name->size() && ascii_iequals({names[b].data, names[b].size}, *name))
            return true;
      lengths |= length;
      names[n++] = {name->data(), name->size()};
    }
    return false;
  }
  // Longer lists: their hashes fit on the stack.
  constexpr std::size_t kOnStack = 64;
  std::uint64_t small[kOnStack];
  std::vector<std::uint64_t> large;
  std::uint64_t* hashes = small;
  if (count > kOnStack) {
    large.resize(count);
    hashes = large.data();
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string_view> name = name_at(i);
    if (!name) continue;
    if (has_non_ascii(*name)) return true;
    hashes[n++] = ascii_folded_hash(*name);
  }
  std::sort(hashes, hashes + n);
  return std::adjacent_find(hashes, hashes + n) != hashes + n;
}

}  // namespace

std::vector<std::optional<std::string>> duckdb_repeated_names(
    const std::vector<std::optional<std::string_view>>& names) {
  std::vector<std::optional<std::string>> out(names.size());
  // Most lists repeat no name: told without a copy of any.
  if (!may_repeat(names.size(), [&](std::size_t i) { return names[i]; })) return out;
  std::unordered_set<std::string> met;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    if (met.insert(lowercase(*names[i])).second) continue;
    std::string renamed;
    for (std::size_t n = 1;; ++n) {
      renamed = std::string(*names[i]) + "_" + std::to_string(n);
      if (met.insert(lowercase(renamed)).second) break;
    }
    out[i] = std::move(renamed);
  }
  return out;
}

void rename_output_item(Expression& item, std::string name) {
  // Inside the comments around it, which readers look through before the alias.
  Expression* at = &skip_annotated(item);
  if (at->is(Kind::Alias)) at->as<qe::Alias>().alias.name = std::move(name);
  else *at = aliased(std::move(*at), std::move(name));
}

namespace {

// An item whose names only the relation it reads tells: a star, COLUMNS(...), a struct's fields
// spread with `.*`, an item given several names.
bool names_unknown(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Star) || item.is(Kind::Aliases) || is_columns_selector(item)) return true;
  if (item.is(Kind::Column)) return item.as<qe::Column>().name.name == "*";
  const Expression& value = item.is(Kind::Alias) ? skip_annotated(item.as<qe::Alias>().this_) : item;
  return value.is(Kind::Dot) && value.as<qe::DotAccess>().field.name == "*";
}

// The name an item of a select list is known by, as written where it is written.
std::optional<qe::Identifier> item_identifier(const Expression& raw, DialectType dialect) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Alias)) return item.as<qe::Alias>().alias;
  if (item.is(Kind::Column)) return item.as<qe::Column>().name;
  if (auto name = unaliased_item_name(item, dialect)) return qe::make_identifier(*name);
  return std::nullopt;
}

// ---- DuckDB's names of a SELECT's items

// The name an item of a select list is known by, where the tree spells it: an alias, or the
// column or field DuckDB names the item after.
std::optional<std::string_view> spelled_name(const Expression& raw) {
  const Expression& item = skip_annotated(raw);
  if (item.is(Kind::Alias)) return std::string_view(item.as<qe::Alias>().alias.name);
  if (item.is(Kind::Column)) return std::string_view(item.as<qe::Column>().name.name);
  auto kind = item_kind(item);
  if (!kind) return std::nullopt;
  const Expression* at = &item;
  while (at->is(Kind::Paren) || at->is(Kind::Annotated))
    at = at->is(Kind::Paren) ? &at->as<qe::Paren>().this_ : &at->as<qe::Annotated>().this_;
  switch (item_name_rule(DialectType::DuckDB, *kind)) {
    case ItemName::ColumnName:
      if (at->is(Kind::Column)) return std::string_view(at->as<qe::Column>().name.name);
      if (at->is(Kind::Identifier)) return std::string_view(at->as<qe::Identifier>().name);
      return std::nullopt;
    case ItemName::FieldName:
      return std::string_view(at->as<qe::DotAccess>().field.name);
    default:
      // An expression DuckDB prints is aliased by its text before; one it does not has no name.
      return std::nullopt;
  }
}

void name_duckdb_items(qe::Select& select) {
  bool unknown = false;
  for (Expression& item : select.expressions) {
    // Most items are named as written.
    const Expression& bare = skip_annotated(item);
    if (bare.is(Kind::Alias)) continue;
    if (bare.is(Kind::Column)) {
      const std::string& name = bare.as<qe::Column>().name.name;
      if (name.size() != 1 || name[0] != '*') continue;
    }
    // COLUMNS(...) in an item makes an item of each column it chooses, each named after its
    // column: as many names as a star's.
    if (holds_columns_call(bare)) {
      unknown = true;
      continue;
    }
    unknown = unknown || names_unknown(item);
    auto kind = item_kind(item);
    if (!kind || item_name_rule(DialectType::DuckDB, *kind) != ItemName::Text) continue;
    auto name = unaliased_item_name(item, DialectType::DuckDB, select_windows(select));
    if (!name) continue;
    rename_output_item(item, std::move(*name));
  }
  if (unknown) return;
  const auto& items = select.expressions;
  // Most items are aliases and columns, named where they stand: told without a call.
  auto written = [&items](std::size_t i) -> std::optional<std::string_view> {
    const Expression& item = items[i];
    if (item.is(Kind::Alias)) return std::string_view(item.as<qe::Alias>().alias.name);
    if (item.is(Kind::Column)) return std::string_view(item.as<qe::Column>().name.name);
    return spelled_name(item);
  };
  if (!may_repeat(items.size(), written)) return;
  std::vector<std::optional<std::string_view>> names;
  names.reserve(items.size());
  for (const Expression& item : items) names.push_back(spelled_name(item));
  auto renamed = duckdb_repeated_names(names);
  for (std::size_t i = 0; i < renamed.size(); ++i)
    if (renamed[i]) rename_output_item(select.expressions[i], std::move(*renamed[i]));
}

// ---- BY NAME

// BigQuery's CORRESPONDING pairs by name too: alone it keeps the columns both branches have (the
// parser gives it the INNER kind), STRICT or beside FULL and LEFT it is BY NAME of that mode.
struct SetOperation {
  Expression* left = nullptr;
  Expression* right = nullptr;
  bool* by_name = nullptr;
  bool* corresponding = nullptr;
  bool* strict = nullptr;
  qe::Opt<qe::Text>* side = nullptr;
  qe::Opt<qe::Text>* kind = nullptr;
  std::vector<Expression>* on_columns = nullptr;
  bool pairs_by_name() const { return *by_name || *corresponding; }
};

std::optional<SetOperation> set_operation(Expression& e) {
  auto fields = [](auto& r) {
    return SetOperation{&r.left, &r.right, &r.by_name, &r.corresponding, &r.strict,
                        &r.side, &r.kind, &r.on_columns};
  };
  if (e.is(Kind::Union)) return fields(e.as<qe::Union>());
  if (e.is(Kind::Intersect)) return fields(e.as<qe::Intersect>());
  if (e.is(Kind::Except)) return fields(e.as<qe::Except>());
  return std::nullopt;
}

// Whether `e` is a set operation BY NAME not yet paired.
bool pairs_by_name(const Expression& e) {
  if (const auto* u = e.get_if<qe::Union>()) return u->by_name || u->corresponding;
  if (const auto* i = e.get_if<qe::Intersect>()) return i->by_name || i->corresponding;
  if (const auto* x = e.get_if<qe::Except>()) return x->by_name || x->corresponding;
  return false;
}

using BranchNames = std::vector<qe::Identifier>;

// The output names of a query: its SELECT's, or its first branch's for a set operation by
// position; none when one is unknown, or when a set operation BY NAME stays unpaired.
std::optional<BranchNames> query_names(Expression& query, DialectType dialect) {
  Expression* at = &query;
  for (;;) {
    if (at->is(Kind::Subquery)) at = &at->as<qe::Subquery>().this_;
    else if (at->is(Kind::Paren)) at = &at->as<qe::Paren>().this_;
    else if (at->is(Kind::Annotated)) at = &at->as<qe::Annotated>().this_;
    else if (auto op = set_operation(*at)) {
      if (op->pairs_by_name()) return std::nullopt;
      at = op->left;
    } else {
      break;
    }
  }
  if (!at->is(Kind::Select)) return std::nullopt;
  BranchNames names;
  for (const Expression& item : at->as<qe::Select>().expressions) {
    if (names_unknown(item)) return std::nullopt;
    auto id = item_identifier(item, dialect);
    if (!id) return std::nullopt;
    names.push_back(std::move(*id));
  }
  return names;
}

// BranchNames as BY NAME matches them: DuckDB and BigQuery ignore letter case, the others fold an
// unquoted name as they fold it.
std::string match_key(const qe::Identifier& id, DialectType dialect) {
  if (dialect == DialectType::DuckDB || dialect == DialectType::BigQuery || !id.quoted)
    return dialect_case(id.name, dialect);
  return id.name;
}

std::optional<std::size_t> position_of(const BranchNames& names, const std::string& key,
                                       DialectType dialect) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (match_key(names[i], dialect) == key) return i;
  return std::nullopt;
}

bool repeats_a_name(const BranchNames& names, DialectType dialect) {
  std::unordered_set<std::string> keys;
  for (const qe::Identifier& id : names)
    if (!keys.insert(match_key(id, dialect)).second) return true;
  return false;
}

Expression null_named(const qe::Identifier& name) {
  Expression out = aliased(Expression::make(Kind::Null, qe::Null{}), name.name);
  out.as<qe::Alias>().alias.quoted = name.quoted;
  return out;
}

// Puts the branch's columns in the order of `united`, each by its name, a NULL for a name it
// lacks: by appending NULLs to a SELECT whose names begin the list, else through a derived table.
void pair_branch(Expression& branch, const BranchNames& own, const BranchNames& united, DialectType dialect) {
  std::vector<std::optional<std::size_t>> from(united.size());
  bool in_order = own.size() <= united.size();
  for (std::size_t i = 0; i < united.size(); ++i) {
    from[i] = position_of(own, match_key(united[i], dialect), dialect);
    in_order = in_order && (i < own.size() ? from[i] == i : !from[i]);
  }
  Expression* select = &branch;
  while (select->is(Kind::Annotated)) select = &select->as<qe::Annotated>().this_;
  if (in_order && select->is(Kind::Select)) {
    for (std::size_t i = own.size(); i < united.size(); ++i)
      select->as<qe::Select>().expressions.push_back(null_named(united[i]));
    return;
  }
  qe::Select wrapper;
  for (std::size_t i = 0; i < united.size(); ++i) {
    if (!from[i]) {
      wrapper.expressions.push_back(null_named(united[i]));
      continue;
    }
    qe::Column column;
    column.name = qe::make_identifier(own[*from[i]].name);
    column.name.quoted = own[*from[i]].quoted;
    wrapper.expressions.push_back(Expression::make(Kind::Column, std::move(column)));
  }
  qe::Subquery derived;
  derived.this_ = std::move(branch);
  derived.alias = qe::make_identifier(kByNameBranch);
  qe::From from_clause;
  from_clause.expressions.push_back(Expression::make(Kind::Subquery, std::move(derived)));
  wrapper.from = std::move(from_clause);
  branch = Expression::make(Kind::Select, std::move(wrapper));
}

}  // namespace

bool pair_set_operation_by_name(Expression& e, DialectType dialect) {
  auto op = set_operation(e);
  if (!op || !op->pairs_by_name()) return false;
  auto left = query_names(*op->left, dialect);
  auto right = query_names(*op->right, dialect);
  if (!left || !right || repeats_a_name(*left, dialect) || repeats_a_name(*right, dialect))
    return false;
  const bool left_only = *op->side && ascii_iequals(**op->side, "LEFT");
  const bool common_only = !*op->side && *op->kind && ascii_iequals(**op->kind, "INNER");
  BranchNames united;
  if (!op->on_columns->empty()) {
    // BY NAME ON (...), CORRESPONDING BY (...): the columns listed, in the list's order.
    for (const Expression& listed : *op->on_columns) {
      if (!listed.is(Kind::Column) || listed.as<qe::Column>().table) return false;
      united.push_back(listed.as<qe::Column>().name);
    }
    if (repeats_a_name(united, dialect)) return false;
  } else {
    for (const qe::Identifier& id : *left)
      if (!common_only || position_of(*right, match_key(id, dialect), dialect))
        united.push_back(id);
    if (!left_only && !common_only)
      for (const qe::Identifier& id : *right)
        if (!position_of(united, match_key(id, dialect), dialect)) united.push_back(id);
  }
  pair_branch(*op->left, *left, united, dialect);
  pair_branch(*op->right, *right, united, dialect);
  *op->by_name = false;
  *op->corresponding = false;
  *op->strict = false;
  op->side->reset();
  op->kind->reset();
  op->on_columns->clear();
  return true;
}

void read_output_names(Expression& statement, DialectType dialect) {
  // Queries in the order met, outer before inner; read back to front, so each query is read
  // after the queries it holds and a set operation after its branches.
  // The queries whose output is a relation read by name: the statement's own, its CTEs', its
  // set operations' branches and its derived tables', through parentheses, aliases, LATERAL,
  // PIVOT and comments. A query inside an expression is read by position only, and the walk
  // leaves expressions alone. It only reads; the tree is changed after.
  std::vector<const Expression*> queries;
  std::vector<const Expression*> stack{&statement};
  auto ctes = [&](const qe::Opt<qe::With>& with) {
    if (with)
      for (const qe::Cte& cte : with->ctes) stack.push_back(&cte.this_);
  };
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (dialect == DialectType::DuckDB) read_pivot_statement(const_cast<Expression&>(*e));
    if (names_read_in(*e, dialect)) queries.push_back(e);
    switch (e->kind()) {
      case Kind::Select: {
        const auto& select = e->as<qe::Select>();
        ctes(select.with);
        if (select.from)
          for (const Expression& item : select.from->expressions) stack.push_back(&item);
        for (const qe::Join& join : select.joins) stack.push_back(&join.this_);
        break;
      }
      case Kind::Union: case Kind::Intersect: case Kind::Except: {
        ctes(*query_with(*e));
        auto op = set_operation(const_cast<Expression&>(*e));
        stack.push_back(op->right);
        stack.push_back(op->left);
        break;
      }
      case Kind::Subquery: stack.push_back(&e->as<qe::Subquery>().this_); break;
      case Kind::Paren: stack.push_back(&e->as<qe::Paren>().this_); break;
      case Kind::Annotated: stack.push_back(&e->as<qe::Annotated>().this_); break;
      case Kind::Alias: stack.push_back(&e->as<qe::Alias>().this_); break;
      case Kind::Lateral: stack.push_back(&e->as<qe::Lateral>().this_); break;
      case Kind::Pivot: stack.push_back(&e->as<qe::Pivot>().this_); break;
      case Kind::Unpivot: stack.push_back(&e->as<qe::Unpivot>().this_); break;
      default:
        // A statement that holds a query (CREATE ... AS, INSERT ... SELECT) is walked into.
        if (e == &statement) walk::append_children(*e, stack);
        break;
    }
  }
  read_output_names_of(queries, dialect);
}

bool names_read_in(const Expression& e, DialectType dialect) {
  return (dialect == DialectType::DuckDB && e.is(Kind::Select)) || pairs_by_name(e);
}

void read_output_names_of(std::span<const Expression* const> queries, DialectType dialect) {
  for (auto it = queries.rbegin(); it != queries.rend(); ++it) {
    Expression& query = const_cast<Expression&>(**it);
    if (query.is(Kind::Select)) name_duckdb_items(query.as<qe::Select>());
    else pair_set_operation_by_name(query, dialect);
  }
}

}  // namespace quilm_sql::analysis
