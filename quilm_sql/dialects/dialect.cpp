#include "quilm_sql/dialects/dialect.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "quilm_sql/dialects/dialect_settings.h"

namespace quilm_sql::dialects {

namespace {

struct SettingsSlot {
  std::once_flag once;
  std::optional<tokens::Tokenizer> tokenizer;  // holds the slot's share of the settings
};

std::array<SettingsSlot, kDialectCount>& slots() {
  static std::array<SettingsSlot, kDialectCount> table;
  return table;
}

// Texts up to this size keep their copy's buffer on the thread for the next parse.
constexpr std::size_t kKeptSourceBytes = std::size_t{1} << 20;

// The parse's own copy of the SQL text. A parse holds its copy only while it runs, so the
// thread keeps the last one and fills it again for the next parse once nothing else holds
// it (an input kept by a caller, or handed to another thread, keeps its text): most parses
// then copy the text without asking the heap for it.
tokens::SharedSource source_copy(std::string_view sql) {
  thread_local std::shared_ptr<std::string> kept;
  if (kept && kept.use_count() == 1 && sql.size() <= kKeptSourceBytes) {
    // Orders this thread's writes after the last reads by a thread that held the copy.
    std::atomic_thread_fence(std::memory_order_acquire);
    kept->assign(sql);
    return kept;
  }
  auto copy = std::make_shared<std::string>(sql);
  if (sql.size() <= kKeptSourceBytes) kept = copy;
  return copy;
}

}  // namespace

base::Result<DialectType, Error> parse_dialect_type(std::string_view text) {
  if (auto d = dialect_from_name(text)) return *d;
  return base::err(Error::parse(fmt::format(fmt::runtime(kUnknownDialectText), text)));
}

Error expected_one_statement(std::size_t found) {
  return Error::parse(fmt::format(fmt::runtime(kExpectedOneStatementText), found));
}

Dialect Dialect::get(DialectType dialect) {
  SettingsSlot& slot = slots()[static_cast<std::size_t>(dialect)];
  std::call_once(slot.once, [&] {
    slot.tokenizer.emplace(
        std::make_shared<const tokens::TokenizerConfig>(build_dialect_settings(dialect)));
  });
  return Dialect(*slot.tokenizer, dialect);
}

base::Result<ParseInput, Error> Dialect::prepare_parse(std::string_view sql) const {
  ParseInput in;
  in.dialect = dialect_;
  in.limits = guard::default_parse_limits(dialect_);
  if (auto size = guard::check_input_size(sql, in.limits); !size) return base::err(size.error());
  in.source = source_copy(sql);
  auto tokens = tokenizer().tokenize_for_parser(in.source);
  if (!tokens) return base::err(std::move(tokens).error());
  in.tokens = std::move(tokens->tokens);
  in.scan = std::move(tokens->scan);
  return in;
}

}  // namespace quilm_sql::dialects
