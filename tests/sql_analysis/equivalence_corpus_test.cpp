// Column lineage that does not depend on how a query is written: every SQL model of the shared
// corpus (the compiled SQL of the manifests' models, with the schema their upstream nodes give,
// and the SQL files by dialect, without one) is rewritten in ways that keep its meaning, and every
// output column must end at the same leaves (source name, source kind, column) as before. The
// test prints per rewrite how many columns changed and a few of them, and fails on every change
// that is not one of the explained exceptions below.
#include <gtest/gtest.h>
#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "equivalence_rewrites.h"
#include "lineage_corpus.h"
#include "tovek_core/column_lineage/star_guard.h"

namespace {

namespace fs = std::filesystem;
namespace qa = quilm_sql::analysis;
namespace qe = quilm_sql::expressions;
namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;

// ---- What a column's trace ends at -------------------------------------------------------

struct Answer {
  bool ok = false;
  std::string error;
  std::vector<std::string> leaves;  // "source_name|source_kind|column", sorted, each once

  std::string text() const {
    if (!ok) return "error: " + error;
    std::string out;
    for (const std::string& l : leaves) out += (out.empty() ? "" : "; ") + l;
    return out.empty() ? "(no leaves)" : out;
  }
};

Answer answer_of(const lineage::LineageNode& root) {
  Answer a;
  a.ok = true;
  std::vector<const lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (const auto& c : n->downstream) stack.push_back(&c);
      continue;
    }
    std::size_t dot = n->name.rfind('.');
    a.leaves.push_back(n->source_name + "|" + std::string(lineage::source_kind_name(n->source_kind)) +
                       "|" + (dot == std::string::npos ? n->name : n->name.substr(dot + 1)));
  }
  std::sort(a.leaves.begin(), a.leaves.end());
  a.leaves.erase(std::unique(a.leaves.begin(), a.leaves.end()), a.leaves.end());
  return a;
}

// Whether two answers are the same: both traced to the same leaves, or both failed (the texts of
// two failures may name the rewritten parts and are not compared). `fold_case` compares the leaves
// ignoring ASCII case, for the rewrite that changes the case of names.
bool same(const Answer& a, const Answer& b, bool fold_case) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return true;
  if (!fold_case) return a.leaves == b.leaves;
  auto folded = [](const Answer& x) {
    std::vector<std::string> out;
    for (const std::string& l : x.leaves) out.push_back(lineage_corpus::lower_ascii(l));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  return folded(a) == folded(b);
}

// Traces columns of one statement as the commands hand it to the engine. With a schema, as
// `column upstream` does: the stars over the CTEs of every WITH expanded first (the qualification
// against the schema needs them spelled out), the trace made with the schema,
// again without it when that fails other than by not resolving the column. Without one, the
// engine's own trace, as `debug trace-column` makes it. The statement is prepared once for all
// its columns.
class Tracer {
 public:
  Tracer(const qe::Expression& tree, const qa::Schema* schema, DialectType dialect)
      : tree_(tree), dialect_(dialect) {
    if (!schema) return;
    lineage::expand_cte_stars(tree_, schema, dialect);
    with_schema_.emplace(lineage::prepare_lineage(tree_, schema, dialect));
  }

  Answer trace(const std::string& column) {
    if (with_schema_ && with_schema_->ok()) {
      auto r = (**with_schema_).trace(column);
      if (r.ok()) return answer_of(*r);
      if (r.error().kind() == quilm_sql::Error::Kind::ColumnResolution)
        return {false, r.error().to_string(), {}};
    }
    if (!without_schema_) without_schema_.emplace(lineage::prepare_lineage(tree_, nullptr, dialect_));
    if (!without_schema_->ok()) return {false, without_schema_->error().to_string(), {}};
    auto r = (**without_schema_).trace(column);
    if (r.ok()) return answer_of(*r);
    return {false, r.error().to_string(), {}};
  }

