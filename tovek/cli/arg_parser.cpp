#include "tovek/cli/arg_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <memory>
#include <optional>

#include "base/utf8.h"

namespace tovek::cli {

namespace {

// The engine's own texts.
constexpr std::string_view kUsageHeading = "Usage:";
constexpr std::string_view kCommandsHeading = "Commands:";
constexpr std::string_view kArgumentsHeading = "Arguments:";
constexpr std::string_view kOptionsHeading = "Options:";
constexpr std::string_view kPossibleValuesHeading = "Possible values:";
constexpr std::string_view kMoreInformation = "For more information, try '--help'.";

constexpr std::string_view kErrUnexpectedArgument = "unexpected argument '{}' found";
constexpr std::string_view kErrUnexpectedValue =
    "unexpected value '{}' for '{}' found; no more were expected";
constexpr std::string_view kErrUnrecognizedSubcommand = "unrecognized subcommand '{}'";
constexpr std::string_view kErrValueRequired = "a value is required for '{}' but none was supplied";
constexpr std::string_view kErrInvalidValue = "invalid value '{}' for '{}'";
constexpr std::string_view kErrInvalidValueReason = "invalid value '{}' for '{}': {}";
constexpr std::string_view kErrPossibleValuesLine = "\n  [possible values: {}]";
constexpr std::string_view kErrRepeated = "the argument '{}' cannot be used multiple times";
constexpr std::string_view kErrConflict = "the argument '{}' cannot be used with '{}'";
constexpr std::string_view kErrMissingRequired =
    "the following required arguments were not provided:";
constexpr std::string_view kErrMissingSubcommand =
    "'{}' requires a subcommand but one was not provided\n  [subcommands: {}]";
constexpr std::string_view kErrInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

// Why a count does not parse; scripts match these words, so they are part of the interface.
constexpr std::string_view kCountEmpty = "cannot parse integer from empty string";
constexpr std::string_view kCountInvalidDigit = "invalid digit found in string";
constexpr std::string_view kCountTooLarge = "number too large to fit in target type";

// The SQL engine's error for a dialect name it does not know, as the engine displays it
// (line and column 0: the name is not SQL text).
constexpr std::string_view kDialectParseError =
    "Parse error at line 0, column 0: Unknown dialect: {}";

constexpr std::string_view kBoolTrue = "true";
constexpr std::string_view kBoolFalse = "false";

constexpr std::size_t kLongHelpIndent = 10;

// The options the engine gives every command (--version only where the command has a version),
// as rows of their own so that scanning and help treat them like any other.
const ArgDef kHelpArg{.id = "help",
                      .long_name = "help",
                      .short_name = 'h',
                      .help = "Print help (see more with '--help')",
                      .long_help = "Print help (see a summary with '-h')"};
const ArgDef kVersionArg{
    .id = "version", .long_name = "version", .short_name = 'V', .help = "Print version"};

// Listed last among the subcommands of every command that has some.
const CommandDef kHelpCommand{
    .name = "help", .about = "Print this message or the help of the given subcommand(s)"};

// The subcommands a command lists, in order, the built-in help last; empty when it has none.
std::vector<const CommandDef*> listed_commands(const CommandDef& cmd) {
  std::vector<const CommandDef*> out;
  if (cmd.subcommands.empty()) return out;
  for (const auto& s : cmd.subcommands) out.push_back(&s);
  out.push_back(&kHelpCommand);
  return out;
}

// An optional "+", then decimal digits only.
std::optional<std::string_view> parse_count(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return kCountEmpty;
  std::string_view digits = text;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return kCountInvalidDigit;
  }
  for (char c : digits)
    if (c < '0' || c > '9') return kCountInvalidDigit;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec == std::errc::result_out_of_range) return kCountTooLarge;
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return kCountInvalidDigit;
  return std::nullopt;
}

std::string positional_display(const ArgDef& a) {
  std::string s =
      a.required ? fmt::format("<{}>", a.value_name) : fmt::format("[{}]", a.value_name);
  if (a.multiplicity != Multiplicity::Single) s += "...";
  return s;
}

