#include "quilm_sql/dialects/dialect.h"

#include <fmt/format.h>

#include <array>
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

// Never destroyed, so that a handle or a tokenizer it gave stays valid while the process ends.
std::array<SettingsSlot, kDialectCount>& slots() {
  static auto* table = new std::array<SettingsSlot, kDialectCount>();
  return *table;
}

// The parse's own copy of the SQL text, a new one for each parse. Each source is known by its
// owner for the rest of the parse (the character offsets of a non-ASCII text are worked out once
// per source), so a copy is never refilled with another text while anything may still know it.
tokens::SharedSource source_copy(std::string_view sql) { return std::make_shared<std::string>(sql); }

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
  in.char_starts = std::move(tokens->char_starts);
  // The scan leaves no character offsets only for an ASCII text, or a source too long for them.
  in.ascii = in.char_starts.empty() && in.source->size() < (std::size_t{1} << 32) - 1;
  return in;
}

}  // namespace quilm_sql::dialects
