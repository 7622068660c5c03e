// Python methods of texts, lists and mappings, loop helpers, and the built-in global functions.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tovek_core/extract/jinja/interpreter.h"
#include "tovek_core/extract/jinja/messages.h"

namespace tovek_core::extract::jinja {

namespace {

// Carries out method calls on template values and calls to the built-in global functions.
// Interp::has_method answers from the name tables whether a value offers a method, and
// Interp::call_method charges for the receiver and positional arguments, then picks a handler by
// the receiver's kind. The handler compares the name with one branch after another, so a new
// method needs both a table entry and a branch. Errors leave through Interp::fail, which does not
// return, and text or lists that could grow large are checked against the interpreter's limits.
// str.format runs its own parser and hands each field to apply_spec.
constexpr std::string_view kStrMethods[] = {
    "upper",     "lower",      "strip",      "lstrip",  "rstrip",   "split",      "rsplit",
    "splitlines", "replace",   "startswith", "endswith", "format",  "join",       "title",
    "capitalize", "find",      "rfind",      "index",   "count",    "isdigit",    "isalpha",
    "isalnum",   "isupper",    "islower",    "isspace", "isnumeric", "isdecimal", "zfill",
    "center",    "ljust",      "rjust",      "partition", "rpartition", "casefold", "swapcase",
    "removeprefix", "removesuffix",
};
constexpr std::string_view kListMethods[] = {
    "append", "extend",  "insert", "pop",  "remove", "index",
    "count",  "reverse", "sort",   "copy", "clear",
};
constexpr std::string_view kTupleMethods[] = {"index", "count"};
constexpr std::string_view kDictMethods[] = {
    "items", "keys", "values", "get", "update", "pop", "setdefault", "copy", "clear",
};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Booleans count as integers, as in Python, so True works as an index, a width or a range bound.
// Check with this before to_int, which reads anything that is not a Bool through as_int.
bool is_int(const Value& v) { return v.kind() == Kind::Int || v.kind() == Kind::Bool; }
int64_t to_int(const Value& v) {
  return v.kind() == Kind::Bool ? (v.as_bool() ? 1 : 0) : v.as_int();
}

}  // namespace

// Covers only the four kinds with a name table. Loop helpers and global functions are also run by
// call_method, yet get false here, so their callers need another way to recognise them.
bool Interp::has_method(const Value& receiver, std::string_view name) const {
  switch (receiver.kind()) {
    case Kind::String:
      return listed(kStrMethods, name);
    case Kind::List:
      return listed(kListMethods, name);
    case Kind::Tuple:
      return listed(kTupleMethods, name);
    case Kind::Dict:
      return listed(kDictMethods, name);
    default:
      return false;
  }
}

namespace {

// One call in progress: the interpreter, the method with its receiver, and the arguments. It holds
// references only, so it must not outlive what it was built from; call_method creates one on the
// stack for each call.
class MethodCall {
 public:
  MethodCall(Interp& in, const MethodData& m, CallArgs& args) : in_(in), m_(m), a_(args) {}

  const Value* arg(size_t pos, std::string_view name) const { return arg_at(a_, pos, name); }
  void max_args(size_t n) const {
    if (a_.size() > n)
      in_.fail(fmt::format("{}() takes at most {} argument(s) ({} given)", m_.name, n, a_.size()));
  }
  // The returned reference points at the caller's argument, so it is good for the duration of the
  // call. Code after the check dereferences the pointer and relies on fail not returning.
  const Value& need(size_t pos, std::string_view name) const {
    const Value* v = arg(pos, name);
    if (!v) in_.fail(fmt::format("{}() missing required argument '{}'", m_.name, name));
    return *v;
  }
  std::string need_str(size_t pos, std::string_view name) const {
    const Value& v = need(pos, name);
    if (!v.is_string())
      in_.fail(fmt::format("{}() argument '{}' must be str, not {}", m_.name, name, v.type_name()));
    return v.str();
  }
  // A missing argument and an explicit None both give the default, so split(None, None) has no
  // split limit.
  int64_t opt_int(size_t pos, std::string_view name, int64_t dflt) const {
    const Value* v = arg(pos, name);
    if (!v || v->is_none()) return dflt;
    if (!is_int(*v)) in_.fail(fmt::format("{}() argument '{}' must be int", m_.name, name));
    return to_int(*v);
  }

  Value str_method();
  Value list_method();
  Value dict_method();
  Value loop_method();
  Value global_function();

