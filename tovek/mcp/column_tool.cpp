// get_column_lineage: one column of one model, traced upstream or downstream.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "json/reader.h"
#include "json/writer.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/tools.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/relation_names.h"

namespace tovek::mcp {

namespace {

namespace cl = tovek_core::column_lineage;
using json::Value;
using Errors = std::vector<cl::ColumnLineageError>;

// Goes through text: the record is written by the column lineage library's own JSON writer and
// parsed back, so the tool's result has the shape of that writer's output. A text that does not
// parse becomes a tool failure.
template <class Record>
ToolResult<Value> as_value(const Record& record) {
  std::string text;
  json::Writer w(text);
  cl::write_json(w, record);
  auto v = json::parse(text);
  if (!v.ok()) return base::err(v.error().text());
  return std::move(*v);
}

// The name between the first single quote of the text and the next one, if there is such a pair.
std::optional<std::string_view> first_quoted_name(std::string_view what) {
  std::size_t open = what.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = what.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // For "column 'id' is" open is 7 and close is 10, so the two characters from 8 are returned. The
  // view points into the caller's text and must not outlive it; two adjacent quotes give an empty
  // name, not nullopt.
  return what.substr(open + 1, close - open - 1);
}

// Scans every node, as the name is compared and not the id. A seed or source of the same name does
// not count.
bool is_model_name(const tovek_core::manifest::Manifest& m, std::string_view name) {
  for (const auto& [id, node] : m.nodes)
    if (node.resource_type == "model" && node.name == name) return true;
  return false;
}

// Runs the cross-model lineage of the whole model, cuts it down to the one column asked for, then
// rebuilds the error list so that it holds the model's own general errors and those that bear on
// this column's path.
cl::ModelColumnLineage upstream(const McpServer& s, cl::ColumnLineageCache& cache,
                                const std::string& model, const std::string& column) {
  const std::optional<std::filesystem::path> manifest_path = s.manifest_path;
  cl::ModelColumnLineage lineage = cl::compute_cross_model_column_lineage_with_manifest_path(
      s.manifest, model, s.dialect, manifest_path, cache);
  // The column as the dialect folds the name the caller gave, as the command line matches it.
  std::vector<std::string> outputs;
  for (const cl::ColumnLineageEntry& e : lineage.columns) outputs.push_back(e.column);
  // Column errors of the model's own run name its other output columns; the cross-model run
  // also carries those of upstream models.
  cl::ModelColumnLineage own = cl::compute_column_lineage_with_manifest_path(
      s.manifest, model, s.dialect, manifest_path, cache);
  // A column whose lineage failed has no entry in lineage.columns and is known only from its error
  // text. Adding it to outputs lets the caller's spelling be matched to it as well.
  for (const cl::ColumnLineageError& e : own.errors)
    if (auto name = first_quoted_name(e.what);
        name && e.kind == cl::ColumnLineageErrorKind::ColumnNotFound)
      outputs.emplace_back(*name);
  std::vector<std::string> named = cl::columns_named(outputs, column, s.dialect);
  // With no match the name stands as the caller gave it, so named is never empty below.
  if (named.empty()) named.push_back(column);
  std::erase_if(lineage.columns, [&](const cl::ColumnLineageEntry& e) {
    return std::find(named.begin(), named.end(), e.column) == named.end();
  });
  // Tests the count from the computation, not columns.empty(), because the filter above may just
  // have emptied columns. A model with no columns at all keeps its errors and counts unfiltered.
  if (lineage.total_columns == 0) return lineage;

  std::set<std::string> lineage_models;
  // Must follow the filter, or models that only other columns pass through would be collected too.
  cl::collect_lineage_relation_names(lineage, lineage_models);

  // Maps each model to the columns of it that this lineage uses: the asked column in the model
  // itself, each hop on the way, and the final source when its table is a model.
  std::map<std::string, std::set<std::string>> relevant;
  relevant[lineage.model].insert(named.begin(), named.end());
  for (const cl::ColumnLineageEntry& e : lineage.columns) {
    for (const cl::ColumnSource& src : e.sources) {
      for (const cl::LineageHop& hop : src.model_path) relevant[hop.model].insert(hop.column);
      std::string table = cl::last_relation_part(src.table);
      if (is_model_name(s.manifest, table)) relevant[table].insert(src.column);
    }
  }

  // Errors of the cross-model run that name a model this column's lineage passes through.
  Errors lineage_errors;
  if (!lineage_models.empty()) {
    for (cl::ColumnLineageError& e : lineage.errors) {
      if (e.kind == cl::ColumnLineageErrorKind::ColumnNotFound) continue;
      auto name = first_quoted_name(e.what);
      // Moving out of lineage.errors is harmless to the later loop over it: that loop reads the
      // text only of ColumnNotFound errors, and those were skipped here.
      if (name && lineage_models.count(std::string(*name))) lineage_errors.push_back(std::move(e));
    }
  }

  // Column errors about exactly the columns the lineage uses, from each model's own run.
  constexpr std::string_view kColumnPrefix = "column '";
  Errors column_errors;
  for (const auto& [m, columns] : relevant) {
    cl::ModelColumnLineage single = cl::compute_column_lineage_with_manifest_path(
        s.manifest, m, s.dialect, manifest_path, cache);
    for (const cl::ColumnLineageError& e : single.errors) {
      if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound ||
          !e.what.starts_with(kColumnPrefix))
        continue;
      // For "column 'id' is" the rest starts at id, the quote is found at 2, and id is looked up
      // among the model's used columns. The comparison is exact, with no folding of case.
      std::string_view rest = std::string_view(e.what).substr(kColumnPrefix.size());
      std::size_t quote = rest.find('\'');
      if (quote == std::string_view::npos || !columns.count(std::string(rest.substr(0, quote))))
        continue;
      cl::append_unique_error(column_errors, e);
    }
  }
  // The cross-model run's own errors of the columns asked for: an upstream model that has no
  // lineage for a column they read.
  for (const cl::ColumnLineageError& e : lineage.errors) {
    if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound || !e.what.starts_with(kColumnPrefix))
      continue;
    std::string_view rest = std::string_view(e.what).substr(kColumnPrefix.size());
    std::size_t quote = rest.find('\'');
    if (quote == std::string_view::npos ||
        std::find(named.begin(), named.end(), rest.substr(0, quote)) == named.end())
      continue;
    // The same error may already have come from a model's own run, so it is added only if it is
    // not there yet.
    cl::append_unique_error(column_errors, e);
  }
  // Sorting by text makes the order independent of which loop found an error.
  std::stable_sort(column_errors.begin(), column_errors.end(),
                   [](const cl::ColumnLineageError& a, const cl::ColumnLineageError& b) {
                     return a.what < b.what;
                   });

