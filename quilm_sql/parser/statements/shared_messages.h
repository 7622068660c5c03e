// Error texts of the readers that the statement families share.
#pragma once

#include <string_view>

namespace quilm_sql::parser::messages {

inline constexpr std::string_view kExpectedStringGot = "Expected string, got {}";
inline constexpr std::string_view kMustBeNonNegativeInteger = "{} must be a non-negative integer";
inline constexpr std::string_view kMustBeNonNegative = "{} must be non-negative";
inline constexpr std::string_view kMustBeBetween = "{} must be between {} and {}";
inline constexpr std::string_view kExpectedClusterName = "Expected cluster name after ON CLUSTER";

}  // namespace quilm_sql::parser::messages
