// A server over the example project's manifest, and a sink that collects reply lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "tovek/mcp/protocol.h"
#include "tovek/mcp/server.h"

namespace mcp_test {

inline std::filesystem::path example_project() {
  return std::filesystem::path(TOVEK_FIXTURES_DIR) / ".." / ".." / "examples" / "shop";
}

inline tovek::mcp::McpServer& example_server() {
  static tovek::mcp::McpServer server = [] {
    tovek::cli::McpArgs args;
    args.project_dir = example_project();
    args.dialect = quilm_sql::dialects::DialectType::PostgreSQL;
    auto s = tovek::mcp::start_mcp_server(args);
    if (!s.ok()) throw std::runtime_error(s.error().message);
    return std::move(*s);
  }();
  return server;
}

// The value of a JSON text written in a test; a text that does not read fails the test and gives
// null.
inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : json::Value();
}

struct StringSink : json::Sink {
  std::string text;
  bool write(std::string_view t) override {
    text.append(t);
    return true;
  }
};

// The reply to one line without its line feed; empty when there is none.
inline std::string reply_to(std::string_view line) {
  StringSink out;
  bool replied = tovek::mcp::answer_line(example_server(), line, out);
  if (!replied) return out.text;
  if (out.text.empty() || out.text.back() != '\n') return "<reply without line feed>" + out.text;
  out.text.pop_back();
  return out.text;
}

}  // namespace mcp_test
