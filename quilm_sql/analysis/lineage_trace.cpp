// The column tracer: resolves a column in its scope's SELECT, then follows each column reference
// of the producing expression into CTEs, derived tables, set-operation branches and sources.
#include "quilm_sql/analysis/lineage_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/utf8.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_shapes.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Kind;
using Target = ColumnResolutionTarget;

// How long a thread waiting for the store spins before it gives its core to others.
constexpr int kSpinsBeforeYield = 64;

// Results of trace_column within one trace, by every argument that decides them: a statement
// whose CTEs each read the previous one several times re-traces the same columns over and over.
// A result is kept from the second time its key is asked for: most keys are asked once, and
// keeping every result would copy each subtree once per level above it. Tracing is a pure
// function of the key, so the second computation gives what the first did, and no key is
// computed more than twice however often it repeats.
// Only results the store does not take are kept here: those of the root, and those that depend
// on the scope name they were given.
struct Tracer::Memo {
  std::map<std::string, TraceStore::Entry> results;
  std::set<std::string> asked;
};

void TraceStore::SpinLock::lock() noexcept {
  while (held_.exchange(true, std::memory_order_acquire))
    for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins)
      if (spins >= kSpinsBeforeYield) std::this_thread::yield();
}

const TraceStore::Entry* TraceStore::find(const KeyView& key) const {
  std::lock_guard<SpinLock> lock(lock_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

namespace {

// A traced node under the names a reader gives it: its source name (given only to a node that
// reads something) and its reference node name, none for the store's own copy, which every
// reader names anew. Read as a node by the result that holds it, it is built there (gcc builds
// it in place; a compiler that makes a temporary first moves it in, with the same node).
struct NamedCopy {
  const LineageNode& node;
  const std::string* source_name;
  const std::string* reference_node_name;
  SourceKind source_kind;
  operator LineageNode() const {  // NOLINT(google-explicit-constructor): made in place
    static const std::string kNone;
    return LineageNode{
        .name = node.name,
        .expression = node.expression,
        .source = node.source,
        .downstream = node.downstream,
        .source_name = source_name && !node.downstream.empty() ? *source_name : kNone,
        .source_kind = source_kind,
        .source_alias = node.source_alias,
        .set_branch = node.set_branch,
        .reference_node_name = reference_node_name ? *reference_node_name : kNone,
        .incomplete = node.incomplete};
  }
};

// A node of its first fields, made where it is wanted as NamedCopy is; the fields are moved in.
struct FreshNode {
  std::string& name;
  NodeExpression& expression;
  SourceQuery& source;
  operator LineageNode() const {  // NOLINT(google-explicit-constructor): made in place
    return LineageNode{
        .name = std::move(name), .expression = std::move(expression), .source = std::move(source)};
  }
};

}  // namespace

TraceStore::Entry::Entry(ForReaders, const base::Result<LineageNode, Error>& result_,
                         std::vector<std::string> ambiguities_,
                         std::optional<Error::ColumnResolution> incomplete_)
    : result(result_ ? base::Result<LineageNode, Error>(
                     NamedCopy{*result_, nullptr, nullptr, result_->source_kind})
                     : base::Result<LineageNode, Error>(result_)),
      records(recorded(std::move(ambiguities_), std::move(incomplete_))) {}

bool TraceStore::keep(const KeyView& key, const base::Result<LineageNode, Error>& result,
                      std::vector<std::string> ambiguities,
                      std::optional<Error::ColumnResolution> incomplete, std::size_t nodes) {
  std::lock_guard<SpinLock> lock(lock_);
  if (nodes_ + nodes > kMaxNodes) return false;
  // The entry is made in its place: the result is copied once, and only when it is new.
  const std::string_view text = key_text(key.text);
  if (entries_
          .try_emplace(Key{text, key.hash}, Entry::ForReaders{}, result, std::move(ambiguities),
                       std::move(incomplete))
          .second)
    nodes_ += nodes;
  else
    drop_last_key_text(text);
  return true;
}

std::string_view TraceStore::key_text(std::string_view text) {
  if (text.size() > block_left_) {
    // Blocks grow with the store, from one that holds the keys of a small statement; a key
    // longer than a block gets one of its own size.
    constexpr std::size_t kFirstBlock = 2048;
    constexpr std::size_t kLargestBlock = kFirstBlock << 4;
    const std::size_t blocks = key_blocks_.size();
    const std::size_t grown = blocks < 4 ? kFirstBlock << blocks : kLargestBlock;
    const std::size_t size = std::max(grown, text.size());
    key_blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_end_ = key_blocks_.back().get() + size;
    block_left_ = size;
  }
  char* at = block_end_ - block_left_;
  block_left_ -= text.size();
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

const Expression& unwrap_query(const Expression& e) {
  const Expression* p = &e;
  while (true) {
    if (p->is(Kind::Paren)) p = &p->as<qe::Paren>().this_;
    else if (p->is(Kind::Subquery)) p = &p->as<qe::Subquery>().this_;
    else if (p->is(Kind::Cte)) p = &p->as<qe::Cte>().this_;
    else return *p;
  }
}

void lay_out_select_scopes(ScopeList& list, DialectType dialect) {
  for (IndexedScope& entry : list) {
    entry.parent = list.size();
    entry.cte_name = entry.scope.expression.is(Kind::Cte)
                         ? &entry.scope.expression.as<qe::Cte>().alias.name
                         : nullptr;
  }
  for (std::size_t i = 0; i < list.size(); ++i)
    for (const Indices* children : {&list[i].subquery_scopes, &list[i].derived_table_scopes,
                                    &list[i].cte_scopes, &list[i].set_operation_scopes})
      for (std::size_t child : *children) list[child].parent = i;
  // A CTE sees itself when its record is the one its WITH gives the scope around it; a CTE of
  // its own body's WITH under the same name is another relation, which hides it.
  for (IndexedScope& entry : list) {
    entry.sees_itself = false;
    if (!entry.scope.expression.is(Kind::Cte) || entry.parent >= list.size()) continue;
    const std::string& name = entry.scope.expression.as<qe::Cte>().alias.name;
    const analysis::SourceInfo* own = entry.scope.cte_sources.find(name);
    const analysis::SourceInfo* given = list[entry.parent].scope.cte_sources.find(name);
    entry.sees_itself = own != nullptr && given != nullptr &&
                        &given->expression.get() == &own->expression.get();
  }
  // Parents stand after their children: each parent is told before the scopes inside it.
  for (std::size_t i = list.size(); i-- > 0;) {
    IndexedScope& entry = list[i];
    entry.under_recursive_cte =
        entry.sees_itself || (entry.parent < list.size() && list[entry.parent].under_recursive_cte);
  }
  for (IndexedScope& entry : list) {
    const Expression& q = unwrap_query(entry.scope.expression);
    if (!q.is(Kind::Select)) continue;
    entry.layout = output_layout(q.as<qe::Select>().expressions, dialect);
    entry.names = lay_out_names(*entry.layout, dialect);
  }
}

namespace {

// The text of a trace's key, written where the trace is: most keys are a few dozen bytes, and
// one is made for every column a trace meets (a store hit included), so that a key of the usual
// size is never a block of the heap.
class KeyText {
 public:
  char* room(std::size_t size) {
    size_ = size;
    if (size <= sizeof(near_)) return near_;
    far_.assign(size, '\0');
    return far_.data();
  }
  std::string_view view() const noexcept {
    return size_ <= sizeof(near_) ? std::string_view(near_, size_) : std::string_view(far_);
  }

 private:
  char near_[120];
  std::size_t size_ = 0;
  std::string far_;
};

// What a trace depends on but the names its reader gives it: the store's key, written in
// `out`. The names are appended for the tracer's own memo.
std::string_view trace_key(KeyText& out, const Target& column, std::size_t scope_index,
                           const Indices& visible, std::size_t depth,
                           const std::optional<std::string>& field, bool trim_selects) {
  // Numbers go in as their bytes, each of a fixed width, and each text after its length, so
  // that no two keys read alike; the key is made at its full length at once and written in
  // place.
  const auto* n = std::get_if<Target::Name>(&column.value);
  constexpr std::size_t kNarrow = sizeof(std::uint32_t);
  char* at = out.room(1 + (n ? kNarrow + n->name.size() : sizeof(std::uint64_t)) + 2 * kNarrow +
                      1 + kNarrow * (1 + visible.size()) + (field ? kNarrow + field->size() : 0));
  auto bytes = [&at](const void* from, std::size_t size) {
    std::memcpy(at, from, size);
    at += size;
  };
  // Each width's own type, so that the bytes taken are the value's on every byte order.
  auto narrow = [&bytes](std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    bytes(&v, sizeof v);
  };
  auto text = [&](const std::string& t) {
    narrow(t.size());
    bytes(t.data(), t.size());
  };
  if (n) {
    *at++ = 'n';
    text(n->name);
  } else {
    *at++ = 'o';
    const std::uint64_t ordinal = std::get<Target::Ordinal>(column.value).ordinal;
    bytes(&ordinal, sizeof ordinal);
  }
  narrow(scope_index);
  narrow(depth);
  *at++ = trim_selects ? 't' : 'f';
  narrow(visible.size());
  for (std::size_t v : visible) narrow(v);
  if (field) text(*field);
  return out.view();
}

// The nodes a kept trace adds to the store: a list of children that something else holds as well
// (an entry kept before, which the trace reused) is held once for all its holders, and counted
// where it was first kept.
std::size_t new_node_count(const LineageNode& node) {
  std::size_t n = 1;
  if (!node.downstream.shared())
    for (const LineageNode& child : node.downstream) n += new_node_count(child);
  return n;
}

// The nodes of one scope from `start` down, depth-first with the last child first; nested
// queries are yielded but not entered.
std::vector<const Expression*> walk_in_scope(const Expression& start) {
  std::vector<const Expression*> out;
  std::vector<const Expression*> stack{&start};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    out.push_back(e);
    if (e != &start && (e->is(Kind::Select) || is_set_operation(*e) || e->is(Kind::Subquery) ||
                        e->is(Kind::Values) || e->is(Kind::Cte)))
      continue;
    walk::append_children(*e, stack);
  }
  return out;
}

// The hash of a short text, word by word: the keys of traces and the names of the columns an
// item reads are short, and each is hashed where it is looked up.
std::size_t short_text_hash(std::string_view text) noexcept {
  constexpr std::uint64_t kMultiplier = 0xbf58476d1ce4e5b9ULL;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; left -= 8, p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMultiplier;
    h ^= h >> 31;
  }
  // The bytes left are read in fixed-width loads, never a copy of a length told at run time: a
  // text of eight bytes or more ends with its last eight, which overlap the word before; a
  // shorter one is read in two loads that meet or overlap.
  if (left > 0) {
    std::uint64_t w;
    if (text.size() >= 8) {
      std::memcpy(&w, text.data() + text.size() - 8, 8);
    } else if (left >= 4) {
      std::uint32_t first;
      std::uint32_t last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + left - 4, 4);
      w = static_cast<std::uint64_t>(first) << 32 | last;
    } else {
      w = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
          static_cast<std::uint64_t>(static_cast<unsigned char>(p[left / 2])) << 8 |
          static_cast<unsigned char>(p[left - 1]);
    }
    h = (h ^ w) * kMultiplier;
  }
  h ^= h >> 32;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

// The columns an expression reads, each read where the tree holds it: a chain of aliases brings
// the reads of an item once for each place that reads it, and none of their names is copied.
using ColumnReads = std::vector<ColumnRead>;

// Which earlier read of a list names the same column (the same qualifier, as the tracer reads
// it, and the same name, as written): a long list is indexed, a short one scanned. The index
// tells each read's first like it in the one pass that fills it, hashing each read once.
class ColumnReadIndex {
 public:
  explicit ColumnReadIndex(const ColumnReads& reads) : reads_(reads) {
    if (reads.size() <= kScanned) return;
    std::unordered_map<Key, std::size_t, KeyHash> first;
    first.reserve(reads.size());
    first_.resize(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i)
      first_[i] = first.try_emplace(key(reads[i]), i).first->second;
  }

  // The first read before `i` like it, if any.
  std::optional<std::size_t> first_like(std::size_t i) const {
    const ColumnRead& r = reads_[i];
    if (reads_.size() > kScanned)
      return first_[i] < i ? std::optional<std::size_t>(first_[i]) : std::nullopt;
    for (std::size_t k = 0; k < i; ++k)
      if (same(reads_[k], r)) return k;
    return std::nullopt;
  }

  // Lists up to this long are scanned.
  static constexpr std::size_t kScanned = 16;

 private:
  struct Key {
    bool qualified = false;
    std::string_view table;
    std::string_view name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      const std::size_t h = short_text_hash(k.name);
      return k.qualified ? h ^ (short_text_hash(k.table) * 31 + 1) : h;
    }
  };
  static Key key(const ColumnRead& r) {
    return r.table ? Key{true, r.table->name, *r.name} : Key{false, {}, *r.name};
  }
  static bool same(const ColumnRead& a, const ColumnRead& b) {
    if (*a.name != *b.name || (a.table == nullptr) != (b.table == nullptr)) return false;
    return a.table == nullptr || a.table->name == b.table->name;
  }
  const ColumnReads& reads_;
  // For a long list: the position of the first read like each.
  std::vector<std::size_t> first_;
};

// The queries used as expressions inside one select item.
// The columns an item of a query's select list reads, an alias of the same list it names
// standing for what that alias's item reads: an alias written before it (a lateral alias), or in
// ClickHouse one written anywhere in the list, where an alias shadows a column of its name.
// Inside an item's own expression, and along a cycle of aliases (which ClickHouse rejects), the
// name is the column's.
template <class FromHolds>
ColumnReads reads_through_aliases(const Expression& q, const Expression& e, DialectType dialect,
                                  const std::vector<qe::NamedWindow>* windows,
                                  FromHolds&& from_holds) {
  const analysis::LateralAliases rule = analysis::lateral_aliases(dialect);
  if (!q.is(Kind::Select) || rule == analysis::LateralAliases::Never)
    return column_reads_of(e, dialect, windows);
  const auto& items = q.as<qe::Select>().expressions;
  ColumnReads first = column_reads_of(e, dialect, windows);
  // Only a bare name can stand for another item's alias.
  if (std::none_of(first.begin(), first.end(), [](const ColumnRead& r) { return !r.table; }))
    return first;
  // Items of another kind or another alias are told apart without comparing their trees.
  auto same_item = [&](const Expression& item) {
    if (item.kind() != e.kind()) return false;
    if (e.is(Kind::Alias) && item.as<qe::Alias>().alias.name != e.as<qe::Alias>().alias.name)
      return false;
    // The item read where it stands in the list is that item, told without comparing trees.
    return &item == &e || item == e;
  };
  std::size_t position = 0;
  while (position < items.size() && !same_item(items[position])) ++position;
  if (position == items.size()) return first;
  const bool anywhere = rule == analysis::LateralAliases::Anywhere;
  auto alias_of = [](const Expression& item) -> const qe::Alias* {
    const Expression& bare = analysis::skip_annotated(item);
    return bare.is(Kind::Alias) ? &bare.as<qe::Alias>() : nullptr;
  };
  // Each item's alias, and whether its name is ASCII alone, told once for every name read: a
  // wide list is searched for each of them.
  std::vector<const qe::Alias*> aliases(items.size());
  std::vector<char> ascii_alias(items.size());
  bool any_alias = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    aliases[k] = alias_of(items[k]);
    if (aliases[k] == nullptr) continue;
    any_alias = true;
    ascii_alias[k] = is_ascii_name(aliases[k]->alias.name);
  }
  if (!any_alias) return first;
  // The item an unqualified name read by item `from` stands for, if any. Names compare as the
  // dialect folds them; folding only ASCII letters, two ASCII names are the same when they
  // differ in case alone, which needs no folded copies.
  auto target = [&](const ColumnRead& r, std::size_t from) -> std::optional<std::size_t> {
    if (r.table) return std::nullopt;
    const std::string& name = *r.name;
    // The FROM column of the name, where one is known, is what the name reads.
    if (rule == analysis::LateralAliases::AfterFromColumns && from_holds(name))
      return std::nullopt;
    const bool ascii_name = is_ascii_name(name);
    std::optional<std::string> folded;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!anywhere && k >= from) break;
      if (k == from || aliases[k] == nullptr) continue;
      const std::string& alias = aliases[k]->alias.name;
      if (ascii_iequals(alias, name)) return k;
      if (ascii_name && ascii_alias[k]) continue;
      if (!folded) folded = dialect_case(name, dialect);
      if (dialect_case(alias, dialect) == *folded) return k;
    }
    return std::nullopt;
  };
  enum : char { kUnseen, kOnPath, kDone };
  std::vector<char> state(items.size(), kUnseen);
  // What an item reads is written out where the walk meets it, and is there in one piece once
  // its walk is done: an item met again reads that piece again.
  ColumnReads out;
  std::vector<std::pair<std::size_t, std::size_t>> piece(items.size());
  struct Frame {
    std::size_t k;
    ColumnReads refs;
    std::size_t next = 0;
    std::size_t begin = 0;
  };
  std::vector<Frame> stack;
  state[position] = kOnPath;
  stack.push_back(Frame{position, std::move(first)});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.refs.size()) {
      state[f.k] = kDone;
      piece[f.k] = {f.begin, out.size()};
      stack.pop_back();
      continue;
    }
    const ColumnRead r = f.refs[f.next++];
    auto k = target(r, f.k);
    if (!k || state[*k] == kOnPath) {
      out.push_back(r);
      continue;
    }
    if (state[*k] == kDone) {
      const auto [begin, end] = piece[*k];
      // Room first: the reads copied are elements of the list itself. The room grows as a
      // vector's does, so that a list of many pieces copied one after another moves rarely.
      if (out.capacity() < out.size() + (end - begin))
        out.reserve(std::max(out.size() + (end - begin), 2 * out.capacity()));
      for (std::size_t i = begin; i < end; ++i) out.push_back(out[i]);
      continue;
    }
    state[*k] = kOnPath;
    const std::size_t begin = out.size();
    stack.push_back(Frame{*k, column_reads_of(items[*k], dialect, windows), 0, begin});
  }
  return out;
}

