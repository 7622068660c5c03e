// column upstream over every model of the shared corpus: every final source of every answer is a
// relation the SQL that reads it names. The final source of a column belongs to the last model of
// its model path (to the traced model itself when the path is empty), and it must be
//   - a literal (no table), or
//   - a relation that model's compiled SQL reads (a table of one of its FROM clauses, at any
//     depth, that is no CTE of the statement), or a source, seed or snapshot of the manifest,
// and never a model's relation, however it is written: in another letter case, quoted or
// backticked, with or without its database, as one backticked name holding several parts. An
// answer that ends at a CTE name, a table, derived-table or lateral subquery alias, a lambda
// parameter, an unnest or table-function alias, or a column of an earlier FROM item navigated as
// a FROM item of its own (Redshift's `from t as b, b.arr as x`, BigQuery's `from t b, b.arr`) has
// stopped inside a statement; one that ends at a model has not followed the model. Nor may the
// column of a final source be a name the statement gives to a FROM item or a lambda parameter
// that no relation of that name lists (`db.raw.doc.e` for the value of
// `jsonb_array_elements(d.body) as e`), whether YAML lists the relation's columns or not: an
// answer ending at such a name has stopped inside the statement too. The test prints the
// failures by shape with samples; the shapes known to fail today are listed in kKnown, each with
// the fault it stands for.
#include <gtest/gtest.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "corpus_upstream.h"
#include "json/reader.h"
#include "manifest_builder.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "tovek_core/manifest/manifest.h"

