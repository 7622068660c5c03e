#include "tovek_core/column_lineage/lineage_schema.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "base/utf8.h"
#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/analysis/lineage_select.h"
#include "quilm_sql/analysis/lineage_sources.h"
#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/analysis/table_functions.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/child_walk.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/star_guard.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

namespace ex = quilm_sql::expressions;
using ex::Expression;
using ex::Kind;
using quilm_sql::analysis::OutputColumn;
using quilm_sql::lineage::ascii_lower;

// In the YAML's order: a star over the relation stands for its columns in their own order, and
// a set operation matches columns by position.
std::vector<std::string> manifest_columns(const manifest::ColumnMap& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const auto& [name, col] : columns) names.push_back(name);
  return names;
}

std::vector<OutputColumn> unknown_typed(const std::vector<std::string>& names) {
  std::vector<OutputColumn> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back({n, ex::DataType(ex::DataType_Unknown{})});
  return out;
}

constexpr std::string_view kSnapshotResource = "snapshot";
// The columns dbt adds to every snapshot's relation, beside those its SQL selects.
constexpr std::string_view kSnapshotMetaColumns[] = {"dbt_scd_id", "dbt_updated_at",
                                                     "dbt_valid_from", "dbt_valid_to"};

// A snapshot's relation has the columns its SQL selects and those dbt adds. Added only to
// columns that are known: with none known, the relation stays unregistered, which leaves every
// column of it open instead of only these.
std::vector<std::string> snapshot_columns(std::vector<std::string> names) {
  for (std::string_view meta : kSnapshotMetaColumns) {
    bool listed = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return quilm_sql::analysis::lowercase(n) == meta;
    });
    if (!listed) names.emplace_back(meta);
  }
  return names;
}

// The names of a node's relation without its database: schema and name, schema and alias.
std::vector<std::string> schema_qualified_names(const manifest::ManifestNode& node) {
  std::vector<std::string> names;
  if (!node.schema || node.schema->empty()) return names;
  names.push_back(*node.schema + "." + node.name);
  if (node.alias && !node.alias->empty() && *node.alias != node.name)
    names.push_back(*node.schema + "." + *node.alias);
  return names;
}

// The fields a relation's part is made of: a part is taken again only for a relation whose
// fields are these. Kept by value, so that a node at the address of another, in a manifest read
// later, is told apart.
auto identity_of(const manifest::ManifestNode& node) {
  return std::tie(node.name, node.alias, node.database, node.schema, node.resource_type);
}
auto identity_of(const manifest::ManifestSource& src) {
  return std::tie(src.name, src.source_name, src.identifier, src.database, src.schema);
}
template <class... T>
std::tuple<std::remove_cvref_t<T>...> kept_identity(const std::tuple<T...>& fields) {
  return fields;
}
using NodeIdentity =
    decltype(kept_identity(identity_of(std::declval<const manifest::ManifestNode&>())));
using SourceIdentity =
    decltype(kept_identity(identity_of(std::declval<const manifest::ManifestSource&>())));

// A relation's column names as the inputs of a schema hold them: the list a memo keeps for its
// life, viewed (a model's inputs name every relation it reads, and its inference and its trace
// make inputs of the same lists again), or a list made for these inputs.
using ColumnList = std::variant<const std::vector<std::string>*, std::vector<std::string>>;

const std::vector<std::string>& names_of(const ColumnList& list) {
  if (const auto* kept = std::get_if<const std::vector<std::string>*>(&list)) return **kept;
  return std::get<std::vector<std::string>>(list);
}

// A relation's share of the schemas that register it: the names it goes by and, for each list of
// its columns it was registered with, the schema's record of them. A relation is read by several
// models, each with a schema of its own (a model's inference and its trace may make one each),
// and registered the same way in every one: what it is registered as is made once, on each
// thread, for the command at hand. Only made of the relation's own fields and the column list,
// and taken again only where those are the same.
struct RelationPart {
  std::variant<std::monostate, NodeIdentity, SourceIdentity> identity;
  std::string primary;             // its full relation name, registered first
  std::vector<std::string> names;  // its other names, but a node's schema-qualified ones
  // A node's names without its database (schema_qualified_names), lower-cased beside; those
  // that are the primary name too are registered as that.
  std::vector<std::pair<std::string, std::string>> schema_names;
  struct Record {
    ColumnList columns;  // a list the command's memo keeps is viewed, not copied
    std::shared_ptr<const MappingSchema::TableColumns> record;
  };
  std::vector<Record> records;
};

template <class Relation>
bool same_relation(const RelationPart& part, const Relation& relation) {
  using Identity = decltype(kept_identity(identity_of(relation)));
  const auto* kept = std::get_if<Identity>(&part.identity);
  return kept && *kept == identity_of(relation);
}

// The parts made on this thread for one command, by the address of their relation. The command
// is told by its memo's serial as well as its address: the parts view lists that memo keeps, and
// a memo made later may stand where it stood.
struct RelationParts {
  const CommandMemo* command = nullptr;
  std::uint64_t serial = 0;
  std::unordered_map<const void*, RelationPart> parts;
};

RelationParts& relation_parts(const CommandMemo* command) {
  thread_local RelationParts parts;
  if (parts.command != command || parts.serial != command->serial()) {
    parts = RelationParts{};
    parts.command = command;
    parts.serial = command->serial();
  }
  return parts;
}

RelationPart make_part(const manifest::ManifestNode& node) {
  RelationPart part;
  part.primary = qualified_relation_name(node.database, node.schema, node.name);
  for (auto& relation : model_relation_names(node))
    if (relation != part.primary) part.names.push_back(std::move(relation));
  for (auto& relation : schema_qualified_names(node)) {
    std::string lowered = quilm_sql::analysis::lowercase(relation);
    part.schema_names.emplace_back(std::move(relation), std::move(lowered));
  }
  return part;
}

RelationPart make_part(const manifest::ManifestSource& src) {
  RelationPart part;
  const std::string& identifier = src.identifier ? *src.identifier : src.name;
  part.primary = qualified_relation_name(src.database, src.schema, identifier);
  std::string candidates[] = {
      src.schema ? *src.schema + "." + identifier : identifier,
      identifier,
      src.name,
      src.source_name + "." + src.name,
  };
  for (auto& c : candidates)
    if (c != part.primary) part.names.push_back(std::move(c));
  return part;
}

// The part of a relation (a node or a source), made when this thread has none of it yet for
// `command`; without a command, made afresh into `own`.
template <class Relation>
RelationPart& part_of(const Relation& relation, const CommandMemo* command,
                      std::optional<RelationPart>& own) {
  if (!command) return own.emplace(make_part(relation));
  RelationParts& all = relation_parts(command);
  auto found = all.parts.find(&relation);
  if (found != all.parts.end() && same_relation(found->second, relation)) return found->second;
  RelationPart part = make_part(relation);
  part.identity = kept_identity(identity_of(relation));
  return all.parts.insert_or_assign(&relation, std::move(part)).first->second;
}

