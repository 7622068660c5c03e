// The reader of the JSON form over real SQL: every statement of the query corpus (and every
// statement of the statement corpus that parses, whatever its tree) writes its JSON form, reads
// it back to an equal tree and writes the same bytes again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/json_read.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace sql_ast_test {
namespace {

namespace fs = std::filesystem;
namespace aj = quilm_sql::ast_json;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files a dialect folder's INDEX.tsv lists (first column).
std::vector<fs::path> indexed_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::ifstream index(folder / "INDEX.tsv");
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::string name = line.substr(0, line.find('\t'));
    if (!name.empty() && fs::exists(folder / name)) files.push_back(folder / name);
  }
  return files;
}

// Every statement of every file of every dialect folder under `root` that parses: its JSON form
// reads back equal and writes the same bytes. Returns the statements checked.
std::size_t check_corpus(const fs::path& root) {
  std::size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    if (!dialect) continue;
    std::size_t n = 0, bytes = 0;
    for (const fs::path& file : indexed_files(entry.path())) {
      auto parsed = quilm_sql::dialects::Dialect::get(*dialect).parse(read_file(file));
      if (!parsed.ok()) continue;
      for (const auto& statement : *parsed) {
        const std::string text = aj::expression_json(statement);
        bytes += text.size();
        ++n;
        auto back = aj::read_expression_json(text);
        if (!back.ok()) {
          ADD_FAILURE() << name << "/" << file.filename().string() << ": "
                        << back.error().text();
          continue;
        }
        EXPECT_TRUE(*back == statement) << name << "/" << file.filename().string();
        EXPECT_EQ(aj::expression_json(*back), text) << name << "/" << file.filename().string();
      }
    }
    std::printf("%-12s %5zu statements, %9zu bytes of JSON read back\n", name.c_str(), n, bytes);
    checked += n;
  }
  return checked;
}

TEST(JsonReadCorpus, EveryQueryOfTheCorpusReadsBackEqual) {
  const fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
  if (!fs::exists(root)) GTEST_SKIP() << "corpus not found at " << root;
  EXPECT_GT(check_corpus(root), 500u);
}

TEST(JsonReadCorpus, EveryParsedStatementOfTheStatementCorpusReadsBackEqual) {
  const fs::path root = fs::path(TOVEK_CORPUS_DIR) / "statements";
  if (!fs::exists(root)) GTEST_SKIP() << "statement corpus not found at " << root;
  EXPECT_GT(check_corpus(root), 1000u);
}

}  // namespace
}  // namespace sql_ast_test
