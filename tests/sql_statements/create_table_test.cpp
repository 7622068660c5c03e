// CREATE TABLE: column definitions and their option loop, column lists of other statements,
// constraints, the statement's forms and property clauses, per dialect; the failures the readers
// name; and the statements dbt and the TPC schemas emit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_statements/create_table_support.h"

namespace create_table_test {
namespace {

// Feeds short SQL fragments to single parser entry points, turns the records they build into
// compact one-line texts and compares those with tables of expected texts. The read_ helpers share
// one path: make a parser, call one reader, write the text, check that the tree survives a round
// trip, then append the token where reading stopped. A parse failure becomes an "error: ..." text,
// so it appears as a mismatch of its own row. The error table instead reads whole statements and
// also compares the position, and two tables call static text helpers of the parser.
constexpr std::string_view kConstraintNames[] = {
    "NotNull", "Null",     "Unique", "PrimaryKey",    "Default",        "Check",        "References",
    "Identity", "Collate", "Comment", "Tags",         "Computed",       "GeneratedRow", "Path"};
// Looked up by the numeric value of qe::ConstraintType, so the names must stay in the order of
// that enum. An enumerator added in the middle shifts the names after it, and one added at the end
// without a name here is read past the array.
constexpr std::string_view kOrderNames[] = {
    "NotNull", "Null", "PrimaryKey", "Unique", "Default", "AutoIncrement", "AutoRandom", "Collate",
    "Comment", "References", "Check", "GeneratedAsIdentity", "Tags", "ComputedColumn",
    "GeneratedAsRow", "OnUpdate", "Path", "Encode"};

std::string text_of(const qe::Expression& e) { return sql_of(e); }

// Writes the name of the constraint followed by its payload in parentheses. A constraint holds one
// alternative at a time, so at most one of the branches below adds text; NotNull, Null, Unique and
// PrimaryKey have no branch and print as the bare name.
std::string constraint_text(const qe::ColumnConstraint& c) {
  // The index of the held alternative picks the name, so kConstraintNames has to list the
  // alternatives in the order in which ColumnConstraint declares them.
  std::string out(kConstraintNames[c.index()]);
  if (const auto* d = c.get_if<qe::ColumnConstraint_Default>()) out += "(" + text_of(d->_0) + ")";
  if (const auto* k = c.get_if<qe::ColumnConstraint_Check>()) out += "(" + text_of(k->_0) + ")";
  if (const auto* p = c.get_if<qe::ColumnConstraint_Path>()) out += "(" + text_of(p->_0) + ")";
  if (const auto* m = c.get_if<qe::ColumnConstraint_Comment>()) out += "(" + m->_0 + ")";
  if (const auto* l = c.get_if<qe::ColumnConstraint_Collate>()) out += "(" + l->_0.name + ")";
  // Only the number of tags is written, so `TAG (t = 'x', u = 'y')` gives Tags(2) and a wrong key
  // or value would not show in this text.
  if (const auto* t = c.get_if<qe::ColumnConstraint_Tags>()) out += "(" + std::to_string(t->_0.expressions.size()) + ")";
  // Writes the target table, the first referenced column, the constraint name and whether FOREIGN
  // KEY was spelled out. `CONSTRAINT fk REFERENCES t (id)` becomes References(t id named fk), and
  // `FOREIGN KEY REFERENCES t` becomes References(t fk). Columns after the first are not written.
  if (const auto* r = c.get_if<qe::ColumnConstraint_References>()) {
    out += "(" + r->_0.table.name.name;
    if (!r->_0.columns.empty()) out += " " + r->_0.columns.front().name;
    if (r->_0.constraint_name) out += " named " + *r->_0.constraint_name;
    if (r->_0.has_foreign_key_keywords) out += " fk";
    out += ")";
  }
  // Options that are absent add nothing, and options without a line here leave no trace: `(CACHE
  // 20 MINVALUE 1)` prints as "(always min 1)", with the cache size read but not pinned.
  if (const auto* g = c.get_if<qe::ColumnConstraint_GeneratedAsIdentity>()) {
    out += g->_0.always ? "(always" : "(by default";
    if (g->_0.on_null) out += " on null";
    if (g->_0.start) out += " start " + text_of(*g->_0.start);
    if (g->_0.increment) out += " increment " + text_of(*g->_0.increment);
    if (g->_0.minvalue) out += " min " + text_of(*g->_0.minvalue);
    // Three states are kept apart: nothing is written when the option is absent, " cycle" when it
    // is true and " no cycle" when it is false.
    if (g->_0.cycle) out += *g->_0.cycle ? " cycle" : " no cycle";
    out += ")";
  }
  if (const auto* r = c.get_if<qe::ColumnConstraint_GeneratedAsRow>())
    out += std::string(r->_0.start ? "(start" : "(end") + (r->_0.hidden ? " hidden)" : ")");
  // The persistence word and the persisted flag are separate fields and both are written. STORED
  // therefore gives "STORED persisted", while VIRTUAL gives only "VIRTUAL". The type and NOT NULL
  // shown here belong to the computed constraint, not to the column that holds it.
  if (const auto* k = c.get_if<qe::ColumnConstraint_ComputedColumn>()) {
    out += "(" + text_of(k->_0.expression);
    if (k->_0.persistence_kind) out += " " + *k->_0.persistence_kind;
    if (k->_0.persisted) out += " persisted";
    if (k->_0.data_type) out += " " + quilm_sql::parser::data_type_to_sql(*k->_0.data_type);
    if (k->_0.not_null) out += " not null";
    out += ")";
  }
  return out;
}

// The fields of a column that the tables below pin, in declaration order.
std::string column_text(const qe::ColumnDef& c) {
  std::vector<std::string> parts;
  // The suffix "(q)" marks a quoted identifier, because the name itself is stored without its
  // quotes and would otherwise look the same as an unquoted one.
  parts.push_back(c.name.name + (c.name.quoted ? "(q)" : ""));
  // Three ways of lacking a type are told apart. `a,` sets no_type, `c PATH '$.a'` read as a field
  // has the Unknown type, and `a AS (b + 1)` has a type whose SQL text is empty, written as
  // "custom ''". The flag is tested first, so it wins over whatever data_type holds.
  if (c.no_type) {
    parts.push_back("no type");
  } else if (c.data_type.get_if<qe::DataType_Unknown>()) {
    parts.push_back("unknown");
  } else {
    // The type is written back from the record instead of being copied from the input, which is
    // why `UInt8` is expected as UINT8 in the tables.
    const std::string t = quilm_sql::parser::data_type_to_sql(c.data_type);
    parts.push_back(t.empty() ? "custom ''" : t);
  }
  // A column that says nothing about nulls prints nothing here, unlike an explicit NULL, which
  // prints "nullable". There is one field for both words, so `NULL NOT NULL` ends as "not null",
  // and only the order list still shows the two.
  if (c.nullable) parts.push_back(*c.nullable ? "nullable" : "not null");
  if (c.default_) parts.push_back("default " + text_of(*c.default_));
  if (c.primary_key) parts.push_back("pk");
  if (c.primary_key_order) parts.push_back(*c.primary_key_order == qe::SortDirection::Desc ? "desc" : "asc");
  if (c.unique) parts.push_back("unique");
  if (c.unique_nulls_not_distinct) parts.push_back("nulls not distinct");
  if (c.auto_increment) parts.push_back("auto");
  // A bit count that was not written prints as "-", which keeps it apart from zero. AUTO_RANDOM(5)
  // inside an executable comment gives auto_random(5,-,comment), and AUTO_RANDOM(5, 54) written
  // plainly gives auto_random(5,54).
  if (c.auto_random) {
    std::string a = "auto_random(";
    a += c.auto_random->shard_bits ? std::to_string(*c.auto_random->shard_bits) : "-";
    a += ",";
    a += c.auto_random->range_bits ? std::to_string(*c.auto_random->range_bits) : "-";
    a += c.auto_random->executable_comment ? ",comment)" : ")";
    parts.push_back(a);
  }
  // The bracketed list holds the constraint records, whereas the flags above are direct fields of
  // the column. The CREATE TABLE column reader stores NOT NULL in the field alone; the field
  // reader stores it in both places, so its rows show "not null" and [NotNull] together.
  std::vector<std::string> cs;
  for (const qe::ColumnConstraint& k : c.constraints) cs.push_back(constraint_text(k));
  if (!cs.empty()) parts.push_back("[" + join(cs) + "]");
  // The order list records options in the sequence they were read, repeats included: `DEFAULT 1
  // DEFAULT 2` keeps the value 2 but lists Default/Default.
  std::vector<std::string> order;
  for (qe::ConstraintType t : c.constraint_order) order.emplace_back(kOrderNames[static_cast<int>(t)]);
  if (!order.empty()) parts.push_back("order " + join(order, "/"));
  if (c.format) parts.push_back("format " + *c.format);
  if (c.title) parts.push_back("title " + *c.title);
  if (c.inline_length) parts.push_back("inline " + std::to_string(*c.inline_length));
  // A present but empty list differs from no list: a bare COMPRESS prints "compress 0", `COMPRESS
  // 'x'` prints "compress 1", and a column without the word prints nothing.
  if (c.compress) parts.push_back("compress " + std::to_string(c.compress->size()));
  if (c.character_set) parts.push_back("charset " + *c.character_set);
  if (c.uppercase) parts.push_back("uppercase");
  if (c.casespecific) parts.push_back(*c.casespecific ? "casespecific" : "not casespecific");
  if (c.auto_increment_start) parts.push_back("start " + text_of(*c.auto_increment_start));
  if (c.auto_increment_increment) parts.push_back("increment " + text_of(*c.auto_increment_increment));
  if (c.auto_increment_order) parts.push_back(*c.auto_increment_order ? "order" : "noorder");
  if (c.unsigned_) parts.push_back("unsigned");
  if (c.zerofill) parts.push_back("zerofill");
  if (c.on_update) parts.push_back("on update " + text_of(*c.on_update));
  if (c.visible) parts.push_back(*c.visible ? "visible" : "invisible");
  if (c.unique_constraint_name) parts.push_back("unique named " + *c.unique_constraint_name);
  if (c.not_null_constraint_name) parts.push_back("not null named " + *c.not_null_constraint_name);
  if (c.primary_key_constraint_name) parts.push_back("pk named " + *c.primary_key_constraint_name);
  if (c.check_constraint_name) parts.push_back("check named " + *c.check_constraint_name);
  if (c.encoding) parts.push_back("encode " + *c.encoding);
  if (c.codec) parts.push_back("codec " + *c.codec);
  // There are two levels of optional here. The outer one says that EPHEMERAL was written, the
  // inner one holds its expression, so the second dereference is valid only after the inner check.
  // `EPHEMERAL` alone and `EPHEMERAL 0 UInt8` give "ephemeral" and "ephemeral 0".
  if (c.ephemeral) parts.push_back(*c.ephemeral ? "ephemeral " + text_of(**c.ephemeral) : "ephemeral");
  if (c.materialized_expr) parts.push_back("materialized " + text_of(*c.materialized_expr));
  if (c.alias_expr) parts.push_back("alias " + text_of(*c.alias_expr));
  if (c.ttl_expr) parts.push_back("ttl " + text_of(*c.ttl_expr));
  if (c.not_for_replication) parts.push_back("not for replication");
  return join(parts, "; ");
}

// One column read by the CREATE TABLE column reader over `sql`, and the token it stopped at.
std::string read_column(std::string_view sql, DialectType dialect) {
  Parser p = parser_for(sql, dialect);
  // The readers report a syntax error by throwing ParseFailure. Catching it here turns the error
  // into the row's actual text, so the remaining rows of the table still run.
  try {
    qe::ColumnDef c = p.parse_column_options();
    // The text has to be taken before the next statement, which moves the column into an
    // expression node for the round trip.
    std::string out = column_text(c);
    expect_tree_round_trip(qe::Expression::make(qe::Kind::ColumnDef, std::move(c)), sql);
    // Naming the token where the reader stopped pins how much it consumed. Without this suffix, `a
    // INT FOREIGN x` would look like a clean read of `a INT`.
    if (!p.at_end()) out += " | at " + std::string(p.peek_text());
    return out;
  } catch (const ParseFailure& failure) {
    return "error: " + std::string(failure.error.message());
  }
}

// One row of input and expected text, shared by the column, field and constraint tables. The views
// point at string literals, so a row owns nothing and stays valid for the whole run.
struct ColumnCase {
  DialectType dialect;
  std::string_view sql;
  std::string_view expected;
};

// Covers the column reader that CREATE TABLE uses. Each row compares the whole text, so a field
// that is set without being expected fails the row just as a missing one does, provided
// column_text writes that field.
TEST(ColumnOptions, ReadsEachFormIntoItsField) {
  const DialectType G = DialectType::Generic;
  const DialectType CH = DialectType::ClickHouse;
  // Several rows come in pairs that show what decides a reading. `CHECK x > 0` without parentheses
  // is read for ClickHouse, while the generic dialect stops at x. UNSIGNED is taken directly after
  // the type but left over after NOT NULL. MATERIALIZED followed by VIEW is left unread, whereas
  // MATERIALIZED b + 1 becomes an expression. AUTO_RANDOM is an option for TiDB and a leftover
  // word for the generic dialect.
  const ColumnCase cases[] = {
      {G, "id INT NOT NULL DEFAULT 0 PRIMARY KEY", "id; INT; not null; default 0; pk; order NotNull/Default/PrimaryKey"},
      {G, "a INT NULL NOT NULL", "a; INT; not null; order Null/NotNull"},
      {G, "a INT PRIMARY KEY DESC", "a; INT; pk; desc; order PrimaryKey"},
      {G, "a INT CHECK x > 0", "a; INT | at x"},
      {CH, "a Int32 CHECK x > 0", "a; Int32; [Check(x > 0)]; order Check"},
      {G, "a INT CHECK (a > 0)", "a; INT; [Check(a > 0)]; order Check"},
      {G, "a INT CONSTRAINT c CHECK", "a; INT; order Check; check named c"},
      {G, "a INT CONSTRAINT c DEFAULT 1", "a; INT; default 1; order Default"},
      {G, "a INT CONSTRAINT u UNIQUE NULLS NOT DISTINCT", "a; INT; unique; nulls not distinct; order Unique; unique named u"},
      {G, "a INT CONSTRAINT pk PRIMARY KEY", "a; INT; pk; order PrimaryKey; pk named pk"},
      {G, "a INT CONSTRAINT nn NOT NULL", "a; INT; not null; order NotNull; not null named nn"},
      {G, "a INT CONSTRAINT fk REFERENCES t (id)", "a; INT; [References(t id named fk)]; order References"},
      {G, "a INT FOREIGN KEY REFERENCES t", "a; INT; [References(t fk)]; order References"},
      {G, "a INT FOREIGN x", "a; INT | at FOREIGN"},
      {G, "a,", "a; no type | at ,"},
      {G, "a)", "a; no type | at )"},
      {G, "a AS (b + 1) PERSISTED PRIMARY KEY", "a; custom ''; [Computed(b + 1 PERSISTED persisted)]; order ComputedColumn | at PRIMARY"},
      {G, "a AS x", "a; custom '' | at x"},
      // T-SQL writes a computed column's expression without parentheses too.
      {DialectType::TSQL, "a AS x + 1 PERSISTED NOT NULL", "a; custom ''; [Computed(x + 1 PERSISTED persisted not null)]; order ComputedColumn"},
      {DialectType::TSQL, "a AS f(b, c), d", "a; custom ''; [Computed(f(b, c))]; order ComputedColumn | at ,"},
      {DialectType::TSQL, "a AS (b) * 2", "a; custom ''; [Computed(b)]; order ComputedColumn | at *"},
      {CH, "d DEFAULT now()", "d; no type; default now(); order Default"},
      {CH, "n.x UInt8", "n.x; UINT8"},
      {G, "a INT UNSIGNED ZEROFILL", "a; INT; unsigned; zerofill"},
      {G, "a INT NOT NULL UNSIGNED", "a; INT; not null; order NotNull | at UNSIGNED"},
      {G, "a INT COMPRESS", "a; INT; compress 0"},
      {G, "a INT COMPRESS 'x'", "a; INT; compress 1"},
      {G, "a INT COMPRESS (1, 2)", "a; INT; compress 2"},
      {G, "a INT IDENTITY(1, 1) NOORDER", "a; INT; auto; order AutoIncrement; start 1; increment 1; noorder"},
      {G, "a INT AUTOINCREMENT START 5 INCREMENT 2 ORDER", "a; INT; auto; order AutoIncrement; start 5; increment 2; order"},
      {G, "a INT COLLATE x.\"Y\"", "a; INT; [Collate(x.\"Y\")]; order Collate"},
      {G, "a INT COMMENT 'c'", "a; INT; [Comment(c)]; order Comment"},
      {G, "a INT MATERIALIZED VIEW", "a; INT | at MATERIALIZED"},
      {G, "a INT MATERIALIZED b + 1", "a; INT; materialized b + 1"},
      {CH, "a EPHEMERAL", "a; no type; ephemeral"},
      {CH, "a EPHEMERAL 0 UInt8", "a; UINT8; ephemeral 0"},
      {G, "a INT DEFAULT 1 DEFAULT 2", "a; INT; default 2; order Default/Default"},
      {G, "a INT GENERATED ALWAYS AS IDENTITY", "a; INT; [Identity(always)]; order GeneratedAsIdentity"},
      {G, "a INT GENERATED BY DEFAULT ON NULL AS IDENTITY (START WITH 10 INCREMENT BY 5 NO CYCLE)",
       "a; INT; [Identity(by default on null start 10 increment 5 no cycle)]; order GeneratedAsIdentity"},
      {G, "a INT GENERATED ALWAYS AS IDENTITY (CACHE 20 MINVALUE 1)", "a; INT; [Identity(always min 1)]; order GeneratedAsIdentity"},
      {G, "a TIMESTAMP GENERATED ALWAYS AS ROW START HIDDEN", "a; TIMESTAMP; [GeneratedRow(start hidden)]; order GeneratedAsRow"},
      {G, "a TIMESTAMP GENERATED ALWAYS AS ROW END", "a; TIMESTAMP; [GeneratedRow(end)]; order GeneratedAsRow"},
      {G, "a INT GENERATED ALWAYS AS (b + c) STORED", "a; INT; [Computed(b + c STORED persisted)]; order ComputedColumn"},
      {G, "a INT GENERATED ALWAYS AS (b) VIRTUAL", "a; INT; [Computed(b VIRTUAL)]; order ComputedColumn"},
      {G, "a INT GENERATED BY DEFAULT AS foo", "a; INT; [Identity(by default)]; order GeneratedAsIdentity | at foo"},
      {G, "a AS (b * 2) PERSISTED INT NOT NULL", "a; custom ''; [Computed(b * 2 PERSISTED persisted INT not null)]; order ComputedColumn"},
      {G, "a AS (b) PERSISTED AUTO", "a; custom ''; [Computed(b PERSISTED persisted)]; order ComputedColumn"},
      {G, "a INT AS (b) STORED NOT NULL", "a; INT; not null; [Computed(b STORED persisted)]; order ComputedColumn/NotNull"},
      {G, "a INT ON UPDATE CURRENT_TIMESTAMP", "a; INT; order OnUpdate; on update CURRENT_TIMESTAMP()"},
      {G, "a INT INVISIBLE", "a; INT; invisible"},
      {G, "a VARCHAR(10) ENCODE zstd", "a; VARCHAR(10); order Encode; encode zstd"},
      {G, "a DATE FORMAT 'YYYY-MM-DD' TITLE 'Day'", "a; DATE; format YYYY-MM-DD; title Day"},
      {G, "a VARCHAR(10) CHARACTER SET latin UPPERCASE NOT CASESPECIFIC", "a; VARCHAR(10); charset latin; uppercase; not casespecific"},
      {G, "a INT NOT FOR REPLICATION", "a; INT; not for replication"},
      {G, "a INT TAG (t = 'x', u = 'y')", "a; INT; [Tags(2)]; order Tags"},
      {G, "a INT WITH TAG (t = 'x')", "a; INT; [Tags(1)]; order Tags"},
      {CH, "a String CODEC(Delta, ZSTD(1))", "a; String; codec Delta, ZSTD(1)"},
      {CH, "a UInt8 TTL d + 1 DEFAULT 0", "a; UINT8; default 0; order Default; ttl d + 1"},
      {G, "a INT DEFERRABLE NOT DEFERRABLE", "a; INT"},
      {DialectType::TiDB, "id BIGINT AUTO_RANDOM(5, 54)", "id; BIGINT; auto_random(5,54); order AutoRandom"},
      {DialectType::TiDB, "id BIGINT /*T![auto_rand] AUTO_RANDOM(5) */ PRIMARY KEY",
       "id; BIGINT; pk; auto_random(5,-,comment); order AutoRandom/PrimaryKey"},
      {G, "id BIGINT AUTO_RANDOM(5)", "id; BIGINT | at AUTO_RANDOM"},
  };
  // The expectation is not fatal, so one run reports all failing rows, each named by its SQL.
  for (const ColumnCase& c : cases) EXPECT_EQ(read_column(c.sql, c.dialect), c.expected) << c.sql;
}

// The column of view column lists and XMLTABLE, read by the field reader.
std::string read_field(std::string_view sql, DialectType dialect = DialectType::Generic) {
  // Follows the same path as read_column, but parse_field_def returns an optional expression
  // instead of a column record. An empty result is written as "nothing" and skips the round trip,
  // and the stopping token is still appended, as in "nothing | at INT".
  Parser p = parser_for(sql, dialect);
  try {
    std::optional<qe::Expression> e = p.parse_field_def();
    std::string out = e ? column_text(e->as<qe::ColumnDef>()) : "nothing";
    if (e) expect_tree_round_trip(*e, sql);
    if (!p.at_end()) out += " | at " + std::string(p.peek_text());
    return out;
  } catch (const ParseFailure& failure) {
    return "error: " + std::string(failure.error.message());
  }
}

// Covers the second column reader, which is stricter about some options and keeps less than the
// CREATE TABLE one. Changing either reader to match the other would break rows in one of the two
// tables.
TEST(FieldDefinitions, FoldConstraintsIntoTheColumn) {
  // Constraints land both in the column's fields and in its list, but the order list receives only
  // some of them: `NOT NULL DEFAULT 0` lists both constraints and orders NotNull alone.
  // `IDENTITY(1, 1) COMMENT 'x' COLLATE y` is consumed to the end and leaves just the name and
  // type. TTL is read for ClickHouse, while the generic dialect stops at the word.
  const ColumnCase cases[] = {
      {DialectType::Generic, "id INT FOR ORDINALITY NOT NULL", "id; INT | at NOT"},
      {DialectType::Generic, "c PATH '$.a'", "c; unknown; [Path('$.a')]; order Path"},
      {DialectType::Generic, "c INT NOT NULL DEFAULT 0", "c; INT; not null; default 0; [NotNull, Default(0)]; order NotNull"},
      {DialectType::Generic, "c INT NULL", "c; INT; nullable; [Null]; order Null"},
      {DialectType::Generic, "c INT PRIMARY KEY UNIQUE CHECK (c > 0)", "c; INT; pk; unique; [PrimaryKey, Unique, Check(c > 0)]"},
      {DialectType::Generic, "c INT UNIQUE NULLS NOT DISTINCT", "c; INT; unique; [Unique]"},
      {DialectType::Generic, "c INT AUTO_INCREMENT", "c; INT; auto"},
      {DialectType::Generic, "c INT IDENTITY(1, 1) COMMENT 'x' COLLATE y", "c; INT"},
      // The collation is the column's, not part of its type, and a field keeps none.
      {DialectType::Generic, "c TEXT COLLATE y NOT NULL", "c; TEXT; not null; [NotNull]; order NotNull"},
      {DialectType::Generic, "c INT DEFAULT 1 DEFAULT 2", "c; INT; default 2; [Default(1), Default(2)]"},
      {DialectType::Generic, "'x' INT", "nothing | at INT"},
      {DialectType::Generic, "c )", "c; unknown | at )"},
      {DialectType::Generic, "c INT CONSTRAINT k", "c; INT"},
      {DialectType::Generic, "c INT CHECK a > 0", "c; INT | at a"},
      {DialectType::Generic, "c INT GENERATED ALWAYS AS (a + 1)", "c; INT | at AS"},
      {DialectType::ClickHouse, "c UInt8 MATERIALIZED now()", "c; UINT8; materialized now()"},
      {DialectType::ClickHouse, "c UInt8 MATERIALIZED VIEW", "c; UINT8 | at MATERIALIZED"},
      {DialectType::ClickHouse, "c EPHEMERAL", "c; unknown; ephemeral"},
      {DialectType::ClickHouse, "c UInt8 EPHEMERAL CODEC(ZSTD(1))", "c; UINT8; codec ZSTD(1); ephemeral"},
      {DialectType::ClickHouse, "c UInt8 TTL d + 1 DEFAULT 0", "c; UINT8; default 0; [Default(0)]; ttl d + 1"},
      {DialectType::Generic, "c UInt8 TTL d + 1", "c; UINT8 | at TTL"},
  };
  for (const ColumnCase& c : cases) EXPECT_EQ(read_field(c.sql, c.dialect), c.expected) << c.sql;
}

// ===== Table constraints =====

std::string modifiers_text(const qe::ConstraintModifiers& m) {
  // Collects the modifiers in a fixed order, not in the order of the SQL, so two spellings that
  // differ only in sequence give the same text. The optional booleans print nothing when absent,
  // which keeps "not stated" apart from an explicit negative such as "not enforced".
  std::vector<std::string> parts;
  if (m.enforced) parts.push_back(*m.enforced ? "enforced" : "not enforced");
  if (m.deferrable) parts.push_back(*m.deferrable ? "deferrable" : "not deferrable");
  if (m.initially_deferred) parts.push_back(*m.initially_deferred ? "initially deferred" : "initially immediate");
  if (m.rely) parts.push_back("rely");
  if (m.norely) parts.push_back("norely");
  // The word "first" marks a USING clause that stood before the column list, a position the record
  // keeps in a flag of its own.
  if (m.using_) parts.push_back("using " + *m.using_ + (m.using_before_columns ? " first" : ""));
  if (m.comment) parts.push_back("comment " + *m.comment);
  if (m.visible) parts.push_back(*m.visible ? "visible" : "invisible");
  if (m.not_valid) parts.push_back("not valid");
  if (m.clustered) parts.push_back(*m.clustered);
  if (m.on_conflict) parts.push_back("on conflict " + *m.on_conflict);
  for (const auto& [k, v] : m.with_options) parts.push_back(k + "=" + v);
  if (m.on_filegroup) parts.push_back("on " + m.on_filegroup->name);
  // Without modifiers the result is empty, not "{}", so plain constraints keep short texts.
  // Otherwise the leading space joins the braces to what stands before them: `NOT ENFORCED RELY`
  // adds " {not enforced, rely}".
  return parts.empty() ? "" : " {" + join(parts) + "}";
}

// Writes an empty list as "()", which rows such as `PRIMARY KEY ()` rely on. A name may hold the
// text of a whole key part: for `(a DESC, b(5))` the two identifiers are named "a DESC" and
// "b(5)".
std::string names_text(const std::vector<qe::Identifier>& ids) {
  std::vector<std::string> names;
  for (const qe::Identifier& id : ids) names.push_back(id.name + (id.quoted ? "(q)" : ""));
  return "(" + join(names) + ")";
}

// Writes "-" when no action was given, so that an explicit NO ACTION stays distinct from silence.
// The names are picked by enum value and must follow the order of ReferentialAction.
std::string action_text(const qe::Opt<qe::ReferentialAction>& a) {
  static constexpr std::string_view kNames[] = {"CASCADE", "SET NULL", "SET DEFAULT", "RESTRICT", "NO ACTION"};
  return a ? std::string(kNames[static_cast<int>(*a)]) : "-";
}

// Tries the alternatives one after the other and returns from the one that is held. Where a kind
// has modifiers they come last, so the braces always close the constraint's own text.
std::string table_constraint_text(const qe::TableConstraint& c) {
  // Puts the separating space in front of the name, so an unnamed constraint leaves no gap of its
  // own.
  auto named = [](const qe::Opt<qe::Identifier>& n) { return n ? " " + n->name + (n->quoted ? "(q)" : "") : ""; };
  if (const auto* pk = c.get_if<qe::TableConstraint_PrimaryKey>()) {
    std::string out = "PrimaryKey" + named(pk->name) + " " + names_text(pk->columns);
    if (!pk->timeseries_columns.empty()) out += " timeseries " + names_text(pk->timeseries_columns);
    if (!pk->include_columns.empty()) out += " include " + names_text(pk->include_columns);
    if (pk->has_constraint_keyword) out += " constraint";
    return out + modifiers_text(pk->modifiers);
  }
  if (const auto* u = c.get_if<qe::TableConstraint_Unique>()) {
    std::string out = "Unique" + named(u->name) + " " + names_text(u->columns);
    // Marks a column that was written without parentheses: `UNIQUE c` gives "Unique (c) bare" and
    // `UNIQUE (c)` gives "Unique (c)", although both hold the same column list.
    if (!u->columns_parenthesized) out += " bare";
    if (u->nulls_not_distinct) out += " nulls not distinct";
    return out + modifiers_text(u->modifiers);
  }
  if (const auto* f = c.get_if<qe::TableConstraint_ForeignKey>()) {
    std::string out = "ForeignKey" + named(f->name) + " " + names_text(f->columns);
    // The actions live in two places. With REFERENCES they belong to the reference, and without it
    // they sit on the constraint itself, as in `FOREIGN KEY (a) ON DELETE CASCADE ON UPDATE SET
    // NULL`. Each branch reads the place that applies to its form.
    if (f->references) {
      out += " -> " + f->references->table.name.name + names_text(f->references->columns);
      out += " delete " + action_text(f->references->on_delete) + " update " + action_text(f->references->on_update);
      // Records that ON UPDATE was written before ON DELETE. The text prints delete before update
      // in either case, so this flag is the only sign of the source order.
      if (f->references->on_update_first) out += " update first";
      // The match type is written as its enum number, so MATCH SIMPLE appears as "match 2";
      // reordering that enum changes the expected text.
      if (f->references->match_type) out += " match " + std::to_string(static_cast<int>(*f->references->match_type));
    } else {
      out += " delete " + action_text(f->on_delete) + " update " + action_text(f->on_update);
    }
    return out + modifiers_text(f->modifiers);
  }
  if (const auto* k = c.get_if<qe::TableConstraint_Check>())
    return "Check" + named(k->name) + " " + text_of(k->expression) + modifiers_text(k->modifiers);
  if (const auto* a = c.get_if<qe::TableConstraint_Assume>()) return "Assume " + text_of(a->expression);
  if (const auto* d = c.get_if<qe::TableConstraint_Default>())
    return "Default" + named(d->name) + " " + text_of(d->expression) + " for " + d->column.name;
  if (const auto* i = c.get_if<qe::TableConstraint_Index>()) {
    std::string out = "Index" + named(i->name) + " " + names_text(i->columns);
    // Key parts that are more than plain names are counted here, and the column list then stays
    // empty. `UNIQUE KEY k (a, b)` gives "Index k (a, b)", while `UNIQUE KEY k (a(10))` gives
    // "Index k () parts 1".
    if (!i->key_parts.empty()) out += " parts " + std::to_string(i->key_parts.size());
    if (i->kind) out += " " + *i->kind;
    if (i->use_key_keyword) out += " key";
    if (i->expression) out += " expr " + text_of(*i->expression);
    if (i->index_type) out += " type " + text_of(*i->index_type);
    if (i->granularity) out += " granularity " + text_of(*i->granularity);
    return out + modifiers_text(i->modifiers);
  }
  if (const auto* p = c.get_if<qe::TableConstraint_Projection>()) return "Projection " + p->name.name + " " + text_of(p->expression);
  if (const auto* l = c.get_if<qe::TableConstraint_Like>()) {
    std::string out = "Like " + l->source.name.name;
    // LIKE options are written in the order they are held, each with its own INCLUDING or
    // EXCLUDING, so a repeated or reversed option stays visible.
    for (const auto& [action, word] : l->options)
      out += (action == qe::LikeOptionAction::Including ? " including " : " excluding ") + word;
    return out;
  }
  if (const auto* p = c.get_if<qe::TableConstraint_PeriodForSystemTime>())
    return "Period(" + p->start_col.name + ", " + p->end_col.name + ")";
  if (const auto* e = c.get_if<qe::TableConstraint_Exclude>()) {
    std::string out = "Exclude";
    if (e->using_) out += " using " + *e->using_;
    // Each element is an expression text with its operator. The expression is text rebuilt by the
    // reader, as `lower ( n ) WITH =` shows by becoming [lower(n) =].
    for (const qe::ExcludeElement& el : e->elements) out += " [" + el.expression + " " + el.operator_ + "]";
    return out;
  }
  if (const auto* t = c.get_if<qe::TableConstraint_Tags>()) return "Tags " + std::to_string(t->_0.expressions.size());
  if (const auto* d = c.get_if<qe::TableConstraint_InitiallyDeferred>())
    return d->deferred ? "InitiallyDeferred" : "InitiallyImmediate";
  // Reached only when no branch above matches, so a new kind of constraint shows up as "?" in a
  // failing row until it gets a branch.
  return "?";
}

// Reads one table constraint. A name passed in plays the part of one the caller has already read,
// and the reader then treats the words after the constraint keyword differently, as the two checks
// after the table show.
std::string read_constraint(std::string_view sql, DialectType dialect, std::optional<std::string> name = {}) {
  Parser p = parser_for(sql, dialect);
  try {
    std::optional<qe::Identifier> id;
    if (name) id = qe::make_identifier(*name);
    qe::TableConstraint constraint = p.parse_table_constraint(std::move(id));
    // The text is written first because the constraint is moved into the holder below and must not
    // be read after that.
    std::string out = table_constraint_text(constraint);
    // The round trip works on an expression, which a table constraint alone is not. A minimal
    // CreateTable named t carries it; the name matters only as something for the statement to
    // print.
    qe::CreateTable holder;
    holder.name.name = qe::make_identifier("t");
    holder.constraints.push_back(std::move(constraint));
    expect_tree_round_trip(qe::Expression::make(qe::Kind::CreateTable, std::move(holder)), sql);
    if (!p.at_end()) out += " | at " + std::string(p.peek_text());
    return out;
  } catch (const ParseFailure& failure) {
    return "error: " + std::string(failure.error.message());
  }
}

// Covers the constraint reader without a surrounding table, so a leftover token is visible
// directly instead of turning into an error about the closing parenthesis.
TEST(TableConstraints, ReadEveryFormPerDialect) {
  const DialectType G = DialectType::Generic;
  // The dialect decides some of the forms: ClickHouse accepts a key or a check without
  // parentheses, Databricks marks a column as TIMESERIES and lists it twice, once among the
  // columns and once apart, and MySQL takes a string as the key name, which then counts as quoted.
  // UNIQUE KEY becomes an Index record with kind UNIQUE, not a Unique constraint.
  const ColumnCase cases[] = {
      {G, "PRIMARY KEY ()", "PrimaryKey ()"},
      {G, "PRIMARY KEY (a DESC, b(5))", "PrimaryKey (a DESC, b(5))"},
      {G, "PRIMARY KEY pk (a) NOT ENFORCED RELY", "PrimaryKey pk (a) {not enforced, rely}"},
      {G, "PRIMARY KEY CLUSTERED (a) WITH (fillfactor = 70, pad_index = on) ON fg",
       "PrimaryKey (a) {CLUSTERED, fillfactor=70, pad_index=on, on fg}"},
      {G, "PRIMARY KEY (a) INCLUDE (b, c)", "PrimaryKey (a) include (b, c)"},
      {DialectType::MySQL, "PRIMARY KEY 'pk' (a)", "PrimaryKey pk(q) (a)"},
      {DialectType::Databricks, "PRIMARY KEY (a, ts TIMESERIES)", "PrimaryKey (a, ts) timeseries (ts)"},
      {DialectType::ClickHouse, "PRIMARY KEY id", "PrimaryKey (id)"},
      {DialectType::ClickHouse, "PRIMARY KEY (toDate(ts), id)", "PrimaryKey (toDate(ts), id)"},
      {G, "UNIQUE c", "Unique (c) bare"},
      {G, "UNIQUE (c)", "Unique (c)"},
      {G, "UNIQUE k (a)", "Unique k (a)"},
      {G, "UNIQUE NULLS NOT DISTINCT (a)", "Unique (a) nulls not distinct"},
      {G, "UNIQUE CLUSTERED (a)", "Unique (a) {CLUSTERED}"},
      {G, "UNIQUE KEY k (a) USING BTREE COMMENT 'x' INVISIBLE", "Index k (a) UNIQUE key {using BTREE, comment x, invisible}"},
      {DialectType::MySQL, "UNIQUE KEY k (a, b)", "Index k (a, b) UNIQUE key"},
      {DialectType::MySQL, "UNIQUE KEY k (a(10))", "Index k () parts 1 UNIQUE key"},
      {DialectType::MySQL, "UNIQUE KEY k (a DESC)", "Index k () parts 1 UNIQUE key"},
      {G, "FOREIGN KEY (a) ON DELETE CASCADE ON UPDATE SET NULL", "ForeignKey (a) delete CASCADE update SET NULL"},
      {G, "FOREIGN KEY (a) REFERENCES t (b) ON DELETE CASCADE", "ForeignKey (a) -> t(b) delete CASCADE update -"},
      {G, "FOREIGN KEY (a) REFERENCES t (id) ON UPDATE CASCADE ON DELETE RESTRICT",
       "ForeignKey (a) -> t(id) delete RESTRICT update CASCADE update first"},
      {G, "FOREIGN KEY (a) REFERENCES t MATCH SIMPLE ON DELETE NO ACTION", "ForeignKey (a) -> t() delete NO ACTION update - match 2"},
      {G, "FOREIGN KEY (a) REFERENCES t NOT DEFERRABLE INITIALLY DEFERRED",
       "ForeignKey (a) -> t() delete - update - {initially deferred}"},
      {G, "EXCLUDE USING gist (c WITH &&, lower ( n ) WITH =)", "Exclude using gist [c &&] [lower(n) =]"},
      {G, "CHECK (SELECT 1)", "Check SELECT ..."},
      {G, "CHECK (a > 0) NOT VALID", "Check a > 0 {not valid}"},
      {DialectType::ClickHouse, "CHECK x > 0", "Check x > 0"},
      {DialectType::ClickHouse, "ASSUME (a > 1)", "Assume a > 1"},
      {G, "DEFAULT 0 FOR c", "Default 0 for c"},
  };
  for (const ColumnCase& c : cases) EXPECT_EQ(read_constraint(c.sql, c.dialect), c.expected) << c.sql;
  // With a name passed, UNIQUE k (a) takes k as its single bare column and leaves (a).
  EXPECT_EQ(read_constraint("UNIQUE k (a)", G, "u"), "Unique u (k) bare | at (");
  // The passed name is recorded together with the flag printed as "constraint". In the table
  // above, `PRIMARY KEY pk (a)` also ends up with a name but without that flag, since there the
  // name follows the keyword.
  EXPECT_EQ(read_constraint("PRIMARY KEY (a)", G, "pk"), "PrimaryKey pk (a) constraint");
}

// The position counts from 1, and the column lies just past the end of the token concerned. For
// `CREATE TABLE t`, whose 14 characters end too early, that is 15; in `CREATE TABLE t (a INT,
// CHECK a > 0)` the `>` is character 32 and the column is 33.
struct ErrorCase {
  DialectType dialect;
  std::string_view sql;
  std::string_view message;
  std::size_t line;
  std::size_t column;
};

// Reads full statements through the dialect's parse entry, so it pins the message and place that a
// caller gets, not those of one reader in isolation.
TEST(CreateTableErrors, NameTheirMessageAndPlace) {
  const DialectType G = DialectType::Generic;
  const ErrorCase cases[] = {
      {G, "CREATE TABLE t (PRIMARY x)", "Expected PRIMARY KEY, UNIQUE, FOREIGN KEY, CHECK, or EXCLUDE", 1, 24},
      {G, "CREATE TABLE t (a INT, CHECK a > 0)", "Expected RParen, got Gt ('>') near [, CHECK a > 0)]", 1, 33},
      {G, "CREATE TABLE t (a INT REFERENCES u ON DELETE SET x)", "Expected CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION", 1, 49},
      {DialectType::MySQL, "CREATE TABLE t (a INT, KEY k (a(x)))", "Expected a numeric prefix length or a parenthesized index expression", 1, 34},
      {G, "CREATE TABLE t (INITIALLY LATER)", "Expected DEFERRED or IMMEDIATE after INITIALLY", 1, 32},
      {DialectType::ClickHouse, "CREATE TABLE t (a Int32, INDEX i) ENGINE = Memory", "Expected expression in ClickHouse INDEX definition", 1, 34},
      {G, "CREATE TABLE t (a INT) ON COMMIT DROP", "Expected PRESERVE ROWS or DELETE ROWS after ON COMMIT", 1, 38},
      {G, "CREATE TABLE t CLONE s VERSION AS OF", "Expected expression after VERSION AS OF", 1, 37},
      {DialectType::BigQuery, "CREATE EXTERNAL TABLE t WITH PARTITION x", "Expected COLUMNS after WITH PARTITION", 1, 41},
      {G, "CREATE TABLE p PARTITION OF t FOR VALUES x", "Expected IN, FROM, or WITH after FOR VALUES in PARTITION OF", 1, 43},
      {DialectType::Databricks, "CREATE TABLE t (a INT) CLUSTERED BY (a) INTO 4", "Expected BUCKETS after INTO <n>", 1, 47},
      {G, "CREATE TABLE t (a INT) WITH (SYSTEM_VERSIONING = MAYBE)", "Expected ON or OFF after SYSTEM_VERSIONING=", 1, 55},
      {DialectType::TiDB, "CREATE TABLE t (id BIGINT AUTO_RANDOM(-1))", "AUTO_RANDOM shard bits must be a non-negative integer", 1, 42},
      {DialectType::TiDB, "CREATE TABLE t (id BIGINT AUTO_RANDOM(5) /*T![auto_rand] AUTO_RANDOM(3) */)", "Duplicate AUTO_RANDOM column attribute", 1, 76},
      {DialectType::TiDB, "CREATE TABLE t (id BIGINT /*T![auto_rand] AUTO_RANDOM(3) x */)", "Unexpected tokens after AUTO_RANDOM", 1, 17},
      {G, "CREATE TABLE t (a INT GENERATED ALWAYS AS IDENTITY (START WITH 1", "Expected RParen, got end of input ('') near [START WITH 1]", 1, 65},
      {G, "CREATE TABLE t", "Expected LParen, got end of input ('') near [CREATE TABLE t]", 1, 15},
      {G, "CREATE TABLE t (a INT TAG ())", "Expected identifier, got \"RParen\"", 1, 29},
  };
  for (const ErrorCase& c : cases) {
    // A statement that parses without a failure leaves the error empty and the position at 0, 0,
    // so a row whose error disappears fails on all three checks.
    TableRead r = read_create_table(c.sql, c.dialect);
    EXPECT_EQ(r.error, c.message) << c.sql;
    EXPECT_EQ(r.line, c.line) << c.sql;
    EXPECT_EQ(r.column, c.column) << c.sql;
  }
}

}  // namespace
}  // namespace create_table_test

