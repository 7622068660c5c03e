// The JSON form of the extraction records and of the whole extraction cache file. Written
// compactly, keys in declaration order, absent optional texts as null. Read strictly: keys in any
// order, unknown keys skipped, a repeated or missing required key or a value of the wrong type
// makes the whole document unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tovek_core/extract/cache.h"
#include "tovek_core/extract/records.h"

namespace tovek_core::extract {

std::string extraction_to_json(const JinjaExtraction& extraction);
std::optional<JinjaExtraction> extraction_from_json(std::string_view text);

// Fails (with the reason) only when a text to be written is not valid UTF-8, which the file
// could not be read back with.
base::Result<std::string, std::string> serialize_extraction_cache_file(
    const ExtractionCacheFile& file);
// None when the bytes are not a readable cache file.
std::optional<ExtractionCacheFile> parse_extraction_cache_file(std::string_view text);

}  // namespace tovek_core::extract