 private:
  Interp& in_;
  const MethodData& m_;
  CallArgs& a_;
};

// Moves two indexes inward and copies what lies between them. A text made up of nothing but
// dropped characters ends with both indexes equal and gives an empty result. The characters in
// `chars` form a set, not a prefix: stripping "ab" from "abcba" leaves "c". The caller must have
// checked that `chars` is None or a string, because str() is called on it here without a test.
std::string strip_chars(const std::string& s, const Value* chars, bool left, bool right) {
  auto drop = [&](char c) {
    if (!chars || chars->is_none()) return is_ws(c);
    return chars->str().find(c) != std::string::npos;
  };
  size_t b = 0;
  size_t e = s.size();
  if (left) {
    while (b < e && drop(s[b])) ++b;
  }
  if (right) {
    while (e > b && drop(s[e - 1])) --e;
  }
  return s.substr(b, e - b);
}

// Splits on runs of whitespace, so leading, trailing and repeated blanks produce no empty pieces.
// A negative maxsplit means no limit. Once maxsplit pieces exist, the rest becomes one final
// piece: "a b c" with maxsplit 1 gives "a" and "b c".
std::vector<std::string> split_ws(const std::string& s, int64_t maxsplit) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ws(s[i])) ++i;
    if (i >= s.size()) break;
    if (maxsplit >= 0 && static_cast<int64_t>(out.size()) == maxsplit) {
      size_t e = s.size();
      while (e > i && is_ws(s[e - 1])) --e;
      out.push_back(s.substr(i, e - i));
      break;
    }
    size_t j = i;
    while (j < s.size() && !is_ws(s[j])) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Handles text methods as a chain of name tests. The receiver is never changed: a method builds a
// new text or returns the receiver itself when there is nothing to do. New texts from most of the
// transforming methods go through in_.make_string, while pieces of a split are made directly with
// Value::string.
Value MethodCall::str_method() {
  const std::string& s = m_.receiver.str();
  const std::string& n = m_.name;
  auto text = [&](std::string r) { return in_.make_string(std::move(r)); };
  auto boolean = [](bool b) { return Value::boolean(b); };
  if (n == "upper" || n == "lower" || n == "casefold" || n == "swapcase") {
    max_args(0);
    std::string r = s;
    for (char& c : r) {
      // The cast is required because the C character functions are undefined for negative values,
      // which bytes above 127 have where char is signed. In the default C locale those functions
      // change ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
      auto u = static_cast<unsigned char>(c);
      if (n == "upper") c = static_cast<char>(std::toupper(u));
      else if (n == "swapcase")
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
      else c = static_cast<char>(std::tolower(u));
    }
    return text(std::move(r));
  }
  if (n == "strip" || n == "lstrip" || n == "rstrip") {
    max_args(1);
    const Value* chars = arg(0, "chars");
    if (chars && !chars->is_none() && !chars->is_string())
      in_.fail(fmt::format("{} arg must be None or str", n));
    // The two flags turn a side off: rstrip leaves the left end alone, lstrip the right end, and
    // strip works on both.
    return text(strip_chars(s, chars, n != "rstrip", n != "lstrip"));
  }
  if (n == "split" || n == "rsplit") {
    max_args(2);
    const Value* sep = arg(0, "sep");
    int64_t maxsplit = opt_int(1, "maxsplit", -1);
    std::vector<Value> out;
    if (!sep || sep->is_none()) {
      if (n == "rsplit" && maxsplit >= 0) {
        std::vector<std::string> all = split_ws(s, -1);
        // Only a text with more words than maxsplit + 1 needs joining. For "a b c d" with maxsplit
        // 1 there are 4 words, so keep is 3 and the result is "a b c" and "d".
        if (static_cast<int64_t>(all.size()) > maxsplit + 1) {
          // Rejoin the leading words as one piece; keep the last `maxsplit` words apart.
          size_t keep = all.size() - static_cast<size_t>(maxsplit);
          size_t pos = 0;
          // Walks the source past the leading words to find where the last of them ends. Cutting
          // the joined piece out of the source, rather than gluing the words together, keeps the
          // original spacing between them.
          for (size_t k = 0; k < keep; ++k) {
            while (is_ws(s[pos])) ++pos;
            pos = s.find(all[k], pos) + all[k].size();
          }
          size_t b = 0;
          while (b < s.size() && is_ws(s[b])) ++b;
          out.push_back(Value::string(s.substr(b, pos - b)));
          for (size_t k = keep; k < all.size(); ++k) out.push_back(Value::string(all[k]));
          return Value::list(std::move(out));
        }
        for (auto& w : all) out.push_back(Value::string(std::move(w)));
        return Value::list(std::move(out));
      }
      for (auto& w : split_ws(s, maxsplit)) out.push_back(Value::string(std::move(w)));
      return Value::list(std::move(out));
    }
    if (!sep->is_string()) in_.fail("must be str or None");
    const std::string& d = sep->str();
    // An empty separator must be refused here: it would match at the current position without
    // moving it, and both loops below would run forever.
    if (d.empty()) in_.fail("empty separator");
    std::vector<std::string> parts;
    if (n == "split") {
      size_t start = 0;
      while (true) {
        // The limit is tested before the search, so maxsplit 0 makes no cut and the whole text
        // becomes the one piece. With maxsplit 1, "a,b,c" gives "a" and "b,c".
        if (maxsplit >= 0 && static_cast<int64_t>(parts.size()) == maxsplit) break;
        size_t p = s.find(d, start);
        if (p == std::string::npos) break;
        parts.push_back(s.substr(start, p - start));
        start = p + d.size();
      }
      parts.push_back(s.substr(start));
    } else {
      // Works from the right end and collects pieces in reverse, then turns them round. With
      // maxsplit 1, "a,b,c" gives "a,b" and "c". Overlapping matches are also settled from the
      // right: "aaa" split by "aa" gives "a" and an empty piece, where split gives an empty piece
      // and "a".
      size_t end = s.size();
      std::vector<std::string> rev;
      while (true) {
        if (maxsplit >= 0 && static_cast<int64_t>(rev.size()) == maxsplit) break;
        // Keeps the unsigned subtraction on the next line from wrapping. Starting rfind at end -
        // d.size() makes the match finish at or before `end`, so it cannot reach into text already
        // taken.
        if (end < d.size()) break;
        size_t p = s.rfind(d, end - d.size());
        if (p == std::string::npos) break;
        rev.push_back(s.substr(p + d.size(), end - p - d.size()));
        end = p;
      }
      parts.push_back(s.substr(0, end));
      for (auto it = rev.rbegin(); it != rev.rend(); ++it) parts.push_back(*it);
    }
    in_.check_items(parts.size());
    for (auto& p : parts) out.push_back(Value::string(std::move(p)));
    return Value::list(std::move(out));
  }
  if (n == "splitlines") {
    max_args(1);
    bool keepends = arg(0, "keepends") && in_.truth(*arg(0, "keepends"));
    std::vector<Value> out;
    size_t i = 0;
    // Stops at the end of the text, so a final line break adds no empty last line: "a\n" is one
    // line, whereas split("\n") gives two pieces.
    while (i < s.size()) {
      size_t j = i;
      while (j < s.size() && s[j] != '\n' && s[j] != '\r') ++j;
      size_t e = j;
      if (j < s.size()) {
        // Treats "\r\n" as one break. In "a\r\nb" the first line has e = 1 and j = 3, so keepends
        // decides between "a" and "a\r\n", and the next line starts at 3 either way.
        if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
        ++j;
      }
      out.push_back(Value::string(s.substr(i, (keepends ? j : e) - i)));
      i = j;
    }
    return Value::list(std::move(out));
  }
  if (n == "replace") {
    max_args(3);
    std::string from = need_str(0, "old");
    std::string to = need_str(1, "new");
    int64_t count = opt_int(2, "count", -1);
    std::string out;
    int64_t done = 0;
    // An empty search text matches before each character and once at the end, hence the loop bound
    // of <=. Replacing it with "-" in "ab" gives "-a-b-", or "-a-b" with count 2. Walking whole
    // characters rather than bytes keeps an insertion from landing inside a UTF-8 sequence.
    if (from.empty()) {
      std::vector<std::string> chars = utf8_chars(s);
      for (size_t i = 0; i <= chars.size(); ++i) {
        if (count < 0 || done < count) {
          out += to;
          ++done;
        }
        if (i < chars.size()) out += chars[i];
        if (out.size() > in_.lim_.max_output_bytes)
          in_.fail(fmt::format(kOutputTooLarge, in_.lim_.max_output_bytes));
      }
      return text(std::move(out));
    }
    size_t start = 0;
    while (true) {
      if (count >= 0 && done >= count) break;
      size_t p = s.find(from, start);
      if (p == std::string::npos) break;
      out.append(s, start, p - start);
      out += to;
      ++done;
      // Goes on after the match in the source, so inserted text is not searched again and the loop
      // ends even if `to` contains `from`. Replacing "aa" with "a" in "aaa" gives "aa".
      start = p + from.size();
      // Checked during the loop so that a short pattern with a long replacement stops soon after
      // crossing the limit, not after the full text has been built.
      if (out.size() > in_.lim_.max_output_bytes)
        in_.fail(fmt::format(kOutputTooLarge, in_.lim_.max_output_bytes));
    }
    out.append(s, start, std::string::npos);
    return text(std::move(out));
  }
  if (n == "startswith" || n == "endswith") {
    const Value& p = need(0, n == "startswith" ? "prefix" : "suffix");
    std::vector<Value> options;
    // A tuple offers alternatives of which one match is enough, and an empty tuple gives false. A
    // single text is treated as a list of one.
    if (p.kind() == Kind::Tuple) options = p.list_data().items;
    else options.push_back(p);
    for (const Value& o : options) {
      if (!o.is_string()) in_.fail(fmt::format("{} first arg must be str or a tuple of str", n));
      const std::string& t = o.str();
      // The length test comes first because s.size() - t.size() is unsigned and would wrap for a
      // suffix longer than the text.
      if (t.size() <= s.size() &&
          (n == "startswith" ? s.compare(0, t.size(), t) == 0
                             : s.compare(s.size() - t.size(), t.size(), t) == 0)) {
        return Value::boolean(true);
      }
    }
    return Value::boolean(false);
  }
  if (n == "format") return in_.str_format(s, a_);
  if (n == "join") {
    max_args(1);
    std::string out;
    bool first = true;
    for (const Value& item : in_.iterate(need(0, "iterable"))) {
      if (!item.is_string())
        in_.fail(fmt::format("sequence item: expected str instance, {} found", item.type_name()));
      // The separator goes in front of each item but the first, so one item gives no separator and
      // no items give an empty text.
      if (!first) out += s;
      first = false;
      out += item.str();
      if (out.size() > in_.lim_.max_output_bytes)
        in_.fail(fmt::format(kOutputTooLarge, in_.lim_.max_output_bytes));
    }
    return text(std::move(out));
  }
  if (n == "title" || n == "capitalize") {
    max_args(0);
    std::string r = s;
    bool start = true;
    for (size_t i = 0; i < r.size(); ++i) {
      auto u = static_cast<unsigned char>(r[i]);
      if (n == "capitalize") {
        r[i] = static_cast<char>(i == 0 ? std::toupper(u) : std::tolower(u));
        continue;
      }
      // A letter is capitalised when it follows a non-letter, so an apostrophe or digit also
      // starts a new word: "it's" becomes "It'S". The rest of a word is lowered.
      if (std::isalpha(u)) {
        r[i] = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = false;
      } else {
        start = true;
      }
    }
    return text(std::move(r));
  }
  if (n == "find" || n == "rfind" || n == "index" || n == "count") {
    std::string sub = need_str(0, "sub");
    if (n == "count") {
      // An empty text is counted as one match around each character, so "abc" gives 4. It needs
      // its own case because the loop below advances by sub.size() and would stand still at zero.
      if (sub.empty()) return Value::integer(static_cast<int64_t>(utf8_length(s)) + 1);
      int64_t c = 0;
      // Jumps over the whole match, so overlapping ones are not counted: "aa" occurs twice in
      // "aaaa".
      for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++c;
      return Value::integer(c);
    }
    size_t p = n == "rfind" ? s.rfind(sub) : s.find(sub);
    if (p == std::string::npos) {
      if (n == "index") in_.fail("substring not found");
      return Value::integer(-1);
    }
    // Turns the byte offset into a character position, which is what templates count in. In "éa"
    // the "a" sits at byte 2, but the text before it is one character, so the result is 1.
    return Value::integer(static_cast<int64_t>(utf8_length(std::string_view(s).substr(0, p))));
  }
  if (n == "isdigit" || n == "isnumeric" || n == "isdecimal") {
    return boolean(!s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    }));
  }
  if (n == "isalpha") {
    return boolean(!s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c));
    }));
  }
  if (n == "isalnum") {
    return boolean(!s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    }));
  }
  if (n == "isspace") return boolean(!s.empty() && std::all_of(s.begin(), s.end(), is_ws));
  // One letter of the wrong case decides against the text, and at least one letter must be
  // present: "A1" is upper case, while "12" is neither upper nor lower.
  if (n == "isupper" || n == "islower") {
    bool cased = false;
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      if (n == "isupper" ? std::islower(u) : std::isupper(u)) return boolean(false);
      if (std::isalpha(u)) cased = true;
    }
    return boolean(cased);
  }
  if (n == "zfill" || n == "center" || n == "ljust" || n == "rjust") {
    int64_t width = opt_int(0, "width", 0);
    // Refused before any padding is built, so a huge width costs no memory.
    if (width > static_cast<int64_t>(in_.lim_.max_output_bytes))
      in_.fail(fmt::format(kOutputTooLarge, in_.lim_.max_output_bytes));
    std::string fill = " ";
    if (n != "zfill") {
      if (const Value* f = arg(1, "fillchar")) fill = f->is_string() ? f->str() : fill;
    }
    auto len = static_cast<int64_t>(utf8_length(s));
    if (width <= len) return m_.receiver;
    auto pad = [&](int64_t k) {
      std::string p;
      for (int64_t i = 0; i < k; ++i) p += fill;
      return p;
    };
    int64_t total = width - len;
    if (n == "zfill") {
      // Zeros go after a leading sign: "-5" with width 4 has total 2 and becomes "-005".
      size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
      return text(s.substr(0, sign) + std::string(static_cast<size_t>(total), '0') +
                  s.substr(sign));
    }
    if (n == "ljust") return text(s + pad(total));
    if (n == "rjust") return text(pad(total) + s);
    // An odd remainder goes to the left when the width is odd and to the right when it is even, as
    // in Python. "ab" in width 5 has total 3 and gets 2 left and 1 right; "abc" in width 6 also
    // has total 3 but gets 1 left and 2 right.
    int64_t left = total / 2 + (total & width & 1);
    return text(pad(left) + s + pad(total - left));
  }
  if (n == "partition" || n == "rpartition") {
    std::string sep = need_str(0, "sep");
    if (sep.empty()) in_.fail("empty separator");
    size_t p = n == "partition" ? s.find(sep) : s.rfind(sep);
    if (p == std::string::npos) {
      // Without a match the whole text goes first for partition and last for rpartition, so the
      // result has three parts either way and can be unpacked.
      if (n == "partition")
        return Value::tuple({Value::string(s), Value::string(""), Value::string("")});
      return Value::tuple({Value::string(""), Value::string(""), Value::string(s)});
    }
    return Value::tuple({Value::string(s.substr(0, p)), Value::string(sep),
                         Value::string(s.substr(p + sep.size()))});
  }
  if (n == "removeprefix" || n == "removesuffix") {
    std::string t = need_str(0, n == "removeprefix" ? "prefix" : "suffix");
    // Needs no length test, because compare shortens its range to the text and a longer prefix
    // then differs. The suffix case below computes an offset by subtraction and does need one.
    if (n == "removeprefix" && s.compare(0, t.size(), t) == 0) return text(s.substr(t.size()));
    if (n == "removesuffix" && !t.empty() && t.size() <= s.size() &&
        s.compare(s.size() - t.size(), t.size(), t) == 0) {
      return text(s.substr(0, s.size() - t.size()));
    }
    return m_.receiver;
  }
  in_.fail(fmt::format("'str' object has no attribute '{}'", n));
}

