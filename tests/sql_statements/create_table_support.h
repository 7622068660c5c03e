// Test support of the CREATE TABLE tests: a parser over one statement that takes the CREATE
// words itself (as the CREATE prologue will) and hands the rest to the table reader, and compact
// summaries of the records the reader builds.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/parser/data_types.h"
#include "tests/sql_parser/parser_fixture.h"

namespace create_table_test {

using namespace sql_parser_test;

// The outcome of reading one CREATE TABLE: the node, or the error with its position, and
// whether the reader stopped at the end (a trailing `;` allowed).
struct TableRead {
  std::optional<qe::Expression> node;
  std::string error;
  std::size_t line = 0;
  std::size_t column = 0;
  bool consumed_all = false;
  bool reached_table = false;
};

// Reads one CREATE TABLE statement through the statement entry (the CREATE prologue hands it to
// the table reader). `reached_table` tells whether the object after the CREATE words is TABLE
// (or DICTIONARY), as the prologue's word set sees it.
inline TableRead read_create_table(std::string_view sql, DialectType dialect) {
  TableRead out;
  {
    auto input = quilm_sql::dialects::Dialect::get(dialect).prepare_parse(sql);
    if (input.ok()) {
      Parser p(std::move(*input));
      static constexpr std::string_view kWords[] = {
          "CREATE", "OR", "REPLACE", "TEMP", "TEMPORARY", "TRANSIENT", "EXTERNAL", "DYNAMIC",
          "ICEBERG", "HYBRID", "UNLOGGED", "VOLATILE", "MULTISET", "SET", "GLOBAL", "LOCAL"};
      while (!p.at_end() && !p.check(TokenType::Table) && !p.check_word("DICTIONARY")) {
        bool known = false;
        for (std::string_view w : kWords) known = known || p.check_word(w);
        if (!known) break;
        p.skip();
      }
      out.reached_table = p.check(TokenType::Table) || p.check_word("DICTIONARY");
    }
  }
  auto r = quilm_sql::dialects::Dialect::get(dialect).parse(sql);
  if (!r) {
    out.error = std::string(r.error().message());
    if (const auto* loc = r.error().located()) {
      out.line = loc->line;
      out.column = loc->column;
    }
    return out;
  }
  if (r->empty()) return out;
  out.consumed_all = r->size() == 1;
  out.node = std::move(r->front());
  return out;
}

inline std::string join(const std::vector<std::string>& parts, std::string_view sep = ", ") {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// A short SQL-like text of the expressions the tables pin: names, literals, calls and a few
// binary operators; the display text otherwise.
inline std::string sql_of(const qe::Expression& e) {
  switch (e.kind()) {
    case qe::Kind::Column: {
      const qe::Column& c = e.as<qe::Column>();
      return (c.table ? c.table->name + "." : std::string()) + c.name.name;
    }
    case qe::Kind::Function: {
      const qe::Function& f = e.as<qe::Function>();
      std::vector<std::string> args;
      for (const qe::Expression& a : f.args) args.push_back(sql_of(a));
      return f.name + "(" + join(args) + ")";
    }
    case qe::Kind::Var:
      return e.as<qe::Var>().this_;
    case qe::Kind::Raw:
      return e.as<qe::Raw>().sql;
    default:
      break;
  }
  static const std::pair<qe::Kind, const char*> kOps[] = {
      {qe::Kind::Gt, ">"}, {qe::Kind::Lt, "<"}, {qe::Kind::Eq, "="}, {qe::Kind::Add, "+"},
      {qe::Kind::Sub, "-"}, {qe::Kind::Mul, "*"}};
  for (const auto& [kind, op] : kOps) {
    if (e.kind() == kind) {
      const auto& b = e.as<qe::BinaryOp>();
      return sql_of(b.left) + " " + op + " " + sql_of(b.right);
    }
  }
  return qe::display_text(e);
}

}  // namespace create_table_test
