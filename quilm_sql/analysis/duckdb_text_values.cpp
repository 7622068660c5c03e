// DuckDB's printing of names, literals and types: quoting of identifiers, numbers as DuckDB
// reads them back, escape strings, type names in casts, EXTRACT's fields.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/duckdb_text_printer.h"

namespace quilm_sql::analysis::duckdb_text {

// Builds DuckDB text from pieces of the expression tree without keeping state between calls; the
// one shared datum is this constant keyword table, whose order is checked at compile time. Names
// go through identifier_text, which asks is_keyword whether quotes are needed. number_text either
// keeps the digits, after a check by plain_number, or reads a double and hands it to double_text.
// type_text calls itself for nested types, sends custom names to custom_type_text and quotes field
// names with identifier_text. Functions that return an optional leave it empty when they have no
// text for the input, and type_text passes an empty inner result outward instead of printing a
// partial type.
constexpr std::string_view kKeywords[] = {
#include "quilm_sql/analysis/duckdb_keywords.inc"
};

constexpr bool keywords_sorted() {
  // The comparison is strict, so a word listed twice fails as surely as one out of order.
  for (std::size_t i = 1; i < std::size(kKeywords); ++i)
    if (!(kKeywords[i - 1] < kKeywords[i])) return false;
  return true;
}
// is_keyword searches by halving, which misses words in an unsorted table without any error, so a
// wrongly placed entry has to stop the build.
static_assert(keywords_sorted());

bool is_keyword(std::string_view word) {
  // The folded copy needs a name of its own because the search compares through a view into it.
  // Entries must be in lower case, since a folded word can't equal one with capitals.
  const std::string lower = lowercase(word);
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), std::string_view(lower));
}

// DuckDB quotes a name that is a keyword, starts with a digit or holds anything but ASCII
// letters, digits and underscores.
std::string identifier_text(std::string_view name) {
  // An empty name is not plain either and comes out as a pair of quotes. Bytes outside ASCII fail
  // the loop's ranges, so accented names are quoted.
  bool plain = !name.empty() && !(name.front() >= '0' && name.front() <= '9') && !is_keyword(name);
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_');
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled so that it doesn't end the identifier: a"b becomes
    // "a""b". Letter case is kept in both forms.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A number as DuckDB prints it back when written so: an integer without leading zeros, or
// digits with a decimal point between them (`1.50`, `.5`).
bool plain_number(std::string_view text) {
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // An empty part passes this test, which lets .5 through with no whole part; the returns below
  // decide which part may be empty.
  auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return false;
  // 0 and 10 pass, 007 and the empty text do not.
  if (dot == std::string_view::npos)
    return !whole.empty() && (whole == "0" || whole.front() != '0');
  // A point needs digits after it, so 1. and a lone point fail. In 1.2.3 the fraction is 2.3,
  // which the digit test has already refused.
  return !fraction.empty();
}

// The characters an escape string E'...' stands for (the tree keeps its text behind "e:"); none
// for an escape not read here.
std::optional<std::string> unescaped(std::string_view kept) {
  // Text without the marker is no escape string, so the caller gets none rather than the text
  // unchanged.
  if (kept.size() < 2 || (kept[0] != 'e' && kept[0] != 'E') || kept[1] != ':') return std::nullopt;
  std::string_view text = kept.substr(2);
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash in last place has nothing to escape and stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Stepping onto the escaped character consumes it, so the second backslash of a pair is not
    // taken for the start of another escape.
    const char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'x': {
        int value = 0, digits = 0;
        // Looks one character ahead and takes two hex digits at most, leaving the index on the
        // last one used because the outer loop advances it again. \x41 gives 4 * 16 + 1 = 65, the
        // letter A; \x4G gives the byte 4 and then G.
        while (digits < 2 && i + 1 < text.size() && hex(text[i + 1]) >= 0)
          value = value * 16 + hex(text[++i]), ++digits;
        // With no hex digit after it, \x is just the letter x.
        if (digits == 0)
          out += 'x';
        else
          out += static_cast<char>(value);
        break;
      }
      default:
        // One to three octal digits, the first of them already read: \101 goes 1, 8, 65 and gives
        // A, and a fourth digit would be ordinary text. \8 is not octal and falls through to stand
        // for 8.
        if (c >= '0' && c <= '7') {
          int value = c - '0', digits = 1;
          while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7')
            value = value * 8 + (text[++i] - '0'), ++digits;
          out += static_cast<char>(value);
        } else if (c == 'u' || c == 'U') {
          // Unicode escapes give up on the whole string, dropping what was collected so far, so a
          // caller never sees half of it.
          return std::nullopt;
        } else {
          // Any other character stands for itself, which covers the escaped quote and the escaped
          // backslash.
          out += c;
        }
    }
  }
  return out;
}