// The schema's record of the relation's columns `columns` (registered as they are, or, for a
// snapshot, with its meta columns). A list the memo keeps is the same list wherever it is viewed.
const std::shared_ptr<const MappingSchema::TableColumns>& record_of(
    RelationPart& part, const MappingSchema& schema, const ColumnList& columns, bool snapshot) {
  const std::vector<std::string>& names = names_of(columns);
  for (const auto& [kept, record] : part.records) {
    const std::vector<std::string>& known = names_of(kept);
    if (&known == &names || known == names) return record;
  }
  auto record = snapshot ? schema.table_columns(unknown_typed(snapshot_columns(names)))
                         : schema.table_columns(unknown_typed(names));
  part.records.push_back({columns, std::move(record)});
  return part.records.back().record;
}

// Registers under every name the node's relation goes by; true when the first, its full
// relation name, was accepted. A name without the database (`s.m0` of `db.s.m0`, as BigQuery
// and ClickHouse projects write them) is registered unless it is in `shared`, the names that
// fit several of the relations registered. Every name holds the one record of the columns.
bool register_node(MappingSchema& schema, const manifest::ManifestNode& node,
                   const ColumnList& columns, const std::set<std::string>& shared,
                   const CommandMemo* command) {
  if (names_of(columns).empty()) return false;
  std::optional<RelationPart> own;
  RelationPart& part = part_of(node, command, own);
  const auto& record =
      record_of(part, schema, columns, node.resource_type == kSnapshotResource);
  bool ok = schema.add_table_columns(part.primary, record).ok();
  for (const auto& relation : part.names) (void)schema.add_table_columns(relation, record);
  for (const auto& [relation, lowered] : part.schema_names)
    if (relation != part.primary && !shared.count(lowered))
      (void)schema.add_table_columns(relation, record);
  return ok;
}

bool register_source(MappingSchema& schema, const manifest::ManifestSource& src,
                     const ColumnList& columns, const CommandMemo* command) {
  if (names_of(columns).empty()) return false;
  std::optional<RelationPart> own;
  RelationPart& part = part_of(src, command, own);
  const auto& record = record_of(part, schema, columns, false);
  bool ok = schema.add_table_columns(part.primary, record).ok();
  for (const auto& relation : part.names) (void)schema.add_table_columns(relation, record);
  return ok;
}

std::vector<std::string> documented_columns(const manifest::ManifestSource& src) {
  return manifest_columns(src.columns);
}

using NodeList = std::vector<const manifest::ManifestNode*>;

// What a schema of a node's upstream relations is made of: each relation registered, in the
// order of registration, with its column names. Two schemas made of equal inputs are equal.
struct SchemaInputs {
  std::optional<DialectType> dialect;
  NodeList shared_names_of;  // the nodes whose schema-qualified names may be shared
  std::vector<const manifest::ManifestNode*> nodes;    // per entry: the node, or null
  std::vector<const manifest::ManifestSource*> sources;  // per entry: the source, or null
  std::vector<ColumnList> columns;
  // The command whose memo told the columns, whose schemas share what they register of each
  // relation; none for a schema made on its own.
  const CommandMemo* command = nullptr;
  // Equal names, wherever they are kept.
  bool operator==(const SchemaInputs& other) const {
    if (dialect != other.dialect || command != other.command ||
        shared_names_of != other.shared_names_of || nodes != other.nodes ||
        sources != other.sources || columns.size() != other.columns.size())
      return false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::vector<std::string>& a = names_of(columns[i]);
      const std::vector<std::string>& b = names_of(other.columns[i]);
      if (&a != &b && a != b) return false;
    }
    return true;
  }
};

// The inputs of the schema of a node's dependencies, and of the relations in `undeclared`,
// which it reads without listing them: the column functions are asked in registration order.
template <class NodeColumns, class SourceColumns = decltype(&documented_columns)>
SchemaInputs schema_inputs(const manifest::Manifest& m, const manifest::ManifestNode& node,
                           std::optional<DialectType> dialect, NodeColumns&& node_columns,
                           SourceColumns&& source_columns = &documented_columns,
                           const UndeclaredRelations& undeclared = {}) {
  SchemaInputs in;
  in.dialect = dialect;
  for (const auto& id : node.depends_on.nodes)
    if (const auto* up = m.nodes.find(id);
        up && std::find(in.shared_names_of.begin(), in.shared_names_of.end(), up) ==
                  in.shared_names_of.end())
      in.shared_names_of.push_back(up);
  in.shared_names_of.insert(in.shared_names_of.end(), undeclared.nodes.begin(),
                            undeclared.nodes.end());
  auto add_node = [&](const manifest::ManifestNode* up) {
    in.nodes.push_back(up);
    in.sources.push_back(nullptr);
    in.columns.push_back(node_columns(*up));
  };
  auto add_source = [&](const manifest::ManifestSource* src) {
    in.nodes.push_back(nullptr);
    in.sources.push_back(src);
    in.columns.push_back(source_columns(*src));
  };
  for (const auto& id : node.depends_on.nodes) {
    if (const auto* up = m.nodes.find(id)) add_node(up);
    else if (const auto* src = m.sources.find(id)) add_source(src);
  }
  for (const auto* up : undeclared.nodes) add_node(up);
  for (const auto* src : undeclared.sources) add_source(src);
  return in;
}

SchemaInputs with_command(const CommandMemo* memo, SchemaInputs in) {
  in.command = memo;
  return in;
}

std::unique_ptr<MappingSchema> schema_of(const SchemaInputs& in) {
  auto schema = std::make_unique<MappingSchema>();
  schema->set_catalog_default_schema(quilm_sql::analysis::catalog_default_schema(in.dialect));
  std::set<std::string> seen, shared;
  for (const auto* up : in.shared_names_of) {
    std::optional<RelationPart> own;
    for (const auto& [relation, lowered] : part_of(*up, in.command, own).schema_names)
      if (!seen.insert(lowered).second) shared.insert(lowered);
  }
  bool registered = false;
  for (std::size_t i = 0; i < in.columns.size(); ++i)
    registered =
        (in.nodes[i]
             ? register_node(*schema, *in.nodes[i], in.columns[i], shared, in.command)
             : register_source(*schema, *in.sources[i], in.columns[i], in.command)) ||
        registered;
  if (!registered) return nullptr;
  return schema;
}

template <class... Args>
std::unique_ptr<MappingSchema> build_schema(Args&&... args) {
  return schema_of(schema_inputs(std::forward<Args>(args)...));
}

// Snowflake's TABLE(...) around a table function call.
constexpr std::string_view kTableCall = "table";
constexpr std::string_view kCallText = "{}(...)";
constexpr std::string_view kQuotedName = "'{}'";
constexpr std::string_view kUnaliasedDerivedTable = "a derived table without an alias";
// The table functions the parser reads into a node of their own, by the name they are written.
constexpr std::pair<Kind, std::string_view> kTableFunctionKinds[] = {
    {Kind::Unnest, "unnest"},
    {Kind::Explode, "explode"},
    {Kind::ExplodeOuter, "explode_outer"},
    {Kind::GenerateSeries, "generate_series"},
    {Kind::ExplodingGenerateSeries, "generate_series"},
    {Kind::XMLTable, "xmltable"},
    {Kind::OpenJSON, "openjson"},
    {Kind::JSONTable, "json_table"},
};

// A relation's columns known in part end in "*": the star expansion leaves a star over it.
constexpr std::string_view kPartlyKnown = "*";