// Serves lists and tuples alike and works directly on the receiver's items. It does not tell the
// two apart, so has_method must have been asked first: its shorter table is what keeps append,
// sort and the other changing methods from tuples.
Value MethodCall::list_method() {
  ListData& l = m_.receiver.list_data();
  const std::string& n = m_.name;
  auto find = [&](const Value& x) -> int64_t {
    for (size_t i = 0; i < l.items.size(); ++i) {
      if (in_.equals(l.items[i], x)) return static_cast<int64_t>(i);
    }
    return -1;
  };
  if (n == "index") {
    int64_t i = find(need(0, "value"));
    if (i < 0) in_.fail("value is not in list");
    return Value::integer(i);
  }
  if (n == "count") {
    const Value& x = need(0, "value");
    int64_t c = 0;
    for (const Value& v : l.items) c += in_.equals(v, x) ? 1 : 0;
    return Value::integer(c);
  }
  if (n == "append") {
    max_args(1);
    // The limit is checked before the list grows, so a refused append leaves it as it was.
    in_.check_items(l.items.size() + 1);
    l.items.push_back(need(0, "object"));
    return Value::none();
  }
  if (n == "extend") {
    max_args(1);
    // The new items are gathered in a separate vector first, so extending a list with itself does
    // not walk items while adding to them.
    std::vector<Value> more = in_.iterate(need(0, "iterable"));
    in_.check_items(l.items.size() + more.size());
    for (Value& v : more) l.items.push_back(std::move(v));
    return Value::none();
  }
  if (n == "insert") {
    max_args(2);
    int64_t i = opt_int(0, "index", 0);
    auto len = static_cast<int64_t>(l.items.size());
    // Out-of-range positions are clamped, not refused. In a list of 3, index -1 becomes 2, -10
    // becomes 0 and 10 becomes 3, which appends.
    if (i < 0) i = std::max<int64_t>(0, i + len);
    i = std::min(i, len);
    in_.check_items(l.items.size() + 1);
    l.items.insert(l.items.begin() + i, need(1, "object"));
    return Value::none();
  }
  if (n == "pop") {
    max_args(1);
    if (l.items.empty()) in_.fail("pop from empty list");
    auto len = static_cast<int64_t>(l.items.size());
    int64_t i = opt_int(0, "index", -1);
    // Counts from the end once and does not clamp, unlike insert: with 3 items, -1 means 2, while
    // -4 becomes -1 and fails.
    if (i < 0) i += len;
    if (i < 0 || i >= len) in_.fail("pop index out of range");
    Value v = l.items[static_cast<size_t>(i)];
    l.items.erase(l.items.begin() + i);
    return v;
  }
  if (n == "remove") {
    int64_t i = find(need(0, "value"));
    if (i < 0) in_.fail("list.remove(x): x not in list");
    l.items.erase(l.items.begin() + i);
    return Value::none();
  }
  if (n == "reverse") {
    std::reverse(l.items.begin(), l.items.end());
    return Value::none();
  }
  if (n == "sort") {
    if (a_.find("key")) in_.fail(fmt::format(kUnsupportedFeature, "sort(key=...)"));
    bool rev = a_.find("reverse") && in_.truth(*a_.find("reverse"));
    // Sorts a copy, so a comparison that fails on values without an order leaves the list
    // unchanged.
    std::vector<Value> items = l.items;
    std::stable_sort(items.begin(), items.end(), [&](const Value& x, const Value& y) {
      int c = in_.compare(x, y);
      // Reversing the comparison, instead of the sorted result, keeps equal items in their
      // original order for a descending sort too.
      return rev ? c > 0 : c < 0;
    });
    l.items = std::move(items);
    return Value::none();
  }
  if (n == "copy") return Value::list(l.items);
  if (n == "clear") {
    // Empties the list first; the old items are let go when `old` goes out of scope, by which time
    // the list is already in its final state.
    std::vector<Value> old;
    old.swap(l.items);
    return Value::none();
  }
  in_.fail(fmt::format("'list' object has no attribute '{}'", n));
}