// A double as DuckDB prints it: the shortest digits that read back as the same value, in
// positional notation for exponents from -4 to 15 (`1500.0`, `0.0001`), else in scientific
// notation with a signed exponent of two digits or more (`1e+21`, `1.5e-05`).
std::optional<std::string> double_text(double value) {
  // Infinities and NaN have no digits to lay out below.
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  // Without a precision argument to_chars writes the shortest digits that read back exactly. The
  // scientific form gives one fixed shape to take apart: 1500 arrives as 1.5e+03, hence digits 15
  // and exponent 3.
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  std::string sign = text.front() == '-' ? "-" : "";
  std::string digits;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  // The exponent text carries its sign, as in +03, which stoi accepts.
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  // The upper bound is exclusive: 1e15 prints as 1000000000000000.0, while 1e16 prints as 1e+16.
  if (exponent < -4 || exponent >= 16) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    std::string power = std::to_string(exponent < 0 ? -exponent : exponent);
    // Pads a single digit, so 5 becomes 05, and leaves 21 or 100 alone.
    if (power.size() < 2) power = "0" + power;
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + power;
  }
  // The first digit stands at place -exponent after the point, so one zero fewer goes before it:
  // 1e-04 gets three zeros and reads 0.0001.
  if (exponent < 0)
    return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // The count of digits before the point. For 1500 it is 4, so 15 is filled up with two zeros and
  // .0 is added; for 123.456 it is 3 and the digits 123456 are split after the third.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
  return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

// A number literal as DuckDB prints it back: an integer up to the range of a 128-bit unsigned
// integer and a decimal of up to 38 digits as written (without digit separators), any other
// number (scientific notation, more digits) as the double it reads as.
std::optional<std::string> number_text(std::string_view written) {
  std::string text;
  for (char c : written)
    if (c != '_') text += c;
  // An exponent rules out printing as written whatever the size: 1.5e3 is read as a double and
  // prints as 1500.0.
  const bool scientific = text.find_first_of("eE") != std::string::npos;
  // `42.` is the integer 42.
  if (!scientific && text.size() > 1 && text.back() == '.') text.pop_back();
  const std::size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  while (whole.size() > 1 && whole.front() == '0') whole.erase(0, 1);
  // Counted after leading zeros are gone, so 001.50 has three digits. A lone zero before the point
  // still counts as one.
  const std::size_t digits = whole.size() + (dot == std::string::npos ? 0 : text.size() - dot - 1);
  constexpr std::string_view kU128Max = "340282366920938463463374607431768211455";
  bool as_written = !scientific;
  // Without leading zeros, a shorter integer is the smaller one, and two of equal length compare
  // as text just as they do by value, so no wide arithmetic is needed.
  if (as_written && dot == std::string::npos)
    as_written =
        whole.size() < kU128Max.size() || (whole.size() == kU128Max.size() && whole <= kU128Max);
  else if (as_written)
    as_written = digits <= 38;
  if (as_written) {
    std::string printed = dot == std::string::npos ? whole : whole + text.substr(dot);
    // Separators and size are settled by now, but the text may still hold other characters; 0x1F,
    // for one, is refused here.
    if (!plain_number(printed)) return std::nullopt;
    return printed;
  }
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so trailing characters give none, and so does a value out of
  // a double's range such as 1e400.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return double_text(value);
}