// The items of a subquery that make its value: each of SELECT AS STRUCT's is a field of the
// struct it makes (in `ARRAY(SELECT AS STRUCT ...)` too), and `field`, when one is asked, is the
// item of that name alone; any other subquery's value is its first item.
std::vector<std::size_t> value_items(const Expression& subquery,
                                     const std::optional<std::string>& field,
                                     DialectType dialect) {
  const Expression& q = unwrap_query(subquery);
  if (!q.is(Kind::Select) || !selects_as_struct(q.as<qe::Select>())) return {0};
  const auto& items = q.as<qe::Select>().expressions;
  std::vector<std::size_t> out;
  if (field)
    for (std::size_t i = 0; i < items.size(); ++i)
      if (auto name = output_name(items[i], dialect); name && ascii_iequals(*name, *field))
        out.push_back(i);
  if (out.empty())
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(i);
  if (out.empty()) out.push_back(0);
  return out;
}

// Whether an item's whole value is a SELECT AS STRUCT subquery, or a field of one
// (`(select as struct a, b).a`), and which field it reads.
struct StructSubquery {
  bool found = false;
  std::optional<std::string> field;
};
StructSubquery struct_subquery_of(const Expression& item) {
  const Expression& bare = analysis::skip_annotated(item);
  const Expression* value =
      &skip_parens(bare.is(Kind::Alias) ? analysis::skip_annotated(bare.as<qe::Alias>().this_)
                                        : bare);
  StructSubquery out;
  if (value->is(Kind::Dot) && value->as<qe::DotAccess>().field.name != "*") {
    out.field = value->as<qe::DotAccess>().field.name;
    value = &skip_parens(value->as<qe::DotAccess>().this_);
  }
  if (!value->is(Kind::Subquery)) return {};
  const Expression& q = unwrap_query(*value);
  out.found = q.is(Kind::Select) && selects_as_struct(q.as<qe::Select>());
  return out;
}

