/*
 * Turns a compile-time list of upper-case SQL words into a hash map from word to token kind. The
 * list is constant data, `build_keyword_table` copies it into a fresh map, and `keyword_table`
 * keeps one such map for shared reading. Several spellings may lead to one kind: MINUS gives the
 * same kind as EXCEPT, and REGEXP the same as RLIKE, so the kind alone does not tell which word
 * was written. Hashing and comparison are by exact bytes, so a lookup of "select" misses where
 * "SELECT" hits, and text must be upper-cased before it is searched for. A word that is absent
 * simply has no entry.
 */
#include "quilm_sql/tokens/keywords.h"

#include <utility>

namespace quilm_sql::tokens {

namespace {

using T = TokenType;

// Insertion order is kept so that a later entry would win, as in a plain map fill.
constexpr std::pair<std::string_view, TokenType> kKeywords[] = {
    {"SELECT", T::Select}, {"FROM", T::From}, {"WHERE", T::Where}, {"AND", T::And}, {"OR", T::Or},
    {"NOT", T::Not}, {"AS", T::As}, {"ON", T::On}, {"JOIN", T::Join}, {"LEFT", T::Left},
    {"RIGHT", T::Right}, {"INNER", T::Inner}, {"OUTER", T::Outer}, {"OUTPUT", T::Output},
    {"FULL", T::Full}, {"CROSS", T::Cross}, {"SEMI", T::Semi}, {"ANTI", T::Anti},
    {"STRAIGHT_JOIN", T::StraightJoin}, {"UNION", T::Union}, {"EXCEPT", T::Except},
    {"MINUS", T::Except}, {"INTERSECT", T::Intersect}, {"GROUP", T::Group}, {"CUBE", T::Cube},
    {"ROLLUP", T::Rollup}, {"WITHIN", T::Within}, {"ORDER", T::Order}, {"BY", T::By},
    {"HAVING", T::Having}, {"LIMIT", T::Limit}, {"OFFSET", T::Offset},
    {"ORDINALITY", T::Ordinality}, {"FETCH", T::Fetch}, {"FIRST", T::First}, {"NEXT", T::Next},
    {"ONLY", T::Only}, {"KEEP", T::Keep}, {"IGNORE", T::Ignore}, {"INPUT", T::Input},
    {"CASE", T::Case}, {"WHEN", T::When}, {"THEN", T::Then}, {"ELSE", T::Else}, {"END", T::End},
    {"ENDIF", T::End}, {"NULL", T::Null}, {"TRUE", T::True}, {"FALSE", T::False}, {"IS", T::Is},
    {"IN", T::In}, {"BETWEEN", T::Between}, {"OVERLAPS", T::Overlaps}, {"LIKE", T::Like},
    {"ILIKE", T::ILike}, {"RLIKE", T::RLike}, {"REGEXP", T::RLike}, {"ESCAPE", T::Escape},
    {"EXISTS", T::Exists}, {"DISTINCT", T::Distinct}, {"ALL", T::All}, {"WITH", T::With},
    {"CREATE", T::Create}, {"DROP", T::Drop}, {"ALTER", T::Alter}, {"TRUNCATE", T::Truncate},
    {"TABLE", T::Table}, {"VIEW", T::View}, {"INDEX", T::Index}, {"COLUMN", T::Column},
    {"CONSTRAINT", T::Constraint}, {"ADD", T::Add}, {"CASCADE", T::Cascade},
    {"RESTRICT", T::Restrict}, {"RENAME", T::Rename}, {"TEMPORARY", T::Temporary},
    {"TEMP", T::Temporary}, {"UNIQUE", T::Unique}, {"PRIMARY", T::PrimaryKey},
    {"FOREIGN", T::ForeignKey}, {"KEY", T::Key}, {"KILL", T::Kill}, {"REFERENCES", T::References},
    {"DEFAULT", T::Default}, {"DECLARE", T::Declare}, {"AUTO_INCREMENT", T::AutoIncrement},
    {"AUTOINCREMENT", T::AutoIncrement}, {"MATERIALIZED", T::Materialized}, {"REPLACE", T::Replace},
    {"TO", T::To}, {"INSERT", T::Insert}, {"OVERWRITE", T::Overwrite}, {"UPDATE", T::Update},
    {"USE", T::Use}, {"WAREHOUSE", T::Warehouse}, {"GLOB", T::Glob}, {"DELETE", T::Delete},
    {"MERGE", T::Merge}, {"CACHE", T::Cache}, {"UNCACHE", T::Uncache}, {"REFRESH", T::Refresh},
    {"GRANT", T::Grant}, {"REVOKE", T::Revoke}, {"COMMENT", T::Comment}, {"COLLATE", T::Collate},
    {"INTO", T::Into}, {"VALUES", T::Values}, {"SET", T::Set}, {"SETTINGS", T::Settings},
    {"SEPARATOR", T::Separator}, {"ASC", T::Asc}, {"DESC", T::Desc}, {"NULLS", T::Nulls},
    {"RESPECT", T::Respect}, {"LAST", T::Last}, {"IF", T::If}, {"CAST", T::Cast},
    {"TRY_CAST", T::TryCast}, {"SAFE_CAST", T::SafeCast}, {"OVER", T::Over},
    {"PARTITION", T::Partition}, {"PLACING", T::Placing}, {"WINDOW", T::Window}, {"ROWS", T::Rows},
    {"RANGE", T::Range}, {"FILTER", T::Filter}, {"NATURAL", T::Natural}, {"USING", T::Using},
    {"UNBOUNDED", T::Unbounded}, {"PRECEDING", T::Preceding}, {"FOLLOWING", T::Following},
    {"CURRENT", T::Current}, {"ROW", T::Row}, {"GROUPS", T::Groups}, {"RECURSIVE", T::Recursive},
    {"BOTH", T::Both}, {"LEADING", T::Leading}, {"TRAILING", T::Trailing},
    {"INTERVAL", T::Interval}, {"TOP", T::Top}, {"QUALIFY", T::Qualify}, {"SAMPLE", T::Sample},
    {"TABLESAMPLE", T::TableSample}, {"BERNOULLI", T::Bernoulli}, {"SYSTEM", T::System},
    {"BLOCK", T::Block}, {"TIES", T::Ties}, {"LATERAL", T::Lateral}, {"LAMBDA", T::Lambda},
    {"APPLY", T::Apply}, {"CONNECT", T::Connect}, {"CLUSTER", T::Cluster},
    {"DISTRIBUTE", T::Distribute}, {"SORT", T::Sort}, {"PIVOT", T::Pivot},
    {"PREWHERE", T::Prewhere}, {"UNPIVOT", T::Unpivot}, {"FOR", T::For}, {"ANY", T::Any},
    {"SOME", T::Some}, {"ASOF", T::AsOf}, {"PERCENT", T::Percent}, {"EXCLUDE", T::Exclude},
    {"NO", T::No}, {"OTHERS", T::Others}, {"OPERATOR", T::Operator}, {"SCHEMA", T::Schema},
    {"NAMESPACE", T::Namespace}, {"DATABASE", T::Database}, {"FUNCTION", T::Function},
    {"PROCEDURE", T::Procedure}, {"PROC", T::Procedure}, {"SEQUENCE", T::Sequence},
    {"TRIGGER", T::Trigger}, {"TYPE", T::Type}, {"DOMAIN", T::Domain}, {"RETURNS", T::Returns},
    {"RETURNING", T::Returning}, {"LANGUAGE", T::Language}, {"ROLLBACK", T::Rollback},
    {"COMMIT", T::Commit}, {"BEGIN", T::Begin}, {"DESCRIBE", T::Describe}, {"PREPARE", T::Prepare},
    {"PRESERVE", T::Preserve}, {"TRANSACTION", T::Transaction}, {"SAVEPOINT", T::Savepoint},
    {"BODY", T::Body}, {"INCREMENT", T::Increment}, {"MINVALUE", T::Minvalue},
    {"MAXVALUE", T::Maxvalue}, {"CYCLE", T::Cycle}, {"NOCYCLE", T::NoCycle}, {"PRIOR", T::Prior},
    {"MATCH", T::Match}, {"MATCH_RECOGNIZE", T::MatchRecognize}, {"MEASURES", T::Measures},
    {"PATTERN", T::Pattern}, {"DEFINE", T::Define}, {"RUNNING", T::Running}, {"FINAL", T::Final},
    {"OWNED", T::Owned}, {"AFTER", T::After}, {"BEFORE", T::Before}, {"INSTEAD", T::Instead},
    {"EACH", T::Each}, {"STATEMENT", T::Statement}, {"REFERENCING", T::Referencing},
    {"OLD", T::Old}, {"NEW", T::New}, {"OF", T::Of}, {"CHECK", T::Check}, {"START", T::Start},
    {"ENUM", T::Enum}, {"AUTHORIZATION", T::Authorization}, {"RESTART", T::Restart},
    {"DATE", T::Date}, {"TIME", T::Time}, {"TIMESTAMP", T::Timestamp}, {"DATETIME", T::DateTime},
    {"GENERATED", T::Generated}, {"IDENTITY", T::Identity}, {"ALWAYS", T::Always},
    {"LOAD", T::Load}, {"LOCAL", T::Local}, {"INPATH", T::Inpath}, {"INPUTFORMAT", T::InputFormat},
    {"SERDE", T::Serde}, {"SERDEPROPERTIES", T::SerdeProperties}, {"FORMAT", T::Format},
    {"PRAGMA", T::Pragma}, {"SHOW", T::Show}, {"SIBLINGS", T::Siblings}, {"COPY", T::Copy},
    {"PUT", T::Put}, {"GET", T::Get}, {"EXEC", T::Execute}, {"EXECUTE", T::Execute},
    {"ISNULL", T::IsNull}, {"NOTNULL", T::NotNull},
};

}  // namespace

// Each call runs the whole fill again and hands the caller a map of its own. Entries added to or
// removed from that map do not reach the one behind `keyword_table`, so this is the function to
// use for a table that will be changed, and the other for plain lookups.
KeywordMap build_keyword_table() {
  KeywordMap map;
  // Sizes the buckets before the fill, so that no rehash happens while the list holds at most 300
  // distinct words. A longer list would still load correctly and only pay for the regrowth.
  map.reserve(300);
  // The map owns its keys, so each view is copied into a `std::string`; the conversion has to be
  // spelled out because a view does not convert implicitly. `insert_or_assign` is what lets a
  // repeated word take its last kind: with `insert` or `emplace` the first entry would stay and
  // the later one would be dropped silently.
  for (const auto& [key, kind] : kKeywords) map.insert_or_assign(std::string(key), kind);
  return map;
}

// The reference stays valid until static objects are destroyed at program exit, so callers may
// hold on to it or to entries found through it, but destructors of other static objects should not
// rely on it.
const KeywordMap& keyword_table() {
  // Initialisation of a local static is thread-safe: threads that arrive during the first call
  // wait for the fill to finish. It can also be reached from another file's static initialisers,
  // since the source list is `constexpr` and needs no start-up code. If the fill throws, for
  // instance when memory runs out, the table counts as not built and the next call tries again.
  static const KeywordMap table = build_keyword_table();
  return table;
}

}  // namespace quilm_sql::tokens