// A name as the tree keeps a quoted field name of a type: in its quotes.
std::string unquoted(std::string_view name) {
  // A name without both quotes is returned unchanged; the length test keeps a single quote
  // character from counting as its own closing quote.
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  // The loop runs between the outer quotes and skips the second of each doubled quote, undoing
  // what identifier_text does: "a""b" becomes a"b.
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    out += name[i];
    if (name[i] == '"' && name[i + 1] == '"') ++i;
  }
  return out;
}

// Functions of a node kind of their own whose kind is named otherwise than DuckDB spells them.
constexpr std::pair<std::string_view, std::string_view> kKindSpellings[] = {
    {"day_of_month", "dayofmonth"}, {"day_of_week", "dayofweek"}, {"day_of_year", "dayofyear"},
    {"week_of_year", "weekofyear"}, {"mod_func", "mod"},
};

// The result views either the constant table or the argument itself, so the text passed in must
// outlive it.
std::string_view kind_spelling(std::string_view kind) {
  for (const auto& [name, spelling] : kKindSpellings)
    if (name == kind) return spelling;
  return kind;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// EXTRACT's field as DuckDB passes it to date_part: the word written, in lower case (the tree
// keeps one word for DOW and DAYOFWEEK, DOY and DAYOFYEAR: the short one is DuckDB's own).
std::optional<std::string> datetime_field_text(const qe::DateTimeField& field) {
  // Stays empty for a field kind that no branch below names.
  std::optional<std::string> out;
  field.v.visit([&](const auto& f) {
    using T = std::decay_t<decltype(f)>;
    if constexpr (std::is_same_v<T, qe::DateTimeField_Year>)
      out = "year";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Month>)
      out = "month";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Day>)
      out = "day";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Hour>)
      out = "hour";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Minute>)
      out = "minute";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Second>)
      out = "second";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Millisecond>)
      out = "millisecond";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Microsecond>)
      out = "microsecond";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_DayOfWeek>)
      out = "dow";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_DayOfYear>)
      out = "doy";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Week>)
      out = "week";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Quarter>)
      out = "quarter";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Epoch>)
      out = "epoch";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Timezone>)
      out = "timezone";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_TimezoneHour>)
      out = "timezone_hour";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_TimezoneMinute>)
      out = "timezone_minute";
    else if constexpr (std::is_same_v<T, qe::DateTimeField_Custom>) {
      // A field written as a string, or in the plural of a unit: DuckDB names the unit.
      std::string word = lowercase(f._0);
      // Quotes come off before the plural test, so 'Years' is folded to 'years', then years, then
      // year.
      if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
        word = word.substr(1, word.size() - 2);
      static constexpr std::string_view kPlurals[] = {
          "years", "months", "days", "hours", "minutes", "seconds", "milliseconds", "microseconds"};
      // Only the listed plurals lose their last letter; other words that end in s are kept whole.
      for (std::string_view plural : kPlurals)
        if (word == plural) word.pop_back();
      out = word;
    }
  });
  return out;
}

