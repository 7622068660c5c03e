// Rewrite functions that watch the transform walker, hand-built trees for them to watch, and a
// thread to walk deep trees on a stack of a chosen size.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/transform/transform.h"

namespace transform_harness {

namespace qe = quilm_sql::expressions;
namespace tf = quilm_sql::transform;
using qe::Expression;
using qe::Kind;
using tf::TransformResult;

// ---- Labels -------------------------------------------------------------------------------

inline std::string data_type_label(const qe::DataType& t) {
  if (t.is<qe::DataType_Map>()) return "dt:map";
  if (t.is<qe::DataType_Struct>()) return "dt:struct";
  if (t.is<qe::DataType_Array>()) return "dt:array";
  if (t.is<qe::DataType_Nullable>()) return "dt:nullable";
  if (t.is<qe::DataType_Int>()) return "dt:int";
  if (t.is<qe::DataType_Boolean>()) return "dt:bool";
  if (const auto* c = t.get_if<qe::DataType_Custom>()) return "dt:" + c->name;
  return "dt:other";
}

// A column by its name, a table by "table:<name>", a number by its digits, a data type by
// "dt:<variant>", any other node by its kind's snake name.
inline std::string label(const Expression& e) {
  if (e.is(Kind::Column)) return e.as<qe::Column>().name.name;
  if (e.is(Kind::Table)) return "table:" + e.as<qe::TableRef>().name.name;
  if (e.is(Kind::Literal)) return qe::display_text(e);
  if (e.is(Kind::DataType)) return data_type_label(e.as<qe::DataType>());
  return std::string(e.variant_name());
}

// ---- Rewrite functions --------------------------------------------------------------------

// Records what it sees; `fail_at` (counted from 1) fails that call, `fail_on` fails every node
// with that label, and `replace` may hand back another node in a node's place.
struct Recorder {
  std::vector<std::string> seen;
  std::size_t fail_at = 0;
  std::string fail_on;
  std::function<std::optional<Expression>(const Expression&)> replace;

  static quilm_sql::Error failure(std::size_t n) {
    return quilm_sql::Error::invalid_input("failer at call " + std::to_string(n));
  }

  TransformResult operator()(Expression e) {
    seen.push_back(label(e));
    if (seen.size() == fail_at) return base::err(failure(seen.size()));
    if (!fail_on.empty() && seen.back() == fail_on) return base::err(failure(seen.size()));
    if (replace) {
      if (auto other = replace(e)) return std::move(*other);
    }
    return e;
  }
};

inline TransformResult identity(Expression e) { return e; }

inline TransformResult walk(Expression root, Recorder& rec) {
  return tf::transform_recursive_inner(std::move(root), rec);
}

// ---- Trees --------------------------------------------------------------------------------

inline Expression col(const char* name) { return Expression::column(name); }
inline Expression num(std::int64_t n) { return Expression::number(n); }

inline Expression binary(Kind k, Expression l, Expression r) {
  qe::BinaryOp op;
  op.left = std::move(l);
  op.right = std::move(r);
  return Expression::make(k, std::move(op));
}

inline Expression unary_func(Kind k, Expression x) {
  qe::UnaryFunc f;
  f.this_ = std::move(x);
  f.original_name = "orig";
  return Expression::make(k, std::move(f));
}

inline Expression binary_func(Kind k, Expression a, Expression b) {
  qe::BinaryFunc f;
  f.this_ = std::move(a);
  f.expression = std::move(b);
  return Expression::make(k, std::move(f));
}

inline qe::TableRef table_ref(const char* name) {
  qe::TableRef t;
  t.name = qe::make_identifier(name);
  return t;
}
inline Expression table(const char* name) { return Expression::make(Kind::Table, table_ref(name)); }

inline Expression func(const char* name, std::vector<Expression> args) {
  return Expression::make(Kind::Function, qe::make_function(name, std::move(args)));
}

template <class... E>
std::vector<Expression> list(E... e) {
  std::vector<Expression> v;
  (v.push_back(std::move(e)), ...);
  return v;
}

inline qe::Ordered ordered(Expression e, bool desc = false) {
  qe::Ordered o;
  o.this_ = std::move(e);
  o.desc = desc;
  return o;
}

inline qe::Cte cte(const char* name, Expression body) {
  qe::Cte c;
  c.alias = qe::make_identifier(name);
  c.this_ = std::move(body);
  return c;
}

inline qe::Join join(Expression what, Expression on) {
  qe::Join j;
  j.this_ = std::move(what);
  j.on = std::move(on);
  return j;
}

// SELECT <exprs> FROM <table>: takes the generic path.
inline qe::Select simple_select(std::vector<Expression> exprs, const char* from) {
  qe::Select s;
  s.expressions = std::move(exprs);
  qe::From f;
  f.expressions.push_back(table(from));
  s.from = std::move(f);
  return s;
}

inline Expression select(qe::Select s) { return Expression::make(Kind::Select, std::move(s)); }

// ---- Stacks -------------------------------------------------------------------------------

// Runs `body` on a thread of its own whose stack holds `bytes`, and waits for it.
inline void on_stack(std::size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace transform_harness