 private:
  using Prepared = base::Result<lineage::PreparedLineage, quilm_sql::Error>;
  qe::Expression tree_;
  DialectType dialect_;
  std::optional<Prepared> with_schema_;
  std::optional<Prepared> without_schema_;
};

// ---- The corpus ---------------------------------------------------------------------------

struct Model {
  std::string where;  // "<manifest>/<unique_id>" or "sql/<dialect>/<file>"
  std::string sql;
  DialectType dialect = DialectType::Generic;
  std::shared_ptr<const qa::MappingSchema> schema;  // null: traced without one
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hands every model of the corpus to `check`, one manifest loaded at a time.
template <class Check>
void for_each_model(const fs::path& corpus, Check&& check) {
  for (const fs::path& p : lineage_corpus::manifest_paths(corpus)) {
    auto models = lineage_corpus::load_models(p);
    if (!models) continue;
    std::string manifest = p.parent_path().filename().string();
    for (auto& m : models->models) {
      std::shared_ptr<const qa::MappingSchema> schema;
      if (!m.schema.is_empty()) schema = std::make_shared<qa::MappingSchema>(std::move(m.schema));
      check(Model{manifest + "/" + m.unique_id, std::move(m.sql), models->dialect, schema});
    }
  }
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& d : fs::directory_iterator(corpus / "sql", ec))
    for (const auto& f : fs::directory_iterator(d.path(), ec))
      if (f.path().extension() == ".sql") files.push_back(f.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::string dir = f.parent_path().filename().string();
    auto dialect = quilm_sql::dialects::dialect_from_name(dir);
    if (!dialect) continue;
    check(Model{"sql/" + dir + "/" + f.filename().string(), read_file(f), *dialect, nullptr});
  }
}

// ---- The rewrites -------------------------------------------------------------------------

struct Rewrite {
  const char* name;
  const char* what;
};

constexpr Rewrite kRewrites[] = {
    {"parens", "every set-operation branch in parentheses"},
    {"wrap", "the whole query as select * from (<query>) as q"},
    {"aliases", "every table alias renamed"},
    {"case", "the case of every unquoted identifier inverted"},
    {"ctes", "every table of known columns read through a CTE of its own"},
    {"stars", "every star over tables of known columns spelled out in their order"},
    {"lat-comma", "every lateral function of FROM joined by a comma"},
    {"lat-cross", "every lateral function of FROM joined by CROSS JOIN LATERAL"},
    {"lat-left", "every lateral function of FROM joined by LEFT JOIN LATERAL ... ON TRUE"},
    {"lat-table", "every lateral function of FROM joined by a comma as TABLE(...)"},
    {"path-[]", "every path after a numeric subscript in brackets: [n]['k']"},
    {"path-:", "every bracketed key after a numeric subscript as a : step: [n]:k"},
};

// The rewrites of the text rather than of the tree: the rewritten text, when there is one.
std::optional<std::string> rewritten_text(const std::string& rewrite, const std::string& sql,
                                          DialectType dialect) {
  using equivalence::LateralForm;
  static const std::map<std::string, LateralForm> kLateral = {
      {"lat-comma", LateralForm::Comma},
      {"lat-cross", LateralForm::CrossJoin},
      {"lat-left", LateralForm::LeftJoinOnTrue},
      {"lat-table", LateralForm::TableCall}};
  if (auto form = kLateral.find(rewrite); form != kLateral.end())
    return equivalence::write_lateral_functions(sql, dialect, form->second);
  if (rewrite == "path-[]") return equivalence::write_subscript_paths(sql, dialect, true);
  if (rewrite == "path-:") return equivalence::write_subscript_paths(sql, dialect, false);
  return std::nullopt;
}

bool rewrites_text(const std::string& rewrite) {
  return rewrite.starts_with("lat-") || rewrite.starts_with("path-");
}

// What a column's trace gives when the rewritten text does not parse.
constexpr const char* kRewrittenUnparsed = "the rewritten text does not parse: ";
constexpr std::size_t kRewriteCount = std::size(kRewrites);

