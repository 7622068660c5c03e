// The session, access, transaction and administration statements of the statement corpus (real
// statements in ten dialects, one a file): per dialect, the share of them that parses into a
// statement tree, over the forms their readers describe; the forms left out are counted and
// named with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/sql_statements/corpus_statements.h"

namespace sql_statements_test {
namespace {

// The statement types the session readers cover: leading keywords, and PostgreSQL's parse-tree
// node names.
const std::set<std::string> kCovered = {
    "SET", "USE", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "GRANT", "REVOKE", "BEGIN",
    "BEGIN TRANSACTION", "START TRANSACTION", "COMMIT", "ROLLBACK", "DECLARE", "EXECUTE", "EXEC",
    "PREPARE", "COMMENT", "ANALYZE", "PRAGMA", "SUMMARIZE", "REFRESH", "KILL", "DETACH", "INSTALL",
    "CACHE", "UNCACHE",
    // PostgreSQL
    "VariableSetStmt", "VariableShowStmt", "TransactionStmt", "GrantStmt", "ExplainStmt",
    "CommentStmt", "PrepareStmt", "ExecuteStmt", "DeclareCursorStmt", "RefreshMatViewStmt"};

// Types of the corpus near these that the share leaves out, and why.
const std::vector<std::pair<std::string, std::string>> kLeftOutTypes = {
    {"clickhouse (every type)", "the dispatcher keeps ClickHouse's session statements as command text"},
    {"ALTER SESSION", "reached through the ALTER dispatcher of the definition statements"},
    {"EXECUTE IMMEDIATE, CALL, VACUUM, VacuumStmt, LockStmt", "command text by the dispatcher"},
    {"DEALLOCATE, DeallocateStmt", "command text by its reader"},
    {"ConstraintsSetStmt", "SET CONSTRAINTS names mode: the SET grammar reads one expression as value"},
    {"UNSET, CHECKPOINT, CheckPointStmt, ListenStmt, UnlistenStmt, NotifyStmt, DiscardStmt",
     "no reader describes them"},
};

// Runs of blanks, tabs and line ends become one blank, those at either end vanish, and ASCII
// letters turn upper case, so form_left_out has one spelling to look for: "  set\n x = 1 " gives
// "SET X = 1". Quoted texts are folded as well, so the result serves for matching only.
std::string upper_words(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A blank is only noted here and is written before the next other character, which is why
      // the text never ends with one. While out is still empty it is not even noted.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// Splits at single blanks and so relies on upper_words: two blanks in a row would give an empty
// word and shift the positions that form_left_out tests.
std::vector<std::string> words_of(const std::string& upper) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < upper.size()) {
    std::size_t end = upper.find(' ', at);
    if (end == std::string::npos) end = upper.size();
    words.push_back(upper.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

bool has(const std::string& s, const char* needle) { return s.find(needle) != std::string::npos; }

// A form of a covered type outside the grammar its reader describes: the reason, else empty.
std::string form_left_out(const CorpusFile& f, const std::string& text) {
  const std::string u = upper_words(text);
  const std::vector<std::string> w = words_of(u);
  // Past the last word this gives an empty text, so the tests below may ask for word(3) of a
  // two-word statement without a length check.
  auto word = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  // DECLARE c CURSOR FOR SELECT 1 has CURSOR at word 2 and FOR at word 3, so it stays in. DECLARE
  // c SCROLL CURSOR fails on word 2, DECLARE c CURSOR WITH HOLD on word 3.
  if (f.type == "DeclareCursorStmt" && (word(2) != "CURSOR" || word(3) == "WITH" || word(3) == "WITHOUT"))
    return "cursor options (SCROLL, BINARY, WITH HOLD ...): DECLARE reads name CURSOR FOR query";
  if (f.type == "CommentStmt" &&
      (word(2) == "CONSTRAINT" || word(2) == "RULE" || word(2) == "TRIGGER" || word(2) == "POLICY"))
    return "an object named on a table (name ON table): COMMENT reads one dotted name";
  if (f.type == "RefreshMatViewStmt" && (has(u, "CONCURRENTLY") || has(u, " WITH ")))
    return "CONCURRENTLY and WITH [NO] DATA: REFRESH reads its kind and one name";
  if (f.type == "VariableSetStmt" && (word(0) == "RESET" || (word(1) == "TIME" && word(2) == "ZONE")))
    return "RESET (command text by the dispatcher) and SET TIME ZONE (one value expression)";
  // COMMIT PREPARED and ROLLBACK PREPARED show only in their second word, since their first word
  // alone is a form that stays in.
  if (f.type == "TransactionStmt" &&
      (word(0) == "ABORT" || word(0) == "SAVEPOINT" || word(0) == "RELEASE" ||
       (word(0) == "PREPARE" && word(1) == "TRANSACTION") || word(1) == "PREPARED"))
    return "ABORT, SAVEPOINT, RELEASE and two-phase commit: no reader describes them";
  if ((f.type == "ExplainStmt" || f.type == "EXPLAIN")) {
    std::size_t i = 1;
    // An option list is skipped up to the word that ends with a parenthesis: in EXPLAIN (ANALYZE,
    // FORMAT JSON) SELECT 1 that is word 3, and the step after the loop puts i on SELECT.
    if (word(1).starts_with("(")) {
      while (i < w.size() && !w[i].ends_with(")")) ++i;
      ++i;
    }
    while (word(i) == "ANALYZE" || word(i) == "VERBOSE") ++i;
    std::string s = word(i);
    if (s != "SELECT" && s != "WITH" && !s.starts_with("(") && s != "TABLE" && s != "VALUES")
      return "EXPLAIN of a statement other than a query: its target is a query or an object name";
  }
  if ((f.type == "DESCRIBE" || f.type == "DESC") && (word(1) == "TASK" || word(1) == "EXTERNAL"))
    return "object kinds DESCRIBE does not list (TASK, EXTERNAL VOLUME)";
  if (f.type == "USE" && has(u, "IDENTIFIER("))
    return "IDENTIFIER(...) names: USE reads one identifier";
  if (f.type == "SHOW" && has(u, " IN WAREHOUSE "))
    return "IN WAREHOUSE: SHOW's scope kinds are ACCOUNT, DATABASE, SCHEMA, TABLE, VIEW, CLASS, APPLICATION";
  if (f.type == "GRANT" || f.type == "REVOKE") {
    if (has(u, "::")) return "T-SQL securable classes (CLASS::name)";
    if (has(u, " ALL TABLES IN ") || has(u, " FUTURE ")) return "grants on every or future object of a container";
    if (has(u, "IDENTIFIER(") || has(u, "$")) return "IDENTIFIER(...) and variable names";
    if (has(u, " DATABASE ROLE ") || has(u, " APPLICATION ") || has(u, " ON ACCOUNT"))
      return "grantees and securables outside the GRANT grammar (DATABASE ROLE, APPLICATION, ACCOUNT)";
    if (has(u, "`") || has(u, "\"SERVICEACCOUNT")) return "BigQuery IAM roles and members as quoted texts";
  }
  if (f.dialect == "tsql") {
    // A T-SQL batch: several statements one after another without separators.
    std::size_t line = text.find('\n');
    while (line != std::string::npos) {
      // Twelve characters hold the longest keyword of the list, DECLARE, behind up to five blanks
      // of indentation. SET and IF carry a blank so that a longer word beginning with them does
      // not match. The first line is not tested, because the search starts at the first line end.
      std::string next = upper_words(text.substr(line + 1, 12));
      for (const char* k : {"DECLARE", "EXEC", "SELECT", "SET ", "PRINT", "IF "})
        if (next.starts_with(k)) return "a T-SQL batch of statements without separators";
      line = text.find('\n', line + 1);
    }
  }
  return {};
}

// Types whose readers keep one form as command text: a role GRANT or REVOKE (no ON), a BEGIN
// that opens a procedural block, T-SQL SET STATISTICS, a Snowflake DECLARE ... BEGIN block.
const std::set<std::string> kCommandForms = {"GRANT", "REVOKE", "BEGIN", "SET", "DECLARE",
                                             "GrantStmt", "TransactionStmt"};

// A covered file ends in one of three counts: command forms, left-out forms by reason, or the
// total that the share is taken over. The first two are still parsed and must still pass the round
// trip, since that check comes before the sorting.
TEST(SessionCorpus, StatementsParseIntoTheirTrees) {
  if (!statement_corpus_present()) GTEST_SKIP() << "statement corpus not found";
  for (const auto& [type, why] : kLeftOutTypes) std::printf("left out: %s (%s)\n", type.c_str(), why.c_str());
  std::map<std::string, std::size_t> reasons;
  for (const std::string& name : statement_corpus_dialects()) {
    if (name == "clickhouse") continue;
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    ASSERT_TRUE(dialect) << name;
    std::size_t all = 0, all_trees = 0, total = 0, trees = 0, command_forms = 0;
    std::string misses;
    for (const CorpusFile& f : statement_corpus_index(name)) {
      if (!kCovered.count(f.type)) continue;
      FileResult r = run_corpus_file(f, *dialect, true);
      EXPECT_EQ(r.round_trip, "") << f.name;
      ++all;
      if (r.outcome == Outcome::Tree) ++all_trees;
      // This comes before form_left_out, so a GRANT kept as command text counts here even if its
      // form is also one of the left-out ones.
      if (r.outcome == Outcome::CommandText && kCommandForms.count(f.type)) {
        ++command_forms;
        continue;
      }
      // The outcome plays no part here: a left-out form that did become a tree raises all_trees
      // but not trees, so it cannot lift the share.
      if (std::string why = form_left_out(f, read_corpus_file(f)); !why.empty()) {
        ++reasons[why];
        continue;
      }
      ++total;
      if (r.outcome == Outcome::Tree) {
        ++trees;
      } else {
        misses += "\n  " + f.name + " [" + f.type + "] " + outcome_name(r.outcome) + ": " +
                  r.detail.substr(0, 160);
      }
    }
    // With no counted file the share would be 0 divided by 0. Past this line all is at least
    // total, so the second percentage has a nonzero divisor too.
    if (total == 0) continue;
    double share = double(trees) / double(total);
    std::printf("%-10s %3zu/%3zu trees (%.1f%%) over the described forms; %zu/%zu (%.1f%%) over "
                "every file of the types; %zu command forms of their readers%s\n",
                name.c_str(), trees, total, 100 * share, all_trees, all,
                100.0 * double(all_trees) / double(all), command_forms, misses.c_str());
    // The limit holds for one dialect at a time, so a weak dialect is not hidden by the others: 9
    // trees of 10 pass, 8 of 9 (0.889) fail.
    EXPECT_GE(share, 0.9) << name << misses;
  }
  for (const auto& [why, n] : reasons) std::printf("left out: %zu files, %s\n", n, why.c_str());
}

}  // namespace
}  // namespace sql_statements_test
