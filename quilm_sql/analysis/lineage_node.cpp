/*
 * Gives a lineage tree its outward forms: the table and column parts of a node's name, and the
 * JSON of the whole tree. A JSON object is written in two halves, one before its children and one
 * after them, so the child objects land inside the parent's open "downstream" array. The walk
 * keeps its own stack of nodes and stops early once the writer reports a failure.
 */
#include "json/writer.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast_json/json_form.h"

namespace quilm_sql::lineage {

std::string_view set_operator_name(SetOperator op) {
  switch (op) {
    case SetOperator::Union:
      return "union";
    case SetOperator::Intersect:
      return "intersect";
    case SetOperator::Except:
      break;
  }
  return "except";
}

NodeNameParts node_name_parts(const LineageNode& node) {
  NodeNamePartViews views = node_name_part_views(node);
  NodeNameParts out;
  if (views.table) out.table.emplace(*views.table);
  out.column = views.column;
  return out;
}

// The views point into the node's name or expression, so they hold only while the node lives
// unchanged.
NodeNamePartViews node_name_part_views(const LineageNode& node) {
  const std::string& name = node.name;
  // Checks for table + "." + column without building that string; the size test comes first so
  // that name[table.size()] is in range. Comparing whole parts also copes with dots inside them:
  // table "t" and column "a.b" match "t.a.b", as 5 == 1 + 1 + 3.
  auto qualified_by = [&](const std::string& table, const std::string& column) {
    return name.size() == table.size() + 1 + column.size() &&
           name.compare(0, table.size(), table) == 0 && name[table.size()] == '.' &&
           name.compare(table.size() + 1, column.size(), column) == 0;
  };
  const Expression& e = node.expression;
  if (e.is(expressions::Kind::Column)) {
    const auto& c = e.as<expressions::Column>();
    if (c.table && qualified_by(c.table->name, c.name.name)) return {c.table->name, c.name.name};
  } else if (e.is(expressions::Kind::Star) && name.size() >= 2 &&
             name.compare(name.size() - 2, 2, ".*") == 0) {
    return {std::string_view(name).substr(0, name.size() - 2), "*"};
  }
  // A name that does not spell out its qualifier, such as a select alias, is all column.
  return {std::nullopt, name};
}

namespace {

// The node's fields up to and including "downstream"'s opening bracket, or its closing fields.
void write_head(const LineageNode& node, json::Writer& w) {
  w.begin_object();
  w.key("name");
  w.string(node.name);
  w.key("expression");
  ast_json::write_expression_json(node.expression, w);
  w.key("source");
  ast_json::write_expression_json(node.source, w);
  w.key("downstream");
  w.begin_array();
}

void write_tail(const LineageNode& node, json::Writer& w) {
  w.end_array();
  w.key("source_name");
  w.string(node.source_name);
  w.key("source_kind");
  w.string(source_kind_name(node.source_kind));
  if (node.source_alias) {
    w.key("source_alias");
    w.string(*node.source_alias);
  }
  if (node.set_branch) {
    w.key("set_branch");
    w.begin_object();
    w.key("operator");
    w.string(set_operator_name(node.set_branch->operator_));
    w.key("ordinal");
    w.u64(node.set_branch->ordinal);
    w.key("all");
    w.boolean(node.set_branch->all);
    w.end_object();
  }
  w.key("reference_node_name");
  w.string(node.reference_node_name);
  w.end_object();
}

}  // namespace

bool write_lineage_json(const LineageNode& root, json::Writer& w) {
  // Iterative, so a tree of any depth is written on a small stack.
  struct Frame {
    const LineageNode* node;
    std::size_t next;
  };
  std::vector<Frame> stack;
  write_head(root, w);
  stack.push_back({&root, 0});
  while (!stack.empty() && w.ok()) {
    Frame& f = stack.back();
    if (f.next < f.node->downstream.size()) {
      // The index advances before the push below, which may move the frames and leave f dangling;
      // child refers into the tree and stays valid.
      const LineageNode& child = f.node->downstream[f.next++];
      write_head(child, w);
      stack.push_back({&child, 0});
      continue;
    }
    write_tail(*f.node, w);
    stack.pop_back();
  }
  return w.ok();
}

}  // namespace quilm_sql::lineage
