// The one error type of the SQL engine: tokenizer, parser, guard, dialect names and the column
// resolver all report through it; callers show its text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quilm_sql {

// Why a column could not be resolved.
enum class ColumnResolutionReason : std::uint8_t { NotFound, Indeterminate, Ambiguous };

// The column that failed to resolve: by name, or by the position of an output column.
struct ColumnResolutionTarget {
  struct Name {
    std::string name;
    friend bool operator==(const Name&, const Name&) = default;
  };
  struct Ordinal {
    std::size_t ordinal = 0;
    friend bool operator==(const Ordinal&, const Ordinal&) = default;
  };
  std::variant<Name, Ordinal> value;

  static ColumnResolutionTarget name(std::string n) { return {Name{std::move(n)}}; }
  static ColumnResolutionTarget ordinal(std::size_t i) { return {Ordinal{i}}; }
  friend bool operator==(const ColumnResolutionTarget&, const ColumnResolutionTarget&) = default;
};

// "column 'x'" / "output ordinal 3".
std::string to_string(const ColumnResolutionTarget& target);
// "not found", "indeterminate because ...", "ambiguous".
std::string_view to_string(ColumnResolutionReason reason);

// The variants of Error, declared outside it so their member defaults are complete where
// Error uses them.
namespace error_variants {

// A message tied to a place in the input: 1-based line and column just after the offending
// token and its start/end positions; all four are 0 for errors that belong to no token.
struct Located {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Located&, const Located&) = default;
};
struct Tokenize : Located {};
struct Parse : Located {};
struct Syntax : Located {};
struct Generate {
  std::string message;
  friend bool operator==(const Generate&, const Generate&) = default;
};
struct Unsupported {
  std::string feature;
  std::string dialect;
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct InvalidInput {
  std::string message;
  friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
};
struct ColumnResolution {
  ColumnResolutionTarget target;
  ColumnResolutionReason reason = ColumnResolutionReason::NotFound;
  friend bool operator==(const ColumnResolution&, const ColumnResolution&) = default;
};
struct Internal {
  std::string message;
  friend bool operator==(const Internal&, const Internal&) = default;
};

}  // namespace error_variants

class Error {
 public:
  using Located = error_variants::Located;
  using Tokenize = error_variants::Tokenize;
  using Parse = error_variants::Parse;
  using Syntax = error_variants::Syntax;
  using Generate = error_variants::Generate;
  using Unsupported = error_variants::Unsupported;
  using InvalidInput = error_variants::InvalidInput;
  using ColumnResolution = error_variants::ColumnResolution;
  using Internal = error_variants::Internal;

  // Alternatives in declaration order; Kind numbers them the same way.
  using Value = std::variant<Tokenize, Parse, Generate, Unsupported, Syntax, InvalidInput,
                             ColumnResolution, Internal>;
  enum class Kind : std::uint8_t {
    Tokenize, Parse, Generate, Unsupported, Syntax, InvalidInput, ColumnResolution, Internal,
  };

  Error() = default;
  template <class V, class = std::enable_if_t<std::is_constructible_v<Value, V&&>>>
  Error(V&& v) : value_(std::forward<V>(v)) {}

  static Error tokenize(std::string message, std::size_t line, std::size_t column,
                        std::size_t start, std::size_t end) {
    return Tokenize{{std::move(message), line, column, start, end}};
  }
  static Error parse(std::string message, std::size_t line = 0, std::size_t column = 0,
                     std::size_t start = 0, std::size_t end = 0) {
    return Parse{{std::move(message), line, column, start, end}};
  }
  static Error syntax(std::string message, std::size_t line = 0, std::size_t column = 0,
                      std::size_t start = 0, std::size_t end = 0) {
    return Syntax{{std::move(message), line, column, start, end}};
  }
  static Error generate(std::string message) { return Generate{std::move(message)}; }
  static Error unsupported(std::string feature, std::string dialect) {
    return Unsupported{std::move(feature), std::move(dialect)};
  }
  static Error invalid_input(std::string message) { return InvalidInput{std::move(message)}; }
  static Error column_resolution(ColumnResolutionTarget target, ColumnResolutionReason reason) {
    return ColumnResolution{std::move(target), reason};
  }
  static Error internal(std::string message) { return Internal{std::move(message)}; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  // The position record of Tokenize, Parse and Syntax; null for the other variants.
  const Located* located() const;
  // The message of the variants that carry one text (Located, Generate, InvalidInput,
  // Internal); empty for the others.
  std::string_view message() const;

  // The text form shown to users ("Parse error at line 1, column 9: ...").
  std::string to_string() const;
  // The structured debug text, single-line form: Parse { message: "...", line: 1, ... }.
  std::string debug_text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Value value_;
};

// The name of a variant ("Tokenize", "ColumnResolution").
std::string_view error_kind_name(Error::Kind kind);

}  // namespace quilm_sql