// The field an item reads of a column, the item being nothing but `column.field` (a comment or
// an alias around it aside).
std::optional<std::string> column_field(const Expression& item) {
  const Expression* value = &analysis::skip_annotated(item);
  if (value->is(Kind::Alias)) value = &analysis::skip_annotated(value->as<qe::Alias>().this_);
  if (!value->is(Kind::Dot)) return std::nullopt;
  const auto& dot = value->as<qe::DotAccess>();
  const Expression& of = skip_parens(dot.this_);
  if (dot.field.name == "*" || !of.is(Kind::Column) || of.as<qe::Column>().name.name == "*")
    return std::nullopt;
  return dot.field.name;
}

// Out of line: read only for items of scopes with subqueries, and inlined into the trace of a
// column it made the trace's common path run more instructions.
[[gnu::noinline]] std::vector<const Expression*> scope_subqueries(const Expression& item) {
  std::vector<const Expression*> out;
  std::set<const Expression*> seen;
  for (const Expression* e : walk_in_scope(item))
    for (const Expression* q : analysis::expression_queries(*e))
      if (seen.insert(q).second) out.push_back(q);
  return out;
}

const std::vector<qe::NamedWindow>* windows_of(const Expression& query) {
  if (!query.is(Kind::Select)) return nullptr;
  const auto& w = query.as<qe::Select>().windows;
  if (!w) return nullptr;
  return &*w;
}

