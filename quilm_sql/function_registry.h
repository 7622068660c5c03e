// Fixed name tables the parser consults when it reads a function call: names that may stand
// without parentheses, aggregates, canonical names and their aliases, and how the arguments of
// some families are read. All names are upper-case ASCII.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quilm_sql::function_registry {

struct FunctionSpec {
  std::string_view name;
  bool niladic = false;    // may be written without parentheses
  bool aggregate = false;
};

enum class TypedDispatchGroup : std::uint8_t { Aggregate, Window, Json, Translate };

// How the function-call parser reads the arguments of the functions in its dispatch table.
// Plain (not scoped) so that a behaviour still compares as the small number it is stored as.
enum ParserDispatchBehavior : std::uint8_t {
  ExpressionList,           // f(a, ...)
  OptionalExpressionList,   // f() or f(a, ...)
  FunctionArguments,        // the general function-argument list
  NoArguments,              // f()
  OptionalListWithFilter,   // an aggregate only when FILTER follows
  AggSuffixWithFilter,      // an aggregate when the name ends in _AGG or FILTER follows
  HashWithFilter,           // an aggregate when the name is HASH_AGG or FILTER follows
  StarOrDistinct,           // f(), f(*), f([DISTINCT] a, ...): an aggregate
  DistinctOrAll,            // f([ALL | DISTINCT] a, ...): an aggregate
  AggregateWithFilter,      // f([DISTINCT] a, ...): an aggregate
  SingleArgumentAggregate,  // f(a): an aggregate
  TranslateList,            // a plain call, except Teradata's TRANSLATE ... USING
};

enum class TypedFunctionKind : std::uint8_t { Aggregate, OneArg, TwoArgs, Conditional, TryCast, Custom };

struct TypedFunctionSpec {
  std::string_view name;
  std::span<const std::string_view> aliases;
  TypedFunctionKind kind = TypedFunctionKind::Custom;
};

// Upper-cases `name` (full Unicode mapping) and tests it against the aggregate names.
bool is_aggregate_function(std::string_view name);
// Exact test against the niladic names ("CURRENT_DATE", not "current_date").
bool is_niladic_function(std::string_view name);
namespace detail {
// Per upper-case first letter, the lengths of the niladic names beginning with it (bit n set for
// length n).
extern const std::array<std::uint32_t, 26> kNiladicLengthsByFirst;
// is_niladic_word past its first test.
bool is_niladic_word_rest(std::string_view word);
}  // namespace detail

// False when no niladic name has the length and first letter of `word` in any letter case: a
// test without a hash that lets most column names skip the upper-casing and the lookup.
inline bool may_be_niladic_word(std::string_view word) {
  if (word.empty() || word.size() >= 32) return false;
  char c = word[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return false;
  return (detail::kNiladicLengthsByFirst[static_cast<std::size_t>(c - 'A')] >> word.size() &
          1u) != 0;
}

// Whether `word` spells a niladic name in any ASCII letter case: is_niladic_function of its
// ASCII upper-case form, without building that form or hashing it. Inline: nearly every column
// name is answered by the first letter and the length.
inline bool is_niladic_word(std::string_view word) {
  return may_be_niladic_word(word) && detail::is_niladic_word_rest(word);
}
// Exact lookup of a niladic or aggregate name.
const FunctionSpec* function_spec(std::string_view name);
std::optional<TypedDispatchGroup> typed_dispatch_group(std::string_view name);
std::optional<ParserDispatchBehavior> parser_dispatch_behavior(std::string_view name);
// Canonical names only; aliases are not found here.
const TypedFunctionSpec* typed_function_spec(std::string_view name);
// The canonical name of a typed function or alias ("LEN" -> "LENGTH"), else `name` itself.
std::string_view canonical_typed_function_name(std::string_view name);

// The tables as stored, for callers that list them.
std::span<const std::string_view> niladic_names();
std::span<const std::string_view> aggregate_names();
std::span<const TypedFunctionSpec> typed_function_specs();

}  // namespace quilm_sql::function_registry