  Errors own_errors;
  for (const cl::ColumnLineageError& e : own.errors)
    if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound) own_errors.push_back(e);

  // Decided before the lists are moved from, as own_errors can no longer be tested after that.
  const bool nothing = lineage.columns.empty() && own_errors.empty() && lineage_errors.empty() &&
                       column_errors.empty();
  lineage.errors = std::move(own_errors);
  lineage.errors.insert(lineage.errors.end(), std::make_move_iterator(lineage_errors.begin()),
                        std::make_move_iterator(lineage_errors.end()));
  lineage.errors.insert(lineage.errors.end(), std::make_move_iterator(column_errors.begin()),
                        std::make_move_iterator(column_errors.end()));
  // Counts the entries left by the filter, against a total of the one column asked for.
  lineage.traced_columns = lineage.columns.size();
  lineage.total_columns = 1;
  // A result with neither lineage nor errors would not say why it is empty, so an error naming the
  // column as the caller gave it is added.
  if (nothing) {
    lineage.errors.push_back(cl::column_not_in_output(column));
  }
  return lineage;
}

}  // namespace

// Arguments are checked in the order model, column, direction, and the first failure is the one
// reported. An unknown direction is refused without any lineage being computed. The server is not
// const because the computations are handed its column cache to share between calls.
ToolResult<Value> get_column_lineage(const Value& args, McpServer& server) {
  auto model = require_string_arg(args, "model");
  if (!model.ok()) return base::propagate(std::move(model));
  auto column = require_string_arg(args, "column");
  if (!column.ok()) return base::propagate(std::move(column));
  auto direction = require_string_arg(args, "direction");
  if (!direction.ok()) return base::propagate(std::move(direction));
  cl::ColumnLineageCache& cache = server.column_cache;
  if (*direction == "downstream") {
    return as_value(cl::compute_column_impact_with_manifest_path(
        server.manifest, *model, *column, server.dialect, server.manifest_path, cache));
  }
  if (*direction == "upstream") return as_value(upstream(server, cache, *model, *column));
  return base::err(std::string(kBadDirection));
}

}  // namespace tovek::mcp
