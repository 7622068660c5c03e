// Deep, huge and malformed inputs that every reader must refuse with its clear error rather than
// crash, hang or read past the input: each case runs on the test's thread and again on a thread
// with a small stack, as the worker threads have.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/jinja/dbt.h"
#include "tovek_core/extract/jinja/engine.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/project/schema.h"
#include "tovek_core/project/yaml.h"

namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string nested(std::string_view open, std::string_view middle, std::string_view close, std::size_t n) {
  return repeat(open, n) + std::string(middle) + repeat(close, n);
}

// What a reader said about an input: its error text, or none when it accepted the input.
using Reader = std::function<std::optional<std::string>(const std::string&)>;

std::optional<std::string> json_value(const std::string& text) {
  auto r = json::parse(text);
  if (r.ok()) return std::nullopt;
  return r.error().text();
}

std::optional<std::string> manifest(const std::string& text) {
  auto r = tovek_core::manifest::load_manifest_from_bytes(text, "target/manifest.json");
  if (r.ok()) return std::nullopt;
  return r.error().chain();
}

std::optional<std::string> yaml(const std::string& text) {
  auto r = tovek_core::project::parse_yaml_document(text, "schema.yml");
  if (r.ok()) return std::nullopt;
  return r.error().to_string();
}

std::optional<std::string> schema_file(const std::string& text) {
  auto r = tovek_core::project::parse_schema_file(text);
  if (r.ok()) return std::nullopt;
  return r.error().to_string();
}

std::optional<std::string> jinja(const std::string& text) {
  namespace j = tovek_core::extract::jinja;
  auto r = j::render_string(j::Environment{}, text);
  if (r.ok()) return std::nullopt;
  return r.error().message;
}

// The parse's front: input size check, tokens, and the guard's token check.
std::optional<std::string> sql_tokens(const std::string& text) {
  namespace d = quilm_sql::dialects;
  auto input = d::Dialect::get(d::DialectType::Generic).prepare_parse(text);
  if (!input.ok()) return input.error().to_string();
  auto check = quilm_sql::guard::token_limit_error(input->tokens, input->scan, input->limits);
  if (!check.ok()) return check.error().to_string();
  return std::nullopt;
}

// The whole parse: the front, the parser with its nesting counter, and the tree check.
std::optional<std::string> sql_parse(const std::string& text) {
  namespace d = quilm_sql::dialects;
  auto r = d::Dialect::get(d::DialectType::Generic).parse(text);
  if (r.ok()) return std::nullopt;
  return r.error().to_string();
}