// How an argument is named in usage errors and usage lines.
std::string arg_display(const ArgDef& a) {
  if (a.positional()) return positional_display(a);
  std::string s =
      a.long_name.empty() ? fmt::format("-{}", a.short_name) : fmt::format("--{}", a.long_name);
  if (!a.takes_value()) return s;
  if (a.default_missing) return fmt::format("{}[=<{}>]", s, a.value_name);
  return fmt::format("{} <{}>", s, a.value_name);
}

// The left column of an argument's help entry.
std::string arg_spec(const ArgDef& a) {
  if (a.positional()) return positional_display(a);
  std::string s = a.short_name ? fmt::format("-{}", a.short_name) : std::string{};
  if (!a.long_name.empty())
    s += a.short_name ? fmt::format(", --{}", a.long_name) : fmt::format("    --{}", a.long_name);
  if (a.takes_value())
    s += a.default_missing ? fmt::format("[=<{}>]", a.value_name)
                           : fmt::format(" <{}>", a.value_name);
  return s;
}

std::string join_words(const std::vector<PossibleValue>& values) {
  std::string s;
  for (const auto& v : values) {
    if (!s.empty()) s += ", ";
    s += v.word;
  }
  return s;
}

bool any_value_help(const ArgDef& a) {
  return std::any_of(a.values.begin(), a.values.end(),
                     [](const PossibleValue& v) { return !v.help.empty(); });
}

std::string path_name(const std::vector<const CommandDef*>& path) {
  std::string s;
  for (const auto* c : path) {
    if (!s.empty()) s += ' ';
    s += c->name;
  }
  return s;
}

// The arguments listed in a command's help, in order: its own, then the globals of the commands
// above it.
std::vector<const ArgDef*> listed_args(const std::vector<const CommandDef*>& path) {
  std::vector<const ArgDef*> out;
  for (const auto& a : path.back()->args)
    if (!a.hidden) out.push_back(&a);
  for (std::size_t k = 0; k + 1 < path.size(); ++k)
    for (const auto& a : path[k]->args)
      if (a.global && !a.hidden) out.push_back(&a);
  return out;
}

struct HelpEntry {
  std::string spec;
  std::string_view text;
  std::vector<std::string> spec_values;  // [env: ...], [default: ...], [possible values: ...]
  const ArgDef* arg = nullptr;           // for the long form's list of possible values
};

HelpEntry entry_for(const ArgDef& a, bool long_form) {
  HelpEntry e;
  e.spec = arg_spec(a);
  e.text = long_form && !a.long_help.empty() ? a.long_help : a.help;
  e.arg = &a;
  if (!a.env.empty()) e.spec_values.push_back(fmt::format("[env: {}]", a.env));
  if (a.default_value && a.takes_value())
    e.spec_values.push_back(fmt::format("[default: {}]", *a.default_value));
  if (a.kind == ValueKind::Choice && !(long_form && any_value_help(a)))
    e.spec_values.push_back(fmt::format("[possible values: {}]", join_words(a.values)));
  return e;
}

void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty()) out.append(indent, ' ').append(line);
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
}

std::string render_entries_short(const std::vector<HelpEntry>& entries, std::size_t width) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += '\n';
    out += "  ";
    out += e.spec;
    out.append(width - e.spec.size() + 2, ' ');
    out += e.text;
    for (const auto& s : e.spec_values) out += ' ' + s;
  }
  return out;
}

std::string render_entries_long(const std::vector<HelpEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += "\n\n";
    out += "  " + e.spec + '\n';
    append_indented(out, e.text, kLongHelpIndent);
    if (!e.spec_values.empty()) {
      out += "\n";
      for (const auto& s : e.spec_values) {
        out += '\n';
        append_indented(out, s, kLongHelpIndent);
      }
    }
    if (e.arg && e.arg->kind == ValueKind::Choice && any_value_help(*e.arg)) {
      std::size_t w = 0;
      for (const auto& v : e.arg->values) w = std::max(w, v.word.size());
      out += "\n\n";
      append_indented(out, kPossibleValuesHeading, kLongHelpIndent);
      for (const auto& v : e.arg->values) {
        out += '\n';
        std::string item = fmt::format("- {}:", v.word);
        if (!v.help.empty()) item += std::string(w - v.word.size() + 1, ' ') + std::string(v.help);
        append_indented(out, item, kLongHelpIndent);
      }
    }
  }
  return out;
}