// Whether a set operation pairs its branches' columns BY NAME or CORRESPONDING (none paired by
// position yet).
bool pairs_by_name(const Expression& query) {
  auto by_name = [](const auto& op) {
    return (op.by_name || op.corresponding) && op.on_columns.empty();
  };
  if (const auto* u = query.get_if<qe::Union>()) return by_name(*u);
  if (const auto* i = query.get_if<qe::Intersect>()) return by_name(*i);
  if (const auto* x = query.get_if<qe::Except>()) return by_name(*x);
  return false;
}

// Whether every branch of a set operation is a SELECT that `branch_ok` accepts.
template <class BranchOk>
bool every_branch(const Expression& query, BranchOk&& branch_ok) {
  std::vector<const Expression*> stack{&query};
  while (!stack.empty()) {
    const Expression& e = unwrap_scope_expression(*stack.back());
    stack.pop_back();
    if (e.is(Kind::Union)) {
      stack.push_back(&e.as<qe::Union>().left);
      stack.push_back(&e.as<qe::Union>().right);
    } else if (e.is(Kind::Intersect)) {
      stack.push_back(&e.as<qe::Intersect>().left);
      stack.push_back(&e.as<qe::Intersect>().right);
    } else if (e.is(Kind::Except)) {
      stack.push_back(&e.as<qe::Except>().left);
      stack.push_back(&e.as<qe::Except>().right);
    } else if (!e.is(Kind::Select) || !branch_ok(e.as<qe::Select>())) {
      return false;
    }
  }
  return true;
}

// Whether every branch of a set operation selects a bare `*` and nothing else.
bool all_branches_bare_star(const Expression& query) {
  return every_branch(query, [](const qe::Select& select) {
    const auto& items = select.expressions;
    if (items.size() != 1 || !items.front().is(Kind::Star) || items.front().as<qe::Star>().table)
      return false;
    const auto& star = items.front().as<qe::Star>();
    return !star.except && !star.replace;
  });
}

// Every branch reads one star, which passes the column: no other item of the branch names it and
// the star neither excepts, replaces nor renames it. As with bare stars, the column is then looked
// up by name in each branch.
bool all_branches_pass_one_star(const Expression& query, const std::string& wanted,
                                dialects::DialectType dialect) {
  return every_branch(query, [&](const qe::Select& select) {
    std::size_t stars = 0;
    for (const OutputLayoutEntry& en : output_layout(select.expressions, dialect)) {
      if (en.kind == OutputLayoutEntry::Kind::Named && dialect_case(en.name, dialect) == wanted)
        return false;
      if (en.kind != OutputLayoutEntry::Kind::Wildcard) continue;
      ++stars;
      const Expression* item = &analysis::skip_annotated(select.expressions[en.select_index]);
      if (!item->is(Kind::Star)) continue;
      const auto& star = item->as<qe::Star>();
      if (star.replace || star.rename) return false;
      if (star.except)
        for (const auto& id : *star.except)
          if (dialect_case(id.name, dialect) == wanted) return false;
    }
    return stars == 1;
  });
}

}  // namespace

// --- the tracer ------------------------------------------------------------------------------

Tracer::Tracer(const ScopeList& scopes, std::shared_ptr<const void> owner, DialectType dialect,
               bool trim_selects, const analysis::Schema* schema, TraceStore* store)
    : scopes_(scopes),
      owner_(std::move(owner)),
      dialect_(dialect),
      trim_selects_(trim_selects),
      schema_(schema),
      memo_(nullptr),
      store_(store) {}

Tracer::~Tracer() { delete memo_; }

Error Tracer::depth_exceeded(const std::string& scope_name) {
  Error e = Error::internal(fmt::format(fmt::runtime(kDepthExceeded), kMaxTraceDepth, scope_name));
  if (!stopped_) stopped_ = e;
  return e;
}

std::optional<std::size_t> Tracer::cte_scope_named(const IndexedScope& entry,
                                                   const std::string& name,
                                                   const Indices& visible_ctes) const {
  auto named = [&](std::size_t k) {
    const std::string* cte = at(k).cte_name;
    return cte != nullptr && *cte == name;
  };
  for (std::size_t c : entry.cte_scopes)
    if (named(c)) return c;
  for (std::size_t v : visible_ctes)
    if (named(v)) return v;
  return std::nullopt;
}

const std::shared_ptr<const void>& Tracer::lender() const {
  if (!lender_ && owner_) lender_ = std::make_shared<const std::shared_ptr<const void>>(owner_);
  return lender_;
}

SourceQuery Tracer::source_query(const Expression& q) const {
  return SourceQuery(std::shared_ptr<const Expression>(lender(), &q));
}

