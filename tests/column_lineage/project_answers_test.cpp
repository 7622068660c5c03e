// The answers of a whole project kept beside the column lineage cache: taken only for the same
// manifest and dialect, byte for byte what working them out gives, never for an answer whose
// lookups warned, and a file that does not read is ignored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "manifest_builder.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/version.h"

namespace cl = tovek_core::column_lineage;
namespace fs = std::filesystem;
using cl_test::kOrders;
using cl_test::Model;
using cl_test::packaged_model;
using quilm_sql::dialects::DialectType;

namespace {

// A chain with a join, a model whose relation has an alias, and a name two packages share.
std::vector<Model> answers_project(const std::string& alias = "b_rel") {
  Model b = packaged_model("b", "select id, amount * 2 as amount from a", {"model.shop.a"});
  b.alias = alias;
  return {
      packaged_model("a", "select id, amount from raw.orders", {kOrders.id()}),
      b,
      packaged_model("c", "select x.id, x.amount, y.amount as first_amount from b_rel x join a y on x.id = y.id",
            {"model.shop.b", "model.shop.a"}),
      packaged_model("dup", "select id from raw.orders", {kOrders.id()}),
      packaged_model("dup", "select id, amount from raw.orders", {kOrders.id()}, "other"),
      packaged_model("via_dup", "select id from dup", {"model.shop.dup"}),
  };
}

class ProjectAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tovek_cl_answers_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    was_quiet_ = tovek_core::is_quiet();
    tovek_core::set_quiet(false);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    tovek_core::set_quiet(was_quiet_);
  }
  fs::path cache_dir() const { return dir_ / ".tovek_cache"; }

  struct Run {
    std::vector<std::string> results;
    std::string warnings;
    bool computed = false;  // the cache had entries inserted: something was worked out
  };
  // One command: the cache opened (load, or fresh), the whole project asked for, the cache saved.
  Run run(const tovek_core::manifest::Manifest& m, const std::vector<std::string>& names,
          bool fresh = false, DialectType dialect = DialectType::DuckDB) {
    Run r;
    auto cache = fresh ? cl::ColumnLineageCache::fresh(dir_, std::nullopt)
                       : cl::ColumnLineageCache::load(dir_, std::nullopt);
    ::testing::internal::CaptureStderr();
    for (const auto& lineage : cl::compute_project_column_lineage(m, names, dialect, std::nullopt, cache))
      r.results.push_back(cl::to_json_text(lineage));
    r.warnings = ::testing::internal::GetCapturedStderr();
    r.computed = cache.dirty();
    cache.save();
    return r;
  }
  // Each model worked out with no cache at all.
  static std::vector<std::string> cold(const tovek_core::manifest::Manifest& m,
                                       const std::vector<std::string>& names,
                                       DialectType dialect = DialectType::DuckDB) {
    std::vector<std::string> out;
    auto cache = cl::ColumnLineageCache::disabled();
    for (const auto& lineage : cl::compute_project_column_lineage(m, names, dialect, std::nullopt, cache))
      out.push_back(cl::to_json_text(lineage));
    return out;
  }
  void forget_entries() { fs::remove(cache_dir() / cl::kColumnLineageCacheFileName); }

  fs::path dir_;
  bool was_quiet_ = false;
};

TEST_F(ProjectAnswers, TakenOnlyForTheSameManifestAndDialect) {
  auto m = cl_test::parse_manifest(cl_test::manifest_json(answers_project(), {kOrders}));
  const std::vector<std::string> names{"c", "a", "b", "model.shop.c", "missing", "c"};
  Run first = run(m, names, true);
  EXPECT_TRUE(first.computed);
  EXPECT_EQ(first.results, cold(m, names));
  ASSERT_TRUE(fs::exists(cache_dir() / cl::kProjectAnswersFileName));

  // Without the cache's entries nothing could be answered from them: the answers kept are taken.
  forget_entries();
  Run again = run(m, names);
  EXPECT_FALSE(again.computed);
  EXPECT_EQ(again.results, first.results);
  EXPECT_EQ(again.warnings, "");
  // A part of the models, in another order, is answered from them too.
  Run part = run(m, {"b", "c"});
  EXPECT_FALSE(part.computed);
  EXPECT_EQ(part.results, (std::vector<std::string>{first.results[2], first.results[0]}));

  // Another dialect, or a manifest that differs where the models' columns hash does not look (the
  // relation name of an upstream model), is worked out afresh.
  Run snowflake = run(m, names, false, DialectType::Snowflake);
  EXPECT_TRUE(snowflake.computed);
  EXPECT_EQ(snowflake.results, cold(m, names, DialectType::Snowflake));
  forget_entries();
  auto renamed = cl_test::parse_manifest(cl_test::manifest_json(answers_project("b_other"), {kOrders}));
  Run changed = run(renamed, names);
  EXPECT_TRUE(changed.computed);
  EXPECT_EQ(changed.results, cold(renamed, names));
  EXPECT_NE(changed.results[0], first.results[0]);
  // A model not kept yet makes the whole run work its models out, and the answers then kept are
  // taken next time.
  Run more = run(renamed, {"c", "b"});
  forget_entries();
  EXPECT_FALSE(run(renamed, {"c", "b"}).computed);
  EXPECT_EQ(more.results, cold(renamed, {"c", "b"}));
}