SchemaInputs marked_schema_inputs(const manifest::Manifest& m,
                                             const manifest::ManifestNode& node,
                                             CommandMemo& memo, const Expression* parsed) {
  return with_command(&memo, schema_inputs(
      m, node, memo.dialect(),
      [&](const manifest::ManifestNode& up) -> ColumnList {
        const KnownColumns& known = memo.upstream_columns(up);
        if (known.complete || known.names.empty()) return &known.names;
        std::vector<std::string> marked = known.names;
        marked.emplace_back(kPartlyKnown);
        return marked;
      },
      [](const manifest::ManifestSource& src) {
        std::vector<std::string> names = manifest_columns(src.columns);
        if (!names.empty()) names.emplace_back(kPartlyKnown);
        return names;
      },
      memo.undeclared_relations_read_by_stars(node, parsed)));
}

std::unique_ptr<MappingSchema> marked_schema(const manifest::Manifest& m,
                                             const manifest::ManifestNode& node,
                                             CommandMemo& memo, const Expression* parsed) {
  return schema_of(marked_schema_inputs(m, node, memo, parsed));
}

// The schema over which the stars of a model's SQL are spelled out into its output columns. A
// source is spelled out over its YAML columns but for those that the models reading this one
// fill in with a NULL through the macro that does so for the columns the table lacks, in the
// project's own models as in a package's.
SchemaInputs known_schema_inputs(const manifest::Manifest& m,
                                            const manifest::ManifestNode& node,
                                            DialectType dialect, CommandMemo& memo,
                                            const Expression* parsed) {
  return with_command(&memo, schema_inputs(
      m, node, dialect,
      [&](const manifest::ManifestNode& up) -> ColumnList {
        return &memo.upstream_columns(up).names;
      },
      [&](const manifest::ManifestSource& src) {
        std::vector<std::string> names = manifest_columns(src.columns);
        const std::set<std::string>& filled = memo.columns_readers_fill(node);
        if (filled.empty()) return names;
        std::erase_if(names, [&](const std::string& name) {
          return filled.count(fold_column_name(name, dialect)) > 0;
        });
        return names;
      },
      memo.undeclared_relations_read_by_stars(node, parsed)));
}

// The query that names a statement's output: a set operation's first branch.
// The query whose items name the statement's output: its SELECT, or a set operation's first
// branch, or a VALUES list.
const Expression* naming_query(const Expression& statement) {
  const Expression* query = &statement;
  for (;;) {
    if (query->is(Kind::Paren)) query = &query->as<ex::Paren>().this_;
    else if (query->is(Kind::Subquery)) query = &query->as<ex::Subquery>().this_;
    else if (query->is(Kind::Union)) query = &query->as<ex::Union>().left;
    else if (query->is(Kind::Intersect)) query = &query->as<ex::Intersect>().left;
    else if (query->is(Kind::Except)) query = &query->as<ex::Except>().left;
    else if (query->is(Kind::Annotated)) query = &query->as<ex::Annotated>().this_;
    else break;
  }
  return query->is(Kind::Select) || query->is(Kind::Values) ? query : nullptr;
}

const Expression* naming_select(const Expression& statement) {
  const Expression* query = naming_query(statement);
  return query && query->is(Kind::Select) ? query : nullptr;
}

// The statement with its stars spelled out over `schema`, in `storage`; the statement itself when
// it has none, which is most, and needs no copy.
const Expression& spelled_out(const Expression& statement,
                              const quilm_sql::analysis::Schema* schema, DialectType dialect,
                              std::optional<Expression>& storage,
                              std::vector<std::string>* learnt = nullptr,
                              std::optional<bool> has_stars = std::nullopt) {
  if (!(has_stars ? *has_stars : contains_star_to_spell(statement))) return statement;
  storage.emplace(statement);
  // The queries a star reads name their columns as the dialect does (a statement parsed as
  // parse_model_sql parses a model has them so already).
  quilm_sql::analysis::read_output_names(*storage, dialect);
  std::vector<std::string> names = quilm_sql::lineage::expand_stars_naming(*storage, schema, dialect);
  if (learnt) *learnt = std::move(names);
  return *storage;
}

// A star, or a struct's fields spread with `.*` that the expansion could not spell out: items
// whose names only the relation they read knows.
bool is_star_item(const Expression& item) {
  return quilm_sql::lineage::is_wildcard_item(item) ||
         quilm_sql::lineage::is_struct_spread_item(item);
}

bool reads_names_into_copy(const Expression& statement, DialectType dialect,
                           std::optional<std::vector<std::optional<std::string>>>* listed);
std::vector<std::string> select_columns(const Expression& statement,
                                        const quilm_sql::analysis::Schema* schema,
                                        DialectType dialect, std::optional<bool> has_stars,
                                        std::optional<Expression>* expansion, Expression* in_place);

// Whether the statement's stars, spelled out over the relations whose columns are completely
// known, leave none in its output, each of whose items has a name.
// `spelled`, when given, is the statement spelled out over `complete_only` already; `named`,
// when given, the number of names extract_select_columns_from_expr gives for it without a schema.

bool names_whole_output(const Expression& statement, const MappingSchema* complete_only,
                        DialectType dialect, std::optional<bool> has_stars,
                        const Expression* spelled = nullptr,
                        std::optional<std::size_t> named = std::nullopt) {
  std::optional<Expression> expanded;
  const Expression* root =
      spelled ? spelled
              : &spelled_out(statement, complete_only, dialect, expanded, nullptr, has_stars);
  const Expression* select = naming_select(*root);
  if (!select) return false;
  const auto& items = select->as<ex::Select>().expressions;
  for (const auto& item : items)
    if (is_star_item(quilm_sql::analysis::skip_annotated(item))) return false;
  if (named) return *named == items.size();
  const std::size_t count = items.size();
  // The copy spelled out here is this call's own: what stars are left in it are spelled out
  // where they stand, as extract_select_columns_from_expr would spell them in a copy of it.
  if (expanded && contains_star_to_spell(*expanded) &&
      !reads_names_into_copy(*expanded, dialect, nullptr))
    return select_columns(*expanded, nullptr, dialect, true, nullptr, &*expanded).size() == count;
  return extract_select_columns_from_expr(*root, nullptr, dialect).size() == count;
}

// The output name of one item of `select`'s list; none for a star and for an item the dialect
// gives no name.
std::optional<std::string> item_output_name(const Expression& wrapped, const ex::Select& select,
                                            DialectType dialect) {
  const Expression& item = quilm_sql::analysis::skip_annotated(wrapped);
  if (item.is(Kind::Alias)) return item.as<ex::Alias>().alias.name;
  return quilm_sql::analysis::unaliased_item_name(item, dialect,
                                                  quilm_sql::analysis::select_windows(select));
}

// A FROM item's table function call, as the column messages name it: a call reading stored data
// as the lineage names that relation (`read_parquet('x.parquet')`), another by its name; none for
// an item that is no call. A call under LATERAL, TABLE(...) or an alias is that call.
std::optional<std::string> table_function_call(const Expression& raw) {
  const Expression* e = &quilm_sql::lineage::skip_parens(raw);
  for (int unwrapped = 0; unwrapped < 4; ++unwrapped) {
    if (e->is(Kind::Alias)) e = &e->as<ex::Alias>().this_;
    else if (e->is(Kind::Lateral)) e = &e->as<ex::Lateral>().this_;
    else if (e->is(Kind::TableFromRows)) e = &e->as<ex::TableFromRows>().this_;
    else if (e->is(Kind::Function) && ascii_lower(e->as<ex::Function>().name) == kTableCall &&
             e->as<ex::Function>().args.size() == 1)
      e = &e->as<ex::Function>().args.front();
    else break;
    e = &quilm_sql::lineage::skip_parens(*e);
  }
  if (e->is(Kind::Function)) {
    if (auto relation = quilm_sql::lineage::stored_data_relation(*e)) return relation;
    return fmt::format(kCallText, e->as<ex::Function>().name);
  }
  for (const auto& [kind, name] : kTableFunctionKinds)
    if (e->is(kind)) return fmt::format(kCallText, name);
  return std::nullopt;
}