namespace final_sources {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;
namespace mf = tovek_core::manifest;
using quilm_sql::dialects::DialectType;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

using Parts = std::vector<std::string>;

// The parts of a dotted relation name as written in an answer or a manifest, quotes removed and
// case folded. A backticked name is split at its dots too: BigQuery reads `ds.t` as two parts.
// The corpus's projects name their relations without quoted case, so folding every part matches
// a name the way each of their dialects resolves it.
Parts parts_of(std::string_view text) {
  Parts out;
  std::string part;
  char close = 0;
  for (char c : text) {
    if (close) {
      if (c == close) close = 0;
      else if (c == '.' && close == '`') out.push_back(lower(std::exchange(part, "")));
      else part.push_back(c);
      continue;
    }
    if (c == '"' || c == '`') close = c;
    else if (c == '[') close = ']';
    else if (c == '.') out.push_back(lower(std::exchange(part, "")));
    else part.push_back(c);
  }
  out.push_back(lower(part));
  return out;
}

Parts parts_of(const qe::TableRef& t) {
  Parts out;
  for (const qe::Opt<qe::Identifier>* id : {&t.catalog, &t.schema})
    if (*id)
      for (std::string& p : parts_of((*id)->quoted ? "`" + (*id)->name + "`" : (*id)->name))
        out.push_back(std::move(p));
  for (std::string& p : parts_of("`" + t.name.name + "`")) out.push_back(std::move(p));
  return out;
}

std::string joined(const Parts& p) {
  std::string out;
  for (const std::string& s : p) out += (out.empty() ? "" : ".") + s;
  return out;
}

// Whether `name` is the relation `full` written with fewer leading parts (or all of them).
bool names_relation(const Parts& name, const Parts& full) {
  if (name.empty() || name.size() > full.size()) return false;
  return std::equal(name.rbegin(), name.rend(), full.rbegin());
}

Parts relation_parts(const std::optional<std::string>& database,
                     const std::optional<std::string>& schema, const std::string& identifier) {
  Parts out;
  for (const auto* p : {&database, &schema})
    if (*p && !(*p)->empty())
      for (std::string& s : parts_of(**p)) out.push_back(std::move(s));
  for (std::string& s : parts_of(identifier)) out.push_back(std::move(s));
  return out;
}

// What one model's compiled SQL names: the relations it reads, and the names it gives to things
// that are not relations, by what they are.
struct StatementNames {
  bool parsed = false;
  std::set<std::string> reads;               // joined parts
  std::set<std::string> stored_data;         // calls reading data, by their text
  std::map<std::string, std::string> inner;  // folded name -> what the statement calls it
};

// Whether the dialect reads a FROM item `alias.column`, whose alias names an earlier item of the
// same FROM, as that item's array column unnested (Redshift's PartiQL navigation, BigQuery's
// implicit UNNEST) rather than as a table of a schema.
bool navigates_from_items(DialectType d) {
  return d == DialectType::Redshift || d == DialectType::BigQuery;
}

StatementNames names_of(const std::string& sql, DialectType dialect) {
  StatementNames out;
  auto tree = quilm_sql::parse_one(sql, dialect);
  if (!tree) return out;
  out.parsed = true;
  std::set<std::string> ctes;
  std::vector<const qe::TableRef*> tables;
  std::set<const qe::TableRef*> navigated;  // FROM items that are an earlier item's column
  auto inner = [&](const std::string& name, const char* what) {
    out.inner.emplace(lower(name), what);
  };
  quilm_sql::walk::DfsIter it(*tree);
  while (const qe::Expression* e = it.next()) {
    // A call names the relation of the data it reads by its text: a file read, a table function
    // of no record (a user's, a catalog's).
    if (auto call = quilm_sql::lineage::call_relation_text(*e)) {
      const auto* known = quilm_sql::analysis::table_function_record(call->substr(0, call->find('(')));
      if (!known || known->reads_stored_data) out.stored_data.insert(*call);
    }
    const qe::Opt<qe::With>* with = nullptr;
    switch (e->kind()) {
      case qe::Kind::Select: {
        const qe::Select& select = e->as<qe::Select>();
        with = &select.with;
        // A FROM item written `call(...) as name` is a table function's output.
        std::vector<const qe::Expression*> items;
        if (select.from)
          for (const qe::Expression& i : select.from->expressions) items.push_back(&i);
        for (const qe::Join& j : select.joins) {
          items.push_back(&j.this_);
          // T-SQL's APPLY of a subquery is its lateral subquery.
          const auto* q = j.this_.get_if<qe::Subquery>();
          if (q && q->alias &&
              (j.kind == qe::JoinKind::CrossApply || j.kind == qe::JoinKind::OuterApply))
            inner(q->alias->name, "lateral subquery alias");
        }
        std::set<std::string> earlier;  // the names the FROM items before this one answer to
        for (const qe::Expression* i : items) {
          if (const auto* t = i->get_if<qe::TableRef>(); t && i->is(qe::Kind::Table)) {
            if (navigates_from_items(dialect) && t->schema && !t->catalog &&
                earlier.count(lower(t->schema->name))) {
              navigated.insert(t);
              inner(t->schema->name + "." + t->name.name, "an earlier FROM item's column");
            }
            earlier.insert(lower(t->alias ? t->alias->name : t->name.name));
          } else if (const auto* q = i->get_if<qe::Subquery>(); q && q->alias) {
            earlier.insert(lower(q->alias->name));
          }
          if (!i->is(qe::Kind::Alias)) continue;
          const qe::Alias& a = i->as<qe::Alias>();
          const char* what = a.this_.is(qe::Kind::Table)      ? "table alias"
                             : a.this_.is(qe::Kind::Subquery) ? "derived-table alias"
                                                              : "table-function alias";
          inner(a.alias.name, what);
          for (const qe::Identifier& c : a.column_aliases) inner(c.name, what);
        }
        break;
      }
      case qe::Kind::Union: with = &e->as<qe::Union>().with; break;
      case qe::Kind::Intersect: with = &e->as<qe::Intersect>().with; break;
      case qe::Kind::Except: with = &e->as<qe::Except>().with; break;
      case qe::Kind::Table: {
        const qe::TableRef& t = e->as<qe::TableRef>();
        tables.push_back(&t);
        if (t.alias) inner(t.alias->name, "table alias");
        break;
      }
      case qe::Kind::Subquery:
        if (const auto& a = e->as<qe::Subquery>().alias)
          inner(a->name, e->as<qe::Subquery>().lateral ? "lateral subquery alias"
                                                       : "derived-table alias");
        break;
      case qe::Kind::Lambda:
        for (const qe::Identifier& p : e->as<qe::LambdaExpr>().parameters)
          inner(p.name, "lambda parameter");
        break;
      case qe::Kind::Unnest:
        if (const auto& a = e->as<qe::UnnestFunc>().alias) inner(a->name, "unnest alias");
        break;
      case qe::Kind::Lateral:
        if (const auto& a = e->as<qe::Lateral>().alias) inner(*a, "table-function alias");
        for (const std::string& c : e->as<qe::Lateral>().column_aliases)
          inner(c, "table-function alias");
        break;
      case qe::Kind::LateralView: {
        const auto& v = e->as<qe::LateralView>();
        if (v.table_alias) inner(v.table_alias->name, "table-function alias");
        for (const qe::Identifier& c : v.column_aliases) inner(c.name, "table-function alias");
        break;
      }
      case qe::Kind::TableFromRows:
        if (const auto& a = e->as<qe::TableFromRows>().alias) inner(*a, "table-function alias");
        break;
      default: break;
    }
    if (with && *with)
      for (const qe::Cte& c : (*with)->ctes) {
        ctes.insert(lower(c.alias.name));
        out.inner[lower(c.alias.name)] = "CTE name";
      }
  }
  for (const qe::TableRef* t : tables) {
    if (navigated.count(t)) continue;
    Parts p = parts_of(*t);
    if (p.size() == 1 && ctes.count(p[0])) continue;
    out.reads.insert(joined(p));
  }
  return out;
}

struct Relation {
  Parts parts;
  bool is_model = false;
  std::set<std::string> columns;  // the columns its YAML lists, folded
};

std::set<std::string> folded_columns(const mf::ColumnMap& columns) {
  std::set<std::string> out;
  for (const auto& [name, c] : columns) out.insert(lower(name));
  return out;
}

struct Project {
  DialectType dialect = DialectType::Generic;
  std::vector<Relation> relations;
  std::multimap<std::string, std::string> compiled;  // model name -> compiled SQL
  std::vector<std::string> model_ids;                // models with compiled SQL
};

Project load_project(const mf::Manifest& m) {
  Project p;
  if (m.metadata.adapter_type)
    p.dialect = quilm_sql::dialects::dialect_from_name(*m.metadata.adapter_type)
                    .value_or(DialectType::Generic);
  for (const auto& [id, n] : m.nodes) {
    bool model = n.resource_type == "model";
    if (!model && n.resource_type != "seed" && n.resource_type != "snapshot") continue;
    p.relations.push_back({relation_parts(n.database, n.schema, n.alias.value_or(n.name)), model,
                           folded_columns(n.columns)});
    if (n.alias && *n.alias != n.name)
      p.relations.push_back({relation_parts(n.database, n.schema, n.name), model,
                             folded_columns(n.columns)});
    if (!model || !n.compiled_code || (n.language && *n.language == "python")) continue;
    p.compiled.emplace(n.name, *n.compiled_code);
    p.model_ids.push_back(id);
  }
  for (const auto& [id, s] : m.sources)
    p.relations.push_back({relation_parts(s.database, s.schema, s.identifier.value_or(s.name)),
                           false, folded_columns(s.columns)});
  return p;
}

// Judges the final sources of one project's answers.
struct Judge {
  const Project& project;
  std::map<std::string, StatementNames> statements;  // model name -> what its SQL names

