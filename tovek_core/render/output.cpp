/*
 * Carries rendered text to a descriptor or a string and holds the text helpers that renderers
 * share. Text for a descriptor gathers in a buffer that goes out when the next piece would not
 * fit, on finish and on destruction; text for a string is appended at once. The first system error
 * is stored and blocks later writes until finish hands it to report_write_error, which may set the
 * process-wide failure flag. Terminal and colour answers come from an override if one is set,
 * otherwise from the system and the environment. Kind and edge vocabulary is looked up in tables
 * indexed by enum value.
 */
#include "tovek_core/render/output.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/graph/node_kinds.h"

namespace tovek_core::render {

namespace {

constexpr std::string_view kErrorWritingOutput = "error writing output: ";
constexpr std::size_t kBufferSize = 64 * 1024;

std::atomic<bool> g_output_failed{false};
std::atomic<int> g_terminal_override{-1};  // -1 = ask the system
std::atomic<int> g_colors_override{-1};

struct KindRow {
  std::string_view prefix;
  KindColors colors;
};

// Row order must match the NodeType enum, since kind_row uses the enum value as the index without
// a bounds check.
constexpr std::array<KindRow, graph::kNodeTypeCount> kKinds{{
#define TOVEK_NODE_TYPE(e, serial, kind, prefix, fill, font, font_hex, ...) \
  {prefix, {fill, font, font_hex}},
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
}};

constexpr std::array<std::string_view, graph::kEdgeTypeCount> kEdgeNames{"ref", "source", "test",
                                                                         "exposure"};

const KindRow& kind_row(graph::NodeType t) { return kKinds[static_cast<std::size_t>(t)]; }

}  // namespace

std::string OutputError::display() const {
  if (os_code != 0) return message + " (os error " + std::to_string(os_code) + ")";
  return message;
}

Out Out::to_fd(int fd) {
  Out o;
  o.fd_ = fd;
  o.buffer_.reserve(kBufferSize);
  return o;
}

Out Out::to_string(std::string* target) {
  Out o;
  o.target_ = target;
  return o;
}

// The source loses its descriptor, so its destructor does not flush and the buffered text goes out
// once, from the new owner.
Out::Out(Out&& other) noexcept
    : fd_(other.fd_), target_(other.target_), buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {
  other.fd_ = -1;
  other.target_ = nullptr;
}

// An error met here is lost with the object; a caller that needs the outcome calls finish first.
Out::~Out() {
  if (fd_ >= 0) flush();
}

bool Out::write(std::string_view text) {
  if (error_) return false;
  if (target_) {
    target_->append(text);
    return true;
  }
  // With 60000 bytes buffered, a text of 10000 would pass the limit of 65536, so the buffer is
  // flushed first and the text then starts a new one. Flushing before appending keeps the output
  // in order.
  if (buffer_.size() + text.size() > kBufferSize) {
    if (!flush()) return false;
    // A text larger than the whole buffer is written out at once instead of waiting for more.
    if (text.size() > kBufferSize) {
      buffer_.assign(text);
      return flush();
    }
  }
  buffer_.append(text);
  return true;
}

bool Out::flush() {
  if (error_) return false;
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      // Saved at once, because later library calls may change errno.
      int code = errno;
      error_ = OutputError{code == EPIPE ? OutputError::Kind::BrokenPipe : OutputError::Kind::Other,
                           code, std::strerror(code)};
      buffer_.clear();
      return false;
    }
    // write may accept fewer bytes than asked; the loop goes on from the first byte not yet taken.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

std::optional<OutputError> Out::finish() {
  // A string target has no descriptor and nothing buffered, so there is nothing to flush.
  if (fd_ >= 0) flush();
  return error_;
}

void report_write_error(const std::optional<OutputError>& outcome) {
  if (!outcome) return;
  // A reader that went away is not a failure of the command.
  if (outcome->kind == OutputError::Kind::BrokenPipe || outcome->os_code == EPIPE) return;
  // Nothing in this file clears the flag, so one failed document marks the process even if later
  // ones succeed.
  g_output_failed.store(true);
  std::string line(kErrorWritingOutput);
  line += outcome->display();
  line += '\n';
  write_stderr(line);
}

bool output_failed() { return g_output_failed.load(); }

bool stdout_is_terminal() {
  int o = g_terminal_override.load();
  if (o >= 0) return o == 1;
  return ::isatty(STDOUT_FILENO) == 1;
}

json::Style stdout_json_style() {
  return stdout_is_terminal() ? json::Style::Indented : json::Style::Compact;
}

void set_stdout_terminal_override(std::optional<bool> value) {
  g_terminal_override.store(value ? (*value ? 1 : 0) : -1);
}

bool colors_enabled_for(const char* clicolor_force, const char* no_color, const char* clicolor,
                        bool stdout_terminal) {
  // The order of the tests is the precedence: a CLICOLOR_FORCE other than "0" wins even over
  // NO_COLOR, which in turn wins over CLICOLOR. The terminal decides only when none of them has
  // settled it.
  if (clicolor_force && std::string_view(clicolor_force) != "0") return true;
  if (no_color) return false;
  if (clicolor && std::string_view(clicolor) == "0") return false;
  return stdout_terminal;
}

bool colors_enabled() {
  int o = g_colors_override.load();
  if (o >= 0) return o == 1;
  // Evaluated on the first call that finds no override; later changes to the environment or to the
  // terminal override no longer affect it, while the colour override is still read on each call.
  static const bool enabled =
      colors_enabled_for(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                         std::getenv("CLICOLOR"), stdout_is_terminal());
  return enabled;
}

void set_colors_override(std::optional<bool> value) {
  g_colors_override.store(value ? (*value ? 1 : 0) : -1);
}

std::string styled(std::string_view text, Style style) {
  // Without colours or without any attribute the text comes back bare, so no empty escape sequence
  // is written.
  if (!colors_enabled() || (style.color == Color::None && !style.bold && !style.dimmed))
    return std::string(text);
  // Codes are joined by semicolons into one sequence: bold red gives 1;31.
  std::string codes;
  auto add = [&](std::string_view c) {
    if (!codes.empty()) codes += ';';
    codes += c;
  };
  if (style.bold) add("1");
  if (style.dimmed) add("2");
  switch (style.color) {
    case Color::None: break;
    case Color::Red: add("31"); break;
    case Color::Green: add("32"); break;
    case Color::Yellow: add("33"); break;
    case Color::Blue: add("34"); break;
    case Color::Magenta: add("35"); break;
    case Color::Cyan: add("36"); break;
    case Color::White: add("37"); break;
    case Color::BrightRed: add("91"); break;
  }
  std::string out = "\x1b[" + codes + "m";
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  // Kind names and group labels are ASCII; a non-ASCII first character is kept as it is.
  std::string out(text);
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string_view node_type_name(graph::NodeType t) { return graph::node_kind_name(t); }
std::string_view edge_type_name(graph::EdgeType t) {
  return kEdgeNames[static_cast<std::size_t>(t)];
}
std::string_view display_prefix(graph::NodeType t) { return kind_row(t).prefix; }
const KindColors& kind_colors(graph::NodeType t) { return kind_row(t).colors; }

std::string display_text(const graph::NodeData& node) {
  std::string s(display_prefix(node.node_type));
  s += node.label;
  return s;
}

std::string path_text(const std::filesystem::path& p) {
  std::string s = to_valid_utf8(p.generic_string());
  return s;
}

std::string directory_group_key(const graph::NodeData& node) {
  static const std::string kOther = "(other)";
  if (!node.file_path) return kOther;
  std::filesystem::path parent = node.file_path->parent_path();
  if (parent.empty()) return kOther;
  std::string key;
  bool first = true;
  // Joining the components by hand gives "/" on every platform: models/staging/a.sql yields
  // models/staging.
  for (const auto& comp : parent) {
    std::string c = to_valid_utf8(comp.native());
    if (!first) key += '/';
    key += c;
    first = false;
  }
  return key;
}

std::string sanitize_group_id(std::string_view text) { return sanitize_identifier(text); }

std::string sanitize_identifier(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((std::isalnum(c) && c < 0x80) ||
        kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
    ++i;
    // A lead byte of 0x80 or more takes its continuation bytes (10xxxxxx) with it, so a two-byte
    // letter followed by "." gives two underscores, not three.
    if (c >= 0x80)
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

const std::string& UniqueIds::get(const std::string& key, const std::string& cleaned) {
  auto it = by_key_.find(key);
  if (it != by_key_.end()) return it->second;
  std::string id = cleaned;
  // Suffixed candidates are checked too: if a and a_2 are both taken, the next key that cleans to
  // a gets a_3.
  for (int n = 2; used_.count(id); ++n) id = cleaned + "_" + std::to_string(n);
  used_.insert(id);
  // The returned reference stays valid as more keys are added, since map insertions do not move
  // existing elements.
  return by_key_.emplace(key, std::move(id)).first->second;
}

}  // namespace tovek_core::render