// Tables whose columns the schema knows completely enough for `select *` to stand for the table:
// it lists them, and every column the original traces reach in that table is among them (the
// manifests document only some columns of some nodes).
struct KnownTables {
  const qa::MappingSchema& schema;
  std::set<std::string> incomplete;  // folded names of tables a traced leaf shows incomplete

  bool operator()(const std::string& name) const {
    if (incomplete.count(lineage_corpus::lower_ascii(name))) return false;
    auto cols = schema.column_names(name);
    return cols.ok() && !cols->empty();
  }
};

// ---- Explained exceptions -----------------------------------------------------------------

// A leaf without a source name that is no unknown is a constant: it carries the kind of the
// scope the constant is computed in (root at the top, cte or derived_table further down).
std::string as_constant(const std::string& leaf) {
  for (const char* kind : {"|root|", "|cte|", "|derived_table|"}) {
    std::size_t n = std::char_traits<char>::length(kind);
    if (leaf.compare(0, n, kind) == 0) return "|constant|" + leaf.substr(n);
  }
  return leaf;
}

bool constant_scope_only(const Answer& before, const Answer& after, const qa::Schema*) {
  if (!before.ok || !after.ok) return false;
  auto constants = [](const Answer& a) {
    std::set<std::string> out;
    for (const std::string& l : a.leaves) out.insert(as_constant(l));
    return out;
  };
  return constants(before) == constants(after);
}

// The same leaves but for the ASCII case of their names, where every table column the rewrite
// spells otherwise is spelt as the schema lists it: a star spelled out over the schema writes the
// schema's names, and the two spellings are the one column the schema found for both.
bool spelt_as_the_schema_lists_it(const Answer& before, const Answer& after,
                                  const qa::Schema* schema) {
  if (!schema || !before.ok || !after.ok || !same(before, after, true)) return false;
  for (const std::string& leaf : after.leaves) {
    if (std::binary_search(before.leaves.begin(), before.leaves.end(), leaf)) continue;
    std::size_t bar = leaf.find('|');
    std::size_t bar2 = leaf.find('|', bar + 1);
    if (leaf.compare(bar + 1, bar2 - bar - 1, "table") != 0) return false;
    auto listed = schema->column_names(leaf.substr(0, bar));
    if (!listed || std::find(listed->begin(), listed->end(), leaf.substr(bar2 + 1)) == listed->end())
      return false;
  }
  return true;
}

// A change the test accepts: the rewrite, the model ("<manifest>/<unique_id>" or
// "sql/<dialect>/<file>") and the column as shell patterns, the shape of the change, the fault
// it comes from and why it is no fault of the rewrite, and where the fault needs a shape of the
// statement, that shape. Exceptions tagged with a fault go when the fault is mended; the test
// prints those it no longer needs.
struct Exception {
  const char* rewrite;
  const char* where;
  const char* column;
  bool (*shape)(const Answer& before, const Answer& after, const qa::Schema* schema);
  const char* fault;
  const char* why;
  bool (*statement)(const qe::Expression& tree) = nullptr;
};

const Exception kExceptions[] = {
    {"wrap", "*", "*", constant_scope_only, "constant leaves name their scope",
     "a column computed from constants ends at the node that computes it, and that leaf's kind "
     "names the scope it is computed in: root at the top of the statement, derived_table once the "
     "statement is wrapped. Both say the column reads no source: column upstream prints every "
     "such leaf as a literal with table \"\", so its answer is the same"},
    {"ctes", "*", "*", spelt_as_the_schema_lists_it,
     "a table's column is spelt as the reference writes it",
     "a column read from a table directly keeps the spelling of the reference (apn, LKHS_id), one "
     "read through a star spelled out over the schema the schema's (APN, lkhs_id); the schema "
     "found the one column it lists under that name for both, so the sources are the same"},
};