  const StatementNames& statement_of(const std::string& model) {
    auto found = statements.find(model);
    if (found != statements.end()) return found->second;
    StatementNames merged;
    auto [lo, hi] = project.compiled.equal_range(model);
    for (auto i = lo; i != hi; ++i) {
      StatementNames one = names_of(i->second, project.dialect);
      merged.parsed = merged.parsed || one.parsed;
      merged.reads.insert(one.reads.begin(), one.reads.end());
      merged.stored_data.insert(one.stored_data.begin(), one.stored_data.end());
      merged.inner.insert(one.inner.begin(), one.inner.end());
    }
    return statements.emplace(model, std::move(merged)).first->second;
  }

  // What is wrong with `table` as a final source read by the SQL of the model `owner`, by its
  // shape; nothing when it is a relation that SQL reads or one of the project's own.
  std::optional<std::string> shape_of(const std::string& owner, const std::string& table) {
    Parts parts = parts_of(table);
    bool model_relation = false, other_relation = false;
    for (const Relation& rel : project.relations)
      if (names_relation(parts, rel.parts)) (rel.is_model ? model_relation : other_relation) = true;
    if (model_relation && !other_relation) return "a model's relation";
    if (other_relation) return std::nullopt;
    const StatementNames& st = statement_of(owner);
    if (st.reads.count(joined(parts)) || st.stored_data.count(table)) return std::nullopt;
    if (auto inner = st.inner.find(joined(parts)); inner != st.inner.end()) return inner->second;
    if (!st.parsed) return "no relation (the owner's SQL does not parse)";
    return "no relation the owner's SQL names";
  }

