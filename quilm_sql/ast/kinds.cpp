// Per-kind tables: names and payload types, indexed by the kind's position.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::expressions {
namespace {

// Both name tables and the payload table below expand the same kinds.def list that declares Kind,
// so the entry at index i belongs to the enumerator with value i, and an entry added to the list
// reaches the enumeration and all three tables together.
constexpr std::array<std::string_view, kKindCount> kKindNames = {
#define QS_KIND(name, snake, payload) #name,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

constexpr std::array<std::string_view, kKindCount> kSnakeNames = {
#define QS_KIND(name, snake, payload) snake,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

}  // namespace

const TypeId detail::kPayloadTypes[kKindCount] = {
#define QS_KIND(name, snake, payload) TypeIdOf<payload>::value,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

// The kind must be a declared enumerator, since its value indexes the table unchecked.
std::string_view kind_name(Kind kind) noexcept { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string_view kind_snake_name(Kind kind) noexcept {
  return kSnakeNames[static_cast<std::size_t>(kind)];
}

namespace detail {
void payload_mismatch(Kind kind, TypeId wanted) noexcept {
  // A string_view need not end in a null character, so %.*s gets its length, cast to the int that
  // printf requires.
  std::fprintf(stderr, "internal error: node kind %.*s does not carry payload type %u\n",
               static_cast<int>(kind_name(kind).size()), kind_name(kind).data(),
               static_cast<unsigned>(wanted));
  // Ends the process, so a caller never goes on to read a payload as the wrong record type.
  std::abort();
}
}  // namespace detail

}  // namespace quilm_sql::expressions
