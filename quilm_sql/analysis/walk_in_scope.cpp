#include "quilm_sql/analysis/walk_in_scope.h"

#include <algorithm>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

bool leaves_scope(const Expression& e) {
  switch (e.kind()) {
    case Kind::Select:
    case Kind::Union:
    case Kind::Intersect:
    case Kind::Except:
    case Kind::Cte:
      return true;
    case Kind::Subquery:
      return e.as<qe::Subquery>().alias.has_value();
    default:
      return false;
  }
}

void list_children(const Expression& e, std::vector<const Expression*>& out) {
  auto add = [&](const Expression& c) { out.push_back(&c); };
  auto add_opt = [&](const qe::Opt<Expression>& c) {
    if (c) add(*c);
  };
  auto add_all = [&](const std::vector<Expression>& list) {
    for (const auto& c : list) add(c);
  };
  switch (e.kind()) {
    case Kind::Select: {
      const auto& s = e.as<qe::Select>();
      add_all(s.expressions);
      if (s.from)
        for (const auto& item : s.from->expressions)
          if (!leaves_scope(item)) add(item);
      for (const auto& join : s.joins) add_opt(join.on);
      if (s.where_clause) add(s.where_clause->this_);
      if (s.group_by) add_all(s.group_by->expressions);
      if (s.having) add(s.having->this_);
      if (s.order_by)
        for (const auto& item : s.order_by->expressions) add(item.this_);
      if (s.limit) add(s.limit->this_);
      if (s.offset) add(s.offset->this_);
      break;
    }
    case Kind::Alias:
      add(e.as<qe::Alias>().this_);
      break;
    case Kind::Cast:
      add(e.as<qe::Cast>().this_);
      break;
    case Kind::Not:
    case Kind::Neg:
    case Kind::BitwiseNot:
      add(e.as<qe::UnaryOp>().this_);
      break;
    case Kind::IsNull:
      add(e.as<qe::IsNull>().this_);
      break;
    case Kind::Ordered:
      add(e.as<qe::Ordered>().this_);
      break;
    case Kind::Case: {
      const auto& c = e.as<qe::Case>();
      add_opt(c.operand);
      for (const auto& [when, then] : c.whens) {
        add(when);
        add(then);
      }
      add_opt(c.else_);
      break;
    }
    case Kind::And:
    case Kind::Or:
    case Kind::Add:
    case Kind::Sub:
    case Kind::Mul:
    case Kind::Div:
    case Kind::Mod:
    case Kind::Eq:
    case Kind::Neq:
    case Kind::Lt:
    case Kind::Lte:
    case Kind::Gt:
    case Kind::Gte:
    case Kind::BitwiseAnd:
    case Kind::BitwiseOr:
    case Kind::BitwiseXor:
    case Kind::Concat: {
      const auto& b = e.as<qe::BinaryOp>();
      add(b.left);
      add(b.right);
      break;
    }
    case Kind::NullIf: {
      const auto& f = e.as<qe::BinaryFunc>();
      add(f.this_);
      add(f.expression);
      break;
    }
    case Kind::Like:
    case Kind::ILike: {
      const auto& l = e.as<qe::LikeOp>();
      add(l.left);
      add(l.right);
      add_opt(l.escape);
      break;
    }
    case Kind::In: {
      const auto& in = e.as<qe::In>();
      add(in.this_);
      add_all(in.expressions);
      break;
    }
    case Kind::Between: {
      const auto& b = e.as<qe::Between>();
      add(b.this_);
      add(b.low);
      add(b.high);
      break;
    }
    case Kind::Function:
      add_all(e.as<qe::Function>().args);
      break;
    case Kind::AggregateFunction:
      add_all(e.as<qe::AggregateFunction>().args);
      break;
    case Kind::WindowFunction: {
      const auto& w = e.as<qe::WindowFunction>();
      add(w.this_);
      add_all(w.over.partition_by);
      for (const auto& item : w.over.order_by) add(item.this_);
      break;
    }
    case Kind::Extract:
      add(e.as<qe::ExtractFunc>().this_);
      break;
    case Kind::Coalesce:
      add_all(e.as<qe::VarArgFunc>().expressions);
      break;
    case Kind::TryCatch: {
      const auto& t = e.as<qe::TryCatch>();
      add_all(t.try_body);
      if (t.catch_body) add_all(*t.catch_body);
      break;
    }
    case Kind::Prepare:
      add(e.as<qe::PrepareStatement>().statement);
      break;
    case Kind::Paren:
      add(e.as<qe::Paren>().this_);
      break;
    default:
      break;
  }
}

}  // namespace

const Expression* WalkInScopeIter::next() {
  if (pending_.empty()) return nullptr;
  const Expression* node;
  if (mode_ == Mode::DepthFirst) {
    node = pending_.back();
    pending_.pop_back();
  } else {
    node = pending_.front();
    pending_.pop_front();
  }
  children_.clear();
  list_children(*node, children_);
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [](const Expression* c) { return leaves_scope(*c); }),
                  children_.end());
  if (mode_ == Mode::DepthFirst) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) pending_.push_back(*it);
  } else {
    for (const Expression* c : children_) pending_.push_back(c);
  }
  return node;
}

}  // namespace quilm_sql::analysis