struct Case {
  const char* name;
  Reader read;
  std::function<std::string()> make;
  std::string_view error;  // a part of the expected error text
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"json_1m_deep_arrays", json_value, [] { return nested("[", "", "]", 1'000'000); },
       "recursion limit exceeded"},
      {"json_1m_deep_objects", json_value, [] { return nested("{\"a\":", "1", "}", 1'000'000); },
       "recursion limit exceeded"},
      {"json_16mib_of_dashes", json_value, [] { return std::string(16u << 20, '-'); }, "invalid number"},
      {"json_invalid_utf8_first_byte", json_value, [] { return std::string("\xff\"abc\""); }, "line 1 column 1"},
      {"json_invalid_utf8_last_byte", json_value, [] { return std::string("\"abc\xff"); }, "line 1 column 5"},
      {"yaml_100k_deep_flow", yaml, [] { return nested("[", "", "]", 100'000); }, "recursion limit exceeded"},
      {"yaml_100k_deep_flow_mappings", yaml,
       [] { return nested("{a: ", "1", "}", 100'000); },
       "recursion limit exceeded"},
      {"yaml_100k_deep_block_sequences", yaml, [] { return repeat("- ", 100'000) + "x"; },
       "recursion limit exceeded"},
      {"yaml_alias_bomb", yaml,
       [] {
         std::string s = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
         for (char c = 'b'; c <= 'k'; ++c) {
           std::string prev(1, static_cast<char>(c - 1));
           s += std::string(1, c) + ": &" + std::string(1, c) + " [";
           for (int i = 0; i < 10; ++i) s += (i ? ", *" : "*") + prev;
           s += "]\n";
         }
         return s;
       },
       "alias expansion limit exceeded"},
      {"yaml_invalid_utf8_first_byte", yaml, [] { return std::string("\xffmodels: []\n"); }, "invalid UTF-8"},
      {"yaml_invalid_utf8_last_byte", yaml, [] { return std::string("models: []\n\xff"); }, "invalid UTF-8"},
      {"schema_100k_deep", schema_file, [] { return "models:\n  - " + nested("[", "", "]", 100'000); },
       "recursion limit exceeded"},
      {"schema_16mib_of_dashes", schema_file, [] { return std::string(16u << 20, '-'); }, "invalid type"},
      {"jinja_self_calling_macro", jinja,
       [] { return std::string("{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}"); },
       "macro calls nested too deep"},
      {"jinja_100k_deep_ifs", jinja, [] { return nested("{% if true %}", "x", "{% endif %}", 100'000); },
       "template nesting too deep"},
      {"jinja_100k_deep_parentheses", jinja, [] { return "{{ " + nested("(", "1", ")", 100'000) + " }}"; },
       "nesting too deep"},
      {"sql_100k_nested_parentheses", sql_tokens, [] { return "SELECT " + nested("(", "1", ")", 100'000); },
       "E_GUARD_NESTING_DEPTH_EXCEEDED: value 513 exceeds configured limit 512"},
      {"sql_100k_nested_calls", sql_tokens, [] { return "SELECT " + nested("f(", "1", ")", 100'000); },
       "E_GUARD_FUNCTION_NESTING_DEPTH_EXCEEDED: value 65 exceeds configured limit 64"},
      {"sql_over_16mib_of_dashes", sql_tokens, [] { return "SELECT " + std::string(16u << 20, '-'); },
       "E_GUARD_INPUT_TOO_LARGE: value 16777223 exceeds configured limit 16777216"},
      {"sql_invalid_utf8_first_byte", sql_tokens, [] { return std::string("\xffSELECT 1"); },
       "SQL text is not valid UTF-8 (byte offset 0)"},
      {"sql_invalid_utf8_last_byte", sql_tokens, [] { return std::string("SELECT 1\xff"); },
       "SQL text is not valid UTF-8 (byte offset 8)"},
      // A chain of one operator the parser leaves left-deep is refused by the tree check; the
      // AND/OR chains it rebuilds balanced are accepted (ManyTermOrChainParsesBalanced below).
      {"sql_100k_term_plus_chain", sql_parse, [] { return "SELECT a" + repeat(" + a", 99'999); },
       "E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds configured limit 512"},
      {"sql_100k_nested_parentheses_parsed", sql_parse,
       [] { return "SELECT " + nested("(", "1", ")", 100'000); },
       "E_GUARD_NESTING_DEPTH_EXCEEDED: value 513 exceeds configured limit 512"},
  };
  return table;
}

// Runs `fn` on a thread whose stack is `bytes` large.
void on_small_stack(std::size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

class DeepInput : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DeepInput, IsRefusedWithItsError) {
  const Case& c = cases()[GetParam()];
  const std::string input = c.make();
  std::optional<std::string> main_thread = c.read(input);
  ASSERT_TRUE(main_thread.has_value()) << c.name << " was accepted";
  EXPECT_NE(main_thread->find(c.error), std::string::npos) << *main_thread;

  std::optional<std::string> small_stack;
  on_small_stack(std::size_t{512} << 10, [&] { small_stack = c.read(input); });
  EXPECT_EQ(small_stack, main_thread);
}

// What the manifest reader does not keep it skips without building it, iteratively: the deepest
// value there costs no stack and is not refused.
TEST(DeepInput, ManifestSkipsDeepValuesOfKeysItDoesNotRead) {
  const std::string text = "{\"macros\":" + nested("[", "", "]", 1'000'000) +
                           ",\"docs\":" + nested("{\"a\":", "1", "}", 1'000'000) +
                           ",\"nodes\":{},\"sources\":{}}";
  std::optional<std::string> main_thread = manifest(text);
  EXPECT_EQ(main_thread, std::nullopt);
  std::optional<std::string> small_stack = "not run";
  on_small_stack(std::size_t{512} << 10, [&] { small_stack = manifest(text); });
  EXPECT_EQ(small_stack, std::nullopt);
}

// The parser rebuilds a long AND or OR chain as a balanced tree, and the guard counts such a chain
// as one level: 100,000 terms are accepted, on a small stack too, as one statement.
TEST(DeepInput, ManyTermOrChainParsesBalanced) {
  const std::string text = "SELECT a" + repeat(" OR a", 99'999) + " FROM t";
  EXPECT_EQ(sql_parse(text), std::nullopt);
  std::optional<std::string> small_stack = "not run";
  on_small_stack(std::size_t{512} << 10, [&] { small_stack = sql_parse(text); });
  EXPECT_EQ(small_stack, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Readers, DeepInput, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(cases()[param.param].name);
                         });

}  // namespace
