// The rules of the tree's JSON form that its writer (json_form.cpp) and its reader
// (json_read.cpp) share, taken from the side tables: which members are left out and when
// (omissions.def), how each enumeration is tagged (enum_styles.def), and the names written for
// variants and plain values. Include it only in those two files: it pulls in the reflection
// templates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast_json/enum_styles.def"
#include "quilm_sql/ast_json/omissions.def"

namespace quilm_sql::ast_json::policy {

using namespace quilm_sql::expressions;  // the table macros name records unqualified
namespace reflect = quilm_sql::expressions::reflect;

enum class Omit : std::uint8_t { Never, Absent, Empty, False, True, Zero };

// Keyed by the member itself, so a table entry naming a member that does not exist fails to
// compile.
template <auto Member>
inline constexpr Omit kOmit = Omit::Never;
#define QS_JSON_OMIT_SPEC(R, member, rule) \
  template <>                              \
  inline constexpr Omit kOmit<&R::member> = Omit::rule;
QS_JSON_OMISSIONS(QS_JSON_OMIT_SPEC)
#undef QS_JSON_OMIT_SPEC

enum class Tagging : std::uint8_t { External, Adjacent, Internal };

template <class E>
struct TagStyle {
  static constexpr Tagging kind = Tagging::External;
  static constexpr std::string_view tag{};
  static constexpr std::string_view content{};
};
#define QS_JSON_TAG_SPEC(E, style, tag_key, content_key)   \
  template <>                                              \
  struct TagStyle<E> {                                     \
    static constexpr Tagging kind = Tagging::style;        \
    static constexpr std::string_view tag = tag_key;       \
    [[maybe_unused]] static constexpr std::string_view content = content_key; \
  };
QS_JSON_TAGGED_STYLES(QS_JSON_TAG_SPEC)
#undef QS_JSON_TAG_SPEC

template <class E>
struct SnakePlain : std::false_type {};
#define QS_JSON_SNAKE_SPEC(E) \
  template <>                 \
  struct SnakePlain<E> : std::true_type {};
QS_JSON_SNAKE_PLAIN_ENUMS(QS_JSON_SNAKE_SPEC)
#undef QS_JSON_SNAKE_SPEC

// A name built at compile time, with static storage so that events can point into it.
struct StaticName {
  char data[96] = {};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {data, size}; }
};

// "TextWithLength" -> "text_with_length": an underscore before every capital but the first.
constexpr StaticName snake_case(std::string_view s) {
  StaticName n;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (n.size + 2 > sizeof n.data) throw "name too long";  // stops the compilation
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) n.data[n.size++] = '_';
      n.data[n.size++] = static_cast<char>(c - 'A' + 'a');
    } else {
      n.data[n.size++] = c;
    }
  }
  return n;
}

template <class V>
inline constexpr StaticName kVariantTag = snake_case(reflect::Record<V>::name);

template <class E>
inline constexpr auto kPlainSnake = [] {
  constexpr auto& names = reflect::Plain<E>::names;
  std::array<StaticName, std::size(names)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = snake_case(names[i]);
  return out;
}();

template <class E>
inline std::string_view plain_name(E v) {
  const auto i = static_cast<std::size_t>(v);
  if constexpr (SnakePlain<E>::value) {
    return kPlainSnake<E>[i].view();
  } else {
    return reflect::Plain<E>::names[i];
  }
}

// A member whose value is itself an optional must be left out when absent: its null then says
// that the inner value is absent, and the two cases read back apart.
template <class T>
struct NestedOptional : std::false_type {};
template <class T>
struct NestedOptional<Opt<Opt<T>>> : std::true_type {};
template <class T>
struct NestedOptional<Opt<OptBox<T>>> : std::true_type {};

}  // namespace quilm_sql::ast_json::policy
