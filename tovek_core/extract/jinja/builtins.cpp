// The built-in filters, tests and global functions.
#include <fmt/format.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "tovek_core/extract/jinja/interpreter.h"
#include "tovek_core/extract/jinja/messages.h"

namespace tovek_core::extract::jinja {

// Implements the filters, tests and global names that templates can use, as tables of small
// functions keyed by name. Interp::apply_filter and Interp::apply_test resolve an alias, find the
// function in its table and call it with the value on the left and the remaining arguments; map
// and the select family come back through these two for nested names. Arguments are looked up by
// position first and then by keyword. Conversion, comparison, iteration and errors go through the
// interpreter, and functions that can grow text a lot check its output limit. The tables are built
// once, on first use, and are not changed afterwards.
const Value* arg_at(const CallArgs& args, size_t pos, std::string_view name) {
  if (pos < args.positional.size()) return &args.positional[pos];
  return args.find(name);
}

namespace {

using FilterFn = Value (*)(Interp&, Value, const CallArgs&);
using TestFn = bool (*)(Interp&, const Value&, const CallArgs&);

// Booleans count as integers, as in Python, so true can be used wherever a filter or test asks for
// an integer.
bool is_int(const Value& v) { return v.kind() == Kind::Int || v.kind() == Kind::Bool; }
// Precondition: is_int(v) holds. A boolean is mapped to 1 or 0 here, and anything else is read
// with as_int().
int64_t to_int(const Value& v) {
  return v.kind() == Kind::Bool ? (v.as_bool() ? 1 : 0) : v.as_int();
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower has undefined
// behaviour for negative values, which the bytes of UTF-8 text become where char is signed.
std::string ascii_lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string ascii_upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// An argument that is present decides the result by its truth value, even when it is None; the
// default applies solely when the argument is absent. int_arg() differs here, since it treats None
// as absent.
bool flag(Interp& in, const CallArgs& a, size_t pos, std::string_view name, bool dflt) {
  const Value* v = arg_at(a, pos, name);
  return v ? in.truth(*v) : dflt;
}

// Absent and None both give the default. A boolean is accepted as 1 or 0, while a float or a
// numeric string such as "3" is an error rather than being converted.
int64_t int_arg(Interp& in, const CallArgs& a, size_t pos, std::string_view name, int64_t dflt) {
  const Value* v = arg_at(a, pos, name);
  if (!v || v->is_none()) return dflt;
  if (!is_int(*v)) in.fail(fmt::format("argument '{}' must be an integer", name));
  return to_int(*v);
}

// Relies on in.fail() not returning, since the pointer is dereferenced right after it. The
// returned reference points into the CallArgs, so it must not outlive them.
const Value& required(Interp& in, const CallArgs& a, size_t pos, std::string_view name,
                      std::string_view what) {
  const Value* v = arg_at(a, pos, name);
  if (!v) in.fail(fmt::format("{}() missing required argument '{}'", what, name));
  return *v;
}

// Looks up a dotted attribute path ("a.b", "items.0") the way Jinja's attribute filters do.
Value attr_path(Interp& in, const Value& v, const std::string& path) {
  Value cur = v;
  size_t start = 0;
  // The comparison is <= so that an empty path or a trailing dot still does a lookup with an empty
  // name. For "a.b" the parts are "a" with start 0 and "b" with start 2, and the missing next dot
  // ends the loop.
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string part =
        path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A part made wholly of digits becomes an integer index, so "items.0" reads element 0 of
    // items. An empty part must be excluded first, because all_of is true for an empty range.
    bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    // Stops at the first undefined step and hands that value back, so a missing "a" in "a.b.c"
    // yields undefined instead of looking up "b" on it.
    if (cur.is_undefined()) return cur;
    cur = digits ? in.get_item(cur, Value::integer(std::atoll(part.c_str())))
                 : in.get_item(cur, Value::string(part));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return cur;
}

// Sort key helper: lower-cases texts unless the comparison is case sensitive.
Value fold(const Value& v, bool case_sensitive) {
  if (!case_sensitive && v.is_string()) return Value::string(ascii_lower(v.str()));
  return v;
}

// Escapes in a single pass over the input, so the ampersands it writes are not escaped again: "<"
// becomes "&lt;". Text that already holds entities is escaped once more, so "&amp;" becomes
// "&amp;amp;".
std::string html_escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void json_string(std::string& out, const std::string& s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        // Kept out of the text so that the JSON can sit inside HTML, as Jinja's filter does.
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        case '\'': out += "\\u0027"; break;
        default:
          if (c < 0x20) out += fmt::format("\\u{:04x}", c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Non-ASCII as \u escapes (surrogate pairs above the basic plane).
    uint32_t cp = 0;
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    cp = n == 1 ? c : c & (0x7F >> n);
    // The bound on i + k keeps the read inside the string when the text ends in the middle of a
    // sequence; the code point is then built from the bytes that are there.
    for (size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      // JSON escapes hold 16 bits, so higher code points need two. For U+1F600 the remainder is
      // 0xF600; its upper bits 0x3D give d83d and its low ten bits 0x200 give de00.
      cp -= 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
    } else {
      out += fmt::format("\\u{:04x}", cp);
    }
  }
  out += '"';
}

// Writes v recursively into out. A negative indent selects the one-line form; otherwise items go
// on their own lines, indented by indent * level spaces. Level grows by one per container, and the
// check against max_nesting stops deep values before the recursion can exhaust the stack.
void to_json(Interp& in, std::string& out, const Value& v, int indent, int level) {
  if (level > in.lim_.max_nesting) in.fail(fmt::format(kValueTooDeep, in.lim_.max_nesting));
  auto newline = [&](int lvl) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * lvl), ' ');
  };
  switch (v.kind()) {
    case Kind::None:
      out += "null";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Kind::Int:
      out += std::to_string(v.as_int());
      return;
    case Kind::Float: {
      double d = v.as_float();
      // These spellings are not standard JSON, but they are what Python's json.dumps writes by
      // default.
      if (std::isnan(d)) out += "NaN";
      else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
      else out += float_repr(d);
      return;
    }
    case Kind::String:
      json_string(out, v.str());
      return;
    case Kind::List:
    case Kind::Tuple: {
      const auto& items = v.list_data().items;
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (size_t i = 0; i < items.size(); ++i) {
        // In the indented form the line break follows the comma, so the space is left out to avoid
        // trailing blanks at line ends.
        if (i > 0) out += indent < 0 ? ", " : ",";
        newline(level + 1);
        to_json(in, out, items[i], indent, level + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case Kind::Dict: {
      // Keys sorted, as Jinja's tojson asks of json.dumps.
      std::vector<std::pair<std::string, const Value*>> entries;
      // JSON keys must be strings, so other kinds are converted. None and booleans are overridden
      // to the JSON spellings null, true and false. The entries keep pointers to the values, which
      // stay valid because v is not modified during the call.
      for (const auto& [k, val] : v.dict_data().entries) {
        std::string key = k.is_string() ? k.str() : in.to_str(k);
        if (k.is_none()) key = "null";
        if (k.kind() == Kind::Bool) key = k.as_bool() ? "true" : "false";
        entries.emplace_back(std::move(key), &val);
      }
      // Sorting is by the converted text, byte by byte, so the integer key 10 comes before 9. Keys
      // with equal text, such as 1 and "1", keep the order they have in the dict and are both
      // written.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      if (entries.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += indent < 0 ? ", " : ",";
        newline(level + 1);
        json_string(out, entries[i].first);
        out += ": ";
        to_json(in, out, *entries[i].second, indent, level + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    default:
      in.fail(fmt::format("Object of type {} is not JSON serializable", v.type_name()));
  }
}

// Shared by sort, min and max. The keys are computed once up front, so the attribute lookup and
// case folding run once per item rather than in the comparisons. The original items are returned,
// not the folded keys.
std::vector<Value> sorted_items(Interp& in, std::vector<Value> items, bool reverse,
                                bool case_sensitive, const Value* attribute) {
  std::vector<std::pair<Value, Value>> keyed;
  keyed.reserve(items.size());
  for (Value& item : items) {
    Value key =
        attribute && !attribute->is_none() ? attr_path(in, item, in.to_str(*attribute)) : item;
    keyed.emplace_back(fold(key, case_sensitive), std::move(item));
  }
  // For reverse the comparison is flipped instead of the result being reversed, so items with
  // equal keys keep their input order in both directions. max and min depend on this to return the
  // first of several equal items.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    int c = in.compare(a.first, b.first);
    return reverse ? c > 0 : c < 0;
  });
  std::vector<Value> out;
  out.reserve(keyed.size());
  for (auto& [k, v] : keyed) out.push_back(std::move(v));
  return out;
}

// Drops the leading positional arguments that the caller has used and renumbers the rest from 0,
// while the keywords are kept in full. For map("truncate", 10) and from = 1, the nested filter
// sees 10 as its first argument.
CallArgs rest_args(const CallArgs& a, size_t from) {
  CallArgs out;
  for (size_t i = from; i < a.positional.size(); ++i) out.positional.push_back(a.positional[i]);
  out.keyword = a.keyword;
  return out;
}

// select/reject and their attribute forms.
Value select_impl(Interp& in, const Value& v, const CallArgs& a, bool want, bool by_attr) {
  std::vector<Value> out;
  // In the attribute forms position 0 holds the attribute path, so the test name moves to position
  // 1 and its own arguments start at 2.
  size_t test_pos = by_attr ? 1 : 0;
  std::string attr;
  if (by_attr) attr = in.to_str(required(in, a, 0, "attribute", "selectattr"));
  for (const Value& item : in.iterate(v)) {
    Value subject = by_attr ? attr_path(in, item, attr) : item;
    bool ok;
    // Without a test name the item, or its attribute, is judged by its truth value. The test name
    // is read by position, unlike the attribute, which may also come as a keyword.
    if (a.positional.size() > test_pos) {
      ok = in.apply_test(in.to_str(a.positional[test_pos]), subject, rest_args(a, test_pos + 1));
    } else {
      ok = in.truth(subject);
    }
    // The whole item is kept even when an attribute was tested. want is true for the select forms
    // and false for the reject forms, so the two split the input between them.
    if (ok == want) out.push_back(item);
  }
  return Value::list(std::move(out));
}

std::string python_round_text(double d, int64_t prec) { return fmt::format("{:.{}f}", d, prec); }

// The keys view string literals and the lambdas capture nothing, so they convert to plain function
// pointers and the table holds no state between calls. A new entry must keep to both rules: a view
// of a temporary string would dangle.
const std::unordered_map<std::string_view, FilterFn>& filters() {
  static const std::unordered_map<std::string_view, FilterFn> table = {
      {"abs",
       [](Interp& in, Value v, const CallArgs&) {
         if (is_int(v)) {
           // The lowest 64-bit integer has no positive counterpart, so llabs would overflow on it.
           if (to_int(v) == INT64_MIN) in.fail("integer overflow");
           return Value::integer(std::llabs(to_int(v)));
         }
         if (v.kind() == Kind::Float) return Value::number(std::fabs(v.as_float()));
         in.fail(fmt::format("bad operand type for abs(): '{}'", v.type_name()));
       }},
      {"attr",
       [](Interp& in, Value v, const CallArgs& a) {
         return in.get_attr(v, in.to_str(required(in, a, 0, "name", "attr")));
       }},
      {"batch",
       [](Interp& in, Value v, const CallArgs& a) {
         int64_t n = int_arg(in, a, 0, "linecount", 0);
         if (n <= 0) in.fail("batch() needs a positive line count");
         const Value* fill = arg_at(a, 1, "fill_with");
         std::vector<Value> out;
         std::vector<Value> cur;
         for (Value& item : in.iterate(v)) {
           // With a line count of 2 and fill_with 0, the items 1 to 5 give [1, 2], [3, 4] and [5,
           // 0]. Without a fill value the last row stays short, as [5].
           cur.push_back(std::move(item));
           if (static_cast<int64_t>(cur.size()) == n) {
             out.push_back(Value::list(std::move(cur)));
             // cur has been moved from, so clear() brings it back to a known empty state before
             // the next row uses it.
             cur.clear();
           }
         }
         if (!cur.empty()) {
           if (fill && !fill->is_none()) {
             while (static_cast<int64_t>(cur.size()) < n) cur.push_back(*fill);
           }
           out.push_back(Value::list(std::move(cur)));
         }
         return Value::list(std::move(out));
       }},
      {"capitalize",
       [](Interp& in, Value v, const CallArgs&) {
         // The whole text is lowered first and then its first byte raised, so "hELLO" becomes
         // "Hello". A text that starts with a multi-byte character keeps that character as it is
         // in the C locale.
         std::string s = ascii_lower(in.to_str(v));
         if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
         return in.make_string(std::move(s));
       }},
      {"center",
       [](Interp& in, Value v, const CallArgs& a) {
         std::string s = in.to_str(v);
         int64_t w = int_arg(in, a, 0, "width", 80);
         auto len = static_cast<int64_t>(utf8_length(s));
         // Checked before the padding is built, so a huge width is refused without first
         // allocating the string.
         if (w > static_cast<int64_t>(in.lim_.max_output_bytes))
           in.fail(fmt::format(kOutputTooLarge, in.lim_.max_output_bytes));
         if (w <= len) return in.make_string(std::move(s));
         int64_t total = w - len;
         // Puts the odd space where Python's str.center does: on the left when the width is odd,
         // otherwise on the right. For a text of 2 in width 5, total is 3 and left is 1 + 1 = 2;
         // for a text of 1 in width 4, left is 1 and the right side gets 2.
         int64_t left = total / 2 + (total & w & 1);
         return in.make_string(std::string(static_cast<size_t>(left), ' ') + s +
                               std::string(static_cast<size_t>(total - left), ' '));
       }},
      {"count", [](Interp& in, Value v, const CallArgs&) { return Value::integer(in.length(v)); }},
      {"default",
       [](Interp& in, Value v, const CallArgs& a) {
         const Value* d = arg_at(a, 0, "default_value");
         bool boolean = flag(in, a, 1, "boolean", false);
         // By default solely an undefined value is replaced, so an empty string or 0 stays. With
         // boolean set, values that are not truthy are replaced too. Without a default_value the
         // result is the empty string.
         if (v.is_undefined() || (boolean && !v.truthy())) return d ? *d : Value::string("");
         return v;
       }},
      {"dictsort",
       [](Interp& in, Value v, const CallArgs& a) {
         if (v.kind() != Kind::Dict) in.fail("dictsort() needs a mapping");
         bool cs = flag(in, a, 0, "case_sensitive", false);
         std::string by = "key";
         if (const Value* b = arg_at(a, 1, "by")) by = in.to_str(*b);
         if (by != "key" && by != "value")
           in.fail("You can only sort by either \"key\" or \"value\"");
         bool rev = flag(in, a, 2, "reverse", false);
         std::vector<std::pair<Value, Value>> keyed;
         for (const auto& [k, val] : v.dict_data().entries) {
           // The sort key is folded, but the tuple holds the unchanged key and value, so lowering
           // the case affects the order and not the output.
           keyed.emplace_back(fold(by == "key" ? k : val, cs), Value::tuple({k, val}));
         }
         std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
           int c = in.compare(x.first, y.first);
           return rev ? c > 0 : c < 0;
         });
         std::vector<Value> out;
         for (auto& [k, t] : keyed) out.push_back(std::move(t));
         return Value::list(std::move(out));
       }},
      {"escape", [](Interp& in, Value v,
                    const CallArgs&) { return in.make_string(html_escape(in.to_str(v))); }},
      {"first",
       [](Interp& in, Value v, const CallArgs&) {
         std::vector<Value> items = in.iterate(v);
         // An empty input gives an undefined value rather than an error, so a following default
         // filter can replace it.
         return items.empty() ? Value::undefined("first") : items.front();
       }},
      {"float",
       [](Interp& in, Value v, const CallArgs& a) {
         const Value* d = arg_at(a, 0, "default");
         Value dflt = d ? *d : Value::number(0.0);
         if (v.is_number()) return Value::number(v.to_double());
         if (v.is_string()) {
           std::string s = v.str();
           while (!s.empty() && is_ws(s.back())) s.pop_back();
           size_t i = 0;
           while (i < s.size() && is_ws(s[i])) ++i;
           s = s.substr(i);
           if (s.empty()) return dflt;
           char* end = nullptr;
           double r = std::strtod(s.c_str(), &end);
           // The number must fill the trimmed text: "3.5" converts, while "3.5kg" stops early and
           // gives the default.
           if (end != s.c_str() + s.size()) return dflt;
           return Value::number(r);
         }
         (void)in;
         return dflt;
       }},
      {"format",
       [](Interp& in, Value v, const CallArgs& a) {
         if (!v.is_string()) v = Value::string(in.to_str(v));
         // Keyword arguments are turned into a dict for named placeholders such as %(name)s. When
         // there is at least one keyword, the positional arguments are not used.
         if (!a.keyword.empty()) {
           Value d = Value::dict();
           for (const auto& [k, val] : a.keyword) d.dict_data().set(Value::string(k), val);
           return in.percent_format(v, d);
         }
         return in.percent_format(v, Value::tuple(a.positional));
       }},
      {"indent",
       [](Interp& in, Value v, const CallArgs& a) {
         std::string s = in.to_str(v);
         std::string pad = "    ";
         if (const Value* w = arg_at(a, 0, "width")) {
           if (w->is_string()) {
             pad = w->str();
           } else {
             int64_t n = int_arg(in, a, 0, "width", 4);
             if (n < 0) n = 0;
             // The pad is measured before it is built; the limit on the finished text is checked
             // again as the lines are joined.
             if (static_cast<size_t>(n) > in.lim_.max_output_bytes)
               in.fail(fmt::format(kOutputTooLarge, in.lim_.max_output_bytes));
             pad = std::string(static_cast<size_t>(n), ' ');
           }
         }
         bool first = flag(in, a, 1, "first", false);
         bool blank = flag(in, a, 2, "blank", false);
         // The added newline ends the last line, so the find() below succeeds on each pass.
         // Without it nl would be npos, and npos + 1 wraps to 0, which would restart the loop
         // forever. "a\nb" splits into "a" and "b", and a trailing newline of the input survives
         // as a last empty line.
         s += '\n';
         std::vector<std::string> lines;
         size_t start = 0;
         while (start < s.size()) {
           size_t nl = s.find('\n', start);
           lines.push_back(s.substr(start, nl - start));
           start = nl + 1;
         }
         std::string out;
         for (size_t i = 0; i < lines.size(); ++i) {
           if (i > 0) {
             out += '\n';
             // The first line is left alone here and gets its pad after the loop if first is set.
             // Empty lines stay empty unless blank is set, which avoids lines made up of spaces.
             if (blank || !lines[i].empty()) out += pad;
           }
           out += lines[i];
           if (out.size() > in.lim_.max_output_bytes)
             in.fail(fmt::format(kOutputTooLarge, in.lim_.max_output_bytes));
         }
         if (first) out = pad + out;
         return in.make_string(std::move(out));
       }},
      {"int",
       [](Interp& in, Value v, const CallArgs& a) {
         const Value* d = arg_at(a, 0, "default");
         Value dflt = d ? *d : Value::integer(0);
         int64_t base = int_arg(in, a, 1, "base", 10);
         if (is_int(v)) return Value::integer(to_int(v));
         if (v.kind() == Kind::Float) {
           double f = v.as_float();
           // Casting a float outside the 64-bit range is undefined behaviour, so NaN, infinity and
           // large values give the default. The bound 9.2e18 lies a little below 2^63, which is
           // about 9.223e18.
           if (!std::isfinite(f) || std::fabs(f) >= 9.2e18) return dflt;
           return Value::integer(static_cast<int64_t>(f));
         }
         if (v.is_string()) {
           std::string s;
           // Underscores are dropped wherever they stand, so "1_000" reads as 1000.
           for (char c : v.str()) {
             if (c != '_') s += c;
           }
           while (!s.empty() && is_ws(s.back())) s.pop_back();
           size_t i = 0;
           while (i < s.size() && is_ws(s[i])) ++i;
           s = s.substr(i);
           if (s.empty()) return dflt;
           // strtoll sets errno on overflow but does not reset it on success, so a stale value
           // from an earlier call would make a good number look bad.
           errno = 0;
           char* end = nullptr;
           long long r = std::strtoll(s.c_str(), &end, static_cast<int>(base));
           if (end == s.c_str() + s.size() && errno == 0) return Value::integer(r);
           // Text that is not a plain integer gets a second try as a float and is cut toward zero:
           // "3.7" gives 3 and "1e3" gives 1000. Twenty nines overflow strtoll, read as about 1e20
           // here, fail the range check and give the default.
           double f = std::strtod(s.c_str(), &end);
           if (end == s.c_str() + s.size() && std::isfinite(f) && std::fabs(f) < 9.2e18) {
             return Value::integer(static_cast<int64_t>(f));
           }
         }
         return dflt;
       }},
      {"items",
       [](Interp& in, Value v, const CallArgs&) {
         // An undefined value yields an empty list, so a loop over it does nothing; other values
         // that are not mappings are an error.
         if (v.is_undefined()) return Value::list();
         if (v.kind() != Kind::Dict)
           in.fail(fmt::format("items() needs a mapping, not {}", v.type_name()));
         std::vector<Value> out;
         for (const auto& [k, val] : v.dict_data().entries) out.push_back(Value::tuple({k, val}));
         return Value::list(std::move(out));
       }},
      {"join",
       [](Interp& in, Value v, const CallArgs& a) {
         std::string sep;
         if (const Value* d = arg_at(a, 0, "d")) sep = in.to_str(*d);
         const Value* attribute = arg_at(a, 1, "attribute");
         std::string out;
         bool first = true;
         for (const Value& item : in.iterate(v)) {
           if (!first) out += sep;
           first = false;
           in.append_str(out, attribute && !attribute->is_none()
                                  ? attr_path(in, item, in.to_str(*attribute))
                                  : item);
           // Checked after each item, so a long join stops soon after passing the limit instead of
           // building the full text first.
           if (out.size() > in.lim_.max_output_bytes)
             in.fail(fmt::format(kOutputTooLarge, in.lim_.max_output_bytes));
         }
         return in.make_string(std::move(out));
       }},
      {"last",
       [](Interp& in, Value v, const CallArgs&) {
         std::vector<Value> items = in.iterate(v);
         return items.empty() ? Value::undefined("last") : items.back();
       }},
      {"length", [](Interp& in, Value v, const CallArgs&) { return Value::integer(in.length(v)); }},
      {"list", [](Interp& in, Value v, const CallArgs&) { return Value::list(in.iterate(v)); }},
      {"lower", [](Interp& in, Value v,
                   const CallArgs&) { return in.make_string(ascii_lower(in.to_str(v))); }},
      {"map",
       [](Interp& in, Value v, const CallArgs& a) {
         std::vector<Value> out;
         // The attribute form is chosen by keyword alone; a positional argument is taken as a
         // filter name. The default keyword has its effect in the attribute form, where it
         // replaces undefined results.
         const Value* attribute = a.find("attribute");
         if (attribute) {
           std::string path = in.to_str(*attribute);
           const Value* dflt = a.find("default");
           for (const Value& item : in.iterate(v)) {
             Value r = attr_path(in, item, path);
             if (r.is_undefined() && dflt) r = *dflt;
             out.push_back(std::move(r));
           }
           return Value::list(std::move(out));
         }
         std::string name = in.to_str(required(in, a, 0, "name", "map"));
         CallArgs rest = rest_args(a, 1);
         // Goes through apply_filter, so aliases work for the nested name and an unknown name
         // fails there. With an empty input the name is not looked up, so a wrong one goes
         // unnoticed.
         for (const Value& item : in.iterate(v)) out.push_back(in.apply_filter(name, item, rest));
         return Value::list(std::move(out));
       }},
      {"max",
       [](Interp& in, Value v, const CallArgs& a) {
         // Sorts in descending order and takes the front. Case is ignored by default, so of "b"
         // and "B" the one that comes first in the input is returned.
         auto items = sorted_items(in, in.iterate(v), true, flag(in, a, 0, "case_sensitive", false),
                                   arg_at(a, 1, "attribute"));
         return items.empty() ? Value::undefined("max") : items.front();
       }},
      {"min",
       [](Interp& in, Value v, const CallArgs& a) {
         auto items =
             sorted_items(in, in.iterate(v), false, flag(in, a, 0, "case_sensitive", false),
                          arg_at(a, 1, "attribute"));
         return items.empty() ? Value::undefined("min") : items.front();
       }},
      {"pprint",
       [](Interp& in, Value v, const CallArgs&) {
         std::string s;
         in.append_repr(s, v);
         return in.make_string(std::move(s));
       }},
      {"reject",
       [](Interp& in, Value v, const CallArgs& a) { return select_impl(in, v, a, false, false); }},
      {"rejectattr",
       [](Interp& in, Value v, const CallArgs& a) { return select_impl(in, v, a, false, true); }},
      {"replace",
       [](Interp& in, Value v, const CallArgs& a) {
         std::string s = in.to_str(v);
         std::string from = in.to_str(required(in, a, 0, "old", "replace"));
         std::string to = in.to_str(required(in, a, 1, "new", "replace"));
         int64_t count = int_arg(in, a, 2, "count", -1);
         CallArgs ca;
         // The arguments are put in the positional order of the string method, so the filter and
         // the method share one implementation. trim does the same with strip.
         ca.positional = {Value::string(from), Value::string(to), Value::integer(count)};
         MethodData m{Value::string(std::move(s)), "replace"};
         return in.call_method(m, std::move(ca));
       }},
      {"reverse",
       [](Interp& in, Value v, const CallArgs&) {
         if (v.is_string()) {
           // Reversing whole characters rather than bytes keeps multi-byte UTF-8 sequences intact.
           std::vector<std::string> chars = utf8_chars(v.str());
           std::string out;
           for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
           return in.make_string(std::move(out));
         }
         std::vector<Value> items = in.iterate(v);
         std::reverse(items.begin(), items.end());
         return Value::list(std::move(items));
       }},
      {"round",
       [](Interp& in, Value v, const CallArgs& a) {
         int64_t prec = int_arg(in, a, 0, "precision", 0);
         std::string method = "common";
         if (const Value* m = arg_at(a, 1, "method")) method = in.to_str(*m);
         if (!v.is_number()) in.fail(fmt::format("round() needs a number, not {}", v.type_name()));
         double d = v.to_double();
         if (prec < 0 || prec > 15) in.fail("round() precision out of range");
         double scale = std::pow(10.0, static_cast<double>(prec));
         double r;
         if (method == "common") {
           // Python rounds the exact decimal value half to even; the formatted text does the same.
           r = std::strtod(python_round_text(d, prec).c_str(), nullptr);
         } else if (method == "ceil") {
           // Scales so that the wanted digits become the integer part: 1.21 with precision 1
           // becomes 12.1, is raised to 13 and divided back to 1.3. floor gives 1.2 for the same
           // input.
           r = std::ceil(d * scale) / scale;
         } else if (method == "floor") {
           r = std::floor(d * scale) / scale;
         } else {
           in.fail("method must be 'common', 'ceil' or 'floor'");
         }
         return Value::number(r);
       }},
      {"safe", [](Interp& in, Value v,
                  const CallArgs&) { return v.is_string() ? v : in.make_string(in.to_str(v)); }},
      {"sort",
       [](Interp& in, Value v, const CallArgs& a) {
         return Value::list(sorted_items(in, in.iterate(v), flag(in, a, 0, "reverse", false),
                                         flag(in, a, 1, "case_sensitive", false),
                                         arg_at(a, 2, "attribute")));
       }},
      {"string", [](Interp& in, Value v,
                    const CallArgs&) { return v.is_string() ? v : in.make_string(in.to_str(v)); }},
      {"sum",
       [](Interp& in, Value v, const CallArgs& a) {
         const Value* attribute = arg_at(a, 0, "attribute");
         const Value* start = arg_at(a, 1, "start");
         // An empty input returns the start value itself. The addition goes through the
         // interpreter's own Add, so the kind of the total follows from start and the items.
         Value total = start ? *start : Value::integer(0);
         for (const Value& item : in.iterate(v)) {
           total = in.binary(Op::Add, total,
                             attribute && !attribute->is_none()
                                 ? attr_path(in, item, in.to_str(*attribute))
                                 : item);
         }
         return total;
       }},
      {"title",
       [](Interp& in, Value v, const CallArgs&) {
         std::string s = in.to_str(v);
         bool start = true;
         for (char& c : s) {
           // These characters open a new word and are copied as they are. The apostrophe is not
           // among them, so "it's" becomes "It's" and not "It'S".
           if (is_ws(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<') {
             start = true;
             continue;
           }
           c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c))
                                       : std::tolower(static_cast<unsigned char>(c)));
           start = false;
         }
         return in.make_string(std::move(s));
       }},
      {"tojson",
       [](Interp& in, Value v, const CallArgs& a) {
         int64_t indent = int_arg(in, a, 0, "indent", -1);
         std::string out;
         // The indent is capped at 64, which bounds the spaces written per nesting level. The
         // default of -1 selects the one-line form.
         to_json(in, out, v, static_cast<int>(std::min<int64_t>(indent, 64)), 0);
         return in.make_string(std::move(out));
       }},
      {"trim",
       [](Interp& in, Value v, const CallArgs& a) {
         CallArgs ca;
         if (const Value* c = arg_at(a, 0, "chars")) ca.positional.push_back(*c);
         MethodData m{Value::string(in.to_str(v)), "strip"};
         return in.call_method(m, std::move(ca));
       }},
      {"truncate",
       [](Interp& in, Value v, const CallArgs& a) {
         std::string s = in.to_str(v);
         int64_t length = int_arg(in, a, 0, "length", 255);
         bool killwords = flag(in, a, 1, "killwords", false);
         std::string end = "...";
         if (const Value* e = arg_at(a, 2, "end")) end = in.to_str(*e);
         int64_t leeway = int_arg(in, a, 3, "leeway", 5);
         std::vector<std::string> chars = utf8_chars(s);
         auto n = static_cast<int64_t>(chars.size());
         // The leeway avoids cutting a text that is barely too long: with the defaults, up to 260
         // characters pass unchanged. Lengths are counted in characters, not bytes.
         if (n <= length + leeway) return in.make_string(std::move(s));
         // The end marker counts toward the length. With length 10 and "...", 7 characters are
         // kept, so "hello wonderful world" gives the head "hello w". The max() covers a marker
         // longer than the length, in which case the marker alone is returned.
         int64_t keep = std::max<int64_t>(0, length - static_cast<int64_t>(utf8_length(end)));
         std::string head;
         for (int64_t i = 0; i < keep && i < n; ++i) head += chars[static_cast<size_t>(i)];
         if (!killwords) {
           // Cuts back to the last space so that no partial word remains: "hello w" becomes
           // "hello", giving "hello...". A head without a space is kept whole.
           size_t sp = head.rfind(' ');
           if (sp != std::string::npos) head = head.substr(0, sp);
         }
         return in.make_string(head + end);
       }},
      {"unique",
       [](Interp& in, Value v, const CallArgs& a) {
         bool cs = flag(in, a, 0, "case_sensitive", false);
         const Value* attribute = arg_at(a, 1, "attribute");
         std::vector<Value> out;
         std::vector<Value> seen;
         for (Value& item : in.iterate(v)) {
           Value key =
               fold(attribute && !attribute->is_none() ? attr_path(in, item, in.to_str(*attribute))
                                                       : item,
                    cs);
           bool dup = false;
           // Compares with the interpreter's own equality, so keys need not be hashable, at the
           // price of a scan over the keys seen so far. The first of several equal items is kept,
           // with its original case.
           for (const Value& s : seen) {
             if (in.equals(s, key)) {
               dup = true;
               break;
             }
           }
           if (dup) continue;
           seen.push_back(std::move(key));
           out.push_back(std::move(item));
         }
         return Value::list(std::move(out));
       }},
      {"upper", [](Interp& in, Value v,
                   const CallArgs&) { return in.make_string(ascii_upper(in.to_str(v))); }},
      {"wordcount",
       [](Interp& in, Value v, const CallArgs&) {
         std::string s = in.to_str(v);
         int64_t n = 0;
         bool in_word = false;
         for (unsigned char c : s) {
           // Bytes from 0x80 up count as word characters, so accented letters do not split a word.
           // Other punctuation does: "don't" counts as two words. A word is counted where it
           // starts, on the change from outside to inside.
           bool w = std::isalnum(c) || c == '_' || c >= 0x80;
           if (w && !in_word) ++n;
           in_word = w;
         }
         return Value::integer(n);
       }},
      {"select",
       [](Interp& in, Value v, const CallArgs& a) { return select_impl(in, v, a, true, false); }},
      {"selectattr",
       [](Interp& in, Value v, const CallArgs& a) { return select_impl(in, v, a, true, true); }},
  };
  return table;
}

