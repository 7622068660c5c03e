// The fallback reading of a model whose Jinja does not render: regular expressions find the
// ref() and source() calls inside Jinja blocks and the first {{ config(...) }} block's
// materialized and tags settings in the raw text. No template engine, macros or vars take part.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "tovek_core/extract/records.h"

namespace tovek_core::extract {

// Never fails; text without matches gives an empty extraction. Duplicates are kept (the merge
// into the render's result drops those it already holds). Safe to call from any thread.
JinjaExtraction extract_by_regex(std::string_view model_sql);

// Byte ranges [start, end) of the quoted strings of a text, scanned left to right: a span opens
// at ' or ", a backslash steps over the next character, and the span closes just after the same
// quote (or runs to the end of the text).
std::vector<std::pair<std::size_t, std::size_t>> quoted_spans(std::string_view text);

}  // namespace tovek_core::extract