const std::vector<OutputLayoutEntry>* Tracer::branch_layout(std::size_t scope_index,
                                                            const Expression& select) const {
  // Down the branch scopes, the left ones first: a chain of set operations nests to the left.
  std::vector<std::size_t> stack(at(scope_index).set_operation_scopes.rbegin(),
                                 at(scope_index).set_operation_scopes.rend());
  while (!stack.empty()) {
    const IndexedScope& branch = at(stack.back());
    stack.pop_back();
    if (&unwrap_query(branch.scope.expression) == &select)
      return branch.layout ? &*branch.layout : nullptr;
    stack.insert(stack.end(), branch.set_operation_scopes.rbegin(),
                 branch.set_operation_scopes.rend());
  }
  return nullptr;
}

const IndexedScope& Tracer::at(std::size_t index) const {
  if (index >= scopes_.size()) std::abort();
  return scopes_[index];
}

void Tracer::note_ambiguity(std::string text) {
  ambiguity_log_.push_back(text);
  ambiguities_.insert(std::move(text));
}

void Tracer::replay(const TraceStore::Entry& entry) {
  if (!entry.records) return;
  for (const std::string& text : entry.records->ambiguities) note_ambiguity(text);
  if (const auto& gap = entry.records->incomplete) {
    incomplete_log_.push_back(*gap);
    if (!incomplete_) incomplete_ = gap;
  }
}

base::Result<LineageNode, Error> Tracer::trace_column(const Target& column, std::size_t scope_index,
                                                      const std::string& scope_name,
                                                      const std::string& source_name,
                                                      const std::string& reference_node_name,
                                                      const Indices& visible_ctes,
                                                      std::size_t depth) {
  // The root's column is asked for once, by the tracer's first call: it is neither kept nor
  // looked up. Only the columns below it are kept, for other traces and other tracers.
  if (depth == 0)
    return trace_uncached(column, scope_index, scope_name, source_name, reference_node_name,
                          visible_ctes, depth);
  KeyText key_text;
  const std::string_view text =
      trace_key(key_text, column, scope_index, visible_ctes, depth, field_, trim_selects_);
  const TraceStore::KeyView key{text, short_text_hash(text)};
  const bool shared = store_ != nullptr;
  if (shared)
    if (const TraceStore::Entry* kept = store_->find(key)) {
      replay(*kept);
      if (!kept->result) return base::Result<LineageNode, Error>(kept->result);
      // The kept node with the names the reader gives it, as trace_uncached sets them for a
      // SELECT's item: made in its place, the names it had are never copied to be replaced.
      const analysis::Scope& s = at(scope_index).scope;
      return base::Result<LineageNode, Error>(
          NamedCopy{*kept->result, &source_name, &reference_node_name,
                    source_kind_for(s, s.kind, source_name, reference_node_name)});
    }
  // The tracer's own memo, by the names too; most tracers keep nothing there.
  auto full_key = [&] {
    std::string k(key.text);
    for (const std::string* name : {&scope_name, &source_name, &reference_node_name}) {
      const auto size = static_cast<std::uint32_t>(name->size());
      k.append(reinterpret_cast<const char*>(&size), sizeof size);
      k += *name;
    }
    return k;
  };
  std::optional<std::string> memo_key;
  if (memo_ != nullptr && !memo_->results.empty()) {
    memo_key = full_key();
    if (auto it = memo_->results.find(*memo_key); it != memo_->results.end()) {
      replay(it->second);
      return base::Result<LineageNode, Error>(it->second.result);
    }
  }
  // Traced, kept, and handed over in place: the one result of the lambda is returned as is.
  return [&] {
    const std::size_t ambiguities_from = ambiguity_log_.size();
    const std::size_t incomplete_from = incomplete_log_.size();
    const bool outer_reads_scope_name = reads_scope_name_;
    reads_scope_name_ = false;
    auto result = trace_uncached(column, scope_index, scope_name, source_name, reference_node_name,
                                 visible_ctes, depth);
    const bool reads_scope_name = reads_scope_name_;
    reads_scope_name_ = outer_reads_scope_name;
    auto ambiguities = [&] {
      return std::vector<std::string>(
          ambiguity_log_.begin() + static_cast<std::ptrdiff_t>(ambiguities_from),
          ambiguity_log_.end());
    };
    auto gap = [&]() -> std::optional<Error::ColumnResolution> {
      if (incomplete_log_.size() > incomplete_from) return incomplete_log_[incomplete_from];
      return std::nullopt;
    };
    // A trace the depth limit stopped has no answer to keep; one that depends on its scope name
    // is kept by this tracer alone, from the second time it is asked for.
    if (shared && !stopped_ && !reads_scope_name &&
        store_->keep(key, result, ambiguities(), gap(), result ? new_node_count(*result) : 1))
      return result;
    if (!memo_key) memo_key = full_key();
    // Made for the first result the store does not take: most tracers never need it.
    if (memo_ == nullptr) memo_ = new Memo;
    if (!memo_->asked.insert(*memo_key).second)
      memo_->results.emplace(std::move(*memo_key), TraceStore::Entry{result, ambiguities(), gap()});
    return result;
  }();
}

namespace {

// The field an item (an alias wrapper aside) reads of a value that is no column
// (`any_value(e).f`, `array_agg(...)[offset(0)].f`); null for anything else. A column's own
// field (`s.f`, `t.s.f`) is the tracer's field of a column.
const qe::DotAccess* field_of_an_expression(const Expression& item) {
  const Expression& bare = analysis::skip_annotated(item);
  const Expression& value =
      bare.is(Kind::Alias) ? analysis::skip_annotated(bare.as<qe::Alias>().this_) : bare;
  if (!value.is(Kind::Dot) || value.as<qe::DotAccess>().field.name == "*") return nullptr;
  const auto& dot = value.as<qe::DotAccess>();
  const Expression& of = skip_parens(dot.this_);
  if (of.is(Kind::Column) || of.is(Kind::Identifier) || of.is(Kind::Dot)) return nullptr;
  return &dot;
}

}  // namespace

namespace {

// An empty list of scope indices of this thread's, held while one trace step runs: every step
// lists the CTEs it sees, and the steps of a trace nest, so that each depth reuses the list (and
// its room) that the step before it at that depth used, instead of a fresh block of the heap.
class SpareIndices {
 public:
  SpareIndices() : list(take()) { list.clear(); }
  ~SpareIndices() { --in_use(); }
  SpareIndices(const SpareIndices&) = delete;
  SpareIndices& operator=(const SpareIndices&) = delete;
  Indices& list;

