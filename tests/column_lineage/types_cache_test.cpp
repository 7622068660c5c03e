#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/column_lineage/relation_names.h"
#include "tovek_core/column_lineage/types.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"

namespace cl = tovek_core::column_lineage;
namespace fs = std::filesystem;
using quilm_sql::dialects::DialectType;

namespace {

cl::ModelColumnLineage sample() {
  cl::ModelColumnLineage m;
  m.model = "orders";
  m.traced_columns = 1;
  m.total_columns = 2;
  m.columns.push_back({"id", cl::TransformationType::Direct,
                       {{"raw.orders", "id", {}},
                        {"raw.\"o\"", "x", {{"stg", "x", cl::TransformationType::Aggregation}}}}});
  m.errors.push_back({cl::ColumnLineageErrorKind::ColumnNotFound, "column 'y': nope", std::nullopt, "a hint"});
  m.errors.push_back({cl::ColumnLineageErrorKind::ParseFailure, "bad", "why", std::nullopt});
  return m;
}

TEST(ColumnLineageJson, WritesKeysInOrderWithOmissions) {
  EXPECT_EQ(cl::to_json_text(sample()),
            R"({"model":"orders","traced_columns":1,"total_columns":2,"columns":[{"column":"id",)"
            R"("transformation":"direct","sources":[{"table":"raw.orders","column":"id"},{"table":"raw.\"o\"",)"
            R"("column":"x","model_path":[["stg","x","aggregation"]]}]}],"errors":[{"kind":"column_not_found",)"
            R"("what":"column 'y': nope","hint":"a hint"},{"kind":"parse_failure","what":"bad","why":"why"}]})");
  EXPECT_EQ(cl::to_json_text(cl::ModelColumnLineage{}),
            R"({"model":"","traced_columns":0,"total_columns":0,"columns":[],"errors":[]})");
}

// The compact text written straight is the writer's, byte for byte, escapes and all, also after
// text already in the string.
TEST(ColumnLineageJson, CompactTextIsTheWritersText) {
  cl::ModelColumnLineage escapes = sample();
  escapes.model = std::string("q\"b\\s\x01\x1f\n\t\r\b\f/\x7f") + "\xc3\xa9";
  escapes.columns[0].column = "tab\there";
  escapes.columns[0].sources[1].model_path.push_back({"\"up\"", "c\\d", cl::TransformationType::Unknown});
  escapes.columns.push_back({"", cl::TransformationType::Conditional, {}});
  escapes.errors[1].what = std::string(3000, 'x') + "\"";
  cl::ModelColumnLineage many;
  for (int i = 0; i < 300; ++i)
    many.columns.push_back({"c" + std::to_string(i), cl::TransformationType::Cast,
                            {{"t", "c", {{"m", "c", cl::TransformationType::Expression}}}}});
  many.traced_columns = 18446744073709551615ULL;
  // Each byte that needs an escape at each place of a text long enough to be looked at several
  // bytes at a time, among bytes next to them in value that need none.
  cl::ModelColumnLineage placed;
  placed.model = std::string(16, '\x7f') + "\xc3\xa9\xe2\x82\xac !#$[]^_`{|}~";
  for (char special : {'"', '\\', '\x01', '\x1f', '\n'})
    for (std::size_t at = 0; at < 21; ++at) {
      std::string text = std::string(" !#[]\x7f") + std::string(15, 'a') + "\xc3\xa9";
      text[at] = special;
      placed.columns.push_back(
          {text, cl::TransformationType::Direct, {{text, text.substr(at), {}}}});
    }
  // Texts of every length up to past three steps of sixteen bytes, plain and with each byte
  // that needs an escape at each place, first among plain bytes next to them in value.
  cl::ModelColumnLineage lengths;
  for (std::size_t n = 0; n <= 50; ++n) {
    std::string plain;
    for (std::size_t i = 0; i < n; ++i) plain.push_back(" !#[]\x7f~\xc3"[i % 8]);
    lengths.columns.push_back({plain, cl::TransformationType::Direct, {{plain, "", {}}}});
    for (char special : {'"', '\\', '\x00', '\x1f'})
      for (std::size_t at = 0; at < n; ++at) {
        std::string text = plain;
        text[at] = special;
        lengths.columns.push_back({text, cl::TransformationType::Cast, {}});
      }
  }
  const std::vector<cl::ModelColumnLineage> all = {sample(), cl::ModelColumnLineage{}, escapes,
                                                   many,     placed,                   lengths};
  for (const cl::ModelColumnLineage& m : all) {
    std::string written = "[";
    json::Writer w(written);
    cl::write_json(w, m);
    std::string straight = "[";
    cl::append_compact_json(straight, m);
    EXPECT_EQ(straight, written);
  }
  // Several of them in turn are the elements of the writer's array. So they are after a byte
  // already in a CompactText, cleared and used again for each, each time for more than before:
  // it grows by the room it is given and again by the escapes, keeping what it holds.
  cl::CompactText reused;
  for (std::size_t first = all.size() + 1; first-- > 0;) {
    std::string elements = "[[";
    cl::append_compact_json(elements, std::span(all).subspan(first));
    std::string written = "[";
    json::Writer w(written);
    w.begin_array();
    for (std::size_t i = first; i < all.size(); ++i) cl::write_json(w, all[i]);
    EXPECT_EQ(elements, written) << first;
    std::size_t plain = 0;
    for (std::size_t i = first; i < all.size(); ++i) plain += cl::plain_compact_size(all[i]);
    reused.clear();
    reused.resize(1);
    reused.data()[0] = '[';
    cl::append_compact_json(reused, std::span(all).subspan(first), plain);
    EXPECT_EQ(reused.view(), std::string_view(written).substr(1)) << first;
  }
}

