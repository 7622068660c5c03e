/*
 * Renders errors as text in two forms, a sentence for users and a structured form for debugging.
 * Both switch on kind(), the index of the variant's active alternative, so a std::get inside a
 * case names the alternative already known to be there. The sentence formats are constants passed
 * through fmt::runtime: a placeholder that does not fit its arguments shows up when the text is
 * built, not when the code is compiled.
 */
#include "quilm_sql/error.h"

#include <fmt/format.h>

#include "quilm_sql/tokens/unicode.h"

namespace quilm_sql {

namespace {

constexpr std::string_view kTokenizeText = "Tokenization error at line {}, column {}: {}";
constexpr std::string_view kParseText = "Parse error at line {}, column {}: {}";
constexpr std::string_view kGenerateText = "Generation error: {}";
constexpr std::string_view kUnsupportedText = "Unsupported: {} is not supported in {}";
constexpr std::string_view kSyntaxText = "Syntax error at line {}, column {}: {}";
constexpr std::string_view kInvalidInputText = "Invalid input: {}";
constexpr std::string_view kColumnResolutionText = "Cannot resolve {}: {}";
constexpr std::string_view kInternalText = "Internal error: {}";
constexpr std::string_view kTargetNameText = "column '{}'";
constexpr std::string_view kTargetOrdinalText = "output ordinal {}";

// Indexed by Error::Kind without a bounds check, so a new kind needs its name here at the same
// position.
constexpr std::string_view kKindNames[] = {
    "Tokenize", "Parse", "Generate", "Unsupported", "Syntax", "InvalidInput",
    "ColumnResolution", "Internal",
};
constexpr std::string_view kReasonNames[] = {"NotFound", "Indeterminate", "Ambiguous"};
// Same order as kReasonNames and ColumnResolutionReason: to_string uses these phrases, debug_text
// the enum names. Ambiguous, value 2, picks the third row of either.
constexpr std::string_view kReasonTexts[] = {
    "not found",
    "indeterminate because an output wildcard could not be expanded",
    "ambiguous",
};

// The format must take line, column and message in that order.
std::string located_text(std::string_view format, const Error::Located& e) {
  return fmt::format(fmt::runtime(format), e.line, e.column, e.message);
}

void debug_text_field(std::string& out, std::string_view name, std::string_view text, bool first) {
  if (!first) out += ", ";
  out += name;
  out += ": ";
  tokens::unicode::append_debug_quoted(out, text);
}

// Writes the separator unconditionally, so it can only follow another field.
void debug_number_field(std::string& out, std::string_view name, std::size_t v) {
  out += ", ";
  out += name;
  out += ": ";
  out += std::to_string(v);
}

void debug_located(std::string& out, const Error::Located& e) {
  out += " { ";
  debug_text_field(out, "message", e.message, true);
  debug_number_field(out, "line", e.line);
  debug_number_field(out, "column", e.column);
  debug_number_field(out, "start", e.start);
  debug_number_field(out, "end", e.end);
  out += " }";
}

void debug_tuple(std::string& out, std::string_view text) {
  out += "(";
  tokens::unicode::append_debug_quoted(out, text);
  out += ")";
}

}  // namespace

std::string to_string(const ColumnResolutionTarget& target) {
  // The variant holds a Name or an Ordinal, so a miss here leaves Ordinal for the std::get below.
  if (const auto* n = std::get_if<ColumnResolutionTarget::Name>(&target.value))
    return fmt::format(fmt::runtime(kTargetNameText), n->name);
  return fmt::format(fmt::runtime(kTargetOrdinalText),
                     std::get<ColumnResolutionTarget::Ordinal>(target.value).ordinal);
}

std::string_view to_string(ColumnResolutionReason reason) {
  return kReasonTexts[static_cast<std::size_t>(reason)];
}

std::string_view error_kind_name(Error::Kind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

// The three structs derive from Located, so their addresses convert to the shared base. The
// pointer leads into this Error and lasts no longer than its current value.
const Error::Located* Error::located() const {
  switch (kind()) {
    case Kind::Tokenize: return &std::get<Tokenize>(value_);
    case Kind::Parse: return &std::get<Parse>(value_);
    case Kind::Syntax: return &std::get<Syntax>(value_);
    default: return nullptr;
  }
}

// The view refers to the string stored in this Error, so it must not outlive it.
std::string_view Error::message() const {
  if (const auto* l = located()) return l->message;
  if (const auto* g = get_if<Generate>()) return g->message;
  if (const auto* i = get_if<InvalidInput>()) return i->message;
  if (const auto* i = get_if<Internal>()) return i->message;
  return {};
}

std::string Error::to_string() const {
  switch (kind()) {
    case Kind::Tokenize: return located_text(kTokenizeText, std::get<Tokenize>(value_));
    case Kind::Parse: return located_text(kParseText, std::get<Parse>(value_));
    case Kind::Syntax: return located_text(kSyntaxText, std::get<Syntax>(value_));
    case Kind::Generate:
      return fmt::format(fmt::runtime(kGenerateText), std::get<Generate>(value_).message);
    case Kind::Unsupported: {
      const auto& u = std::get<Unsupported>(value_);
      return fmt::format(fmt::runtime(kUnsupportedText), u.feature, u.dialect);
    }
    case Kind::InvalidInput:
      return fmt::format(fmt::runtime(kInvalidInputText), std::get<InvalidInput>(value_).message);
    case Kind::ColumnResolution: {
      const auto& c = std::get<ColumnResolution>(value_);
      // Qualified because the member Error::to_string hides the namespace's overloads inside this
      // class.
      return fmt::format(fmt::runtime(kColumnResolutionText), quilm_sql::to_string(c.target),
                         quilm_sql::to_string(c.reason));
    }
    case Kind::Internal:
      return fmt::format(fmt::runtime(kInternalText), std::get<Internal>(value_).message);
  }
  return {};
}

// Error::parse("bad", 1, 9, 8, 9) gives Parse { message: "bad", line: 1, column: 9, start: 8, end:
// 9 }, while the variants with one text use the tuple form, such as Internal("bad").
std::string Error::debug_text() const {
  std::string out(error_kind_name(kind()));
  switch (kind()) {
    case Kind::Tokenize:
    case Kind::Parse:
    // located() is non-null for exactly these three kinds, so the dereference holds; a kind added
    // to this group must be added there too.
    case Kind::Syntax: debug_located(out, *located()); break;
    case Kind::Generate:
    case Kind::InvalidInput:
    case Kind::Internal: debug_tuple(out, message()); break;
    case Kind::Unsupported: {
      const auto& u = std::get<Unsupported>(value_);
      out += " { ";
      debug_text_field(out, "feature", u.feature, true);
      debug_text_field(out, "dialect", u.dialect, false);
      out += " }";
      break;
    }
    case Kind::ColumnResolution: {
      const auto& c = std::get<ColumnResolution>(value_);
      out += " { target: ";
      if (const auto* n = std::get_if<ColumnResolutionTarget::Name>(&c.target.value)) {
        out += "Name { ";
        debug_text_field(out, "name", n->name, true);
        out += " }";
      } else {
        out += "Ordinal { ordinal: ";
        out += std::to_string(std::get<ColumnResolutionTarget::Ordinal>(c.target.value).ordinal);
        out += " }";
      }
      out += ", reason: ";
      out += kReasonNames[static_cast<std::size_t>(c.reason)];
      out += " }";
      break;
    }
  }
  return out;
}

}  // namespace quilm_sql
