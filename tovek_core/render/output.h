// The frame every renderer writes through: one document to standard output, stopped at the
// first failed write, with the failure reported once. Also the small text helpers that several
// renderers share (escaping, kind vocabulary, group keys, terminal styling).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/render/escape.h"

namespace tovek_core::render {

struct OutputError {
  enum class Kind { BrokenPipe, Other };
  Kind kind = Kind::Other;
  int os_code = 0;  // 0 when the error did not come from the operating system
  std::string message;

  // "{description} (os error {code})" for operating-system errors, else the message.
  std::string display() const;
};

// A buffered writer onto a file descriptor or a string. After the first failed write every
// further write is dropped, so a cut-short document stays cut short.
class Out {
 public:
  static Out to_fd(int fd);
  static Out to_string(std::string* target);
  Out(Out&&) noexcept;
  Out& operator=(Out&&) = delete;
  ~Out();

  bool write(std::string_view text);
  bool ok() const { return !error_; }
  // Flushes what is buffered and returns the first failure, if any.
  std::optional<OutputError> finish();

 private:
  Out() = default;
  bool flush();
  int fd_ = -1;
  std::string* target_ = nullptr;
  std::string buffer_;
  std::optional<OutputError> error_;
};

// Lets the JSON writer stream into an Out.
class OutSink : public json::Sink {
 public:
  explicit OutSink(Out& out) : out_(out) {}
  bool write(std::string_view text) override { return out_.write(text); }

 private:
  Out& out_;
};

// Two-space indentation when standard output is a terminal, compact otherwise.
json::Style stdout_json_style();

// Prints "error writing output: {}" on standard error for any failure but a closed pipe, and
// marks the process's output as failed so the command exits 1: a truncated document must not
// look like success to a script. A closed pipe is silent and leaves the exit code alone.
void report_write_error(const std::optional<OutputError>& outcome);
bool output_failed();

// The frame of every renderer's stdout form: one buffered Out over standard output, handed to
// `write`, then the outcome reported once.
template <class F>
void render_to_stdout(F&& write) {
  Out out = Out::to_fd(1);
  write(out);
  report_write_error(out.finish());
}

// Whether standard output is a terminal; tests can pin the answer.
bool stdout_is_terminal();
void set_stdout_terminal_override(std::optional<bool> value);

// Colour and attribute codes are written only when CLICOLOR_FORCE, NO_COLOR and CLICOLOR
// (and, last, a terminal on standard output) allow them; decided once per process.
bool colors_enabled();
// Recomputes the decision from an explicit environment, for tests.
bool colors_enabled_for(const char* clicolor_force, const char* no_color, const char* clicolor,
                        bool stdout_terminal);
void set_colors_override(std::optional<bool> value);

enum class Color { None, Blue, Green, Yellow, Magenta, Cyan, Red, White, BrightRed };
struct Style {
  Color color = Color::None;
  bool bold = false;
  bool dimmed = false;
};
std::string styled(std::string_view text, Style style);

std::string capitalize_first(std::string_view text);

// Lower-case kind names, as every renderer and JSON output spells them.
std::string_view node_type_name(graph::NodeType t);
std::string_view edge_type_name(graph::EdgeType t);
std::string_view display_prefix(graph::NodeType t);
std::string display_text(const graph::NodeData& node);
// Path text with "/" separators, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& p);

std::string directory_group_key(const graph::NodeData& node);
std::string sanitize_group_id(std::string_view text);
// `text` with every character other than an ASCII letter or digit or one of `kept` replaced by
// one "_"; a multi-byte UTF-8 character counts as one.
std::string sanitize_identifier(std::string_view text, std::string_view kept = {});

// Colours of the one palette that DOT, Mermaid, SVG and HTML share.
struct KindColors {
  std::string_view fill;
  std::string_view font;         // DOT font colour name
  std::string_view font_hex;     // the same as a short hex code
};
const KindColors& kind_colors(graph::NodeType t);

// Makes identifiers unique: the first use of a text keeps it, later distinct keys that clean to
// the same text get "_2", "_3", ... in order of first appearance.
class UniqueIds {
 public:
  const std::string& get(const std::string& key, const std::string& cleaned);

 private:
  std::map<std::string, std::string> by_key_;
  std::set<std::string> used_;
};

}  // namespace tovek_core::render