// The name a qualified star may use for a FROM item that is no table: its alias, else the name
// the item is known by, else a call's own name.
std::optional<std::string> item_reference_name(const Expression& raw) {
  const Expression& item = quilm_sql::lineage::skip_parens(raw);
  if (item.is(Kind::Alias)) return item.as<ex::Alias>().alias.name;
  if (auto name = quilm_sql::lineage::from_item_name(item)) return name;
  if (item.is(Kind::Function)) return item.as<ex::Function>().name;
  return std::nullopt;
}

// What the stars left in an expanded statement read and tovek cannot spell out, each list sorted
// and each entry once; with `relations_only`, only the relations the schema does not list.
void collect_star_reads(const Expression& expanded, const quilm_sql::analysis::Schema* schema,
                        bool relations_only, ColumnInferenceGap& out) {
  std::set<std::string> ctes;
  std::vector<const Expression*> selects;
  std::vector<const Expression*> stack{&expanded};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    const ex::Opt<ex::With>* with = nullptr;
    switch (e->kind()) {
      case Kind::Select: with = &e->as<ex::Select>().with; selects.push_back(e); break;
      case Kind::Union: with = &e->as<ex::Union>().with; break;
      case Kind::Intersect: with = &e->as<ex::Intersect>().with; break;
      case Kind::Except: with = &e->as<ex::Except>().with; break;
      default: break;
    }
    if (with && *with)
      for (const auto& cte : (*with)->ctes) ctes.insert(ascii_lower(cte.alias.name));
    quilm_sql::walk::append_children(*e, stack);
  }
  std::set<std::string> relations, functions, derived;
  for (const Expression* e : selects) {
    const auto& select = e->as<ex::Select>();
    std::vector<const Expression*> items;
    if (select.from)
      for (const auto& item : select.from->expressions) items.push_back(&item);
    for (const auto& join : select.joins) items.push_back(&join.this_);
    for (const auto& projection : select.expressions) {
      if (!is_star_item(projection)) continue;
      std::optional<std::string> qualifier;
      if (projection.is(Kind::Star) && projection.as<ex::Star>().table)
        qualifier = ascii_lower(projection.as<ex::Star>().table->name);
      if (projection.is(Kind::Column) && projection.as<ex::Column>().table)
        qualifier = ascii_lower(projection.as<ex::Column>().table->name);
      for (const Expression* item : items) {
        if (!item->is(Kind::Table)) {
          if (relations_only) continue;
          std::optional<std::string> name = item_reference_name(*item);
          if (qualifier && (!name || ascii_lower(*name) != *qualifier)) continue;
          // A function of the table of them names its columns: no reason the star stays.
          if (quilm_sql::analysis::table_function_columns(*item)) continue;
          if (auto call = table_function_call(*item)) functions.insert(std::move(*call));
          else if (quilm_sql::lineage::is_unaliased_derived_table(*item))
            derived.insert(std::string(kUnaliasedDerivedTable));
          else if (name) derived.insert(fmt::format(kQuotedName, *name));
          continue;
        }
        const auto& table = item->as<ex::TableRef>();
        std::string name = ascii_lower(table.name.name);
        std::string alias = table.alias ? ascii_lower(table.alias->name) : name;
        if (qualifier && *qualifier != alias && *qualifier != name) continue;
        if (!table.schema && ctes.count(name)) {
          if (!relations_only) derived.insert(fmt::format(kQuotedName, table.name.name));
          continue;
        }
        std::string path = table_path(table);
        if (schema) {
          auto columns = schema->column_names(path);
          if (columns.ok() && !columns->empty()) continue;
        }
        relations.insert(std::move(path));
      }
      // A lateral view without a column list makes columns only its call knows.
      if (relations_only) continue;
      for (const auto& view : select.lateral_views) {
        if (!view.column_aliases.empty()) continue;
        std::optional<std::string> name = quilm_sql::lineage::from_item_name(view);
        if (qualifier && (!name || ascii_lower(*name) != *qualifier)) continue;
        if (auto call = table_function_call(view.this_)) functions.insert(std::move(*call));
      }
    }
  }
  out.relations.assign(relations.begin(), relations.end());
  out.table_functions.assign(functions.begin(), functions.end());
  out.derived.assign(derived.begin(), derived.end());
}

// The output name of each item of `select`'s list, in order (item_output_name's).
using ItemNames = std::vector<std::optional<std::string>>;

// Whether two of the names are one once lower-cased.
bool repeats_a_name(const ItemNames& names) {
  // Asked of every DuckDB model, whose lists are short and ASCII: each pair compared in place,
  // with no lower-cased copy made; only other names are lower-cased and sorted side by side.
  constexpr std::size_t kComparedInPlace = 64;
  bool ascii = names.size() <= kComparedInPlace;
  for (std::size_t i = 0; ascii && i < names.size(); ++i)
    ascii = !names[i] || base::is_ascii(*names[i]);
  if (ascii) {
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; names[i] && j < names.size(); ++j)
        if (names[j] && quilm_sql::analysis::ascii_iequals(*names[i], *names[j])) return true;
    return false;
  }
  std::vector<std::string> seen;
  seen.reserve(names.size());
  for (const auto& name : names)
    if (name) seen.push_back(quilm_sql::analysis::lowercase(*name));
  std::sort(seen.begin(), seen.end());
  return std::adjacent_find(seen.begin(), seen.end()) != seen.end();
}

// Whether the select list that names the statement's output, stars aside, gives two items one
// name, which DuckDB reads as two columns. `listed`, when given, receives the names of the list's
// items when it has one.
bool names_an_item_twice(const Expression& statement, DialectType dialect,
                         std::optional<ItemNames>* listed = nullptr) {
  const Expression* select = naming_select(statement);
  if (!select) return false;
  const auto& query = select->as<ex::Select>();
  ItemNames names;
  names.reserve(query.expressions.size());
  for (const auto& item : query.expressions) names.push_back(item_output_name(item, query, dialect));
  const bool repeated = repeats_a_name(names);
  if (listed) *listed = std::move(names);
  return repeated;
}

// Whether the query that names the statement's output stands under a set operation BY NAME
// that is not paired by position yet.
bool named_by_unpaired_set_operation(const Expression& statement) {
  const Expression* query = &statement;
  for (;;) {
    if (query->is(Kind::Paren)) query = &query->as<ex::Paren>().this_;
    else if (query->is(Kind::Subquery)) query = &query->as<ex::Subquery>().this_;
    else if (query->is(Kind::Annotated)) query = &query->as<ex::Annotated>().this_;
    else if (const auto* u = query->get_if<ex::Union>()) {
      if (u->by_name) return true;
      query = &u->left;
    } else if (const auto* i = query->get_if<ex::Intersect>()) {
      if (i->by_name) return true;
      query = &i->left;
    } else if (const auto* x = query->get_if<ex::Except>()) {
      if (x->by_name) return true;
      query = &x->left;
    } else {
      return false;
    }
  }
}

}  // namespace

