// get_column_lineage: one column of one model, traced upstream or downstream.
#include "tovek/mcp/messages.h"
#include "tovek/mcp/tools.h"

namespace tovek::mcp {

namespace {
constexpr std::string_view kColumnLineageMissing = "column lineage is not available in this build";
}  // namespace

ToolResult<json::Value> get_column_lineage(const json::Value& args, McpServer&) {
  auto model = require_string_arg(args, "model");
  if (!model.ok()) return base::propagate(std::move(model));
  auto column = require_string_arg(args, "column");
  if (!column.ok()) return base::propagate(std::move(column));
  auto direction = require_string_arg(args, "direction");
  if (!direction.ok()) return base::propagate(std::move(direction));
  if (*direction != "upstream" && *direction != "downstream") return base::err(std::string(kBadDirection));
  return base::err(std::string(kColumnLineageMissing));
}

}  // namespace tovek::mcp
