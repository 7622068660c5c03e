#include "quilm_sql/analysis/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/analysis/scoped_schema.h"

namespace {

using namespace quilm_sql::analysis;
using analysis_harness::join;
namespace qe = quilm_sql::expressions;

qe::DataType int_type() { return qe::DataType(qe::DataType_Int{}); }
qe::DataType text_type() { return qe::DataType(qe::DataType_VarChar{}); }

std::vector<OutputColumn> cols(std::initializer_list<const char*> names) {
  std::vector<OutputColumn> out;
  for (const char* n : names) out.push_back({n, int_type()});
  return out;
}

std::string names_or_error(const Schema& s, std::string_view table) {
  auto r = s.column_names(table);
  if (!r) return "error: " + r.error().message();
  return join(*r);
}

TEST(MappingSchema, NewSchemaIsEmpty) {
  MappingSchema s;
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.depth(), 0u);
  EXPECT_TRUE(s.supported_table_args().empty());
  EXPECT_FALSE(s.dialect().has_value());
  EXPECT_TRUE(s.find_tables_for_column("a").empty());
  EXPECT_EQ(names_or_error(s, "t"), "error: Table not found: t");
  EXPECT_EQ(names_or_error(s, ""), "error: Table not found: ");
  EXPECT_FALSE(s.has_column("t", "a"));
}

