// The tokenizer drivers: path choice, the loop that skips white space and gathers comments,
// the raw data after INSERT ... FORMAT, and the comments after the last token.
#include "quilm_sql/tokens/tokenizer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/utf8.h"
#include "quilm_sql/tokens/lexer.h"

namespace quilm_sql::tokens {

namespace lexer {

Tables::Tables(const TokenizerConfig& c) : config(&c) {
  // Only a text of characters a word can hold, letters in upper case, can equal an upper-cased
  // word; the scanner takes words of at most kMaxKeywordLength bytes as keywords.
  auto indexed = [](std::string_view word) {
    if (word.empty() || word.size() > kMaxKeywordLength) return false;
    for (char ch : word) {
      auto u = static_cast<unsigned char>(ch);
      if (u >= 128 || !(kAsciiWordChar[u] || u == '#') || kAsciiUpper[u] != u) return false;
    }
    return true;
  };
  std::size_t entries = 0;
  for (const auto& entry : c.keywords) entries += indexed(entry.first) ? 1 : 0;
  std::size_t slots = 16;
  while (slots < entries * 4) slots *= 2;
  keyword_index.resize(slots);
  keyword_texts.resize(slots);
  keyword_mask = slots - 1;
  for (const auto& [word, kind] : c.keywords) {
    // A word longer than every keyword, or than kMaxKeywordLength, is looked up nowhere.
    if (!word.empty() && word.size() <= 0xFFFF)
      max_keyword_length = std::max(max_keyword_length, std::min(word.size(), kMaxKeywordLength));
    if (!indexed(word)) continue;
    const std::size_t n = word.size();
    // Folded exactly as keyword_of folds a word: eight-byte loads, short words padded.
    unsigned char padded[kMaxKeywordLength + 8] = {};
    std::memcpy(padded, word.data(), n);
    std::uint64_t head = 0;
    KeywordText text{0, word};
    std::memcpy(&head, padded, 8);
    if (n > 8) std::memcpy(&text.tail, padded + n - 8, 8);
    head &= kCaseFold;
    text.tail &= kCaseFold;
    const std::uint32_t h = keyword_hash(head, text.tail, n);
    std::size_t i = h & keyword_mask;
    while (keyword_index[i].head != 0) i = (i + 1) & keyword_mask;
    keyword_index[i] = {head, static_cast<std::uint16_t>(n), kind};
    keyword_ends[keyword_end_cell(n, static_cast<unsigned char>(word[0]))] |=
        std::uint32_t{1} << (static_cast<unsigned char>(word[n - 1]) & 31u);
    keyword_texts[i] = text;
  }
  single_char.fill(kNone);
  for (const auto& [ch, kind] : c.single_char_tokens) {
    if (ch < 128)
      single_char[ch] = token_number(kind);
    else
      has_non_ascii_single_char = true;
  }
  for (const auto& [open, close] : c.identifier_quotes) {
    if (open < 128)
      identifier_close[open] = close;
    else
      has_non_ascii_identifier_quote = true;
  }
  backslash_escapes =
      std::find(c.escape_chars.begin(), c.escape_chars.end(), U'\\') != c.escape_chars.end();
  triple_single_strings = c.string_quotes.contains("'''");
  triple_double_strings = c.string_quotes.contains("\"\"\"");
  double_quote_strings = c.string_quotes.contains("\"");
  double_quote_is_identifier = c.identifier_quotes.contains(U'"');
  slash_slash_comments = c.comment_markers.contains("//");
  escape_sequences_listed = !c.escape_sequence_chars.empty();
  for (char32_t e : c.escape_sequence_chars)
    if (e < 128) escape_sequence_ascii[e] = true;
  octal_escapes = true;
  for (char32_t d = '1'; d <= '7'; ++d) octal_escapes = octal_escapes && escape_sequence_ascii[d];
  for (const auto& entry : c.number_suffixes) {
    const std::string& suffix = entry.first;
    auto first = suffix.empty() ? 0 : static_cast<unsigned char>(suffix[0]);
    if (first >= 0x80) {
      has_non_ascii_number_suffix = true;
    } else if (first != 0) {
      number_suffix_start[first] = true;
      if (is_ascii_letter(first)) number_suffix_start[first ^ 0x20] = true;
    }
  }
  // Only characters that no earlier test of the scan step can claim get a fast lead: no quote,
  // digit, '.', '/', operator start, variable sigil or identifier quote.
  for (char32_t ch = 0; ch < 128; ++ch) {
    if (identifier_close[ch] != 0 || ch == '"' || ch == '\'' || ch == '.' || ch == '/' ||
        ch == '#' || ch == '@' || ch == '$' || is_ascii_digit(ch) || may_start_operator(ch))
      continue;
    if (single_char[ch] != kNone)
      lead[ch] = Lead::kSingleChar;
    else if (is_ascii_letter(ch) || ch == '_')
      lead[ch] = Lead::kWord;
  }
  // step[] follows the tests of the general loop in order (the byte path reads no byte from
  // 0x80 on, which stays kScan).
  for (std::size_t ch = 0; ch < 128; ++ch) {
    if (ch == ' ' || ch == '\t' || ch == '\r')
      step[ch] = Step::kBlank;
    else if (ch == '\n')
      step[ch] = Step::kLineFeed;
    else if (ch == '#' || ch == '-' || ch == '/')
      step[ch] = Step::kComment;
    else if (ch == 0)
      step[ch] = Step::kNul;
    else if (lead[ch] == Lead::kWord)
      step[ch] = Step::kWord;
    else if (is_ascii_digit(ch) && identifier_close[ch] == 0)
      step[ch] = Step::kNumber;
    else if (may_start_operator(ch) && single_char[ch] != kNone && identifier_close[ch] == 0 &&
             ch != '@')
      step[ch] = Step::kOperator;
    else if (lead[ch] == Lead::kSingleChar)
      step[ch] = single_char[ch] == token_number(TokenType::LParen) ||
                         single_char[ch] == token_number(TokenType::RParen)
                     ? Step::kParen
                     : Step::kSingleChar;
  }
  // The quoted forms the scan step hands straight to scan_single_quoted_string and
  // scan_quoted_identifier, for the quotes whose bodies have a skip table: their usual form, a
  // body with no line feed, NUL or doubled closer, is read in the loop; a triple quote starts
  // with a doubled one and so takes the full scan step too.
  for (std::size_t ch = 0; ch < 128; ++ch) {
    if (step[ch] != Step::kScan) continue;
    Quoted q;
    if (ch == '\'') {
      q = {&kQuotedPlain[1], '\'', backslash_escapes, TokenType::String};
    } else if (identifier_close[ch] != 0) {
      if (ch == '"' && double_quote_strings && !double_quote_is_identifier) continue;
      const char32_t close = identifier_close[ch];
      const std::array<bool, 256>* plain = quoted_plain_table(close);
      if (plain == nullptr) continue;
      q = {plain, static_cast<unsigned char>(close), close == '`', TokenType::QuotedIdentifier};
    } else {
      continue;
    }
    quoted[ch] = q;
    step[ch] = Step::kQuoted;
  }
}

bool Tables::in_escape_sequence_chars(char32_t c) const {
  if (c < 128) return escape_sequence_ascii[c];
  const auto& list = config->escape_sequence_chars;
  return std::find(list.begin(), list.end(), c) != list.end();
}

}  // namespace lexer

namespace {

using lexer::State;
using T = TokenType;

constexpr bool is_skipped_space(char32_t c) {
  return c == '\t' || c == '\r' || c == ' ' || c == 0xA0 || c == 0x3000 || c == 0xFEFF ||
         (c >= 0x2000 && c <= 0x200B);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

template <class S>
void attach_comment(S& s, std::string text, bool to_last_token) {
  if (to_last_token && !s.tokens.empty())
    s.tokens.back().trailing_comments.push_back(std::move(text));
  else
    s.pending_comments.push_back(std::move(text));
}

// The first line feed at or after `from` in the `size` bytes at `in`, or `size`. A comment
// line of a compiled model is mostly longer than a few bytes: the library's search takes it
// several bytes at a time where a loop takes one. (Out of line, so that the callers' code, the
// token loop among them, is compiled as before.)
[[gnu::noinline]] std::size_t line_feed_from(const unsigned char* in, std::size_t from,
                                             std::size_t size) {
  if (from >= size) return from;
  const void* feed = std::memchr(in + from, '\n', size - from);
  return feed == nullptr ? size
                         : static_cast<std::size_t>(static_cast<const unsigned char*>(feed) - in);
}

// The first `c` at or after `from` in the `size` bytes at `in`, or `size`.
std::size_t byte_from(const unsigned char* in, std::size_t from, std::size_t size,
                      unsigned char c) {
  if (from >= size) return size;
  const void* hit = std::memchr(in + from, c, size - from);
  return hit == nullptr ? size
                        : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - in);
}

// Where the `*/` that closes a block comment whose body begins at `from` starts (past the
// ones that close nested comments when `nested`), or `size` when none does. Only a `*` or a
// `/` can change the depth: the search goes from one to the next, as block_comment's loop
// reads them, and out of line for the reason above.
[[gnu::noinline]] std::size_t block_comment_close(const unsigned char* in, std::size_t from,
                                                  std::size_t size, bool nested) {
  std::size_t depth = 1;
  std::size_t i = from;
  std::size_t star = byte_from(in, i, size, '*');
  std::size_t slash = nested ? byte_from(in, i, size, '/') : size;
  for (;;) {
    const std::size_t at = std::min(star, slash);
    if (at >= size) return size;
    if (at == star) {
      if (at + 1 < size && in[at + 1] == '/') {
        if (--depth == 0) return at;
        i = at + 2;
      } else {
        i = at + 1;
      }
    } else if (at + 1 < size && in[at + 1] == '*') {
      ++depth;
      i = at + 2;
    } else {
      i = at + 1;
    }
    if (star < i) star = byte_from(in, i, size, '*');
    if (slash < i) slash = byte_from(in, i, size, '/');
  }
}

// The rest of the line after a comment marker; the line feed stays for the loop.
template <class S>
std::size_t line_end(const S& s) {
  if constexpr (!S::kCharPath) {
    return line_feed_from(s.in, s.current, s.size);
  } else {
    std::size_t i = s.current;
    while (i < s.size && s.in[i] != '\n') ++i;
    return i;
  }
}

template <class S>
void dash_comment(S& s, bool& line_break) {
  std::size_t end = line_end(s);
  std::string text = s.text(s.current, end);
  s.advance_run(end - s.current);
  attach_comment(s, std::move(text), !line_break);
  line_break = true;
}

template <class S>
void hash_comment(S& s) {
  std::size_t end = line_end(s);
  std::string text = s.text(s.current, end);
  s.advance_run(end - s.current);
  attach_comment(s, std::string(unicode::trim_white_space(text)), true);
}

template <class S>
void block_comment(S& s, bool line_break) {
  const std::size_t body_from = s.current + 2;
  const bool nested = s.config->nested_comments;
  std::size_t i = body_from;
  if constexpr (!S::kCharPath) {
    i = block_comment_close(s.in, body_from, s.size, nested);
  } else {
    std::size_t depth = 1;
    while (i < s.size) {
      if (s.in[i] == '*' && i + 1 < s.size && s.in[i + 1] == '/') {
        if (--depth == 0) break;
        i += 2;
      } else if (nested && s.in[i] == '/' && i + 1 < s.size && s.in[i + 1] == '*') {
        ++depth;
        i += 2;
      } else {
        ++i;
      }
    }
  }
  if (i >= s.size) {
    // Unclosed: the rest of the input is consumed and the comment is lost.
    s.advance_to(s.size);
    return;
  }
  std::string text = "/*";
  text += s.text(body_from, i);
  text += "*/";
  s.advance_to(i + 2);
  attach_comment(s, std::move(text), !line_break);
}

// "//" starts a comment unless it follows '/' or ':' (as in a URL), looking back past blanks.
template <class S>
bool slash_comment_allowed(const S& s) {
  if (s.current == 0) return true;
  std::size_t j = s.current - 1;
  while (j > 0 && (s.in[j] == ' ' || s.in[j] == '\t')) --j;
  return s.in[j] != '/' && s.in[j] != ':';
}

// Whether raw data may follow the last token: the one before it must read FORMAT, which a test
// of its length rules out for nearly every token, without the full reading below.
template <class S>
[[gnu::always_inline]] inline bool may_start_raw_data(const S& s) {
  const std::size_t n = s.tokens.size();
  return n >= 3 && s.token_text(s.tokens[n - 2]).size() == 6;
}

// After INSERT ... FORMAT <name> (other than VALUES) the data up to a blank line is one Var.
template <class S>
void raw_format_data(S& s) {
  const std::size_t n = s.tokens.size();
  if (n < 3) return;
  const auto& last = s.tokens[n - 1];
  if (last.token_type != T::Identifier && last.token_type != T::Var) return;
  if (equals_ignoring_ascii_case(s.token_text(last), "values")) return;
  if (!equals_ignoring_ascii_case(s.token_text(s.tokens[n - 2]), "format")) return;
  bool insert = false;
  for (std::size_t k = 0; k < 20 && k + 3 <= n && !insert; ++k)
    insert = s.tokens[n - 3 - k].token_type == T::Insert;
  if (!insert) return;

  const std::size_t from = s.current;
  std::size_t data_end = s.size;
  std::size_t i = s.current;
  while (i < s.size) {
    if (s.in[i] == '\n') {
      std::size_t j = i + 1;
      while (j < s.size && s.in[j] == '\r') ++j;
      if (j >= s.size || s.in[j] == '\n') {
        data_end = i;
        i = j;
        break;
      }
    }
    ++i;
  }
  s.advance_to(std::min(i, s.size));
  std::string data = s.text(from, data_end);
  auto trimmed = unicode::trim_white_space(data);
  if (trimmed.empty()) return;
  s.start = s.current;
  s.push_token(T::Var, std::string(trimmed));
}

// ASCII characters that can only begin a token: no blank, line feed or comment marker.
constexpr auto kStartsToken = [] {
  std::array<bool, 128> t{};
  for (char32_t c = 0; c < 128; ++c)
    t[c] = !is_skipped_space(c) && c != '\n' && c != '#' && c != '-' && c != '/';
  return t;
}();

// Space, tab and carriage return: the blanks that come in runs.
constexpr auto kAsciiBlank = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\r'] = true;
  return t;
}();

// From `j` on, past the spaces of the eight-byte blocks that lie wholly before `size`, up to the
// first other byte: indentation is mostly spaces.
inline std::size_t eight_space_blocks_end(const unsigned char* in, std::size_t size,
                                          std::size_t j) {
  constexpr std::uint64_t kEightSpaces = 0x2020202020202020ull;
  while (j + 8 <= size) {
    std::uint64_t eight;
    std::memcpy(&eight, in + j, 8);
    const std::uint64_t other = eight ^ kEightSpaces;
    if (other != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return j + static_cast<std::size_t>(std::countr_zero(other)) / 8;
      else
        return j + static_cast<std::size_t>(std::countl_zero(other)) / 8;
    }
    j += 8;
  }
  return j;
}

// The end of the ASCII blanks from `j` on: indentation comes in runs, taken at once.
template <class S>
[[gnu::always_inline]] inline std::size_t blank_run_end(const S& s, std::size_t j) {
  if constexpr (!S::kCharPath) j = eight_space_blocks_end(s.in, s.size, j);
  if constexpr (S::kTerminated) {
    while (kAsciiBlank[s.in[j]]) ++j;
  } else {
    while (j < s.size && (s.in[j] == ' ' || s.in[j] == '\t' || s.in[j] == '\r')) ++j;
  }
  return j;
}

// The comments of the general loop at `c` ('#', '-' or '/'); false when none starts there.
template <class S>
[[gnu::always_inline]] inline bool take_comment(S& s, char32_t c, bool& line_break,
                                                bool hash_comments) {
  char32_t c1 = s.peek(1);
  if (c == '#' && hash_comments) {
    s.advance_run(1);
    hash_comment(s);
    return true;
  }
  if (c == '-' && c1 == '-') {
    s.advance_run(2);
    dash_comment(s, line_break);
    return true;
  }
  if (c == '/' && c1 == '*' && s.peek(2) != '+') {
    block_comment(s, line_break);
    return true;
  }
  if (c == '/' && c1 == '/') {
    if (hash_comments) {
      s.advance_run(2);
      hash_comment(s);
      return true;
    }
    if (s.tables->slash_slash_comments && slash_comment_allowed(s)) {
      s.advance_run(2);
      dash_comment(s, line_break);
      return true;
    }
  }
  return false;
}

// The comments left after the last token trail it.
template <class S>
bool finish_run(S& s) {
  if (!s.pending_comments.empty() && !s.tokens.empty()) {
    auto& trailing = s.tokens.back().trailing_comments;
    for (auto& c : s.pending_comments) trailing.push_back(std::move(c));
  }
  s.pending_comments.clear();
  s.finish_scan();
  return true;
}

// The blanks from `j` on in an input that a NUL ends (see blank_run_end).
inline std::size_t terminated_blank_run_end(const unsigned char* in, std::size_t size,
                                            std::size_t j) {
  j = eight_space_blocks_end(in, size, j);
  while (kAsciiBlank[in[j]]) ++j;
  return j;
}

// The guard's record of a parenthesis the loop below reads, which ends at `column`. Out of its
// line: inline, the bookkeeping took registers the loop's hot values then lost.
template <class S>
[[gnu::noinline]] void observe_paren(S& s, TokenType kind, std::size_t from, std::size_t line,
                                    std::size_t column) {
  if (kind == TokenType::RParen) {
    s.token_scan->observe_close_paren();
    return;
  }
  const Span span{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(from + 1),
                  static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
  s.token_scan->observe_open_paren_after(s.last_kind(), span);
}

// GCC's straight-line vectorizer packed the loop's positions into a vector register at every
// turn to store a token's span in one go, which cost more instructions than the stores it saved.
#if defined(__GNUC__) && !defined(__clang__)
#define QS_SCALAR_STORES [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define QS_SCALAR_STORES
#endif

// What the loop below asks of a unit of its input. On the byte path every byte is ASCII or the
// NUL after the text; on the character path a unit from 128 on is a character the loop leaves
// to the scan step (or, for the blanks outside ASCII, reads as the general loop does).
template <class S>
struct Units {
  static constexpr bool kWide = S::kCharPath;
  template <class U>
  static bool ascii(U c) {
    return !kWide || c < 128;
  }
  template <class U>
  static bool word_char(U c) {
    return ascii(c) && lexer::kAsciiWordChar[c];
  }
  // A following unit that may make a word more than a plain word or keyword.
  template <class U>
  static bool word_tail(U c) {
    return !ascii(c) || lexer::kWordTailForms[c];
  }
  template <class U>
  static bool blank(U c) {
    return ascii(c) && kAsciiBlank[c];
  }
};

// The blanks from `j` on in a text that a NUL ends (see blank_run_end).
inline std::size_t terminated_blanks_end(const unsigned char* in, std::size_t size,
                                         std::size_t j) {
  return terminated_blank_run_end(in, size, j);
}
inline std::size_t terminated_blanks_end(const char32_t* in, std::size_t, std::size_t j) {
  while (in[j] == ' ' || in[j] == '\t' || in[j] == '\r') ++j;
  return j;
}

// The loop of the parser's paths over a text that a NUL ends (the byte path's own string, the
// character path's decoded copy): the general loop below, with each unit's step looked up once,
// the terminating NUL in place of the bound tests, and plain words and one-character tokens read
// here. Those keep the position in locals and build their tokens in place; the state is brought
// up to date for the steps that read it (and read back after). On the character path positions
// count characters and a token's text is the source's bytes at their offsets (byte_of); every
// form that holds a character outside ASCII goes to the scan step, which reads it as the general
// loop would. Kept a function of its own: inlined into the driver beside the other paths' loops,
// its hot values lost their registers.
template <class S>
[[gnu::noinline]] QS_SCALAR_STORES bool run_terminated(S& s) {
  static_assert(S::kParserTokens);
  using Step = lexer::Tables::Step;
  using U = Units<S>;
  const bool raw_data = s.config->insert_format_raw_data;
  const lexer::Tables& t = *s.tables;
  const auto* const in = s.in;
  const std::size_t size = s.size;
  // Character path: a position's byte offset in the source.
  const std::uint32_t* const byte_of = s.byte_of;
  bool line_break = false;
  // The position in locals, and whether a token needs more than its record: comments wait for
  // it, or raw data may follow it.
  std::size_t cur = s.current, column = s.column, line = s.line;
  bool more = raw_data || !s.pending_comments.empty();
  // The source's bytes, which a token's text ranges over: read once, where the string would be
  // read again after every token's stores.
  const std::string& shared = *s.shared;
  const char* const text_base = shared.data();

  auto store = [&] {
    s.current = cur;
    s.column = column;
    s.line = line;
  };
  auto load = [&] {
    cur = s.current;
    column = s.column;
    line = s.line;
    more = raw_data || !s.pending_comments.empty();
  };
  // What a token built here needs besides its record: the comments that wait for it, and
  // raw data after it. Reads and writes the state's position.
  auto after_token = [&](ParserToken& token) {
    if (!s.pending_comments.empty()) token.comments.swap(s.pending_comments);
    if (raw_data) raw_format_data(s);
  };
  // Whether a token just built needs after_token: comments wait for it, or raw data may follow.
  auto needs_more = [&] {
    return !s.pending_comments.empty() || (raw_data && may_start_raw_data(s));
  };
  auto scan_step = [&] {
    s.start = cur;
    store();
    const bool ok = lexer::scan_token(s);
    load();
    return ok;
  };

  for (;;) {
    const auto c = in[cur];
    const Step step = U::ascii(c) ? t.step[c] : Step::kScan;
    // The fast steps set the token's kind and first position and go on to the one place that
    // builds tokens; the others make theirs in the scan step. Tested in the order of their
    // share of the input's bytes.
    TokenType kind;
    const std::size_t from = cur;
    if (step == Step::kWord) {
      // A word led by a letter or '_' and followed by none of the forms that make it more is
      // a keyword or a Var, exactly as scan_word reads it; the NUL ends the last one.
      std::size_t stop = cur + 1;
      while (U::word_char(in[stop])) ++stop;
      if (U::word_tail(in[stop])) {
        if (!scan_step()) return false;
        goto scanned;
      }
      const std::size_t n = stop - cur;
      kind = T::Var;
      if (n <= t.max_keyword_length) {
        if constexpr (S::kCharPath) {
          // An ASCII word: as many bytes as characters, looked up in the source's own bytes.
          const std::size_t at = byte_of[cur];
          if (auto k = t.keyword_of(reinterpret_cast<const unsigned char*>(s.source.data()) + at,
                                    n, s.source.size() - at))
            kind = *k;
        } else {
          if (auto k = t.keyword_of(in + cur, n, size + 1 - cur)) kind = *k;
        }
      }
      cur = stop;
      column += n;
    } else if (step == Step::kLineFeed) {
      ++cur;
      ++line;
      column = 1;
      line_break = true;
      // A line break is mostly followed by indentation: taken with it.
      if (in[cur] == ' ') {
        const std::size_t end = terminated_blanks_end(in, size, cur + 1);
        column += end - cur;
        cur = end;
      }
      continue;
    } else if (step == Step::kSingleChar) {
      kind = static_cast<TokenType>(t.single_char[c]);
      ++cur;
      ++column;
    } else if (step == Step::kBlank) {
      const std::size_t end = terminated_blanks_end(in, size, cur + 1);
      column += end - cur;
      cur = end;
      continue;
    } else if (step == Step::kOperator) {
      // The scan step's order: a '.' before a digit may start a number; an operator of more
      // characters wins over the one-character token (none goes on with a character outside
      // ASCII).
      const auto c1 = in[cur + 1];
      if ((U::ascii(c1) && lexer::operator_goes_on(static_cast<unsigned char>(c),
                                                   static_cast<unsigned char>(c1))) ||
          (c == '.' && lexer::is_ascii_digit(c1))) {
        if (!scan_step()) return false;
        goto scanned;
      }
      kind = static_cast<TokenType>(t.single_char[c]);
      ++cur;
      ++column;
    } else if (step == Step::kNumber) {
      // Digits followed by no '.', word character or suffix are a Number as written, exactly
      // as scan_number reads them.
      std::size_t stop = cur + 1;
      while (lexer::is_ascii_digit(in[stop])) ++stop;
      const auto after = in[stop];
      if (!U::ascii(after) || lexer::kAsciiWordChar[after] || after == '.' ||
          t.number_suffix_start[after]) {
        if (!scan_step()) return false;
        goto scanned;
      }
      kind = T::Number;
      column += stop - cur;
      cur = stop;
    } else if (step == Step::kQuoted) {
      // A body with none of the forms that need decoding keeps a range of the source: the
      // fast part of scan_quoted_fast, on the units between the quotes.
      const lexer::Tables::Quoted& q = t.quoted[c];
      const std::array<bool, 256>& plain = *q.plain;
      std::size_t i = cur + 1;
      for (;;) {
        while (U::ascii(in[i]) && plain[in[i]]) ++i;
        if (in[i] != '\\' || q.backslash_escapes) break;
        ++i;  // a backslash that escapes nothing is a byte of the body
      }
      if (in[i] != q.close || in[i + 1] == q.close) {
        if (!scan_step()) return false;
        goto scanned;
      }
      const Span span{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(i + 1),
                      static_cast<std::uint32_t>(line),
                      static_cast<std::uint32_t>(column + (i + 1 - from))};
      ParserToken* token;
      if constexpr (S::kCharPath)
        token = &s.tokens.emplace_back(q.kind, shared, text_base + byte_of[from + 1],
                                       byte_of[i] - byte_of[from + 1], span);
      else
        token = &s.tokens.emplace_back(q.kind, shared, text_base + from + 1, i - from - 1, span);
      cur = i + 1;
      column = span.column;
      if (more && needs_more()) {
        store();
        after_token(*token);
        load();
      }
      goto built;
    } else if (step == Step::kParen) {
      kind = static_cast<TokenType>(t.single_char[c]);
      ++cur;
      ++column;
      if (s.token_scan != nullptr) observe_paren(s, kind, from, line, column);
    } else {
      if (step == Step::kComment) {
        store();
        bool after_break = line_break;
        const bool comment = take_comment(s, static_cast<char32_t>(c), after_break,
                                          s.config->hash_comments);
        line_break = after_break;
        load();
        if (comment) continue;
      } else if (step == Step::kNul && cur >= size) {
        store();
        return finish_run(s);
      }
      if constexpr (S::kCharPath) {
        // A blank outside ASCII, with the ASCII blanks after it.
        if (!U::ascii(c) && is_skipped_space(c)) {
          const std::size_t end = terminated_blanks_end(in, size, cur + 1);
          column += end - cur;
          cur = end;
          continue;
        }
      }
      if (!scan_step()) return false;
      goto scanned;
    }
    {
      const Span span{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(cur),
                      static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
      // Each call of its own: emplace_back is inlined where it has one call only, which the
      // loop's turn needs.
      ParserToken* token;
      if constexpr (S::kCharPath)
        token = &s.tokens.emplace_back(kind, shared, text_base + byte_of[from],
                                       byte_of[cur] - byte_of[from], span);
      else
        token = &s.tokens.emplace_back(kind, shared, text_base + from, cur - from, span);
      if (more && needs_more()) {
        store();
        after_token(*token);
        load();
      }
    }
  built:
    line_break = false;
    // The single space between two tokens, taken here rather than by a turn of the loop.
    if (in[cur] == ' ' && !U::blank(in[cur + 1])) {
      ++cur;
      ++column;
    }
    continue;
  scanned:
    if (raw_data && may_start_raw_data(s)) {
      store();
      raw_format_data(s);
      load();
    }
    line_break = false;
    // A scan step may end one past the text; the NUL is the last unit to read.
    if (cur > size) {
      store();
      return finish_run(s);
    }
  }
}

template <class S>
bool run(S& s) {
  if constexpr (S::kTerminated) {
    if (s.positions_fit) return run_terminated(s);
  } else if constexpr (S::kParserTokens && S::kCharPath) {
    // The decoded text ends with a NUL too (tokenize_text).
    if (s.positions_fit && s.byte_of != nullptr) return run_terminated(s);
  }
  bool line_break = false;
  const bool hash_comments = s.config->hash_comments;
  const bool raw_data = s.config->insert_format_raw_data;
  while (s.current < s.size) {
    char32_t c = s.in[s.current];
    if (c < 128 && kStartsToken[c]) {
      // Neither blank nor the start of a comment: the usual case, straight to the scan step.
      s.start = s.current;
      if (!lexer::scan_token(s)) return false;
      if (raw_data && may_start_raw_data(s)) raw_format_data(s);
      line_break = false;
      continue;
    }
    if (c == ' ' || is_skipped_space(c)) {
      s.advance_run(blank_run_end(s, s.current + 1) - s.current);
      continue;
    }
    if (c == '\n') {
      s.advance();
      line_break = true;
      // A line break is mostly followed by indentation: taken with it.
      if (s.current < s.size && s.in[s.current] == ' ')
        s.advance_run(blank_run_end(s, s.current + 1) - s.current);
      continue;
    }
    if (take_comment(s, c, line_break, hash_comments)) continue;
    s.start = s.current;
    if (!lexer::scan_token(s)) return false;
    if (raw_data && may_start_raw_data(s)) raw_format_data(s);
    line_break = false;
  }
  return finish_run(s);
}

Error invalid_utf8(std::size_t offset) {
  return Error::invalid_input(fmt::format(fmt::runtime(kInvalidUtf8Text), offset));
}

// Real dbt SQL runs 6 to 10 bytes a token on average and no file of the corpus goes below 4.2,
// so a quarter of the length leaves even the densest query without a regrowth (each one would
// copy the whole list), while a short text gets a short list.
std::size_t token_capacity(std::size_t length) { return length / 4 + 8; }

constexpr std::size_t kKeptTokenListBytes = std::size_t{4} << 20;

thread_local std::vector<ParserToken> spare_parser_tokens;

// The thread's kept list for a new tokenization, empty; a fresh one for owned tokens.
template <class Tok>
std::vector<Tok> fresh_token_list() {
  if constexpr (std::is_same_v<Tok, ParserToken>) {
    return std::move(spare_parser_tokens);
  } else {
    return {};
  }
}

// Decodes the characters of valid UTF-8 `text` into `chars` (room for the text's size plus one),
// then a NUL that ends them for the parser's loop, and beside each its byte offset: one pass over
// the text for both. `starts` ends with the text's size. Returns the number of characters.
std::size_t decode_with_starts(std::string_view text, char32_t* chars,
                               std::vector<std::uint32_t>& starts) {
  starts.resize(text.size() + 1);
  char32_t* c = chars;
  std::uint32_t* at = starts.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: a text that holds characters outside ASCII is still mostly
    // ASCII, and the byte-by-byte test cost more than the copies.
    if (i + 8 <= n) {
      std::uint64_t eight;
      std::memcpy(&eight, in + i, 8);
      if ((eight & 0x8080808080808080ull) == 0) {
        for (std::size_t k = 0; k < 8; ++k) {
          c[k] = in[i + k];
          at[k] = static_cast<std::uint32_t>(i + k);
        }
        c += 8;
        at += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char b = in[i];
    *at++ = static_cast<std::uint32_t>(i);
    if (b < 0x80) {
      *c++ = b;
      ++i;
      continue;
    }
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t v = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) v = (v << 6) | (in[i + k] & 0x3F);
    *c++ = v;
    i += len;
  }
  *at++ = static_cast<std::uint32_t>(n);
  *c++ = 0;
  starts.resize(static_cast<std::size_t>(at - starts.data()));
  return static_cast<std::size_t>(c - chars) - 1;
}

// Runs the loop on the path the text needs and hands back the state's tokens. On the character
// path `char_starts`, when given, receives the byte offset of each character (see ParserTokens).
template <class Tok>
base::Result<std::vector<Tok>, Error> tokenize_text(const TokenizerConfig& config,
                                                    const lexer::Tables& tables,
                                                    std::string_view text,
                                                    const std::string* shared,
                                                    guard::TokenScan* scan,
                                                    std::vector<std::uint32_t>* char_starts) {
  auto go = [&](auto& s) -> base::Result<std::vector<Tok>, Error> {
    s.source = text;
    s.shared = shared;
    s.tables = &tables;
    s.config = &config;
    s.token_scan = scan;
    s.positions_fit = s.size < (std::size_t{1} << 31);
    if (!run(s)) return base::err(std::move(*s.error));
    return std::move(s.tokens);
  };
  if (base::is_ascii(text)) {
    State<unsigned char, Tok> s;
    s.in = reinterpret_cast<const unsigned char*>(text.data());
    s.size = text.size();
    s.tokens = fresh_token_list<Tok>();
    s.tokens.reserve(token_capacity(text.size()));
    return go(s);
  }
  if (auto bad = unicode::find_invalid_utf8(text)) return base::err(invalid_utf8(*bad));
  // The characters, written before they are read: a buffer left unset, where a vector would
  // clear it first.
  std::unique_ptr<char32_t[]> decoded;
  std::vector<char32_t> chars;
  const char32_t* units = nullptr;
  std::size_t count = 0;
  // Each character's byte offset, for texts cut from the source (offsets fit 32 bits, as
  // spans do; a longer input encodes its texts again).
  std::vector<std::uint32_t> offsets;
  const bool offsets_fit = text.size() < (std::size_t{1} << 32) - 1;
  if (offsets_fit) {
    decoded.reset(new char32_t[text.size() + 1]);
    count = decode_with_starts(text, decoded.get(), offsets);
    units = decoded.get();
  } else {
    chars = unicode::decode_utf8(text);
    count = chars.size();
    chars.push_back(0);
    units = chars.data();
  }
  State<char32_t, Tok> s;
  s.in = units;
  s.size = count;
  if (offsets_fit) s.byte_of = offsets.data();
  s.tokens = fresh_token_list<Tok>();
  s.tokens.reserve(token_capacity(s.size));
  auto out = go(s);
  if (out && offsets_fit && char_starts != nullptr) *char_starts = std::move(offsets);
  return out;
}

}  // namespace

void recycle_parser_tokens(std::vector<ParserToken>&& list) noexcept {
  list.clear();
  if (list.capacity() <= spare_parser_tokens.capacity() ||
      list.capacity() > kKeptTokenListBytes / sizeof(ParserToken))
    return;
  spare_parser_tokens = std::move(list);
}

Tokenizer::Tokenizer(std::shared_ptr<const TokenizerConfig> config)
    : config_(std::move(config)), tables_(std::make_shared<const lexer::Tables>(*config_)) {}

base::Result<std::vector<Token>, Error> Tokenizer::tokenize(std::string_view text) const {
  return tokenize_text<Token>(*config_, *tables_, text, nullptr, nullptr, nullptr);
}

base::Result<ParserTokens, Error> Tokenizer::tokenize_for_parser(const SharedSource& source) const {
  if (!source) {
    std::fputs("internal error: parser tokenization requires source SQL\n", stderr);
    std::abort();
  }
  ParserTokens out;
  out.source = source;
  auto tokens = tokenize_text<ParserToken>(*config_, *tables_, *source, source.get(), &out.scan,
                                          &out.char_starts);
  if (!tokens) return base::err(std::move(tokens).error());
  out.tokens = std::move(tokens).value();
  return out;
}

}  // namespace quilm_sql::tokens