std::string render_section(std::string_view heading, const std::vector<HelpEntry>& entries,
                           bool long_form, std::size_t width) {
  return fmt::format(
      "{}\n{}", heading,
      long_form ? render_entries_long(entries) : render_entries_short(entries, width));
}

// One parse of one argument list.
class Engine {
 public:
  Engine(const CommandDef& top, const std::vector<std::string>& args, const EnvLookup& env)
      : top_(top), args_(args), env_(env) {}

  base::Result<Matches, ParseExit> run() {
    auto root = std::make_unique<Matches>();
    levels_.push_back({&top_, root.get(), 0});
    if (args_.empty()) return base::err(ParseExit{2, false, render_help(path(), false) + '\n'});
    if (auto exit = scan()) return base::err(std::move(*exit));
    for (std::size_t k = levels_.size(); k-- > 0;)
      if (auto exit = finish(k)) return base::err(std::move(*exit));
    return std::move(*root);
  }

 private:
  struct Level {
    const CommandDef* cmd;
    Matches* matches;
    std::size_t next_positional;
  };

  std::vector<const CommandDef*> path(std::size_t upto = std::size_t(-1)) const {
    std::vector<const CommandDef*> p;
    for (std::size_t k = 0; k < levels_.size() && k <= upto; ++k) p.push_back(levels_[k].cmd);
    return p;
  }

  ParseExit error(std::string message, std::size_t level = std::size_t(-1)) const {
    return ParseExit{2, false, usage_error_text(message, render_usage(path(level)))};
  }

  ParseExit help(bool long_form) const {
    return ParseExit{0, true, render_help(path(), long_form) + '\n'};
  }

  // Finds an option by name on the current command or among the globals above it, and the
  // matches it is recorded in.
  template <class Pred>
  std::pair<const ArgDef*, Matches*> find(Pred pred) const {
    for (std::size_t k = levels_.size(); k-- > 0;) {
      bool own = k + 1 == levels_.size();
      for (const auto& a : levels_[k].cmd->args)
        if (!a.positional() && (own || a.global) && pred(a)) return {&a, levels_[k].matches};
    }
    return {nullptr, nullptr};
  }

  // The error for a value outside the words the argument takes.
  static std::string not_one_of(const ArgDef& a, std::string_view text, std::string_view words) {
    return fmt::format(kErrInvalidValue, text, arg_display(a)) +
           fmt::format(kErrPossibleValuesLine, words);
  }

  // Converts one text into a value of the argument; an error message when it does not fit.
  std::optional<std::string> convert(const ArgDef& a, std::string_view text, ArgValue& out) const {
    out.text = std::string(text);
    switch (a.kind) {
      case ValueKind::Flag:
        if (text == kBoolTrue || text == kBoolFalse) return std::nullopt;
        return not_one_of(a, text, fmt::format("{}, {}", kBoolTrue, kBoolFalse));
      case ValueKind::Text:
        if (!base::is_valid_utf8(text)) return std::string(kErrInvalidUtf8);
        return std::nullopt;
      case ValueKind::Path:
        if (text.empty()) return fmt::format(kErrValueRequired, arg_display(a));
        return std::nullopt;
      case ValueKind::Count:
        if (auto reason = parse_count(text, out.count))
          return fmt::format(kErrInvalidValueReason, text, arg_display(a), *reason);
        return std::nullopt;
      case ValueKind::Choice:
        for (const auto& v : a.values)
          if (v.word == text) return std::nullopt;
        return not_one_of(a, text, join_words(a.values));
      case ValueKind::Dialect:
        if (auto d = quilm_sql::dialects::dialect_from_name(text)) {
          out.dialect = *d;
          return std::nullopt;
        }
        return fmt::format(kErrInvalidValueReason, text, arg_display(a),
                           fmt::format(kDialectParseError, text));
    }
    return std::nullopt;
  }

