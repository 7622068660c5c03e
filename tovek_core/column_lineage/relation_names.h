// The relations a column lineage result reaches: every table its columns come from and every
// model they flowed through. The MCP server keeps only the errors that name one of them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct ManifestNode;
struct ManifestSource;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

// The last dotted part, without its double quotes and backticks; a dot inside a quoted name is
// part of the name.
std::string last_relation_part(std::string_view table);

// The key under which a relation name compares as the dialect resolves it: its parts split at
// each dot outside quotes, each without its quotes, folded and joined by dots. In BigQuery one
// quoted name may hold several parts (`proj.ds.t`); BigQuery and ClickHouse compare names in
// their own case, the other dialects without it. Empty for an empty name.
std::string relation_key(std::string_view table, quilm_sql::dialects::DialectType dialect);

// The keys of every name that reads a node's relation: its identifier (the alias dbt gives it,
// and its name), alone and under its schema and database. ClickHouse names a relation by
// database and table alone, and dbt's schema is that database: a node's database part is no
// part of its name there.
std::vector<std::string> node_relation_keys(const manifest::ManifestNode& node,
                                            quilm_sql::dialects::DialectType dialect);
// The same for a source: its identifier (its name when it has none), as the warehouse names it.
std::vector<std::string> source_relation_keys(const manifest::ManifestSource& source,
                                              quilm_sql::dialects::DialectType dialect);

// Adds last_relation_part of every source table and every hop's model name, as stored.
void collect_lineage_relation_names(const ModelColumnLineage& lineage,
                                    std::set<std::string>& names);

}  // namespace tovek_core::column_lineage