 private:
  static std::vector<std::unique_ptr<Indices>>& lists() {
    thread_local std::vector<std::unique_ptr<Indices>> held;
    return held;
  }
  static std::size_t& in_use() {
    thread_local std::size_t n = 0;
    return n;
  }
  static Indices& take() {
    std::vector<std::unique_ptr<Indices>>& held = lists();
    if (in_use() == held.size()) held.push_back(std::make_unique<Indices>());
    return *held[in_use()++];
  }
};

}  // namespace

std::optional<Expression> Tracer::whole_row_field(const Expression& item,
                                                  std::size_t scope_index,
                                                  const Indices& visible_ctes) const {
  const qe::DotAccess* read = field_of_an_expression(item);
  if (read == nullptr) return std::nullopt;
  const qe::DotAccess& dot = *read;
  const Expression& of = skip_parens(dot.this_);
  const std::vector<std::string> names = select_source_names(at(scope_index).scope);
  std::optional<std::string> row;
  for (const ColumnRead& ref : column_reads_of(of, dialect_, nullptr)) {
    if (ref.table) continue;
    for (const std::string& name : names) {
      if (!ascii_iequals(name, *ref.name)) continue;
      if (row && !ascii_iequals(*row, name)) return std::nullopt;
      row = name;
    }
  }
  if (!row) return std::nullopt;
  if (auto cols = known_source_columns(scope_index, *row, visible_ctes))
    for (const std::string& c : *cols)
      if (ascii_iequals(c, *row)) return std::nullopt;
  return column_expression(dot.field.name, qe::make_identifier(*row));
}

std::optional<Expression> Tracer::field_of_built_struct(const Expression& item) const {
  const qe::DotAccess* read = field_of_an_expression(item);
  if (read == nullptr) return std::nullopt;
  return built_field_value(skip_parens(read->this_), read->field.name, dialect_);
}

