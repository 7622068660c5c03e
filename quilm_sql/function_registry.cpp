/*
 * Answers questions about SQL function names from constant tables: whether a name is niladic or an
 * aggregate, which group or parsing behavior it belongs to, and which typed function an alias
 * stands for. Each question has its own NameMap, filled from the arrays on first use inside a
 * function-local static and only read afterwards. A name may therefore stand in several tables
 * without conflict. Table names are upper case and NameMap compares exactly, so the case has to be
 * folded before a map is searched. Niladic names also have compile-time bit masks that reject most
 * other words before any string comparison.
 */
#include "quilm_sql/function_registry.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/tokens/unicode.h"

namespace quilm_sql::function_registry {

namespace {

using G = TypedDispatchGroup;
using K = TypedFunctionKind;
using B = ParserDispatchBehavior;

// Each name must begin and end in an upper-case letter and be shorter than 32 characters, or
// niladic_lengths_by_letter stops the build. The letter masks are computed from this list, so a
// new name needs no second edit for them.
constexpr std::string_view kNiladicNames[] = {
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_DATETIME", "CURRENT_USER",
    "CURRENT_ROLE", "CURRENT_SCHEMA", "CURRENT_CATALOG", "LOCALTIME", "LOCALTIMESTAMP",
    "SYSTIMESTAMP", "GETDATE", "SYSDATE", "SYSDATETIME", "NOW", "UTC_DATE", "UTC_TIME",
    "UTC_TIMESTAMP", "SESSION_USER", "SYSTEM_USER", "PI", "CURDATE",
};

// Searched by the spelling in the query, with no alias step before it, so both COUNT_IF and
// COUNTIF are listed. FIRST_VALUE and LAST_VALUE count as aggregates here although
// kTypedDispatchGroups puts them under Window: the two tables answer different questions.
constexpr std::string_view kAggregateNames[] = {
    "COUNT", "SUM", "AVG", "MIN", "MAX", "ARRAY_AGG", "ARRAY_CONCAT_AGG", "STRING_AGG",
    "GROUP_CONCAT", "LISTAGG", "STDDEV", "STDDEV_POP", "STDDEV_SAMP", "VARIANCE", "VAR_POP",
    "VAR_SAMP", "BOOL_AND", "BOOL_OR", "EVERY", "BIT_AND", "BIT_OR", "BIT_XOR", "BITWISE_AND_AGG",
    "BITWISE_OR_AGG", "BITWISE_XOR_AGG", "CORR", "COVAR_POP", "COVAR_SAMP", "PERCENTILE_CONT",
    "PERCENTILE_DISC", "APPROX_COUNT_DISTINCT", "APPROX_DISTINCT", "APPROX_PERCENTILE",
    "COLLECT_LIST", "COLLECT_SET", "COUNT_IF", "COUNTIF", "SUM_IF", "SUMIF", "MEDIAN", "MODE",
    "FIRST", "LAST", "ANY_VALUE", "FIRST_VALUE", "LAST_VALUE", "JSON_ARRAYAGG", "JSON_OBJECTAGG",
    "JSONB_AGG", "JSONB_OBJECT_AGG", "JSON_AGG", "JSON_OBJECT_AGG", "XMLAGG", "LOGICAL_AND",
    "LOGICAL_OR", "ARG_MIN", "ARG_MAX", "ARGMIN", "ARGMAX", "MIN_BY", "MAX_BY", "REGR_SLOPE",
    "REGR_INTERCEPT", "REGR_COUNT", "REGR_R2", "REGR_AVGX", "REGR_AVGY", "REGR_SXX", "REGR_SYY",
    "REGR_SXY", "KURTOSIS", "SKEWNESS", "APPROX_QUANTILES", "APPROX_TOP_COUNT", "ENTROPY", "FAVG",
    "FSUM", "RESERVOIR_SAMPLE", "HISTOGRAM", "LIST", "ARBITRARY",
};

// A name may appear once; a second row aborts the program when dispatch_groups() is first called.
// The group is not the same as the kind in kTypedFunctionSpecs: ROW_NUMBER is Window here and
// Custom there, and COUNT_IF has the kind Aggregate but no group.
constexpr std::pair<std::string_view, TypedDispatchGroup> kTypedDispatchGroups[] = {
    {"COUNT", G::Aggregate}, {"LIST", G::Aggregate}, {"MAP", G::Aggregate}, {"ARRAY", G::Aggregate},
    {"SUM", G::Aggregate}, {"AVG", G::Aggregate}, {"MIN", G::Aggregate}, {"MAX", G::Aggregate},
    {"ARRAY_AGG", G::Aggregate}, {"ARRAY_CONCAT_AGG", G::Aggregate}, {"STDDEV", G::Aggregate},
    {"STDDEV_POP", G::Aggregate}, {"STDDEV_SAMP", G::Aggregate}, {"VARIANCE", G::Aggregate},
    {"VAR_POP", G::Aggregate}, {"VAR_SAMP", G::Aggregate}, {"BOOL_AND", G::Aggregate},
    {"BOOL_OR", G::Aggregate}, {"MEDIAN", G::Aggregate}, {"MODE", G::Aggregate},
    {"FIRST", G::Aggregate}, {"LAST", G::Aggregate}, {"ANY_VALUE", G::Aggregate},
    {"APPROX_DISTINCT", G::Aggregate}, {"APPROX_COUNT_DISTINCT", G::Aggregate},
    {"BIT_AND", G::Aggregate}, {"BIT_OR", G::Aggregate}, {"BIT_XOR", G::Aggregate},
    {"STRING_AGG", G::Aggregate}, {"GROUP_CONCAT", G::Aggregate}, {"LISTAGG", G::Aggregate},
    {"ROW_NUMBER", G::Window}, {"RANK", G::Window}, {"DENSE_RANK", G::Window},
    {"PERCENT_RANK", G::Window}, {"CUME_DIST", G::Window}, {"NTILE", G::Window},
    {"LEAD", G::Window}, {"LAG", G::Window}, {"FIRST_VALUE", G::Window}, {"LAST_VALUE", G::Window},
    {"NTH_VALUE", G::Window}, {"JSON_EXTRACT", G::Json}, {"JSON_EXTRACT_SCALAR", G::Json},
    {"JSON_QUERY", G::Json}, {"JSON_VALUE", G::Json}, {"JSON_ARRAY_LENGTH", G::Json},
    {"JSON_KEYS", G::Json}, {"JSON_TYPE", G::Json}, {"TO_JSON", G::Json}, {"PARSE_JSON", G::Json},
    {"JSON_OBJECT", G::Json}, {"JSON_ARRAY", G::Json}, {"JSON_ARRAYAGG", G::Json},
    {"JSON_OBJECTAGG", G::Json}, {"JSON_TABLE", G::Json}, {"TRANSLATE", G::Translate},
};

// From here to kTranslateListNames the lists feed one map, so a name may stand in only one of
// them, and only once. To give a function another behavior, move its name; a copy left behind
// aborts in dispatch_behaviors().
constexpr std::string_view kExpressionListNames[] = {
    "TRY_TO_DATE", "TRY_TO_TIMESTAMP", "TRY_TO_TIME", "TRY_TO_DOUBLE", "TRY_TO_BOOLEAN",
    "TRY_TO_BINARY", "TRY_TO_GEOGRAPHY", "TRY_TO_GEOMETRY", "TRY_PARSE_JSON", "TRY_TO_DECFLOAT",
    "TRY_BASE64_DECODE_BINARY", "TRY_BASE64_DECODE_STRING", "TRY_HEX_DECODE_BINARY",
    "TRY_HEX_DECODE_STRING", "TO_DATE", "TO_TIMESTAMP", "TO_TIMESTAMP_NTZ", "TO_TIMESTAMP_LTZ",
    "TO_TIMESTAMP_TZ", "TO_TIME", "TO_CHAR", "TO_VARCHAR", "TO_DOUBLE", "TO_BOOLEAN", "TO_BINARY",
    "TO_VARIANT", "TO_OBJECT", "TO_ARRAY", "TO_GEOGRAPHY", "TO_GEOMETRY", "TIME_SLICE", "MAP_CAT",
    "MAP_DELETE", "MAP_INSERT", "MAP_PICK", "MAP_SIZE", "HEX_ENCODE", "HEX_DECODE_STRING",
    "HEX_DECODE_BINARY", "BASE64_ENCODE", "BASE64_DECODE_STRING", "BASE64_DECODE_BINARY",
    "COMPRESS", "DECOMPRESS_BINARY", "DECOMPRESS_STRING", "STRTOK", "SPLIT_PART", "SOUNDEX",
    "SOUNDEX_P123", "RTRIMMED_LENGTH", "BIT_LENGTH", "UNICODE", "JAROWINKLER_SIMILARITY",
    "EDITDISTANCE", "FACTORIAL", "SQUARE", "CBRT", "SINH", "COSH", "TANH", "ASINH", "ACOSH",
    "ATANH", "WIDTH_BUCKET", "NORMAL", "UNIFORM", "ZIPF", "BITAND", "BITOR", "BITXOR", "BITNOT",
    "BITSHIFTLEFT", "BITSHIFTRIGHT", "GETBIT", "SETBIT", "REGEXP_LIKE", "RLIKE", "REGEXP_REPLACE",
    "REGEXP_SUBSTR", "REGEXP_SUBSTR_ALL", "REGEXP_INSTR", "REGEXP_COUNT", "GET", "LIKE", "ILIKE",
    "XMLGET", "CHECK_XML", "VECTOR_COSINE_SIMILARITY", "VECTOR_INNER_PRODUCT", "VECTOR_L1_DISTANCE",
    "VECTOR_L2_DISTANCE", "WEEKISO", "YEAROFWEEK", "YEAROFWEEKISO", "MONTHNAME", "DAYNAME",
    "PREVIOUS_DAY", "CONVERT_TIMEZONE", "RANDSTR", "PARSE_URL", "PARSE_IP", "IDENTIFIER",
    "EQUAL_NULL", "IS_NULL_VALUE", "NULLIFZERO", "ZEROIFNULL",
};

constexpr std::string_view kOptionalExpressionListNames[] = {
    "GREATEST", "LEAST", "GREATEST_IGNORE_NULLS", "LEAST_IGNORE_NULLS", "GROUPING_ID", "GROUPING",
    "UUID_STRING",
};

constexpr std::string_view kFunctionArgumentsNames[] = {
    "SEARCH", "SEARCH_IP", "STAR",
};

// CURRENT_ROLE is in kNiladicNames as well. That is no clash, because the two lists fill different
// maps.
constexpr std::string_view kNoArgumentsNames[] = {
    "CURRENT_ACCOUNT", "CURRENT_ACCOUNT_NAME", "CURRENT_AVAILABLE_ROLES", "CURRENT_CLIENT",
    "CURRENT_IP_ADDRESS", "CURRENT_DATABASE", "CURRENT_SECONDARY_ROLES", "CURRENT_SESSION",
    "CURRENT_STATEMENT", "CURRENT_VERSION", "CURRENT_TRANSACTION", "CURRENT_WAREHOUSE",
    "CURRENT_ORGANIZATION_USER", "CURRENT_REGION", "CURRENT_ROLE", "CURRENT_ROLE_TYPE",
    "CURRENT_ORGANIZATION_NAME",
};

constexpr std::string_view kOptionalListWithFilterNames[] = {
    "CHECK_JSON", "JSON_EXTRACT_PATH_TEXT", "GET_PATH", "OBJECT_CONSTRUCT",
    "OBJECT_CONSTRUCT_KEEP_NULL", "OBJECT_INSERT", "OBJECT_DELETE", "OBJECT_PICK",
    "ARRAY_CONSTRUCT", "ARRAY_CONSTRUCT_COMPACT", "ARRAY_SLICE", "ARRAY_FLATTEN",
};

constexpr std::string_view kAggSuffixWithFilterNames[] = {
    "AI_AGG", "AI_SUMMARIZE_AGG", "AI_CLASSIFY", "BITMAP_BUCKET_NUMBER", "BITMAP_CONSTRUCT_AGG",
    "BITMAP_COUNT", "BITMAP_OR_AGG", "BOOLAND", "BOOLOR", "BOOLXOR", "BOOLXOR_AGG", "BOOLAND_AGG",
    "BOOLOR_AGG",
};

constexpr std::string_view kHashWithFilterNames[] = {
    "HASH", "HASH_AGG", "MD5", "MD5_HEX", "MD5_BINARY", "SHA1", "SHA1_HEX", "SHA1_BINARY", "SHA2",
    "SHA2_HEX", "SHA2_BINARY", "MINHASH", "FARM_FINGERPRINT",
};

constexpr std::string_view kStarOrDistinctNames[] = {
    "HLL",
};

constexpr std::string_view kDistinctOrAllNames[] = {
    "PERCENTILE",
};

// Several of these, such as CORR and REGR_SLOPE, are also in kAggregateNames: that list sets the
// aggregate flag, this one chooses the parsing behavior.
constexpr std::string_view kAggregateWithFilterNames[] = {
    "APPROX_TOP_K", "APPROX_TOP_K_ACCUMULATE", "APPROX_TOP_K_COMBINE", "APPROX_TOP_K_ESTIMATE",
    "APPROX_PERCENTILE_ACCUMULATE", "APPROX_PERCENTILE_COMBINE", "APPROX_PERCENTILE_ESTIMATE",
    "OBJECT_AGG", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SXX",
    "REGR_SXY", "REGR_SYY", "REGR_SLOPE", "REGR_VALX", "REGR_VALY", "CORR", "COVAR_POP",
    "COVAR_SAMP",
};

constexpr std::string_view kSingleArgumentAggregateNames[] = {
    "KURTOSIS", "SKEW",
};

constexpr std::string_view kTranslateListNames[] = {
    "TRANSLATE",
};

// The link between the lists above and the behaviors. A list takes effect only through a row here,
// so a new one needs both. The spans refer to arrays that live as long as the program.
constexpr std::pair<ParserDispatchBehavior, std::span<const std::string_view>>
    kParserDispatchSpecs[] = {
        {B::ExpressionList, kExpressionListNames},
        {B::OptionalExpressionList, kOptionalExpressionListNames},
        {B::FunctionArguments, kFunctionArgumentsNames},
        {B::NoArguments, kNoArgumentsNames},
        {B::OptionalListWithFilter, kOptionalListWithFilterNames},
        {B::AggSuffixWithFilter, kAggSuffixWithFilterNames},
        {B::HashWithFilter, kHashWithFilterNames},
        {B::StarOrDistinct, kStarOrDistinctNames},
        {B::DistinctOrAll, kDistinctOrAllNames},
        {B::AggregateWithFilter, kAggregateWithFilterNames},
        {B::SingleArgumentAggregate, kSingleArgumentAggregateNames},
        {B::TranslateList, kTranslateListNames},
};

// Other spellings of typed functions, each array used by one row of kTypedFunctionSpecs. A
// spelling may belong to one function only: a repeat, in the same array or another, aborts when
// aliases() is built.
constexpr std::string_view kCountIfAliases[] = {"COUNTIF"};
constexpr std::string_view kBoolAndAliases[] = {"LOGICAL_AND", "EVERY"};
constexpr std::string_view kBoolOrAliases[] = {"LOGICAL_OR"};
constexpr std::string_view kDayofweekAliases[] = {"DAY_OF_WEEK"};
constexpr std::string_view kDayofyearAliases[] = {"DAY_OF_YEAR"};
constexpr std::string_view kDayofmonthAliases[] = {"DAY_OF_MONTH"};
constexpr std::string_view kWeekofyearAliases[] = {"WEEK_OF_YEAR"};
constexpr std::string_view kLengthAliases[] = {"LEN", "CHAR_LENGTH", "CHARACTER_LENGTH", "TEXTLEN"};
constexpr std::string_view kLowerAliases[] = {"LCASE"};
constexpr std::string_view kUpperAliases[] = {"UCASE"};
constexpr std::string_view kTypeofAliases[] = {"TOTYPENAME"};
constexpr std::string_view kStartsWithAliases[] = {"STARTSWITH"};
constexpr std::string_view kEndsWithAliases[] = {"ENDSWITH"};
constexpr std::string_view kIfAliases[] = {"IIF", "IFF"};
constexpr std::string_view kTryCastAliases[] = {"TRYCAST"};
constexpr std::string_view kSubstringAliases[] = {"SUBSTR"};
constexpr std::string_view kDatePartAliases[] = {"DATEPART"};
constexpr std::string_view kDateaddAliases[] = {"DATE_ADD", "TIMEADD", "TIMESTAMPADD"};
constexpr std::string_view kDatediffAliases[] = {"DATE_DIFF", "TIMEDIFF", "TIMESTAMPDIFF"};
constexpr std::string_view kCeilAliases[] = {"CEILING"};
constexpr std::string_view kToNumberAliases[] = {"TO_DECIMAL", "TO_NUMERIC"};
constexpr std::string_view kTryToNumberAliases[] = {"TRY_TO_DECIMAL", "TRY_TO_NUMERIC"};
constexpr std::string_view kTimestampFromPartsAliases[] = {"TIMESTAMPFROMPARTS"};
constexpr std::string_view kTimestampNtzFromPartsAliases[] = {"TIMESTAMPNTZFROMPARTS"};
constexpr std::string_view kTimestampLtzFromPartsAliases[] = {"TIMESTAMPLTZFROMPARTS"};
constexpr std::string_view kTimestampTzFromPartsAliases[] = {"TIMESTAMPTZFROMPARTS"};
constexpr std::string_view kDateFromPartsAliases[] = {"DATEFROMPARTS"};
constexpr std::string_view kTimeFromPartsAliases[] = {"TIMEFROMPARTS"};
constexpr std::string_view kConvertAliases[] = {"TRY_CONVERT"};

// Each row gives a canonical name, its aliases and its kind. Names must be unique among the rows,
// and so must aliases. canonical_specs() keeps pointers to these rows, which works because the
// array is never moved or destroyed before the program ends. For example, LEN leads to LENGTH
// through the aliases, and the LENGTH row then gives OneArg.
constexpr TypedFunctionSpec kTypedFunctionSpecs[] = {
    {"COUNT_IF", kCountIfAliases, K::Aggregate}, {"COUNT", {}, K::Aggregate},
    {"SUM", {}, K::Aggregate}, {"AVG", {}, K::Aggregate}, {"MIN", {}, K::Aggregate},
    {"MAX", {}, K::Aggregate}, {"ARRAY_AGG", {}, K::Aggregate},
    {"ARRAY_CONCAT_AGG", {}, K::Aggregate}, {"STDDEV", {}, K::Aggregate},
    {"STDDEV_POP", {}, K::Aggregate}, {"STDDEV_SAMP", {}, K::Aggregate},
    {"VARIANCE", {}, K::Aggregate}, {"VAR_POP", {}, K::Aggregate}, {"VAR_SAMP", {}, K::Aggregate},
    {"BOOL_AND", kBoolAndAliases, K::Aggregate}, {"BOOL_OR", kBoolOrAliases, K::Aggregate},
    {"MEDIAN", {}, K::Aggregate}, {"MODE", {}, K::Aggregate}, {"FIRST", {}, K::Aggregate},
    {"LAST", {}, K::Aggregate}, {"ANY_VALUE", {}, K::Aggregate},
    {"APPROX_DISTINCT", {}, K::Aggregate}, {"APPROX_COUNT_DISTINCT", {}, K::Aggregate},
    {"BIT_AND", {}, K::Aggregate}, {"BIT_OR", {}, K::Aggregate}, {"BIT_XOR", {}, K::Aggregate},
    {"STRING_AGG", {}, K::Aggregate}, {"GROUP_CONCAT", {}, K::Aggregate},
    {"LISTAGG", {}, K::Aggregate}, {"DAYOFWEEK", kDayofweekAliases, K::OneArg},
    {"DAYOFYEAR", kDayofyearAliases, K::OneArg}, {"DAYOFMONTH", kDayofmonthAliases, K::OneArg},
    {"WEEKOFYEAR", kWeekofyearAliases, K::OneArg}, {"LENGTH", kLengthAliases, K::OneArg},
    {"LOWER", kLowerAliases, K::OneArg}, {"UPPER", kUpperAliases, K::OneArg},
    {"TYPEOF", kTypeofAliases, K::OneArg}, {"SIN", {}, K::OneArg}, {"COS", {}, K::OneArg},
    {"TAN", {}, K::OneArg}, {"ASIN", {}, K::OneArg}, {"ACOS", {}, K::OneArg},
    {"ATAN", {}, K::OneArg}, {"RADIANS", {}, K::OneArg}, {"DEGREES", {}, K::OneArg},
    {"YEAR", {}, K::OneArg}, {"MONTH", {}, K::OneArg}, {"DAY", {}, K::OneArg},
    {"HOUR", {}, K::OneArg}, {"MINUTE", {}, K::OneArg}, {"SECOND", {}, K::OneArg},
    {"DAYOFWEEK_ISO", {}, K::OneArg}, {"QUARTER", {}, K::OneArg}, {"EPOCH", {}, K::OneArg},
    {"EPOCH_MS", {}, K::OneArg}, {"ARRAY_LENGTH", {}, K::OneArg}, {"ARRAY_SIZE", {}, K::OneArg},
    {"CARDINALITY", {}, K::OneArg}, {"ARRAY_REVERSE", {}, K::OneArg},
    {"ARRAY_DISTINCT", {}, K::OneArg}, {"ARRAY_COMPACT", {}, K::OneArg}, {"EXPLODE", {}, K::OneArg},
    {"EXPLODE_OUTER", {}, K::OneArg}, {"MAP_FROM_ENTRIES", {}, K::OneArg},
    {"MAP_KEYS", {}, K::OneArg}, {"MAP_VALUES", {}, K::OneArg}, {"ABS", {}, K::OneArg},
    {"SQRT", {}, K::OneArg}, {"EXP", {}, K::OneArg}, {"LN", {}, K::OneArg},
    {"STARTS_WITH", kStartsWithAliases, K::TwoArgs}, {"ENDS_WITH", kEndsWithAliases, K::TwoArgs},
    {"ATAN2", {}, K::TwoArgs}, {"MAP_FROM_ARRAYS", {}, K::TwoArgs},
    {"MAP_CONTAINS_KEY", {}, K::TwoArgs}, {"ELEMENT_AT", {}, K::TwoArgs},
    {"CONTAINS", {}, K::TwoArgs}, {"MOD", {}, K::TwoArgs}, {"POW", {}, K::TwoArgs},
    {"ADD_MONTHS", {}, K::TwoArgs}, {"MONTHS_BETWEEN", {}, K::TwoArgs},
    {"NEXT_DAY", {}, K::TwoArgs}, {"ARRAY_CONTAINS", {}, K::TwoArgs},
    {"ARRAY_POSITION", {}, K::TwoArgs}, {"ARRAY_APPEND", {}, K::TwoArgs},
    {"ARRAY_PREPEND", {}, K::TwoArgs}, {"ARRAY_UNION", {}, K::TwoArgs},
    {"ARRAY_EXCEPT", {}, K::TwoArgs}, {"ARRAY_REMOVE", {}, K::TwoArgs},
    {"IF", kIfAliases, K::Conditional}, {"TRY_CAST", kTryCastAliases, K::TryCast},
    {"SUBSTRING", kSubstringAliases, K::Custom}, {"DATE_PART", kDatePartAliases, K::Custom},
    {"DATEADD", kDateaddAliases, K::Custom}, {"DATEDIFF", kDatediffAliases, K::Custom},
    {"CEIL", kCeilAliases, K::Custom}, {"TO_NUMBER", kToNumberAliases, K::Custom},
    {"TRY_TO_NUMBER", kTryToNumberAliases, K::Custom},
    {"TIMESTAMP_FROM_PARTS", kTimestampFromPartsAliases, K::Custom},
    {"TIMESTAMP_NTZ_FROM_PARTS", kTimestampNtzFromPartsAliases, K::Custom},
    {"TIMESTAMP_LTZ_FROM_PARTS", kTimestampLtzFromPartsAliases, K::Custom},
    {"TIMESTAMP_TZ_FROM_PARTS", kTimestampTzFromPartsAliases, K::Custom},
    {"DATE_FROM_PARTS", kDateFromPartsAliases, K::Custom},
    {"TIME_FROM_PARTS", kTimeFromPartsAliases, K::Custom}, {"RANDOM", {}, K::Custom},
    {"RAND", {}, K::Custom}, {"PI", {}, K::Custom}, {"LAST_DAY", {}, K::Custom},
    {"POSITION", {}, K::Custom}, {"STRPOS", {}, K::Custom}, {"LOCATE", {}, K::Custom},
    {"INSTR", {}, K::Custom}, {"NORMALIZE", {}, K::Custom}, {"INITCAP", {}, K::Custom},
    {"FLOOR", {}, K::Custom}, {"LOG", {}, K::Custom}, {"FLATTEN", {}, K::Custom},
    {"ARRAY_INTERSECT", {}, K::Custom}, {"CURRENT_SCHEMAS", {}, K::Custom},
    {"COALESCE", {}, K::Custom}, {"IFNULL", {}, K::Custom}, {"NVL", {}, K::Custom},
    {"NVL2", {}, K::Custom}, {"EXTRACT", {}, K::Custom}, {"STRUCT", {}, K::Custom},
    {"CHAR", {}, K::Custom}, {"CHR", {}, K::Custom}, {"RANGE_N", {}, K::Custom},
    {"XMLTABLE", {}, K::Custom}, {"XMLELEMENT", {}, K::Custom}, {"XMLATTRIBUTES", {}, K::Custom},
    {"XMLCOMMENT", {}, K::Custom}, {"XMLFOREST", {}, K::Custom}, {"XMLPARSE", {}, K::Custom},
    {"XMLSERIALIZE", {}, K::Custom}, {"XMLPI", {}, K::Custom}, {"XMLROOT", {}, K::Custom},
    {"XMLEXISTS", {}, K::Custom}, {"MATCH", {}, K::Custom}, {"TRANSFORM", {}, K::Custom},
    {"CONVERT", kConvertAliases, K::Custom}, {"TRIM", {}, K::Custom}, {"OVERLAY", {}, K::Custom},
    {"LIST", {}, K::Custom}, {"MAP", {}, K::Custom}, {"ARRAY", {}, K::Custom},
    {"ROW_NUMBER", {}, K::Custom}, {"RANK", {}, K::Custom}, {"DENSE_RANK", {}, K::Custom},
    {"PERCENT_RANK", {}, K::Custom}, {"CUME_DIST", {}, K::Custom}, {"NTILE", {}, K::Custom},
    {"LEAD", {}, K::Custom}, {"LAG", {}, K::Custom}, {"FIRST_VALUE", {}, K::Custom},
    {"LAST_VALUE", {}, K::Custom}, {"NTH_VALUE", {}, K::Custom}, {"JSON_EXTRACT", {}, K::Custom},
    {"JSON_EXTRACT_SCALAR", {}, K::Custom}, {"JSON_QUERY", {}, K::Custom},
    {"JSON_VALUE", {}, K::Custom}, {"JSON_ARRAY_LENGTH", {}, K::Custom},
    {"JSON_KEYS", {}, K::Custom}, {"JSON_TYPE", {}, K::Custom}, {"TO_JSON", {}, K::Custom},
    {"PARSE_JSON", {}, K::Custom}, {"JSON_OBJECT", {}, K::Custom}, {"JSON_ARRAY", {}, K::Custom},
    {"JSON_ARRAYAGG", {}, K::Custom}, {"JSON_OBJECTAGG", {}, K::Custom},
    {"JSON_TABLE", {}, K::Custom}, {"TRANSLATE", {}, K::Custom},
};

// Each text has one placeholder, which insert_unique fills with the repeated name.
constexpr std::string_view kDuplicateGroup = "duplicate typed dispatch group name '{}'";
constexpr std::string_view kDuplicateDispatch = "duplicate parser dispatch spec '{}'";
constexpr std::string_view kDuplicateCanonical = "duplicate canonical typed function spec '{}'";
constexpr std::string_view kDuplicateAlias = "duplicate typed function alias '{}'";

// A table of the registry: a few hundred names, built once and then only searched, several
// times for every call a parse reads. Open addressing on a hash of the name's length and its first and last bytes, each slot
// holding the hash beside its entry's place: the general hash map's hash and bucket walk cost
// several times the search itself. Absent names answer null, which end() also gives.
template <class V>
class NameMap {
 public:
  // The members carry the names of a standard map's pair, so lookups can read it->second. The key
  // is a view and its characters are not copied: they must outlive the map, as the string literals
  // in the tables do.
  struct Entry {
    std::string_view first;
    V second;
  };