TEST_F(ProjectAnswers, AnAnswerWhoseLookupWarnedIsNeverTaken) {
  auto m = cl_test::parse_manifest(cl_test::manifest_json(answers_project(), {kOrders}));
  const std::vector<std::string> names{"a", "dup", "via_dup"};
  Run first = run(m, names, true);
  EXPECT_NE(first.warnings.find("ambiguous"), std::string::npos);
  forget_entries();
  Run again = run(m, names);
  EXPECT_TRUE(again.computed);
  EXPECT_EQ(again.results, first.results);
  EXPECT_EQ(again.warnings, first.warnings);
}

TEST_F(ProjectAnswers, UnusableFilesAreIgnoredAndWrittenAnew) {
  auto m = cl_test::parse_manifest(cl_test::manifest_json(answers_project(), {kOrders}));
  const std::vector<std::string> names{"c", "b", "missing"};
  Run first = run(m, names, true);
  fs::path file = cache_dir() / cl::kProjectAnswersFileName;
  auto read_file = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string kept = read_file();
  auto parsed = cl::parse_project_answers(kept, tovek_core::kVersion);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->answers.size(), 3u);
  EXPECT_EQ(cl::serialize_project_answers(tovek_core::kVersion, *parsed), kept);
  EXPECT_FALSE(cl::parse_project_answers(kept, "0.0.1"));
  // Asked for another dialect or manifest, the file gives nothing.
  EXPECT_TRUE(cl::parse_project_answers(kept, tovek_core::kVersion, &*parsed));
  cl::ProjectAnswers other{parsed->dialect, parsed->manifest_fingerprint + 1, {}};
  EXPECT_FALSE(cl::parse_project_answers(kept, tovek_core::kVersion, &other));
  other = {"Snowflake", parsed->manifest_fingerprint, {}};
  EXPECT_FALSE(cl::parse_project_answers(kept, tovek_core::kVersion, &other));

  // Every record kind and optional part, written and read back.
  cl::ProjectAnswers all{"DuckDB", 0xfedcba9876543210ULL, {}};
  cl::ModelColumnLineage full{"m", 1, 3, {}, {}};
  full.columns.push_back({"x", cl::TransformationType::Unknown,
                          {{"raw.t", "y", {{"up", "y", cl::TransformationType::Cast}}}, {"", "lit", {}}}});
  full.errors.push_back({cl::ColumnLineageErrorKind::ColumnNotFound, "column 'z': no", std::nullopt, "hint"});
  full.errors.push_back({cl::ColumnLineageErrorKind::ParseFailure, "bad", "why", std::nullopt});
  all.answers["m"] = full;
  all.answers["model.shop.m"] = full;
  all.answers["e"] = cl::ModelColumnLineage{};
  const std::string bytes = cl::serialize_project_answers(tovek_core::kVersion, all);
  auto back = cl::parse_project_answers(bytes, tovek_core::kVersion);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, all);

  // A file cut anywhere, with a byte changed, of another layout or not of this kind at all.
  std::vector<std::string> cases{"", "not answers", kept + "x"};
  for (std::size_t cut = 0; cut < kept.size(); cut += 1 + kept.size() / 97) cases.push_back(kept.substr(0, cut));
  for (std::size_t at : {std::size_t{0}, std::size_t{30}, kept.size() / 2, kept.size() - 1}) {
    std::string changed = kept;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    cases.push_back(changed);
  }
  std::string other_format = kept;
  other_format[std::string_view("tovek column answers\n").size()] = static_cast<char>(cl::kProjectAnswersFormat + 1);
  cases.push_back(other_format);
  for (const auto& text : cases) {
    EXPECT_FALSE(cl::parse_project_answers(text, tovek_core::kVersion)) << text.size();
    std::ofstream(file, std::ios::trunc | std::ios::binary) << text;
    forget_entries();
    Run r = run(m, names);
    EXPECT_TRUE(r.computed) << text.size();
    EXPECT_EQ(r.results, first.results) << text.size();
    EXPECT_EQ(read_file(), kept) << text.size();
  }
}