// Works directly on the receiver's entries. Methods that look up a key use d.find, and those that
// store one use d.set, which reports an unhashable key by returning false.
Value MethodCall::dict_method() {
  DictData& d = m_.receiver.dict_data();
  const std::string& n = m_.name;
  if (n == "items" || n == "keys" || n == "values") {
    max_args(0);
    std::vector<Value> out;
    out.reserve(d.size());
    // Builds an ordinary list in entry order, a snapshot rather than a live view, so a template
    // can change the mapping while it walks the result.
    for (const auto& [k, v] : d.entries) {
      if (n == "items") out.push_back(Value::tuple({k, v}));
      else out.push_back(n == "keys" ? k : v);
    }
    return Value::list(std::move(out));
  }
  if (n == "get") {
    max_args(2);
    const Value& key = need(0, "key");
    // Tested before the lookup so that an unhashable key is an error and is not mistaken for an
    // absent one, which would give the default.
    if (!DictData::key_of(key)) in_.fail(fmt::format("unhashable type: '{}'", key.type_name()));
    if (Value* v = d.find(key)) return *v;
    const Value* dflt = arg(1, "default");
    return dflt ? *dflt : Value::none();
  }
  if (n == "update") {
    // Pairs from the argument and the keywords are collected before the mapping is touched, so a
    // malformed pair fails without a partial update, and updating a mapping from itself reads a
    // copy.
    std::vector<std::pair<Value, Value>> add;
    if (!a_.positional.empty()) {
      const Value& other = a_.positional[0];
      if (other.kind() == Kind::Dict) {
        add = other.dict_data().entries;
      } else {
        for (const Value& pair : in_.iterate(other)) {
          std::vector<Value> kv = in_.iterate(pair);
          if (kv.size() != 2) in_.fail("dictionary update sequence element has wrong length");
          add.emplace_back(kv[0], kv[1]);
        }
      }
    }
    for (const auto& [k, v] : a_.keyword) add.emplace_back(Value::string(k), v);
    // Counts each pair as a new entry even if its key is already present, so the check is an upper
    // bound: 3 entries and 2 pairs count as 5.
    in_.check_items(d.size() + add.size());
    for (auto& [k, v] : add) {
      if (!d.set(k, v)) in_.fail(fmt::format("unhashable type: '{}'", k.type_name()));
    }
    return Value::none();
  }
  if (n == "pop") {
    const Value& key = need(0, "key");
    if (Value* v = d.find(key)) {
      // The value is copied out before the erase, because v points into the mapping's own storage.
      Value out = *v;
      d.erase(key);
      return out;
    }
    if (const Value* dflt = arg(1, "default")) return *dflt;
    in_.fail("key not found");
  }
  if (n == "setdefault") {
    const Value& key = need(0, "key");
    if (Value* v = d.find(key)) return *v;
    const Value* dflt = arg(1, "default");
    Value v = dflt ? *dflt : Value::none();
    in_.check_items(d.size() + 1);
    if (!d.set(key, v)) in_.fail(fmt::format("unhashable type: '{}'", key.type_name()));
    return v;
  }
  if (n == "copy") {
    Value c = Value::dict();
    for (const auto& [k, v] : d.entries) c.dict_data().set(k, v);
    return c;
  }
  if (n == "clear") {
    std::vector<std::pair<Value, Value>> old;
    // The entries and the lookup index must be emptied together, since positions kept in one would
    // not fit the other. Keys and values then go to release_values as one flat list, after the
    // mapping is already empty.
    old.swap(d.entries);
    d.index.clear();
    std::vector<Value> vals;
    for (auto& [k, v] : old) {
      vals.push_back(std::move(k));
      vals.push_back(std::move(v));
    }
    release_values(vals);
    return Value::none();
  }
  in_.fail(fmt::format("'dict' object has no attribute '{}'", n));
}

