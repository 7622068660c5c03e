/*
 * Turns template source into a flat token list that ends with an Eof token, or into an Error with
 * a line number. The main loop alternates between plain text and tags: it finds the next opening
 * delimiter, emits the text before it, then skips a comment, copies a raw block as text, or splits
 * the tag into tokens. The steps share the read position, the current line and the token list, so
 * each stretch of source must be counted for newlines exactly once. A request to strip whitespace
 * after one tag is carried over to the text that follows it.
 */
#include "tovek_core/extract/jinja/lexer.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "base/utf8.h"

namespace tovek_core::extract::jinja {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// The cast is needed because bytes of UTF-8 text can be negative as plain char, which isalpha()
// and isalnum() do not accept.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  base::Result<std::vector<Token>, Error> run() {
    // Like Jinja's default, a single newline that ends the template is not part of it.
    if (!src_.empty() && src_.back() == '\n') {
      // Only the view shrinks, and only at its end, so token offsets still fit the caller's full
      // source. 'a\n\n' keeps its first newline, and '\r\n' goes as a pair.
      src_.remove_suffix(1);
      if (!src_.empty() && src_.back() == '\r') src_.remove_suffix(1);
    }
    bool lstrip_next = false;
    while (pos_ < src_.size()) {
      size_t start = find_tag(pos_);
      std::string_view text = src_.substr(pos_, start - pos_);
      bool strip_before = start + 2 < src_.size() && src_[start + 2] == '-';
      emit_text(text, lstrip_next, strip_before);
      lstrip_next = false;
      // Counted after emit_text(), so the text token carries the line on which it starts.
      count_lines(pos_, start);
      if (start >= src_.size()) break;
      char kind = src_[start + 1];
      size_t body = start + 2;
      if (body < src_.size() && (src_[body] == '-' || src_[body] == '+')) ++body;
      if (kind == '#') {
        size_t end = src_.find("#}", body);
        if (end == std::string_view::npos) return fail("missing end of comment tag");
        // In '{#-#}' the lone dash has already been consumed as the opening marker, so end equals
        // body and the text after the comment is not stripped.
        lstrip_next = end > body && src_[end - 1] == '-';
        count_lines(start, end + 2);
        pos_ = end + 2;
        continue;
      }
      if (kind == '%') {
        auto raw = try_raw(start, body);
        if (!raw.ok()) return base::err(raw.error());
        if (*raw) {
          lstrip_next = raw_lstrip_;
          continue;
        }
      }
      auto r = lex_tag(kind == '{' ? Tok::VarBegin : Tok::BlockBegin, start, body);
      if (!r.ok()) return base::err(r.error());
      lstrip_next = *r;
    }
    Token eof;
    eof.kind = Tok::Eof;
    eof.line = line_;
    tokens_.push_back(std::move(eof));
    // Moves the list out, and pos_ is not reset, so a Lexer serves for one run.
    return std::move(tokens_);
  }

 private:
  base::Unexpected<Error> fail(std::string msg) const {
    return base::err(Error{std::move(msg), line_});
  }

  // Position of the next "{{", "{%" or "{#", or the end of the source.
  size_t find_tag(size_t from) const {
    while (true) {
      size_t p = src_.find('{', from);
      if (p == std::string_view::npos || p + 1 >= src_.size()) return src_.size();
      char c = src_[p + 1];
      if (c == '{' || c == '%' || c == '#') return p;
      from = p + 1;
    }
  }

  void count_lines(size_t from, size_t to) {
    for (size_t i = from; i < to && i < src_.size(); ++i) {
      if (src_[i] == '\n') ++line_;
    }
  }

  void emit_text(std::string_view text, bool lstrip, bool rstrip) {
    int line = line_;
    if (lstrip) {
      size_t i = 0;
      while (i < text.size() && is_space(text[i])) ++i;
      text.remove_prefix(i);
    }
    if (rstrip) {
      size_t n = text.size();
      while (n > 0 && is_space(text[n - 1])) --n;
      text = text.substr(0, n);
    }
    if (text.empty()) return;
    Token t;
    t.kind = Tok::Text;
    t.line = line;
    t.text = std::string(text);
    tokens_.push_back(std::move(t));
  }

  static size_t skip_spaces(std::string_view s, size_t p) {
    while (p < s.size() && is_space(s[p])) ++p;
    return p;
  }

  // Checks for "{% raw %}" at `start`; when found, emits its content as text up to the matching
  // "{% endraw %}" and moves past it.
  base::Result<bool, Error> try_raw(size_t start, size_t body) {
    size_t p = skip_spaces(src_, body);
    // The character after the word is checked so that '{% rawdata %}' is not taken for raw. p is
    // at most the source size here, so substr() returns an empty view at the end instead of
    // throwing.
    if (src_.substr(p, 3) != "raw" || (p + 3 < src_.size() && is_name_char(src_[p + 3])))
      return false;
    p = skip_spaces(src_, p + 3);
    bool lstrip_content = false;
    if (p < src_.size() && src_[p] == '-') {
      lstrip_content = true;
      ++p;
    }
    if (src_.substr(p, 2) != "%}") return false;
    size_t content_start = p + 2;
    size_t search = content_start;
    while (true) {
      size_t q = src_.find("{%", search);
      // line_ has not moved yet, so the error names the line of the opening raw tag.
      if (q == std::string_view::npos) return fail("missing end of raw block");
      size_t r = q + 2;
      bool rstrip_content = false;
      if (r < src_.size() && (src_[r] == '-' || src_[r] == '+')) {
        rstrip_content = src_[r] == '-';
        ++r;
      }
      r = skip_spaces(src_, r);
      if (src_.substr(r, 6) == "endraw" && !(r + 6 < src_.size() && is_name_char(src_[r + 6]))) {
        r = skip_spaces(src_, r + 6);
        bool strip_after = false;
        if (r < src_.size() && src_[r] == '-') {
          strip_after = true;
          ++r;
        }
        if (src_.substr(r, 2) == "%}") {
          // Lines are counted in two parts around emit_text(), so the token gets the line where
          // the content begins, not that of the tag's start or the block's end.
          count_lines(start, content_start);
          emit_text(src_.substr(content_start, q - content_start), lstrip_content, rstrip_content);
          count_lines(content_start, r + 2);
          pos_ = r + 2;
          // The bool result already means that a raw block was found, so the strip request goes to
          // run() through this member.
          raw_lstrip_ = strip_after;
          return true;
        }
      }
      search = q + 2;
    }
  }

  // Lexes the tokens of one tag up to its closing delimiter at bracket depth zero. Returns
  // whether the closing delimiter asks to strip the whitespace that follows.
  base::Result<bool, Error> lex_tag(Tok begin, size_t start, size_t p) {
    Token b;
    b.kind = begin;
    b.line = line_;
    b.begin = start;
    tokens_.push_back(std::move(b));
    const char close0 = begin == Tok::VarBegin ? '}' : '%';
    int depth = 0;
    while (true) {
      while (p < src_.size() && is_space(src_[p])) {
        if (src_[p] == '\n') ++line_;
        ++p;
      }
      if (p >= src_.size()) {
        return fail(begin == Tok::VarBegin ? "unexpected end of template, expected '}}'"
                                           : "unexpected end of template, expected '%}'");
      }
      char c = src_[p];
      // A closing delimiter counts only outside brackets. In '{{ {'a': {}} }}' the first '}}' is
      // met at depth 2 and lowers it to 0 as two brackets; the last one ends the tag.
      if (depth == 0) {
        bool strip = false;
        size_t q = p;
        // Looks ahead for the whole '-}}' or '-%}' before treating the sign as a marker, so a
        // minus elsewhere is still lexed as an operator.
        if ((c == '-' || c == '+') && q + 1 < src_.size() && src_[q + 1] == close0 &&
            q + 2 < src_.size() && src_[q + 2] == '}') {
          strip = c == '-';
          ++q;
        }
        if (src_[q] == close0 && q + 1 < src_.size() && src_[q + 1] == '}') {
          Token e;
          e.kind = begin == Tok::VarBegin ? Tok::VarEnd : Tok::BlockEnd;
          e.line = line_;
          e.end = q + 2;
          tokens_.push_back(std::move(e));
          pos_ = q + 2;
          return strip;
        }
      }
      Token t;
      t.line = line_;
      if (is_name_start(c)) {
        size_t q = p;
        while (q < src_.size() && is_name_char(src_[q])) ++q;
        t.kind = Tok::Name;
        t.text = std::string(src_.substr(p, q - p));
        p = q;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        auto r = lex_number(p, t);
        if (!r.ok()) return base::err(r.error());
        p = *r;
      } else if (c == '\'' || c == '"') {
        auto r = lex_string(p, t);
        if (!r.ok()) return base::err(r.error());
        p = *r;
      } else {
        // Tried before the single characters, or '**' would come out as two '*' tokens. '!' is
        // accepted only within '!=' and is otherwise rejected.
        static constexpr std::string_view kTwo[] = {"**", "//", "==", "!=", "<=", ">="};
        std::string_view two = src_.substr(p, 2);
        bool matched = false;
        for (std::string_view op : kTwo) {
          if (two == op) {
            t.kind = Tok::Op;
            t.text = std::string(op);
            p += 2;
            matched = true;
            break;
          }
        }
        if (!matched) {
          static constexpr std::string_view kOne = "+-*/%~<>=()[]{},.:|;";
          if (kOne.find(c) == std::string_view::npos) {
            return fail(fmt::format("unexpected character '{}'", c));
          }
          if (c == '(' || c == '[' || c == '{') ++depth;
          if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return fail(fmt::format("unexpected '{}'", c));
            --depth;
          }
          t.kind = Tok::Op;
          t.text = std::string(1, c);
          ++p;
        }
      }
      tokens_.push_back(std::move(t));
    }
  }

  // Reads from the digit at p, fills t and returns the position after the literal. A leading sign
  // is not part of the number: '-5' gives an operator and the Int 5.
  base::Result<size_t, Error> lex_number(size_t p, Token& t) {
    std::string digits;
    size_t q = p;
    auto take_digits = [&] {
      size_t n = 0;
      // An underscore is taken only between digits and is dropped from the text: '1_000' gives
      // '1000', while '1_' ends after the 1.
      while (q < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[q])) ||
                                 (src_[q] == '_' && n > 0 && q + 1 < src_.size() &&
                                  std::isdigit(static_cast<unsigned char>(src_[q + 1]))))) {
        if (src_[q] != '_') digits += src_[q];
        ++q;
        ++n;
      }
      return n;
    };
    take_digits();
    bool is_float = false;
    // The dot needs a digit behind it, so '1.x' gives the Int 1, a '.' and a name.
    if (q + 1 < src_.size() && src_[q] == '.' &&
        std::isdigit(static_cast<unsigned char>(src_[q + 1]))) {
      digits += '.';
      ++q;
      take_digits();
      is_float = true;
    }
    if (q < src_.size() && (src_[q] == 'e' || src_[q] == 'E')) {
      size_t save = q;
      std::string save_digits = digits;
      digits += 'e';
      ++q;
      if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) digits += src_[q++];
      // No digits in the exponent means the 'e' was not part of the number, so position and text
      // go back: '2em' gives the Int 2 and the name 'em'.
      if (take_digits() == 0) {
        q = save;
        digits = save_digits;
      } else {
        is_float = true;
      }
    }
    if (is_float) {
      t.kind = Tok::Float;
      t.float_value = std::strtod(digits.c_str(), nullptr);
    } else {
      t.kind = Tok::Int;
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), t.int_value);
      if (r.ec != std::errc()) return fail(fmt::format("integer literal {} is too large", digits));
    }
    t.text = digits;
    return q;
  }

  base::Result<size_t, Error> lex_string(size_t p, Token& t) {
    char q = src_[p];
    size_t i = p + 1;
    std::string out;
    while (true) {
      if (i >= src_.size()) return fail("unterminated string");
      char c = src_[i];
      if (c == q) break;
      // Raw newlines are allowed in strings and counted here; the token's own line was set before,
      // so it names the opening quote's line.
      if (c == '\n') ++line_;
      if (c != '\\') {
        out += c;
        ++i;
        continue;
      }
      if (i + 1 >= src_.size()) return fail("unterminated string");
      char e = src_[i + 1];
      i += 2;
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case '\n': ++line_; break;  // line continuation
        case 'x':
        case 'u':
        case 'U': {
          size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          if (i + n > src_.size()) return fail("truncated escape in string");
          uint32_t cp = 0;
          for (size_t k = 0; k < n; ++k) {
            char h = src_[i + k];
            int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                    : (h >= 'a' && h <= 'f')                   ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F')                   ? h - 'A' + 10
                                                               : -1;
            if (v < 0) return fail("truncated escape in string");
            // For '\x41' cp goes 0, 4, 65, which is 'A'. Eight digits fill 32 bits exactly, so
            // even the longest escape cannot overflow before the range check below.
            cp = cp * 16 + static_cast<uint32_t>(v);
          }
          if (cp > 0x10FFFF) return fail("invalid escape in string");
          base::append_utf8(out, cp);
          i += n;
          break;
        }
        default:
          // Python keeps unknown escapes as written ('\d' stays backslash-d).
          out += '\\';
          // If e is the first byte of a multi-byte character, the rest follows through the
          // ordinary path of the loop.
          out += e;
      }
    }
    t.kind = Tok::String;
    t.text = std::move(out);
    return i + 1;
  }

  // A view, so the caller's text must stay alive until run() returns.
  std::string_view src_;
  size_t pos_ = 0;
  int line_ = 1;
  bool raw_lstrip_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

base::Result<std::vector<Token>, Error> tokenize(std::string_view source) {
  return Lexer(source).run();
}

}  // namespace tovek_core::extract::jinja