// A file lists its models in the order written, ascending; one whose checksum holds and whose
// models come in another order still reads to the same answers, and one naming a model twice
// does not read at all.
TEST(ProjectAnswersFile, ModelsReadInAnyOrderButEachOnce) {
  cl::ProjectAnswers two{"DuckDB", 7, {}};
  two.answers["a"] = cl::ModelColumnLineage{};
  two.answers["b"] = cl::ModelColumnLineage{};
  const std::string bytes = cl::serialize_project_answers(tovek_core::kVersion, two);
  ASSERT_TRUE(cl::parse_project_answers(bytes, tovek_core::kVersion));
  // Texts "a", "" (the answers' model) and "b" are numbers 0, 1 and 2; the body ends with the two
  // records of 32 bytes each (model's number, answer's model, two counts, no columns, no errors)
  // before the checksum.
  const std::size_t first_key = bytes.size() - 8 - 2 * 32;
  auto with_keys = [&](char first, char second) {
    std::string b = bytes;
    b[first_key] = first;
    b[first_key + 32] = second;
    const std::uint64_t sum = cl::project_answers_checksum(std::string_view(b).substr(0, b.size() - 8));
    for (int i = 0; i < 8; ++i) b[b.size() - 8 + i] = static_cast<char>((sum >> (8 * i)) & 0xff);
    return b;
  };
  ASSERT_EQ(with_keys(0, 2), bytes);
  auto swapped = cl::parse_project_answers(with_keys(2, 0), tovek_core::kVersion);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(*swapped, two);
  EXPECT_FALSE(cl::parse_project_answers(with_keys(0, 0), tovek_core::kVersion));
  EXPECT_FALSE(cl::parse_project_answers(with_keys(2, 2), tovek_core::kVersion));
}

// Thousands of texts, of every length up to a few words, many met again, some differing from
// another in one byte only: each is numbered once, in the order first met (the model's key, then
// its answer's texts as they come), and every answer reads back as written.
TEST(ProjectAnswersFile, TextsNumberedOnceInTheOrderFirstMet) {
  cl::ProjectAnswers many{"Snowflake", 11, {}};
  for (int m = 0; m < 300; ++m) {
    cl::ModelColumnLineage a{"model_" + std::to_string(m), 2, 2, {}, {}};
    for (int c = 0; c < 4; ++c) {
      std::string name(static_cast<std::size_t>((m + c) % 41), 'c');
      if (!name.empty()) name[name.size() / 2] = static_cast<char>('a' + (m * 4 + c) % 26);
      a.columns.push_back({name, cl::TransformationType::Direct,
                           {{"raw.t" + std::to_string(m % 7), name, {{"up_" + std::to_string(m % 50), name, cl::TransformationType::Cast}}}}});
    }
    many.answers["model.p.m" + std::to_string(m)] = a;
  }
  const std::string bytes = cl::serialize_project_answers(tovek_core::kVersion, many);
  auto back = cl::parse_project_answers(bytes, tovek_core::kVersion);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, many);

  std::vector<std::string> first_met;
  std::set<std::string> met;
  auto meet = [&](const std::string& t) {
    if (met.insert(t).second) first_met.push_back(t);
  };
  for (const auto& [key, a] : many.answers) {
    meet(key);
    meet(a.model);
    for (const auto& c : a.columns) {
      meet(c.column);
      for (const auto& src : c.sources) {
        meet(src.table);
        meet(src.column);
        for (const auto& hop : src.model_path) {
          meet(hop.model);
          meet(hop.column);
        }
      }
    }
  }
  ASSERT_GT(first_met.size(), 1000u);
  // The table follows the magic, the layout's number, the version, the dialect and the
  // fingerprint: a count, then each text's length and bytes.
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return static_cast<std::size_t>(v);
  };
  std::size_t at = std::string_view("tovek column answers\n").size() + 8;
  at += 4 + le(at, 4);
  at += 4 + le(at, 4);
  at += 8;
  ASSERT_EQ(le(at, 4), first_met.size());
  at += 4;
  for (const std::string& t : first_met) {
    ASSERT_EQ(le(at, 4), t.size());
    EXPECT_EQ(bytes.substr(at + 4, t.size()), t);
    at += 4 + t.size();
  }
}

