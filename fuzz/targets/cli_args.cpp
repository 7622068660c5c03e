// The command line: the input split at NUL bytes into arguments; an argument of the form
// `@NAME=value` sets the environment variable NAME seen by the parser instead.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovek/cli/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::map<std::string, std::string, std::less<>> env;
  while (!input.empty()) {
    size_t end = input.find('\0');
    std::string_view arg = input.substr(0, end);
    size_t eq = arg.find('=');
    if (arg.size() > 1 && arg[0] == '@' && eq != std::string_view::npos)
      env[std::string(arg.substr(1, eq - 1))] = std::string(arg.substr(eq + 1));
    else
      args.emplace_back(arg);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  tovek::cli::EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  (void)tovek::cli::parse_command_line(args, lookup);
  return 0;
}