TEST(ColumnLineageJson, RoundTripsAndAcceptsOptionalKeys) {
  auto back = cl::parse_model_column_lineage(cl::to_json_text(sample()));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, sample());
  auto no_errors = cl::parse_model_column_lineage(
      R"({"columns":[{"sources":[{"column":"c","table":"t","extra":1}],"transformation":"cast","column":"a"}],)"
      R"("total_columns":1,"traced_columns":1,"model":"m","errors_x":[]})");
  ASSERT_TRUE(no_errors.ok()) << no_errors.error().text();
  EXPECT_TRUE(no_errors->errors.empty());
  EXPECT_TRUE(no_errors->columns[0].sources[0].model_path.empty());
  auto null_why = cl::parse_model_column_lineage(
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"model_not_found","what":"w","why":null}]})");
  ASSERT_TRUE(null_why.ok());
  EXPECT_FALSE(null_why->errors[0].why);
}

TEST(ColumnLineageJson, RejectsMalformedRecords) {
  const char* bad[] = {
      R"({"model":"m","traced_columns":0,"total_columns":0})",                          // no columns
      R"({"model":"m","model":"n","traced_columns":0,"total_columns":0,"columns":[]})",  // duplicate
      R"({"model":"m","traced_columns":-1,"total_columns":0,"columns":[]})",
      R"({"model":"m","traced_columns":1.5,"total_columns":0,"columns":[]})",
      R"({"model":1,"traced_columns":0,"total_columns":0,"columns":[]})",
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[{"column":"a","transformation":"Direct","sources":[]}]})",
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"t","column":"c","model_path":[["a","b"]]}]}]})",
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"t","column":"c","model_path":[["a","b","direct","x"]]}]}]})",
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"oops","what":"w"}]})",
      R"({"model":"m","traced_columns":0,"total_columns":0,"columns":[]} x)",
  };
  for (const char* text : bad) EXPECT_FALSE(cl::parse_model_column_lineage(text).ok()) << text;
}