  // What is wrong with `column` as the column of a final source read by the SQL of `owner`: a
  // name that SQL gives to a FROM item or a lambda parameter, which no relation `table` names
  // lists among its columns (`db.raw.doc.e` for the value of `jsonb_array_elements(d.body) as
  // e`). A relation whose columns no YAML lists, or one the project does not hold, is judged so
  // too: an answer that stopped at such a name inside the statement is no column of it either.
  std::optional<std::string> column_shape_of(const std::string& owner, const std::string& table,
                                             const std::string& column) {
    Parts parts = parts_of(table);
    const std::string name = lower(column);
    for (const Relation& rel : project.relations)
      if (names_relation(parts, rel.parts) && rel.columns.count(name)) return std::nullopt;
    const StatementNames& st = statement_of(owner);
    auto inner = st.inner.find(name);
    if (inner == st.inner.end() || inner->second == "CTE name") return std::nullopt;
    return "a column named by a " + inner->second;
  }
};

// ---- Known failures -------------------------------------------------------------------------

// A final source the test accepts for now: the manifest, "<model>.<column>" and the final
// source's table as shell patterns, and the fault it stands for. Each goes when its fault is
// mended; the test prints those it no longer needs.
struct Known {
  const char* manifest;
  const char* column;
  const char* table;
  const char* fault;
};

// None today: every final source of the corpus passes. A fault found later that others mend
// is listed here meanwhile, e.g.
//   {"some_project_postgres_v12", "orders.*", "s", "an outer column in a scalar subquery ends "
//    "at the CTE the outer query reads"},
const std::vector<Known> kKnown = {};

// ---- The run ----------------------------------------------------------------------------------

struct Failure {
  std::string manifest;
  std::string column;  // "<model>.<column>"
  std::string table;
  std::string source_column;
  std::string owner;
  std::string shape;
  const Known* known = nullptr;
};

const Known* known_for(const Failure& f) {
  for (const Known& k : kKnown)
    if (fnmatch(k.manifest, f.manifest.c_str(), 0) == 0 &&
        fnmatch(k.column, f.column.c_str(), 0) == 0 && fnmatch(k.table, f.table.c_str(), 0) == 0)
      return &k;
  return nullptr;
}

// The judge itself: the relations it takes, and every name that is none, by what it is.
TEST(ColumnFinalSourcesCorpus, TheJudgeTellsRelationsFromNamesInsideAStatement) {
  using quilm_sql::dialects::DialectType;
  constexpr DialectType PG = DialectType::PostgreSQL, SF = DialectType::Snowflake,
                        DD = DialectType::DuckDB, BQ = DialectType::BigQuery,
                        RS = DialectType::Redshift, TS = DialectType::TSQL;
  struct Case {
    DialectType dialect;
    const char* sql;    // the compiled SQL of the model that reads the final source
    const char* table;  // the final source's table
    const char* shape;  // null: a relation
  };
  const Case cases[] = {
      {PG, "select a from db.raw.t", "db.raw.t", nullptr},
      {PG, "select a from db.raw.t", "DB.RAW.T", nullptr},
      {PG, "select a from db.raw.t", "raw.t", nullptr},
      {SF, "select a from ext.tbl as x", "ext.tbl", nullptr},
      {SF, "select a from \"EXT\".\"TBL\"", "EXT.TBL", nullptr},
      {DD, "select a from read_parquet('x.parquet')", "read_parquet('x.parquet')", nullptr},
      {SF, "select height from table(db.fn.udtf_heights(123))", "db.fn.udtf_heights(123)", nullptr},
      {PG, "select a from db.s.m0", "db.s.m0", "a model's relation"},
      {SF, "select a from DB.S.M0", "DB.S.M0", "a model's relation"},
      {SF, "select a from \"DB\".\"S\".\"M0\"", "\"DB\".\"S\".\"M0\"", "a model's relation"},
      {BQ, "select a from `s.m0`", "`s.m0`", "a model's relation"},
      {BQ, "select a from s.m0", "s.m0", "a model's relation"},
      {PG, "select a from m0", "m0", "a model's relation"},
      {PG, "with s as (select * from db.raw.t) select doc from s", "s", "CTE name"},
      {PG, "select x.a from ext.tbl as x", "x", "table alias"},
      {PG, "select q.a from (select a from db.raw.t) as q", "q", "derived-table alias"},
      {SF, "select transform(tags, x -> upper(x)) as t2 from db.raw.t", "x", "lambda parameter"},
      {PG, "select piece from db.raw.t, unnest(string_to_array(csv, ',')) as piece", "piece",
       "table-function alias"},
      {PG, "select e from db.raw.t cross join jsonb_array_elements(items) as elem", "elem",
       "table-function alias"},
      {PG, "select key from db.raw.t, lateral jsonb_each(x) as c(key, value)", "c",
       "table-function alias"},
      {PG, "select f.flag from db.raw.t u cross join lateral (select u.a as flag) f", "f",
       "lateral subquery alias"},
      {PG, "select f.flag from db.raw.t u cross join lateral (select u.a as flag) f", "u",
       "table alias"},
      {SF, "select x.flag from db.raw.t u, lateral (select u.a as flag) x", "x",
       "lateral subquery alias"},
      {TS, "select x.flag from db.raw.t u cross apply (select u.a as flag) x", "x",
       "lateral subquery alias"},
      {TS, "select x.flag from db.raw.t u outer apply (select top 1 u.a as flag) x", "x",
       "lateral subquery alias"},
      {RS, "select x as tag from db.raw.baskets as b, b.tag_list as x", "b.tag_list",
       "an earlier FROM item's column"},
      {RS, "select x as tag from db.raw.baskets as b, b.tag_list as x", "x", "table alias"},
      {BQ, "select tag from db.raw.baskets b, b.tag_list as tag", "b.tag_list",
       "an earlier FROM item's column"},
      {RS, "select e.a from db.raw.baskets as b, ext.e", "ext.e", nullptr},
      {PG, "select o.a from db.raw.t as raw, raw.other as o", "raw.other", nullptr},
      {PG, "select g from generate_series(1, 10) g", "generate_series(1, 10)",
       "no relation the owner's SQL names"},
      {PG, "select a from db.raw.t", "elsewhere", "no relation the owner's SQL names"},
      {PG, "select a from (", "elsewhere", "no relation (the owner's SQL does not parse)"},
  };
  for (const Case& c : cases) {
    Project p;
    p.dialect = c.dialect;
    p.relations = {{{"db", "s", "m0"}, true}, {{"db", "raw", "t"}, false}};
    p.compiled.emplace("m1", c.sql);
    Judge judge{p, {}};
    std::optional<std::string> shape = judge.shape_of("m1", c.table);
    EXPECT_EQ(shape.value_or("(a relation)"), c.shape ? c.shape : "(a relation)")
        << c.sql << " <- " << c.table;
  }

  // The column of a final source in a relation whose YAML lists its columns: a name the SQL gives
  // to something else is none of them.
  struct ColumnCase {
    DialectType dialect;
    const char* sql;
    const char* column;
    const char* shape;  // null: a column of the relation
  };
  const ColumnCase columns[] = {
      {PG, "select e->>'k' as v from db.raw.t d cross join lateral jsonb_array_elements(d.body) e",
       "e", "a column named by a table-function alias"},
      {PG, "select e->>'k' as v from db.raw.t d cross join lateral jsonb_array_elements(d.body) e",
       "body", nullptr},
      {SF, "select transform(arr, x -> upper(x)) as t2 from db.raw.t", "x",
       "a column named by a lambda parameter"},
      {PG, "select f.flag from db.raw.t u cross join lateral (select u.a as flag) f", "u",
       "a column named by a table alias"},
      {PG, "with a as (select * from db.raw.t) select a from a", "a", nullptr},
      {PG, "select q from db.raw.t", "q", nullptr},
  };
  for (const ColumnCase& c : columns) {
    Project p;
    p.dialect = c.dialect;
    p.relations = {{{"db", "raw", "t"}, false, {"a", "arr", "body"}}};
    p.compiled.emplace("m1", c.sql);
    Judge judge{p, {}};
    std::optional<std::string> shape = judge.column_shape_of("m1", "db.raw.t", c.column);
    EXPECT_EQ(shape.value_or("(a column)"), c.shape ? c.shape : "(a column)")
        << c.sql << " <- db.raw.t." << c.column;
  }
  // A relation whose columns no YAML lists (db.raw.u), or one the project does not hold
  // (ext.v), is judged alike: a name given inside the statement is no column of it.
  const ColumnCase unlisted[] = {
      {PG, "select app_num from db.raw.u f, json_array_elements(f.doc) with ordinality app_num(v, n)",
       "app_num", "a column named by a table-function alias"},
      {PG, "select app_num from db.raw.u f, json_array_elements(f.doc) with ordinality app_num(v, n)",
       "doc", nullptr},
      {PG, "select (select v from (select code_a as v) t) as w from db.raw.u", "t",
       "a column named by a derived-table alias"},
      {PG, "select (select v from (select code_a as v) t) as w from db.raw.u", "code_a", nullptr},
  };
  for (const ColumnCase& c : unlisted)
    for (const char* table : {"db.raw.u", "ext.v"}) {
      Project p;
      p.dialect = c.dialect;
      p.relations = {{{"db", "raw", "u"}, false, {}}};
      p.compiled.emplace("m1", c.sql);
      Judge judge{p, {}};
      std::optional<std::string> shape = judge.column_shape_of("m1", table, c.column);
      EXPECT_EQ(shape.value_or("(a column)"), c.shape ? c.shape : "(a column)")
          << c.sql << " <- " << table << "." << c.column;
    }
}

TEST(ColumnFinalSourcesCorpus, EveryFinalSourceIsARelationItsStatementReads) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;

