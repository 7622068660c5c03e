// Column lineage across models that does not depend on how a model's query is written: for every
// manifest of the shared corpus, `column upstream` runs over every model; then over a copy of the
// manifest whose compiled SQL is rewritten in a way that keeps its meaning, and every column of
// every model must end at the same (table, column) final sources as before. The rewrites:
// - stars: every star over a model, source or seed whose columns are known spelled out in that
//   relation's order (a model's in the order its SQL outputs them, a source's or seed's in its
//   YAML's), qualified as the star's relation is;
// - wrap: every model's query as `select * from (<query>) as q`;
// - ephemerals: every `__dbt__cte__<model>` CTE that inlines an ephemeral model the model
//   depends on dropped, and the references to it read that model's relation instead.
// Unlike the engine-level equivalence test, the upstream models' columns here are those column
// lineage itself builds from their SQL, so a fault in how it carries a model's columns into the
// models reading it shows. The rewritten text is parsed again and must give the tree the
// engine-level rewrite builds, comments aside, so the copy says what the rewrite means; a model
// whose text could not be rewritten so keeps its SQL and is counted. Differences are printed by
// shape with samples (TOVEK_SHOW_CHANGES=1 lists them all) and fail the test unless a named
// exception below stands for their shape.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "../cli/run_tovek.h"
#include "../sql_analysis/equivalence_rewrites.h"
#include "json/reader.h"
#include "json/writer.h"
#include "manifest_builder.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/parser.h"
#include "quilm_sql/walk/child_walk.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/manifest/manifest.h"

// A namespace of its own: the folder's test files are compiled as one unit.
namespace model_equivalence {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;
namespace qa = quilm_sql::analysis;
namespace tok = quilm_sql::tokens;
namespace manifest = tovek_core::manifest;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;
using quilm_sql::dialects::DialectType;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- What `column upstream` answers ------------------------------------------------------

using Origin = std::pair<std::string, std::string>;  // (table, column); table "" for a literal
using Origins = std::set<Origin>;

struct ModelAnswer {
  bool has_errors = false;
  std::map<std::string, Origins> columns;  // by folded name
};

struct Answers {
  std::map<std::string, ModelAnswer> models;  // by model name
  std::set<std::string> repeated;             // names two records carry: not compared
};

// `column upstream` over the models `ids` of the manifest at `path`, through standard input.
Answers run_upstream(const fs::path& path, const std::vector<std::string>& ids,
                     std::string& failure) {
  std::string names;
  for (const std::string& id : ids) names += id + "\n";
  RunOptions o;
  o.args = {"column", "upstream", "--manifest-path", path.string(), "--no-cache", "-q"};
  o.stdin_text = names;
  RunResult r = run_tovek(o);
  Answers out;
  if (r.code != 0 && r.code != 1) {
    failure = "exit " + std::to_string(r.code) + "\n" + r.err;
    return out;
  }
  auto records = json::parse(r.out);
  if (!records.ok() || !records->is_array()) {
    failure = "output is no JSON array\n" + r.err;
    return out;
  }
  for (const json::Value& rec : records->as_array()) {
    const std::string& model = rec.find("model")->as_string();
    if (out.models.count(model)) {
      out.repeated.insert(model);
      continue;
    }
    ModelAnswer& a = out.models[model];
    const json::Value* errors = rec.find("errors");
    a.has_errors = errors && errors->size() > 0;
    for (const json::Value& col : rec.find("columns")->as_array()) {
      // Names compared as the corpus's dialects compare unquoted ones: a star spelled out over
      // YAML columns may write `ID` where the SQL that reads it wrote `id`.
      Origins& origins = a.columns[lower(col.find("column")->as_string())];
      for (const json::Value& src : col.find("sources")->as_array())
        origins.emplace(lower(src.find("table")->as_string()),
                        lower(src.find("column")->as_string()));
    }
  }
  return out;
}

// ---- The relations a star may read, with their columns in order ---------------------------

struct Relation {
  std::string id;
  std::vector<std::string> columns;  // in the relation's own order
  std::set<std::string> folded;      // the same, folded
  bool known = false;
};

// The project's relations under the names the compiled SQL gives them ([database.]schema.name,
// folded); a name two relations answer to is neither's.
class Relations {
 public:
  void add(const std::string& id, const std::optional<std::string>& database,
           const std::optional<std::string>& schema, const std::string& identifier) {
    std::size_t at = relations_.size();
    relations_.push_back({id, {}, {}, false});
    by_id_[id] = at;
    if (!schema || schema->empty()) return;
    std::set<std::string> names{lower(*schema + "." + identifier)};
    if (database && !database->empty()) names.insert(lower(*database + "." + *schema + "." + identifier));
    for (const std::string& n : names) {
      auto [it, inserted] = by_name_.emplace(n, at);
      if (!inserted) it->second = kAmbiguous;
    }
  }