namespace {

// Whether select_columns reads the names the dialect gives into a copy of the statement before
// it spells the stars out: a statement not parsed as column lineage reads a model
// (parse_model_sql) lacks those of a set operation BY NAME, and DuckDB's of an item named twice
// and of a PIVOT.
// `listed`, when given, receives the names of the items of the statement's naming select when
// they were read to tell.
bool reads_names_into_copy(const Expression& statement, DialectType dialect,
                           std::optional<ItemNames>* listed = nullptr) {
  return named_by_unpaired_set_operation(statement) ||
         (dialect == DialectType::DuckDB &&
          (names_an_item_twice(statement, dialect, listed) ||
           quilm_sql::analysis::is_pivot_statement(quilm_sql::analysis::skip_annotated(statement))));
}

// extract_select_columns_from_expr, told whether the statement has stars to spell out when the
// caller knows.
// `expansion`, when given, receives the statement spelled out over `schema` when that was
// spelled out from the statement itself (and not from a copy with its output names read in).
// `in_place`, when given, is the statement itself, which has stars and reads no names into a
// copy (reads_names_into_copy): they are spelled out where it stands.
std::vector<std::string> select_columns(const Expression& statement,
                                        const quilm_sql::analysis::Schema* schema,
                                        DialectType dialect, std::optional<bool> has_stars,
                                        std::optional<Expression>* expansion = nullptr,
                                        Expression* in_place = nullptr) {
  // A statement not parsed as column lineage reads a model (parse_model_sql) gets the names its
  // dialect gives read in first.
  std::optional<Expression> read;
  const Expression* own = &statement;
  // The names of the statement's own items, read to tell whether it reads names into a copy:
  // they are its output's when nothing changes it.
  std::optional<ItemNames> own_names;
  if (!in_place && reads_names_into_copy(statement, dialect, &own_names)) {
    own_names.reset();
    read.emplace(statement);
    quilm_sql::analysis::read_output_names(*read, dialect);
    own = &*read;
    has_stars.reset();
  }
  std::optional<Expression> local;
  std::optional<Expression>& expanded = expansion && own == &statement ? *expansion : local;
  std::vector<std::string> names, learnt;
  const Expression* spelled = in_place;
  if (in_place) {
    quilm_sql::analysis::read_output_names(*in_place, dialect);
    learnt = quilm_sql::lineage::expand_stars_naming(*in_place, schema, dialect);
  } else {
    spelled = &spelled_out(*own, schema, dialect, expanded, &learnt, has_stars);
  }
  const Expression* query = naming_query(*spelled);
  if (!query) return names;
  if (query->is(Kind::Values)) {
    auto listed = quilm_sql::analysis::values_output_names(query->as<ex::Values>(), {}, dialect);
    return listed ? std::move(*listed) : names;
  }
  bool star_left = false;
  // ClickHouse names an item `x.y` whose x names no FROM item by the whole name.
  std::vector<std::string> from_names;
  if (dialect == DialectType::ClickHouse)
    quilm_sql::analysis::append_from_item_names(query->as<ex::Select>(), from_names);
  const auto& select = query->as<ex::Select>();
  // Read already when the statement is the one spelled out (no star changed it).
  if (spelled != &statement ||
      (own_names && own_names->size() != select.expressions.size()))
    own_names.reset();
  for (std::size_t i = 0; i < select.expressions.size(); ++i) {
    const Expression& wrapped = select.expressions[i];
    std::optional<std::string> name;
    if (own_names) {
      name = std::move((*own_names)[i]);
    } else {
      if (dialect == DialectType::ClickHouse)
        name = quilm_sql::analysis::clickhouse_dotted_name(wrapped, from_names);
      if (!name) name = item_output_name(wrapped, select, dialect);
    }
    if (name) names.push_back(std::move(*name));
    else star_left = star_left || is_star_item(quilm_sql::analysis::skip_annotated(wrapped));
  }
  if (!star_left) return names;
  // A star left over a derived table or a CTE known in part stands for the names known of it
  // too: the select list no longer spells them, the expansion learnt them.
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (auto& n : learnt)
    if (n != "*" && seen.insert(fold_column_name(n, dialect)).second) out.push_back(std::move(n));
  for (auto& n : names)
    if (seen.insert(fold_column_name(n, dialect)).second) out.push_back(std::move(n));
  return out;
}

}  // namespace

std::vector<std::string> extract_select_columns_from_expr(
    const Expression& statement, const quilm_sql::analysis::Schema* schema, DialectType dialect) {
  return select_columns(statement, schema, dialect, std::nullopt);
}

std::vector<std::string> infer_output_columns(std::string_view compiled_sql, DialectType dialect,
                                              const MappingSchema* schema,
                                              const Expression* parsed) {
  if (parsed) return extract_select_columns_from_expr(*parsed, schema, dialect);
  auto statement = parse_model_sql(compiled_sql, dialect);
  if (!statement.ok()) return {};
  return extract_select_columns_from_expr(*statement, schema, dialect);
}

namespace {

// Names folded as fold_column_name folds them, as views: of the name itself where folding changes
// nothing (nearly every name, written as its relation stores it), else of the folded text, kept
// here. The names viewed must stay where they are while the views are read.
class FoldedNames {
 public:
  explicit FoldedNames(std::size_t count) {
    keys_.reserve(count);
    folded_.reserve(count);  // never grown: the views of it stay put
  }
  void add(std::string_view name, DialectType dialect) {
    std::string buffer;
    std::string_view key = quilm_sql::analysis::normalized_view(name, dialect, false, true, buffer);
    if (key.data() == buffer.data()) {
      folded_.push_back(std::move(buffer));
      key = folded_.back();
    }
    keys_.push_back(key);
  }
  const std::vector<std::string_view>& keys() const { return keys_; }

 private:
  std::vector<std::string_view> keys_;
  std::vector<std::string> folded_;
};

}  // namespace

