// The node records and enumerations of the SQL syntax tree, generated from records.def and
// enums.def. Records are plain structs with public fields in declaration order; a tagged
// enumeration is a struct holding a Variant (variant.h) of its variant structs.
//
// Building a node:   Expression::make(Kind::Eq, BinaryOp{...})
// Reading a record:  node.as<BinaryOp>() (checked), node.get_if<BinaryOp>() (null when the kind
//                    carries another payload type)
// Iterating fields:  the QS_FIELDS_<Record>(F) macros of records.def, or the generic visitors of
//                    quilm_sql/ast/reflect.h.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/ast/node_pool.h"
#include "quilm_sql/ast/opt.h"
#include "quilm_sql/ast/variant.h"
#include "quilm_sql/ast/records.def"
#include "quilm_sql/ast/enums.def"
#include "quilm_sql/tokens/span.h"
#include "quilm_sql/tokens/text_list.h"

namespace quilm_sql::expressions {

using Expr = Expression;
using Text = std::string;

using TextList = tokens::TextList;
using Texts = TextList;
template <class T>
using Vec = std::vector<T>;
using U32 = std::uint32_t;
using U64 = std::uint64_t;
using I32 = std::int32_t;
using I64 = std::int64_t;
using Span = tokens::Span;

// Per-field attributes of the tables.
enum FieldAttr : unsigned {
  // The C++ name carries a trailing underscore that the printed name leaves out.
  kKeyword = 1u << 0,
  // A child place that the child walks, and the take and restore built on them, pass over.
  kUnwalked = 1u << 1,
  // An optional note of how the node was written (the name a call was written under, where the
  // node's kind stands for several names) that the debug text leaves out while it is absent.
  kSpelling = 1u << 2,
};

// A T held through an owning pointer, with value semantics (deep copy, comparison by content).
// Null only once its value has been moved out: moving stays cheap and cannot throw, and a
// moved-from box (and so a moved-from data type) still copies, compares and is released, as
// empty.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  // False only for a moved-from box.
  bool has_value() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

// A nullable T held through an owning pointer: an optional that costs one pointer.
template <class T>
class OptBox {
 public:
  OptBox() = default;
  OptBox(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  OptBox(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
  // Takes the value of a parser's optional result, if any.
  OptBox(Opt<T>&& o)  // NOLINT: implicit by design
      : p_(o.has_value() ? std::make_unique<T>(std::move(*o)) : nullptr) {}
  OptBox(const OptBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  OptBox(OptBox&&) noexcept = default;
  OptBox& operator=(const OptBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  OptBox& operator=(OptBox&&) noexcept = default;
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool has_value() const noexcept { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() noexcept { return p_.get(); }
  const T* get() const noexcept { return p_.get(); }
  void reset() noexcept { p_.reset(); }
  T& emplace(T value) {
    p_ = std::make_unique<T>(std::move(value));
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// Plain enumerations.
#define QS_PLAIN_VARIANT(E, V) V,
#define QS_PLAIN_DEF(E, attrs) enum class E : std::uint8_t { QS_PLAIN_##E(QS_PLAIN_VARIANT) };
QS_PLAIN_ENUMS(QS_PLAIN_DEF)
#undef QS_PLAIN_DEF
#undef QS_PLAIN_VARIANT

// Forward declarations of every record, tagged enumeration and variant struct.
#define QS_FWD(name) struct name;
QS_DEFINITION_ORDER(QS_FWD, QS_FWD)
#undef QS_FWD
#define QS_FWD_VARIANT(E, V, S) struct E##_##V;
#define QS_FWD_TAGGED(E, attrs) QS_VARIANTS_##E(QS_FWD_VARIANT)
QS_TAGGED_ENUMS(QS_FWD_TAGGED)
#undef QS_FWD_TAGGED
#undef QS_FWD_VARIANT

using InferredType = OptBox<DataType>;

#define QS_PAIR_DEF(alias, A, B) using alias = std::pair<A, B>;
QS_PAIRS(QS_PAIR_DEF)
#undef QS_PAIR_DEF
#define QS_TRIPLE_DEF(alias, A, B, C) using alias = std::tuple<A, B, C>;
QS_TRIPLES(QS_TRIPLE_DEF)
#undef QS_TRIPLE_DEF

namespace detail {
template <class First, class... Rest>
struct VariantOfRest {
  using type = Variant<Rest...>;
};
}  // namespace detail

// Definitions, each after the types it holds by value.
// Scalar fields start at zero (`{}`); every other field is left to its type's default
// constructor and gets no initializer at all. A `{}` on a std::vector member would make clang
// instantiate the vector's constexpr destructor where the record is defined, before the element
// types that come later in the definition order are complete (GCC defers it).
// QS_IS_SCALAR_<shape> marks the scalar shapes: the fundamental types and every plain
// enumeration of enums.def. A shape written as a template (`Vec<...>`, `Opt<...>`) pastes to an
// unknown name and counts as a class. The static_assert below catches a plain enumeration added
// to enums.def without its line here.
#define QS_IS_SCALAR_bool ~, 1,
#define QS_IS_SCALAR_char32_t ~, 1,
#define QS_IS_SCALAR_U32 ~, 1,
#define QS_IS_SCALAR_U64 ~, 1,
#define QS_IS_SCALAR_I32 ~, 1,
#define QS_IS_SCALAR_I64 ~, 1,
#define QS_IS_SCALAR_OracleCharacterKind ~, 1,
#define QS_IS_SCALAR_OracleLengthSemantics ~, 1,
#define QS_IS_SCALAR_OracleTimestampZone ~, 1,
#define QS_IS_SCALAR_JoinKind ~, 1,
#define QS_IS_SCALAR_SampleMethod ~, 1,
#define QS_IS_SCALAR_WindowFrameKind ~, 1,
#define QS_IS_SCALAR_WindowFrameExclude ~, 1,
#define QS_IS_SCALAR_MeasureSemantics ~, 1,
#define QS_IS_SCALAR_RowsPerMatch ~, 1,
#define QS_IS_SCALAR_IntervalUnit ~, 1,
#define QS_IS_SCALAR_TeradataIndexKind ~, 1,
#define QS_IS_SCALAR_PseudocolumnType ~, 1,
#define QS_IS_SCALAR_ComparisonOp ~, 1,
#define QS_IS_SCALAR_JsonNullHandling ~, 1,
#define QS_IS_SCALAR_JsonUniqueKeys ~, 1,
#define QS_IS_SCALAR_NamedArgSeparator ~, 1,
#define QS_IS_SCALAR_ConstraintType ~, 1,
#define QS_IS_SCALAR_SortDirection ~, 1,
#define QS_IS_SCALAR_ReferentialAction ~, 1,
#define QS_IS_SCALAR_MatchType ~, 1,
#define QS_IS_SCALAR_LikeOptionAction ~, 1,
#define QS_IS_SCALAR_ParameterMode ~, 1,
#define QS_IS_SCALAR_SqlSecurity ~, 1,
#define QS_IS_SCALAR_SqlDataAccess ~, 1,
#define QS_IS_SCALAR_FunctionPropertyKind ~, 1,
#define QS_IS_SCALAR_TriggerForEach ~, 1,
#define QS_IS_SCALAR_TriggerTiming ~, 1,
#define QS_IS_SCALAR_SeqPropKind ~, 1,
#define QS_IS_SCALAR_TruncateIdentity ~, 1,
#define QS_IS_SCALAR_TruncateTarget ~, 1,
#define QS_IS_SCALAR_UseKind ~, 1,
#define QS_IS_SCALAR_OnCommit ~, 1,
#define QS_IS_SCALAR_TrimPosition ~, 1,
#define QS_IS_SCALAR_ParameterMarkerStyle ~, 1,
#define QS_SECOND_(a, b, ...) b
#define QS_SECOND(...) QS_SECOND_(__VA_ARGS__)
#define QS_SCALAR_FLAG(shape) QS_SECOND(QS_IS_SCALAR_##shape, 0, ~)
#define QS_CAT_(a, b) a##b
#define QS_CAT(a, b) QS_CAT_(a, b)
#define QS_FIELD_INIT_1 {}
#define QS_FIELD_INIT_0
#define QS_FIELD_DECL(shape, name, attrs)                                                  \
  shape name QS_CAT(QS_FIELD_INIT_, QS_SCALAR_FLAG(shape));                                \
  static_assert(!std::is_scalar_v<shape> || QS_SCALAR_FLAG(shape),                         \
                "a scalar field shape needs its QS_IS_SCALAR_ line in records.h");
// Each type's structural equality (defined in the unit of its group, see type_groups.h) is a
// hidden friend: found for its own operands only, so that no `==` in this namespace or under a
// using-directive for it weighs a thousand unrelated overloads.
#define QS_EQ_FRIEND(T) friend bool operator==(const T& a, const T& b);
#define QS_RECORD_DEF(R) \
  struct R {             \
    QS_FIELDS_##R(QS_FIELD_DECL)  \
    QS_POOLED_RECORD \
    QS_EQ_FRIEND(R) \
  };
#define QS_VARIANT_DEF(E, V, S) \
  struct E##_##V {              \
    QS_VFIELDS_##E##_##V(QS_FIELD_DECL) \
    QS_EQ_FRIEND(E##_##V) \
  };
#define QS_VARIANT_ALIAS(E, V, S) using V = E##_##V;
#define QS_VARIANT_NAME(E, V, S) , E##_##V
#define QS_TAGGED_DEF(E)                                                                      \
  QS_VARIANTS_##E(QS_VARIANT_DEF) struct E {                                                  \
    QS_VARIANTS_##E(QS_VARIANT_ALIAS) using Variant =                                         \
        typename detail::VariantOfRest<void QS_VARIANTS_##E(QS_VARIANT_NAME)>::type;          \
    Variant v;                                                                                \
    QS_POOLED_RECORD                                                                          \
    QS_EQ_FRIEND(E)                                                                           \
    E() = default;                                                                            \
    template <class T, std::enable_if_t<!std::is_same_v<std::decay_t<T>, E> &&                \
                                            Variant::template kIsAlternative<std::decay_t<T>>,            \
                                        int> = 0>                                             \
    E(T&& value) : v(std::forward<T>(value)) {} /* NOLINT: implicit by design */              \
    std::size_t index() const noexcept { return v.index(); }                                  \
    template <class T>                                                                        \
    bool is() const noexcept {                                                                \
      return v.template holds<T>();                                                    \
    }                                                                                         \
    template <class T>                                                                        \
    T* get_if() noexcept {                                                                    \
      return v.template get_if<T>();                                                              \
    }                                                                                         \
    template <class T>                                                                        \
    const T* get_if() const noexcept {                                                        \
      return v.template get_if<T>();                                                              \
    }                                                                                         \
  };
QS_DEFINITION_ORDER(QS_RECORD_DEF, QS_TAGGED_DEF)
#undef QS_TAGGED_DEF
#undef QS_VARIANT_NAME
#undef QS_VARIANT_ALIAS
#undef QS_VARIANT_DEF
#undef QS_RECORD_DEF
#undef QS_FIELD_DECL
#undef QS_EQ_FRIEND
#undef QS_FIELD_INIT_0
#undef QS_FIELD_INIT_1
#undef QS_CAT
#undef QS_CAT_
#undef QS_SCALAR_FLAG
#undef QS_SECOND
#undef QS_SECOND_
#undef QS_IS_SCALAR_bool
#undef QS_IS_SCALAR_char32_t
#undef QS_IS_SCALAR_U32
#undef QS_IS_SCALAR_U64
#undef QS_IS_SCALAR_I32
#undef QS_IS_SCALAR_I64
#undef QS_IS_SCALAR_OracleCharacterKind
#undef QS_IS_SCALAR_OracleLengthSemantics
#undef QS_IS_SCALAR_OracleTimestampZone
#undef QS_IS_SCALAR_JoinKind
#undef QS_IS_SCALAR_SampleMethod
#undef QS_IS_SCALAR_WindowFrameKind
#undef QS_IS_SCALAR_WindowFrameExclude
#undef QS_IS_SCALAR_MeasureSemantics
#undef QS_IS_SCALAR_RowsPerMatch
#undef QS_IS_SCALAR_IntervalUnit
#undef QS_IS_SCALAR_TeradataIndexKind
#undef QS_IS_SCALAR_PseudocolumnType
#undef QS_IS_SCALAR_ComparisonOp
#undef QS_IS_SCALAR_JsonNullHandling
#undef QS_IS_SCALAR_JsonUniqueKeys
#undef QS_IS_SCALAR_NamedArgSeparator
#undef QS_IS_SCALAR_ConstraintType
#undef QS_IS_SCALAR_SortDirection
#undef QS_IS_SCALAR_ReferentialAction
#undef QS_IS_SCALAR_MatchType
#undef QS_IS_SCALAR_LikeOptionAction
#undef QS_IS_SCALAR_ParameterMode
#undef QS_IS_SCALAR_SqlSecurity
#undef QS_IS_SCALAR_SqlDataAccess
#undef QS_IS_SCALAR_FunctionPropertyKind
#undef QS_IS_SCALAR_TriggerForEach
#undef QS_IS_SCALAR_TriggerTiming
#undef QS_IS_SCALAR_SeqPropKind
#undef QS_IS_SCALAR_TruncateIdentity
#undef QS_IS_SCALAR_TruncateTarget
#undef QS_IS_SCALAR_UseKind
#undef QS_IS_SCALAR_OnCommit
#undef QS_IS_SCALAR_TrimPosition
#undef QS_IS_SCALAR_ParameterMarkerStyle

template <class T>
bool operator==(const Box<T>& a, const Box<T>& b) {
  if (!a.has_value() || !b.has_value()) return !a.has_value() && !b.has_value();
  return *a == *b;
}
template <class T>
bool operator==(const OptBox<T>& a, const OptBox<T>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Identity of every payload type, to check that a node is built and read with its kind's type.
enum class TypeId : std::uint16_t {
  Expression,
#define QS_TYPE_ID(T) T,
  QS_DEFINITION_ORDER(QS_TYPE_ID, QS_TYPE_ID)
#undef QS_TYPE_ID
};
template <class T>
struct TypeIdOf;
template <>
struct TypeIdOf<Expression> {
  static constexpr TypeId value = TypeId::Expression;
};
#define QS_TYPE_ID_OF(T)                       \
  template <>                                  \
  struct TypeIdOf<T> {                         \
    static constexpr TypeId value = TypeId::T; \
  };
QS_DEFINITION_ORDER(QS_TYPE_ID_OF, QS_TYPE_ID_OF)
#undef QS_TYPE_ID_OF

namespace detail {
// [kind]: the payload type of the kind (kinds.cpp).
extern const TypeId kPayloadTypes[kKindCount];
}  // namespace detail

// The payload type that a kind carries. Inline: every typed read and build of a node asks it.
inline TypeId payload_type(Kind kind) noexcept {
  return detail::kPayloadTypes[static_cast<std::size_t>(kind)];
}

namespace detail {
[[noreturn]] void payload_mismatch(Kind kind, TypeId wanted) noexcept;

struct NodeAccess {
  static void* payload(const Expression& e) noexcept { return e.payload_; }
  static void set(Expression& e, Kind kind, void* payload) noexcept {
    e.kind_ = kind;
    e.payload_ = payload;
  }
  // Hands the payload over to the caller and leaves a Null node.
  static void* take(Expression& e) noexcept {
    void* p = e.payload_;
    e.kind_ = Kind::Null;
    e.payload_ = nullptr;
    return p;
  }
};
}  // namespace detail

template <class R>
Expression Expression::make(Kind kind, R&& payload) {
  using P = std::remove_cvref_t<R>;
  if (payload_type(kind) != TypeIdOf<P>::value) detail::payload_mismatch(kind, TypeIdOf<P>::value);
  Expression e;
  e.kind_ = kind;
  if constexpr (!std::is_empty_v<P>) e.payload_ = new P(std::forward<R>(payload));
  return e;
}

template <class R>
R* Expression::get_if() noexcept {
  if (payload_type(kind_) != TypeIdOf<R>::value) return nullptr;
  if constexpr (std::is_empty_v<R>) {
    static R empty;
    return &empty;
  } else {
    return static_cast<R*>(payload_);
  }
}
template <class R>
const R* Expression::get_if() const noexcept {
  return const_cast<Expression*>(this)->get_if<R>();
}
template <class R>
R& Expression::as() {
  R* r = get_if<R>();
  if (r == nullptr) detail::payload_mismatch(kind_, TypeIdOf<R>::value);
  return *r;
}
template <class R>
const R& Expression::as() const {
  return const_cast<Expression*>(this)->as<R>();
}

// Builds an identifier from a name: not quoted, no comments, no span.
Identifier make_identifier(std::string_view name);
// A `Function` record with the given name and arguments and every flag off.
Function make_function(std::string_view name, std::vector<Expression> args);
// The pseudocolumn named by a text (upper-cased by the full Unicode rules), if any.
std::optional<PseudocolumnType> pseudocolumn_from_str(std::string_view text);

// SQL-like text forms of the leaf records.
std::string identifier_text(const Identifier& id);
std::string literal_text(const Literal& lit);
std::string column_text(const Column& col);

}  // namespace quilm_sql::expressions