  Relation* by_id(const std::string& id) {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &relations_[it->second];
  }

  Relation* by_name(const std::string& name) {
    auto it = by_name_.find(lower(name));
    return it == by_name_.end() || it->second == kAmbiguous ? nullptr : &relations_[it->second];
  }

  void know(Relation& r, std::vector<std::string> columns) {
    r.columns = std::move(columns);
    r.folded.clear();
    for (const std::string& c : r.columns) r.folded.insert(lower(c));
    r.known = r.folded.size() == r.columns.size() && !r.columns.empty();
  }

  // What a star over the relation of this name (as written) stands for, when that is known.
  std::optional<std::vector<std::string>> columns_of(const std::string& name) {
    Relation* r = by_name(name);
    if (!r || !r->known) return std::nullopt;
    return r->columns;
  }

  std::size_t known_count() const {
    std::size_t n = 0;
    for (const Relation& r : relations_) n += r.known;
    return n;
  }

 private:
  static constexpr std::size_t kAmbiguous = static_cast<std::size_t>(-1);
  std::vector<Relation> relations_;
  std::map<std::string, std::size_t> by_id_;
  std::map<std::string, std::size_t> by_name_;
};

// ---- Writing the rewritten tree back as text ----------------------------------------------

bool backtick_quotes(DialectType d) {
  switch (d) {
    case DialectType::BigQuery:
    case DialectType::Spark:
    case DialectType::Databricks:
    case DialectType::Hive:
    case DialectType::MySQL:
    case DialectType::Doris:
    case DialectType::StarRocks:
    case DialectType::SingleStore:
    case DialectType::TiDB:
      return true;
    default:
      return false;
  }
}

std::string identifier_text(const qe::Identifier& id, DialectType d) {
  if (!id.quoted) return id.name;
  const bool brackets = d == DialectType::TSQL || d == DialectType::Fabric;
  const char open = brackets ? '[' : backtick_quotes(d) ? '`' : '"';
  const char close = brackets ? ']' : open;
  std::string out(1, open);
  for (char c : id.name) {
    out.push_back(c);
    if (c == close) out.push_back(c);
  }
  out.push_back(close);
  return out;
}

// Whether a name written bare reads as one plain name in the dialect (and not as a keyword).
bool reads_bare(const std::string& name, DialectType d) {
  auto tokens = quilm_sql::dialects::Dialect::get(d).tokenizer().tokenize(name);
  return tokens.ok() && tokens->size() == 1 && (*tokens)[0].token_type == tok::TokenType::Var &&
         (*tokens)[0].text == name;
}

// Byte offsets of the characters of `text` (span positions count characters in text that is not
// all ASCII), one past the last included.
std::vector<std::size_t> character_offsets(const std::string& text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(text.size());
  return out;
}

// The byte ranges of the stars of select lists, in text order: a `*` after SELECT, DISTINCT,
// ALL, TOP n or a comma, or after the dots of a qualifier (the range then starts at the
// qualifier). A `*` that is something else in such a place makes the count differ from the
// tree's, and the model is left as it is.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> select_list_stars(
    const std::string& sql, DialectType d) {
  auto tokens = quilm_sql::dialects::Dialect::get(d).tokenizer().tokenize(sql);
  if (!tokens.ok()) return std::nullopt;
  bool ascii = std::all_of(sql.begin(), sql.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<std::size_t> offsets;
  if (!ascii) offsets = character_offsets(sql);
  auto byte = [&](std::size_t at) { return ascii ? at : offsets[std::min(at, offsets.size() - 1)]; };
  using T = tok::TokenType;
  const std::vector<tok::Token>& t = *tokens;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].token_type != T::Star) continue;
    T before = t[i - 1].token_type;
    std::size_t first = i;
    if (before == T::Dot) {
      while (first >= 2 && t[first - 1].token_type == T::Dot) first -= 2;
    } else if (!(before == T::Select || before == T::Distinct || before == T::All ||
                 before == T::Comma ||
                 (before == T::Number && i >= 2 && t[i - 2].token_type == T::Top))) {
      continue;
    }
    std::size_t star = byte(t[i].span.start);
    if (star >= sql.size() || sql[star] != '*') return std::nullopt;
    out.emplace_back(byte(t[first].span.start), star + 1);
  }
  return out;
}