// An alias is resolved in one step, so its target must be a name in filters() and not another
// alias.
const std::unordered_map<std::string_view, std::string_view>& filter_aliases() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"d", "default"}, {"e", "escape"}, {"forceescape", "escape"},
  };
  return table;
}

bool test_number(Interp&, const Value& v, const CallArgs&) { return v.is_number(); }

const std::unordered_map<std::string_view, TestFn>& tests() {
  static const std::unordered_map<std::string_view, TestFn> table = {
      {"boolean", [](Interp&, const Value& v, const CallArgs&) { return v.kind() == Kind::Bool; }},
      {"callable", [](Interp&, const Value& v, const CallArgs&) { return v.is_callable(); }},
      {"defined", [](Interp&, const Value& v, const CallArgs&) { return !v.is_undefined(); }},
      {"divisibleby",
       [](Interp& in, const Value& v, const CallArgs& a) {
         const Value& n = required(in, a, 0, "num", "divisibleby");
         if (!is_int(v) || !is_int(n)) in.fail("divisibleby needs integers");
         // Must come before the % below, since modulo by zero is undefined behaviour in C++.
         if (to_int(n) == 0) in.fail("integer division or modulo by zero");
         return to_int(v) % to_int(n) == 0;
       }},
      {"eq", [](Interp& in, const Value& v,
                const CallArgs& a) { return in.equals(v, required(in, a, 0, "other", "eq")); }},
      {"escaped", [](Interp&, const Value&, const CallArgs&) { return false; }},
      {"even",
       [](Interp& in, const Value& v, const CallArgs&) {
         if (!is_int(v)) in.fail("even needs an integer");
         return to_int(v) % 2 == 0;
       }},
      {"false", [](Interp&, const Value& v,
                   const CallArgs&) { return v.kind() == Kind::Bool && !v.as_bool(); }},
      {"filter",
       [](Interp&, const Value& v, const CallArgs&) {
         // Aliases count as well, so "d" is reported as a filter just like "default".
         return v.is_string() &&
                (filters().count(v.str()) != 0 || filter_aliases().count(v.str()) != 0);
       }},
      {"float", [](Interp&, const Value& v, const CallArgs&) { return v.kind() == Kind::Float; }},
      {"ge",
       [](Interp& in, const Value& v, const CallArgs& a) {
         return in.compare(v, required(in, a, 0, "other", "ge")) >= 0;
       }},
      {"gt",
       [](Interp& in, const Value& v, const CallArgs& a) {
         return in.compare(v, required(in, a, 0, "other", "gt")) > 0;
       }},
      {"in", [](Interp& in, const Value& v,
                const CallArgs& a) { return in.contains(required(in, a, 0, "seq", "in"), v); }},
      {"integer", [](Interp&, const Value& v, const CallArgs&) { return v.kind() == Kind::Int; }},
      {"iterable",
       [](Interp&, const Value& v, const CallArgs&) {
         // An undefined value counts as iterable, but the sequence test leaves it out.
         return v.is_sequence() || v.is_string() || v.kind() == Kind::Dict || v.is_undefined();
       }},
      {"le",
       [](Interp& in, const Value& v, const CallArgs& a) {
         return in.compare(v, required(in, a, 0, "other", "le")) <= 0;
       }},
      {"lower", [](Interp&, const Value& v,
                   const CallArgs&) { return v.is_string() && ascii_lower(v.str()) == v.str(); }},
      {"lt",
       [](Interp& in, const Value& v, const CallArgs& a) {
         return in.compare(v, required(in, a, 0, "other", "lt")) < 0;
       }},
      {"mapping", [](Interp&, const Value& v, const CallArgs&) { return v.kind() == Kind::Dict; }},
      {"ne", [](Interp& in, const Value& v,
                const CallArgs& a) { return !in.equals(v, required(in, a, 0, "other", "ne")); }},
      {"none", [](Interp&, const Value& v, const CallArgs&) { return v.is_none(); }},
      {"number", test_number},
      {"odd",
       [](Interp& in, const Value& v, const CallArgs&) {
         if (!is_int(v)) in.fail("odd needs an integer");
         // Compares with != 0 rather than == 1, because % keeps the sign in C++: -3 % 2 is -1.
         return to_int(v) % 2 != 0;
       }},
      {"sameas",
       [](Interp& in, const Value& v, const CallArgs& a) {
         const Value& o = required(in, a, 0, "other", "sameas");
         // Kinds must match first, so 1 is not the same as true or 1.0, although is_int() treats
         // booleans as integers elsewhere. Simple kinds are then compared by value, and the rest
         // by their payload().
         if (v.kind() != o.kind()) return false;
         switch (v.kind()) {
           case Kind::None:
           case Kind::Undefined:
             return true;
           case Kind::Bool:
             return v.as_bool() == o.as_bool();
           case Kind::Int:
             return v.as_int() == o.as_int();
           case Kind::Float:
             return v.as_float() == o.as_float();
           default:
             return v.payload() == o.payload();
         }
       }},
      {"sequence",
       [](Interp&, const Value& v, const CallArgs&) {
         return v.is_sequence() || v.is_string() || v.kind() == Kind::Dict;
       }},
      {"string", [](Interp&, const Value& v, const CallArgs&) { return v.is_string(); }},
      {"test", [](Interp&, const Value& v,
                  const CallArgs&) { return v.is_string() && tests().count(v.str()) != 0; }},
      {"true", [](Interp&, const Value& v,
                  const CallArgs&) { return v.kind() == Kind::Bool && v.as_bool(); }},
      {"undefined", [](Interp&, const Value& v, const CallArgs&) { return v.is_undefined(); }},
      {"upper", [](Interp&, const Value& v,
                   const CallArgs&) { return v.is_string() && ascii_upper(v.str()) == v.str(); }},
  };
  return table;
}