  // As the general map's emplace: a name already there keeps its value.
  std::pair<Entry*, bool> emplace(std::string_view key, V value) {
    // Computed once and used by both the search and the placing.
    const std::uint32_t h = hash(key);
    // The entry belongs to this map, which is not const here, so casting the const away is
    // legitimate.
    if (const Entry* e = find(key, h)) return {const_cast<Entry*>(e), false};
    // Checked before inserting, which keeps at least half of the slots empty. With 64 slots the
    // 32nd name still fits, since 2 * 32 is not above 64, and the 33rd doubles the table to 128.
    // On an empty map 2 * 1 is above 0, so the first name allocates the slots.
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    entries_.push_back(Entry{key, std::move(value)});
    // After the push, size() is the new entry's index plus one, the form a slot stores; 0 stays
    // free to mean empty.
    place(h, static_cast<std::uint32_t>(entries_.size()));
    // This pointer leads into a vector, so the next emplace may invalidate it. Use it before
    // adding another name.
    return {&entries_.back(), true};
  }
  const Entry* find(std::string_view key) const { return find(key, hash(key)); }
  const Entry* end() const { return nullptr; }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // place in entries_ plus one; 0 for an empty slot
  };

  // The length and the first and last eight bytes (four, or three single bytes, of a shorter
  // name), mixed by multiplication: a byte at a time cost as much as the rest of the search
  // for the long names of ClickHouse's functions. Names that share all of these only share a
  // hash; they are told apart by the full comparison.
  static std::uint32_t hash(std::string_view key) {
    const char* p = key.data();
    const std::size_t n = key.size();
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // The two reads overlap for names shorter than 16 bytes, so each byte is covered without
    // reading outside the name: ROW_NUMBER gives ROW_NUMB and W_NUMBER. Copying with memcpy allows
    // any alignment. The machine's byte order changes the hash but not the answers, since hashes
    // are only compared within one process.
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      // The same overlap with four bytes, for lengths 4 to 7: COUNT gives COUN and OUNT.
      std::uint32_t x;
      std::uint32_t y;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      // First, middle and last byte, which for three bytes is the whole name and for two repeats
      // the second: PI gives P, I, I. Going through unsigned char keeps a byte above 127 from
      // being sign-extended over its neighbours. An empty name skips this branch, so its data
      // pointer is not read.
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      a = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
    }
    std::uint64_t h = (a ^ 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
    // Adding the length separates names whose bytes above come out equal: A, AA and AAA all give
    // the same value of a, and only n differs.
    h ^= (b + n) * 0x94D049BB133111EBu;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93u;
    // The slot index is taken from the low bits, so the high half is folded into them before the
    // cut to 32 bits.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  const Entry* find(std::string_view key, std::uint32_t h) const {
    // Without slots the mask would wrap around to the largest value and the first probe would read
    // outside the vector.
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    // Linear probing: start at the slot the hash names and step forward, wrapping from the last
    // slot to 0. With 64 slots the mask is 63, so slot 63 is followed by (63 + 1) & 63 = 0. The
    // loop ends because emplace keeps empty slots in the table, and the first one met proves the
    // name absent.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.entry == 0) return nullptr;
      // The stored hash filters out most neighbours without touching entries_. If the hash agrees
      // but the name differs, probing simply continues.
      if (s.hash == h) {
        const Entry& e = entries_[s.entry - 1];
        if (e.first == key) return &e;
      }
    }
  }
  // Takes the first empty slot on the path that find follows. It compares no names, so the caller
  // must know that the name is absent and that a slot is free.
  void place(std::uint32_t h, std::uint32_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = Slot{h, entry};
  }
  void grow() {
    // Sizes run 64, 128, 256 and so on. They must stay powers of two, because size minus one
    // serves as the bit mask. The assign wipes the old slots, so each entry is placed again under
    // the new mask; entries_ itself does not move, and the places stay valid.
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i)
      place(hash(entries_[i].first), static_cast<std::uint32_t>(i + 1));
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

// The tables are constant: a repeated key is a mistake in them, not in any input.
template <class V>
void insert_unique(NameMap<V>& map, std::string_view key, V value, std::string_view message) {
  // The second member is false when the name was already there. The maps are built on first use,
  // so a repeated name stops the program at the first lookup in that table, not at startup.
  if (!map.emplace(key, std::move(value)).second) {
    std::string text = fmt::format(fmt::runtime(message), key);
    std::fprintf(stderr, "internal error: %s\n", text.c_str());
    std::abort();
  }
}

// The static is initialized once, even if several threads arrive together, and then only read, so
// lookups need no lock. The other map builders below work the same way.
const NameMap<FunctionSpec>& name_classes() {
  static const NameMap<FunctionSpec> map = [] {
    NameMap<FunctionSpec> m;
    for (auto n : kNiladicNames) m.emplace(n, FunctionSpec{n, true, false});
    for (auto n : kAggregateNames) {
      // emplace keeps the entry of a name that the niladic loop has already added, so the
      // aggregate flag has to be set on it separately; a name in both lists ends up with both
      // flags. The pointer is used before the next emplace can move the entries.
      auto [it, inserted] = m.emplace(n, FunctionSpec{n, false, true});
      if (!inserted) it->second.aggregate = true;
    }
    return m;
  }();
  return map;
}

const NameMap<TypedDispatchGroup>& dispatch_groups() {
  static const NameMap<TypedDispatchGroup> map = [] {
    NameMap<TypedDispatchGroup> m;
    for (const auto& [n, g] : kTypedDispatchGroups) insert_unique(m, n, g, kDuplicateGroup);
    return m;
  }();
  return map;
}

// Flattens the lists of kParserDispatchSpecs into one map from name to behavior.
const NameMap<ParserDispatchBehavior>& dispatch_behaviors() {
  static const NameMap<ParserDispatchBehavior> map = [] {
    NameMap<ParserDispatchBehavior> m;
    for (const auto& [b, names] : kParserDispatchSpecs)
      for (auto n : names) insert_unique(m, n, b, kDuplicateDispatch);
    return m;
  }();
  return map;
}

const NameMap<const TypedFunctionSpec*>& canonical_specs() {
  static const NameMap<const TypedFunctionSpec*> map = [] {
    NameMap<const TypedFunctionSpec*> m;
    // Stores the row's address, not a copy; the reference in the loop matters, since a loop copy
    // would leave each pointer dangling.
    for (const auto& s : kTypedFunctionSpecs) insert_unique(m, s.name, &s, kDuplicateCanonical);
    return m;
  }();
  return map;
}

// Maps each alias to its canonical name, so TRYCAST gives TRY_CAST. Canonical names themselves are
// not keys here; canonical_names() adds them.
const NameMap<std::string_view>& aliases() {
  static const NameMap<std::string_view> map = [] {
    NameMap<std::string_view> m;
    for (const auto& s : kTypedFunctionSpecs)
      for (auto a : s.aliases) insert_unique(m, a, s.name, kDuplicateAlias);
    return m;
  }();
  return map;
}

// Each alias and each typed function's own name, to the function's name: what the alias map
// and then the typed-function map give, in one lookup.
const NameMap<std::string_view>& canonical_names() {
  static const NameMap<std::string_view> map = [] {
    // Copying the map is sound because its slots hold places in entries_, not addresses.
    NameMap<std::string_view> m = aliases();
    // Plain emplace, not insert_unique: if a spelling were both an alias and a typed function's
    // own name, the alias entry copied above would win, which keeps the alias step first.
    for (const auto& s : kTypedFunctionSpecs) m.emplace(s.name, s.name);
    return m;
  }();
  return map;
}

}  // namespace