const Exception* explained(const std::string& rewrite, const std::string& where,
                           const std::string& column, const Answer& before,
                           const Answer& after, const qe::Expression& tree,
                           const qa::Schema* schema) {
  for (const Exception& e : kExceptions)
    if (fnmatch(e.rewrite, rewrite.c_str(), 0) == 0 && fnmatch(e.where, where.c_str(), 0) == 0 &&
        fnmatch(e.column, column.c_str(), 0) == 0 && e.shape(before, after, schema) &&
        (!e.statement || e.statement(tree)))
      return &e;
  return nullptr;
}

// ---- The run ------------------------------------------------------------------------------

struct Change {
  std::string where;
  std::string column;
  std::string before;
  std::string after;
  const Exception* exception = nullptr;
};

struct RewriteTally {
  std::size_t models = 0;   // models the rewrite changed
  std::size_t unparsed_original = 0;  // models it would change whose own text does not parse
  std::size_t unparsed_rewritten = 0;  // of those it changed, models whose new text does not
  std::size_t columns = 0;  // columns compared
  std::vector<Change> changes;
};

struct Tallies {
  std::size_t models = 0;
  std::size_t unparsed = 0;
  std::size_t columns = 0;
  RewriteTally rewrites[kRewriteCount];
};

void check_model(const Model& m, Tallies& run) {
  auto tree = quilm_sql::parse_one(m.sql, m.dialect);
  ++run.models;
  if (!tree) {
    ++run.unparsed;
    for (std::size_t r = 0; r < kRewriteCount; ++r)
      if (rewrites_text(kRewrites[r].name) && rewritten_text(kRewrites[r].name, m.sql, m.dialect))
        ++run.rewrites[r].unparsed_original;
    return;
  }
  const qa::Schema* schema = m.schema.get();
  std::vector<std::string> columns = lineage_corpus::output_columns(*tree, schema, m.dialect);
  if (columns.empty()) return;
  run.columns += columns.size();
  Tracer original(*tree, schema, m.dialect);
  std::vector<Answer> before;
  for (const std::string& c : columns) before.push_back(original.trace(c));

  for (std::size_t r = 0; r < kRewriteCount; ++r) {
    const std::string name = kRewrites[r].name;
    qe::Expression copy = *tree;
    bool changed = false;
    std::optional<std::string> unparsed;  // why the rewritten text does not parse
    if (rewrites_text(name)) {
      if (auto text = rewritten_text(name, m.sql, m.dialect)) {
        changed = true;
        if (auto t = quilm_sql::parse_one(*text, m.dialect)) copy = std::move(*t);
        else unparsed = t.error().to_string();
      }
    } else if (name == "parens") {
      changed = equivalence::parenthesize_set_branches(copy);
    } else if (name == "wrap") {
      changed = equivalence::wrap_whole_query(copy);
    } else if (name == "aliases") {
      changed = equivalence::rename_table_aliases(copy);
    } else if (name == "case") {
      changed = equivalence::folds_unquoted_names(m.dialect) &&
                equivalence::invert_unquoted_case(copy);
    } else if (name == "ctes" || name == "stars") {
      if (m.schema) {
        KnownTables known{*m.schema, {}};
        for (const Answer& a : before)
          for (const std::string& leaf : a.leaves) {
            std::size_t bar = leaf.find('|');
            std::size_t bar2 = leaf.find('|', bar + 1);
            std::string table = leaf.substr(0, bar);
            if (leaf.compare(bar + 1, bar2 - bar - 1, "table") == 0 &&
                !m.schema->has_column(table, leaf.substr(bar2 + 1)))
              known.incomplete.insert(lineage_corpus::lower_ascii(table));
          }
        if (name == "ctes") {
          changed = equivalence::read_tables_through_ctes(copy, known);
        } else {
          changed = equivalence::spell_out_stars(
              copy, [&](const std::string& table) -> std::optional<std::vector<std::string>> {
                if (!known(table)) return std::nullopt;
                return *m.schema->column_names(table);
              });
        }
      }
    }
    if (!changed) continue;
    RewriteTally& tally = run.rewrites[r];
    ++tally.models;
    // The names the rewritten query gives its columns: the same, but for the case rewrite,
    // which renames them as it renames everything unquoted.
    std::vector<std::string> names = columns;
    if (name == "case") {
      std::vector<std::string> renamed = lineage_corpus::output_columns(copy, schema, m.dialect);
      if (renamed.size() == columns.size()) names = std::move(renamed);
    }
    if (unparsed) ++tally.unparsed_rewritten;
    Tracer rewritten(unparsed ? qe::Expression() : copy, unparsed ? nullptr : schema, m.dialect);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      ++tally.columns;
      Answer after =
          unparsed ? Answer{false, kRewrittenUnparsed + *unparsed, {}} : rewritten.trace(names[i]);
      if (same(before[i], after, name == "case")) continue;
      tally.changes.push_back({m.where, columns[i], before[i].text(), after.text(),
                               explained(name, m.where, columns[i], before[i], after, *tree,
                                         schema)});
    }
  }
}

