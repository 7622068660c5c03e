// The reader of the tree's JSON form, derived from the record and enumeration tables like the
// writer (json_form.cpp), with the writer's policies (policies.h).
//
// The JSON reader is a pull cursor; the tree is filled in place as its text comes. A scalar is
// read at once. A container (a node, a record, a list, a pair, a variant's data) is opened and a
// frame pushed for the rest of it: the frame's step reads on until it meets a value that is a
// container itself, pushes that one's frame and returns; when that frame has read its closing
// bracket and gone, the step goes on where it stopped. So the call depth stays constant however
// deep the document is. A frame points at the value it fills; that value stays where it is while
// the frame lives, because a list only grows by an element once the element before it is read.
#include "quilm_sql/ast_json/json_read.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast_json/policies.h"

namespace quilm_sql::ast_json {
namespace {

using namespace quilm_sql::expressions;  // the table macros name records unqualified
namespace reflect = quilm_sql::expressions::reflect;
using namespace policy;

// The outcome of reading one value: read whole, opened with a frame pushed for the rest, or
// failed (the error is the reader's).
enum class St : std::uint8_t { Done, Pushed, Failed };

struct Ctx;
using Step = bool (*)(Ctx&);

struct Frame {
  Step step;
  void* target;
  // Frames of records: which members were read (by declaration index). Frames of fixed-length
  // arrays: the next element.
  std::uint32_t next = 0;
  std::uint64_t seen[2] = {0, 0};
};

struct Ctx {
  json::Reader& r;
  std::vector<Frame> stack;

