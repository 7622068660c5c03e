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
#include "tests/sql_statements/round_trip.h"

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

inline std::string ref_text(const qe::TableRef& t) {
  std::string out;
  if (t.catalog) out += t.catalog->name + ".";
  if (t.schema) out += t.schema->name + ".";
  return out + t.name.name;
}

// The fields of a CreateTable that the form tables pin, in declaration order.
inline std::string table_text(const qe::Expression& node) {
  if (node.kind() == qe::Kind::Raw) return "raw: " + node.as<qe::Raw>().sql;
  const qe::CreateTable& t = node.as<qe::CreateTable>();
  std::vector<std::string> parts;
  parts.push_back(ref_text(t.name));
  if (t.on_cluster) parts.push_back("on cluster");
  if (!t.columns.empty()) {
    std::vector<std::string> cols;
    for (const qe::ColumnDef& c : t.columns) {
      std::string s = c.name.name;
      if (!c.no_type && !c.data_type.get_if<qe::DataType_Unknown>()) {
        const std::string type = quilm_sql::parser::data_type_to_sql(c.data_type);
        if (!type.empty()) s += " " + type;
      }
      if (c.nullable && !*c.nullable) s += " NOT NULL";
      if (c.primary_key) s += " PK";
      cols.push_back(s);
    }
    parts.push_back("cols(" + join(cols) + ")");
  }
  if (!t.constraints.empty()) {
    static constexpr std::string_view kNames[] = {"PrimaryKey", "Unique", "ForeignKey", "Check", "Assume",
                                                  "Default", "Index", "Projection", "Like", "Period",
                                                  "Exclude", "Tags", "InitiallyDeferred"};
    std::vector<std::string> names;
    for (const qe::TableConstraint& c : t.constraints) names.emplace_back(kNames[c.index()]);
    parts.push_back("constraints(" + join(names) + ")");
  }
  if (t.if_not_exists) parts.push_back("if not exists");
  if (t.temporary) parts.push_back("temporary");
  if (t.or_replace) parts.push_back("or replace");
  if (t.table_modifier) parts.push_back("modifier " + *t.table_modifier);
  if (t.as_select) parts.push_back(std::string("as ") + std::string(t.as_select->name()) + (t.as_select_parenthesized ? "()" : ""));
  if (t.on_commit) parts.push_back(*t.on_commit == qe::OnCommit::PreserveRows ? "on commit preserve" : "on commit delete");
  if (t.clone_source) parts.push_back(std::string(t.is_copy ? "copy " : "clone ") + ref_text(*t.clone_source));
  if (t.clone_at_clause) parts.push_back("at " + sql_of(*t.clone_at_clause));
  if (t.shallow_clone) parts.push_back("shallow");
  if (t.deep_clone) parts.push_back("deep");
  if (!t.with_properties.empty()) {
    std::vector<std::string> kv;
    for (const auto& [k, v] : t.with_properties) kv.push_back(k + "=" + v);
    parts.push_back("with(" + join(kv) + ")");
  }
  if (!t.teradata_post_name_options.empty()) parts.push_back("post-name(" + join(t.teradata_post_name_options.list()) + ")");
  if (t.with_data) parts.push_back(*t.with_data ? "with data" : "with no data");
  if (t.with_statistics) parts.push_back(*t.with_statistics ? "with statistics" : "with no statistics");
  if (!t.teradata_indexes.empty()) parts.push_back("indexes " + std::to_string(t.teradata_indexes.size()));
  auto list_text = [](const std::vector<qe::Expression>& list) {
    std::vector<std::string> items;
    for (const qe::Expression& e : list) {
      const std::string name(e.name());
      items.push_back(e.kind() == qe::Kind::Raw ? "Raw '" + sql_of(e) + "'" : name);
    }
    return join(items);
  };
  if (!t.properties.empty()) parts.push_back("props(" + list_text(t.properties) + ")");
  if (t.partition_of) parts.push_back("partition of " + sql_of(t.partition_of->as<qe::PartitionedOfProperty>().expression));
  if (!t.post_table_properties.empty()) parts.push_back("post(" + list_text(t.post_table_properties) + ")");
  if (!t.mysql_table_options.empty()) {
    std::vector<std::string> kv;
    for (const auto& [k, v] : t.mysql_table_options) kv.push_back(k + "=" + v);
    parts.push_back("mysql(" + join(kv) + ")");
  }
  if (!t.inherits.empty()) parts.push_back("inherits " + std::to_string(t.inherits.size()));
  if (t.on_property) parts.push_back("on " + sql_of(t.on_property->this_));
  if (t.copy_grants) parts.push_back("copy grants");
  if (t.using_template) parts.push_back("using template");
  if (t.rollup) parts.push_back("rollup " + std::to_string(t.rollup->expressions.size()));
  if (t.uuid) parts.push_back("uuid " + *t.uuid);
  if (!t.with_partition_columns.empty()) parts.push_back("partition columns " + std::to_string(t.with_partition_columns.size()));
  if (t.with_connection) parts.push_back("connection " + ref_text(*t.with_connection));
  return join(parts, "; ");
}

inline std::string read_table(std::string_view sql, DialectType dialect) {
  TableRead r = read_create_table(sql, dialect);
  if (!r.error.empty()) return "error: " + r.error;
  if (!r.node) return "not a table";
  std::string out = table_text(*r.node);
  if (!r.consumed_all) out += " | left over";
  return out;
}

// The round trip (round_trip.h) of a statement that a row of a form table reads: rows whose
// expected text is an error or says that tokens are left over have no tree of that statement.
inline void expect_row_round_trip(std::string_view sql, DialectType dialect, std::string_view expected) {
  if (expected.rfind("error", 0) == 0 || expected.find("left over") != std::string_view::npos ||
      expected == "not a table")
    return;
  sql_statements_test::expect_round_trip(sql, dialect);
}

// The round trip of a tree that a row of a reader table builds (a column, a constraint held in
// a table record, a column schema), named by the row's SQL.
inline void expect_tree_round_trip(const qe::Expression& tree, std::string_view sql) {
  EXPECT_EQ(sql_statements_test::tree_round_trip_fault(tree), "") << sql;
}

}  // namespace create_table_test
