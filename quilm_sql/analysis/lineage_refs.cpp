#include "quilm_sql/analysis/lineage_refs.h"

#include <array>

#include "quilm_sql/analysis/lambda_parameters.h"
#include "quilm_sql/analysis/lineage_names.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::lineage {

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

// The kinds whose children the walk enters; every other kind is a leaf (literals, identifiers,
// stars and every nested query among them).
constexpr Kind kWalkedKinds[] = {
#define W(k) Kind::k,
    W(BracedWildcard) W(TryCatch) W(Alias) W(Cast) W(CastToStrType) W(Collation) W(Case) W(And)
    W(Or) W(Add) W(Sub) W(Mul) W(Div) W(Mod) W(Eq) W(Neq) W(Lt) W(Lte) W(Gt) W(Gte) W(Like) W(ILike) W(Match)
    W(BitwiseAnd) W(BitwiseOr) W(BitwiseXor) W(Concat) W(Adjacent) W(TsMatch) W(PropertyEQ)
    W(ArrayContainsAll) W(ArrayContainedBy) W(ArrayOverlaps) W(JSONBContainsAllTopKeys)
    W(JSONBContainsAnyTopKeys) W(JSONBDeleteAtPath) W(ExtendsLeft) W(ExtendsRight) W(Not) W(Neg)
    W(BitwiseNot) W(In) W(Between) W(IsNull) W(IsTrue) W(IsFalse) W(IsJson) W(Is) W(MemberOf)
    W(Function) W(AggregateFunction) W(WindowFunction) W(LateralView) W(Ordered) W(WithinGroup)
    W(Filter)
    W(Array) W(Struct) W(Tuple) W(Interval) W(ConcatWs) W(Substring) W(Upper) W(Lower) W(Length)
    W(Trim) W(LTrim) W(RTrim) W(Replace) W(Reverse) W(Left) W(Right) W(Repeat) W(Lpad) W(Rpad)
    W(Split) W(RegexpLike) W(RegexpReplace) W(RegexpExtract) W(Overlay) W(Abs) W(Round) W(Floor)
    W(Ceil) W(Power) W(Sqrt) W(Cbrt) W(Ln) W(Log) W(Exp) W(Sign) W(Greatest) W(Least)
    W(AtTimeZone) W(DateAdd) W(DateSub) W(DateDiff) W(DateTrunc) W(Extract) W(ToDate)
    W(ToTimestamp) W(Date) W(Time) W(DateFromUnixDate) W(UnixDate) W(UnixSeconds) W(UnixMillis)
    W(UnixMicros) W(UnixToTimeStr) W(TimeStrToDate) W(DateToDi) W(DiToDate) W(TsOrDiToDi)
    W(TsOrDsToDatetime) W(TsOrDsToTimestamp) W(YearOfWeek) W(YearOfWeekIso) W(Coalesce) W(NullIf)
    W(IfFunc) W(IfNull) W(Nvl) W(Nvl2) W(TryCast) W(SafeCast) W(Count) W(Sum) W(Avg) W(Min) W(Max)
    W(GroupConcat) W(StringAgg) W(ListAgg) W(ArrayAgg) W(CountIf) W(SumIf) W(Stddev) W(StddevPop)
    W(StddevSamp) W(Variance) W(VarPop) W(VarSamp) W(Median) W(Mode) W(First) W(Last)
    W(AnyValue) W(ApproxDistinct) W(ApproxCountDistinct) W(ApproxPercentile) W(Percentile)
    W(LogicalAnd) W(LogicalOr) W(Skewness) W(BitwiseCount) W(ArrayConcatAgg) W(ArrayUniqueAgg)
    W(BoolXorAgg) W(NTile) W(Lead) W(Lag) W(FirstValue) W(LastValue) W(NthValue)
    W(PercentileCont) W(PercentileDisc) W(Contains) W(StartsWith) W(EndsWith) W(Position)
    W(Initcap) W(Ascii) W(Chr) W(CharFunc) W(Soundex) W(Levenshtein) W(ByteLength) W(Hex)
    W(LowerHex) W(Unicode) W(ModFunc) W(Rand) W(TruncFunc) W(Radians) W(Degrees) W(Sin) W(Cos)
    W(Tan) W(Asin) W(Acos) W(Atan) W(Atan2) W(IsNan) W(IsInf) W(IntDiv) W(Decode) W(DateFormat)
    W(FormatDate) W(Year) W(Month) W(Day) W(Hour) W(Minute) W(Second) W(DayOfWeek)
    W(DayOfWeekIso) W(DayOfMonth) W(DayOfYear) W(WeekOfYear) W(Quarter) W(AddMonths)
    W(MonthsBetween) W(LastDay) W(NextDay) W(Epoch) W(EpochMs) W(FromUnixtime) W(UnixTimestamp)
    W(MakeDate) W(MakeTimestamp) W(TimestampTrunc) W(TimeStrToUnix) W(SHA) W(SHA1Digest)
    W(TimeToUnix) W(ArrayFunc) W(ArrayLength) W(ArraySize) W(Cardinality) W(ArrayContains)
    W(ArrayPosition) W(ArrayAppend) W(ArrayPrepend) W(ArrayConcat) W(ArraySort) W(ArrayReverse)
    W(ArrayDistinct) W(ArrayJoin) W(ArrayToString) W(Unnest) W(Explode) W(ExplodeOuter)
    W(ArrayFilter) W(ArrayTransform) W(ArrayFlatten) W(ArrayCompact) W(ArrayIntersect)
    W(ArrayUnion) W(ArrayExcept) W(ArrayRemove) W(ArrayZip) W(Sequence) W(Generate)
    W(ExplodingGenerateSeries) W(ToArray) W(StarMap) W(StructFunc) W(StructExtract) W(NamedStruct)
    W(MapFunc) W(MapFromEntries) W(MapFromArrays) W(MapKeys) W(MapValues) W(MapContainsKey)
    W(MapConcat) W(ElementAt) W(TransformKeys) W(TransformValues) W(JsonExtract)
    W(JsonExtractScalar) W(JsonExtractPath) W(JsonArray) W(JsonObject) W(JsonQuery) W(JsonValue)
    W(JsonArrayLength) W(JsonKeys) W(JsonType) W(ParseJson) W(ToJson) W(JsonSet) W(JsonInsert)
    W(JsonRemove) W(JsonMergePatch) W(JsonArrayAgg) W(JsonObjectAgg) W(Convert) W(Typeof)
    W(Lambda) W(NamedArgument) W(NullSafeEq) W(NullSafeNeq) W(Glob) W(SimilarTo) W(Any) W(All)
    W(Overlaps) W(BitwiseLeftShift) W(BitwiseRightShift) W(BitwiseAndAgg) W(BitwiseOrAgg)
    W(BitwiseXorAgg) W(Subscript) W(Dot) W(MethodCall) W(ArraySlice) W(Paren) W(Annotated)
    W(Lateral) W(Int64) W(JSONBContains) W(JSONBExtract) W(JSONExtract) W(JSONBExtractScalar)
    W(JSONBool) W(MD5NumberLower64) W(MD5NumberUpper64) W(DateStrToDate) W(DateToDateStr)
    W(TimeStrToTime) W(ReturnStmt) W(OpenJSON) W(XMLTable)
#undef W
};