std::optional<std::string> custom_type_text(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"int1", "\"TINYINT\""},
      {"int2", "SMALLINT"},
      {"int4", "INTEGER"},
      {"int8", "BIGINT"},
      {"float4", "FLOAT"},
      {"float8", "\"DOUBLE\""},
      {"hugeint", "\"HUGEINT\""},
      {"uhugeint", "\"UHUGEINT\""},
      {"ubigint", "\"UBIGINT\""},
      {"uinteger", "\"UINTEGER\""},
      {"usmallint", "\"USMALLINT\""},
      {"utinyint", "\"UTINYINT\""},
      {"timestamptz", "\"TIMESTAMP WITH TIME ZONE\""},
      {"timestamp_ns", "\"TIMESTAMP_NS\""},
      {"timestamp_ms", "\"TIMESTAMP_MS\""},
      {"timestamp_s", "\"TIMESTAMP_S\""},
      {"datetime", "TIMESTAMP"},
      {"bool", "BOOLEAN"},
      {"bignum", "\"BIGNUM\""},
      {"varint", "\"BIGNUM\""},
      {"variant", "\"VARIANT\""},
      {"timetz", "\"TIME WITH TIME ZONE\""},
      {"long", "BIGINT"},
      {"bytea", "\"BLOB\""},
      {"real", "FLOAT"},
      {"numeric", "DECIMAL"},
      {"uint8", "\"UTINYINT\""},
      {"uint16", "\"USMALLINT\""},
      {"uint32", "\"UINTEGER\""},
      {"uint64", "\"UBIGINT\""},
      {"uint128", "\"UHUGEINT\""},
      {"int16", "SMALLINT"},
      {"int32", "INTEGER"},
      {"int64", "BIGINT"},
      {"int128", "\"HUGEINT\""},
      {"short", "SMALLINT"},
      {"signed", "INTEGER"},
      {"float32", "FLOAT"},
      {"timestamp_us", "TIMESTAMP"},
      {"bitstring", "BIT"},
      {"float64", "\"DOUBLE\""},
  };
  // The table is matched against the full name in any letter case, so a qualified name such as
  // main.int4 misses it and is treated as a type of the database's own.
  const std::string lower = lowercase(name);
  for (const auto& [written, printed] : kNames)
    if (lower == written) return std::string(printed);
  // A type of an extension or of the database's own (an ENUM type's name) as written, quoted;
  // its schema and catalog, where it is named with them (`main.u`), before it as names.
  std::string qualifiers;
  std::size_t dot;
  // Each pass moves one qualifier from the front of the name to the result, leaving the type's own
  // name at the end. An empty part, as in a..b, gives none.
  while ((dot = name.find('.')) != std::string_view::npos) {
    std::string_view part = name.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_word_char(c)) return std::nullopt;
    qualifiers += identifier_text(part) + ".";
    name.remove_prefix(dot + 1);
  }
  // Reached with nothing left when the name ends in a point.
  if (name.empty()) return std::nullopt;
  // Spaces, quotes or parentheses mean the name is more than a simple word, and it gets no text.
  for (char c : name)
    if (!is_word_char(c)) return std::nullopt;
  // Unlike the qualifiers, the last part is quoted even when it is plain, and its letter case is
  // kept: Mood gives "Mood".
  return qualifiers + "\"" + std::string(name) + "\"";
}

