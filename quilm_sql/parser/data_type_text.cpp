// Data types written back as SQL text, bare type names, and the small name tests the type
// readers share.
#include <array>
#include <string>

#include <fmt/format.h>

#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/parser/data_types.h"

namespace quilm_sql::parser {

namespace qe = quilm_sql::expressions;

namespace {

// Only the bytes a to z change, so the result does not depend on the locale, bytes above 127 pass
// through as they are, and positions in the result match positions in the argument.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "NAME", "NAME(a)" or "NAME(a, b)": the text of a type whose second number is written only
// after the first.
std::string with_numbers(std::string_view name, const qe::Opt<qe::U32>& a,
                         const qe::Opt<qe::U32>& b = {}) {
  if (!a) return std::string(name);
  if (!b) return fmt::format("{}({})", name, *a);
  return fmt::format("{}({}, {})", name, *a, *b);
}

// Tests whether a number is present, not whether it is nonzero: a precision of 0 gives "(0)", and
// a missing one gives an empty string that can be appended without a check.
std::string paren_number(const qe::Opt<qe::U32>& n) {
  return n ? fmt::format("({})", *n) : std::string();
}

}  // namespace

std::string oracle_data_type_to_sql(const qe::OracleDataType& type) {
  using O = qe::OracleDataType;
  if (const auto* t = type.get_if<O::Number>()) {
    if (!t->precision && !t->scale) return "NUMBER";
    // A scale can only be written after a precision, so a missing precision becomes a star: scale
    // 2 alone gives NUMBER(*, 2). The scale is signed, so precision 5 with scale -2 gives
    // NUMBER(5, -2).
    std::string precision = t->precision ? std::to_string(*t->precision) : "*";
    if (t->scale) return fmt::format("NUMBER({}, {})", precision, *t->scale);
    return fmt::format("NUMBER({})", precision);
  }
  if (type.is<O::BinaryFloat>()) return "BINARY_FLOAT";
  if (type.is<O::BinaryDouble>()) return "BINARY_DOUBLE";
  if (const auto* t = type.get_if<O::Float>()) return "FLOAT" + paren_number(t->precision);
  if (const auto* t = type.get_if<O::Character>()) {
    std::string_view name = "CHAR";
    switch (t->kind) {
      case qe::OracleCharacterKind::Char: name = "CHAR"; break;
      case qe::OracleCharacterKind::VarChar: name = "VARCHAR2"; break;
      case qe::OracleCharacterKind::NChar: name = "NCHAR"; break;
      case qe::OracleCharacterKind::NVarChar: name = "NVARCHAR2"; break;
    }
    // The length semantics live inside the parentheses, so without a length they are not written
    // at all.
    if (!t->length) return std::string(name);
    // The space belongs to the semantics text, so an unset value leaves no gap: VARCHAR2(20 BYTE)
    // against VARCHAR2(20).
    std::string_view semantics;
    if (t->semantics)
      semantics = *t->semantics == qe::OracleLengthSemantics::Byte ? " BYTE" : " CHAR";
    return fmt::format("{}({}{})", name, *t->length, semantics);
  }
  if (type.is<O::Date>()) return "DATE";
  if (const auto* t = type.get_if<O::Timestamp>()) {
    // The precision has to stand before the zone words, as in TIMESTAMP(6) WITH TIME ZONE. A type
    // without a zone gets no suffix, whether or not WITHOUT TIME ZONE was spelled out when it was
    // read.
    std::string out = "TIMESTAMP" + paren_number(t->precision);
    if (t->timezone == qe::OracleTimestampZone::WithTimeZone) out += " WITH TIME ZONE";
    if (t->timezone == qe::OracleTimestampZone::WithLocalTimeZone) out += " WITH LOCAL TIME ZONE";
    return out;
  }
  if (const auto* t = type.get_if<O::IntervalYearToMonth>())
    return fmt::format("INTERVAL YEAR{} TO MONTH", paren_number(t->year_precision));
  // The two precisions are independent: a day precision of 2 without a fractional one gives
  // INTERVAL DAY(2) TO SECOND.
  if (const auto* t = type.get_if<O::IntervalDayToSecond>())
    return fmt::format("INTERVAL DAY{} TO SECOND{}", paren_number(t->day_precision),
                       paren_number(t->fractional_seconds_precision));
  if (const auto* t = type.get_if<O::Clob>()) return t->national ? "NCLOB" : "CLOB";
  if (type.is<O::Blob>()) return "BLOB";
  if (const auto* t = type.get_if<O::Raw>()) return "RAW" + paren_number(t->length);
  if (const auto* t = type.get_if<O::Long>()) return t->raw ? "LONG RAW" : "LONG";
  // Whatever matched no test above is written as ROWID, so an alternative added to OracleDataType
  // needs its own branch before this line.
  return "ROWID";
}

// Nested element types are written iteratively: the text of an Array or Nullable chain is its
// prefixes, the innermost type and as many closing parentheses, so a deep type costs no stack.
std::string data_type_to_sql(const qe::DataType& type) {
  using D = qe::DataType;
  std::string prefix;
  std::size_t closing = 0;
  const qe::DataType* t = &type;
  for (;;) {
    // For an Array of Nullable of Int the prefix grows to "ARRAY(Nullable(" and closing to 2; the
    // body is then INT and the result ARRAY(Nullable(INT)). The pointer t walks inside the
    // caller's type and owns nothing.
    if (const auto* a = t->get_if<D::Array>()) {
      prefix += "ARRAY(";
      t = &*a->element_type;
    } else if (const auto* n = t->get_if<D::Nullable>()) {
      prefix += "Nullable(";
      t = &*n->inner;
    } else {
      break;
    }
    ++closing;
  }
  // A Custom name is copied as it stands, so texts the reader composed, such as VARCHAR(MAX), come
  // back unchanged. Kinds without a branch here, among them Uuid, Blob, Map and Struct, get their
  // text from debug_text.
  std::string body;
  if (t->is<D::Boolean>()) body = "BOOLEAN";
  else if (const auto* v1 = t->get_if<D::TinyInt>()) body = with_numbers("TINYINT", v1->length);
  else if (const auto* v2 = t->get_if<D::SmallInt>()) body = with_numbers("SMALLINT", v2->length);
  else if (const auto* v3 = t->get_if<D::Int>())
    body = with_numbers(v3->integer_spelling ? "INTEGER" : "INT", v3->length);
  else if (const auto* v4 = t->get_if<D::BigInt>()) body = with_numbers("BIGINT", v4->length);
  else if (const auto* v5 = t->get_if<D::Float>()) body = with_numbers("FLOAT", v5->precision, v5->scale);
  else if (const auto* v6 = t->get_if<D::Double>()) body = with_numbers("DOUBLE", v6->precision, v6->scale);
  else if (const auto* v7 = t->get_if<D::Decimal>()) body = with_numbers("DECIMAL", v7->precision, v7->scale);
  else if (const auto* v8 = t->get_if<D::Oracle>()) body = oracle_data_type_to_sql(v8->oracle_type);
  else if (const auto* v9 = t->get_if<D::Char>()) body = with_numbers("CHAR", v9->length);
  else if (const auto* v10 = t->get_if<D::VarChar>()) body = with_numbers("VARCHAR", v10->length);
  else if (const auto* v11 = t->get_if<D::String>()) body = with_numbers("STRING", v11->length);
  else if (t->is<D::Text>()) body = "TEXT";
  else if (const auto* v12 = t->get_if<D::Binary>()) body = with_numbers("BINARY", v12->length);
  else if (const auto* v13 = t->get_if<D::VarBinary>()) body = with_numbers("VARBINARY", v13->length);
  else if (t->is<D::Date>()) body = "DATE";
  else if (const auto* v14 = t->get_if<D::Time>()) body = with_numbers("TIME", v14->precision);
  else if (const auto* v15 = t->get_if<D::Timestamp>())
    body = with_numbers(v15->timezone ? "TIMESTAMPTZ" : "TIMESTAMP", v15->precision);
  else if (t->is<D::Json>()) body = "JSON";
  else if (t->is<D::JsonB>()) body = "JSONB";
  else if (const auto* v16 = t->get_if<D::Custom>()) body = v16->name;
  else body = qe::debug_text(*t);
  prefix += body;
  prefix.append(closing, ')');
  return prefix;
}

// Works on a lone word and reads no tokens, so the types it returns carry no lengths or
// precisions. parse_struct_field_list uses it when a field consists of a type name alone.
qe::DataType data_type_from_name(std::string_view name) {
  using D = qe::DataType;
  const std::string u = upper_ascii(name);
  if (u == "INT") return D::Int{};
  // The flag keeps the spelling: data_type_to_sql writes INTEGER when it is set and INT otherwise.
  if (u == "INTEGER") return D::Int{{}, true};
  if (u == "TINYINT") return D::TinyInt{};
  if (u == "SMALLINT") return D::SmallInt{};
  if (u == "BIGINT") return D::BigInt{};
  if (u == "BIT") return D::Bit{};
  if (u == "VARBIT") return D::VarBit{};
  if (u == "REAL") return D::Float{{}, {}, true};
  if (u == "FLOAT" || u == "BINARY_FLOAT") return D::Float{};
  if (u == "DOUBLE" || u == "BINARY_DOUBLE") return D::Double{};
  if (u == "DECIMAL" || u == "NUMERIC") return D::Decimal{};
  if (u == "BOOL" || u == "BOOLEAN") return D::Boolean{};
  if (u == "CHAR" || u == "CHARACTER" || u == "NCHAR") return D::Char{};
  if (u == "VARCHAR" || u == "NVARCHAR") return D::VarChar{};
  // STRING turns into Text here, whereas parse_data_type gives it the separate String kind; the
  // two readers are not interchangeable for this name.
  if (u == "TEXT" || u == "NTEXT" || u == "STRING") return D::Text{};
  if (u == "BINARY") return D::Binary{};
  if (u == "VARBINARY" || u == "BYTEA") return D::VarBinary{};
  if (u == "BLOB") return D::Blob{};
  if (u == "DATE") return D::Date{};
  if (u == "TIME") return D::Time{};
  if (u == "TIMETZ") return D::Time{{}, true};
  if (u == "TIMESTAMP") return D::Timestamp{};
  if (u == "JSON") return D::Json{};
  if (u == "JSONB") return D::JsonB{};
  if (u == "UUID") return D::Uuid{};
  if (u == "INTERVAL") return D::Interval{};
  // The comparison ignores case but an unknown name keeps the caller's spelling, so MyType stays
  // MyType.
  return D::Custom{std::string(name)};
}

// The comparison is exact, so the caller must pass upper-case text. parse_data_type uses the
// answer to choose a spelling: outside Oracle, varchar2 is stored as VARCHAR2, while an unlisted
// mytype keeps its own letters.
bool is_known_type_name(std::string_view upper) {
  // The extent must change together with the list: too small does not compile, and too large
  // leaves empty views at the end that would match an empty name.
  static constexpr std::array<std::string_view, 79> kNames = {
      "XML", "RAW", "ROW", "BIT", "CLOB", "LONG", "INT2", "INT4", "INT8", "YEAR", "BOOL",
      "TEXT", "IPV4", "IPV6", "RING", "NCHAR", "MONEY", "SUPER", "IMAGE", "TABLE", "NCLOB",
      "FIXED", "NTEXT", "UINT8", "TIMETZ", "CURSOR", "OBJECT", "NUMBER", "FLOAT4", "FLOAT8",
      "SERIAL", "SIGNED", "STRING", "INT128", "INT256", "UINT16", "UINT32", "UINT64", "NESTED",
      "TINYINT", "BYTEINT", "SYSNAME", "VARIANT", "BOOLEAN", "UINT128", "UINT256", "FLOAT32",
      "FLOAT64", "DATETIME", "VARCHAR2", "LONGTEXT", "LONGBLOB", "TINYTEXT", "TINYBLOB",
      "UNSIGNED", "NULLABLE", "DATETIME2", "NVARCHAR2", "MEDIUMINT", "HLLSKETCH", "BIGSERIAL",
      "IPADDRESS", "SMALLMONEY", "ROWVERSION", "MEDIUMTEXT", "MEDIUMBLOB", "TIMESTAMPTZ",
      "SQL_VARIANT", "HIERARCHYID", "SMALLSERIAL", "FIXEDSTRING", "BINARY_FLOAT",
      "SMALLDATETIME", "BINARY_DOUBLE", "DATETIMEOFFSET", "LOWCARDINALITY", "UNIQUEIDENTIFIER",
      "AGGREGATEFUNCTION", "SIMPLEAGGREGATEFUNCTION"};
  for (std::string_view n : kNames)
    if (n == upper) return true;
  return false;
}

// Any length is dropped, so VARCHAR(10) becomes String. Only the outer kind is tested:
// parse_data_type calls this at its end, and an element type read by recursion gets there in its
// own call.
qe::DataType normalize_clickhouse_string_type(qe::DataType type) {
  using D = qe::DataType;
  if (type.is<D::Char>() || type.is<D::VarChar>() || type.is<D::String>() || type.is<D::Text>())
    return D::Custom{"String"};
  return type;
}

// Puts the word SKIP in capitals where it opens an argument. It relies on the ", " that
// collect_raw_type_args writes after a comma: in "a int, skip b" the word at index 7 follows a
// comma and a space, so it becomes SKIP.
std::string normalize_json_type_args(std::string_view text) {
  std::string out(text);
  auto is_skip = [&](std::size_t i) {
    // Four letters and the space after them must fit, which keeps the reads in bounds. The space
    // also keeps a longer word such as skipped from matching.
    if (i + 5 > out.size()) return false;
    return upper_ascii(std::string_view(out).substr(i, 4)) == "SKIP" && out[i + 4] == ' ';
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool item_start = i == 0 || (i >= 2 && out[i - 2] == ',' && out[i - 1] == ' ');
    // Replaces four characters with four, so the index and the length stay valid while the loop
    // runs.
    if (item_start && is_skip(i)) out.replace(i, 4, "SKIP");
  }
  return out;
}

bool is_interval_field_word(std::string_view word) {
  static constexpr std::array<std::string_view, 11> kFields = {
      "YEAR", "QUARTER", "MONTH", "WEEK", "DAY", "HOUR", "MINUTE", "SECOND", "MILLISECOND",
      "MICROSECOND", "NANOSECOND"};
  std::string u = upper_ascii(word);
  // Takes off one plural S, so days is found as DAY. None of the listed fields ends in S, so no
  // singular is damaged, and a lone "s" is left as it is.
  if (u.size() > 1 && u.back() == 'S') u.pop_back();
  for (std::string_view f : kFields)
    if (f == u) return true;
  return false;
}

bool is_plural_datetime_unit(std::string_view word) {
  static constexpr std::array<std::string_view, 27> kPlurals = {
      "YRS", "WKS", "HRS", "QTRS", "MONS", "DAYS", "MINS", "SECS", "YEARS",
      "WEEKS", "HOURS", "MSECS", "USECS", "NSECS", "MONTHS", "MINUTES", "SECONDS",
      "QUARTERS", "MSECONDS", "USECONDS", "NSECONDS", "NANOSECS", "MILLISECS", "MICROSECS",
      "NANOSECONDS", "MILLISECONDS", "MICROSECONDS"};
  // Blanks at both ends are ignored, so " days " matches while the singular day does not. Both
  // loops stop where the bounds meet, so a blank word becomes empty and matches nothing.
  std::size_t b = 0;
  std::size_t e = word.size();
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (b < e && space(word[b])) ++b;
  while (e > b && space(word[e - 1])) --e;
  const std::string u = upper_ascii(word.substr(b, e - b));
  for (std::string_view p : kPlurals)
    if (p == u) return true;
  return false;
}

qe::Expression interval_unit_var(qe::IntervalUnit unit) {
  // The unit's numeric value is the index and is not range-checked, so the names must stand in the
  // order of the IntervalUnit enumerators, and a new unit needs its name at the same place.
  static constexpr std::array<std::string_view, 11> kNames = {
      "YEAR", "QUARTER", "MONTH", "WEEK", "DAY", "HOUR", "MINUTE", "SECOND",
      "MILLISECOND", "MICROSECOND", "NANOSECOND"};
  return qe::Expression::make(qe::Kind::Var,
                              qe::Var{std::string(kNames[static_cast<std::size_t>(unit)])});
}

std::string qualified_name_text(const qe::Expression& expr) {
  // Walks down the chain of Dot nodes and writes the fields back to front, so a long chain costs
  // no stack.
  std::vector<const qe::Identifier*> fields;
  const qe::Expression* e = &expr;
  while (const auto* d = e->get_if<qe::DotAccess>()) {
    // The node's kind is tested besides its payload, so a DotAccess stored under another kind ends
    // the walk.
    if (!e->is(qe::Kind::Dot)) break;
    fields.push_back(&d->field);
    e = &d->this_;
  }
  std::string out;
  if (const auto* c = e->get_if<qe::Column>(); c && e->is(qe::Kind::Column)) {
    out = c->table ? fmt::format("{}.{}", c->table->name, c->name.name) : c->name.name;
  } else if (!fields.empty()) {
    out.clear();
  } else {
    // Neither a column nor a dotted chain: the empty string tells the caller that there is no
    // name.
    return {};
  }
  // The outermost field was pushed first, so the reverse walk restores reading order: column a.b
  // under the fields c and d gives a.b.c.d.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    out += '.';
    out += (*it)->name;
  }
  return out;
}

}  // namespace quilm_sql::parser
