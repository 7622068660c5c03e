// A set of dialects, so that a dialect decision of the grammar is one named constant that can be
// searched for, not a chain of comparisons.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::parser {

class DialectSet {
 public:
  constexpr DialectSet() = default;
  constexpr DialectSet(std::initializer_list<dialects::DialectType> ds) {
    for (auto d : ds) bits_ |= bit(d);
  }
  static constexpr DialectSet all() {
    DialectSet s;
    s.bits_ = (std::uint64_t{1} << dialects::kDialectCount) - 1;
    return s;
  }
  constexpr bool contains(dialects::DialectType d) const { return (bits_ & bit(d)) != 0; }
  constexpr bool intersects(DialectSet o) const { return (bits_ & o.bits_) != 0; }
  constexpr DialectSet operator|(DialectSet o) const { return from_bits(bits_ | o.bits_); }
  constexpr DialectSet operator&(DialectSet o) const { return from_bits(bits_ & o.bits_); }
  constexpr DialectSet operator-(DialectSet o) const { return from_bits(bits_ & ~o.bits_); }
  constexpr bool empty() const { return bits_ == 0; }

 private:
  static constexpr std::uint64_t bit(dialects::DialectType d) {
    return std::uint64_t{1} << static_cast<unsigned>(d);
  }
  static constexpr DialectSet from_bits(std::uint64_t b) {
    DialectSet s;
    s.bits_ = b;
    return s;
  }
  std::uint64_t bits_ = 0;
};

// The sets that the tables of several grammar files name: the statement routes, the operators,
// the CREATE and DROP objects and the typed functions.
inline constexpr DialectSet kAllDialects = DialectSet::all();
inline constexpr DialectSet kClickHouse{dialects::DialectType::ClickHouse};
inline constexpr DialectSet kSnowflake{dialects::DialectType::Snowflake};
inline constexpr DialectSet kTeradata{dialects::DialectType::Teradata};
// The dialects whose grammar is PostgreSQL's own or grew from it, in the forms they share with
// it: typed literals of any type name, the noise word TABLE of SELECT INTO.
inline constexpr DialectSet kPostgresGrammar{
    dialects::DialectType::PostgreSQL, dialects::DialectType::Redshift,
    dialects::DialectType::Materialize, dialects::DialectType::RisingWave,
    dialects::DialectType::CockroachDB};
// PostgreSQL's grammar, those grown from it, and DuckDB's, which grew from it too, in the forms
// DuckDB kept: typed literals of any type name (`blob 'x'`, `decimal(4,2) '1.2'`), TABLE name
// as a query (as a WITH's body and a set operation's operand too).
inline constexpr DialectSet kPostgresOrDuckDb =
    kPostgresGrammar | DialectSet{dialects::DialectType::DuckDB};
// The dialects whose `value:key` reads a semi-structured path after any operand.
inline constexpr DialectSet kColonPathDialects{dialects::DialectType::Snowflake,
                                               dialects::DialectType::Databricks};
// Where any call may order its arguments (`fill(v ORDER BY t)`, `count(x ORDER BY y)`): the
// grammar takes ORDER BY in every call, and only the binder asks whether it is an aggregate.
inline constexpr DialectSet kOrderedAnyCall{dialects::DialectType::DuckDB,
                                            dialects::DialectType::PostgreSQL};
// Where a list may end with a comma before its closing token (`(a, b,)`, `[1,]`, `GROUP BY a,`).
inline constexpr DialectSet kTrailingCommaDialects{dialects::DialectType::ClickHouse,
                                                   dialects::DialectType::DuckDB};
// Where every operator other than the arithmetic ones and the comparisons has one level,
// prefix operators included (operators.def): `~ 1 + 1` is `~ (1 + 1)`.
inline constexpr DialectSet kOneOperatorLevel{dialects::DialectType::PostgreSQL,
                                              dialects::DialectType::DuckDB};

class Parser;
// The condition of a table row that its dialect set alone decides.
inline bool always(const Parser&) { return true; }

}  // namespace quilm_sql::parser
