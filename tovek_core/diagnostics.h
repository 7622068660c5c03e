// Errors and warnings as people and programs read them, and the two process-wide flags that
// choose between the text and the JSON form and silence warnings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tovek_core/error.h"

namespace tovek_core {

struct Diagnostic {
  std::string what;
  std::optional<std::string> why;
  std::optional<std::string> hint;

  // Recognises the system's known messages (the outermost message only) to add why and hint.
  // An unrecognised failure with causes gets them as its why, outermost first, joined by ": ".
  static Diagnostic from_error(const Failure& error);
  static Diagnostic from_message(std::string_view message);
};

void set_error_format_json(bool json);
bool is_error_format_json();
void set_quiet(bool quiet);
bool is_quiet();
// Whether the running command has `--source sql` (not check-manifest, the column commands or
// mcp); hints offer it only then.
void set_sql_source_offered(bool offered);
bool sql_source_offered();

// The diagnostic in the form the error-format flag selects, without a trailing line break.
std::string format_diagnostic(const Diagnostic& d);
// One JSON object on one line: {"level":"..","what":"..","why":..,"hint":..}
std::string format_json_diagnostic_structured(std::string_view level, std::string_view what,
                                              const std::optional<std::string>& why,
                                              const std::optional<std::string>& hint);
// The body of a JSON string: quote, backslash, \n, \r, \t escaped, other controls as \u00xx.
std::string escape_json_text(std::string_view text);

// Prints a warning at once on standard error, unless quiet.
void warn(std::string_view message);

// Writes a whole text to standard error in one call, so lines from several threads never mix.
void write_stderr(std::string_view text);

}  // namespace tovek_core