  St push(Step step, void* target) {
    stack.push_back(Frame{step, target});
    return St::Pushed;
  }
  St fail(std::string message) {
    r.fail_data(std::move(message));
    return St::Failed;
  }
};

St done_if(bool ok) { return ok ? St::Done : St::Failed; }

template <class... A>
std::string text(std::string_view format, A&&... args) {
  return fmt::format(fmt::runtime(format), std::forward<A>(args)...);
}

// Names of the enumerations, for messages.
template <class E>
inline constexpr std::string_view kEnumName = "enumeration";
#define QS_JSON_READ_ENUM_NAME(E, attrs) \
  template <>                            \
  inline constexpr std::string_view kEnumName<E> = #E;
QS_TAGGED_ENUMS(QS_JSON_READ_ENUM_NAME)
QS_PLAIN_ENUMS(QS_JSON_READ_ENUM_NAME)
#undef QS_JSON_READ_ENUM_NAME

template <class V>
inline constexpr bool kHasData =
    reflect::Record<V>::style != reflect::Style::Unit && reflect::Record<V>::count > 0;

// ---------------------------------------------------------------------------------------------
// Per-record members, generated from the tables (declared here, defined below the templates).

#define QS_JSON_READ_MEMBERS_DECL(R)                                              \
  St read_member(Ctx& c, R& r, std::string_view key, std::uint64_t* seen);        \
  bool restore_members(Ctx& c, R& r, const std::uint64_t* seen);
#define QS_JSON_READ_NOTHING(E)
QS_DEFINITION_ORDER(QS_JSON_READ_MEMBERS_DECL, QS_JSON_READ_NOTHING)
#define QS_JSON_READ_VARIANT_MEMBERS_DECL(E, V, S) QS_JSON_READ_MEMBERS_DECL(E##_##V)
#define QS_JSON_READ_TAGGED_MEMBERS_DECL(E, attrs) \
  QS_VARIANTS_##E(QS_JSON_READ_VARIANT_MEMBERS_DECL)
QS_TAGGED_ENUMS(QS_JSON_READ_TAGGED_MEMBERS_DECL)
#undef QS_JSON_READ_TAGGED_MEMBERS_DECL
#undef QS_JSON_READ_VARIANT_MEMBERS_DECL

template <class T>
St read(Ctx& c, T& v);
bool step_node(Ctx& c);

// The members of an object that is open, up to its closing brace; then the members left out
// get the values they were left out for.
template <class R>
bool step_members(Ctx& c) {
  static_assert(reflect::Record<R>::count <= 128, "a record frame tracks up to 128 members");
  Frame& f = c.stack.back();
  R& r = *static_cast<R*>(f.target);
  std::uint64_t* seen = f.seen;
  std::string_view key;
  while (c.r.next_key(key)) {
    const St s = read_member(c, r, key, seen);
    if (s != St::Done) return s == St::Pushed;
  }
  if (c.r.failed() || !restore_members(c, r, seen)) return false;
  c.stack.pop_back();
  return true;
}

// The elements of an open array, each appended when it comes.
template <class V>
bool step_list(Ctx& c) {
  V& list = *static_cast<V*>(c.stack.back().target);
  while (c.r.next_element()) {
    list.emplace_back();
    const St s = read(c, list.back());
    if (s != St::Done) return s == St::Pushed;
  }
  if (c.r.failed()) return false;
  c.stack.pop_back();
  return true;
}

// Fixed-length arrays: pairs, triples and the data of a variant with several values.
template <class T>
struct Positional;
template <class A, class B>
struct Positional<std::pair<A, B>> {
  static constexpr std::size_t count = 2;
  static St read_at(Ctx& c, std::pair<A, B>& v, std::size_t i) {
    return i == 0 ? read(c, v.first) : read(c, v.second);
  }
};
template <class... T>
struct Positional<std::tuple<T...>> {
  static constexpr std::size_t count = sizeof...(T);
  static St read_at(Ctx& c, std::tuple<T...>& v, std::size_t i) {
    St s = St::Failed;
    std::size_t k = 0;
    std::apply([&](auto&... x) { ((k++ == i ? (void)(s = read(c, x)) : (void)0), ...); }, v);
    return s;
  }
};
template <class V>
struct Positional {
  static constexpr std::size_t count = reflect::Record<V>::count;
  static St read_at(Ctx& c, V& v, std::size_t i) {
    St s = St::Failed;
    std::size_t k = 0;
    reflect::Record<V>::fields(v, [&](std::string_view, auto& x, auto) {
      if (k++ == i) s = read(c, x);
    });
    return s;
  }
};

template <class T>
bool step_positional(Ctx& c) {
  using P = Positional<T>;
  Frame& f = c.stack.back();
  T& v = *static_cast<T*>(f.target);
  while (f.next < P::count) {
    const std::size_t i = f.next++;
    if (!c.r.next_element()) {
      if (!c.r.failed()) c.r.fail_data(json::msg::invalid_length(i, text("{} elements", P::count)));
      return false;
    }
    const St s = P::read_at(c, v, i);
    if (s != St::Done) return s == St::Pushed;
  }
  if (!c.r.end_array()) return false;
  c.stack.pop_back();
  return true;
}

// The closing brace of an object whose last member was read; another member fails with
// `message` naming it.
bool close_object(Ctx& c, std::string_view message, std::string_view of) {
  std::string_view key;
  if (c.r.next_key(key)) {
    c.fail(text(message, key, of));
    return false;
  }
  return !c.r.failed();
}

// The closing brace of a variant's object, whose data the frames above read.
bool step_close(Ctx& c) {
  if (!close_object(c, kExtraMemberText, *static_cast<const std::string_view*>(c.stack.back().target))) {
    return false;
  }
  c.stack.pop_back();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Enumerations.

template <class Var>
struct Alternatives;
template <class... Ts>
struct Alternatives<Variant<Ts...>> {
  // Calls `use` with a null pointer to the first alternative that `accept` takes; false when
  // none does.
  template <class Accept, class Use>
  static bool find(Accept&& accept, Use&& use) {
    return ((accept(static_cast<Ts*>(nullptr)) ? (use(static_cast<Ts*>(nullptr)), true) : false) ||
            ...);
  }
};

template <class V>
using Pointee = std::remove_pointer_t<V>;

// The data of a variant that has some: named fields as an object, one value as itself, several
// as an array.
template <class V>
St read_content(Ctx& c, V& v) {
  using M = reflect::Record<V>;
  if constexpr (M::style == reflect::Style::Struct) {
    if (!c.r.begin_object()) return St::Failed;
    return c.push(&step_members<V>, &v);
  } else if constexpr (M::count == 1) {
    return read(c, v._0);
  } else {
    if (!c.r.begin_array()) return St::Failed;
    return c.push(&step_positional<V>, &v);
  }
}

// Reads the key that must open a tagged object and fails when another comes.
bool expect_key(Ctx& c, std::string_view want, std::string_view of) {
  std::string_view key;
  if (c.r.next_key(key) && key == want) return true;
  if (!c.r.failed()) c.fail(text(kMissingTagText, want, of));
  return false;
}

template <class T>
St read_tagged(Ctx& c, T& t) {
  using S = TagStyle<T>;
  using Alts = Alternatives<typename T::Variant>;
  St result = St::Failed;
  std::string_view name;
  if constexpr (S::kind == Tagging::External) {
    if (c.r.peek() == json::Peek::String) {
      if (!c.r.read_string_view(name)) return St::Failed;
      const bool found = Alts::find(
          [&](auto* p) {
            using V = Pointee<decltype(p)>;
            return !kHasData<V> && reflect::Record<V>::name == name;
          },
          [&](auto* p) { t.v.template emplace<Pointee<decltype(p)>>(); });
      return found ? St::Done : c.fail(text(kUnknownVariantText, name, kEnumName<T>));
    }
    if (!c.r.begin_object()) return St::Failed;
    if (!c.r.next_key(name)) {
      return c.r.failed() ? St::Failed : c.fail(text(kUnknownVariantText, "", kEnumName<T>));
    }
    const bool found = Alts::find(
        [&](auto* p) {
          using V = Pointee<decltype(p)>;
          return kHasData<V> && reflect::Record<V>::name == name;
        },
        [&](auto* p) {
          auto& v = t.v.template emplace<Pointee<decltype(p)>>();
          c.push(&step_close, const_cast<std::string_view*>(&kEnumName<T>));
          result = read_content(c, v) == St::Failed ? St::Failed : St::Pushed;
        });
    return found ? result : c.fail(text(kUnknownVariantText, name, kEnumName<T>));
  } else {
    if (!c.r.begin_object() || !expect_key(c, S::tag, kEnumName<T>) ||
        !c.r.read_string_view(name)) {
      return St::Failed;
    }
    const bool found = Alts::find(
        [&](auto* p) { return kVariantTag<Pointee<decltype(p)>>.view() == name; },
        [&](auto* p) {
          using V = Pointee<decltype(p)>;
          using M = reflect::Record<V>;
          auto& v = t.v.template emplace<V>();
          if constexpr (S::kind == Tagging::Adjacent) {
            if constexpr (kHasData<V>) {
              if (!expect_key(c, S::content, kEnumName<T>)) return;
              c.push(&step_close, const_cast<std::string_view*>(&kEnumName<T>));
              result = read_content(c, v) == St::Failed ? St::Failed : St::Pushed;
            } else {
              result = done_if(close_object(c, kExtraMemberText, kEnumName<T>));
            }
          } else if constexpr (M::style == reflect::Style::Tuple) {
            // One value, whose own members follow the tag: a node's single member, or a
            // record's members.
            static_assert(M::count == 1, "an internally tagged variant holds one value");
            using F = std::decay_t<decltype(v._0)>;
            if constexpr (std::is_same_v<F, Expression>) {
              result = c.push(&step_node, &v._0);
            } else {
              result = c.push(&step_members<F>, &v._0);
            }
          } else if constexpr (M::style == reflect::Style::Struct) {
            result = c.push(&step_members<V>, &v);
          } else {
            result = done_if(close_object(c, kExtraMemberText, kEnumName<T>));
          }
        });
    return found ? result : c.fail(text(kUnknownVariantText, name, kEnumName<T>));
  }
}

template <class E>
St read_plain(Ctx& c, E& v) {
  std::string_view name;
  if (!c.r.read_string_view(name)) return St::Failed;
  for (std::size_t i = 0; i < std::size(reflect::Plain<E>::names); ++i) {
    if (plain_name(static_cast<E>(i)) == name) {
      v = static_cast<E>(i);
      return St::Done;
    }
  }
  return c.fail(text(kUnknownVariantText, name, kEnumName<E>));
}

// ---------------------------------------------------------------------------------------------
// Values.

St read_char(Ctx& c, char32_t& v) {
  std::string_view s;
  if (!c.r.read_string_view(s)) return St::Failed;
  const std::size_t n = s.empty() ? 0 : base::utf8_sequence_length(s, 0);
  if (n == 0 || n != s.size()) {
    return c.fail(text(kNotOneCharacterText, json::msg::unexpected_string(s)));
  }
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  switch (n) {
    case 1: v = b(0); break;
    case 2: v = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: v = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default:
      v = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  return St::Done;
}

St read_span(Ctx& c, Span& v) {
  if (!c.r.begin_object()) return St::Failed;
  constexpr std::string_view kNames[] = {"start", "end", "line", "column"};
  std::uint32_t* const slots[] = {&v.start, &v.end, &v.line, &v.column};
  unsigned seen = 0;
  std::string_view key;
  while (c.r.next_key(key)) {
    std::size_t i = 0;
    while (i < 4 && kNames[i] != key) ++i;
    if (i == 4) return c.fail(text(kUnknownMemberText, key, "Span"));
    if ((seen & (1u << i)) != 0) return done_if(c.r.fail_duplicate_field(key));
    seen |= 1u << i;
    if (!c.r.read_u32(*slots[i])) return St::Failed;
  }
  if (c.r.failed()) return St::Failed;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((seen & (1u << i)) == 0) return done_if(c.r.fail_missing_field(kNames[i]));
  }
  return St::Done;
}

template <class T>
struct IsNullable : std::bool_constant<reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value> {};

template <class T>
St read(Ctx& c, T& v) {
  if constexpr (std::is_same_v<T, Expression>) {
    if (!c.r.begin_object("a node")) return St::Failed;
    return c.push(&step_node, &v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return done_if(c.r.read_string(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return done_if(c.r.read_bool(v));
  } else if constexpr (std::is_same_v<T, char32_t>) {
    return read_char(c, v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return done_if(c.r.read_u32(v));
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return done_if(c.r.read_u64(v));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return done_if(c.r.read_i64(v));
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    std::int64_t wide = 0;
    if (!c.r.read_i64(wide)) return St::Failed;
    if (wide < INT32_MIN || wide > INT32_MAX) return c.fail(text(kOutOfRangeText, wide, "i32"));
    v = static_cast<std::int32_t>(wide);
    return St::Done;
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(reflect::kDependentFalse<T>, "integer shape without a JSON reading");
  } else if constexpr (reflect::IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if (c.r.peek() == json::Peek::Null && !IsNullable<Inner>::value) {
      v.reset();
      return done_if(c.r.read_null());
    }
    // A nested optional's null is its inner value's: its own absence is a left-out member.
    v.emplace();
    return read(c, *v);
  } else if constexpr (reflect::IsOptBox<T>::value) {
    if (c.r.peek() == json::Peek::Null) {
      v.reset();
      return done_if(c.r.read_null());
    }
    return read(c, v.emplace({}));
  } else if constexpr (reflect::IsBox<T>::value) {
    if (!v.has_value()) v = T();
    return read(c, *v);
  } else if constexpr (std::is_same_v<T, TextList> || std::is_same_v<T, std::vector<std::string>>) {
    std::vector<std::string> list;
    if (!c.r.read_string_array(list)) return St::Failed;
    v = std::move(list);
    return St::Done;
  } else if constexpr (reflect::IsVector<T>::value) {
    v.clear();
    if (!c.r.begin_array()) return St::Failed;
    return c.push(&step_list<T>, &v);
  } else if constexpr (reflect::IsPair<T>::value || reflect::IsTuple<T>::value) {
    if (!c.r.begin_array()) return St::Failed;
    return c.push(&step_positional<T>, &v);
  } else if constexpr (std::is_same_v<T, Span>) {
    return read_span(c, v);
  } else if constexpr (reflect::Record<T>::is) {
    if (!c.r.begin_object()) return St::Failed;
    return c.push(&step_members<T>, &v);
  } else if constexpr (reflect::Tagged<T>::is) {
    return read_tagged(c, v);
  } else if constexpr (reflect::Plain<T>::is) {
    return read_plain(c, v);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without a JSON reading");
  }
}

// A member the writer left out: the value it is left out for, or a missing member.
template <Omit P, class T>
bool restore(Ctx& c, std::string_view key, T& v) {
  if constexpr (std::is_same_v<T, InferredType>) {
    v.reset();
  } else if constexpr (P == Omit::Never) {
    return c.r.fail_missing_field(key);
  } else if constexpr (P == Omit::Absent || P == Omit::Empty) {
    v = T();
  } else if constexpr (P == Omit::False) {
    v = false;
  } else if constexpr (P == Omit::True) {
    v = true;
  } else if constexpr (P == Omit::Zero) {
    v = 0;
  }
  return true;
}

bool claim(std::uint64_t* seen, std::size_t k) {
  const std::uint64_t bit = std::uint64_t{1} << (k % 64);
  if ((seen[k / 64] & bit) != 0) return false;
  seen[k / 64] |= bit;
  return true;
}
bool claimed(const std::uint64_t* seen, std::size_t k) {
  return (seen[k / 64] & (std::uint64_t{1} << (k % 64))) != 0;
}

// The member named `key`, marked as read before its value is read (which may push frames).
#define QS_JSON_READ_MATCH(shape, name, attrs)                      \
  if (key == reflect::field_name(#name, attrs)) {                   \
    if (!claim(seen, k)) return done_if(c.r.fail_duplicate_field(key)); \
    return read(c, r.name);                                         \
  }                                                                 \
  ++k;
#define QS_JSON_READ_RESTORE(shape, name, attrs)                                        \
  if (!claimed(seen, k) &&                                                              \
      !restore<kOmit<&Self::name>>(c, reflect::field_name(#name, attrs), r.name)) {     \
    return false;                                                                       \
  }                                                                                     \
  ++k;
#define QS_JSON_READ_MEMBERS_BODY(R, NAME, FIELDS)                                         \
  [[maybe_unused]] St read_member([[maybe_unused]] Ctx& c, [[maybe_unused]] R& r,          \
                                  std::string_view key,                                      \
                 [[maybe_unused]] std::uint64_t* seen) {                                    \
    [[maybe_unused]] std::size_t k = 0;                                                     \
    FIELDS(QS_JSON_READ_MATCH)                                                              \
    return c.fail(text(kUnknownMemberText, key, NAME));                                     \
  }                                                                                         \
  [[maybe_unused]] bool restore_members([[maybe_unused]] Ctx& c, [[maybe_unused]] R& r,     \
                       [[maybe_unused]] const std::uint64_t* seen) {                        \
    using Self [[maybe_unused]] = R;                                                        \
    [[maybe_unused]] std::size_t k = 0;                                                     \
    FIELDS(QS_JSON_READ_RESTORE)                                                            \
    return true;                                                                            \
  }
#define QS_JSON_READ_MEMBERS_DEF(R) QS_JSON_READ_MEMBERS_BODY(R, #R, QS_FIELDS_##R)
QS_DEFINITION_ORDER(QS_JSON_READ_MEMBERS_DEF, QS_JSON_READ_NOTHING)
#define QS_JSON_READ_VARIANT_MEMBERS_DEF(E, V, S) \
  QS_JSON_READ_MEMBERS_BODY(E##_##V, #E "::" #V, QS_VFIELDS_##E##_##V)
#define QS_JSON_READ_TAGGED_MEMBERS_DEF(E, attrs) QS_VARIANTS_##E(QS_JSON_READ_VARIANT_MEMBERS_DEF)
QS_TAGGED_ENUMS(QS_JSON_READ_TAGGED_MEMBERS_DEF)
#undef QS_JSON_READ_TAGGED_MEMBERS_DEF
#undef QS_JSON_READ_VARIANT_MEMBERS_DEF
#undef QS_JSON_READ_MEMBERS_DEF
#undef QS_JSON_READ_MEMBERS_BODY
#undef QS_JSON_READ_RESTORE
#undef QS_JSON_READ_MATCH
#undef QS_JSON_READ_NOTHING
#undef QS_JSON_READ_MEMBERS_DECL

// ---------------------------------------------------------------------------------------------
// Nodes.

struct KindName {
  std::string_view name;
  Kind kind;
  bool operator<(const KindName& o) const { return name < o.name; }
};

const Kind* kind_named(std::string_view name) {
  static const std::vector<KindName> table = [] {
    std::vector<KindName> t;
    t.reserve(kKindCount);
    for (std::size_t i = 0; i < kKindCount; ++i) {
      const auto kind = static_cast<Kind>(i);
      t.push_back(KindName{kind_snake_name(kind), kind});
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  const auto it = std::lower_bound(table.begin(), table.end(), KindName{name, Kind::Null});
  return it != table.end() && it->name == name ? &it->kind : nullptr;
}

template <class P>
St read_payload(Ctx& c, void* p) {
  if constexpr (std::is_empty_v<P>) {
    return done_if(c.r.read_null());  // a payload record without fields
  } else {
    return read(c, *static_cast<P*>(p));
  }
}

St read_node_payload(Ctx& c, Expression& node) {
  void* p = expressions::detail::NodeAccess::payload(node);
  switch (node.kind()) {
#define QS_KIND(name, snake, payload) \
  case Kind::name:                    \
    return read_payload<payload>(c, p);
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
  return St::Failed;
}

// A node's single member (its kind's key and payload) in an open object, then the object's
// closing brace.
bool step_node(Ctx& c) {
  Frame& f = c.stack.back();
  if (f.next == 0) {
    Expression& node = *static_cast<Expression*>(f.target);
    std::string_view key;
    if (!c.r.next_key(key)) {
      if (!c.r.failed()) c.fail(std::string(kEmptyNodeText));
      return false;
    }
    const Kind* kind = kind_named(key);
    if (kind == nullptr) {
      c.fail(text(kUnknownNodeKindText, key));
      return false;
    }
    node = Expression(*kind);
    f.next = 1;
    const St s = read_node_payload(c, node);
    if (s != St::Done) return s == St::Pushed;
  }
  if (!close_object(c, kNodeExtraMemberText, "")) return false;
  c.stack.pop_back();
  return true;
}

// ---------------------------------------------------------------------------------------------
// The driver.

bool run(Ctx& c, St first) {
  if (first == St::Failed) return false;
  while (!c.stack.empty()) {
    if (!c.stack.back().step(c)) return false;
  }
  return true;
}

template <class T>
bool read_whole(json::Reader& r, T& out) {
  Ctx c{r, {}};
  if (run(c, read(c, out))) return true;
  out = T();
  return false;
}

}  // namespace

bool read_expression_json(json::Reader& reader, Expression& out) {
  return read_whole(reader, out);
}

bool read_expression_json_tagged(json::Reader& reader, std::string_view tag_key,
                                 std::string& tag_value, Expression& out) {
  Ctx c{reader, {}};
  if (!reader.begin_object("a node") || !expect_key(c, tag_key, "a tagged node") ||
      !reader.read_string(tag_value)) {
    return false;
  }
  if (run(c, c.push(&step_node, &out))) return true;
  out = Expression();
  return false;
}

base::Result<Expression, json::Error> read_expression_json(std::string_view text) {
  json::Reader reader(text, json::ReadOptions{0});
  Expression out;
  if (!read_whole(reader, out) || !reader.finish()) return base::err(reader.take_error());
  return out;
}

namespace detail {
#define QS_JSON_READ_VALUE_DEF(T)                                              \
  bool read_value_json(json::Reader& reader, expressions::T& out) {            \
    return read_whole(reader, out);                                            \
  }
QS_DEFINITION_ORDER(QS_JSON_READ_VALUE_DEF, QS_JSON_READ_VALUE_DEF)
#define QS_JSON_READ_PLAIN_DEF(E, attrs) QS_JSON_READ_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_JSON_READ_PLAIN_DEF)
QS_JSON_READ_VALUE_DEF(Span)
#undef QS_JSON_READ_PLAIN_DEF
#undef QS_JSON_READ_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::ast_json