qe::Opt<qe::With>* with_of(qe::Expression& e) {
  switch (e.kind()) {
    case qe::Kind::Select: return &e.as<qe::Select>().with;
    case qe::Kind::Union: return &e.as<qe::Union>().with;
    case qe::Kind::Intersect: return &e.as<qe::Intersect>().with;
    case qe::Kind::Except: return &e.as<qe::Except>().with;
    default: return nullptr;
  }
}

// The stars of every select list of the tree in text order: a WITH clause before the query that
// owns it, a select list before its FROM clause.
std::vector<const qe::Star*> select_list_stars(qe::Expression& root) {
  struct Step {
    qe::Expression* node;
    bool own_stars;  // the node's select list, once its WITH clause is done
  };
  std::vector<const qe::Star*> out;
  std::vector<Step> stack{{&root, false}};
  while (!stack.empty()) {
    Step s = stack.back();
    stack.pop_back();
    if (s.own_stars) {
      for (const qe::Expression& item : s.node->as<qe::Select>().expressions)
        if (item.is(qe::Kind::Star)) out.push_back(&item.as<qe::Star>());
      continue;
    }
    std::set<const qe::Expression*> cte_bodies;
    if (qe::Opt<qe::With>* w = with_of(*s.node); w && *w)
      for (const qe::Cte& c : (*w)->ctes) cte_bodies.insert(&c.this_);
    std::vector<Step> ctes, rest;
    quilm_sql::walk::for_each_child_place(*s.node, [&](qe::Expression& c) {
      (cte_bodies.count(&c) ? ctes : rest).push_back({&c, false});
    });
    std::vector<Step> order = std::move(ctes);
    if (s.node->is(qe::Kind::Select)) order.push_back({s.node, true});
    order.insert(order.end(), rest.begin(), rest.end());
    for (auto it = order.rbegin(); it != order.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

qe::Expression cleared(qe::Expression tree) {
  equivalence::clear_spans_and_comments(tree);
  return tree;
}

// Whether `text` parses to the tree `expected`, comments aside.
bool parses_to(const std::string& text, DialectType d, const qe::Expression& expected) {
  auto tree = quilm_sql::parse_one(text, d);
  return tree.ok() && cleared(std::move(*tree)) == cleared(expected);
}

struct Rewritten {
  bool changed = false;    // the tree rewrite did something
  bool written = false;    // and `text` says it
  std::string text;
  qe::Expression tree;     // the rewritten tree
};

// The model's SQL with every star of known columns spelled out.
Rewritten spell_out(const std::string& sql, const qe::Expression& tree, DialectType d,
                    Relations& relations) {
  Rewritten out;
  out.tree = tree;
  std::vector<const qe::Star*> stars = select_list_stars(out.tree);
  std::map<const qe::Star*, std::string> spelled;
  out.changed = equivalence::spell_out_stars(
      out.tree, [&](const std::string& name) { return relations.columns_of(name); },
      [&](const qe::Star& star, std::span<qe::Expression> columns) {
        std::string text;
        for (qe::Expression& c : columns) {
          auto& col = c.as<qe::Column>();
          if (!col.name.quoted && !reads_bare(col.name.name, d)) col.name.quoted = true;
          if (!text.empty()) text += ", ";
          text += identifier_text(*col.table, d) + "." + identifier_text(col.name, d);
        }
        spelled[&star] = std::move(text);
      });
  if (!out.changed) return out;
  auto ranges = select_list_stars(sql, d);
  if (!ranges || ranges->size() != stars.size()) return out;
  std::string text;
  std::size_t at = 0;
  for (std::size_t i = 0; i < stars.size(); ++i) {
    auto found = spelled.find(stars[i]);
    if (found == spelled.end()) continue;
    auto [begin, end] = (*ranges)[i];
    if (begin < at || end > sql.size()) return out;
    text += sql.substr(at, begin - at) + found->second;
    at = end;
  }
  text += sql.substr(at);
  out.written = parses_to(text, d, out.tree);
  if (out.written) out.text = std::move(text);
  return out;
}

// The model's SQL as `select * from (<query>) as q`.
Rewritten wrapped(const std::string& sql, const qe::Expression& tree, DialectType d) {
  Rewritten out;
  out.tree = tree;
  out.changed = equivalence::wrap_whole_query(out.tree);
  if (!out.changed) return out;
  std::string body = sql;
  // A select list may end with a comma where the statement ends (`select a, b,` and only
  // comments after it); before the closing parenthesis that comma would start another item, so
  // it goes, with the comments after it.
  auto tokens = quilm_sql::dialects::Dialect::get(d).tokenizer().tokenize(body);
  if (tokens.ok() && !tokens->empty() && tokens->back().token_type == tok::TokenType::Comma) {
    std::vector<std::size_t> offsets = character_offsets(body);
    body.resize(offsets[std::min<std::size_t>(tokens->back().span.start, offsets.size() - 1)]);
  }
  while (!body.empty() && (std::isspace(static_cast<unsigned char>(body.back())) || body.back() == ';'))
    body.pop_back();
  std::string text = "select * from (\n" + body + "\n) as q";
  out.written = parses_to(text, d, out.tree);
  if (out.written) out.text = std::move(text);
  return out;
}

// The model's SQL with each CTE that inlines an ephemeral model it depends on dropped, and each
// reference to it reading the model's relation under the CTE's name (its own alias kept), as
// column lineage reads such a CTE.
Rewritten ephemerals_read_as_relations(const std::string& sql, const qe::Expression& tree,
                                       DialectType d, const manifest::Manifest& m,
                                       const manifest::ManifestNode& node) {
  Rewritten out;
  out.tree = tree;
  out.changed = tovek_core::column_lineage::inline_ephemeral_models(out.tree, m, node);
  if (!out.changed) return out;
  bool ascii = std::all_of(sql.begin(), sql.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  auto tokens = quilm_sql::dialects::Dialect::get(d).tokenizer().tokenize(sql);
  if (!ascii || !tokens.ok()) return out;
  // The CTEs dropped, by lower-cased name, with the relation each reads.
  std::map<std::string, std::string> relations;
  for (const std::string& id : node.depends_on.nodes) {
    const manifest::ManifestNode* up = m.nodes.find(id);
    if (!up || up->resource_type != "model") continue;
    std::string path = up->name;
    if (up->schema) path = *up->schema + "." + path;
    if (up->schema && up->database) path = *up->database + "." + path;
    relations.emplace(lower("__dbt__cte__" + up->name), path);
  }
  const qe::Opt<qe::With>* kept = with_of(out.tree);
  std::set<std::string> left;
  if (kept && *kept)
    for (const qe::Cte& c : (*kept)->ctes) left.insert(lower(c.alias.name));
  using T = tok::TokenType;
  const std::vector<tok::Token>& t = *tokens;
  auto type = [&](std::size_t k) { return k < t.size() ? t[k].token_type : T::Eof; };
  std::vector<bool> removed(t.size(), false);
  std::map<std::size_t, std::string> replaced;  // token -> its new text
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (type(k) != T::Var || removed[k]) continue;
    std::string name = lower(t[k].text);
    auto relation = relations.find(name);
    if (relation == relations.end() || left.count(name)) continue;
    if (type(k + 1) == T::As && type(k + 2) == T::LParen) {
      // The definition, to its closing parenthesis, with the comma that joins it to the others.
      std::size_t close = k + 2;
      for (int depth = 0; close < t.size(); ++close) {
        if (type(close) == T::LParen) ++depth;
        if (type(close) == T::RParen && --depth == 0) break;
      }
      if (close >= t.size()) return out;
      for (std::size_t r = k; r <= close; ++r) removed[r] = true;
      if (type(close + 1) == T::Comma) {
        removed[close + 1] = true;
      } else {
        std::size_t before = k;
        while (before > 0 && removed[before - 1]) --before;
        if (before == 0) return out;
        if (type(before - 1) == T::Comma || type(before - 1) == T::With) removed[before - 1] = true;
      }
      k = close;
    } else if (type(k + 1) != T::Dot) {
      const bool aliased = type(k + 1) == T::As || type(k + 1) == T::Var;
      replaced[k] = relation->second + (aliased ? "" : " " + t[k].text);
    }
  }
  std::string text;
  std::size_t at = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::size_t start = t[k].span.start;
    if (removed[k]) {
      text += sql.substr(at, start - at);
      at = k + 1 < t.size() ? t[k + 1].span.start : sql.size();
    } else if (auto r = replaced.find(k); r != replaced.end()) {
      text += sql.substr(at, start - at) + r->second;
      at = start + t[k].text.size();
    }
  }
  text += sql.substr(std::min(at, sql.size()));
  out.written = parses_to(text, d, out.tree);
  if (out.written) out.text = std::move(text);
  return out;
}

// The output column names of a statement whose stars are spelled out where they can be; nothing
// when a star is left that they depend on.
std::optional<std::vector<std::string>> output_names(const qe::Expression& tree, DialectType d) {
  qe::Expression copy = tree;
  quilm_sql::lineage::expand_cte_stars(copy, nullptr, d);
  std::vector<std::string> names = qa::get_output_column_names(copy, d);
  for (const std::string& n : names)
    if (n == "*" || n.empty()) return std::nullopt;
  return names;
}

// ---- Known exceptions ---------------------------------------------------------------------

struct Difference {
  std::string manifest;
  std::string model;
  std::string column;
  std::optional<Origins> before;  // nothing: no answer for the column
  std::optional<Origins> after;
};

std::string origins_text(const std::optional<Origins>& o) {
  if (!o) return "(no answer)";
  std::string out;
  for (const auto& [table, column] : *o)
    out += (out.empty() ? "" : ", ") + (table.empty() ? std::string("(literal)") : table) + "." + column;
  return out.empty() ? "(no sources)" : out;
}

// The shape of a difference, as the report groups them.
std::string shape_of(const Difference& d) {
  if (!d.before) return "a column answered only after the rewrite";
  if (!d.after) return "a column answered before the rewrite lost";
  return "a column's final sources changed";
}

// A shape of a statement, as the engine-level test names the faults that need one.
using StatementShape = bool (*)(const qe::Expression&);

// A difference the test accepts while the fault it names is open: the rewrite, the manifest and
// the models (space-separated) it was seen on, "*" for any; where given, the shape the difference
// must have, and the shape that some model the rewrite changed in the manifest holds, where the
// fault needs one (the difference may show in the models downstream of it). Exceptions go when
// the fault is mended; the test prints those it no longer needs.
struct Exception {
  const char* rewrite;
  const char* manifest;
  const char* models;
  const char* fault;
  bool (*shape)(const Difference&) = nullptr;
  StatementShape statement = nullptr;
};

const std::vector<Exception> kExceptions = {};

// The statement shapes held by the models each rewrite changed, by manifest.
using ShapesSeen = std::map<std::string, std::set<StatementShape>>;

const Exception* explained(const std::string& rewrite, const Difference& d,
                           const ShapesSeen& shapes) {
  for (const Exception& e : kExceptions) {
    if (fnmatch(e.rewrite, rewrite.c_str(), 0) != 0) continue;
    if (e.statement) {
      auto seen = shapes.find(d.manifest);
      if (seen == shapes.end() || !seen->second.count(e.statement)) continue;
    }
    if (std::string_view(e.manifest) != "*" && d.manifest != e.manifest) continue;
    if (e.shape && !e.shape(d)) continue;
    if (std::string_view(e.models) == "*") return &e;
    std::istringstream models(e.models);
    for (std::string m; models >> m;)
      if (m == d.model) return &e;
  }
  return nullptr;
}

// ---- The run ------------------------------------------------------------------------------

struct Rewrite {
  const char* name;
  const char* what;
};

constexpr Rewrite kRewrites[] = {
    {"stars", "every star over a relation of known columns spelled out in its order"},
    {"wrap", "every model's query as select * from (<query>) as q"},
    {"ephemerals", "every inlined ephemeral model read as its relation instead of its CTE"},
    {"lat-comma", "every lateral function of FROM joined by a comma"},
    {"lat-cross", "every lateral function of FROM joined by CROSS JOIN LATERAL"},
    {"lat-left", "every lateral function of FROM joined by LEFT JOIN LATERAL ... ON TRUE"},
    {"lat-table", "every lateral function of FROM joined by a comma as TABLE(...)"},
    {"path-[]", "every path after a numeric subscript in brackets: [n]['k']"},
    {"path-:", "every bracketed key after a numeric subscript as a : step: [n]:k"},
};
constexpr std::size_t kRewriteCount = std::size(kRewrites);

// The rewrites of the text of the engine-level test, by name: the text is the rewrite, and it is
// written when it parses.
Rewritten text_rewrite(const std::string& rewrite, const std::string& sql, DialectType d) {
  using equivalence::LateralForm;
  static const std::map<std::string, LateralForm> kLateral = {
      {"lat-comma", LateralForm::Comma},
      {"lat-cross", LateralForm::CrossJoin},
      {"lat-left", LateralForm::LeftJoinOnTrue},
      {"lat-table", LateralForm::TableCall}};
  std::optional<std::string> text;
  if (auto form = kLateral.find(rewrite); form != kLateral.end())
    text = equivalence::write_lateral_functions(sql, d, form->second);
  else if (rewrite == "path-[]" || rewrite == "path-:")
    text = equivalence::write_subscript_paths(sql, d, rewrite == "path-[]");
  Rewritten out;
  out.changed = text.has_value();
  if (!text) return out;
  auto tree = quilm_sql::parse_one(*text, d);
  out.written = tree.ok();
  if (out.written) {
    out.tree = std::move(*tree);
    out.text = std::move(*text);
  }
  return out;
}

struct Tally {
  std::size_t models = 0;       // models the tree rewrite changed
  std::size_t unwritten = 0;    // of those, models whose text could not be rewritten to match
  std::size_t columns = 0;      // columns compared over the rewritten copies
  std::vector<Difference> differences;
  std::vector<std::string> unwritten_samples;
  ShapesSeen shapes;
};

// The models of the manifest with compiled SQL, upstream ones first.
std::vector<const manifest::ManifestNode*> models_upstream_first(const manifest::Manifest& m) {
  std::map<std::string, const manifest::ManifestNode*> models;
  for (const auto& [id, node] : m.nodes)
    if (node.resource_type == "model" && node.compiled_code && !node.compiled_code->empty() &&
        node.language.value_or("sql") != "python")
      models.emplace(id, &node);
  std::vector<const manifest::ManifestNode*> out;
  std::set<std::string> placed;
  // Depth first without recursion: a model is placed once every model it reads is.
  for (const auto& [id, node] : models) {
    std::vector<std::pair<const manifest::ManifestNode*, std::size_t>> stack{{node, 0}};
    std::set<std::string> on_path{id};
    if (placed.count(id)) continue;
    while (!stack.empty()) {
      auto& [n, next] = stack.back();
      const auto& deps = n->depends_on.nodes;
      if (next < deps.size()) {
        const std::string& dep = deps[next++];
        auto found = models.find(dep);
        if (found != models.end() && !placed.count(dep) && on_path.insert(dep).second)
          stack.push_back({found->second, 0});
        continue;
      }
      placed.insert(n->unique_id);
      out.push_back(n);
      on_path.erase(n->unique_id);
      stack.pop_back();
    }
  }
  return out;
}

void compare(const std::string& manifest_name, const Answers& before, const Answers& after,
             Tally& tally) {
  for (const auto& [model, a] : before.models) {
    if (before.repeated.count(model) || after.repeated.count(model)) continue;
    auto b = after.models.find(model);
    static const ModelAnswer kNone;
    const ModelAnswer& now = b == after.models.end() ? kNone : b->second;
    std::set<std::string> columns;
    for (const auto& [c, o] : a.columns) columns.insert(c);
    for (const auto& [c, o] : now.columns) columns.insert(c);
    for (const std::string& c : columns) {
      ++tally.columns;
      auto x = a.columns.find(c);
      auto y = now.columns.find(c);
      std::optional<Origins> was, is;
      if (x != a.columns.end()) was = x->second;
      if (y != now.columns.end()) is = y->second;
      if (was != is) tally.differences.push_back({manifest_name, model, c, was, is});
    }
  }
}

TEST(ModelLineageEquivalence, RewritesThatKeepTheMeaningKeepEveryColumnsFinalSources) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;
  auto start = std::chrono::steady_clock::now();
  // TOVEK_EQUIVALENCE_COPIES=<folder> keeps the rewritten manifests there, to run them by hand.
  const char* keep = std::getenv("TOVEK_EQUIVALENCE_COPIES");
  const fs::path dir = keep ? fs::path(keep)
                            : fs::temp_directory_path() /
                                  ("tovek_model_equivalence_" + std::to_string(::getpid()));
  if (!keep) fs::remove_all(dir);
  fs::create_directories(dir);

  Tally tallies[kRewriteCount];
  std::size_t manifest_count = 0, model_count = 0, known_models = 0, known_relations = 0;
  for (const fs::path& m : manifests) {
    const std::string name = m.filename().string();
    const fs::path path = m / "manifest.json";
    auto loaded = manifest::load_manifest(path);
    ASSERT_TRUE(loaded) << name;
    auto doc = json::parse(read_file(path));
    ASSERT_TRUE(doc.ok()) << name;
    DialectType dialect = DialectType::Generic;
    if (loaded->metadata.adapter_type)
      dialect = quilm_sql::dialects::dialect_from_name(*loaded->metadata.adapter_type)
                    .value_or(DialectType::Generic);
    std::vector<const manifest::ManifestNode*> models = models_upstream_first(*loaded);
    if (models.empty()) continue;
    ++manifest_count;
    model_count += models.size();
    std::vector<std::string> ids;
    for (const auto* n : models) ids.push_back(n->unique_id);
    std::sort(ids.begin(), ids.end());
    std::string failure;
    Answers original = run_upstream(path, ids, failure);
    ASSERT_TRUE(failure.empty()) << name << ": " << failure;

    // Sources and seeds: the columns their YAML lists, in its order, unless an answer reaches a
    // column of theirs it does not list.
    Relations relations;
    for (const auto& [id, src] : loaded->sources)
      relations.add(id, src.database, src.schema, src.identifier.value_or(src.name));
    for (const auto& [id, node] : loaded->nodes)
      if (node.resource_type == "model" || node.resource_type == "seed" ||
          node.resource_type == "snapshot")
        relations.add(id, node.database, node.schema, node.alias.value_or(node.name));
    auto yaml = [](const manifest::ColumnMap& columns) {
      std::vector<std::string> out;
      for (const auto& [column, c] : columns) out.push_back(column);
      return out;
    };
    for (const auto& [id, src] : loaded->sources) relations.know(*relations.by_id(id), yaml(src.columns));
    for (const auto& [id, node] : loaded->nodes)
      if (node.resource_type == "seed") relations.know(*relations.by_id(id), yaml(node.columns));
    for (const auto& [model, a] : original.models)
      for (const auto& [column, origins] : a.columns)
        for (const auto& [table, from] : origins) {
          Relation* r = table.empty() ? nullptr : relations.by_name(table);
          if (r && r->known && !r->id.starts_with("model.") && !r->folded.count(lower(from)))
            r->known = false;
        }
    known_relations += relations.known_count();

    // Models, upstream first: a model's columns are known when the names its SQL outputs, once
    // its stars are spelled out, are the columns `column upstream` answers for it, with no error.
    std::map<std::string, std::string> texts[kRewriteCount];  // unique id -> rewritten SQL
    for (const manifest::ManifestNode* n : models) {
      const std::string& sql = *n->compiled_code;
      auto tree = quilm_sql::parse_one(sql, dialect);
      if (!tree.ok()) continue;
      Rewritten r[kRewriteCount] = {spell_out(sql, *tree, dialect, relations),
                                    wrapped(sql, *tree, dialect),
                                    ephemerals_read_as_relations(sql, *tree, dialect, *loaded, *n)};
      for (std::size_t i = 3; i < kRewriteCount; ++i)
        r[i] = text_rewrite(kRewrites[i].name, sql, dialect);
      for (std::size_t i = 0; i < kRewriteCount; ++i) {
        if (!r[i].changed) continue;
        ++tallies[i].models;
        for (const Exception& e : kExceptions)
          if (e.statement && fnmatch(e.rewrite, kRewrites[i].name, 0) == 0 && e.statement(*tree))
            tallies[i].shapes[name].insert(e.statement);
        if (r[i].written) {
          texts[i][n->unique_id] = std::move(r[i].text);
        } else {
          ++tallies[i].unwritten;
          if (tallies[i].unwritten_samples.size() < 5)
            tallies[i].unwritten_samples.push_back(name + "/" + n->unique_id);
        }
      }
      auto answer = original.models.find(n->name);
      if (answer == original.models.end() || answer->second.has_errors ||
          original.repeated.count(n->name))
        continue;
      auto names = output_names(r[0].tree, dialect);
      if (!names) continue;
      std::set<std::string> answered, inferred;
      for (const auto& [column, o] : answer->second.columns) answered.insert(lower(column));
      for (const std::string& c : *names) inferred.insert(lower(c));
      if (answered != inferred || inferred.size() != names->size()) continue;
      relations.know(*relations.by_id(n->unique_id), *names);
      ++known_models;
    }

    for (std::size_t i = 0; i < kRewriteCount; ++i) {
      if (texts[i].empty()) continue;
      json::Value copy = *doc;
      json::Value* nodes = copy.find("nodes");
      for (auto& [id, text] : texts[i]) {
        json::Value* node = nodes->find(id);
        const char* key = node->find("compiled_code") ? "compiled_code" : "compiled_sql";
        node->set(key, json::Value(std::move(text)));
      }
      const fs::path copy_path = dir / (name + "." + kRewrites[i].name + ".json");
      std::ofstream(copy_path, std::ios::binary | std::ios::trunc) << json::to_string(copy);
      Answers after = run_upstream(copy_path, ids, failure);
      ASSERT_TRUE(failure.empty()) << name << " " << kRewrites[i].name << ": " << failure;
      compare(name, original, after, tallies[i]);
      if (!keep) fs::remove(copy_path);
    }
  }
  if (!keep) fs::remove_all(dir);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("manifests %zu, models %zu; relations of known columns: %zu sources and seeds, %zu "
              "models; %.1f s\n",
              manifest_count, model_count, known_relations, known_models, seconds);

  const bool all = std::getenv("TOVEK_SHOW_CHANGES") != nullptr;
  std::set<const Exception*> used;
  std::size_t unexplained = 0;
  for (std::size_t i = 0; i < kRewriteCount; ++i) {
    const Tally& t = tallies[i];
    std::map<std::string, std::vector<const Difference*>> by_shape;
    std::map<std::string, std::size_t> by_fault;
    for (const Difference& d : t.differences) {
      if (const Exception* e = explained(kRewrites[i].name, d, t.shapes)) {
        ++by_fault[e->fault];
        used.insert(e);
      } else {
        by_shape[shape_of(d)].push_back(&d);
      }
    }
    std::printf("%-9s %s: models rewritten %zu (text not matched %zu), columns %zu, changed %zu\n",
                kRewrites[i].name, kRewrites[i].what, t.models, t.unwritten, t.columns,
                t.differences.size());
    for (const std::string& s : t.unwritten_samples) std::printf("    not matched: %s\n", s.c_str());
    for (const auto& [fault, n] : by_fault) std::printf("    %5zu  explained: %s\n", n, fault.c_str());
    for (const auto& [shape, ds] : by_shape) {
      std::printf("    %5zu  %s\n", ds.size(), shape.c_str());
      for (std::size_t k = 0; k < ds.size() && (all || k < 8); ++k)
        std::printf("      %s/%s . %s\n        before: %s\n        after:  %s\n",
                    ds[k]->manifest.c_str(), ds[k]->model.c_str(), ds[k]->column.c_str(),
                    origins_text(ds[k]->before).c_str(), origins_text(ds[k]->after).c_str());
      for (std::size_t k = 0; k < ds.size(); ++k)
        if (unexplained++ < 10)
          ADD_FAILURE() << kRewrites[i].name << ": " << ds[k]->manifest << "/" << ds[k]->model
                        << " . " << ds[k]->column << "\n  before: " << origins_text(ds[k]->before)
                        << "\n  after:  " << origins_text(ds[k]->after);
    }
  }
  for (const Exception& e : kExceptions)
    if (!used.count(&e))
      std::printf("exception no longer seen: %s %s (%s)\n", e.rewrite, e.manifest, e.fault);
  EXPECT_EQ(unexplained, 0u) << "columns whose final sources a meaning-keeping rewrite changed";
}

}  // namespace model_equivalence