// Runs cycle, and treats any other name as changed. It keeps the state of changed in the loop's
// own data, so the memory lasts from one iteration to the next.
Value MethodCall::loop_method() {
  LoopData& l = m_.receiver.loop_data();
  if (m_.name == "cycle") {
    if (a_.positional.empty()) in_.fail("no items for cycling given");
    // Wraps round the arguments by loop index: index 4 with 3 arguments picks position 1. The
    // check above also keeps the modulus from being zero.
    return a_.positional[l.index % a_.positional.size()];
  }
  // changed(*values): true when the values differ from those of the previous call.
  bool changed = !l.has_changed || l.last_changed.size() != a_.positional.size();
  // Equal sizes are established before this loop, so both lists can be indexed together. The
  // has_changed flag is what makes the very first call true even when it has no arguments and the
  // empty lists would match.
  if (!changed) {
    for (size_t i = 0; i < a_.positional.size(); ++i) {
      if (!in_.equals(l.last_changed[i], a_.positional[i])) changed = true;
    }
  }
  l.last_changed = a_.positional;
  l.has_changed = true;
  return Value::boolean(changed);
}

// Runs the functions that belong to no value; call_method comes here when the receiver is
// Undefined.
Value MethodCall::global_function() {
  const std::string& n = m_.name;
  if (n == "range") {
    if (!a_.keyword.empty()) in_.fail("range() takes no keyword arguments");
    if (a_.positional.empty() || a_.positional.size() > 3)
      in_.fail("range expected 1 to 3 arguments");
    for (const Value& v : a_.positional) {
      if (!is_int(v))
        in_.fail(fmt::format("'{}' object cannot be interpreted as an integer", v.type_name()));
    }
    int64_t start = 0;
    int64_t stop;
    int64_t step = 1;
    if (a_.positional.size() == 1) {
      stop = to_int(a_.positional[0]);
    } else {
      start = to_int(a_.positional[0]);
      stop = to_int(a_.positional[1]);
      if (a_.positional.size() == 3) step = to_int(a_.positional[2]);
    }
    if (step == 0) in_.fail("range() arg 3 must not be zero");
    // Counted in unsigned arithmetic so that extreme bounds cannot overflow.
    uint64_t count = 0;
    // A step that leads away from the stop value leaves count at 0 and gives an empty list.
    // Otherwise the division rounds up: range(0, 10, 3) has span 10, so 3 + 1 = 4 items, namely 0,
    // 3, 6 and 9.
    if (step > 0 && stop > start) {
      uint64_t span = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
      auto st = static_cast<uint64_t>(step);
      count = span / st + (span % st != 0 ? 1 : 0);
    } else if (step < 0 && stop < start) {
      uint64_t span = static_cast<uint64_t>(start) - static_cast<uint64_t>(stop);
      // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
      // counterpart does not fit a signed one. For range(5, 0, -2) the span is 5 and st is 2,
      // giving 3 items: 5, 3 and 1.
      uint64_t st = static_cast<uint64_t>(0) - static_cast<uint64_t>(step);
      count = span / st + (span % st != 0 ? 1 : 0);
    }
    // Checked before reserve, so an oversized range fails without allocating its items.
    if (count > static_cast<uint64_t>(in_.lim_.max_range)) {
      in_.fail(fmt::format(kRangeTooLarge, count, in_.lim_.max_range));
    }
    std::vector<Value> out;
    out.reserve(static_cast<size_t>(count));
    int64_t x = start;
    // The step is added after i has moved on, and it is zero after the last item. Without that, x
    // could overflow when the range ends near the limits of int64_t.
    for (uint64_t i = 0; i < count; ++i, x += (i < count ? step : 0))
      out.push_back(Value::integer(x));
    return Value::list(std::move(out));
  }
  if (n == "dict") {
    Value d = Value::dict();
    if (!a_.positional.empty()) {
      MethodData upd{d, "update"};
      CallArgs ca;
      ca.positional.push_back(a_.positional[0]);
      // Reuses update, so dict() accepts the same mappings and pair lists and fails with the same
      // messages. This relies on the receiver in `upd` sharing its data with `d`. Going straight
      // to dict_method avoids charging again for the argument, which call_method has already
      // charged.
      MethodCall(in_, upd, ca).dict_method();
    }
    for (const auto& [k, v] : a_.keyword) d.dict_data().set(Value::string(k), v);
    return d;
  }
  if (n == "namespace") {
    std::vector<std::pair<std::string, Value>> attrs;
    if (!a_.positional.empty()) {
      if (a_.positional[0].kind() != Kind::Dict) in_.fail("namespace() takes a mapping");
      // Attribute names are texts, so keys of other kinds are converted with to_str. Keyword
      // arguments are set afterwards, on the finished namespace.
      for (const auto& [k, v] : a_.positional[0].dict_data().entries)
        attrs.emplace_back(in_.to_str(k), v);
    }
    Value ns = Value::namespace_(std::move(attrs));
    for (const auto& [k, v] : a_.keyword) ns.namespace_data().set(k, v);
    return ns;
  }
  if (n == "joiner") {
    std::string sep = ", ";
    if (const Value* s = arg(0, "sep")) sep = in_.to_str(*s);
    // The flag lives behind a shared pointer so that copies of the function share it, and so that
    // the lambda can change it although its captures are const. The first call flips it, and later
    // calls return the separator.
    auto used = std::make_shared<bool>(false);
    return Value::function("joiner",
                           [sep, used](const CallArgs&) -> base::Result<Value, std::string> {
                             if (!*used) {
                               *used = true;
                               return Value::string("");
                             }
                             return Value::string(sep);
                           });
  }
  in_.fail(fmt::format("unknown function '{}'", n));
}

}  // namespace

