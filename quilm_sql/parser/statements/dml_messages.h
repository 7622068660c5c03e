// Error texts of the INSERT, UPDATE and DELETE readers.
#pragma once

#include <string_view>

namespace quilm_sql::parser::messages {

// Holds the fixed error texts for the INSERT, UPDATE and DELETE readers; none has a {} slot, so
// each is complete as it stands.
inline constexpr std::string_view kExpectedInsertOrAction =
    "Expected ABORT, FAIL, IGNORE, REPLACE, or ROLLBACK after INSERT OR";
inline constexpr std::string_view kExpectedInsertSetAssignment =
    "Expected column assignment in INSERT ... SET";
inline constexpr std::string_view kExpectedConflictOrDuplicate =
    "Expected CONFLICT or DUPLICATE after ON";
// ON CONFLICT is reported in steps: first the word after ON, then DO, then the action after DO.
inline constexpr std::string_view kExpectedDoAfterOnConflict = "Expected DO after ON CONFLICT";
inline constexpr std::string_view kExpectedNothingOrUpdate = "Expected NOTHING or UPDATE after DO";

}  // namespace quilm_sql::parser::messages
