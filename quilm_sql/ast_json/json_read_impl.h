// The reader of the tree's JSON form, shared by json_read.cpp (the driver, the records' members
// and the nodes) and the units that hold the member tables and readings of a group of records
// each (type_groups.h). Include it only there.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"
#include "quilm_sql/ast_json/json_read.h"
#include "quilm_sql/ast_json/policies.h"

namespace quilm_sql::ast_json::read_impl {

using namespace quilm_sql::expressions;  // the table macros name records unqualified
namespace reflect = quilm_sql::expressions::reflect;
using namespace policy;

// The outcome of reading one value: read whole, opened with a frame pushed for the rest, or
// failed (the error is the reader's).
enum class St : std::uint8_t { Done, Pushed, Failed };

struct Ctx;
using Step = bool (*)(Ctx&);
// Reads a value of one type at a place; one per type, shared by every member of that type.
using ReadAt = St (*)(Ctx&, void*);
// Gives a member that the writer left out the value it was left out for.
using RestoreAt = void (*)(void*);

// A member of a record or variant struct, as the frame of its object reads it: a record costs
// a table of these rather than code of its own, so its group's unit compiles little per record.
struct Member {
  std::string_view name;  // printed
  std::size_t offset;
  ReadAt read;
  RestoreAt restore;  // null when the member is never left out: then it is missing
};

// The members in declaration order, and the name that messages give the record ("R" or
// "E::V").
struct MemberTable {
  std::string_view name;
  const Member* members;
  std::size_t count;
};

// The table of each record and variant struct, defined in the unit of its group.
template <class R>
struct RecordMembers;
#define QS_RECORD_ENTRY(R)          \
  template <>                       \
  struct RecordMembers<R> {         \
    static const MemberTable table; \
  };
#define QS_TAGGED_ENTRY(E)
#define QS_VARIANT_ENTRY(E, V) QS_RECORD_ENTRY(E##_##V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

struct Frame {
  Step step;
  void* target;
  // Frames of records: the members' table.
  const MemberTable* table = nullptr;
  // Frames of records: which members were read (by declaration index). Frames of fixed-length
  // arrays: the next element.
  std::uint32_t next = 0;
  std::uint64_t seen[2] = {0, 0};
};

struct Ctx {
  json::Reader& r;
  std::vector<Frame> stack;

  St push(Step step, void* target, const MemberTable* table = nullptr) {
    stack.push_back(Frame{step, target, table});
    return St::Pushed;
  }
  St fail(std::string message) {
    r.fail_data(std::move(message));
    return St::Failed;
  }
};

inline St done_if(bool ok) { return ok ? St::Done : St::Failed; }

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

template <class T>
St read(Ctx& c, T& v);
// A node's single member in an open object, then its closing brace (json_read.cpp).
bool step_node(Ctx& c);

// The members of a record's object that is open, up to its closing brace, by the frame's table;
// then the members left out get the values they were left out for (json_read.cpp).
bool step_members(Ctx& c);

// Opens a record's object and pushes the frame that reads its members.
inline St open_members(Ctx& c, void* record, const MemberTable& table) {
  if (!c.r.begin_object()) return St::Failed;
  return c.push(&step_members, record, &table);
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
bool close_object(Ctx& c, std::string_view message, std::string_view of);

// The closing brace of a variant's object, whose data the frames above read.
bool step_close(Ctx& c);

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
    return open_members(c, &v, RecordMembers<V>::table);
  } else if constexpr (M::count == 1) {
    return read(c, v._0);
  } else {
    if (!c.r.begin_array()) return St::Failed;
    return c.push(&step_positional<V>, &v);
  }
}

// Reads the key that must open a tagged object and fails when another comes.
bool expect_key(Ctx& c, std::string_view want, std::string_view of);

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
              result = c.push(&step_members, &v._0, &RecordMembers<F>::table);
            }
          } else if constexpr (M::style == reflect::Style::Struct) {
            result = c.push(&step_members, &v, &RecordMembers<V>::table);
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

St read_char(Ctx& c, char32_t& v);

St read_span(Ctx& c, Span& v);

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
    return open_members(c, &v, RecordMembers<T>::table);
  } else if constexpr (reflect::Tagged<T>::is) {
    return read_tagged(c, v);
  } else if constexpr (reflect::Plain<T>::is) {
    return read_plain(c, v);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without a JSON reading");
  }
}