namespace {

// The union in its order, the SQL's names first where they are complete, with the SQL's own
// spellings moved into the places kept for them (`moved`: place in names, inferred name) once
// every look-up, which may view them, is done.
template <class AddDocumented, class AddInferred>
std::vector<std::string> united_in_order(
    bool inferred_complete, AddDocumented& add_documented, AddInferred& add_inferred,
    std::vector<std::string>& names,
    const std::vector<std::pair<std::size_t, std::size_t>>& moved,
    std::vector<std::string>& inferred) {
  if (inferred_complete) {
    add_inferred();
    add_documented();
  } else {
    add_documented();
    add_inferred();
  }
  for (const auto& [at, k] : moved) names[at] = std::move(inferred[k]);
  return std::move(names);
}

// unite_column_names of lists whose folded names are `documented_keys` and `inferred_keys`, each
// name's place in the union found by a look along them: a name's slot is its first equal among
// the YAML's names, else among the SQL's.
std::vector<std::string> unite_short_lists(const manifest::ColumnMap& documented,
                                           const std::vector<std::string_view>& documented_keys,
                                           std::vector<std::string> inferred,
                                           const std::vector<std::string_view>& inferred_keys,
                                           bool inferred_complete) {
  const std::size_t yaml_count = documented_keys.size();
  std::vector<const std::string*> yaml;
  yaml.reserve(yaml_count);
  for (const auto& [name, col] : documented) yaml.push_back(&name);
  auto first_of = [](const std::vector<std::string_view>& keys, std::size_t end,
                     std::string_view key) {
    return static_cast<std::size_t>(std::find(keys.begin(), keys.begin() + end, key) -
                                    keys.begin());
  };
  // Slots 0 .. yaml_count - 1 are the YAML's names, the others the SQL's, by place.
  std::vector<char> listed(yaml_count + inferred.size(), 0);
  std::vector<std::string> names;
  names.reserve(yaml_count + inferred.size());
  auto add_documented = [&] {
    for (std::size_t k = 0; k < yaml_count; ++k) {
      const std::size_t slot = first_of(documented_keys, k, documented_keys[k]);
      if (std::exchange(listed[slot], 1)) continue;
      names.push_back(*yaml[k]);
    }
  };
  // The SQL's own spellings are moved in once every look-up is done: the keys may view them.
  std::vector<std::pair<std::size_t, std::size_t>> moved;  // (place in names, inferred name)
  auto add_inferred = [&] {
    for (std::size_t k = 0; k < inferred.size(); ++k) {
      std::size_t slot = first_of(documented_keys, yaml_count, inferred_keys[k]);
      if (slot == yaml_count) slot = yaml_count + first_of(inferred_keys, k, inferred_keys[k]);
      if (std::exchange(listed[slot], 1)) continue;
      if (slot < yaml_count) {
        names.push_back(*yaml[slot]);
      } else {
        moved.emplace_back(names.size(), k);
        names.emplace_back();
      }
    }
  };
  return united_in_order(inferred_complete, add_documented, add_inferred, names, moved, inferred);
}

}  // namespace

std::vector<std::string> unite_column_names(const manifest::ColumnMap& documented,
                                            std::vector<std::string> inferred,
                                            bool inferred_complete, DialectType dialect) {
  // Every name folded once, and looked up by its folded form: a model's YAML often documents
  // scores of columns, which each list is checked against.
  FoldedNames inferred_keys(inferred.size());
  for (const auto& n : inferred) inferred_keys.add(n, dialect);
  // Most models of a project document no column: their names are the SQL's, each once, which a
  // short list tells by comparing its folded names pairwise, with no table made.
  constexpr std::size_t kComparedInPlace = 64;
  if (documented.empty() && inferred.size() <= kComparedInPlace) {
    const std::vector<std::string_view>& keys = inferred_keys.keys();
    bool repeated = false;
    for (std::size_t i = 1; i < keys.size() && !repeated; ++i)
      repeated = std::find(keys.begin(), keys.begin() + i, keys[i]) != keys.begin() + i;
    if (!repeated) return inferred;
  }
  FoldedNames documented_keys(documented.size());
  for (const auto& [name, col] : documented) documented_keys.add(name, dialect);
  // A model documents a dozen columns or so and its SQL names as many: lists that short find
  // each name's first equal by comparing the folded names along them, with no table made.
  constexpr std::size_t kUnitedInPlace = 48;
  if (documented.size() + inferred.size() <= kUnitedInPlace)
    return unite_short_lists(documented, documented_keys.keys(), std::move(inferred),
                             inferred_keys.keys(), inferred_complete);
  // One table of the folded names: the YAML's spelling of each (a name both give takes it
  // wherever the name stands: its first) and whether the name is listed already.
  struct Slot {
    const std::string* yaml = nullptr;
    bool listed = false;
  };
  std::unordered_map<std::string_view, Slot> slots;
  slots.reserve(documented.size() + inferred.size());
  std::vector<Slot*> documented_slots;
  documented_slots.reserve(documented.size());
  {
    std::size_t k = 0;
    for (const auto& [name, col] : documented) {
      Slot& slot = slots[documented_keys.keys()[k++]];
      if (!slot.yaml) slot.yaml = &name;
      documented_slots.push_back(&slot);
    }
  }
  std::vector<std::string> names;
  names.reserve(documented.size() + inferred.size());
  auto add_documented = [&] {
    std::size_t k = 0;
    for (const auto& [name, col] : documented) {
      Slot& slot = *documented_slots[k++];
      if (slot.listed) continue;
      slot.listed = true;
      names.push_back(name);
    }
  };
  // The SQL's own spellings are moved in once every look-up is done: the table's keys may be
  // views of them.
  std::vector<std::pair<std::size_t, std::size_t>> moved;  // (place in names, inferred name)
  auto add_inferred = [&] {
    for (std::size_t k = 0; k < inferred.size(); ++k) {
      Slot& slot = slots[inferred_keys.keys()[k]];
      if (slot.listed) continue;
      slot.listed = true;
      if (slot.yaml) {
        names.push_back(*slot.yaml);
      } else {
        moved.emplace_back(names.size(), k);
        names.emplace_back();
      }
    }
  };
  return united_in_order(inferred_complete, add_documented, add_inferred, names, moved, inferred);
}

std::unique_ptr<MappingSchema> build_manifest_column_schema(const manifest::Manifest& manifest,
                                                            const manifest::ManifestNode& node) {
  return build_schema(manifest, node, std::nullopt, [](const manifest::ManifestNode& up) {
    return manifest_columns(up.columns);
  });
}

namespace {

struct KeptModelText {
  const manifest::ManifestNode* node = nullptr;
  std::string sql;
  std::uint64_t stamp = 0;
};

KeptModelText& kept_model_text() {
  thread_local KeptModelText kept;
  return kept;
}

}  // namespace

std::uint64_t stamp_kept_model_text(const manifest::ManifestNode& node) {
  KeptModelText& kept = kept_model_text();
  if (!node.compiled_code) return 0;
  if (kept.stamp != 0 && kept.node == &node && kept.sql == *node.compiled_code) return kept.stamp;
  kept.node = &node;
  // Assigned into the thread's own buffer: most texts fit where the one before stood.
  kept.sql.assign(*node.compiled_code);
  return ++kept.stamp;
}

bool kept_model_text_is(std::uint64_t stamp, const manifest::ManifestNode& node) {
  const KeptModelText& kept = kept_model_text();
  return stamp != 0 && kept.stamp == stamp && kept.node == &node && node.compiled_code &&
         kept.sql == *node.compiled_code;
}

