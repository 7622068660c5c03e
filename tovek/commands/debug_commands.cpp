/*
 * Runs the SQL engine on raw SQL text and prints either the parsed tree or the lineage of one
 * output column. Both commands take their text from read_sql_input, parse it under the requested
 * dialect and open standard output only after the last step that can be refused, so a parse or
 * lineage error leaves no partial output. Column tracing can also build a schema from an option
 * string. Errors travel up as Failure values, and finish_output turns a failed write into one.
 */
#include "tovek/commands/debug_commands.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/tokens/unicode.h"
#include "json/writer.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/render/output.h"

namespace tovek::commands {

using tovek_core::Failure;
using tovek_core::Result;
namespace render = tovek_core::render;

namespace {

// With the flag set, a reader that closes the pipe early, as `head` does, counts as success. Other
// write errors are failures either way.
Result<void> finish_output(render::Out& out, bool ignore_broken_pipe) {
  auto err = out.finish();
  if (!err) return {};
  if (ignore_broken_pipe && err->kind == render::OutputError::Kind::BrokenPipe) return {};
  return base::err(Failure(err->display()));
}

}  // namespace

Result<std::string> read_sql_input(const std::optional<std::string>& sql) {
  if (sql) return *sql;
  // Reading from a terminal would block waiting for typed input, so this reports the missing
  // argument at once.
  if (::isatty(STDIN_FILENO)) return base::err(Failure(std::string(kNoSqlGiven)));
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is copied first because the formatting calls may change it.
      int code = errno;
      return base::err(Failure(fmt::format("{} (os error {})", std::strerror(code), code)));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Only zero bytes count as no input: a lone newline passes here and goes on to the parser.
  if (text.empty()) return base::err(Failure(std::string(kNoSqlOnStdin)));
  // Checked on the whole text, since a multi-byte character can straddle two reads.
  if (!base::is_valid_utf8(text)) return base::err(Failure(std::string(kStdinNotUtf8)));
  return text;
}

Result<void> run_parse_sql(cli::DebugParseSqlArgs args) {
  auto sql = read_sql_input(args.sql);
  if (!sql) return base::err(std::move(sql).error());
  auto tree = quilm_sql::parse_one(*sql, args.dialect);
  if (!tree)
    return base::err(Failure(fmt::format(fmt::runtime(kParseErrorText), tree.error().to_string())));
  render::Out out = render::Out::to_fd(STDOUT_FILENO);
  if (args.format == cli::ParseSqlFormat::Json) {
    render::OutSink sink(out);
    quilm_sql::ast_json::write_expression_json(*tree, sink, render::stdout_json_style());
    out.write("\n");
    return finish_output(out, true);
  }
  quilm_sql::expressions::write_debug_text(*tree, true, [&](std::string_view piece) {
    return out.write(piece);
  });
  out.write("\n");
  // Unlike the JSON branch, a closed pipe is reported as an error here.
  return finish_output(out, false);
}

namespace {

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and empty text gives one empty piece. The
// pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos
                                                                  : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string_view trim(std::string_view text) {
  return quilm_sql::tokens::unicode::trim_white_space(text);
}

}  // namespace

std::vector<quilm_sql::analysis::OutputColumn> collect_schema_columns(std::string_view text) {
  std::vector<quilm_sql::analysis::OutputColumn> out;
  for (std::string_view part : split(text, ',')) {
    std::string_view name = trim(part);
    // Blank names are dropped, so "id, ,name," gives id and name, and " , " gives an empty list,
    // which parse_schema_option rejects.
    if (name.empty()) continue;
    out.push_back({std::string(name),
                   quilm_sql::expressions::DataType{quilm_sql::expressions::DataType::Unknown{}}});
  }
  return out;
}

Result<quilm_sql::analysis::MappingSchema> parse_schema_option(std::string_view text) {
  quilm_sql::analysis::MappingSchema schema;
  for (std::string_view raw : split(text, ';')) {
    std::string_view piece = trim(raw);
    if (piece.empty()) continue;
    // The first colon ends the table name; a later one stays in the column text. From " t1: a, b ;
    // ;t2:c" come t1 with a and b, then t2 with c, the blank piece being skipped.
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
      return base::err(Failure(fmt::format(fmt::runtime(kSchemaNoColon), piece)));
    std::string_view table = trim(piece.substr(0, colon));
    auto columns = collect_schema_columns(piece.substr(colon + 1));
    if (columns.empty())
      return base::err(Failure(fmt::format(fmt::runtime(kSchemaNoColumns), table)));
    auto added = schema.add_table(table, columns, std::nullopt);
    if (!added)
      return base::err(Failure(fmt::format(fmt::runtime(kSchemaError), added.error().message())));
  }
  return schema;
}

Result<void> run_trace_column(cli::DebugTraceColumnArgs args) {
  namespace lineage = quilm_sql::lineage;
  auto sql = read_sql_input(args.sql);
  if (!sql) return base::err(std::move(sql).error());
  auto tree = quilm_sql::parse_one(*sql, args.dialect);
  if (!tree)
    return base::err(Failure(fmt::format(fmt::runtime(kParseErrorText), tree.error().to_string())));
  std::optional<base::Result<lineage::LineageNode, quilm_sql::Error>> traced;
  if (args.schema) {
    auto schema = parse_schema_option(*args.schema);
    if (!schema) return base::err(std::move(schema).error());
    // Set before the star expansion and the tracing, which both take this schema.
    schema->set_catalog_default_schema(quilm_sql::analysis::catalog_default_schema(args.dialect));
    lineage::expand_cte_stars(*tree, &*schema, args.dialect);
    traced.emplace(lineage::lineage_with_schema(args.column, *tree, *schema, args.dialect, false));
    // A malformed --schema has already ended the command; only a failed trace falls back. The
    // second attempt uses the same `tree` that was passed to expand_cte_stars.
    if (!traced->ok()) {
      tovek_core::warn(fmt::format(fmt::runtime(kSchemaFallback), traced->error().to_string()));
      traced.emplace(lineage::lineage(args.column, *tree, args.dialect, false));
    }
  } else {
    traced.emplace(lineage::lineage(args.column, *tree, args.dialect, false));
  }
  if (!traced->ok())
    return base::err(
        Failure(fmt::format(fmt::runtime(kLineageError), traced->error().to_string())));
  render::Out out = render::Out::to_fd(STDOUT_FILENO);
  render::OutSink sink(out);
  json::Writer writer(sink, render::stdout_json_style());
  lineage::write_lineage_json(**traced, writer);
  out.write("\n");
  return finish_output(out, true);
}

}  // namespace tovek::commands
