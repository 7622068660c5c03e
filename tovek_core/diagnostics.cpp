/*
 * Turns a failure or a plain message into a diagnostic with advice, and prints text to standard
 * error. The outermost message is compared with a fixed rule table, which supplies the reason and
 * the hint; the causes of a failure fill in the reason when no rule fits. Three process-wide flags
 * steer this at different moments: the one for SQL sources while a diagnostic is built, the format
 * flag while it is turned into text, and the quiet flag when a warning is issued. Formatting an
 * error returns a string and prints nothing, whereas a warning is formatted and written in one
 * step, under the lock that all writes here share.
 */
#include "tovek_core/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace tovek_core {

namespace {

// Atomic, so one thread may read a flag while another sets it. Until a setter runs, errors take
// the text form, warnings are shown and hints may offer SQL sources. A setter affects later calls
// only: a hint already chosen stays as it is.
std::atomic<std::uint8_t> g_error_format_json{0};
std::atomic<std::uint8_t> g_quiet{0};
std::atomic<std::uint8_t> g_sql_source_offered{1};

constexpr std::string_view kErrorPrefix = "Error: ";
// The line break leads instead of trailing, so an absent part leaves no blank line and the
// finished text ends without a break.
constexpr std::string_view kWhyPrefix = "\n  Why: ";
constexpr std::string_view kHintPrefix = "\n  Hint: ";
constexpr std::string_view kCauseSeparator = ": ";
constexpr std::string_view kWarningPrefix = "Warning: ";

// StartsWith keeps a rule off messages that merely quote its text further in: "load failed: model
// not found: x" does not match the rule for "model not found:".
enum class Test { Contains, StartsWith };

// One known message and the advice for it. Empty views stand for absent parts, which lets a rule
// give a hint without a reason.
struct Rule {
  Test test;
  std::string_view text;
  std::string_view also_contains;  // a second text that must occur too; empty = none
  std::string_view why;            // empty = absent
  std::string_view hint;
  // The hint of a command without `--source sql` (check-manifest, the column commands, mcp),
  // when `hint` offers that option.
  std::string_view hint_without_sql_source = {};
};

// Order matters, because from_message stops at the first match. The first two rules share their
// main text and differ in the second one; a message holding both second texts gets the advice of
// the first. A more specific rule therefore belongs above a more general one.
constexpr std::array<Rule, 10> kRules{{
    {Test::Contains, "No manifest.json found at", "Use --manifest-path",
     "manifest source requires a compiled manifest.json produced by dbt",
     "Run `dbt compile` to generate manifest.json, or use `--source sql` to parse SQL files "
     "directly",
     "Run `dbt compile` to generate manifest.json, or pass its path with --manifest-path"},
    {Test::Contains, "No manifest.json found at", "Expected target/manifest.json",
     "the specified directory does not contain target/manifest.json",
     "Run `dbt compile` inside that project, or pass the exact file path with --manifest-path "
     "<path>/target/manifest.json"},
    {Test::StartsWith, "Manifest path does not exist:", "", "",
     "Check the path for typos, or run `dbt compile` to generate manifest.json"},
    {Test::Contains, "--manifest-path cannot be used with --source sql", "",
     "--source sql parses .sql files directly and does not use manifest.json",
     "Use `--source manifest` to read from manifest.json, or remove --manifest-path to parse SQL "
     "files"},
    {Test::StartsWith, "model not found:", "", "",
     "Check the spelling. Run `tovek list` to see available models"},
    {Test::StartsWith, "unknown JSON field(s):", "", "", "Use `--json-full` to emit all fields"},
    {Test::StartsWith, "no models found matching:", "", "",
     "Check the spelling. Run `tovek list` to see available models"},
    {Test::Contains, "no model names provided", "", "",
     "Provide model names as arguments, e.g. `tovek impact stg_orders`"},
    {Test::Contains, "dbt project not found:", "", "",
     "Ensure you are in a dbt project directory, or use --project-dir to specify one"},
    {Test::StartsWith, "cannot resolve project directory", "", "",
     "Check that the directory exists and is accessible"},
}};

bool matches(const Rule& r, std::string_view msg) {
  // A message shorter than the rule's text is no problem for the prefix test: substr then yields
  // the whole message, which compares unequal.
  bool first = r.test == Test::Contains ? msg.find(r.text) != std::string_view::npos
                                        : msg.substr(0, r.text.size()) == r.text;
  if (!first) return false;
  return r.also_contains.empty() || msg.find(r.also_contains) != std::string_view::npos;
}

// Held by write_stderr for a whole text. Output that reaches standard error by another way is not
// ordered by it.
std::mutex g_stderr_mutex;

}  // namespace

