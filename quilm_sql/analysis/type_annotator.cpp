/*
 * Works out the SQL data type of expressions from the bottom up: literals, casts, schema columns
 * and known functions give types, and the rules for operators and calls combine them. There are
 * two ways in: annotate returns the type of one expression and leaves the tree as it is, while
 * annotate_in_place walks the tree and writes a type onto each node it visits that has one. Both
 * go through type_of, which asks a per-call memo first and then compute, and compute calls type_of
 * again for the children it needs. An empty optional means that no type could be found, which is a
 * different answer from the Unknown type used inside arrays, maps and structs. The memo is keyed
 * by node address, so it holds only while the tree stays in place.
 */
#include "quilm_sql/analysis/type_annotator.h"

#include <charconv>
#include <unordered_map>
#include <cstdint>
#include <utility>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

namespace qe = expressions;
using qe::Kind;
using OptType = std::optional<DataType>;

namespace {

// These makers return default-constructed types, so decimal() and varchar() set no precision,
// scale or length of their own.
DataType boolean() { return DataType(qe::DataType_Boolean{}); }
DataType int_type() { return DataType(qe::DataType_Int{}); }
DataType bigint() { return DataType(qe::DataType_BigInt{}); }
DataType double_type() { return DataType(qe::DataType_Double{}); }
DataType decimal() { return DataType(qe::DataType_Decimal{}); }
DataType varchar() { return DataType(qe::DataType_VarChar{}); }
DataType date() { return DataType(qe::DataType_Date{}); }
DataType time_type() { return DataType(qe::DataType_Time{}); }
DataType timestamp() { return DataType(qe::DataType_Timestamp{}); }
DataType unknown() { return DataType(qe::DataType_Unknown{}); }

DataType array_of(DataType element) {
  qe::DataType_Array a;
  a.element_type = std::move(element);
  return DataType(std::move(a));
}
DataType map_of(DataType key, DataType value) {
  qe::DataType_Map m;
  m.key_type = std::move(key);
  m.value_type = std::move(value);
  return DataType(std::move(m));
}
qe::StructField field(std::string name, DataType type) {
  qe::StructField f;
  f.name = std::move(name);
  f.data_type = std::move(type);
  return f;
}

// Only an array has an element type here; a map, a scalar or an untyped operand gives none, and
// the callers pass that on as "no type".
OptType element_of(const OptType& t) {
  if (t && t->is<qe::DataType_Array>()) return *t->get_if<qe::DataType_Array>()->element_type;
  return std::nullopt;
}

// The class of a type and, for numbers, its rank; classes are ordered string < numeric <
// temporal.
enum class TypeClass { None, String, Numeric, Temporal };
// `rank` means something only when the result is Numeric; for every other class it stays 0.
// Example: BIGINT misses four tests before it hits, so it leaves with rank 4, and DECIMAL, tested
// last, has rank 7.
TypeClass class_of(const DataType& t, int& rank) {
  rank = 0;
  int r = 0;
  // Each miss adds one to `r` and the `||` chain below stops at the first hit, so the rank of a
  // type is its position in that chain. Reordering the chain or inserting a type in it changes
  // which type common_type lets win.
  auto numeric = [&](auto tag) {
    using T = decltype(tag);
    bool hit = t.is<T>();
    if (hit) rank = r;
    ++r;
    return hit;
  };
  if (numeric(qe::DataType_Boolean{}) || numeric(qe::DataType_TinyInt{}) ||
      numeric(qe::DataType_SmallInt{}) || numeric(qe::DataType_Int{}) ||
      numeric(qe::DataType_BigInt{}) || numeric(qe::DataType_Float{}) ||
      numeric(qe::DataType_Double{}) || numeric(qe::DataType_Decimal{}))
    return TypeClass::Numeric;
  if (t.is<qe::DataType_Char>() || t.is<qe::DataType_VarChar>() || t.is<qe::DataType_Text>() ||
      t.is<qe::DataType_Binary>() || t.is<qe::DataType_VarBinary>() || t.is<qe::DataType_Blob>())
    return TypeClass::String;
  if (t.is<qe::DataType_Date>() || t.is<qe::DataType_Time>() || t.is<qe::DataType_Timestamp>() ||
      t.is<qe::DataType_Interval>())
    return TypeClass::Temporal;
  return TypeClass::None;
}

// Widens the operand's type for a sum: the integer types become BIGINT, FLOAT becomes DOUBLE, and
// a DECIMAL is copied whole with whatever parameters it carries. Any other operand, an untyped one
// included, falls through to a plain DECIMAL, so a sum is never left without a type.
DataType sum_type(const OptType& t) {
  if (t) {
    if (t->is<qe::DataType_TinyInt>() || t->is<qe::DataType_SmallInt>() ||
        t->is<qe::DataType_Int>() || t->is<qe::DataType_BigInt>())
      return bigint();
    if (t->is<qe::DataType_Float>() || t->is<qe::DataType_Double>()) return double_type();
    if (const auto* d = t->get_if<qe::DataType_Decimal>()) return DataType(*d);
  }
  return decimal();
}

// The type of `x[i]`, chosen by the container alone; the index is not looked at. One character of
// a string is VARCHAR(1), JSON and JSONB both give JSON, an array gives its element and a map its
// value.
OptType subscript_type(const OptType& t) {
  if (!t) return std::nullopt;
  if (t->is<qe::DataType_VarChar>() || t->is<qe::DataType_Text>()) {
    qe::DataType_VarChar v;
    v.length = 1u;
    return DataType(v);
  }
  if (t->is<qe::DataType_Json>() || t->is<qe::DataType_JsonB>()) return DataType(qe::DataType_Json{});
  if (const auto* a = t->get_if<qe::DataType_Array>()) return *a->element_type;
  if (const auto* m = t->get_if<qe::DataType_Map>()) return *m->value_type;
  return std::nullopt;
}

// An untyped side does not spoil the result: for `1 + c` with `c` not in the schema, the INT of
// the literal stands. Only when both sides are untyped is there no type.
OptType pair_rule(OptType a, OptType b) {
  if (!a) return b;
  if (!b) return a;
  return common_type(*a, *b);
}

// True when the whole text is a number that fits 32 bits. from_chars rejects a leading '+', so it
// is taken off first; it accepts a leading '-'. The error code catches overflow ("2147483648"),
// and the end pointer catches trailing characters.
bool valid_int32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The children that annotate_in_place types before the node itself, in order.
void annotated_children(Expression& e, std::vector<Expression*>& out) {
  // The pointers collected here point into the tree itself, so nodes must not be moved or replaced
  // until the walk that uses them is done. `out` is only appended to; emptying it is the caller's
  // task.
  auto add = [&](Expression& c) { out.push_back(&c); };
  auto add_opt = [&](qe::Opt<Expression>& c) {
    if (c) add(*c);
  };
  auto add_all = [&](std::vector<Expression>& list) {
    for (auto& c : list) add(c);
  };
  auto add_orders = [&](qe::Opt<std::vector<qe::Ordered>>& list) {
    if (list)
      for (auto& o : *list) add(o.this_);
  };
  switch (e.kind()) {
    case Kind::Select:
      // Only the select list is visited; the other clauses of the query get no types from this
      // walk.
      add_all(e.as<qe::Select>().expressions);
      break;
    case Kind::Subquery:
      add(e.as<qe::Subquery>().this_);
      break;
    case Kind::Alias:
      add(e.as<qe::Alias>().this_);
      break;
    case Kind::Cast:
    case Kind::TryCast:
    case Kind::SafeCast:
      add(e.as<qe::Cast>().this_);
      break;
    case Kind::Not:
    case Kind::Neg:
    case Kind::BitwiseNot:
      add(e.as<qe::UnaryOp>().this_);
      break;
#define QS_UNARY(K) case Kind::K:
      // The kinds of each macro list share one record type, the one named in the `as<>` call after
      // the list. A kind may join a list only if its node is stored as that record.
      QS_UNARY(Upper) QS_UNARY(Lower) QS_UNARY(Length) QS_UNARY(LTrim) QS_UNARY(RTrim)
      QS_UNARY(Reverse) QS_UNARY(Abs) QS_UNARY(Sqrt) QS_UNARY(Cbrt) QS_UNARY(Ln) QS_UNARY(Exp)
      QS_UNARY(Sign) QS_UNARY(Date) QS_UNARY(Time) QS_UNARY(BitwiseCount) QS_UNARY(Initcap)
      QS_UNARY(Ascii) QS_UNARY(Chr) QS_UNARY(Soundex) QS_UNARY(ByteLength) QS_UNARY(Hex)
      QS_UNARY(LowerHex) QS_UNARY(Unicode) QS_UNARY(Radians) QS_UNARY(Degrees) QS_UNARY(Sin)
      QS_UNARY(Cos) QS_UNARY(Tan) QS_UNARY(Asin) QS_UNARY(Acos) QS_UNARY(Atan) QS_UNARY(IsNan)
      QS_UNARY(IsInf) QS_UNARY(Year) QS_UNARY(Month) QS_UNARY(Day) QS_UNARY(Hour)
      QS_UNARY(Minute) QS_UNARY(Second) QS_UNARY(Epoch) QS_UNARY(EpochMs) QS_UNARY(ArrayLength)
      QS_UNARY(ArraySize) QS_UNARY(Cardinality) QS_UNARY(ArrayReverse) QS_UNARY(ArrayDistinct)
      QS_UNARY(Explode) QS_UNARY(ExplodeOuter) QS_UNARY(ArrayFlatten) QS_UNARY(ArrayCompact)
      QS_UNARY(ToArray) QS_UNARY(MapFromEntries) QS_UNARY(MapKeys) QS_UNARY(MapValues)
      QS_UNARY(JsonArrayLength) QS_UNARY(JsonKeys) QS_UNARY(JsonType) QS_UNARY(ParseJson)
      QS_UNARY(ToJson) QS_UNARY(Typeof)
#undef QS_UNARY
      add(e.as<qe::UnaryFunc>().this_);
      break;
#define QS_AGG(K) case Kind::K:
      QS_AGG(Sum) QS_AGG(Avg) QS_AGG(Min) QS_AGG(Max) QS_AGG(ArrayAgg) QS_AGG(CountIf)
      QS_AGG(Stddev) QS_AGG(StddevPop) QS_AGG(StddevSamp) QS_AGG(Variance) QS_AGG(VarPop)
      QS_AGG(VarSamp) QS_AGG(Median) QS_AGG(Mode) QS_AGG(First) QS_AGG(Last) QS_AGG(AnyValue)
      QS_AGG(ApproxDistinct) QS_AGG(ApproxCountDistinct) QS_AGG(LogicalAnd) QS_AGG(LogicalOr)
      QS_AGG(Skewness) QS_AGG(ArrayConcatAgg) QS_AGG(ArrayUniqueAgg) QS_AGG(BoolXorAgg)
      QS_AGG(BitwiseAndAgg) QS_AGG(BitwiseOrAgg) QS_AGG(BitwiseXorAgg)
#undef QS_AGG
      add(e.as<qe::AggFunc>().this_);
      break;
#define QS_BIN(K) case Kind::K:
      QS_BIN(And) QS_BIN(Or) QS_BIN(Add) QS_BIN(Sub) QS_BIN(Mul) QS_BIN(Div) QS_BIN(Mod)
      QS_BIN(Eq) QS_BIN(Neq) QS_BIN(Lt) QS_BIN(Lte) QS_BIN(Gt) QS_BIN(Gte) QS_BIN(Match)
      QS_BIN(BitwiseAnd) QS_BIN(BitwiseOr) QS_BIN(BitwiseXor) QS_BIN(Concat) QS_BIN(Adjacent)
      QS_BIN(TsMatch) QS_BIN(PropertyEQ) QS_BIN(ArrayContainsAll) QS_BIN(ArrayContainedBy)
      QS_BIN(ArrayOverlaps) QS_BIN(JSONBContainsAllTopKeys) QS_BIN(JSONBContainsAnyTopKeys)
      QS_BIN(JSONBDeleteAtPath) QS_BIN(ExtendsLeft) QS_BIN(ExtendsRight) QS_BIN(Is)
      QS_BIN(MemberOf) QS_BIN(NullSafeEq) QS_BIN(NullSafeNeq) QS_BIN(Glob)
      QS_BIN(BitwiseLeftShift) QS_BIN(BitwiseRightShift)
#undef QS_BIN
    {
      auto& b = e.as<qe::BinaryOp>();
      add(b.left);
      add(b.right);
      break;
    }
    case Kind::Like:
    case Kind::ILike: {
      auto& l = e.as<qe::LikeOp>();
      add(l.left);
      add(l.right);
      break;
    }
#define QS_BFN(K) case Kind::K:
      QS_BFN(Power) QS_BFN(UnixToTimeStr) QS_BFN(NullIf) QS_BFN(IfNull) QS_BFN(Nvl)
      QS_BFN(Contains) QS_BFN(StartsWith) QS_BFN(EndsWith) QS_BFN(Levenshtein) QS_BFN(ModFunc)
      QS_BFN(Atan2) QS_BFN(IntDiv) QS_BFN(AddMonths) QS_BFN(MonthsBetween) QS_BFN(NextDay)
      QS_BFN(ArrayContains) QS_BFN(ArrayPosition) QS_BFN(ArrayAppend) QS_BFN(ArrayPrepend)
      QS_BFN(ArrayUnion) QS_BFN(ArrayExcept) QS_BFN(ArrayRemove) QS_BFN(StarMap)
      QS_BFN(MapFromArrays) QS_BFN(MapContainsKey) QS_BFN(ElementAt) QS_BFN(JsonMergePatch)
#undef QS_BFN
    {
      auto& f = e.as<qe::BinaryFunc>();
      add(f.this_);
      add(f.expression);
      break;
    }
    case Kind::Greatest:
    case Kind::Least:
    case Kind::Coalesce:
    case Kind::ArrayConcat:
    case Kind::ArrayIntersect:
    case Kind::ArrayZip:
    case Kind::MapConcat:
    case Kind::JsonArray:
      add_all(e.as<qe::VarArgFunc>().expressions);
      break;
    case Kind::IfFunc: {
      auto& f = e.as<qe::IfFunc>();
      add(f.condition);
      add(f.true_value);
      add_opt(f.false_value);
      break;
    }
    case Kind::SumIf: {
      auto& f = e.as<qe::SumIfFunc>();
      add(f.this_);
      add(f.condition);
      add_opt(f.filter);
      break;
    }
    case Kind::Nvl2: {
      auto& f = e.as<qe::Nvl2Func>();
      add(f.this_);
      add(f.true_value);
      add(f.false_value);
      break;
    }
    case Kind::Case: {
      auto& c = e.as<qe::Case>();
      // The operand and the WHEN conditions are visited so that they carry types of their own,
      // although compute takes the type of the CASE from its result branches only.
      add_opt(c.operand);
      for (auto& [when, then] : c.whens) {
        add(when);
        add(then);
      }
      add_opt(c.else_);
      break;
    }
    case Kind::Function:
      add_all(e.as<qe::Function>().args);
      break;
    case Kind::AggregateFunction:
      add_all(e.as<qe::AggregateFunction>().args);
      break;
    case Kind::WindowFunction:
      add(e.as<qe::WindowFunction>().this_);
      break;
    case Kind::Count: {
      auto& c = e.as<qe::CountFunc>();
      add_opt(c.this_);
      add_opt(c.filter);
      break;
    }
    case Kind::GroupConcat: {
      auto& g = e.as<qe::GroupConcatFunc>();
      add(g.this_);
      add_opt(g.separator);
      add_orders(g.order_by);
      add_opt(g.filter);
      break;
    }
    case Kind::StringAgg: {
      auto& s = e.as<qe::StringAggFunc>();
      add(s.this_);
      add_opt(s.separator);
      add_orders(s.order_by);
      add_opt(s.filter);
      add_opt(s.limit);
      break;
    }
    case Kind::ListAgg: {
      auto& l = e.as<qe::ListAggFunc>();
      add(l.this_);
      add_opt(l.separator);
      add_orders(l.order_by);
      add_opt(l.filter);
      if (l.on_overflow)
        if (auto* t = l.on_overflow->get_if<qe::ListAggOverflow_Truncate>()) add_opt(t->filler);
      break;
    }
    case Kind::Unnest: {
      auto& u = e.as<qe::UnnestFunc>();
      add(u.this_);
      add_all(u.expressions);
      break;
    }
    // A kind not listed above has no children visited. If compute needs their types, it gets them
    // by recursion through type_of, which puts them in the memo but does not write them onto the
    // child nodes.
    default:
      break;
  }
}

}  // namespace