  // Records one occurrence of an argument given on the command line.
  std::optional<ParseExit> record(const ArgDef& a, Matches& m, std::string_view text) {
    auto [it, inserted] = m.args.try_emplace(std::string(a.id));
    ArgMatch& match = it->second;
    if (inserted) {
      match.order = order_++;
      match.source = ValueSource::CommandLine;
    } else if (a.multiplicity == Multiplicity::Single) {
      return error(fmt::format(kErrRepeated, arg_display(a)));
    }
    std::vector<std::string_view> pieces;
    if (a.multiplicity == Multiplicity::CommaSplit) {
      std::size_t start = 0;
      while (true) {
        std::size_t comma = text.find(',', start);
        pieces.push_back(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else {
      pieces.push_back(text);
    }
    for (auto piece : pieces) {
      ArgValue v;
      if (auto msg = convert(a, piece, v)) return error(std::move(*msg));
      match.values.push_back(std::move(v));
    }
    return std::nullopt;
  }

  static bool given(const Matches& m, std::string_view id) {
    auto it = m.args.find(id);
    return it != m.args.end() && it->second.source != ValueSource::Default;
  }

  static bool looks_like_option(std::string_view s) { return s.size() > 1 && s[0] == '-'; }

  std::optional<ParseExit> missing_value(const ArgDef& a) const {
    std::string msg = fmt::format(kErrValueRequired, arg_display(a));
    if (a.kind == ValueKind::Choice)
      msg += fmt::format(kErrPossibleValuesLine, join_words(a.values));
    return error(std::move(msg));
  }

  std::optional<ParseExit> scan() {
    bool only_positionals = false;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const std::string& arg = args_[i];
      Level& level = levels_.back();
      if (!only_positionals && arg == "--") {
        only_positionals = true;
        continue;
      }
      if (!only_positionals && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
        std::string_view body = std::string_view(arg).substr(2);
        std::size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        std::optional<std::string_view> inline_value;
        if (eq != std::string_view::npos) inline_value = body.substr(eq + 1);
        if (name == kHelpArg.long_name) return help(true);
        if (name == kVersionArg.long_name && !level.cmd->version.empty()) return version();
        auto [def, m] = find([&](const ArgDef& a) { return a.long_name == name; });
        if (!def) return error(fmt::format(kErrUnexpectedArgument, fmt::format("--{}", name)));
        if (!def->takes_value()) {
          if (inline_value)
            return error(fmt::format(kErrUnexpectedValue, *inline_value, arg_display(*def)));
          if (auto e = record(*def, *m, kBoolTrue)) return e;
        } else if (inline_value) {
          if (auto e = record(*def, *m, *inline_value)) return e;
        } else if (def->default_missing) {
          if (auto e = record(*def, *m, *def->default_missing)) return e;
        } else if (i + 1 < args_.size() && !looks_like_option(args_[i + 1])) {
          if (auto e = record(*def, *m, args_[++i])) return e;
        } else {
          return missing_value(*def);
        }
        continue;
      }
      if (!only_positionals && arg.size() > 1 && arg[0] == '-') {
        for (std::size_t j = 1; j < arg.size(); ++j) {
          char c = arg[j];
          auto [def, m] = find([&](const ArgDef& a) { return a.short_name == c; });
          if (!def && c == kHelpArg.short_name) return help(false);
          if (!def && c == kVersionArg.short_name && !level.cmd->version.empty()) return version();
          if (!def) return error(fmt::format(kErrUnexpectedArgument, fmt::format("-{}", c)));
          if (!def->takes_value()) {
            if (auto e = record(*def, *m, kBoolTrue)) return e;
            continue;
          }
          std::string_view rest = std::string_view(arg).substr(j + 1);
          if (!rest.empty()) {
            if (rest[0] == '=') rest.remove_prefix(1);
            if (auto e = record(*def, *m, rest)) return e;
          } else if (i + 1 < args_.size() && !looks_like_option(args_[i + 1])) {
            if (auto e = record(*def, *m, args_[++i])) return e;
          } else {
            return missing_value(*def);
          }
          break;
        }
        continue;
      }
      if (!level.cmd->subcommands.empty()) {
        if (arg == kHelpCommand.name) return help_subcommand(i + 1);
        const CommandDef* sub = find_subcommand(*level.cmd, arg);
        if (!sub) return error(fmt::format(kErrUnrecognizedSubcommand, arg));
        level.matches->subcommand = arg;
        level.matches->sub = std::make_unique<Matches>();
        Matches* sub_matches = level.matches->sub.get();
        levels_.push_back({sub, sub_matches, 0});
        if (i + 1 == args_.size() && !sub->subcommands.empty())
          return ParseExit{2, false, render_help(path(), false) + '\n'};
        continue;
      }
      std::vector<const ArgDef*> positionals;
      for (const auto& a : level.cmd->args)
        if (a.positional()) positionals.push_back(&a);
      if (level.next_positional >= positionals.size())
        return error(fmt::format(kErrUnexpectedArgument, arg));
      const ArgDef& def = *positionals[level.next_positional];
      if (auto e = record(def, *level.matches, arg)) return e;
      if (def.multiplicity == Multiplicity::Single) ++level.next_positional;
    }
    return std::nullopt;
  }

  static const CommandDef* find_subcommand(const CommandDef& cmd, std::string_view name) {
    for (const auto& s : cmd.subcommands)
      if (s.name == name) return &s;
    return nullptr;
  }

  ParseExit version() const {
    return ParseExit{0, true, fmt::format("{} {}\n", top_.name, top_.version)};
  }

  // `help [SUBCOMMAND]...`: the long help of the named command below the current one.
  ParseExit help_subcommand(std::size_t start) {
    for (std::size_t k = start; k < args_.size(); ++k) {
      const CommandDef* sub = find_subcommand(*levels_.back().cmd, args_[k]);
      if (!sub) return error(fmt::format(kErrUnrecognizedSubcommand, args_[k]));
      levels_.push_back({sub, nullptr, 0});
    }
    return help(true);
  }

  // Environment fallbacks, defaults, conflicts and required arguments of one level, once all
  // arguments have been read.
  std::optional<ParseExit> finish(std::size_t k) {
    const CommandDef& cmd = *levels_[k].cmd;
    Matches& m = *levels_[k].matches;
    for (const auto& a : cmd.args) {
      if (m.args.count(a.id)) continue;
      if (!a.env.empty()) {
        // An empty variable counts as unset.
        if (auto text = env_ ? env_(a.env) : std::nullopt; text && !text->empty()) {
          ArgValue v;
          if (auto msg = convert(a, *text, v)) return error(std::move(*msg), k);
          if (a.takes_value() || v.text == kBoolTrue) {
            ArgMatch match{{std::move(v)}, ValueSource::Environment, order_++};
            m.args.emplace(std::string(a.id), std::move(match));
            continue;
          }
        }
      }
      if (!a.takes_value()) {
        m.args.emplace(std::string(a.id),
                       ArgMatch{{ArgValue{std::string(kBoolFalse)}}, ValueSource::Default, 0});
      } else if (a.default_value) {
        ArgValue v;
        [[maybe_unused]] auto msg = convert(a, *a.default_value, v);
        assert(!msg && "a default must be a valid value of its argument");
        m.args.emplace(std::string(a.id), ArgMatch{{std::move(v)}, ValueSource::Default, 0});
      }
    }

    // The earlier of two conflicting arguments is named first.
    std::vector<std::pair<std::size_t, const ArgDef*>> present;
    for (const auto& a : cmd.args) {
      auto it = m.args.find(a.id);
      if (it != m.args.end() && it->second.source != ValueSource::Default)
        present.emplace_back(it->second.order, &a);
    }
    std::sort(present.begin(), present.end());
    for (const auto& [order, a] : present)
      for (const auto& [order2, b] : present)
        if (a != b && (a->conflicts_with == b->id || b->conflicts_with == a->id))
          return error(fmt::format(kErrConflict, arg_display(*a), arg_display(*b)), k);

    // Required options are named before required positionals, as in the usage line; then what
    // the given arguments require.
    std::string missing;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& a : cmd.args)
        if (a.required && a.positional() == (pass == 1) && !m.args.count(a.id))
          missing += "\n  " + arg_display(a);
    for (const auto& [order, a] : present) {
      if (a->requires_arg.empty() || given(m, a->requires_arg)) continue;
      for (const auto& b : cmd.args)
        if (b.id == a->requires_arg) missing += "\n  " + arg_display(b);
    }
    if (!missing.empty()) return error(std::string(kErrMissingRequired) + missing, k);

    if (!cmd.subcommands.empty() && m.subcommand.empty()) {
      std::string names;
      for (const CommandDef* s : listed_commands(cmd)) {
        if (!names.empty()) names += ", ";
        names += s->name;
      }
      return error(fmt::format(kErrMissingSubcommand, path_name(path(k)), names), k);
    }
    return std::nullopt;
  }

  const CommandDef& top_;
  const std::vector<std::string>& args_;
  const EnvLookup& env_;
  std::vector<Level> levels_;
  std::size_t order_ = 0;
};

}  // namespace

