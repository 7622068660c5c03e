// Bottom-up inference of the SQL data types of expressions from fixed rules: a node kind gives
// a type directly, or derives it from its operands, a function-name table, a literal's text, or
// the schema for a column. A node whose type cannot be told gets none and keeps what it held.
#pragma once

#include <optional>
#include <string>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/schema.h"

namespace quilm_sql::analysis {

using expressions::Expression;

class TypeAnnotator {
 public:
  // `schema` may be null: columns then get no type.
  TypeAnnotator(const Schema* schema, std::optional<DialectType> dialect);

  // The type of one expression by the rules; stored inferred types are never read.
  std::optional<DataType> annotate(const Expression& expression) const;
  // Types the node and the children its kind lists, children first, storing each type found.
  // A Select has only its select-list items visited.
  void annotate_in_place(Expression& expression) const;

  std::optional<DialectType> dialect() const noexcept { return dialect_; }

 private:
  // The types found during one call, by node, so that a node read again (a child its parent's
  // rule reads after it was typed itself) is typed once. Most calls type a select item of a
  // few nodes, which a scan of the latest entries finds sooner than a hash: an index is made
  // only for a large expression.
  class Memo {
   public:
    const std::optional<DataType>* find(const Expression* node) const;
    void put(const Expression* node, std::optional<DataType> type);
    // Empties the memo. An index made for a large expression is let go of whole: clearing
    // would write over every bucket it grew to, again at each later call.
    void clear() noexcept {
      entries_.clear();
      if (!index_.empty()) std::unordered_map<const Expression*, std::size_t>().swap(index_);
    }

   private:
    static constexpr std::size_t kScanned = 32;
    std::vector<std::pair<const Expression*, std::optional<DataType>>> entries_;
    // Empty while entries_ holds no more than kScanned entries; then it indexes every entry.
    std::unordered_map<const Expression*, std::size_t> index_;
  };
  struct InPlaceWork;
  void annotate_in_place(Expression& expression, InPlaceWork& work) const;
  std::optional<DataType> type_of(const Expression& e, Memo& memo) const;
  std::optional<DataType> compute(const Expression& e, Memo& memo) const;
  std::optional<DataType> function_type(const expressions::Function& call, Memo& memo) const;
  std::optional<DataType> aggregate_function_type(const expressions::AggregateFunction& call,
                                                  Memo& memo) const;

  const Schema* schema_;
  std::optional<DialectType> dialect_;
  bool annotate_aggregates_ = true;
};

// The type of an arithmetic operation whose operands have the types a and b.
DataType common_type(const DataType& a, const DataType& b);
// The type of a literal from its kind and text.
DataType literal_type(const expressions::Literal& literal);

}  // namespace quilm_sql::analysis