// What a member the writer left out gets: the value of its type's default (an absent optional,
// an empty list or text, false, 0; an inferred type is always reset), true, or nothing when it is
// never left out. Shared by every member of the type, whatever record holds it.
template <class T>
void reset_value(void* p) {
  T& v = *static_cast<T*>(p);
  if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    v.reset();  // as assigning an absent one does, without compiling the value's assignments
  } else {
    v = T();
  }
}
void set_true(void* p);

template <Omit P, class T>
consteval RestoreAt restorer() {
  if constexpr (std::is_same_v<T, InferredType>) {
    return &reset_value<T>;
  } else if constexpr (P == Omit::Never) {
    return nullptr;
  } else if constexpr (P == Omit::True) {
    static_assert(std::is_same_v<T, bool>, "a member left out when true is a flag");
    return &set_true;
  } else {
    // A scalar's default is the false or 0 it is left out for.
    static_assert((P != Omit::False && P != Omit::Zero) || std::is_arithmetic_v<T>,
                  "a member left out when false or 0 is a scalar");
    return &reset_value<T>;
  }
}

template <class T>
St read_erased(Ctx& c, void* p) {
  return read(c, *static_cast<T*>(p));
}

// Runs the frames until the value that `first` began is read whole (json_read.cpp).
bool run(Ctx& c, St first);

// How a value read whole, or a node's payload, begins: a record's object, read by its members'
// table, or the reading of its type.
struct Start {
  ReadAt read;
  const MemberTable* table;
};

inline St begin_value(Ctx& c, Start start, void* p) {
  return start.table != nullptr ? open_members(c, p, *start.table) : start.read(c, p);
}

template <class T>
consteval Start start_of() {
  if constexpr (reflect::Record<T>::is) {
    return Start{nullptr, &RecordMembers<T>::table};
  } else {
    return Start{&read_erased<T>, nullptr};
  }
}

// A tagged enumeration's reading is compiled in the unit of its group.
#define QS_RECORD_ENTRY(T)
#define QS_TAGGED_ENTRY(T) extern template St read_tagged<T>(Ctx&, T&);
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

// Reads one value whole from the reader's place, `start` beginning it (json_read.cpp). On
// failure `out` holds what was read before it. Only the start differs between types: the frames'
// loop is compiled once, and a failed read is undone by the caller that keeps the value.
bool read_root(json::Reader& r, Start start, void* out);

template <class T>
bool read_whole(json::Reader& r, T& out) {
  return read_root(r, start_of<T>(), &out);
}

}  // namespace quilm_sql::ast_json::read_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::ast_json {
namespace read_impl {
// The members of each record of the group, as data. A member is found by its offset, which is
// exact for these records: they have no bases. For clang some are not standard-layout (it does not
// count libstdc++'s unique_ptr as one), so offsetof's warning is off here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <class R>
struct MemberList;
#define QS_JSON_READ_MEMBER(shape, name, attrs)                                    \
  Member{reflect::field_name(#name, attrs), offsetof(Self, name),                  \
         &read_erased<decltype(Self::name)>,                                       \
         restorer<kOmit<&Self::name>, decltype(Self::name)>()},
// The list ends in an entry that is not counted, so that a record without members has a list
// too.
#define QS_JSON_READ_TABLE(R, NAME, FIELDS)                                                \
  template <>                                                                              \
  struct MemberList<R> {                                                                   \
    using Self = R;                                                                        \
    static constexpr Member members[] = {FIELDS(QS_JSON_READ_MEMBER) Member{}};            \
    static constexpr std::size_t count = std::size(members) - 1;                           \
    static_assert(count <= 128, "a record frame tracks up to 128 members");                \
  };                                                                                       \
  constinit const MemberTable RecordMembers<R>::table = {NAME, MemberList<R>::members,     \
                                                         MemberList<R>::count};
#define QS_RECORD_ENTRY(R) QS_JSON_READ_TABLE(R, #R, QS_FIELDS_##R)
#define QS_TAGGED_ENTRY(E) template St read_tagged<E>(Ctx&, E&);
#define QS_VARIANT_ENTRY(E, V) QS_JSON_READ_TABLE(E##_##V, #E "::" #V, QS_VFIELDS_##E##_##V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
#undef QS_JSON_READ_TABLE
#undef QS_JSON_READ_MEMBER
#pragma GCC diagnostic pop
}  // namespace read_impl

// The reading of each type that json_read.h declares.
namespace detail {
#define QS_RECORD_ENTRY(T)                                                   \
  bool read_value_json(json::Reader& reader, expressions::T& out) {          \
    return read_impl::read_whole(reader, out);                               \
  }
#define QS_TAGGED_ENTRY(E) QS_RECORD_ENTRY(E)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace detail
}  // namespace quilm_sql::ast_json
#endif