TEST(LineageEquivalence, RewritesThatKeepTheMeaningKeepEveryColumnsLeaves) {
  fs::path corpus = TOVEK_CORPUS_DIR;
  if (corpus.empty() || !fs::exists(corpus / "manifests") || !fs::exists(corpus / "sql"))
    GTEST_SKIP() << "no corpus at '" << corpus.string() << "'";
  auto start = std::chrono::steady_clock::now();
  Tallies total;
  for_each_model(corpus, [&](const Model& m) { check_model(m, total); });
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("models %zu (unparsed %zu), output columns %zu, %.1f s\n", total.models,
              total.unparsed, total.columns, seconds);

  std::set<const Exception*> used;
  std::size_t unexplained = 0;
  for (std::size_t i = 0; i < kRewriteCount; ++i) {
    RewriteTally& t = total.rewrites[i];
    std::sort(t.changes.begin(), t.changes.end(), [](const Change& a, const Change& b) {
      return std::tie(a.where, a.column) < std::tie(b.where, b.column);
    });
    std::map<std::string, std::size_t> by_fault;
    std::size_t explained_count = 0;
    for (const Change& c : t.changes)
      if (c.exception) {
        ++explained_count;
        ++by_fault[c.exception->fault];
        used.insert(c.exception);
      }
    std::printf("%-9s %s: models rewritten %zu, columns %zu, changed %zu (explained %zu)\n",
                kRewrites[i].name, kRewrites[i].what, t.models, t.columns, t.changes.size(),
                explained_count);
    if (t.unparsed_original || t.unparsed_rewritten)
      std::printf("    models whose own text does not parse %zu, whose rewritten text does not "
                  "%zu\n",
                  t.unparsed_original, t.unparsed_rewritten);
    for (const auto& [fault, n] : by_fault) std::printf("    %5zu  %s\n", n, fault.c_str());
    // The first few changes: those no exception explains, then a few that one does.
    // TOVEK_SHOW_CHANGES=1 lists them all.
    const bool all = std::getenv("TOVEK_SHOW_CHANGES") != nullptr;
    auto show = [](const Change& c) {
      std::printf("    %s%s . %s\n      before: %s\n      after:  %s\n",
                  c.exception ? "(explained) " : "", c.where.c_str(), c.column.c_str(),
                  c.before.c_str(), c.after.c_str());
    };
    std::size_t shown = 0;
    for (const Change& c : t.changes)
      if (!c.exception && (all || shown++ < 8)) show(c);
    shown = 0;
    for (const Change& c : t.changes)
      if (c.exception && (all || shown++ < 2)) show(c);
    for (const Change& c : t.changes) {
      if (c.exception) continue;
      if (unexplained++ < 10)
        ADD_FAILURE() << kRewrites[i].name << ": " << c.where << " . " << c.column
                      << "\n  before: " << c.before << "\n  after:  " << c.after;
    }
  }
  for (const Exception& e : kExceptions)
    if (!used.count(&e))
      std::printf("exception no longer seen: %s %s %s (%s)\n", e.rewrite, e.where, e.column,
                  e.fault);
  EXPECT_EQ(unexplained, 0u) << "columns whose leaves a meaning-keeping rewrite changed";
}

}  // namespace
