// The output column names of a model read straight from its raw SQL, Jinja included, without
// rendering or parsing it: Jinja comments removed, other Jinja masked, the last top-level SELECT
// found, its list cut at top-level commas and one name derived from each item.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovek_core::extract {

// The text every Jinja block is replaced by before the columns are read.
inline constexpr std::string_view kJinjaMask = "__jinja__";

// Names in item order; equal names are all kept, letter case unchanged. Text that yields
// nothing (no top-level SELECT, no top-level FROM after it) gives an empty list. Never fails;
// safe to call from any thread.
std::vector<std::string> extract_select_columns(std::string_view sql);

}  // namespace tovek_core::extract
