// Hand-built syntax trees shared by the walk tests.
#pragma once

#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace walk_trees {

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

// Builds syntax trees by filling a record, moving it into Expression::make together with its kind,
// and returning the node by value. The larger builders are composed from the smaller ones, and the
// tests spell out their paths, node counts and depths, so a change to one builder can alter
// expectations in several tests. The last function gathers them into one list for checks that must
// hold on any tree.
inline Expression col(const char* name) { return Expression::column(name); }

inline Expression binary(Kind k, Expression l, Expression r) {
  qe::BinaryOp op;
  op.left = std::move(l);
  op.right = std::move(r);
  return Expression::make(k, std::move(op));
}

inline Expression unary(Kind k, Expression x) {
  qe::UnaryOp op;
  op.this_ = std::move(x);
  return Expression::make(k, std::move(op));
}

inline Expression func(const char* name, std::vector<Expression> args) {
  return Expression::make(Kind::Function, qe::make_function(name, std::move(args)));
}

// A struct type whose fields carry option nodes; the inner field nests another struct.
inline qe::DataType struct_type() {
  // The innermost field comes first because it is moved into the struct that b then holds. The
  // numbers reveal the walk order 1, 2, 9, 3: a field's data type is walked before its own
  // options.
  qe::StructField inner;
  inner.name = "z";
  inner.data_type = qe::DataType{qe::DataType_Boolean{}};
  inner.options.push_back(Expression::number(9));
  qe::DataType_Struct nested;
  nested.fields.push_back(std::move(inner));
  qe::StructField a;
  a.name = "a";
  a.data_type = qe::DataType{qe::DataType_Boolean{}};
  a.options.push_back(Expression::number(1));
  a.options.push_back(Expression::number(2));
  qe::StructField b;
  b.name = "b";
  b.data_type = qe::DataType{std::move(nested)};
  b.options.push_back(Expression::number(3));
  qe::DataType_Struct s;
  s.fields.push_back(std::move(a));
  s.fields.push_back(std::move(b));
  return qe::DataType{std::move(s)};
}

inline Expression case_expr() {
  qe::Case c;
  c.operand = col("op");
  c.whens.emplace_back(col("w0"), col("t0"));
  c.whens.emplace_back(col("w1"), col("t1"));
  c.else_ = col("e");
  // Neither the comments nor the inferred type count as children, so this node has six: the
  // operand, two pairs and else_.
  c.comments = {"x", "y"};
  c.inferred_type = qe::DataType{qe::DataType_Boolean{}};
  return Expression::make(Kind::Case, std::move(c));
}

inline Expression select_expr() {
  qe::Select s;
  s.expressions.push_back(col("a"));
  s.expressions.push_back(case_expr());
  qe::From f;
  // A default table reference has no children, so this branch ends here.
  f.expressions.push_back(Expression::make(Kind::Table, qe::TableRef{}));
  s.from = std::move(f);
  qe::Join j;
  j.this_ = col("t2");
  j.on = binary(Kind::Eq, col("x"), col("y"));
  s.joins.push_back(std::move(j));
  s.where_clause = qe::Where{binary(Kind::And, col("p"), unary(Kind::Not, col("q")))};
  s.limit_by = std::vector<Expression>{Expression::number(5)};
  return Expression::make(Kind::Select, std::move(s));
}

inline Expression cast_expr() {
  qe::Cast c;
  c.this_ = col("v");
  c.to = struct_type();
  c.default_ = Expression();  // a present optional holding Null is a child
  c.inferred_type = struct_type();
  return Expression::make(Kind::Cast, std::move(c));
}

inline Expression insert_expr() {
  qe::Insert ins;
  ins.values = {{}, {}};
  ins.values[0].push_back(Expression::number(1));
  ins.values[0].push_back(Expression::number(2));
  ins.values[1].push_back(Expression::number(3));
  ins.values[1].push_back(Expression::number(4));
  ins.partition.emplace_back(qe::make_identifier("p"), qe::Opt<Expression>(col("pv")));
  // With no value in its second half, this pair yields no child; the pair before it yields pv at
  // [partition, 0, 1].
  ins.partition.emplace_back(qe::make_identifier("q"), std::nullopt);
  return Expression::make(Kind::Insert, std::move(ins));
}

// The inner expression is itself the payload, with no record or field around it, which is why its
// path is the empty [].
inline Expression wrapped(Kind k, Expression inner) { return Expression::make(k, std::move(inner)); }

// A mixed set of trees covering the field shapes and the walk's exceptions.
inline std::vector<Expression> sample_trees() {
  std::vector<Expression> out;
  out.push_back(select_expr());
  out.push_back(cast_expr());
  out.push_back(insert_expr());
  out.push_back(func("f", {case_expr(), cast_expr(), wrapped(Kind::BracedWildcard, select_expr())}));
  out.push_back(binary(Kind::Or, binary(Kind::Or, col("a"), col("b")),
                       binary(Kind::And, col("c"), wrapped(Kind::ReturnStmt, insert_expr()))));
  qe::DataDeletionProperty d;
  // A walk that entered this field would list two children here instead of one.
  d.on = col("on_is_skipped");
  d.retention_period = col("r");
  out.push_back(Expression::make(Kind::DataDeletionProperty, std::move(d)));
  // This node and the column after it have no children, which covers the empty child list.
  out.push_back(Expression(Kind::Null));
  out.push_back(col("lonely"));
  return out;
}

}  // namespace walk_trees