base::Result<Matches, ParseExit> parse_args(const CommandDef& top,
                                            const std::vector<std::string>& args,
                                            const EnvLookup& env) {
  return Engine(top, args, env).run();
}

std::string render_usage(const std::vector<const CommandDef*>& path) {
  const CommandDef& cmd = *path.back();
  std::string s = path_name(path);
  auto listed = listed_args(path);
  bool optional_options = std::any_of(listed.begin(), listed.end(), [](const ArgDef* a) {
    return !a->positional() && !a->required;
  });
  if (optional_options) s += " [OPTIONS]";
  for (const auto* a : listed)
    if (!a->positional() && a->required) s += ' ' + arg_display(*a);
  for (const auto* a : listed)
    if (a->positional()) s += ' ' + arg_display(*a);
  if (!cmd.subcommands.empty()) s += " <COMMAND>";
  return s;
}

std::string render_help(const std::vector<const CommandDef*>& path, bool long_form) {
  const CommandDef& cmd = *path.back();
  std::vector<std::string> blocks;
  blocks.emplace_back(long_form && !cmd.long_about.empty() ? cmd.long_about : cmd.about);
  blocks.push_back(fmt::format("{} {}", kUsageHeading, render_usage(path)));

  if (auto commands = listed_commands(cmd); !commands.empty()) {
    std::size_t w = 0;
    for (const CommandDef* s : commands) w = std::max(w, s->name.size());
    std::string block(kCommandsHeading);
    for (const CommandDef* s : commands)
      block += fmt::format("\n  {}{}  {}", s->name, std::string(w - s->name.size(), ' '), s->about);
    blocks.push_back(std::move(block));
  }

  std::vector<HelpEntry> positionals, options;
  for (const auto* a : listed_args(path))
    (a->positional() ? positionals : options).push_back(entry_for(*a, long_form));
  options.push_back(entry_for(kHelpArg, long_form));
  if (!cmd.version.empty()) options.push_back(entry_for(kVersionArg, long_form));

  std::size_t width = 0;
  for (const auto* list : {&positionals, &options})
    for (const auto& e : *list) width = std::max(width, e.spec.size());
  if (!positionals.empty())
    blocks.push_back(render_section(kArgumentsHeading, positionals, long_form, width));
  blocks.push_back(render_section(kOptionsHeading, options, long_form, width));
  if (long_form && !cmd.examples.empty()) blocks.emplace_back(cmd.examples);

  std::string out;
  for (const auto& b : blocks) {
    if (!out.empty()) out += "\n\n";
    out += b;
  }
  return out;
}

std::string usage_error_text(std::string_view message, std::string_view usage) {
  return fmt::format("error: {}\n\n{} {}\n\n{}\n", message, kUsageHeading, usage, kMoreInformation);
}

}  // namespace tovek::cli
