#include "tovek/commands/debug_commands.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"
#include "json/writer.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/render/output.h"

namespace tovek::commands {

using tovek_core::Failure;
using tovek_core::Result;
namespace render = tovek_core::render;

namespace {

Result<void> finish_output(render::Out& out, bool ignore_broken_pipe) {
  auto err = out.finish();
  if (!err) return {};
  if (ignore_broken_pipe && err->kind == render::OutputError::Kind::BrokenPipe) return {};
  return base::err(Failure(err->display()));
}

}  // namespace

Result<std::string> read_sql_input(const std::optional<std::string>& sql) {
  if (sql) return *sql;
  if (::isatty(STDIN_FILENO)) return base::err(Failure(std::string(kNoSqlGiven)));
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      return base::err(Failure(fmt::format("{} (os error {})", std::strerror(code), code)));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.empty()) return base::err(Failure(std::string(kNoSqlOnStdin)));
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
  return finish_output(out, false);
}

}  // namespace tovek::commands
