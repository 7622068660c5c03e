// Short builders of the ref() calls the extraction tests expect: R for a model name alone, P
// with a package, V with a version.
#pragma once

#include <string>
#include <utility>

#include "tovek_core/extract/records.h"

namespace tovek_core::extract {

inline RefCall R(std::string name) { return RefCall{std::nullopt, std::move(name), std::nullopt}; }
inline RefCall RV(std::string name, std::string v) { return RefCall{std::nullopt, std::move(name), v}; }
inline RefCall RP(std::string pkg, std::string name) { return RefCall{pkg, std::move(name), std::nullopt}; }
inline RefCall RPV(std::string pkg, std::string name, std::string v) { return RefCall{pkg, name, v}; }

}  // namespace tovek_core::extract
