// The data a command line is defined by: one row per option or positional argument, and a tree of
// commands holding them. The generic engine (arg_parser.h) derives parsing, environment
// fallbacks, help texts and usage errors from these rows alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"

namespace tovek::cli {

enum class ValueKind : std::uint8_t {
  Flag,     // no value; true when given
  Text,     // any UTF-8 text
  Path,     // any non-empty text, used unchanged
  Count,    // unsigned 64-bit decimal count
  Choice,   // one word of a closed list
  Dialect,  // a SQL dialect name or alias, any letter case
};

enum class Multiplicity : std::uint8_t {
  Single,      // at most once
  Repeated,    // every occurrence collected in order
  CommaSplit,  // repeated, and each occurrence split at ","
};

struct PossibleValue {
  std::string_view word;
  std::string_view help;  // empty = none
};

struct ArgDef {
  std::string_view id;         // the record field the value lands in
  std::string_view long_name;  // empty for a positional
  char short_name = 0;
  std::string_view value_name;  // empty for a flag
  ValueKind kind = ValueKind::Flag;
  Multiplicity multiplicity = Multiplicity::Single;
  std::vector<PossibleValue> values;                // Choice only
  std::optional<std::string_view> default_value;    // taken when absent
  std::optional<std::string_view> default_missing;  // value optional, then only after "="
  std::string_view env;                             // fallback variable; empty = none
  bool required = false;
  bool global = false;  // accepted on every command below the one that defines it
  bool hidden = false;  // accepted, but left out of help and usage lines
  std::string_view conflicts_with;  // id of an argument this one cannot be combined with
  std::string_view requires_arg;    // id of an argument that must be given along with this one
  std::string_view help;
  std::string_view long_help;  // empty: `help` serves both forms

  bool positional() const { return long_name.empty() && short_name == 0; }
  bool takes_value() const { return kind != ValueKind::Flag; }
};

struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::string_view long_about;  // empty: `about` serves both forms
  std::string_view examples;    // after the options, long help only
  std::string_view version;     // non-empty only where -V/--version exists
  std::vector<ArgDef> args;
  std::vector<CommandDef> subcommands;
};

enum class ValueSource : std::uint8_t { CommandLine, Environment, Default };

struct ArgValue {
  std::string text;
  std::uint64_t count = 0;                                       // Count
  quilm_sql::dialects::DialectType dialect{};                    // Dialect
};

struct ArgMatch {
  std::vector<ArgValue> values;
  ValueSource source = ValueSource::CommandLine;
  std::size_t order = 0;  // position of the first occurrence among all matched arguments
};

// The parser's result for one command level; values are taken out by field identifier.
struct Matches {
  std::map<std::string, ArgMatch, std::less<>> args;
  std::string subcommand;  // empty: none chosen
  std::unique_ptr<Matches> sub;
};

// How a parse that produced no command line ends the process: help and version on standard output
// with 0, usage errors on standard error with 2. `text` ends with a line feed.
struct ParseExit {
  int code = 2;
  bool to_stdout = false;
  std::string text;
};

// Reads an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace tovek::cli