  std::size_t sources = 0, literals = 0;
  std::vector<Failure> failures;
  for (const fs::path& dir : manifests) {
    const std::string name = dir.filename().string();
    auto manifest = mf::load_manifest(dir / "manifest.json");
    ASSERT_TRUE(manifest.ok()) << name;
    Project p = load_project(*manifest);
    if (p.model_ids.empty()) continue;
    const cl_test::UpstreamRun& run = cl_test::upstream_of_models(dir / "manifest.json",
                                                                  p.model_ids);
    ASSERT_TRUE(run.failure.empty()) << name << ": " << run.failure;
    const json::Value* records = &run.records;

    Judge judge{p, {}};

    for (const auto& rec : records->as_array()) {
      const std::string& model = rec.find("model")->as_string();
      for (const auto& col : rec.find("columns")->as_array()) {
        for (const auto& src : col.find("sources")->as_array()) {
          ++sources;
          const std::string& table = src.find("table")->as_string();
          if (table.empty()) {
            ++literals;
            continue;
          }
          std::string owner = model;
          if (const json::Value* path = src.find("model_path");
              path && path->is_array() && !path->as_array().empty())
            owner = path->as_array().back().as_array().front().as_string();
          std::optional<std::string> shape = judge.shape_of(owner, table);
          if (!shape) shape = judge.column_shape_of(owner, table, src.find("column")->as_string());
          if (!shape) continue;
          Failure f{name, model + "." + col.find("column")->as_string(), table,
                    src.find("column")->as_string(), owner, *shape, nullptr};
          f.known = known_for(f);
          failures.push_back(std::move(f));
        }
      }
    }
  }