// Types a literal by its form. Numbers: `1e3` and `2.5` are DOUBLE because of the exponent or the
// point, `2147483647` is INT, and `2147483648` is BIGINT, as is any longer run of digits. Forms
// not tested for below end as VARCHAR.
DataType literal_type(const qe::Literal& literal) {
  if (const auto* n = literal.get_if<qe::Literal_Number>()) {
    const std::string& text = n->_0;
    if (text.find_first_of(".eE") != std::string::npos) return double_type();
    std::string_view digits = text;
    if (valid_int32(digits)) return int_type();
    return bigint();
  }
  if (literal.is<qe::Literal_HexString>() || literal.is<qe::Literal_BitString>() ||
      literal.is<qe::Literal_ByteString>())
    return DataType(qe::DataType_VarBinary{});
  if (literal.is<qe::Literal_HexNumber>()) return bigint();
  if (literal.is<qe::Literal_Date>()) return date();
  if (literal.is<qe::Literal_Time>()) return time_type();
  if (literal.is<qe::Literal_Timestamp>()) return timestamp();
  if (literal.is<qe::Literal_Datetime>()) {
    qe::DataType_Custom c;
    c.name = "DATETIME";
    return DataType(std::move(c));
  }
  return varchar();
}

// The type two operands meet in. The higher class wins, so VARCHAR with INT gives INT and INT with
// DATE gives DATE; among numbers the higher rank wins, so INT (3) with DECIMAL (7) gives DECIMAL.
// Two different types of the same non-numeric class give the left one, so the order of the
// arguments can matter.
DataType common_type(const DataType& a, const DataType& b) {
  if (a == b) return a;
  bool a_interval = a.is<qe::DataType_Interval>();
  bool b_interval = b.is<qe::DataType_Interval>();
  // The interval pairs must come before the class rule: INTERVAL is Temporal just like DATE and
  // TIMESTAMP, so `INTERVAL + DATE` would otherwise take its left side and become an INTERVAL.
  if (a.is<qe::DataType_Date>() && b_interval) return date();
  if (a.is<qe::DataType_Timestamp>() && b_interval) return a;
  if (a_interval && b.is<qe::DataType_Timestamp>()) return b;
  if (a_interval && b.is<qe::DataType_Date>()) return date();
  int rank_a = 0;
  int rank_b = 0;
  TypeClass ca = class_of(a, rank_a);
  TypeClass cb = class_of(b, rank_b);
  // A type outside the three classes, such as JSON, an array or a custom type, yields to one that
  // has a class: JSON with INT gives INT. Two different types without a class have nothing in
  // common and give Unknown; two equal ones were already returned at the top.
  if (cb == TypeClass::None) return ca == TypeClass::None ? unknown() : a;
  if (ca == TypeClass::None) return b;
  if (ca != cb) return static_cast<int>(ca) > static_cast<int>(cb) ? a : b;
  if (ca == TypeClass::Numeric) return rank_b > rank_a ? b : a;
  return a;
}