namespace {

SchemaInputs lineage_schema_inputs(const manifest::Manifest& manifest,
                                   const manifest::ManifestNode& node, DialectType dialect,
                                   CommandMemo& memo, const Expression* parsed) {
  return with_command(
      &memo, schema_inputs(
                 manifest, node, dialect,
                 [&](const manifest::ManifestNode& up) -> ColumnList {
                   return &memo.output_columns(up, nullptr);
                 },
                 &documented_columns, memo.undeclared_relations(node, parsed)));
}

// The schemas the inference spelled a model's stars out over, kept on this thread with what they
// were made of, for the preparation of its trace, which comes next: the lineage schema is most
// often made of the same as the known columns' schema (it differs only by the YAML columns of a
// source that readers fill in, and by the relations of a cycle of models), and then it is that
// schema; the star expansion schema is the one that told whether the output is complete. Keyed
// as the kept statement is.
struct KeptSchemas {
  const manifest::ManifestNode* node = nullptr;
  std::uint64_t memo = 0;  // its serial
  std::uint64_t text = 0;  // stamp_kept_model_text of the node
  bool stars = false;  // contains_star_to_spell of the statement the inference read
  bool starless = false;  // StatementStars::nothing_to_spell of it
  SchemaInputs known_inputs;
  std::unique_ptr<MappingSchema> known;
  bool known_taken = false;  // as the lineage schema
  bool has_marked = false;
  bool marked_is_known = false;  // made of the same inputs, so the known schema serves
  std::unique_ptr<MappingSchema> marked;
  // The statement the inference spelled out over the known schema, when that schema is the one
  // the trace spells its stars out over and the expansion made what the trace's would.
  std::optional<Expression> spelled;
};

// Whether the statement's stars, spelled out here over a schema for `memo`, are spelled out
// as the trace spells them over that schema: the trace spells out the stars of a statement with
// a WITH clause only, and reads a join in parentheses and ClickHouse's dotted names after that,
// the inference before. Only a statement with a WITH and neither of those is spelled alike.
// `scanned`: scan_stars of the statement.
bool spelled_alike(const StatementStars& scanned, DialectType dialect, const CommandMemo& memo) {
  return dialect == memo.dialect() && dialect != DialectType::ClickHouse &&
         scanned.with_and_no_joined_table();
}

KeptSchemas& kept_schemas() {
  thread_local KeptSchemas kept;
  return kept;
}

// Whether what this thread keeps came from the inference of `node` in `memo` over its SQL as it
// stands: kept schemas and kept relations alike.
template <class Kept>
bool kept_for(const Kept& kept, const manifest::ManifestNode& node, const CommandMemo& memo) {
  return kept.node == &node && kept.memo == memo.serial() && kept_model_text_is(kept.text, node);
}

}  // namespace

std::unique_ptr<MappingSchema> build_lineage_schema(const manifest::Manifest& manifest,
                                                    const manifest::ManifestNode& node,
                                                    DialectType dialect, CommandMemo* memo,
                                                    const Expression* parsed) {
  if (memo) return schema_of(lineage_schema_inputs(manifest, node, dialect, *memo, parsed));
  CommandMemo own(manifest, dialect);
  return build_lineage_schema(manifest, node, dialect, &own, parsed);
}

std::unique_ptr<MappingSchema> lineage_schema_for_trace(const manifest::Manifest& manifest,
                                                        const manifest::ManifestNode& node,
                                                        DialectType dialect, CommandMemo& memo,
                                                        const Expression* parsed) {
  SchemaInputs inputs = lineage_schema_inputs(manifest, node, dialect, memo, parsed);
  KeptSchemas& kept = kept_schemas();
  // Made of the same inputs, the kept schema is the one they would make (none when they
  // register nothing).
  if (kept_for(kept, node, memo) && !kept.known_taken && kept.known_inputs == inputs) {
    kept.known_taken = true;
    return std::move(kept.known);
  }
  return schema_of(inputs);
}

std::unique_ptr<MappingSchema> star_expansion_schema_for_trace(
    const manifest::Manifest& manifest, const manifest::ManifestNode& node, CommandMemo& memo,
    const Expression* parsed, const MappingSchema* lineage, const MappingSchema*& use) {
  KeptSchemas& kept = kept_schemas();
  std::unique_ptr<MappingSchema> owned;
  if (kept_for(kept, node, memo) && kept.has_marked) {
    if (!kept.marked_is_known) owned = std::move(kept.marked);
    else if (!kept.known_taken) owned = std::move(kept.known);
    use = kept.marked_is_known && kept.known_taken ? lineage : owned.get();
  } else {
    owned = marked_schema(manifest, node, memo, parsed);
    use = owned.get();
  }
  forget_kept_schemas();
  return owned;
}

std::optional<Expression> take_spelled_statement(const manifest::ManifestNode& node,
                                                 const CommandMemo& memo) {
  KeptSchemas& kept = kept_schemas();
  if (!kept_for(kept, node, memo) || !kept.spelled) return std::nullopt;
  std::optional<Expression> out = std::move(kept.spelled);
  kept.spelled.reset();
  return out;
}

std::optional<bool> kept_stars_to_spell(const manifest::ManifestNode& node,
                                        const CommandMemo& memo) {
  const KeptSchemas& kept = kept_schemas();
  if (!kept_for(kept, node, memo)) return std::nullopt;
  return kept.stars;
}

bool kept_holds_nothing_to_spell(const manifest::ManifestNode& node, const CommandMemo& memo) {
  const KeptSchemas& kept = kept_schemas();
  return kept_for(kept, node, memo) && kept.starless;
}

void forget_kept_schemas() {
  KeptSchemas& kept = kept_schemas();
  kept = KeptSchemas{};
}

