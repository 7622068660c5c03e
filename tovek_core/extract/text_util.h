// Small text helpers shared by the extraction: Unicode whitespace on UTF-8 text, tolerant of
// bytes that are not valid UTF-8 (such a byte counts as one character that is not whitespace).
#pragma once

#include <string_view>

namespace tovek_core::extract {

// Whether the character starting at text[pos] is Unicode whitespace (the White_Space
// property); its length in bytes goes to `len` (1 for an invalid byte).
bool unicode_space_at(std::string_view text, std::size_t pos, std::size_t& len);

std::string_view trim_unicode(std::string_view text);

// The last run of non-whitespace characters; empty when there is none.
std::string_view last_word(std::string_view text);

// Removes every leading and trailing `c`.
std::string_view trim_char(std::string_view text, char c);

}  // namespace tovek_core::extract
