/*
 * Answers yes-or-no questions about a token kind, each with one load from a bool table indexed by
 * the kind's number. make_table fills the tables from lists of kinds, and the public functions
 * pick a table and pass it to in(). A kind may stand in several tables, as Int is both a keyword
 * and a type token, so a yes from one says nothing about the others. Nothing here changes at run
 * time, so the calls need no order.
 */
#include "quilm_sql/parser/token_sets.h"

#include <array>
#include <initializer_list>

namespace quilm_sql::parser {

namespace {

using tokens::TokenType;
using Table = std::array<bool, tokens::kTokenTypeCount>;

// The tables are constant data, built at compile time, so parses on any thread share them with
// no initialisation order to care about.
constexpr Table make_table(std::initializer_list<TokenType> kinds) {
  // The empty braces set every entry to false, so a kind left out of the list answers no. Listing
  // a kind twice only sets the same entry again.
  Table t{};
  // The tables below are constexpr, so a kind whose number falls outside the array stops the build
  // here instead of writing past its end.
  for (TokenType k : kinds) t[tokens::token_number(k)] = true;
  return t;
}

// The comma belongs to the macro: T(Not) T(And) becomes TokenType::Not, TokenType::And, and the
// comma left after the last entry is allowed in a braced list. An entry written without T() would
// need its own comma.
#define T(name) TokenType::name,

// Membership does not bar a word from being a name; the reserved tables decide that. Not every
// type word is here: TinyInt is, UTinyInt stands only in kTypeTokens.
constexpr Table kKeywords = make_table({
    T(Not) T(And) T(Or) T(Database) T(Column) T(Schema) T(Table) T(Warehouse) T(Boolean)
    T(TinyInt) T(SmallInt) T(Int) T(UInt) T(BigInt) T(UBigInt) T(Int128) T(UInt128) T(Int256)
    T(UInt256) T(Float) T(Double) T(Decimal) T(Char) T(VarChar) T(Text) T(Blob) T(Binary)
    T(VarBinary) T(Json) T(Time) T(Timestamp) T(TimestampTz) T(DateTime) T(Date) T(Enum) T(Add)
    T(Alter) T(All) T(Anti) T(Any) T(Apply) T(Array) T(Asc) T(AsOf) T(AutoIncrement) T(Begin)
    T(Between) T(Cache) T(Cascade) T(Case) T(Cluster) T(Collate) T(Comment) T(Commit) T(Prepare)
    T(Preserve) T(Connect) T(Constraint) T(Copy) T(Create) T(Cross) T(Cube) T(Declare) T(Default)
    T(Delete) T(Desc) T(Describe) T(Distinct) T(Distribute) T(Drop) T(Else) T(End) T(Escape)
    T(Except) T(Execute) T(Exists) T(False) T(Fetch) T(FileFormat) T(Filter) T(Final) T(First)
    T(For) T(ForeignKey) T(Format) T(From) T(Full) T(Function) T(Get) T(Glob) T(Grant) T(GroupBy)
    T(Having) T(Ignore) T(ILike) T(In) T(Index) T(Inner) T(Input) T(Insert) T(Intersect)
    T(Interval) T(Into) T(Inpath) T(InputFormat) T(Is) T(IsNull) T(Join) T(Keep) T(Key) T(Kill)
    T(Lambda) T(Language) T(Lateral) T(Left) T(Like) T(Limit) T(Load) T(Local) T(Lock) T(Map)
    T(Match) T(MatchRecognize) T(Materialized) T(Merge) T(Natural) T(Next) T(NotNull) T(Null)
    T(Offset) T(On) T(Only) T(Operator) T(OrderBy) T(Ordinality) T(Outer) T(Output) T(Over)
    T(Overlaps) T(Overwrite) T(Partition) T(Percent) T(Pivot) T(Pragma) T(Prewhere) T(PrimaryKey)
    T(Procedure) T(Put) T(Qualify) T(Range) T(Recursive) T(Refresh) T(Rename) T(Replace)
    T(Returning) T(Revoke) T(References) T(Restrict) T(Right) T(RLike) T(Rollback) T(Rollup)
    T(Row) T(Rows) T(Select) T(Semi) T(Savepoint) T(Separator) T(Sequence) T(Serde)
    T(SerdeProperties) T(Set) T(Settings) T(Show) T(Siblings) T(Some) T(Sort) T(StraightJoin)
    T(Struct) T(TableSample) T(Sample) T(Bernoulli) T(System) T(Block) T(Seed) T(Repeatable)
    T(Temporary) T(Transaction) T(To) T(Top) T(Then) T(True) T(Truncate) T(Uncache) T(Union)
    T(Unpivot) T(Update) T(Use) T(Values) T(View) T(When) T(Where) T(Window) T(With) T(Ties)
    T(Exclude) T(No) T(Others) T(Unique) T(Namespace) T(As) T(By) T(Nulls) T(Respect) T(Last)
    T(If) T(Cast) T(TryCast) T(SafeCast) T(Extract) T(Placing) T(Within) T(Group) T(Order)
    T(Unbounded) T(Preceding) T(Following) T(Current) T(Groups) T(Trigger) T(Type) T(Domain)
    T(Returns) T(Body) T(Increment) T(Minvalue) T(Maxvalue) T(Start) T(Cycle) T(NoCycle) T(Prior)
    T(Generated) T(Identity) T(Always) T(Measures) T(Pattern) T(Define) T(Running) T(Owned)
    T(After) T(Before) T(Instead) T(Each) T(Statement) T(Referencing) T(Old) T(New) T(Of)
    T(Check) T(Authorization) T(Restart) T(Both) T(Leading) T(Trailing)
});

// Each kind here is also in kKeywords. GroupBy and OrderBy are reserved, while the separate kinds
// Group and Order are keywords only.
constexpr Table kReserved = make_table({
    T(Alter) T(Create) T(Cross) T(Delete) T(Drop) T(Except) T(From) T(GroupBy) T(Having)
    T(Inner) T(Insert) T(Intersect) T(Into) T(Join) T(Lateral) T(Natural) T(On) T(OrderBy)
    T(Qualify) T(Select) T(Set) T(Union) T(Where) T(With)
});

// A subset of kReserved, without Cross, Delete, Inner, Insert, Join, Qualify and Set. The lists
// are separate, so a word to be reserved everywhere must be added to both.
constexpr Table kClickHouseReserved = make_table({
    T(Alter) T(Create) T(Drop) T(Except) T(From) T(GroupBy) T(Having) T(Intersect) T(Into)
    T(Lateral) T(Natural) T(On) T(OrderBy) T(Select) T(Union) T(Where) T(With)
});

// Some kinds here have other uses in the grammar: Null, Interval, Range and Map are in kKeywords
// too. A yes therefore means that the kind can name a type, not that this token does.
constexpr Table kTypeTokens = make_table({
    T(Bit) T(Boolean) T(TinyInt) T(UTinyInt) T(SmallInt) T(USmallInt) T(MediumInt) T(UMediumInt)
    T(Int) T(UInt) T(BigInt) T(UBigInt) T(BigNum) T(Int128) T(UInt128) T(Int256) T(UInt256)
    T(Float) T(Double) T(UDouble) T(Decimal) T(Decimal32) T(Decimal64) T(Decimal128)
    T(Decimal256) T(DecFloat) T(UDecimal) T(BigDecimal) T(Char) T(NChar) T(VarChar) T(NVarChar)
    T(BpChar) T(Text) T(MediumText) T(LongText) T(TinyText) T(Name) T(FixedString) T(Binary)
    T(VarBinary) T(Blob) T(MediumBlob) T(LongBlob) T(TinyBlob) T(Date) T(Date32) T(Time)
    T(TimeTz) T(TimeNs) T(Timestamp) T(TimestampTz) T(TimestampLtz) T(TimestampNtz) T(TimestampS)
    T(TimestampMs) T(TimestampNs) T(DateTime) T(DateTime2) T(DateTime64) T(SmallDateTime) T(Year)
    T(Interval) T(Json) T(JsonB) T(Uuid) T(Geography) T(GeographyPoint) T(Geometry) T(Point)
    T(Ring) T(LineString) T(MultiLineString) T(Polygon) T(MultiPolygon) T(Int4Range)
    T(Int4MultiRange) T(Int8Range) T(Int8MultiRange) T(NumRange) T(NumMultiRange) T(TsRange)
    T(TsMultiRange) T(TsTzRange) T(TsTzMultiRange) T(DateRange) T(DateMultiRange) T(HllSketch)
    T(HStore) T(Serial) T(SmallSerial) T(BigSerial) T(Xml) T(Super) T(PseudoType) T(UserDefined)
    T(Money) T(SmallMoney) T(RowVersion) T(Image) T(Variant) T(Object) T(ObjectIdentifier)
    T(Inet) T(IpAddress) T(IpPrefix) T(Ipv4) T(Ipv6) T(Unknown) T(Null) T(TDigest) T(Vector)
    T(Void) T(Dynamic) T(Enum) T(Enum8) T(Enum16) T(Array) T(List) T(LowCardinality) T(Map)
    T(Nullable) T(Range) T(File) T(Nested) T(Struct) T(AggregateFunction)
    T(SimpleAggregateFunction)
});

// None of these kinds is in kKeywords, so is_keyword_kind answers false for CurrentDate and its
// like.
constexpr Table kNoParenFunctions = make_table({
    T(CurrentDate) T(CurrentDateTime) T(CurrentTime) T(CurrentTimestamp) T(CurrentUser)
    T(CurrentRole) T(CurrentSchema) T(CurrentCatalog) T(LocalTime) T(LocalTimestamp)
    T(SysTimestamp) T(UtcDate) T(UtcTime) T(UtcTimestamp) T(SessionUser)
});

#undef T

// The index is not checked, so the kind's number must be below kTokenTypeCount.
bool in(const Table& table, TokenType t) { return table[tokens::token_number(t)]; }

}  // namespace

bool is_keyword_kind(TokenType t) { return in(kKeywords, t); }
// The flag swaps one table for the other and never joins them: Join is reserved with clickhouse
// false and free with it true, while Select is reserved both ways.
bool is_reserved_keyword(TokenType t, bool clickhouse) {
  return in(clickhouse ? kClickHouseReserved : kReserved, t);
}
bool is_type_token(TokenType t) { return in(kTypeTokens, t); }
bool is_no_paren_function(TokenType t) { return in(kNoParenFunctions, t); }

}  // namespace quilm_sql::parser