namespace {

// relations_read of what a walk of the statement found it reads.
std::vector<std::string> relations_of(const StatementReads& reads) {
  // Every model's statement is walked once per command: the CTE names are views of the
  // statement's own, a handful, looked along rather than folded into a set.
  auto names_cte = [&](std::string_view name) {
    return std::any_of(reads.ctes.begin(), reads.ctes.end(), [&](std::string_view cte) {
      return quilm_sql::analysis::ascii_iequals(cte, name);
    });
  };
  std::vector<std::string> out;
  for (const Expression* e : reads.tables) {
    const auto& table = e->as<ex::TableRef>();
    if (!table.schema && !table.catalog && names_cte(table.name.name)) continue;
    std::string path = table_path(table);
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

// The relations the statement this thread's last inference read reads, found in the walk that
// told its stars, for the look-up of the relations the model reads undeclared, which its
// inference or its trace asks next. Keyed as the kept schemas are.
struct KeptRelations {
  const manifest::ManifestNode* node = nullptr;
  std::uint64_t memo = 0;  // its serial
  std::uint64_t text = 0;  // stamp_kept_model_text of the node
  std::vector<std::string> relations;
};

KeptRelations& kept_relations() {
  thread_local KeptRelations kept;
  return kept;
}

void keep_relations_read(const manifest::ManifestNode& node, const CommandMemo& memo,
                         std::vector<std::string> relations) {
  KeptRelations& kept = kept_relations();
  kept.node = &node;
  kept.memo = memo.serial();
  kept.text = stamp_kept_model_text(node);
  kept.relations = std::move(relations);
}

}  // namespace

KnownColumns infer_model_columns(const manifest::Manifest& manifest,
                                 const manifest::ManifestNode& node, DialectType dialect,
                                 CommandMemo& memo, const Expression* parsed) {
  std::optional<Expression> own;
  if (!parsed) {
    if (!node.compiled_code) return {};
    auto statement = parse_model_sql(*node.compiled_code, dialect);
    if (!statement.ok()) return {};
    own = std::move(*statement);
    parsed = &*own;
  }
  // An ephemeral model inlined as a CTE is read as its relation, as the trace reads it: what its
  // star reads is in the ephemeral model's depends_on, not in this one's.
  bool as_parsed = own.has_value();
  // The statement parsed here is inlined where it stands and handed to the trace so, whose own
  // inlining then changes nothing; but for one with a WITH that names two CTEs alike, whose
  // trace reports the repeated name as written (inlining may drop it): that one the trace
  // parses again.
  bool inlined_own = false;
  if (inlines_ephemeral_models(*parsed, manifest, node)) {
    inlined_own = as_parsed && !quilm_sql::analysis::repeated_cte_name(*own);
    as_parsed = false;
    if (!own) own = *parsed;
    inline_ephemeral_models(*own, manifest, node);
    parsed = &*own;
  }
  // Only stars read the upstream columns: a model without one names its output by itself. Most
  // statements hold no star at all, which one walk of the whole tells, for the trace too, and
  // with it what the others need to know of their queries.
  StatementReads reads;
  const bool keeps = dialect == memo.dialect() && node.compiled_code;
  const StatementStars scanned = scan_stars(*parsed, keeps ? &reads : nullptr);
  if (keeps) keep_relations_read(node, memo, relations_of(reads));
  const bool starless = scanned.nothing_to_spell();
  const bool stars = !starless && contains_star_to_spell(*parsed);
  KnownColumns out;
  std::optional<SchemaInputs> known_inputs;
  std::unique_ptr<MappingSchema> known;
  if (stars) {
    known_inputs = known_schema_inputs(manifest, node, dialect, memo, parsed);
    known = schema_of(*known_inputs);
  }
  // The statement parsed here, when the trace would spell its stars out as this does (over a
  // star expansion schema made of the same inputs as the known columns' one), is spelled out
  // where it stands and handed to the trace so: no copy of it is made, nor spelled out again.
  // So is one inlined here, which the trace's own inlining leaves as it is: the trace would
  // spell out a copy of it just so, and read that copy in its place.
  std::optional<SchemaInputs> marked_inputs;
  bool in_place = false;
  if (stars && (as_parsed || inlined_own) && spelled_alike(scanned, dialect, memo) &&
      !reads_names_into_copy(*parsed, dialect)) {
    marked_inputs = marked_schema_inputs(manifest, node, memo, parsed);
    in_place = *marked_inputs == *known_inputs;
  }
  std::optional<Expression> spelled;
  out.names = select_columns(*parsed, known.get(), dialect, stars, &spelled,
                             in_place ? &*own : nullptr);
  bool has_marked = false, marked_is_known = false;
  std::unique_ptr<MappingSchema> marked;
  if (!out.names.empty()) {
    // Over relations all of whose columns are known, the schema of the complete ones is the
    // known columns' schema, and the statement spelled out over it is the one just made.
    if (stars) {
      if (!marked_inputs) marked_inputs = marked_schema_inputs(manifest, node, memo, parsed);
      has_marked = true;
      marked_is_known = *marked_inputs == *known_inputs;
      if (!marked_is_known) marked = schema_of(*marked_inputs);
    }
    const Expression* expansion = in_place ? parsed : spelled ? &*spelled : nullptr;
    const Expression* whole = marked_is_known ? expansion : nullptr;
    // Without a star the names were just read off the statement itself, with no schema; and
    // over the statement spelled out they were just read off it too, once its stars were
    // spelled out: read again without a schema, it gives as many, unless it is one whose names
    // are read into a copy first. A star left in its output makes the answer no either way.
    std::optional<std::size_t> named;
    if (!stars || (whole && !reads_names_into_copy(*whole, dialect))) named = out.names.size();
    out.complete = names_whole_output(*parsed, marked_is_known ? known.get() : marked.get(),
                                      dialect, stars, whole, named);
  }
  if (dialect == memo.dialect()) {
    KeptSchemas& kept = kept_schemas();
    kept = KeptSchemas{};
    kept.node = &node;
    kept.memo = memo.serial();
    kept.text = stamp_kept_model_text(node);
    kept.stars = stars;
    kept.starless = starless;
  }
  if (stars && dialect == memo.dialect()) {
    KeptSchemas& kept = kept_schemas();
    kept.known_inputs = std::move(*known_inputs);
    kept.known = std::move(known);
    kept.has_marked = has_marked;
    kept.marked_is_known = marked_is_known;
    kept.marked = std::move(marked);
    // Not spelled out in place (`spelled` is the expansion of a copy): the statement scanned.
    if (marked_is_known && spelled && spelled_alike(scanned, dialect, memo))
      kept.spelled = std::move(spelled);
  }
  // A statement spelled out in place without a name to show for it is not the trace's: that
  // parses the SQL again.
  if (in_place && out.names.empty()) return out;
  // Inlined, it is the trace's only when it names columns: a model without any is reported with
  // what its SQL as written tells.
  if (as_parsed)
    keep_parsed_model_sql(node, dialect, std::move(*own), in_place ? &memo : nullptr,
                          keeps && !reads.repeated_cte);
  else if (inlined_own && !out.names.empty())
    keep_parsed_model_sql(node, dialect, std::move(*own), in_place ? &memo : nullptr, true);
  return out;
}

std::unique_ptr<MappingSchema> build_star_expansion_schema(const manifest::Manifest& manifest,
                                                           const manifest::ManifestNode& node,
                                                           CommandMemo& memo,
                                                           const Expression* parsed) {
  return marked_schema(manifest, node, memo, parsed);
}

bool upstream_columns_complete(const manifest::Manifest& manifest,
                               const manifest::ManifestNode& node, CommandMemo& memo,
                               const Expression* parsed) {
  for (const auto& id : node.depends_on.nodes) {
    const auto* up = manifest.nodes.find(id);
    if (!up || !memo.upstream_columns(*up).complete) return false;
  }
  const UndeclaredRelations& undeclared = memo.undeclared_relations(node, parsed);
  // A source's YAML documents columns and never proves one missing, as a dependency's does not.
  if (!undeclared.sources.empty()) return false;
  for (const auto* up : undeclared.nodes)
    if (!memo.upstream_columns(*up).complete) return false;
  return true;
}

std::vector<std::string> relations_read(const Expression& statement) {
  StatementReads reads;
  (void)scan_stars(statement, &reads);
  return relations_of(reads);
}

std::vector<std::string> relations_read_of(const manifest::ManifestNode& node,
                                           const Expression& statement, const CommandMemo& memo) {
  KeptRelations& kept = kept_relations();
  if (kept_for(kept, node, memo)) {
    kept.node = nullptr;
    return std::move(kept.relations);
  }
  return relations_read(statement);
}

UnknownStarReads unknown_star_reads_in_place(Expression& statement,
                                             const quilm_sql::analysis::Schema* schema,
                                             DialectType dialect) {
  quilm_sql::lineage::expand_stars(statement, schema, dialect);
  ColumnInferenceGap reads;
  collect_star_reads(statement, schema, false, reads);
  return {std::move(reads.relations), std::move(reads.table_functions)};
}

ColumnInferenceGap column_inference_gap(const Expression& statement,
                                        const quilm_sql::analysis::Schema* schema,
                                        DialectType dialect) {
  ColumnInferenceGap gap;
  if (!naming_select(statement)) {
    const Expression* query = &statement;
    while (query->is(Kind::Annotated)) query = &query->as<ex::Annotated>().this_;
    gap.statement_kind = std::string(query->variant_name());
    return gap;
  }
  Expression copy = statement;
  quilm_sql::lineage::expand_stars(copy, schema, dialect);
  collect_star_reads(copy, schema, false, gap);
  if (const Expression* select = naming_select(copy)) {
    const auto& items = select->as<ex::Select>().expressions;
    gap.empty_output = items.empty();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!is_star_item(quilm_sql::analysis::skip_annotated(items[i])) &&
          !item_output_name(items[i], select->as<ex::Select>(), dialect))
        gap.unnamed_items.push_back(i + 1);
  }
  return gap;
}

}  // namespace tovek_core::column_lineage
