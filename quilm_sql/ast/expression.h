// The one value type of the SQL syntax tree: a node of one of 927 kinds, owning its payload.
//
// This header stays light on purpose: it declares the kind enumeration and the node handle only.
// The record definitions live in records.h; the operations that switch over all kinds are defined
// in their own .cpp files.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "quilm_sql/ast/node_pool.h"

namespace quilm_sql::expressions {

enum class Kind : std::uint16_t {
#define QS_KIND(name, snake, payload) name,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

inline constexpr std::size_t kKindCount = 0
#define QS_KIND(name, snake, payload) +1
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
    ;

// The mixed-case name of a kind ("JSONExtract"), as the debug text prints it.
std::string_view kind_name(Kind kind) noexcept;
// The snake_case name of a kind ("j_s_o_n_extract").
std::string_view kind_snake_name(Kind kind) noexcept;

struct DataType;
struct Identifier;
struct Function;

namespace detail {
struct NodeAccess;
}

// A node: its kind and an owning pointer to the kind's payload (null for kinds whose payload
// record has no fields). Copying copies the whole subtree; destroying, copying, comparing and
// printing never recurse along the tree, so arbitrarily deep trees are safe on small stacks.
// A default-constructed or moved-from node is a `Null` node.
class Expression {
 public:
  Expression() noexcept = default;
  // A node of `kind` with a default payload: every field empty, false or absent (for the kinds
  // whose record has no fields, such as Null or Pi, nothing is allocated).
  explicit Expression(Kind kind);
  Expression(const Expression& other);
  Expression(Expression&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.kind_ = Kind::Null;
    other.payload_ = nullptr;
  }
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept {
    Expression tmp(std::move(other));
    swap(tmp);
    return *this;
  }
  ~Expression() {
    if (payload_ != nullptr) release();
  }

  void swap(Expression& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(payload_, other.payload_);
  }

  Kind kind() const noexcept { return kind_; }
  bool is(Kind kind) const noexcept { return kind_ == kind; }
  std::string_view name() const noexcept { return kind_name(kind_); }
  std::string_view variant_name() const noexcept { return kind_snake_name(kind_); }

  // The payload, typed. Defined in records.h; checks that `R` is the payload type of the kind.
  template <class R>
  R& as();
  template <class R>
  const R& as() const;
  template <class R>
  R* get_if() noexcept;
  template <class R>
  const R* get_if() const noexcept;
  // Builds a node of `kind` from its payload (records.h), moved straight into the node's record
  // when it is an rvalue: a statement's record is over a kilobyte.
  template <class R>
  static Expression make(Kind kind, R&& payload);

  // The `inferred_type` field of the node's record: reached for every kind whose record has one;
  // null for the others and when the field is empty.
  const DataType* inferred_type() const noexcept;
  // Stores `type` in the record's `inferred_type` field; a kind without the field drops it.
  void set_inferred_type(DataType type);

  // Constructors with default fields.
  static Expression number(std::int64_t value);
  static Expression column(std::string name);
  static Expression qualified_column(std::string_view table, std::string_view name);

  // Structural equality over every field, spans and comments included.
  friend bool operator==(const Expression& a, const Expression& b);

 private:
  friend struct detail::NodeAccess;
  void release() noexcept;

  Kind kind_ = Kind::Null;
  void* payload_ = nullptr;
};

static_assert(sizeof(Expression) == 16);

}  // namespace quilm_sql::expressions

// The lists of nodes (a call's arguments, a query's items) come from the tree's memory, beside
// the records that hold them (node_pool.h): a copied or parsed tree makes one per call, and the
// general heap's path cost as much again as the records. Declared with the node type itself, so
// that every list of nodes is made with it.
template <>
class std::allocator<quilm_sql::expressions::Expression> {
 public:
  using value_type = quilm_sql::expressions::Expression;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;

  allocator() noexcept = default;
  allocator(const allocator&) noexcept = default;
  template <class U>
  allocator(const std::allocator<U>&) noexcept {}  // NOLINT: implicit like the primary's
  allocator& operator=(const allocator&) noexcept = default;

  [[nodiscard]] value_type* allocate(std::size_t n) {
    if (n > std::size_t(PTRDIFF_MAX) / sizeof(value_type)) throw std::bad_array_new_length();
    return static_cast<value_type*>(
        quilm_sql::expressions::node_pool::allocate(n * sizeof(value_type)));
  }
  void deallocate(value_type* p, std::size_t n) noexcept {
    quilm_sql::expressions::node_pool::deallocate(p, n * sizeof(value_type));
  }

  std::size_t max_size() const noexcept { return std::size_t(PTRDIFF_MAX) / sizeof(value_type); }

  friend bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

namespace quilm_sql::expressions {

// Receives the debug text piece by piece; returns false when the underlying sink failed, which
// stops the writing.
using TextSink = std::function<bool(std::string_view)>;

// The structured debug text of a node: single-line, or the indented multi-line form when `pretty`.
// Returns false when the sink failed.
bool write_debug_text(const Expression& node, bool pretty, const TextSink& sink);
std::string debug_text(const Expression& node, bool pretty = false);

// Writes the single-line debug text (also what test frameworks show for a node).
std::ostream& operator<<(std::ostream& os, const Expression& node);

// The short SQL-like text form: literals, booleans, NULL, identifiers, columns, `*` and
// "SELECT ..." have their own; every other kind falls back to the single-line debug text.
std::string display_text(const Expression& node);

}  // namespace quilm_sql::expressions