base::Result<LineageNode, Error> Tracer::trace_uncached(const Target& column,
                                                        std::size_t scope_index,
                                                        const std::string& scope_name,
                                                        const std::string& source_name,
                                                        const std::string& reference_node_name,
                                                        const Indices& visible_ctes,
                                                        std::size_t depth) {
  if (depth > kMaxTraceDepth) return base::err(depth_exceeded(scope_name));
  const IndexedScope& entry = at(scope_index);
  const analysis::Scope& s = entry.scope;
  // The CTEs the scope's references and nested scopes see. A CTE's body never sees the CTE
  // itself under its name: a recursive one's reference to itself is told apart from its record,
  // and in any other the name means what it means around the CTE (an outer CTE it hides).
  const SpareIndices spare;
  Indices& p = spare.list;
  p.reserve(entry.cte_scopes.size() + visible_ctes.size());
  for (std::size_t c : entry.cte_scopes)
    if (c != scope_index) p.push_back(c);
  for (std::size_t c : visible_ctes)
    if (c != scope_index) p.push_back(c);
  const Indices& p_nested = p;

  // A column list after the CTE's or derived table's name renames its query's columns by
  // position: the name is looked up in that list, the column by its ordinal.
  std::optional<Target> renamed;
  if (const auto* asked = std::get_if<Target::Name>(&column.value))
    if (auto ordinal = alias_list_position(s, asked->name, dialect_))
      renamed = Target::ordinal(*ordinal);
  const Target& target = renamed ? *renamed : column;

  const Expression& q = unwrap_query(s.expression);
  if (is_set_operation(q)) {
    reads_scope_name_ = true;
    // Returned as made: the result of the item traced below is the function's one named
    // result, which it returns without a move.
    return [&] {
      auto traced = trace_set_operation(target, scope_index, q, s.expression.is(Kind::Cte),
                                        scope_name, source_name, reference_node_name, p_nested,
                                        depth);
      if (traced && !(target == column))
        traced->name = std::get<Target::Name>(column.value).name;
      return traced;
    }();
  }

  // The item the column is, read where it stands in the query when it is one there, else the
  // expression resolution made; a field's value read below takes its place.
  const Expression* found = nullptr;
  auto resolved = resolve_select_column(q, target, dialect_, &s.cte_sources,
                                        entry.layout ? &*entry.layout : nullptr,
                                        owner_ ? &found : nullptr, &entry.names);
  if (!resolved) {
    const auto* res = resolved.error().get_if<Error::ColumnResolution>();
    if (res && !(target == column)) return base::err(Error::column_resolution(column, res->reason));
    return base::propagate(std::move(resolved));
  }
  Expression made = std::move(*resolved);
  const Expression* chosen = found ? found : &made;
  auto replace_item = [&](Expression by) {
    made = std::move(by);
    chosen = &made;
  };
  // One field of a struct the item builds (`s.f` over `struct(a as f, b) as s`): that field's
  // value alone, traced as the item; the field is read no further in.
  std::optional<std::string> outer_field;
  struct FieldBack {
    std::optional<std::string>& slot;
    std::optional<std::string>& saved;
    ~FieldBack() {
      if (saved) slot = std::move(saved);
    }
  } field_back{field_, outer_field};
  if (field_)
    if (auto value = built_field_value(*chosen, *field_, dialect_)) {
      std::string alias = output_name(*chosen, dialect_).value_or(*field_);
      replace_item(analysis::aliased(std::move(*value), std::move(alias)));
      outer_field = std::move(field_);
      field_.reset();
    }
  // A field of a struct that the item's own expression builds and passes on
  // (`array_agg(if(c, struct(a, b), null))[offset(0)].a`): that field's value, as above.
  if (!field_)
    if (auto value = field_of_built_struct(*chosen)) {
      std::string alias = output_name(*chosen, dialect_).value_or("?");
      replace_item(analysis::aliased(std::move(*value), std::move(alias)));
    }
  // One field of SELECT AS STRUCT: its item of that name, below; the field is read no further in.
  std::optional<std::string> struct_field;
  if (StructSubquery sq = struct_subquery_of(*chosen); sq.found) {
    if (field_ && !sq.field) {
      struct_field = field_;
      outer_field = std::move(field_);
      field_.reset();
    } else if (!field_) {
      struct_field = std::move(sq.field);
    }
  }
  if (!field_)
    if (auto read = whole_row_field(*chosen, scope_index, p)) {
      std::string alias = output_name(*chosen, dialect_).value_or(read->as<qe::Column>().name.name);
      replace_item(analysis::aliased(std::move(*read), std::move(alias)));
    }

  std::string name;
  if (const auto* n = std::get_if<Target::Name>(&column.value))
    name = n->name;
  else
    name = output_name(*chosen, dialect_).value_or("?");

  SourceQuery read_from = trim_selects_ ? SourceQuery(trim_select(q, *chosen)) : source_query(q);
  // The item goes into its node whole, shared with the query where it stands there; what
  // follows reads it in the node.
  NodeExpression held = chosen == found
                            ? NodeExpression(std::shared_ptr<const Expression>(lender(), found))
                            : NodeExpression(std::move(made));
  // The node is made in the result returned, which every return of the lambda returns: it is
  // never moved out of a node of its own, nor out of the result.
  return [&]() -> base::Result<LineageNode, Error> {
    base::Result<LineageNode, Error> out(FreshNode{name, held, read_from});
    LineageNode& node = *out;
    const Expression& traced = node.expression;
    set_node_source(node, s, source_name, reference_node_name);

    if (traced.is(Kind::Star)) {
      reads_scope_name_ = true;
      const auto& qualifier = traced.as<qe::Star>().table;
      for (const auto& [key, rec] : s.sources) {
        const analysis::SourceInfo* record = &rec;
        if (qualifier) {
          const std::string& q_name = qualifier->name;
          bool match = ascii_iequals(q_name, key) ||
                       (record->alias && ascii_iequals(q_name, *record->alias)) ||
                       (record->expression.is(Kind::Table) &&
                        ascii_iequals(q_name, table_dotted_name(record->expression.as<qe::TableRef>())));
          if (!match) continue;
        }
        // A star over a CTE or a derived table stands for what that query's own star reads: the
        // relations under it, not the query's name.
        if (record->has_scope) {
          std::optional<std::size_t> inner;
          if (record->expression.is(Kind::Cte)) {
            const std::string& cte = record->expression.as<qe::Cte>().alias.name;
            if (!inside_recursive_cte(scope_index, cte)) inner = cte_scope_named(entry, cte, p);
          } else if (const Expression* dq = record_query(record->expression)) {
            inner = match_derived_table(scopes_, entry, *dq);
          }
          if (inner) {
            auto child = trace_column(column, *inner, scope_name, key, scope_name, p_nested,
                                      depth + 1);
            if (child) {
              node.downstream.push_back(std::move(*child));
              continue;
            }
          }
        }
        qe::Star star;
        star.table = qualifier;
        LineageNode child =
            fresh_node(fmt::format("{}.*", key), Expression::make(Kind::Star, std::move(star)),
                       record->expression.get());
        apply_source_info(child, key, *record);
        node.downstream.push_back(std::move(child));
      }
      return out;
    }

    // A subquery whose column cannot be resolved fails the column as a column of this query
    // would: a column of the query around it that the schema does not list is then traced
    // without the schema, through the star that brings it, instead of losing the subquery.
    std::optional<Error> subquery_missing;
    // Only a scope with subqueries of its own has any for the item to read.
    if (!entry.subquery_scopes.empty()) {
      for (const Expression* sub : scope_subqueries(traced)) {
        for (std::size_t idx : entry.subquery_scopes) {
          if (!(at(idx).scope.expression == *sub)) continue;
          for (std::size_t item : value_items(at(idx).scope.expression, struct_field, dialect_)) {
            auto child =
                trace_column(Target::ordinal(item), idx, node.name, "", "", p_nested, depth + 1);
            if (child) {
              node.downstream.push_back(std::move(*child));
            } else if (!subquery_missing && fails_the_column(child.error())) {
              subquery_missing = child.error();
            }
          }
          break;
        }
      }
    }

    const auto* windows = windows_of(q);
    auto from_holds = [&](const std::string& read) {
      for (const std::string& source : select_source_names(s)) {
        auto cols = known_source_columns(scope_index, source, p);
        if (!cols) continue;
        for (const std::string& c : *cols)
          if (c != "*" && same_in_dialect_case(c, read, dialect_)) return true;
      }
      return false;
    };
    ColumnReads refs = reads_through_aliases(q, traced, dialect_, windows, from_holds);
    node.downstream.reserve(node.downstream.size() + refs.size());
    // The node's name is never changed while its references are traced into it.
    const std::string& node_name = node.name;
    std::optional<Error> outer_missing = std::move(missing_column_);
    missing_column_.reset();
    // A field of a column (`t.s.f`, as qualification writes `s.f`): the column, read for that
    // field, as `s.f` is read where s names no FROM item.
    std::optional<std::string> read_field = field_;
    if (!field_ && refs.size() == 1)
      if (auto field = column_field(traced)) field_ = std::move(field);
    auto trace_read = [&](const ColumnRead& r) {
      if (r.table)
        trace_qualified_column(node, scope_index, r.table->name, *r.name, node_name, p, depth);
      else
        trace_unqualified_column(node, scope_index, *r.name, node_name, p, depth);
    };
    if (refs.size() < 2) {
      for (const ColumnRead& r : refs) trace_read(r);
    } else {
      // A column the item reads again (through a chain of aliases, most often, or written
      // twice) gives the same children as the first time: the trace of a reference is a function
      // of the scope, the CTEs seen, the depth, the field and the node reading it, and what it
      // records (ambiguities, a gap, a missing column) it has recorded already. Its children are
      // copied. Most items read a few columns: their ranges stay on the stack.
      std::array<std::pair<std::size_t, std::size_t>, ColumnReadIndex::kScanned> few;
      std::vector<std::pair<std::size_t, std::size_t>> many;
      if (refs.size() > few.size()) many.resize(refs.size());
      auto* children_of = refs.size() > few.size() ? many.data() : few.data();
      ColumnReadIndex earlier(refs);
      for (std::size_t i = 0; i < refs.size(); ++i) {
        const std::size_t begin = node.downstream.size();
        if (std::optional<std::size_t> same = earlier.first_like(i)) {
          const auto [from, to] = children_of[*same];
          for (std::size_t c = from; c < to; ++c) node.downstream.push_back(node.downstream[c]);
        } else {
          trace_read(refs[i]);
        }
        children_of[i] = {begin, node.downstream.size()};
      }
    }
    field_ = std::move(read_field);
    std::optional<Error> missing = std::move(missing_column_);
    missing_column_ = std::move(outer_missing);
    if (!missing) missing = std::move(subquery_missing);
    if (missing) {
      out = base::err(std::move(*missing));
      return out;
    }
    // A value that reads no column (a literal, COUNT(*), CURRENT_DATE) comes from no table, though
    // it is produced inside a CTE or derived table: its table is empty, as at the top level.
    if (node.downstream.empty()) node.source_name.clear();
    return out;
  }();
}