static_assert(std::size(kWalkedKinds) == 324);

struct WalkedTable {
  std::array<bool, qe::kKindCount> walked{};
  constexpr WalkedTable() {
    for (Kind k : kWalkedKinds) walked[static_cast<std::size_t>(k)] = true;
  }
};
constexpr WalkedTable kWalked{};

using Stack = std::vector<const Expression*>;

void push_ordered(Stack& stack, const std::vector<qe::Ordered>& items) {
  for (const qe::Ordered& o : items) stack.push_back(&o.this_);
}

template <class R>
void push_optional(Stack& stack, const R& opt) {
  if (opt) stack.push_back(&*opt);
}

bool is_bigquery_safe(const Expression& e) {
  if (const auto* id = e.get_if<qe::Identifier>(); id && e.is(Kind::Identifier))
    return !id->quoted && ascii_iequals(id->name, "safe");
  if (const auto* col = e.get_if<qe::Column>(); col && e.is(Kind::Column))
    return !col->table && !col->name.quoted && ascii_iequals(col->name.name, "safe");
  return false;
}

void push_over(Stack& stack, const qe::Over& over) {
  for (const Expression& p : over.partition_by) stack.push_back(&p);
  push_ordered(stack, over.order_by);
}

// The children of the kinds whose rows differ from "every expression field in field order".
// Returns false for the kinds the generic listing handles.
bool push_special(const Expression& e, std::optional<dialects::DialectType> dialect,
                  const std::vector<qe::NamedWindow>* windows, Stack& stack) {
  switch (e.kind()) {
    case Kind::Alias:
      stack.push_back(&e.as<qe::Alias>().this_);
      return true;
    case Kind::LateralView:
      stack.push_back(&e.as<qe::LateralView>().this_);
      return true;
    case Kind::StructExtract:
      stack.push_back(&e.as<qe::StructExtractFunc>().this_);
      return true;
    case Kind::NamedArgument:
      stack.push_back(&e.as<qe::NamedArgument>().value);
      return true;
    case Kind::Dot:
      stack.push_back(&e.as<qe::DotAccess>().this_);
      return true;
    case Kind::OpenJSON: {
      // The document and its path; the WITH list only names the columns it makes.
      const auto& r = e.as<qe::OpenJSON>();
      stack.push_back(&r.this_);
      push_optional(stack, r.path);
      return true;
    }
    case Kind::XMLTable: {
      // The path and the documents it reads; the COLUMNS list names what it makes.
      const auto& r = e.as<qe::XMLTable>();
      stack.push_back(&r.this_);
      push_optional(stack, r.passing);
      return true;
    }
    case Kind::AggregateFunction: {
      const auto& r = e.as<qe::AggregateFunction>();
      for (const Expression& a : r.args) stack.push_back(&a);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::GroupConcat: {
      const auto& r = e.as<qe::GroupConcatFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::StringAgg: {
      const auto& r = e.as<qe::StringAggFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      push_optional(stack, r.filter);
      push_optional(stack, r.limit);
      return true;
    }
    case Kind::ListAgg: {
      const auto& r = e.as<qe::ListAggFunc>();
      stack.push_back(&r.this_);
      push_optional(stack, r.separator);
      if (r.on_overflow) {
        if (const auto* t = r.on_overflow->get_if<qe::ListAggOverflow::Truncate>())
          push_optional(stack, t->filler);
      }
      push_optional(stack, r.filter);
      return true;
    }
    case Kind::WindowFunction: {
      const auto& r = e.as<qe::WindowFunction>();
      stack.push_back(&r.this_);
      push_over(stack, r.over);
      if (r.keep) push_ordered(stack, r.keep->order_by);
      if (r.over.window_name && windows) {
        for (const qe::NamedWindow& w : *windows)
          if (ascii_iequals(w.name.name, r.over.window_name->name)) push_over(stack, w.spec);
      }
      return true;
    }
    case Kind::MethodCall: {
      const auto& r = e.as<qe::MethodCall>();
      const bool function_name =
          dialect && !calls_method_on_value(*dialect, r.method) && call_qualifier_name(r.this_);
      if (!function_name &&
          !(dialect == dialects::DialectType::BigQuery && is_bigquery_safe(r.this_)))
        stack.push_back(&r.this_);
      for (const Expression& a : r.args) stack.push_back(&a);
      return true;
    }
    default:
      break;
  }
  if (const auto* agg = e.get_if<qe::AggFunc>()) {
    stack.push_back(&agg->this_);
    push_optional(stack, agg->filter);
    if (agg->having_max) stack.push_back(&agg->having_max->first);
    push_optional(stack, agg->limit);
    return true;
  }
  return false;
}

}  // namespace

bool calls_methods_on_values(dialects::DialectType dialect) {
  return dialect == dialects::DialectType::DuckDB;
}

bool calls_method_on_value(dialects::DialectType dialect, const qe::Identifier& method) {
  if (calls_methods_on_values(dialect)) return true;
  if (dialect != dialects::DialectType::TSQL && dialect != dialects::DialectType::Fabric)
    return false;
  // The methods of SQL Server's xml type: `x.value(...)` and `t.x.query(...)` read the column
  // x. A user function of one of these names (`dbo.value(...)`) is taken for the method: far
  // rarer than the xml reads.
  for (std::string_view m : {"value", "query", "exist", "nodes", "modify"})
    if (ascii_iequals(method.name, m)) return true;
  return false;
}

std::optional<std::string> call_qualifier_name(const Expression& receiver) {
  std::vector<const std::string*> parts;  // last part first
  const Expression* at = &receiver;
  while (at->is(Kind::Dot)) {
    parts.push_back(&at->as<qe::DotAccess>().field.name);
    at = &at->as<qe::DotAccess>().this_;
  }
  if (at->is(Kind::Identifier)) {
    parts.push_back(&at->as<qe::Identifier>().name);
  } else if (at->is(Kind::Column)) {
    const auto& c = at->as<qe::Column>();
    parts.push_back(&c.name.name);
    if (c.table) parts.push_back(&c.table->name);
  } else {
    return std::nullopt;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += **it;
  }
  return out;
}

void collect_column_refs(const Expression& expression, std::optional<dialects::DialectType> dialect,
                         const std::vector<qe::NamedWindow>* windows,
                         std::vector<SimpleColumnRef>& out) {
  // A null entry marks where the body of the innermost lambda in `around` ends.
  Stack stack{&expression};
  analysis::EnclosingLambdas around;
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (!e) {
      around.pop_back();
      continue;
    }
    if (e->is(Kind::Lambda)) {
      around.push_back(e);
      stack.push_back(nullptr);
      stack.push_back(&e->as<qe::LambdaExpr>().body);
      continue;
    }
    if (e->is(Kind::Comprehension)) {
      // The list it walks is read outside the variables it binds.
      const auto& c = e->as<qe::Comprehension>();
      push_optional(stack, c.iterator);
      around.push_back(e);
      stack.push_back(nullptr);
      stack.push_back(&c.this_);
      push_optional(stack, c.condition);
      continue;
    }
    if (e->is(Kind::Column)) {
      const auto& col = e->as<qe::Column>();
      if (!around.empty() && analysis::reads_lambda_parameter(col, around)) continue;
      SimpleColumnRef ref;
      if (col.table) ref.table = *col.table;
      ref.name = col.name.name;
      out.push_back(std::move(ref));
      continue;
    }
    if (!kWalked.walked[static_cast<std::size_t>(e->kind())]) continue;
    if (push_special(*e, dialect, windows, stack)) continue;
    walk::append_children(*e, stack);
  }
}

std::vector<SimpleColumnRef> column_refs_of(const Expression& expression,
                                            std::optional<dialects::DialectType> dialect,
                                            const std::vector<qe::NamedWindow>* windows) {
  std::vector<SimpleColumnRef> out;
  collect_column_refs(expression, dialect, windows, out);
  return out;
}

}  // namespace quilm_sql::lineage