// Charges are made before any work is done. The arguments are taken by value, so they stay alive
// for the whole call while the MethodCall refers to them.
Value Interp::call_method(const MethodData& m, CallArgs args) {
  charge_size(m.receiver);
  for (const Value& a : args.positional) charge_size(a);
  MethodCall c(*this, m, args);
  switch (m.receiver.kind()) {
    case Kind::Undefined:
      return c.global_function();
    case Kind::String:
      return c.str_method();
    case Kind::List:
      return c.list_method();
    case Kind::Tuple:
      return c.list_method();
    case Kind::Dict:
      return c.dict_method();
    case Kind::Loop:
      return c.loop_method();
    default:
      fail(fmt::format("'{}' object has no method '{}'", m.receiver.type_name(), m.name));
  }
}

namespace {

// Applies a format specification of Python's mini-language to one value.
std::string apply_spec(Interp& in, const Value& v, const std::string& spec) {
  if (spec.empty()) return in.to_str(v);
  size_t i = 0;
  char fill = ' ';
  char align = 0;
  // The second character is tested first, so an alignment sign can itself be the fill: "<<5" fills
  // with "<". In "*^9" the fill is "*", the alignment "^" and the width 9. The empty spec has
  // already returned, so spec[0] exists in the other branch.
  if (spec.size() >= 2 && std::string_view("<>^=").find(spec[1]) != std::string_view::npos) {
    fill = spec[0];
    align = spec[1];
    i = 2;
  } else if (std::string_view("<>^=").find(spec[0]) != std::string_view::npos) {
    align = spec[0];
    i = 1;
  }
  char sign = '-';
  if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) sign = spec[i++];
  if (i < spec.size() && spec[i] == '0') {
    // A leading zero without an alignment means padding between sign and digits: -42 with "06" has
    // three characters, gets three zeros and becomes "-00042".
    if (!align) {
      fill = '0';
      align = '=';
    }
    ++i;
  }
  size_t width = 0;
  while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i])))
    width = width * 10 + static_cast<size_t>(spec[i++] - '0');
  if (width > in.lim_.max_output_bytes)
    in.fail(fmt::format(kOutputTooLarge, in.lim_.max_output_bytes));
  char group = 0;
  if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) group = spec[i++];
  int prec = -1;
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    prec = 0;
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i])))
      prec = prec * 10 + (spec[i++] - '0');
    prec = std::min(prec, 100);
  }
  char type = i < spec.size() ? spec[i++] : 0;
  // The parts are read in a fixed order, so anything left over is either out of place or not
  // supported, and is refused instead of ignored.
  if (i != spec.size())
    in.fail(fmt::format(kUnsupportedFeature, fmt::format("format spec '{}'", spec)));
  std::string body;
  bool numeric = v.is_number();
  bool negative = false;
  if (type == 0 || type == 's') {
    if (type == 's' && numeric) in.fail("Unknown format code 's' for a number");
    if (numeric && type == 0 && prec >= 0 && v.kind() == Kind::Float) {
      body = fmt::format("{:.{}g}", std::fabs(v.as_float()), prec);
      negative = v.as_float() < 0;
    } else if (numeric && v.kind() != Kind::Float) {
      int64_t x = v.kind() == Kind::Bool ? (v.as_bool() ? 1 : 0) : v.as_int();
      negative = x < 0;
      body = std::to_string(x);
      // The body holds digits without a sign from here on; the sign is kept in `negative` so that
      // grouping and "=" padding can treat it separately.
      if (negative) body.erase(0, 1);
    } else {
      body = in.to_str(v);
      if (numeric && !body.empty() && body[0] == '-') {
        negative = true;
        body.erase(0, 1);
      }
      if (!numeric && prec >= 0) {
        // For text the precision is a maximum length, counted in whole characters so that a UTF-8
        // sequence is not cut: "hello" with ".3" gives "hel".
        std::vector<std::string> chars = utf8_chars(body);
        if (chars.size() > static_cast<size_t>(prec)) {
          body.clear();
          for (int k = 0; k < prec; ++k) body += chars[static_cast<size_t>(k)];
        }
      }
    }
  } else if (std::string_view("dxXob").find(type) != std::string_view::npos) {
    if (!(v.kind() == Kind::Int || v.kind() == Kind::Bool))
      in.fail(fmt::format("Unknown format code '{}' for {}", type, v.type_name()));
    int64_t x = v.kind() == Kind::Bool ? (v.as_bool() ? 1 : 0) : v.as_int();
    negative = x < 0;
    // Takes the magnitude in unsigned arithmetic, which also holds for the smallest int64_t. -255
    // with "x" becomes "ff" here and "-ff" once the sign is added.
    uint64_t ux =
        negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
    switch (type) {
      case 'x': body = fmt::format("{:x}", ux); break;
      case 'X': body = fmt::format("{:X}", ux); break;
      case 'o': body = fmt::format("{:o}", ux); break;
      case 'b': body = fmt::format("{:b}", ux); break;
      default: body = std::to_string(ux);
    }
    numeric = true;
  } else if (std::string_view("fFeEgG%").find(type) != std::string_view::npos) {
    if (!numeric) in.fail(fmt::format("Unknown format code '{}' for {}", type, v.type_name()));
    double d = v.to_double();
    // Scaled before rounding, so the precision applies to the percentage: 0.256 with ".1%" gives
    // "25.6%".
    if (type == '%') d *= 100;
    negative = std::signbit(d) && d != 0;
    double a = std::fabs(d);
    int p = prec < 0 ? 6 : prec;
    switch (type) {
      case 'e': body = fmt::format("{:.{}e}", a, p); break;
      case 'E': body = fmt::format("{:.{}E}", a, p); break;
      case 'g': body = fmt::format("{:.{}g}", a, p); break;
      case 'G': body = fmt::format("{:.{}G}", a, p); break;
      default: body = fmt::format("{:.{}f}", a, p);
    }
    if (type == '%') body += '%';
  } else {
    in.fail(fmt::format(kUnsupportedFeature, fmt::format("format spec '{}'", spec)));
  }
  if (group && numeric) {
    // Separators belong in the whole part only. For 1234567.5 with ",.1f" `end` is 7, and a comma
    // goes in where 6 and 3 digits remain, giving "1,234,567.5".
    size_t end = body.find_first_of(".e%");
    if (end == std::string::npos) end = body.size();
    std::string grouped;
    for (size_t k = 0; k < end; ++k) {
      if (k > 0 && (end - k) % 3 == 0) grouped += group;
      grouped += body[k];
    }
    body = grouped + body.substr(end);
  }
  std::string sign_text;
  if (numeric) {
    if (negative) sign_text = "-";
    else if (sign == '+') sign_text = "+";
    else if (sign == ' ') sign_text = " ";
  }
  // Width is measured in characters, not bytes, and includes the sign. A value that already fills
  // it is returned whole, never cut.
  size_t len = utf8_length(sign_text) + utf8_length(body);
  if (width <= len) return sign_text + body;
  size_t padn = width - len;
  // Numbers line up on the right and other values on the left unless the spec says otherwise.
  if (!align) align = numeric ? '>' : '<';
  std::string f(1, fill);
  auto pad = [&](size_t k) {
    std::string p;
    for (size_t j = 0; j < k; ++j) p += f;
    return p;
  };
  switch (align) {
    case '<': return sign_text + body + pad(padn);
    case '>': return pad(padn) + sign_text + body;
    case '=': return sign_text + pad(padn) + body;
    default: {
      // An odd remainder goes to the right here: padn 3 puts 1 before and 2 after. The center
      // method has a different rule that depends on the width.
      size_t left = padn / 2;
      return pad(left) + sign_text + body + pad(padn - left);
    }
  }
}

}  // namespace