bool is_aggregate_function(std::string_view name) {
  // function_spec compares exactly, so the name is folded first and "sum" finds SUM. The folded
  // text is needed only during the search: the result points into the map.
  auto spec = function_spec(tokens::unicode::to_upper(name));
  return spec != nullptr && spec->aggregate;
}

namespace {

// Per upper-case letter, the lengths of the niladic names whose letter at `at` (0: the first,
// 1: the last) it is (bit n set for length n).
constexpr std::array<std::uint32_t, 26> niladic_lengths_by_letter(int at) {
  std::array<std::uint32_t, 26> masks{};
  for (std::string_view n : kNiladicNames) {
    const char c = at == 0 ? n.front() : n.back();
    // Both mask arrays are constexpr, so reaching this throw is a compile error. It keeps the
    // letter index within 26 and the shift below the 32 bits of a mask.
    if (c < 'A' || c > 'Z' || n.size() >= 32) throw "niladic name shape";
    masks[static_cast<std::size_t>(c - 'A')] |= std::uint32_t{1} << n.size();
  }
  return masks;
}

// The last-letter masks: most column names that pass the first-letter test end in a letter no
// niladic name of their length ends in.
constexpr std::array<std::uint32_t, 26> kNiladicLengthsByLast = niladic_lengths_by_letter(1);

// Changes ASCII letters only and ignores the locale; other bytes, including those of UTF-8
// sequences, pass through as they are.
char ascii_upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

namespace detail {

// For N the mask is 8, just bit 3, because NOW is the only name that starts with that letter.
constexpr std::array<std::uint32_t, 26> kNiladicLengthsByFirst = niladic_lengths_by_letter(0);

// Ignores ASCII case, unlike function_spec. The word must not be empty, because of back(), and
// must be shorter than 32 characters, because of the shift. The masks only reject; a word that
// passes is still compared in full.
bool is_niladic_word_rest(std::string_view word) {
  const char last = ascii_upper_char(word.back());
  // The range test comes first because it guards the array index: a word ending in a digit or
  // underscore leaves here. The shift binds tighter than the &, so this reads the bit for the
  // word's length. "customer" has length 8 and ends in R, whose names have lengths 11 and 12, so
  // it is refused; "surname" passes, thanks to GETDATE, and fails in the loop below.
  if (last < 'A' || last > 'Z' ||
      (kNiladicLengthsByLast[static_cast<std::size_t>(last - 'A')] >> word.size() & 1u) == 0)
    return false;
  for (std::string_view n : kNiladicNames) {
    // Equal lengths keep word[i] in range in the comparison below.
    if (n.size() != word.size()) continue;
    std::size_t i = 0;
    while (i < n.size() && ascii_upper_char(word[i]) == n[i]) ++i;
    if (i == n.size()) return true;
  }
  return false;
}

}  // namespace detail

bool is_niladic_function(std::string_view name) {
  // A quick test that spares most words the map search. The answer itself comes from
  // function_spec, which does not fold case, so "now" is not accepted here while "NOW" is.
  if (!may_be_niladic_word(name)) return false;
  auto spec = function_spec(name);
  return spec != nullptr && spec->niladic;
}

// Expects an upper-case name and gives null for one in neither list. The pointer stays valid until
// the program ends, because the map is static and does not change once built.
const FunctionSpec* function_spec(std::string_view name) {
  const auto& m = name_classes();
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

// No value means that the name has no group, not that it is unknown: COUNT_IF has a typed spec and
// still gives nullopt.
std::optional<TypedDispatchGroup> typed_dispatch_group(std::string_view name) {
  const auto& m = dispatch_groups();
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Looks the spelling up as given, without resolving aliases: TO_DATE gives ExpressionList, and a
// name in none of the lists gives nullopt.
std::optional<ParserDispatchBehavior> parser_dispatch_behavior(std::string_view name) {
  const auto& m = dispatch_behaviors();
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Knows canonical names only. LEN gives null; passed through canonical_typed_function_name first,
// it becomes LENGTH and is found.
const TypedFunctionSpec* typed_function_spec(std::string_view name) {
  const auto& m = canonical_specs();
  auto it = m.find(name);
  // The map's value is already a pointer to the table row, so it is returned as it is, without
  // taking its address.
  return it == m.end() ? nullptr : it->second;
}

// SUBSTR and SUBSTRING both give SUBSTRING. An unknown name comes back unchanged, so the result
// alone does not tell whether it was found, and in that case the view still refers to the caller's
// characters. On a hit it refers to the constant tables.
std::string_view canonical_typed_function_name(std::string_view name) {
  const auto& m = canonical_names();
  auto it = m.find(name);
  return it == m.end() ? name : it->second;
}

// These three expose the constant arrays themselves, in written order and without building a map,
// so the spans stay valid for the whole run.
std::span<const std::string_view> niladic_names() { return kNiladicNames; }
std::span<const std::string_view> aggregate_names() { return kAggregateNames; }
std::span<const TypedFunctionSpec> typed_function_specs() { return kTypedFunctionSpecs; }

}  // namespace quilm_sql::function_registry