// Work kept for a schema is found again by its stamp: a stamp given twice would hand one schema's
// results to another. Threads take their numbers a block at a time, so every thread here runs
// through several blocks.
TEST(MappingSchema, StampsChangeWithEveryChangeAndCopyAndAreNeverGivenTwice) {
  MappingSchema a;
  const std::uint64_t empty = a.content_stamp();
  ASSERT_TRUE(a.add_table("t", cols({"x"}), std::nullopt).ok());
  const std::uint64_t one_table = a.content_stamp();
  EXPECT_NE(one_table, empty);
  MappingSchema b = a;
  EXPECT_NE(b.content_stamp(), a.content_stamp());
  EXPECT_EQ(a.content_stamp(), one_table);
  MappingSchema c = std::move(b);
  EXPECT_NE(c.content_stamp(), b.content_stamp());
  EXPECT_NE(c.content_stamp(), one_table);

  constexpr int kThreads = 8;
  constexpr int kPerThread = 10000;
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      MappingSchema s;
      taken[t].push_back(s.content_stamp());
      for (int i = 0; i < kPerThread; ++i) {
        (void)s.add_table("t" + std::to_string(i % 50), cols({"a"}), std::nullopt);
        taken[t].push_back(s.content_stamp());
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all{empty, one_table, a.content_stamp(), c.content_stamp()};
  std::size_t count = all.size();
  for (const auto& of_thread : taken) {
    all.insert(of_thread.begin(), of_thread.end());
    count += of_thread.size();
  }
  EXPECT_EQ(all.size(), count);
  EXPECT_EQ(all.count(0), 0u);
}

TEST(MappingSchema, PartialNamesAreAmbiguousOrUnknown) {
  MappingSchema s;
  ASSERT_TRUE(s.add_table("db.users", cols({"id"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "db.users"), "id");
  EXPECT_EQ(names_or_error(s, "users"),
            "error: Ambiguous table: users matches multiple tables: multiple matches");
  EXPECT_EQ(names_or_error(s, "user"),
            "error: Ambiguous table: user matches multiple tables: multiple matches");
  EXPECT_EQ(names_or_error(s, "sers"), "error: Table not found: sers");
  EXPECT_EQ(names_or_error(s, "x.db.users"), "error: Table not found: x.db.users");
}

TEST(MappingSchema, PartialNamesAreMatchedByCharacter) {
  MappingSchema s;
  // Letters outside ASCII fold and count as one character each; a byte outside UTF-8 reads as
  // U+FFFD, so two such bytes are the same character.
  ASSERT_TRUE(s.add_table("db.Tä", cols({"id"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("db.x\xff", cols({"id"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "DB.TÄ"), "id");
  EXPECT_EQ(names_or_error(s, "TÄ"),
            "error: Ambiguous table: TÄ matches multiple tables: multiple matches");
  EXPECT_EQ(names_or_error(s, "ä"), "error: Table not found: ä");
  EXPECT_EQ(names_or_error(s, "x\xfe"),
            "error: Ambiguous table: x\xfe matches multiple tables: multiple matches");
  EXPECT_EQ(names_or_error(s, "\xc3"), "error: Table not found: \xc3");
}

// Every schema types a list of columns as it types each of them: found ones, missing ones, an
// unknown table, a scope's own tables over its parent's.
TEST(Schema, ColumnTypesAnswerAsEachColumnDoes) {
  MappingSchema base;
  ASSERT_TRUE(base.add_table("db.t", {{"A", int_type()}, {"b", text_type()}}, std::nullopt).ok());
  ScopedSchema scoped(&base, std::nullopt);
  ASSERT_TRUE(scoped.add_table("Cte", {{"Name", text_type()}}, std::nullopt).ok());
  const std::vector<std::string> names{"a", "B", "missing", "name", "NAME"};
  for (const Schema* schema : {static_cast<const Schema*>(&base), static_cast<const Schema*>(&scoped)})
    for (const char* table : {"db.t", "DB.T", "t", "cte", "nowhere", ""}) {
      auto types = schema->column_types(table, names);
      ASSERT_EQ(types.size(), names.size());
      for (std::size_t i = 0; i < names.size(); ++i) {
        auto one = schema->get_column_type(table, names[i]);
        EXPECT_EQ(types[i].has_value(), one.ok()) << table << " " << names[i];
        if (types[i] && one) {
          EXPECT_EQ(*types[i], *one) << table << " " << names[i];
        }
      }
    }
  auto typed = scoped.column_types("cte", names);
  EXPECT_TRUE(typed[3] && typed[3]->is<qe::DataType_VarChar>());
}

// The borrowed list answers every name as column_names does: stored paths in any case and
// spacing, partial and unknown names, a blank name stored as a table, a catalog's default schema.
TEST(MappingSchema, KeptColumnNamesAnswerAsColumnNames) {
  MappingSchema s;
  s.set_catalog_default_schema("main");
  ASSERT_TRUE(s.add_table("db.main.t", cols({"a", "B"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("raw.Orders", cols({"id"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("  ", cols({"blank"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("top", cols({"x"}), std::nullopt).ok());
  for (const char* table : {"db.main.t", "DB.Main.T", " db . main . t ", "db.t", "main.t", "t",
                            "raw.orders", "RAW.ORDERS", "orders", "raw", "raw.orders.x", "top",
                            "TOP", "top.x", "  ", "", "x.db.main.t", "db..t"}) {
    auto copied = s.column_names(table);
    auto kept = s.kept_column_names(table);
    ASSERT_TRUE(kept.has_value()) << table;
    ASSERT_EQ(copied.ok(), *kept != nullptr) << table;
    if (copied) {
      EXPECT_EQ(*copied, **kept) << table;
    }
  }
  EXPECT_EQ(names_or_error(s, "db.t"), "a,B");
  EXPECT_EQ(names_or_error(s, "  "), "error: Table not found:   ");
  // The top-level search finds a table as its name does: the blank one never.
  EXPECT_EQ(join(s.find_tables_for_column("X")), "top");
  EXPECT_TRUE(s.find_tables_for_column("blank").empty());
  EXPECT_TRUE(s.find_tables_for_column("id").empty());
}

TEST(MappingSchema, NamesFoldAndKeepGivenColumnOrder) {
  MappingSchema s;
  // Table names fold; the columns come back in the order and the spelling they were given (a
  // star spelled out over the table writes them so), and are found in any case.
  ASSERT_TRUE(s.add_table("Orders", cols({"a", "B", "a"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "ORDERS"), "a,B,a");
  EXPECT_TRUE(s.has_column("orders", "b"));
  // Parts are trimmed; an empty middle part is a part of its own.
  ASSERT_TRUE(s.add_table(" db . t ", {{"x", text_type()}}, std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "db.t"), "x");
  EXPECT_FALSE(s.column_names("db..t").ok());
}

TEST(MappingSchema, LaterDuplicateColumnWinsAndReaddReplaces) {
  MappingSchema s;
  ASSERT_TRUE(s.add_table("t", {{"a", int_type()}, {"A", text_type()}}, std::nullopt).ok());
  auto type = s.get_column_type("t", "A");
  ASSERT_TRUE(type.ok());
  EXPECT_TRUE(type->is<qe::DataType_VarChar>());
  ASSERT_TRUE(s.add_table("T", cols({"z", "y"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "t"), "z,y");
  auto missing = s.get_column_type("T", "Missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Column not found: Missing in table T");
}

TEST(MappingSchema, StructureErrors) {
  MappingSchema s;
  auto empty = s.add_table("", cols({"a"}), std::nullopt);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "Invalid schema structure: Table name cannot be empty");
  EXPECT_TRUE(s.is_empty());

  ASSERT_TRUE(s.add_table("a.b", cols({"x"}), std::nullopt).ok());
  auto through = s.add_table("a.b.c", cols({"y"}), std::nullopt);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().message(),
            "Invalid schema structure: Expected namespace at a.b but found table");
  // The failed add left its trie word behind.
  EXPECT_EQ(names_or_error(s, "a.b.c"),
            "error: Invalid schema structure: Found table at a.b but expected more levels");

  MappingSchema r;
  ASSERT_TRUE(r.add_table("x.y", cols({"a"}), std::nullopt).ok());
  ASSERT_TRUE(r.add_table("x", cols({"b"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(r, "x.y"),
            "error: Invalid schema structure: Found table at x but expected more levels");
  EXPECT_EQ(names_or_error(r, "x"), "b");

  // Names of only blanks or dots are accepted: their parts are empty texts.
  MappingSchema blank;
  EXPECT_TRUE(blank.add_table(".", cols({"c"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(blank, " . "), "c");
  EXPECT_TRUE(blank.add_table("  ", cols({"d"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(blank, ""), "error: Table not found: ");
}

// Another name of a relation shares the columns of the name added before it; each name is
// still a table of its own, replaced on its own, and a name to share that holds no table takes
// the columns given.
TEST(MappingSchema, TableAddedLikeAnotherAnswersAsItsOwn) {
  MappingSchema s;
  const auto columns = std::vector<OutputColumn>{{"Id", int_type()}, {"name", text_type()}};
  ASSERT_TRUE(s.add_table("db.raw.Orders", columns, std::nullopt).ok());
  ASSERT_TRUE(s.add_table_like("orders", "db.raw.Orders", columns).ok());
  ASSERT_TRUE(s.add_table_like("raw.orders", "db.raw.orders", columns).ok());
  for (const char* name : {"db.raw.orders", "ORDERS", "raw.orders"}) {
    EXPECT_EQ(names_or_error(s, name), "Id,name") << name;
    auto type = s.get_column_type(name, "NAME");
    ASSERT_TRUE(type.ok()) << name;
    EXPECT_TRUE(type->is<qe::DataType_VarChar>()) << name;
  }
  EXPECT_EQ(s.depth(), 3u);
  ASSERT_TRUE(s.add_table("orders", cols({"z"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "orders"), "z");
  EXPECT_EQ(names_or_error(s, "db.raw.orders"), "Id,name");

  ASSERT_TRUE(s.add_table_like("t", "missing.table", cols({"a", "b"})).ok());
  EXPECT_EQ(names_or_error(s, "t"), "a,b");
  ASSERT_TRUE(s.add_table_like("u", "db.raw", cols({"c"})).ok());
  EXPECT_EQ(names_or_error(s, "u"), "c");
  auto through = s.add_table_like("db.raw.orders.x", "db.raw.orders", columns);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().message(),
            "Invalid schema structure: Expected namespace at db.raw.orders but found table");
}

// One record of a relation's columns, placed in several schemas under several names, answers in
// each as the columns added there by add_table would; a schema that replaces one of its names
// leaves the others, and the other schemas, as they were.
TEST(MappingSchema, ColumnsRecordLentToSeveralSchemas) {
  const auto columns = std::vector<OutputColumn>{{"Id", int_type()}, {"name", text_type()}};
  MappingSchema first, second, first_own, second_own;
  auto record = first.table_columns(columns);
  ASSERT_TRUE(first.add_table_columns("db.raw.Orders", record).ok());
  ASSERT_TRUE(first.add_table_columns("orders", record).ok());
  ASSERT_TRUE(second.add_table_columns("raw.orders", record).ok());
  ASSERT_TRUE(first_own.add_table("db.raw.Orders", columns, std::nullopt).ok());
  ASSERT_TRUE(first_own.add_table("orders", columns, std::nullopt).ok());
  ASSERT_TRUE(second_own.add_table("raw.orders", columns, std::nullopt).ok());
  for (auto [lent, own] : {std::pair{&first, &first_own}, std::pair{&second, &second_own}})
    for (const char* name : {"db.raw.orders", "ORDERS", "raw.orders", "orders", "x"}) {
      EXPECT_EQ(names_or_error(*lent, name), names_or_error(*own, name)) << name;
      auto type = lent->get_column_type(name, "NAME");
      auto own_type = own->get_column_type(name, "NAME");
      ASSERT_EQ(type.ok(), own_type.ok()) << name;
      if (type.ok()) {
        EXPECT_EQ(*type, *own_type) << name;
      }
      EXPECT_EQ(lent->find_tables_for_column("id"), own->find_tables_for_column("id")) << name;
    }
  EXPECT_EQ(names_or_error(first, "orders"), "Id,name");
  EXPECT_TRUE(first.get_column_type("orders", "id")->is<qe::DataType_Int>());
  EXPECT_EQ(first.depth(), 3u);
  EXPECT_EQ(second.depth(), 2u);
  ASSERT_TRUE(first.add_table("orders", cols({"z"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(first, "orders"), "z");
  EXPECT_EQ(names_or_error(first, "db.raw.orders"), "Id,name");
  EXPECT_EQ(names_or_error(second, "raw.orders"), "Id,name");
  auto empty = first.add_table_columns("", record);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "Invalid schema structure: Table name cannot be empty");
}

TEST(MappingSchema, MixedDepthsAndTopLevelColumnSearch) {
  MappingSchema s;
  ASSERT_TRUE(s.add_table("t1", cols({"id", "a"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("db.t2", cols({"id"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("t0", cols({"id"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "t1"), "id,a");
  EXPECT_EQ(names_or_error(s, "db.t2"), "id");
  EXPECT_EQ(s.depth(), 2u);
  ASSERT_EQ(s.supported_table_args().size(), 2u);
  EXPECT_EQ(s.supported_table_args()[1], "db");
  // Only top-level tables are tried, in the order they were added.
  EXPECT_EQ(join(s.find_tables_for_column("ID")), "t1,t0");
  ASSERT_TRUE(s.add_table("c.d.e.f", cols({"id"}), std::nullopt).ok());
  EXPECT_EQ(s.supported_table_args().size(), 3u);
  EXPECT_EQ(s.depth(), 4u);
  // Names of more parts than most, some folded, placed and shared as the short ones are.
  ASSERT_TRUE(s.add_table("C.d.E.g.H.i", cols({"k", "K2"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table_like("c.D.e.G.h.J", " c . d . e . g . h . I ", cols({"x"})).ok());
  EXPECT_EQ(s.depth(), 6u);
  for (const char* name : {"c.d.e.g.h.i", "C.D.E.G.H.J"}) {
    EXPECT_EQ(names_or_error(s, name), "k,K2") << name;
    EXPECT_TRUE(s.has_column(name, "k2")) << name;
  }
  EXPECT_EQ(names_or_error(s, "d.e.g.h.i"),
            "error: Ambiguous table: d.e.g.h.i matches multiple tables: multiple matches");
  auto through = s.add_table("c.d.e.g.h.i.x", cols({"y"}), std::nullopt);
  ASSERT_FALSE(through.ok());
  EXPECT_EQ(through.error().message(),
            "Invalid schema structure: Expected namespace at c.d.e.g.h.i but found table");
}

// DuckDB reads `db.t` that no schema db holds as db.main.t; a schema db holding t comes first,
// and without the rule a two-part name is schema and relation only.
TEST(MappingSchema, CatalogDefaultSchema) {
  MappingSchema s;
  s.set_catalog_default_schema(catalog_default_schema(DialectType::DuckDB));
  ASSERT_TRUE(s.add_table("db.main.t", cols({"a"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("other.main.u", cols({"b"}), std::nullopt).ok());
  ASSERT_TRUE(s.add_table("other.u", cols({"c"}), std::nullopt).ok());
  EXPECT_EQ(names_or_error(s, "db.t"), "a");
  EXPECT_EQ(names_or_error(s, "DB.T"), "a");
  EXPECT_TRUE(s.has_column("db.t", "A"));
  EXPECT_EQ(names_or_error(s, "other.u"), "c");
  EXPECT_EQ(names_or_error(s, "db.x"), "error: Table not found: db.x");
  EXPECT_FALSE(catalog_default_schema(DialectType::PostgreSQL).has_value());
  s.set_catalog_default_schema(catalog_default_schema(DialectType::PostgreSQL));
  EXPECT_EQ(names_or_error(s, "db.t"), "error: Table not found: db.t");
}

// Small maps are scanned and larger ones indexed: every size on both sides of that, and across
// the index's growths, must find each key, miss the rest, keep the order of first insertion and
// replace in place.
TEST(OrderedMap, FindsReplacesAndKeepsOrderAtEverySize) {
  for (int count : {0, 1, 8, 9, 16, 17, 100, 1000}) {
    SCOPED_TRACE(count);
    OrderedMap<int> map;
    for (int i = 0; i < count; ++i) map.insert_or_assign("k" + std::to_string(i), i);
    for (int i = 0; i < count; i += 2) map.insert_or_assign("k" + std::to_string(i), -i);
    ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
    int at = 0;
    for (const auto& [key, value] : map) {
      EXPECT_EQ(key, "k" + std::to_string(at));
      EXPECT_EQ(value, at % 2 == 0 ? -at : at);
      ++at;
    }
    for (int i = 0; i < count; ++i) {
      const int* found = std::as_const(map).find("k" + std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(*found, i % 2 == 0 ? -i : i);
    }
    EXPECT_FALSE(map.contains("k" + std::to_string(count)));
    EXPECT_FALSE(map.contains(""));
    EXPECT_FALSE(map.contains("k"));
    OrderedMap<int> copy = map;
    map.clear();
    EXPECT_FALSE(map.contains("k0"));
    map.insert_or_assign("again", 7);
    EXPECT_EQ(*map.find("again"), 7);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(copy.size(), static_cast<std::size_t>(count));
    for (int i = 1; i < count; i += 2) EXPECT_EQ(*copy.find("k" + std::to_string(i)), i);
  }
}

TEST(NormalizeName, DialectRules) {
  struct Case {
    std::optional<DialectType> dialect;
    bool is_table;
    bool normalize;
    const char* want;
  };
  const Case cases[] = {
      {DialectType::Snowflake, false, true, "ORDERS"},
      {DialectType::Snowflake, true, true, "ORDERS"},
      {DialectType::BigQuery, true, true, "Orders"},
      {DialectType::BigQuery, false, true, "orders"},
      {DialectType::PostgreSQL, true, true, "orders"},
      {std::nullopt, true, true, "orders"},
      {DialectType::Snowflake, false, false, "Orders"},
      {std::nullopt, true, false, "Orders"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_name("Orders", c.dialect, c.is_table, c.normalize), c.want);
}

TEST(CaseFold, FullUnicodeMappings) {
  EXPECT_EQ(uppercase("straße"), "STRASSE");
  EXPECT_EQ(lowercase("ÀÉÎ"), "àéî");
  EXPECT_EQ(lowercase("İ"), "i\xCC\x87");
  EXPECT_EQ(lowercase("ΟΔΟΣ"), "οδο\xCF\x82");
  EXPECT_EQ(lowercase("ΣΑ"), "\xCF\x83α");
  EXPECT_EQ(dialect_case("Order_Id", DialectType::Snowflake), "ORDER_ID");
  EXPECT_EQ(dialect_case("Order_Id", DialectType::BigQuery), "order_id");
  EXPECT_EQ(dialect_case("Order_Id", std::nullopt), "order_id");
  EXPECT_EQ(lowercase("A\xFF" "B"), "a\xFF" "b");
}

// The fold that borrows its text where folding changes nothing answers as the one that copies:
// an ASCII name already folded comes back as itself, any other (a sign outside ASCII that folds
// to an ASCII letter among them) as its fold.
TEST(CaseFold, BorrowedFoldAnswersAsTheCopy) {
  const char* names[] = {"order_id", "Order_Id", "ORDER_ID", "", "a\xFF" "b", "stra\xC3\x9F" "e",
                         "\xE2\x84\xAA" "elvin", "x.y", "_1"};
  for (std::optional<DialectType> dialect :
       {std::optional<DialectType>(), std::optional(DialectType::Snowflake),
        std::optional(DialectType::DuckDB)}) {
    for (const char* name : names) {
      std::string buffer;
      std::string_view folded = dialect_case_view(name, dialect, buffer);
      EXPECT_EQ(folded, dialect_case(name, dialect)) << name;
      const std::string_view text(name);
      const bool ascii = std::all_of(text.begin(), text.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (ascii && folded == text) {
        EXPECT_EQ(folded.data(), name) << name;
      }
    }
  }
  // Names are tested for a byte to fold several bytes at a time: one such byte (or one just
  // outside the letters folded) at every place of names of every length across two words.
  const char probes[] = {'A', 'Z', 'a', 'z', '@', '[', '`', '{', '\x7F', '\x80', '\xC3', '\xFF'};
  for (std::optional<DialectType> dialect :
       {std::optional<DialectType>(), std::optional(DialectType::Snowflake)}) {
    for (std::size_t length = 1; length <= 19; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (char probe : probes) {
          std::string name(length, '_');
          name[at] = probe;
          std::string buffer;
          const std::string_view folded = dialect_case_view(name, dialect, buffer);
          const std::string want = dialect_case(name, dialect);
          EXPECT_EQ(folded, want) << name;
          if (static_cast<unsigned char>(probe) < 0x80) {
            EXPECT_EQ(folded.data() == name.data(), want == name) << name;
          }
        }
      }
    }
  }
}

// Names are compared several bytes at a time: a pair of bytes at every place of names of every
// length across three words, the other letters of the two names in either case, is equal as the
// pair of bytes alone is (a byte past ASCII is never a letter).
TEST(CaseFold, AsciiCaseInsensitiveEquality) {
  auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const char probes[] = {'A', 'a', 'Z', 'z', '@', '`', '[', '{', '_', '\xC1', '\xE1', '\x80',
                         '\xFF', '\xDA', '\xFA'};
  for (std::size_t length = 1; length <= 20; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (char x : probes)
        for (char y : probes) {
          std::string a;
          std::string b;
          for (std::size_t i = 0; i < length; ++i) {
            a.push_back("aBz_9Q"[i % 6]);
            b.push_back("AbZ_9q"[i % 6]);
          }
          a[at] = x;
          b[at] = y;
          EXPECT_EQ(ascii_iequals(a, b), lowered(x) == lowered(y)) << length << " " << at;
        }
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_TRUE(ascii_iequals("", ""));
}

// ASCII texts fold several bytes at a time: every ASCII byte, at every place of texts of every
// length across three words, folds as the byte alone would, and the bytes around it stay.
TEST(CaseFold, AsciiTextsFoldByteByByte) {
  auto by_byte = [](std::string text, bool lower) {
    for (char& c : text) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
  };
  for (std::size_t length = 1; length <= 25; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (int byte = 0; byte < 0x80; ++byte) {
        // Around the byte, letters of both cases and the signs beside them.
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text.push_back("aZ@[`{zA_9"[(i * 7 + length) % 10]);
        text[at] = static_cast<char>(byte);
        EXPECT_EQ(lowercase(text), by_byte(text, true)) << byte << " " << at;
        EXPECT_EQ(uppercase(text), by_byte(text, false)) << byte << " " << at;
      }
  // A byte outside ASCII after whole words of ASCII: the text folds by characters.
  EXPECT_EQ(lowercase("ABCDEFGHIJKLMNOP\xC3\x80" "Q"), "abcdefghijklmnop\xC3\xA0" "q");
  EXPECT_EQ(uppercase("abcdefghijklmnop\xC3\xA0" "q"), "ABCDEFGHIJKLMNOP\xC3\x80" "Q");
}

}  // namespace