namespace create_table_test {
namespace {

// Checks the function that takes the options out of a TiDB executable comment. The same comment
// may be accepted in one context and refused in another, so most rows are about the pairing of
// option and place.
TEST(TidbExecutableComments, AcceptTheOptionsOfTheirPlace) {
  using Ctx = Parser::TidbOptionContext;
  struct Case {
    std::string_view comment;
    Ctx context;
    std::string_view expected;  // "-" for none
  };
  // The T must be a capital, while a feature tag may be [TTL] or [ttl]. A space before T is
  // allowed, but one inside the brackets is not, and a line comment is refused. An option has to
  // match as a whole word, so SHARD_ROW_ID_BITSX yields none. The result loses the comment marks,
  // the tag and the outer spaces but keeps inner spacing, as in "PRE_SPLIT_REGIONS = 2".
  const Case cases[] = {
      {"/*T! SHARD_ROW_ID_BITS=4 */", Ctx::Table, "SHARD_ROW_ID_BITS=4"},
      {"/*T! SHARD_ROW_ID_BITS=4 */", Ctx::Column, "-"},
      {"/* T! PRE_SPLIT_REGIONS = 2 */", Ctx::Table, "PRE_SPLIT_REGIONS = 2"},
      {"/*t! SHARD_ROW_ID_BITS=4 */", Ctx::Table, "-"},
      {"/*T!SHARD_ROW_ID_BITSX=4*/", Ctx::Table, "-"},
      {"/*T![auto_rand] AUTO_RANDOM(5) */", Ctx::Column, "AUTO_RANDOM(5)"},
      {"/*T![auto_rand] AUTO_RANDOM(5) */", Ctx::Table, "-"},
      {"/*T![TTL] TTL=created_at + INTERVAL 1 DAY */", Ctx::Table, "TTL=created_at + INTERVAL 1 DAY"},
      {"/*T![ttl] REMOVE TTL */", Ctx::Alter, "REMOVE TTL"},
      {"/*T![ttl] REMOVE TTL */", Ctx::Table, "-"},
      {"/*T![placement] PLACEMENT POLICY=p1 */", Ctx::Alter, "PLACEMENT POLICY=p1"},
      {"/*T![ placement] PLACEMENT POLICY=p1 */", Ctx::Table, "-"},
      {"/*T! FORCE */", Ctx::Alter, "FORCE"},
      {"/*T! FORCE */", Ctx::Table, "-"},
      {"/*T! AUTO_RANDOM_BASE=100 */", Ctx::Table, "AUTO_RANDOM_BASE=100"},
      {"-- T! SHARD_ROW_ID_BITS=4", Ctx::Table, "-"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = Parser::parse_tidb_comment_options(c.comment, c.context);
    // An empty optional is mapped to "-", which keeps a refused comment distinct from one accepted
    // with an empty text.
    EXPECT_EQ(got ? *got : std::string("-"), c.expected) << c.comment;
  }
}

// Pins a writer that handles names, literals and some calls and puts a question mark for the rest
// instead of failing.
TEST(ExpressionSqlText, WritesSimpleExpressionsAndQuestionMarksOtherwise) {
  struct Case {
    std::string_view expr;
    std::string_view expected;
  };
  // The question mark replaces only the part that cannot be written: `a + 1` alone gives "?", but
  // as an argument it gives "f(?)". A call is not enough by itself to be written out, since
  // `lower(a)` gives "?" while `f(a, 'x', 1)` comes back whole. Quotes around names are kept, so
  // "T".a stays distinct from T.a.
  const Case cases[] = {
      {"a", "a"}, {"\"A b\"", "\"A b\""}, {"t.a", "t.a"}, {"\"T\".a", "\"T\".a"},
      {"lower(a)", "?"}, {"f(a, 'x', 1)", "f(a, 'x', 1)"}, {"'it''s'", "'it's'"},
      {"TRUE", "TRUE"}, {"NULL", "NULL"}, {"a + 1", "?"}, {"f(a + 1)", "f(?)"},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.expr);
    EXPECT_EQ(Parser::expression_to_sql_text(p.parse_expression()), c.expected) << c.expr;
  }
}

}  // namespace
}  // namespace create_table_test

