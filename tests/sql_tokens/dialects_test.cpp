// Dialect names from text, dialect handles and the settings they share.
#include <gtest/gtest.h>

#include <thread>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_impl.h"

namespace sql_tokens_test {
namespace {

using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::dialect_name;
using quilm_sql::dialects::DialectType;
using quilm_sql::dialects::kDialectNames;
using quilm_sql::dialects::parse_dialect_type;
using D = DialectType;

// Several spellings may lead to one dialect, and the empty text means Generic.
TEST(DialectNames, AcceptedNamesIgnoreAsciiCase) {
  const std::pair<std::string_view, D> cases[] = {
      {"", D::Generic},          {"GENERIC", D::Generic},        {"Generic", D::Generic},
      {"Postgres", D::PostgreSQL}, {"POSTGRESQL", D::PostgreSQL}, {"Spark2", D::Spark},
      {"MSSQL", D::TSQL},        {"SqlServer", D::TSQL},          {"MemSQL", D::SingleStore},
      {"Cockroach", D::CockroachDB}, {"Arrow-DataFusion", D::DataFusion},
      {"ARROW_DATAFUSION", D::DataFusion}, {"databricks", D::Databricks},
  };
  for (const auto& [text, d] : cases) {
    auto r = parse_dialect_type(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, d) << text;
  }
}

// The whole text has to match: surrounding spaces are not trimmed, and a known name followed by a
// digit is not accepted.
TEST(DialectNames, UnknownNamesKeepTheTextAsGiven) {
  for (std::string_view text : {"sql server", " mysql", "mysql ", "pg", "Postgres9"}) {
    auto r = parse_dialect_type(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), "Unknown dialect: " + std::string(text));
    EXPECT_EQ(r.error().to_string(),
              "Parse error at line 0, column 0: Unknown dialect: " + std::string(text));
  }
}

// An entry's index in kDialectNames must equal its enum value, because the loop casts the index to
// the enum. A new dialect needs its entry at the matching place and a new count here.
TEST(DialectNames, EveryTextFormParsesBackToItsValue) {
  ASSERT_EQ(kDialectNames.size(), 34u);
  for (std::size_t i = 0; i < kDialectNames.size(); ++i) {
    auto d = static_cast<D>(i);
    EXPECT_EQ(kDialectNames[i].dialect, d);
    auto r = parse_dialect_type(dialect_name(d));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, d);
  }
  EXPECT_EQ(dialect_name(D::TSQL), "tsql");
  EXPECT_EQ(dialect_name(D::PostgreSQL), "postgresql");
}

TEST(DialectHandles, OneSettingsObjectPerDialectSharedByEveryHandle) {
  auto a = Dialect::get(D::Snowflake);
  auto b = Dialect::get(D::Snowflake);
  // Comparing addresses, not contents, shows that both handles point to one object.
  EXPECT_EQ(a.config().get(), b.config().get());
  EXPECT_EQ(a.dialect(), D::Snowflake);
  auto spark = Dialect::get(D::Spark), databricks = Dialect::get(D::Databricks);
  // Dialects with equal settings still have separate objects: the addresses differ while the
  // contents compare equal.
  EXPECT_NE(spark.config().get(), databricks.config().get());
  EXPECT_EQ(*spark.config(), *databricks.config());
  auto trino = Dialect::get(D::Trino), presto = Dialect::get(D::Presto);
  EXPECT_NE(trino.config().get(), presto.config().get());
  EXPECT_EQ(*trino.config(), *presto.config());
}

TEST(DialectHandles, ConcurrentFirstUsersGetTheSameSettings) {
  // The vector has its full size before any thread starts, so it never reallocates, and each
  // thread writes only its own element.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = Dialect::get(D::Exasol).config().get(); });
  // Joining comes before the results are read, and destroying a thread that is still joinable
  // would end the program.
  for (auto& t : threads) t.join();
  for (auto p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(DialectSettings, SparkDiffersFromHiveOnlyInRawBackslashQuote) {
  // Dereferencing into auto makes a copy, so the change to spark below does not reach the settings
  // other handles share.
  auto hive = *Dialect::get(D::Hive).config();
  auto spark = *Dialect::get(D::Spark).config();
  EXPECT_TRUE(hive.raw_backslash_quote);
  EXPECT_FALSE(spark.raw_backslash_quote);
  // With the one known difference levelled, comparing the whole objects proves that no other field
  // differs.
  spark.raw_backslash_quote = true;
  EXPECT_EQ(hive, spark);
  // The backtick is the sole identifier quote, which fits Hive reading "a" as a string.
  EXPECT_EQ(hive.identifier_quotes.size(), 1u);
  EXPECT_EQ(hive.identifier_quotes.at(U'`'), U'`');
}

// Settings built directly from a dialect's type must equal, by value, those Dialect::get hands
// out.
TEST(DialectSettings, ImplTypesBuildTheSlotSettings) {
  EXPECT_EQ(quilm_sql::dialects::ClickHouseDialect{}.tokenizer_config(),
            *Dialect::get(D::ClickHouse).config());
  EXPECT_EQ(quilm_sql::dialects::DatabricksDialect{}.tokenizer_config(),
            quilm_sql::dialects::SparkDialect{}.tokenizer_config());
}

TEST(DialectSettings, DefaultsHoldTheSharedTables) {
  auto c = quilm_sql::tokens::TokenizerConfig::defaults();
  // The two table sizes are exact, so adding or removing a default keyword or character token
  // means updating them.
  EXPECT_EQ(c.keywords.size(), 240u);
  EXPECT_EQ(c.single_char_tokens.size(), 27u);
  // A quote is escaped only by doubling it; the backslash is an ordinary character unless a
  // dialect adds it.
  EXPECT_EQ(c.escape_chars, std::vector<char32_t>{U'\''});
  EXPECT_TRUE(c.number_suffixes.empty());
  EXPECT_TRUE(c.nested_comments);
  EXPECT_TRUE(c.raw_backslash_quote);
  EXPECT_FALSE(c.hash_comments);
  EXPECT_EQ(*Dialect::get(D::Generic).config(), c);
  // Each dialect changes its own copy, never the shared defaults.
  EXPECT_EQ(Dialect::get(D::Teradata).config()->single_char_tokens.count(U'%'), 0u);
  // Teradata's settings exist by now, so if removing % had reached the shared defaults, this count
  // would be 0.
  EXPECT_EQ(quilm_sql::tokens::TokenizerConfig::defaults().single_char_tokens.count(U'%'), 1u);
  EXPECT_EQ(Dialect::get(D::PostgreSQL).config()->keywords.at("EXEC"),
            quilm_sql::tokens::TokenType::Command);
}

}  // namespace
}  // namespace sql_tokens_test
