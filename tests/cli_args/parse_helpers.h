// Runs the pure command-line parse with a fixed environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tovek/cli/cli.h"

namespace tovek::cli::testing {

struct Outcome {
  std::optional<Cli> cli;
  ParseExit exit;  // meaningful when `cli` is empty
};

inline Outcome run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto r = parse_command_line(args, lookup);
  Outcome out;
  if (r) out.cli = std::move(*r);
  else out.exit = std::move(r).error();
  return out;
}

}  // namespace tovek::cli::testing
