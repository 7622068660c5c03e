// One recursion that adds one tree level: the parser's depth counter steps up for its lifetime
// and the parse fails with the guard's tree-depth error past the tree-depth limit, so no input
// can exhaust the stack.
#pragma once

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

}  // namespace quilm_sql::parser
