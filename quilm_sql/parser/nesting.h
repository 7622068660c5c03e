// One recursion that adds one tree level: the parser's depth counter steps up for its lifetime
// and the parse fails with the guard's tree-depth error past the tree-depth limit, so no input
// can exhaust the stack.
#pragma once

#include <utility>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

class NestingStep {
 public:
  explicit NestingStep(Parser& parser) : parser_(parser) { parser_.enter_nesting(); }
  ~NestingStep() { parser_.leave_nesting(); }
  NestingStep(const NestingStep&) = delete;
  NestingStep& operator=(const NestingStep&) = delete;

 private:
  Parser& parser_;
};

// A prefix word and the bitwise-OR level after it, one tree level down, as a `Node` of `kind`
// (VARIADIC x, PRIOR x). Out of line: the levels that read such rare forms keep small frames.
template <class Node>
[[gnu::noinline]] expressions::Expression prefixed_bitwise_or(Parser& p, expressions::Kind kind) {
  p.skip();
  NestingStep step(p);
  Node node;
  node.this_ = p.parse_bitwise_or();
  return expressions::Expression::make(kind, std::move(node));
}

}  // namespace quilm_sql::parser