TEST(RelationNames, LastPartAndCollectedNames) {
  struct Case {
    const char* table;
    const char* last;
  };
  const Case cases[] = {{"db.sch.orders", "orders"}, {"orders", "orders"}, {"a.", ""},
                        {"\"db\".\"sch\".\"orders\"", "orders"}, {"`a`.`b`", "b"}, {"\"a.b\"", "a.b"},
                        {"db.\"sch\".\"No. 1\"", "No. 1"},
                        {"o\"r`d", "ord"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(cl::last_relation_part(c.table), c.last) << c.table;

  std::set<std::string> names;
  cl::collect_lineage_relation_names(cl::ModelColumnLineage{}, names);
  EXPECT_TRUE(names.empty());
  cl::ModelColumnLineage m;
  m.columns.push_back({"a", cl::TransformationType::Direct,
                       {{"", "lit", {}}, {"db.S.Orders", "x", {{"\"q.m\"", "x", cl::TransformationType::Direct}}}}});
  m.columns.push_back({"b", cl::TransformationType::Direct, {{"orders", "x", {}}}});
  cl::collect_lineage_relation_names(m, names);
  EXPECT_EQ(names, (std::set<std::string>{"", "Orders", "\"q.m\"", "orders"}));
}

// The key of a relation name: quotes dropped, folded where the dialect folds names, and the
// parts one BigQuery name holds split at its dots.
TEST(RelationNames, KeysAsTheDialectResolves) {
  struct Case {
    const char* table;
    DialectType dialect;
    const char* key;
  };
  const Case cases[] = {
      {"", DialectType::PostgreSQL, ""},
      {"DB.Sch.Orders", DialectType::PostgreSQL, "db.sch.orders"},
      {"DB.Sch.Orders", DialectType::Snowflake, "db.sch.orders"},
      {"DB.Sch.Orders", DialectType::BigQuery, "DB.Sch.Orders"},
      {"Db.Orders", DialectType::ClickHouse, "Db.Orders"},
      {"\"Db\".\"Or.ders\"", DialectType::PostgreSQL, "db.or.ders"},
      {"`proj.DS`.`T`", DialectType::BigQuery, "proj.DS.T"},
      {"[Db].[Orders]", DialectType::TSQL, "db.orders"},
      {"\"a\"\"b\"", DialectType::PostgreSQL, "ab"},
      // Past ASCII, each part is folded as the dialect folds names.
      {"\"Ärger\".T", DialectType::PostgreSQL, "ärger.t"},
      {"\"Ärger\".T", DialectType::BigQuery, "Ärger.T"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cl::relation_key(c.table, c.dialect), c.key)
        << c.table << " " << static_cast<int>(c.dialect);
  // Long names, read several bytes at a time: a quote, a bracket, a letter past ASCII or the
  // letters around the alphabet's ends at every place, each of them folded or kept as one
  // character at a time would.
  const std::string letters = "@AZ[`az{.Qq_09";
  for (std::size_t at = 0; at < 20; ++at)
    for (const char* inner : {"\"Mi.X\"", "`Mi.X`", "[Mi.X]", "\"\u00c4\"", "@AZ[`az{",
                              "\"Quoted.Part.LONGER_name@Z[\"", "`proj.Data.Set.T\"[`",
                              "[Long Bracket.Name`\"]"}) {
      std::string table;
      for (std::size_t i = 0; i < at; ++i) table += letters[i % letters.size()];
      table += inner;
      table += "Tail.Of.NAME.zZ";
      for (DialectType dialect : {DialectType::PostgreSQL, DialectType::ClickHouse}) {
        const bool fold = dialect == DialectType::PostgreSQL;
        std::string key;
        char open = 0;
        for (char c : table) {
          if (!open && (c == '"' || c == '`' || c == '[')) open = c == '[' ? ']' : c;
          else if (open && c == open) open = 0;
          else key += fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        if (std::string_view(inner) == "\"\u00c4\"" && fold) {
          const std::size_t umlaut = key.find("\u00c4");
          key.replace(umlaut, 2, "\u00e4");
        }
        EXPECT_EQ(cl::relation_key(table, dialect), key) << table << " " << fold;
      }
    }
}

// Every name a relation's SQL may read it by, as relation_key makes it: under its database and
// schema, its schema alone and bare, for its name and then its alias, each key once; DuckDB's
// relations of the default schema also under the database alone, and ClickHouse's never under
// a database.
TEST(RelationNames, EachRelationsKeysInOrderOnce) {
  using Keys = std::vector<std::string>;
  using Text = std::optional<std::string>;
  struct Case {
    const char* what;
    Text database, schema;
    std::string name;
    Text alias;
    DialectType dialect;
    Keys keys;
  };
  const Case cases[] = {
      {"folded", "DB", "Sch", "Orders", std::nullopt, DialectType::PostgreSQL,
       {"db.sch.orders", "sch.orders", "orders"}},
      {"alias that is the name", "DB", "Sch", "Orders", "Orders", DialectType::PostgreSQL,
       {"db.sch.orders", "sch.orders", "orders"}},
      {"alias", "DB", "Sch", "Orders", "Ords", DialectType::PostgreSQL,
       {"db.sch.orders", "sch.orders", "orders", "db.sch.ords", "sch.ords", "ords"}},
      {"alias folding to the name", "DB", "Sch", "Orders", "ORDERS", DialectType::PostgreSQL,
       {"db.sch.orders", "sch.orders", "orders"}},
      {"alias in another case, kept", "DB", "Sch", "Orders", "ORDERS", DialectType::BigQuery,
       {"DB.Sch.Orders", "Sch.Orders", "Orders", "DB.Sch.ORDERS", "Sch.ORDERS", "ORDERS"}},
      {"no database", "DB", "Sch", "T", std::nullopt, DialectType::ClickHouse, {"Sch.T", "T"}},
      {"default schema", "Db", "MAIN", "T", "U", DialectType::DuckDB,
       {"db.main.t", "main.t", "t", "db.t", "db.main.u", "main.u", "u", "db.u"}},
      {"other schema", "Db", "raw", "T", std::nullopt, DialectType::DuckDB,
       {"db.raw.t", "raw.t", "t"}},
      {"empty database", "", "s", "T", "", DialectType::PostgreSQL, {"s.t", "t"}},
      {"bare", std::nullopt, std::nullopt, "T", std::nullopt, DialectType::DuckDB, {"t"}},
  };
  for (const auto& c : cases) {
    tovek_core::manifest::ManifestNode node;
    node.database = c.database;
    node.schema = c.schema;
    node.name = c.name;
    node.alias = c.alias;
    EXPECT_EQ(cl::node_relation_keys(node, c.dialect), c.keys) << c.what;
  }
  // A source by its identifier where it has one, else by its name.
  tovek_core::manifest::ManifestSource source;
  source.database = "W";
  source.schema = "main";
  source.name = "raw_t";
  EXPECT_EQ(cl::source_relation_keys(source, DialectType::DuckDB),
            (Keys{"w.main.raw_t", "main.raw_t", "raw_t", "w.raw_t"}));
  source.identifier = "Raw_Orders";
  EXPECT_EQ(cl::source_relation_keys(source, DialectType::Snowflake),
            (Keys{"w.main.raw_orders", "main.raw_orders", "raw_orders"}));
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovek_cl_cache_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    manifest_ = dir_ / "manifest.json";
    std::ofstream(manifest_) << "{}";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path cache_file() const { return dir_ / ".tovek_cache" / "column_lineage_cache.json"; }
  std::string read(const fs::path& p) const {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
  fs::path manifest_;
};

TEST_F(CacheTest, HitsOnlyWhenEveryKeyMatches) {
  auto c = cl::ColumnLineageCache::fresh(dir_, std::nullopt);
  std::optional<fs::path> mp = manifest_;
  EXPECT_EQ(c.get("orders", "select 1", DialectType::DuckDB, mp, 7), nullptr);
  c.insert("orders", "select 1", DialectType::DuckDB, 7, mp, sample());
  ASSERT_NE(c.get("orders", "select 1", DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_EQ(*c.get("orders", "select 1", DialectType::DuckDB, mp, 7), sample());
  EXPECT_EQ(c.get("model.x.orders", "select 1", DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_EQ(c.get("orders", "select 2", DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_EQ(c.get("orders", "select 1", DialectType::Snowflake, mp, 7), nullptr);
  EXPECT_EQ(c.get("orders", "select 1", DialectType::DuckDB, mp, 8), nullptr);
  EXPECT_EQ(c.get("orders", "select 1", DialectType::DuckDB, mp, std::nullopt), nullptr);
  // Without a manifest path the time and size are not checked.
  EXPECT_NE(c.get("orders", "select 1", DialectType::DuckDB, std::nullopt, 7), nullptr);
  std::ofstream(manifest_) << "{ }";
  EXPECT_EQ(c.get("orders", "select 1", DialectType::DuckDB, mp, 7), nullptr);
}

// An entry made from the SQL is the one made from its hash (the SQL's FNV-1a), each found by
// the other's key, and a wrong hash misses as other SQL does.
TEST_F(CacheTest, SqlAndItsHashKeyTheSameEntry) {
  auto by_text = cl::ColumnLineageCache::disabled();
  auto by_hash = cl::ColumnLineageCache::disabled();
  std::optional<fs::path> mp = manifest_;
  const std::uint64_t code = tovek_core::fnv1a64("select 1");
  by_text.insert("orders", "select 1", DialectType::DuckDB, 7, mp, sample());
  by_hash.insert_by_code_hash("orders", code, DialectType::DuckDB, 7, mp, sample());
  EXPECT_EQ(by_text.entries(), by_hash.entries());
  EXPECT_NE(by_text.get_by_code_hash("orders", code, DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_NE(by_hash.get("orders", "select 1", DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_EQ(by_hash.get_by_code_hash("orders", code + 1, DialectType::DuckDB, mp, 7), nullptr);
  EXPECT_EQ(by_hash.get_by_code_hash("orders", code, DialectType::DuckDB, mp, 8), nullptr);
  EXPECT_EQ(cl::ColumnLineageCache::off().get_by_code_hash("orders", code, DialectType::DuckDB, mp, 7),
            nullptr);
}

TEST_F(CacheTest, SaveAndLoadKeepEntriesAndLargeHashes) {
  auto c = cl::ColumnLineageCache::load(dir_, std::nullopt);
  EXPECT_TRUE(c.entries().empty());
  std::uint64_t big = 0xfedcba9876543210ULL;
  c.insert("orders", "select 1", DialectType::PostgreSQL, big, manifest_, sample());
  c.save();
  EXPECT_EQ(read(dir_ / ".tovek_cache" / ".gitignore"), "# Automatically created by tovek\n*\n");
  std::string text = read(cache_file());
  EXPECT_EQ(text.substr(0, 40), R"({"version":"0.2.4-rc.2","entries":{"orde)");
  EXPECT_NE(text.find(R"("dialect":"PostgreSQL","manifest_columns_hash":18364758544493064720,)"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  auto again = cl::ColumnLineageCache::load(dir_, std::nullopt);
  ASSERT_EQ(again.entries().size(), 1u);
  EXPECT_EQ(again.entries().at("orders").manifest_columns_hash, big);
  EXPECT_NE(again.get("orders", "select 1", DialectType::PostgreSQL, std::optional<fs::path>(manifest_), big), nullptr);
  // An existing .gitignore is left alone; no temporary file stays behind.
  std::ofstream(dir_ / ".tovek_cache" / ".gitignore") << "mine";
  again.insert("b", "x", DialectType::Generic, 1, std::nullopt, sample());
  again.save();
  EXPECT_EQ(read(dir_ / ".tovek_cache" / ".gitignore"), "mine");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / ".tovek_cache")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

// The cache file written straight is what the JSON writer gives for it, byte for byte: keys and
// texts that need escapes, hashes of every size, an empty lineage and none at all. It reads back
// as written.
TEST(CacheFileText, IsTheWritersTextAndReadsBack) {
  cl::ModelColumnLineage escapes = sample();
  escapes.model = "q\"b\\s\x01\n\xc3\xa9";
  const std::uint64_t most = 18446744073709551615ULL;
  std::vector<std::map<std::string, cl::ColumnLineageCacheEntry>> files = {
      {},
      {{"orders", {1, "DuckDB", 2, 3, 4, 5, sample()}}},
      {{"a\"b\\c\td\x1f", {0, "Snow\"flake", most, 0, 999999999, most, escapes}},
       {"model.x.y", {most, "", 0, most, 0, 0, cl::ModelColumnLineage{}}},
       {"\xc3\xa9t\xc3\xa9", {42, "BigQuery", 7, 1700000000, 123456789, 1 << 20, sample()}}},
  };
  // Enough entries to be written in several pieces, one with escapes among them; then as many
  // with none anywhere (each piece made in its place in the file's text).
  cl::ModelColumnLineage plain = sample();
  plain.columns[0].sources[1].table = "raw.o";
  for (bool escaped : {true, false}) {
    auto& project = files.emplace_back();
    for (std::uint64_t i = 0; i < 300; ++i)
      project["model.p.m" + std::to_string(i)] = {
          i, "DuckDB", i * 7, i, 0, most - i, !escaped ? plain : i == 150 ? escapes : sample()};
  }
  for (const auto& entries : files) {
    std::string written;
    json::Writer w(written);
    w.begin_object();
    w.key("version");
    w.string("9.9.9-\"x\"");
    w.key("entries");
    w.begin_object();
    for (const auto& [model, e] : entries) {
      w.key(model);
      w.begin_object();
      w.key("compiled_code_hash");
      w.u64(e.compiled_code_hash);
      w.key("dialect");
      w.string(e.dialect);
      w.key("manifest_columns_hash");
      w.u64(e.manifest_columns_hash);
      w.key("manifest_mtime_secs");
      w.u64(e.manifest_mtime_secs);
      w.key("manifest_mtime_nanos");
      w.u64(e.manifest_mtime_nanos);
      w.key("manifest_size_bytes");
      w.u64(e.manifest_size_bytes);
      w.key("lineage");
      cl::write_json(w, e.lineage);
      w.end_object();
    }
    w.end_object();
    w.end_object();
    const std::string straight(cl::serialize_cache_file("9.9.9-\"x\"", entries).view());
    EXPECT_EQ(straight, written);
    auto back = cl::parse_cache_file(straight);
    ASSERT_TRUE(back.has_value()) << straight;
    EXPECT_EQ(back->version, "9.9.9-\"x\"");
    EXPECT_EQ(back->entries, entries);
  }
}

TEST_F(CacheTest, UnusableFilesGiveAnEmptyCache) {
  fs::create_directories(cache_file().parent_path());
  auto good = cl::ColumnLineageCache::fresh(dir_, std::nullopt);
  good.insert("orders", "q", DialectType::Generic, 1, std::nullopt, sample());
  std::string valid(cl::serialize_cache_file("0.2.4-rc.2", good.entries()).view());
  const std::string cases[] = {
      "not json",
      R"({"version":"0.2.4-rc.2"})",
      R"({"version":"0.2.4-rc.2","entries":{"m":{"compiled_code_hash":1,"dialect":"Generic"}}})",
      std::string(cl::serialize_cache_file("0.1.0", good.entries()).view()),
      R"({"entries":{}})",
      valid.substr(0, valid.size() / 2),
      std::string("{\"version\":\"0.2.4-rc.2\",\"entries\":{\"\xff\":1}}"),
  };
  for (const auto& text : cases) {
    std::ofstream(cache_file(), std::ios::trunc) << text;
    EXPECT_TRUE(cl::ColumnLineageCache::load(dir_, std::nullopt).entries().empty()) << text;
  }
  std::ofstream(cache_file(), std::ios::trunc) << valid << "  \n";
  EXPECT_EQ(cl::ColumnLineageCache::load(dir_, std::nullopt).entries().size(), 1u);
  // The four manifest keys default to zero.
  std::ofstream(cache_file(), std::ios::trunc)
      << R"({"version":"0.2.4-rc.2","entries":{"m":{"lineage":{"model":"m","traced_columns":0,"total_columns":0,"columns":[]},"dialect":"Generic","compiled_code_hash":5}}})";
  auto zeros = cl::ColumnLineageCache::load(dir_, std::nullopt);
  ASSERT_EQ(zeros.entries().size(), 1u);
  EXPECT_EQ(zeros.entries().at("m").manifest_size_bytes, 0u);
}

// The cache file and the answers beside it are written side by side; when neither can replace
// what stands in its place (here a directory), each warns, the cache file's first, and nothing
// is left behind.
TEST_F(CacheTest, BothFilesThatCannotBeWrittenWarnInTheirOrder) {
  const fs::path answers = cache_file().parent_path() / cl::kProjectAnswersFileName;
  auto c = cl::ColumnLineageCache::fresh(dir_, std::nullopt);
  EXPECT_FALSE(c.has_unsaved());
  c.insert("orders", "q", DialectType::Generic, 3, std::nullopt, sample());
  c.keep_project_answers({"orders"}, {sample()}, {true}, DialectType::Generic, 7);
  EXPECT_TRUE(c.has_unsaved());
  fs::create_directories(cache_file());
  fs::create_directories(answers);
  ::testing::internal::CaptureStderr();
  c.save();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::size_t entries_at = err.find("could not write cache file " + tovek_core::display_path(cache_file()));
  const std::size_t answers_at = err.find("could not write cache file " + tovek_core::display_path(answers));
  EXPECT_NE(entries_at, std::string::npos) << err;
  EXPECT_NE(answers_at, std::string::npos) << err;
  EXPECT_LT(entries_at, answers_at) << err;
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(cache_file().parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // the .gitignore
  // Once they can, both are written.
  fs::remove(cache_file());
  fs::remove(answers);
  c.save();
  EXPECT_TRUE(fs::is_regular_file(cache_file()));
  EXPECT_TRUE(fs::is_regular_file(answers));
}

// The answers kept are those marked answered, a model named twice keeping its last answer; the
// answers are marked changed only when one differs from what is kept, here read back from the
// file the first cache wrote.
TEST_F(CacheTest, KeepsProjectAnswersAndTellsWhetherAnyChanged) {
  auto numbered = [](std::size_t i) {
    cl::ModelColumnLineage m = sample();
    m.model = "m" + std::to_string(i);
    m.columns[0].sources[0].table = "raw.t" + std::to_string(i);
    return m;
  };
  std::vector<std::string> names;
  std::vector<cl::ModelColumnLineage> answers;
  for (std::size_t i = 0; i < 300; ++i) {
    names.push_back("m" + std::to_string(i));
    answers.push_back(numbered(i));
  }
  std::vector<bool> answered(names.size(), true);
  answered[7] = false;
  {
    auto c = cl::ColumnLineageCache::fresh(dir_, std::nullopt);
    c.keep_project_answers(names, answers, answered, DialectType::Generic, 7);
    EXPECT_TRUE(c.has_unsaved());
    ASSERT_TRUE(c.project_answers());
    EXPECT_EQ(c.project_answers()->answers.size(), 299u);
    EXPECT_FALSE(c.project_answers()->answers.count("m7"));
    EXPECT_EQ(c.project_answers()->answers.at("m250"), numbered(250));
    c.save();
  }
  cl::ModelColumnLineage other = numbered(3);
  other.columns[0].transformation = cl::TransformationType::Cast;
  struct Case {
    std::vector<std::string> names;
    std::vector<cl::ModelColumnLineage> answers;
    bool changed;
    cl::ModelColumnLineage m3;  // what is kept for m3 after
  };
  std::vector<std::string> kept_names = names;
  std::vector<cl::ModelColumnLineage> kept_answers = answers;
  kept_names.erase(kept_names.begin() + 7);
  kept_answers.erase(kept_answers.begin() + 7);
  const Case cases[] = {
      {kept_names, kept_answers, false, numbered(3)},
      {{"m3", "m4"}, {numbered(3), numbered(4)}, false, numbered(3)},
      {{"m3", "m4"}, {other, numbered(4)}, true, other},
      {{"m3", "m3"}, {other, numbered(3)}, true, numbered(3)},
      {{"m3", "m3"}, {numbered(3), numbered(3)}, false, numbered(3)},
      {{"m7"}, {numbered(7)}, true, numbered(3)},
  };
  for (const Case& k : cases) {
    auto c = cl::ColumnLineageCache::load(dir_, std::nullopt);
    c.keep_project_answers(k.names, k.answers, std::vector<bool>(k.names.size(), true),
                           DialectType::Generic, 7);
    EXPECT_EQ(c.has_unsaved(), k.changed) << k.names.size() << " " << k.names[0];
    ASSERT_TRUE(c.project_answers());
    EXPECT_EQ(c.project_answers()->answers.at("m3"), k.m3) << k.names.size() << " " << k.names[0];
    EXPECT_EQ(c.project_answers()->answers.size(), k.names[0] == "m7" ? 300u : 299u);
  }
}

TEST_F(CacheTest, DisabledCacheKeepsEntriesInMemoryOnly) {
  auto c = cl::ColumnLineageCache::disabled();
  EXPECT_EQ(c.version(), "");
  c.insert("orders", "q", DialectType::Generic, 3, std::nullopt, sample());
  EXPECT_NE(c.get("orders", "q", DialectType::Generic, std::nullopt, 3), nullptr);
  c.save();
  EXPECT_FALSE(fs::exists(dir_ / ".tovek_cache"));
}

TEST_F(CacheTest, FailedSaveWarnsAndKeepsTheOldFile) {
  // A cache directory that is a file cannot be created.
  std::ofstream(dir_ / "blocked") << "x";
  auto c = cl::ColumnLineageCache::fresh(dir_, dir_ / "blocked");
  c.insert("orders", "q", DialectType::Generic, 3, std::nullopt, sample());
  ::testing::internal::CaptureStderr();
  c.save();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: could not create cache directory: "),
            std::string::npos);
  tovek_core::set_quiet(true);
  ::testing::internal::CaptureStderr();
  c.save();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  tovek_core::set_quiet(false);
}

}  // namespace