namespace create_table_test {
namespace {

// The constraints of a parenthesised column schema (view column lists and the like), and the
// texts the ClickHouse forms are kept as.
std::string read_schema(std::string_view sql, DialectType dialect = DialectType::Generic) {
  Parser p = parser_for(sql, dialect);
  try {
    // No table name is passed, so the schema's `this` is empty, as the `()` row shows with "this:
    // None".
    std::optional<qe::Expression> e = p.parse_column_list_schema(std::nullopt);
    // Uses the debug text instead of a summary written here, because the rows look at node kinds
    // and nested fields of the schema.
    std::string out = e ? qe::debug_text(*e) : "nothing";
    if (e) expect_tree_round_trip(*e, sql);
    if (!p.at_end()) out += " | at " + std::string(p.peek_text());
    return out;
  } catch (const ParseFailure& failure) {
    return "error: " + std::string(failure.error.message());
  }
}

// The debug text is long, so a row looks for one fragment of it and leaves the rest unpinned. Some
// statements appear twice to check two fragments of the same tree.
TEST(ColumnSchemas, ConstraintsAndComposedTexts) {
  struct Case {
    DialectType dialect;
    std::string_view sql;
    std::string_view contains;
  };
  // A fragment that includes the closing quote also pins where a kept text ends: for `INDEX idx a
  // TYPE minmax GRANULARITY 4` the text stops after minmax. `(SELECT 1)` is no column list, and
  // the reader returns nothing with the opening parenthesis still unread, so a caller can read a
  // query from there. `()` is different: it is a schema with no expressions.
  const Case cases[] = {
      {DialectType::Generic, "(CONSTRAINT pk PRIMARY KEY (a) NOT NULL)", "Constraint(Constraint { this: Identifier"},
      {DialectType::Generic, "(CONSTRAINT pk PRIMARY KEY (a) NOT NULL)", "NotNullColumnConstraint"},
      {DialectType::Generic, "(a INT, UNIQUE (a))", "UniqueColumnConstraint"},
      {DialectType::Generic, "(DEFAULT 0 FOR c)", "for_column: Some(Identifier { name: \"c\""},
      {DialectType::Generic, "(REFERENCES t (a) ON DELETE CASCADE ON UPDATE SET NULL MATCH FULL)",
       "options: [Identifier(Identifier { name: \"ON DELETE CASCADE\""},
      {DialectType::Generic, "(REFERENCES t (a) ON DELETE CASCADE ON UPDATE SET NULL MATCH FULL)", "\"MATCH FULL\""},
      {DialectType::ClickHouse, "(PRIMARY KEY id)", "Raw(Raw { sql: \"PRIMARY KEY id\" })"},
      {DialectType::ClickHouse, "(INDEX idx a TYPE minmax GRANULARITY 4)", "sql: \"INDEX idx a TYPE minmax\""},
      {DialectType::ClickHouse, "(INDEX idx a)", "sql: \"INDEX idx\""},
      {DialectType::ClickHouse, "(PROJECTION p (SELECT a ORDER BY b))", "sql: \"PROJECTION p (SELECT a ORDER BY b)\""},
      {DialectType::ClickHouse, "(PROJECTION p INDEX a TYPE minmax)", "sql: \"PROJECTION p INDEX a TYPE minmax\""},
      {DialectType::Generic, "(SELECT 1)", "nothing | at ("},
      {DialectType::Generic, "()", "Schema(Schema { this: None, expressions: [] })"},
  };
  for (const Case& c : cases) {
    const std::string got = read_schema(c.sql, c.dialect);
    // The full text is printed on failure, since a failed search alone would not tell what the
    // tree holds instead.
    EXPECT_NE(got.find(c.contains), std::string::npos) << c.sql << "\n  got: " << got;
  }
}

}  // namespace
}  // namespace create_table_test