// Lets the operator spellings be used as test names. As with the filter aliases there is one step,
// so targets must be names in tests().
const std::unordered_map<std::string_view, std::string_view>& test_aliases() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"==", "eq"}, {"equalto", "eq"}, {"!=", "ne"}, {"<", "lt"}, {"lessthan", "lt"}, {"<=", "le"},
      {">", "gt"}, {"greaterthan", "gt"}, {">=", "ge"},
  };
  return table;
}

}  // namespace

// The entry point for filters. Reports an unknown name through fail(), which must not return
// because the iterator is used right after it.
Value Interp::apply_filter(std::string_view name, Value v, CallArgs args) {
  const auto& aliases = filter_aliases();
  if (auto a = aliases.find(name); a != aliases.end()) name = a->second;
  const auto& table = filters();
  auto it = table.find(name);
  if (it == table.end()) fail(fmt::format(kUnknownFilter, name));
  // The input is charged before the filter runs, and it has to be done here because v is moved
  // into the call on the next line.
  charge_size(v);
  return it->second(*this, std::move(v), args);
}

// Works like apply_filter but borrows the value by reference and does not charge its size, since a
// test yields just a boolean.
bool Interp::apply_test(std::string_view name, const Value& v, CallArgs args) {
  const auto& aliases = test_aliases();
  if (auto a = aliases.find(name); a != aliases.end()) name = a->second;
  const auto& table = tests();
  auto it = table.find(name);
  if (it == table.end()) fail(fmt::format(kUnknownTest, name));
  return it->second(*this, v, args);
}

// Returns null for a name that is not a built-in global. Otherwise the pointer refers to an entry
// of a static table, so it stays valid between calls and the caller must not free it.
const Value* Interp::builtin_global(std::string_view name) {
  // Built-in globals are methods without a receiver; call_method dispatches them by name.
  static const std::unordered_map<std::string_view, Value> table = [] {
    std::unordered_map<std::string_view, Value> t;
    // A name added here needs a matching case in call_method, which gets the name with an empty
    // Value as the receiver.
    for (std::string_view n : {"range", "dict", "namespace", "joiner"})
      t.emplace(n, Value::method(Value(), std::string(n)));
    return t;
  }();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace tovek_core::extract::jinja