// A message that fits no rule comes back with neither reason nor hint, which is a normal result
// and not an error.
Diagnostic Diagnostic::from_message(std::string_view message) {
  Diagnostic d{std::string(message), std::nullopt, std::nullopt};
  for (const Rule& r : kRules) {
    if (!matches(r, message)) continue;
    if (!r.why.empty()) d.why = std::string(r.why);
    if (!r.hint.empty()) d.hint = std::string(r.hint);
    // Replaces the hint set just above, but only where the rule has a second wording; the other
    // rules keep their one hint whatever the flag says.
    if (!r.hint_without_sql_source.empty() && !sql_source_offered())
      d.hint = std::string(r.hint_without_sql_source);
    break;
  }
  return d;
}

Diagnostic Diagnostic::from_error(const Failure& error) {
  Diagnostic d = from_message(error.message);
  // The table is searched again because the diagnostic cannot tell whether a rule matched: "model
  // not found: x" is recognised yet has no reason. Testing for an empty reason instead would
  // attach causes to such messages.
  bool recognised = std::any_of(kRules.begin(), kRules.end(),
                                [&](const Rule& r) { return matches(r, error.message); });
  // An unrecognised failure still says why it happened: the located reason a reader found (a
  // YAML or JSON position, the system's read error) travels as a cause below the outer message.
  if (!recognised && !error.causes.empty()) {
    std::string why = error.causes.front();
    for (std::size_t i = 1; i < error.causes.size(); ++i) {
      why += kCauseSeparator;
      why += error.causes[i];
    }
    d.why = std::move(why);
  }
  return d;
}

void set_error_format_json(bool json) {
  g_error_format_json.store(json ? 1 : 0, std::memory_order_release);
}
bool is_error_format_json() { return g_error_format_json.load(std::memory_order_acquire) == 1; }
void set_quiet(bool quiet) { g_quiet.store(quiet ? 1 : 0, std::memory_order_release); }
bool is_quiet() { return g_quiet.load(std::memory_order_acquire) != 0; }
void set_sql_source_offered(bool offered) {
  g_sql_source_offered.store(offered ? 1 : 0, std::memory_order_release);
}
bool sql_source_offered() { return g_sql_source_offered.load(std::memory_order_acquire) != 0; }

// Quotes are not added here; the caller puts them around the result. Bytes from 0x20 up, including
// those of multi-byte UTF-8 characters, are copied as they are, apart from the quote and the
// backslash.
std::string escape_json_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the control character
    // test below, so the comparison needs the unsigned value.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string format_json_diagnostic_structured(std::string_view level, std::string_view what,
                                              const std::optional<std::string>& why,
                                              const std::optional<std::string>& hint) {
  // Keeps an absent value apart from an empty one: the first becomes null without quotes, the
  // second a pair of quotes.
  auto opt = [](const std::optional<std::string>& v) {
    return v ? "\"" + escape_json_text(*v) + "\"" : std::string("null");
  };
  std::string s = "{\"level\":\"";
  s += escape_json_text(level);
  s += "\",\"what\":\"";
  s += escape_json_text(what);
  s += "\",\"why\":";
  s += opt(why);
  s += ",\"hint\":";
  s += opt(hint);
  s += "}";
  return s;
}

// With what "x", no reason and hint "y", the text form is "Error: x", a line break, then two
// spaces and "Hint: y". The quiet flag plays no part, so errors are still formatted when warnings
// are silenced.
std::string format_diagnostic(const Diagnostic& d) {
  if (is_error_format_json())
    return format_json_diagnostic_structured("error", d.what, d.why, d.hint);
  std::string s(kErrorPrefix);
  s += d.what;
  if (d.why) {
    s += kWhyPrefix;
    s += *d.why;
  }
  if (d.hint) {
    s += kHintPrefix;
    s += *d.hint;
  }
  return s;
}

void write_stderr(std::string_view text) {
  // Taken before the loop and not around each write, since a text may need several writes and
  // another thread's text could otherwise land between them.
  std::lock_guard<std::mutex> lock(g_stderr_mutex);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // An interrupted call has written nothing, so the same bytes are tried again with the
      // position unchanged.
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing standard error
    }
    // The system may accept part of the text: of 100 bytes with 60 taken, the next round starts at
    // byte 60 with 40 left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void warn(std::string_view message) {
  if (is_quiet()) return;
  std::string line;
  if (is_error_format_json()) {
    line = format_json_diagnostic_structured("warning", message, std::nullopt, std::nullopt);
  } else {
    line = std::string(kWarningPrefix);
    line += message;
  }
  // The line break joins the text before the write, so that both go out under one lock. In the
  // JSON form line breaks inside the message are escaped, which keeps each warning on one line.
  line += '\n';
  write_stderr(line);
}

}  // namespace tovek_core
