// The relations a column lineage result reaches: every table its columns come from and every
// model they flowed through. The MCP server keeps only the errors that name one of them.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "tovek_core/column_lineage/types.h"

namespace tovek_core::column_lineage {

// The last dotted part, without its double quotes and backticks; a dot inside a quoted name is
// part of the name.
std::string last_relation_part(std::string_view table);

// Adds last_relation_part of every source table and every hop's model name, as stored.
void collect_lineage_relation_names(const ModelColumnLineage& lineage,
                                    std::set<std::string>& names);

}  // namespace tovek_core::column_lineage
