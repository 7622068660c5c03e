/*
 * Walks one query block a node at a time. next() takes a node from pending_, gathers its children
 * into children_, and queues those that stay in the scope and pass the caller's filter, before it
 * returns the node. The start node goes through neither test, so a walk can begin at a Select or
 * an aliased Subquery.
 */
#include "quilm_sql/analysis/walk_in_scope.h"

#include "quilm_sql/analysis/lineage_refs.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;

namespace {

// An aliased Subquery is a source with a name of its own, so it counts as another scope; one
// without an alias stands as a value and stays in.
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
      // Only the condition is listed, not the joined source; a join without ON adds nothing.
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
    case Kind::In: {
      // Its query is the one it stands for, taken by the callers themselves.
      const auto& in = e.as<qe::In>();
      add(in.this_);
      add_all(in.expressions);
      add_opt(in.unnest);
      break;
    }
    case Kind::Any:
    case Kind::All:
      add(e.as<qe::QuantifiedExpr>().this_);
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
    default:
      // Every other kind: the values it reads, wherever a function of its own keeps them (a
      // scalar subquery in IFF's branches or in TRY_TO_NUMBER's argument is read like one in
      // COALESCE's).
      lineage::append_read_children(e, std::nullopt, nullptr, out);
      break;
  }
}

}  // namespace

const Expression* WalkInScopeIter::next() {
  // Depth first pops from the back and leaves head_ at 0, so this tests for an empty stack;
  // breadth first never shrinks pending_, and ends when head_ reaches its size.
  if (head_ == pending_.size()) return nullptr;
  const Expression* node;
  if (mode_ == Mode::DepthFirst) {
    node = pending_.back();
    pending_.pop_back();
  } else {
    node = pending_[head_++];
  }
  children_.clear();
  list_children(*node, children_);
  if (mode_ == Mode::DepthFirst) {
    // Pushed last to first, so that the first child ends on top: children a, b, c go in as c, b,
    // a, and a comes out with its whole subtree before b.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
      if (!leaves_scope(**it) && entered(**it)) pending_.push_back(*it);
  } else {
    for (const Expression* c : children_)
      if (!leaves_scope(*c) && entered(*c)) pending_.push_back(c);
  }
  return node;
}

}  // namespace quilm_sql::analysis