// Python's str.format: {} and {0} and {name}, attribute and index parts, !r and !s, and the
// format mini-language.
Value Interp::str_format(const std::string& f, const CallArgs& args) {
  std::string out;
  size_t auto_index = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '}') {
      if (i + 1 < f.size() && f[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      fail("Single '}' encountered in format string");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    // The field ends at the first closing brace, so a spec cannot contain a nested field: "{:{}}"
    // leaves "{" as the spec, which apply_spec refuses as unsupported.
    size_t close = f.find('}', i);
    if (close == std::string::npos) fail("Single '{' encountered in format string");
    std::string field = f.substr(i + 1, close - i - 1);
    i = close;
    std::string spec;
    // The spec is split off before the conversion is looked for, so a "!" used as fill is left
    // alone: "{0:!>5}" has head "0", no conversion and the spec "!>5".
    if (size_t colon = field.find(':'); colon != std::string::npos) {
      spec = field.substr(colon + 1);
      field = field.substr(0, colon);
    }
    char conv = 0;
    if (size_t bang = field.find('!'); bang != std::string::npos) {
      if (bang + 2 != field.size()) fail("invalid conversion in format string");
      conv = field[bang + 1];
      field = field.substr(0, bang);
    }
    size_t head_end = field.find_first_of(".[");
    std::string head = field.substr(0, head_end);
    Value v;
    // A field without a head takes the next positional argument. The counter moves only here, so
    // numbered and named fields do not use up a turn.
    if (head.empty()) {
      if (auto_index >= args.positional.size())
        fail("Replacement index out of range for positional args tuple");
      v = args.positional[auto_index++];
    } else if (std::all_of(head.begin(), head.end(),
                           [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      size_t idx = static_cast<size_t>(std::stoull(head));
      if (idx >= args.positional.size())
        fail("Replacement index out of range for positional args tuple");
      v = args.positional[idx];
    } else {
      const Value* kw = args.find(head);
      if (!kw) fail(fmt::format("format key '{}' not found", head));
      v = *kw;
    }
    size_t p = head_end;
    // Follows the path one part at a time, each applied to the result of the one before.
    // "user.tags[0]" starts from the argument "user", reads the attribute "tags" and then takes
    // item 0.
    while (p != std::string::npos && p < field.size()) {
      if (field[p] == '.') {
        size_t e = field.find_first_of(".[", p + 1);
        v = get_attr(v,
                     field.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1));
        p = e;
      } else {
        size_t e = field.find(']', p);
        if (e == std::string::npos) fail("Missing ']' in format string");
        std::string key = field.substr(p + 1, e - p - 1);
        // An index made only of digits is looked up as an integer and anything else as a text, so
        // "[0]" reaches list items and "[name]" a mapping key without quotes.
        bool digits = !key.empty() && std::all_of(key.begin(), key.end(), [](char ch) {
          return std::isdigit(static_cast<unsigned char>(ch));
        });
        v = get_item(v, digits ? Value::integer(std::stoll(key)) : Value::string(key));
        p = e + 1;
      }
    }
    // Conversion comes before the spec, so the spec then sees a text: "{!s:>5}" pads a number as
    // text, and "{!r:d}" fails.
    if (conv == 'r') {
      std::string r;
      append_repr(r, v);
      v = Value::string(std::move(r));
    } else if (conv == 's') {
      v = Value::string(to_str(v));
    } else if (conv != 0) {
      fail("invalid conversion in format string");
    }
    out += apply_spec(*this, v, spec);
    // Checking after each field is enough, because literal text adds no more bytes than the format
    // string itself has.
    if (out.size() > lim_.max_output_bytes)
      fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
  }
  return make_string(std::move(out));
}

}  // namespace tovek_core::extract::jinja