namespace {

// The result types of the functions whose type does not follow from their arguments. Every
// annotator reads the one table, made once and never freed (one is made per query block).
const std::unordered_map<std::string, DataType>& function_types() {
  // Initialising a function-local static is thread-safe, so threads may make the first call
  // together; after that the map is only read.
  static const auto* types = [] {
    // Names are in upper case because function_type looks them up that way. An Unknown entry fixes
    // no type: function_type treats it like a missing one and goes on to its rules on the
    // arguments.
    const std::pair<const char*, DataType> table[] = {
        {"COUNT", bigint()},        {"SUM", decimal()},          {"AVG", double_type()},
        {"CONCAT", varchar()},      {"UPPER", varchar()},        {"LOWER", varchar()},
        {"TRIM", varchar()},        {"LTRIM", varchar()},        {"RTRIM", varchar()},
        {"SUBSTRING", varchar()},   {"SUBSTR", varchar()},       {"REPLACE", varchar()},
        {"LENGTH", int_type()},     {"CHAR_LENGTH", int_type()}, {"NOW", timestamp()},
        {"CURRENT_TIMESTAMP", timestamp()}, {"CURRENT_DATE", date()}, {"CURRENT_TIME", time_type()},
        {"DATE", date()},           {"YEAR", int_type()},        {"MONTH", int_type()},
        {"DAY", int_type()},        {"HOUR", int_type()},        {"MINUTE", int_type()},
        {"SECOND", int_type()},     {"EXTRACT", int_type()},     {"DATE_DIFF", int_type()},
        {"DATEDIFF", int_type()},   {"ABS", double_type()},      {"ROUND", double_type()},
        {"DATE_FORMAT", varchar()}, {"FORMAT_DATE", varchar()},  {"TIME_TO_STR", varchar()},
        {"SQRT", double_type()},    {"POWER", double_type()},    {"MOD", int_type()},
        {"LOG", double_type()},     {"LN", double_type()},       {"EXP", double_type()},
        {"COALESCE", unknown()},    {"NULLIF", unknown()},       {"GREATEST", unknown()},
        {"LEAST", unknown()},
    };
    auto* out = new std::unordered_map<std::string, DataType>();
    for (const auto& [name, type] : table) out->insert_or_assign(name, type);
    return out;
  }();
  return *types;
}

}  // namespace

