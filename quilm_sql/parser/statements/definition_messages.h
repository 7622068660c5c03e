// Fixed error texts of the definition statements (CREATE, DROP, ALTER and their objects).
#pragma once

#include <string_view>

namespace quilm_sql::parser::messages {

// Holds the fixed error texts for the definition statements as compile-time string views, so
// nothing is built or allocated until an error is reported. Each view points at a string literal,
// which lives as long as the program, so a view can be passed on freely. Four texts carry one {}
// slot in the style of the fmt library and need exactly one argument, while the rest are complete
// as they stand. The wording lists the keywords accepted at a given point, so a reader that learns
// a new keyword needs its text changed here too.
inline constexpr std::string_view kExpectedDropObject =
    "Expected TABLE, VIEW, INDEX, SCHEMA, DATABASE, FUNCTION, PROCEDURE, SEQUENCE, TRIGGER, TYPE, "
    "or NAMESPACE after DROP, got {}";
inline constexpr std::string_view kExpectedTblpropertiesAfterUnset =
    "Expected TBLPROPERTIES after UNSET";
// The choice made first within ALTER COLUMN. The two texts below cover the second choice, after
// DROP and after SET, where the accepted words differ: VISIBLE and INVISIBLE go with SET alone.
inline constexpr std::string_view kAlterColumnExpectedSetDropType =
    "Expected SET, DROP, or TYPE in ALTER COLUMN";
inline constexpr std::string_view kAlterColumnAfterDrop = "Expected NOT NULL or DEFAULT after DROP";
inline constexpr std::string_view kAlterColumnAfterSet =
    "Expected NOT NULL, DEFAULT, VISIBLE, or INVISIBLE after SET";
// The slot takes the rejected text, so an argument of 12x gives "Invalid integer: 12x".
inline constexpr std::string_view kInvalidInteger = "Invalid integer: {}";
inline constexpr std::string_view kAlterTableExpectedAction =
    "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, got {}";
inline constexpr std::string_view kExpectedPartitionAfterReplace =
    "Expected PARTITION after REPLACE in ALTER TABLE";
// SORTKEY alone allows AUTO, NONE or a column list. After COMPOUND the choice narrows, so the two
// COMPOUND texts further down name just SORTKEY and then the columns.
inline constexpr std::string_view kSortkeyExpected = "Expected AUTO, NONE, or (columns) after SORTKEY";
inline constexpr std::string_view kAlterIndexVisibility =
    "Expected VISIBLE or INVISIBLE after ALTER INDEX name";
inline constexpr std::string_view kSortkeyAfterCompound = "Expected SORTKEY after COMPOUND";
inline constexpr std::string_view kColumnsAfterCompoundSortkey =
    "Expected (columns) after COMPOUND SORTKEY";
inline constexpr std::string_view kDiststyleExpected = "Expected ALL, EVEN, AUTO, or KEY after DISTSTYLE";
inline constexpr std::string_view kDistkeyAfterDiststyleKey = "Expected DISTKEY after DISTSTYLE KEY";
inline constexpr std::string_view kRenameExpected = "Expected COLUMN or TO after RENAME";
inline constexpr std::string_view kMethodAfterAccess = "Expected METHOD after ACCESS";
inline constexpr std::string_view kCreateTypeAfterAs =
    "Expected ENUM, composite type definition, or RANGE after AS";
inline constexpr std::string_view kCreateTaskExpectedAs = "Expected AS keyword in CREATE TASK";
inline constexpr std::string_view kExpectedGtAfterTableColumns =
    "Expected > after TABLE column definitions";
inline constexpr std::string_view kExpectedEqOrToAfterSetKey = "Expected = or TO after SET key";
inline constexpr std::string_view kExpectedCurrentAfterFrom =
    "Expected CURRENT after FROM in SET option";
inline constexpr std::string_view kExpectedTriggerBody = "Expected EXECUTE or BEGIN in trigger body";
inline constexpr std::string_view kExpectedSplit = "Expected SPLIT";
inline constexpr std::string_view kSplitExpectedBetweenOrBy = "Expected BETWEEN or BY in SPLIT TABLE";
inline constexpr std::string_view kSplitExpectedRegions = "Expected REGIONS in SPLIT TABLE";
// The slot comes first here and takes the name of the option, since the same sentence serves more
// than one option name.
inline constexpr std::string_view kTidbOnOff = "{} must be ON or OFF";
inline constexpr std::string_view kTidbTtlInterval = "Expected INTERVAL in TiDB TTL option";
inline constexpr std::string_view kTidbOneAlterOption =
    "Only one TiDB executable ALTER option is allowed per action";
inline constexpr std::string_view kTidbTtlAfterRemove = "Expected TTL after REMOVE";
inline constexpr std::string_view kTidbUnsupportedAlterOption =
    "Unsupported TiDB ALTER option in executable comment";
inline constexpr std::string_view kTidbForceAutoRandomBase =
    "FORCE is only supported with AUTO_RANDOM_BASE in TiDB";
inline constexpr std::string_view kTidbTokensAfterAlterOption =
    "Unexpected tokens in TiDB executable ALTER option";
inline constexpr std::string_view kTidbOptionAfterForce = "Expected a TiDB table option after FORCE";

}  // namespace quilm_sql::parser::messages
