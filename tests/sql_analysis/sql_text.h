// A compact SQL-like text of the node kinds the qualification tests build and rewrite, so that
// expectations read as SQL. Kinds it does not know print as their snake-case kind name.
#pragma once

#include <string>

#include "quilm_sql/ast/records.h"

namespace analysis_harness {

namespace qe = quilm_sql::expressions;

// Declared ahead because the helpers and this function call each other: list_text and select_text
// print their parts through it, and it prints a Select through select_text.
std::string sql(const qe::Expression& e);

// Quotes appear when the identifier's flag is set, so an expectation can tell a rewrite that
// quotes a name from one that leaves it bare.
inline std::string id_text(const qe::Identifier& id) {
  return id.quoted ? "\"" + id.name + "\"" : id.name;
}

inline std::string list_text(const std::vector<qe::Expression>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + sql(list[i]);
  return out;
}

// Doubles as the test for an infix operator: null sends sql on to its switch. A kind belongs here
// only if its node is stored as a BinaryOp, because sql reads it as one. The spaces are part of
// the operator's text.
inline const char* binary_op(qe::Kind k) {
  switch (k) {
    case qe::Kind::And: return " AND ";
    case qe::Kind::Or: return " OR ";
    case qe::Kind::Eq: return " = ";
    case qe::Kind::Neq: return " <> ";
    case qe::Kind::Lt: return " < ";
    case qe::Kind::Gt: return " > ";
    case qe::Kind::Add: return " + ";
    case qe::Kind::Sub: return " - ";
    case qe::Kind::Mul: return " * ";
    case qe::Kind::Div: return " / ";
    default: return nullptr;
  }
}

// Writes the clauses in the order SQL has them and leaves out those that are absent, so a plain
// select list gives just SELECT and its items.
inline std::string select_text(const qe::Select& s) {
  std::string out;
  if (s.with) {
    out += "WITH ";
    for (std::size_t i = 0; i < s.with->ctes.size(); ++i) {
      const auto& c = s.with->ctes[i];
      out += (i ? ", " : "") + id_text(c.alias);
      if (!c.columns.empty()) {
        out += "(";
        for (std::size_t k = 0; k < c.columns.size(); ++k) out += (k ? ", " : "") + id_text(c.columns[k]);
        out += ")";
      }
      out += " AS (" + sql(c.this_) + ")";
    }
    out += " ";
  }
  out += "SELECT " + list_text(s.expressions);
  if (s.from) out += " FROM " + list_text(s.from->expressions);
  for (const auto& j : s.joins) {
    out += " JOIN " + sql(j.this_);
    if (j.on) out += " ON " + sql(*j.on);
    if (!j.using_.empty()) {
      out += " USING (";
      for (std::size_t k = 0; k < j.using_.size(); ++k) out += (k ? ", " : "") + id_text(j.using_[k]);
      out += ")";
    }
  }
  if (s.where_clause) out += " WHERE " + sql(s.where_clause->this_);
  if (s.group_by) out += " GROUP BY " + list_text(s.group_by->expressions);
  if (s.having) out += " HAVING " + sql(s.having->this_);
  if (s.qualify) out += " QUALIFY " + sql(s.qualify->this_);
  if (s.order_by) {
    out += " ORDER BY ";
    // Prints the expression of each sort entry and nothing else the entry may carry.
    for (std::size_t k = 0; k < s.order_by->expressions.size(); ++k)
      out += (k ? ", " : "") + sql(s.order_by->expressions[k].this_);
  }
  return out;
}

inline std::string sql(const qe::Expression& e) {
  using qe::Kind;
  // No parentheses are added for precedence; they come from Paren nodes. A product whose left side
  // is the bare sum of a and b prints as a + b * c, the same text as a sum of a and b * c.
  if (const char* op = binary_op(e.kind())) {
    const auto& b = e.as<qe::BinaryOp>();
    return sql(b.left) + op + sql(b.right);
  }
  switch (e.kind()) {
    case Kind::Select: return select_text(e.as<qe::Select>());
    case Kind::Union: {
      const auto& u = e.as<qe::Union>();
      return sql(u.left) + " UNION " + sql(u.right);
    }
    case Kind::Column: {
      const auto& c = e.as<qe::Column>();
      return c.table ? id_text(*c.table) + "." + id_text(c.name) : id_text(c.name);
    }
    case Kind::Identifier: return id_text(e.as<qe::Identifier>());
    case Kind::Table: {
      const auto& t = e.as<qe::TableRef>();
      std::string out;
      if (t.catalog) out += id_text(*t.catalog) + ".";
      if (t.schema) out += id_text(*t.schema) + ".";
      out += id_text(t.name);
      if (t.alias) out += " AS " + id_text(*t.alias);
      return out;
    }
    case Kind::Alias: {
      const auto& a = e.as<qe::Alias>();
      // Column aliases on the node are not printed, so a test about them has to read the node
      // itself.
      return sql(a.this_) + " AS " + id_text(a.alias);
    }
    case Kind::Star: {
      const auto& s = e.as<qe::Star>();
      std::string out = s.table ? id_text(*s.table) + ".*" : "*";
      // Presence decides, not length: an empty list that is present prints as EXCEPT ().
      if (s.except) {
        out += " EXCEPT (";
        for (std::size_t k = 0; k < s.except->size(); ++k) out += (k ? ", " : "") + id_text((*s.except)[k]);
        out += ")";
      }
      return out;
    }
    case Kind::Coalesce: return "COALESCE(" + list_text(e.as<qe::VarArgFunc>().expressions) + ")";
    case Kind::Paren: return "(" + sql(e.as<qe::Paren>().this_) + ")";
    case Kind::Subquery: {
      const auto& s = e.as<qe::Subquery>();
      return "(" + sql(s.this_) + ")" + (s.alias ? " AS " + id_text(*s.alias) : "");
    }
    case Kind::In: {
      const auto& in = e.as<qe::In>();
      // The query wins over the list when it is present; either way the parentheses come from
      // here.
      return sql(in.this_) + " IN (" + (in.query ? sql(*in.query) : list_text(in.expressions)) + ")";
    }
    case Kind::Function: {
      const auto& f = e.as<qe::Function>();
      return f.name + "(" + list_text(f.args) + ")";
    }
    case Kind::AggregateFunction: {
      const auto& f = e.as<qe::AggregateFunction>();
      return f.name + "(" + list_text(f.args) + ")";
    }
    case Kind::Count: {
      const auto& c = e.as<qe::CountFunc>();
      // The star is looked at first, then the argument; with neither, the text is COUNT().
      std::string arg = c.star ? "*" : c.this_ ? sql(*c.this_) : "";
      return std::string("COUNT(") + (c.distinct ? "DISTINCT " : "") + arg + ")";
    }
    case Kind::Literal:
    case Kind::Null:
    case Kind::Boolean:
      return qe::display_text(e);
    default:
      // Prints the kind's name without its children, so a change below such a node does not show
      // in the text.
      return std::string(e.variant_name());
  }
}

}  // namespace analysis_harness