// A branch that leaves the result unset, or returns early from the visitor, means the type has no
// text here. Since nested types are printed by the same function, one such member makes the
// enclosing type fail too.
std::optional<std::string> type_text(const qe::DataType& type) {
  std::optional<std::string> out;
  type.v.visit([&](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    auto sized = [&](std::string_view base, const auto& length) {
      if (!length) return std::string(base);
      return std::string(base) + "(" + std::to_string(*length) + ")";
    };
    if constexpr (std::is_same_v<T, qe::DataType_Boolean>)
      out = "BOOLEAN";
    else if constexpr (std::is_same_v<T, qe::DataType_TinyInt>) {
      // A length on an integer type gives no text rather than being dropped silently; the float
      // and double branches treat a precision the same way.
      if (!t.length) out = "\"TINYINT\"";
    } else if constexpr (std::is_same_v<T, qe::DataType_SmallInt>) {
      if (!t.length) out = "SMALLINT";
    } else if constexpr (std::is_same_v<T, qe::DataType_Int>) {
      if (!t.length) out = "INTEGER";
    } else if constexpr (std::is_same_v<T, qe::DataType_BigInt>) {
      if (!t.length) out = "BIGINT";
    } else if constexpr (std::is_same_v<T, qe::DataType_Float>) {
      if (!t.precision) out = "FLOAT";
    } else if constexpr (std::is_same_v<T, qe::DataType_Double>) {
      if (!t.precision) out = "\"DOUBLE\"";
    } else if constexpr (std::is_same_v<T, qe::DataType_Decimal>) {
      if (!t.precision)
        out = "DECIMAL";
      else if (!t.scale)
        out = "DECIMAL(" + std::to_string(*t.precision) + ")";
      else
        out = "DECIMAL(" + std::to_string(*t.precision) + ", " + std::to_string(*t.scale) + ")";
    } else if constexpr (std::is_same_v<T, qe::DataType_VarChar>)
      out = sized("VARCHAR", t.length);
    else if constexpr (std::is_same_v<T, qe::DataType_String>) {
      if (!t.length) out = "VARCHAR";
    } else if constexpr (std::is_same_v<T, qe::DataType_Text>)
      out = "VARCHAR";
    else if constexpr (std::is_same_v<T, qe::DataType_Blob>)
      out = "\"BLOB\"";
    else if constexpr (std::is_same_v<T, qe::DataType_VarBinary>) {
      if (!t.length) out = "\"BLOB\"";
    }
    // BIT without a length is BIT(1), as in PostgreSQL.
    else if constexpr (std::is_same_v<T, qe::DataType_Bit>)
      out = "BIT(" + std::to_string(t.length.value_or(1)) + ")";
    else if constexpr (std::is_same_v<T, qe::DataType_Enum>) {
      std::string values;
      for (const auto& v : t.values) {
        std::string quoted = "'";
        // Quotes inside a label are doubled, so it's becomes 'it''s'.
        for (char c : v) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        // Testing the joined text for emptiness is enough to place commas, because even an empty
        // label adds its two quotes.
        values += (values.empty() ? "" : ", ") + quoted + "'";
      }
      out = "\"ENUM\"(" + values + ")";
    } else if constexpr (std::is_same_v<T, qe::DataType_Date>)
      out = "\"DATE\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Time>) {
      // A time with a precision gets no text, with or without a zone.
      if (!t.precision) out = t.timezone ? "\"TIME WITH TIME ZONE\"" : "TIME";
    } else if constexpr (std::is_same_v<T, qe::DataType_Timestamp>) {
      // Precision and time zone each have a form of their own, but both together leave the result
      // empty.
      if (!t.precision)
        out = t.timezone ? "\"TIMESTAMP WITH TIME ZONE\"" : "TIMESTAMP";
      else if (!t.timezone)
        out = "TIMESTAMP(" + std::to_string(*t.precision) + ")";
    } else if constexpr (std::is_same_v<T, qe::DataType_Interval>)
      out = "INTERVAL";
    else if constexpr (std::is_same_v<T, qe::DataType_Json>)
      out = "\"json\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Uuid>)
      out = "\"UUID\"";
    else if constexpr (std::is_same_v<T, qe::DataType_Array>) {
      // The suffix follows the element's text, so nesting reads from the inside out: a list of
      // three-element integer arrays is INTEGER[3][].
      if (auto element = type_text(*t.element_type))
        out = *element + "[" + (t.dimension ? std::to_string(*t.dimension) : std::string()) + "]";
    } else if constexpr (std::is_same_v<T, qe::DataType_List>) {
      if (auto element = type_text(*t.element_type)) out = *element + "[]";
    } else if constexpr (std::is_same_v<T, qe::DataType_Custom>)
      out = custom_type_text(t.name);
    else if constexpr (std::is_same_v<T, qe::DataType_Struct>) {
      std::string fields;
      for (const qe::StructField& f : t.fields) {
        auto field = type_text(f.data_type);
        // A field with options is refused as well, since the text below has room only for a name
        // and a type.
        if (!field || !f.options.empty()) return;
        // The stored name may still be in its quotes; quoting it again without removing them would
        // double them and change the name.
        fields += (fields.empty() ? "" : ", ") + identifier_text(unquoted(f.name)) + " " + *field;
      }
      out = "STRUCT(" + fields + ")";
    } else if constexpr (std::is_same_v<T, qe::DataType_Union>) {
      std::string fields;
      for (const auto& [name, member] : t.fields) {
        auto field = type_text(member);
        if (!field) return;
        fields += (fields.empty() ? "" : ", ") + identifier_text(name) + " " + *field;
      }
      out = "UNION(" + fields + ")";
    } else if constexpr (std::is_same_v<T, qe::DataType_Map>) {
      auto key = type_text(*t.key_type);
      auto value = type_text(*t.value_type);
      // Both parts are needed, so a key or value without text leaves the map without any.
      if (key && value) out = "MAP(" + *key + ", " + *value + ")";
    }
  });
  return out;
}

}  // namespace quilm_sql::analysis::duckdb_text