base::Result<LineageNode, Error> Tracer::trace_set_operation(
    const Target& column, std::size_t scope_index, const Expression& query, bool cte_body,
    const std::string& scope_name, const std::string& source_name,
    const std::string& reference_node_name, const Indices& visible_ctes, std::size_t depth) {
  Target branch_target = column;
  std::string name;
  if (const auto* ord = std::get_if<Target::Ordinal>(&column.value)) {
    name = fmt::format("_{}", ord->ordinal);
  } else {
    const std::string& asked = std::get<Target::Name>(column.value).name;
    name = asked;
    std::string wanted = dialect_case(asked, dialect_);
    // BY NAME pairs each branch's column of that name; a set operation BY NAME still here has a
    // branch whose names are not all known, so each branch is asked for the name.
    if (wanted != "*" && !pairs_by_name(query)) {
      const Expression* left = &query;
      while (!left->is(Kind::Select)) {
        if (left->is(Kind::Union)) left = &left->as<qe::Union>().left;
        else if (left->is(Kind::Intersect)) left = &left->as<qe::Intersect>().left;
        else if (left->is(Kind::Except)) left = &left->as<qe::Except>().left;
        else if (left->is(Kind::Subquery)) left = &left->as<qe::Subquery>().this_;
        else if (left->is(Kind::Cte)) left = &left->as<qe::Cte>().this_;
        else if (left->is(Kind::Paren)) left = &left->as<qe::Paren>().this_;
        else return base::err(Error::invalid_input(std::string(kNeedsSelectOrSet)));
      }
      // The left branch's layout as its own scope laid it out, when it is a branch scope of
      // this one: every column traced through the set operation reads it.
      const std::vector<OutputLayoutEntry>* layout = branch_layout(scope_index, *left);
      std::vector<OutputLayoutEntry> own;
      if (layout == nullptr) {
        own = output_layout(left->as<qe::Select>().expressions, dialect_);
        layout = &own;
      }
      std::vector<const OutputLayoutEntry*> matches;
      bool has_wildcard = false;
      for (const OutputLayoutEntry& en : *layout) {
        if (en.kind == OutputLayoutEntry::Kind::Wildcard) has_wildcard = true;
        if (en.kind == OutputLayoutEntry::Kind::Named &&
            same_in_dialect_case(en.name, asked, dialect_))
          matches.push_back(&en);
      }
      if (matches.size() > 1)
        return base::err(Error::column_resolution(column, ColumnResolutionReason::Ambiguous));
      if (matches.empty() && has_wildcard &&
          (all_branches_bare_star(query) || all_branches_pass_one_star(query, wanted, dialect_))) {
        // SELECT * in every branch: each branch passes its source's columns through, so the
        // column is looked up by name in each of them.
      } else if (matches.empty()) {
        return base::err(Error::column_resolution(
            column, has_wildcard ? ColumnResolutionReason::Indeterminate
                                 : ColumnResolutionReason::NotFound));
      } else if (!matches.front()->ordinal) {
        return base::err(Error::column_resolution(column, ColumnResolutionReason::Indeterminate));
      } else {
        branch_target = Target::ordinal(*matches.front()->ordinal);
      }
    }
  }

  const IndexedScope& entry = at(scope_index);
  // The set operation goes into its node shared with the scope, as its source does: a copy of
  // every branch for each column traced through it costs more than the trace.
  NodeExpression held = owner_ ? NodeExpression(std::shared_ptr<const Expression>(lender(), &query))
                               : NodeExpression(query);
  LineageNode node = fresh_node(name, std::move(held), source_query(query));
  if (!cte_body) {
    set_node_source(node, entry.scope, source_name, reference_node_name);
  } else {
    node.source_name = source_name;
    node.reference_node_name = reference_node_name;
    node.source_kind =
        source_kind_for(entry.scope, analysis::ScopeKind::Root, source_name, reference_node_name);
  }
  if (entry.set_operation_scopes.empty()) return node;

  SetBranch branch;
  if (query.is(Kind::Union)) {
    branch.operator_ = SetOperator::Union;
    branch.all = query.as<qe::Union>().all;
  } else if (query.is(Kind::Intersect)) {
    branch.operator_ = SetOperator::Intersect;
    branch.all = query.as<qe::Intersect>().all;
  } else {
    branch.operator_ = SetOperator::Except;
    branch.all = query.as<qe::Except>().all;
  }

  // The branch of a recursive CTE that reads only the CTE itself adds no value of its own.
  const bool recursive = cte_sees_itself(scope_index);
  std::optional<ColumnResolutionReason> strongest;
  std::optional<Error::ColumnResolution> dropped;
  for (std::size_t k = 0; k < entry.set_operation_scopes.size(); ++k) {
    auto child = trace_column(branch_target, entry.set_operation_scopes[k], scope_name, "", "",
                              visible_ctes, depth + 1);
    // A branch whose star stands at or before the column's position tells no column there: the
    // star passes the column under its name, as the set operation's columns are named.
    if (!child && !(branch_target == column))
      if (const auto* res = child.error().get_if<Error::ColumnResolution>();
          res && res->reason == ColumnResolutionReason::Indeterminate) {
        child = trace_column(column, entry.set_operation_scopes[k], scope_name, "", "",
                             visible_ctes, depth + 1);
        if (!child) {
          // Left out, the branch's sources would be lost without a sign.
          if (child.error().get_if<Error::ColumnResolution>())
            return base::err(
                Error::column_resolution(column, ColumnResolutionReason::Indeterminate));
          return base::propagate(std::move(child));
        }
      }
    if (child && recursive && child->downstream.empty() &&
        !column_reads_of(child->expression, dialect_, nullptr).empty())
      continue;
    // A branch BY NAME that has all its names and not this one gives it the literal NULL.
    if (!child && pairs_by_name(query) && std::holds_alternative<Target::Name>(column.value))
      if (const auto* res = child.error().get_if<Error::ColumnResolution>();
          res && res->reason == ColumnResolutionReason::NotFound &&
          known_output_names(at(entry.set_operation_scopes[k]).scope.expression, dialect_)) {
        LineageNode null = fresh_node(name, Expression::make(Kind::Null, qe::Null{}),
                                      source_query(query));
        null.set_branch = SetBranch{branch.operator_, k, branch.all};
        node.downstream.push_back(std::move(null));
        continue;
      }
    if (child) {
      child->set_branch = SetBranch{branch.operator_, k, branch.all};
      node.downstream.push_back(std::move(*child));
      continue;
    }
    const auto* res = child.error().get_if<Error::ColumnResolution>();
    if (!res) return base::propagate(std::move(child));
    if (!strongest || static_cast<int>(res->reason) > static_cast<int>(*strongest))
      strongest = res->reason;
    if (!dropped) dropped = *res;
  }
  if (node.downstream.empty() && strongest)
    return base::err(Error::column_resolution(column, *strongest));
  if (dropped) {
    incomplete_log_.push_back(*dropped);
    if (!incomplete_) incomplete_ = std::move(dropped);
  }
  return node;
}

}  // namespace quilm_sql::lineage