  // TOVEK_SHOW_FAILURES=1 lists every failure.
  const bool all = std::getenv("TOVEK_SHOW_FAILURES") != nullptr;
  std::map<std::string, std::vector<const Failure*>> by_shape;
  std::set<const Known*> used;
  std::size_t unexplained = 0;
  for (const Failure& f : failures) {
    by_shape[f.shape].push_back(&f);
    if (f.known) used.insert(f.known);
    else ++unexplained;
  }
  std::printf("[final sources] %zu final sources (%zu literals), %zu not a relation the statement "
              "reads (%zu of them known)\n",
              sources, literals, failures.size(), failures.size() - unexplained);
  for (const auto& [shape, list] : by_shape) {
    std::size_t known = 0;
    for (const Failure* f : list) known += f->known != nullptr;
    std::printf("  %5zu  %s (known %zu)\n", list.size(), shape.c_str(), known);
    std::size_t shown = 0;
    for (const Failure* f : list)
      if (all || shown++ < 12)
        std::printf("      %s%s: %s <- %s.%s (statement of %s)\n", f->known ? "(known) " : "",
                    f->manifest.c_str(), f->column.c_str(), f->table.c_str(),
                    f->source_column.c_str(), f->owner.c_str());
  }
  for (const Known& k : kKnown)
    if (!used.count(&k))
      std::printf("known failure no longer seen: %s %s %s (%s)\n", k.manifest, k.column, k.table,
                  k.fault);
  std::size_t reported = 0;
  for (const Failure& f : failures)
    if (!f.known && reported++ < 20)
      ADD_FAILURE() << f.shape << ": " << f.manifest << ": " << f.column << " <- " << f.table
                    << "." << f.source_column << " (statement of " << f.owner << ")";
  EXPECT_EQ(unexplained, 0u) << "final sources that are no relation the statement reads";
}

}  // namespace final_sources