// The schema is kept as a plain pointer, so it must outlive the annotator. It may be null, in
// which case columns get no type.
TypeAnnotator::TypeAnnotator(const Schema* schema, std::optional<DialectType> dialect)
    : schema_(schema), dialect_(dialect) {}

// Returns null for a node not typed yet, but a pointer to an empty optional for a node already
// found to have no type. The pointer goes into `entries_`, so the next put may invalidate it;
// type_of copies the value at once.
const OptType* TypeAnnotator::Memo::find(const Expression* node) const {
  // The index is either empty or covers every entry, so once it exists a miss in it is final and
  // no scan is needed.
  if (!index_.empty()) {
    auto it = index_.find(node);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  // The latest first: a rule reads the children typed just before it.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->first == node) return &it->second;
  return nullptr;
}

// Small memos are scanned and build no hash map. The entry that takes the count past kScanned
// indexes all the entries so far, and from then on each new one is indexed as it is added.
void TypeAnnotator::Memo::put(const Expression* node, OptType type) {
  entries_.emplace_back(node, std::move(type));
  if (!index_.empty()) {
    index_.emplace(node, entries_.size() - 1);
  } else if (entries_.size() > kScanned) {
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
}

// Nodes without a type are remembered as well, so a failed schema lookup is not repeated for the
// same node. The put comes after compute, which has by then stored the children, so children stand
// before their parent in the memo.
OptType TypeAnnotator::type_of(const Expression& e, Memo& memo) const {
  if (const OptType* known = memo.find(&e)) return *known;
  OptType t = compute(e, memo);
  memo.put(&e, t);
  return t;
}

OptType TypeAnnotator::annotate(const Expression& expression) const {
  Memo memo;
  return type_of(expression, memo);
}

// What one annotate_in_place call works in. A statement's annotation makes a call per select
// item, most of a few nodes: each thread keeps one of these, emptied, rather than allocating
// them anew per call.
struct TypeAnnotator::InPlaceWork {
  // A node is on top of the stack twice: first to push its children, then, with `expanded` set, to
  // be typed once they are done.
  struct Frame {
    Expression* node;
    bool expanded;
  };
  std::vector<Frame> stack;
  std::vector<Expression*> children;
  Memo memo;
  // Set while a walk on this thread is using the shared buffers.
  bool busy = false;
};

void TypeAnnotator::annotate_in_place(Expression& expression) const {
  thread_local InPlaceWork kept;
  if (kept.busy) {
    // Only a schema that types its columns by annotating again could come back here.
    InPlaceWork own;
    // A nested walk on the shared buffers would clear the stack and memo that the outer walk is
    // still reading, so it gets buffers of its own.
    annotate_in_place(expression, own);
    return;
  }
  kept.busy = true;
  annotate_in_place(expression, kept);
  kept.busy = false;
}

void TypeAnnotator::annotate_in_place(Expression& expression, InPlaceWork& work) const {
  std::vector<InPlaceWork::Frame>& stack = work.stack;
  std::vector<Expression*>& children = work.children;
  Memo& memo = work.memo;
  stack.clear();
  memo.clear();
  stack.push_back({&expression, false});
  while (!stack.empty()) {
    InPlaceWork::Frame& top = stack.back();
    if (!top.expanded) {
      // The flag has to be set before the children are pushed: push_back may reallocate the stack
      // and leave `top` dangling, so `top` is not touched after the pushes.
      top.expanded = true;
      children.clear();
      annotated_children(*top.node, children);
      // Pushed in reverse so that they are popped in source order. For `a + 1` the stack becomes
      // Add, `1`, `a`: `a` is typed first, then `1`, then Add, which finds both in the memo.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
      continue;
    }
    Expression* node = top.node;
    stack.pop_back();
    OptType t = type_of(*node, memo);
    // A node for which no type was found is left as it was; a type it already carries is not
    // cleared. Moving out of `t` is fine because the memo holds its own copy.
    if (t) node->set_inferred_type(std::move(*t));
  }
  // The keys are addresses in this tree. Left in the memo, they could match nodes of another tree
  // later allocated at the same place and hand out wrong types.
  memo.clear();
}

OptType TypeAnnotator::compute(const Expression& e, Memo& memo) const {
  auto of = [&](const Expression& c) { return type_of(c, memo); };
  switch (e.kind()) {
    case Kind::Literal:
      return literal_type(e.as<qe::Literal>());
    case Kind::Boolean:
    case Kind::And:
    case Kind::Or:
    case Kind::Not:
    case Kind::Eq:
    case Kind::Neq:
    case Kind::Lt:
    case Kind::Lte:
    case Kind::Gt:
    case Kind::Gte:
    case Kind::Like:
    case Kind::ILike:
    case Kind::In:
    case Kind::Between:
    case Kind::IsNull:
    case Kind::IsTrue:
    case Kind::IsFalse:
    case Kind::Is:
    case Kind::Exists:
      return boolean();
    case Kind::Column: {
      if (schema_ == nullptr) return std::nullopt;
      const auto& c = e.as<qe::Column>();
      // An unqualified column is looked up with an empty table name. A lookup that fails only
      // leaves the column untyped; the error goes no further.
      auto t = schema_->get_column_type(c.table ? c.table->name : std::string(), c.name.name);
      if (!t) return std::nullopt;
      return std::move(t).value();
    }
    case Kind::Cast:
    case Kind::TryCast:
    case Kind::SafeCast:
      // The target type decides, so the operand is not typed here; annotate_in_place visits it
      // separately.
      return e.as<qe::Cast>().to;
    case Kind::Alias:
      return of(e.as<qe::Alias>().this_);
    case Kind::LateralView:
      return of(e.as<qe::LateralView>().this_);
    case Kind::Neg:
      return of(e.as<qe::UnaryOp>().this_);
    case Kind::Sign:
      return of(e.as<qe::UnaryFunc>().this_);
    case Kind::Min:
    case Kind::Max:
      return of(e.as<qe::AggFunc>().this_);
    case Kind::WindowFunction:
      return of(e.as<qe::WindowFunction>().this_);
    case Kind::Lateral:
      return of(e.as<qe::Lateral>().this_);
    case Kind::Subquery: {
      const Expression& q = e.as<qe::Subquery>().this_;
      // A subquery used as a value has the type of its first select item. A body that is not a
      // plain SELECT, such as a set operation, gives no type.
      if (q.is(Kind::Select) && !q.as<qe::Select>().expressions.empty())
        return of(q.as<qe::Select>().expressions.front());
      return std::nullopt;
    }
    case Kind::Case: {
      const auto& c = e.as<qe::Case>();
      // One branch decides and the branches are not merged: ELSE when there is one, otherwise the
      // first THEN. `CASE WHEN p THEN 1 ELSE 'x' END` is therefore VARCHAR.
      if (c.else_) return of(*c.else_);
      if (!c.whens.empty()) return of(c.whens.front().second);
      return std::nullopt;
    }
    case Kind::Add:
    case Kind::Sub:
    case Kind::Mul:
    case Kind::Div:
    case Kind::Mod: {
      const auto& b = e.as<qe::BinaryOp>();
      // The arithmetic operators share the meeting rule: `1 + 2.5` is DOUBLE, and a DATE plus an
      // INTERVAL stays a DATE.
      return pair_rule(of(b.left), of(b.right));
    }
    case Kind::BitwiseAnd:
    case Kind::BitwiseOr:
    case Kind::BitwiseXor:
    case Kind::BitwiseNot:
    case Kind::Count:
      return bigint();
    case Kind::Abs:
    case Kind::Round:
    case Kind::Power:
    case Kind::Sqrt:
    case Kind::Cbrt:
    case Kind::Ln:
    case Kind::Log:
    case Kind::Exp:
    case Kind::Avg:
      return double_type();
    case Kind::Floor:
    case Kind::Ceil: {
      OptType t = of(e.is(Kind::Floor) ? e.as<qe::FloorFunc>().this_ : e.as<qe::CeilFunc>().this_);
      if (!t) return std::nullopt;
      // An integer argument gives DOUBLE; any other type passes through unchanged, so a DECIMAL
      // stays a DECIMAL.
      if (t->is<qe::DataType_TinyInt>() || t->is<qe::DataType_SmallInt>() ||
          t->is<qe::DataType_Int>() || t->is<qe::DataType_BigInt>())
        return double_type();
      return t;
    }
    case Kind::Concat:
    case Kind::ConcatWs:
    case Kind::Substring:
    case Kind::Upper:
    case Kind::Lower:
    case Kind::Trim:
    case Kind::LTrim:
    case Kind::RTrim:
    case Kind::Replace:
    case Kind::Reverse:
    case Kind::Left:
    case Kind::Right:
    case Kind::Repeat:
    case Kind::Lpad:
    case Kind::Rpad:
    case Kind::Overlay:
    case Kind::GroupConcat:
    case Kind::StringAgg:
    case Kind::ListAgg:
    case Kind::DateFormat:
    case Kind::FormatDate:
    case Kind::TimeToStr:
      return varchar();
    case Kind::Length:
    case Kind::DateDiff:
    case Kind::Extract:
      return int_type();
    case Kind::CurrentDate:
    case Kind::DateAdd:
    case Kind::DateSub:
    case Kind::ToDate:
    case Kind::Date:
      return date();
    case Kind::CurrentTime:
      return time_type();
    case Kind::CurrentTimestamp:
    case Kind::CurrentTimestampLTZ:
    case Kind::ToTimestamp:
      return timestamp();
    case Kind::Interval:
      return DataType(qe::DataType_Interval{});
    case Kind::Sum:
      return sum_type(of(e.as<qe::AggFunc>().this_));
    case Kind::SumIf:
      return sum_type(of(e.as<qe::SumIfFunc>().this_));
    case Kind::Greatest:
    case Kind::Least: {
      // Folds the arguments from left to right and skips the untyped ones. GREATEST(1, 2.5, 'x')
      // goes from INT to DOUBLE and stays there, since a string ranks below a number.
      OptType result;
      for (const auto& arg : e.as<qe::VarArgFunc>().expressions) {
        OptType t = of(arg);
        if (!t) continue;
        result = result ? common_type(*result, *t) : std::move(*t);
      }
      return result;
    }
    case Kind::IfFunc: {
      const auto& f = e.as<qe::IfFunc>();
      if (!f.false_value) return of(f.true_value);
      return pair_rule(of(f.true_value), of(*f.false_value));
    }
    case Kind::Nvl2: {
      const auto& f = e.as<qe::Nvl2Func>();
      return pair_rule(of(f.true_value), of(f.false_value));
    }
    case Kind::Function:
      return function_type(e.as<qe::Function>(), memo);
    case Kind::AggregateFunction:
      // This switch covers only aggregates kept as generic calls by name; those with a kind of
      // their own, such as Sum or Count, are typed either way.
      if (!annotate_aggregates_) return std::nullopt;
      return aggregate_function_type(e.as<qe::AggregateFunction>(), memo);
    case Kind::Array: {
      const auto& list = e.as<qe::Array>().expressions;
      // The first element speaks for the whole array, so `[1, 2.5]` is an array of INT. An empty
      // array, or one whose first element has no type, is an array of Unknown. Maps below treat
      // their first key and value the same way.
      OptType first = list.empty() ? std::nullopt : of(list.front());
      return array_of(first ? std::move(*first) : unknown());
    }
    case Kind::Struct: {
      qe::DataType_Struct s;
      for (const auto& [name, value] : e.as<qe::Struct>().fields) {
        OptType t = of(value);
        s.fields.push_back(field(name ? *name : std::string(), t ? std::move(*t) : unknown()));
      }
      return DataType(std::move(s));
    }
    case Kind::Map: {
      const auto& m = e.as<qe::Map>();
      OptType k = m.keys.empty() ? std::nullopt : of(m.keys.front());
      OptType v = m.values.empty() ? std::nullopt : of(m.values.front());
      return map_of(k ? std::move(*k) : unknown(), v ? std::move(*v) : unknown());
    }
    case Kind::MapFromEntries: {
      OptType t = of(e.as<qe::UnaryFunc>().this_);
      OptType element = element_of(t);
      if (element) {
        // The first two fields of the entry struct are taken as key and value by position,
        // whatever their names. Anything else still gives a map, with Unknown for both.
        if (const auto* s = element->get_if<qe::DataType_Struct>(); s && s->fields.size() >= 2)
          return map_of(s->fields[0].data_type, s->fields[1].data_type);
      }
      return map_of(unknown(), unknown());
    }
    case Kind::Unnest:
      return element_of(of(e.as<qe::UnnestFunc>().this_));
    case Kind::ExplodeOuter:
      return element_of(of(e.as<qe::UnaryFunc>().this_));
    case Kind::Explode: {
      OptType t = of(e.as<qe::UnaryFunc>().this_);
      if (OptType element = element_of(t)) return element;
      if (t) {
        if (const auto* m = t->get_if<qe::DataType_Map>()) {
          // Exploding a map yields one entry per row, typed as a struct of `key` and `value`. An
          // array was handled just above and yields its bare element.
          qe::DataType_Struct s;
          s.fields.push_back(field("key", *m->key_type));
          s.fields.push_back(field("value", *m->value_type));
          return DataType(std::move(s));
        }
      }
      return std::nullopt;
    }
    case Kind::Subscript:
      return subscript_type(of(e.as<qe::Subscript>().this_));
    case Kind::GenerateSeries: {
      const auto& g = e.as<qe::GenerateSeries>();
      if (g.start) return of(*g.start);
      if (g.end) return of(*g.end);
      return int_type();
    }
    default:
      return std::nullopt;
  }
}

OptType TypeAnnotator::function_type(const qe::Function& call, Memo& memo) const {
  std::string name = uppercase(call.name);
  const auto& types = function_types();
  auto found = types.find(name);
  // A fixed type from the table ends the search without typing any argument.
  if (found != types.end() && !found->second.is<qe::DataType_Unknown>())
    return found->second;
  const auto& args = call.args;
  auto of = [&](const Expression& c) { return type_of(c, memo); };
  if (name == "IF" || name == "IIF") {
    if (args.size() >= 2) return of(args[1]);
    return std::nullopt;
  }
  if (name == "NVL" || name == "IFNULL" || name == "ISNULL" || name == "COALESCE") {
    // The first argument that has a type decides; later ones are not merged in. COALESCE(c, 1)
    // with `c` untyped is INT.
    for (const auto& arg : args)
      if (OptType t = of(arg)) return t;
    return std::nullopt;
  }
  if (name == "GREATEST" || name == "LEAST") {
    OptType result;
    for (const auto& arg : args) {
      OptType t = of(arg);
      if (!t) continue;
      result = result ? common_type(*result, *t) : std::move(*t);
    }
    return result;
  }
  if (name == "UNNEST") {
    if (args.empty()) return std::nullopt;
    return element_of(of(args.front()));
  }
  if (args.empty()) return std::nullopt;
  // A function that neither the table nor the rules above know is taken to return the type of its
  // first argument, so `my_fn(1)` is INT. NULLIF, held as Unknown in the table, gets its type here
  // as well.
  return of(args.front());
}

OptType TypeAnnotator::aggregate_function_type(const qe::AggregateFunction& call,
                                               Memo& memo) const {
  std::string name = uppercase(call.name);
  // A lambda so that the argument is typed only by the rules that use it.
  auto first = [&]() -> OptType {
    if (call.args.empty()) return std::nullopt;
    return type_of(call.args.front(), memo);
  };
  auto any_of = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (name == n) return true;
    return false;
  };
  if (any_of({"SUM", "SUM_IF"})) return sum_type(first());
  if (any_of({"AVG", "STDDEV", "STDDEV_POP", "STDDEV_SAMP", "VARIANCE", "VAR_POP", "VAR_SAMP"}))
    return double_type();
  if (any_of({"COUNT", "COUNT_IF", "BIT_AND", "BIT_OR", "BIT_XOR"})) return bigint();
  if (any_of({"ANY", "SOME", "EVERY", "BOOL_AND", "BOOL_OR"})) return boolean();
  if (any_of({"ARRAY_AGG", "LISTAGG", "STRING_AGG", "GROUP_CONCAT"})) return varchar();
  if (any_of({"MIN", "MAX", "MEDIAN", "PERCENTILE_CONT", "PERCENTILE_DISC"})) return first();
  // Unlike function_type, an unknown aggregate name does not fall back on its first argument; it
  // has no type.
  return std::nullopt;
}

}  // namespace quilm_sql::analysis