// Neighbouring sources whose tables, models and columns differ from the ones before them (or
// from the output column) only in their last byte, at each length a text is compared by: each
// reads back as written, never as the text it was next to.
TEST(ProjectAnswersFile, NeighbouringTextsThatDifferInOneByteReadBackApart) {
  cl::ProjectAnswers answers{"DuckDB", 5, {}};
  cl::ModelColumnLineage a{"m", 0, 0, {}, {}};
  for (std::size_t n : {1, 3, 7, 8, 9, 16, 17, 40}) {
    const std::string base(n, 'x');
    std::string other = base;
    other.back() = 'y';
    using T = cl::TransformationType;
    a.columns.push_back(
        {base, T::Direct,
         {{base, base, {{base, base, T::Direct}, {other, other, T::Cast}, {base, other, T::Direct}}},
          {other, other, {{other, base, T::Cast}}},
          {base, other, {}},
          {other, base, {{base, base, T::Direct}}}}});
    a.columns.push_back({other, T::Cast, {{base, base, {}}, {base, other, {{other, other, T::Direct}}}}});
  }
  answers.answers["model.p.m"] = a;
  auto back = cl::parse_project_answers(cl::serialize_project_answers(tovek_core::kVersion, answers),
                                        tovek_core::kVersion);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, answers);
}

// The fingerprint of a manifest file's bytes: the same for the same bytes, another for any byte
// changed, added or cut, wherever it lies (in the wide steps or the tail bytes after them).
TEST(ManifestFingerprint, OfTheFileChangesWithEveryByte) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i * 7 % 26);
  std::set<std::uint64_t> seen;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string part = text.substr(0, n);
    const std::uint64_t fp = cl::manifest_file_fingerprint(part);
    EXPECT_EQ(cl::manifest_file_fingerprint(std::string(part)), fp);
    EXPECT_TRUE(seen.insert(fp).second) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string changed = part;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      EXPECT_NE(cl::manifest_file_fingerprint(changed), fp) << n << " " << at;
    }
  }
}

TEST(ManifestFingerprint, ChangesWithEveryFieldOfNodesAndSources) {
  auto text_of = [](const std::vector<Model>& models, cl_test::Source src) {
    return cl_test::manifest_json(models, {std::move(src)});
  };
  const std::uint64_t base = cl::manifest_fingerprint(cl_test::parse_manifest(text_of(answers_project(), kOrders)));
  EXPECT_EQ(cl::manifest_fingerprint(cl_test::parse_manifest(text_of(answers_project(), kOrders))), base);
  std::vector<std::vector<Model>> edited(8, answers_project());
  edited[0][1].alias = "b_two";
  edited[1][1].schema = "other";
  edited[2][1].database = "db";
  edited[3][1].sql = "select id, amount * 3 as amount from a";
  edited[4][1].columns = {"id"};
  edited[5][1].deps.push_back(kOrders.id());
  edited[6][1].materialized = "ephemeral";
  std::swap(edited[7][0], edited[7][1]);
  for (std::size_t i = 0; i < edited.size(); ++i)
    EXPECT_NE(cl::manifest_fingerprint(cl_test::parse_manifest(text_of(edited[i], kOrders))), base) << i;
  cl_test::Source renamed = kOrders;
  renamed.identifier = "orders_v2";
  EXPECT_NE(cl::manifest_fingerprint(cl_test::parse_manifest(text_of(answers_project(), renamed))), base);
  cl_test::Source narrower = kOrders;
  narrower.columns.pop_back();
  EXPECT_NE(cl::manifest_fingerprint(cl_test::parse_manifest(text_of(answers_project(), narrower))), base);
}

}  // namespace
