// Value lists of the collapse, group-by and direction options, with their help texts.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovek_core {

// How a command uses its cache file (the extraction cache or the manifest graph cache).
enum class CacheUse {
  Off,      // no cache file is read or written
  Refresh,  // the cache file is not read, and is rewritten
  Use,
};

enum class CollapseMode { Endpoints, Focal };
enum class GroupBy { NodeType, Directory };
enum class Direction { Lr, Tb };

template <class E>
struct OptionValue {
  E value;
  std::string_view text;  // what the command line accepts
  std::string_view help;
};

inline constexpr std::array<OptionValue<CollapseMode>, 2> kCollapseModeValues{{
    {CollapseMode::Endpoints, "endpoints",
     "Keep topological endpoints (in-degree=0 or out-degree=0) and focus models"},
    {CollapseMode::Focal, "focal",
     "Keep only source/exposure nodes and focus models (ignores BFS window boundaries)"},
}};

inline constexpr std::array<OptionValue<GroupBy>, 2> kGroupByValues{{
    {GroupBy::NodeType, "node-type", "Group nodes by node type (source, model, test, etc.)"},
    {GroupBy::Directory, "directory", "Group nodes by their file directory"},
}};

inline constexpr std::array<OptionValue<Direction>, 2> kDirectionValues{{
    {Direction::Lr, "lr", "Left to right (default)"},
    {Direction::Tb, "tb", "Top to bottom"},
}};

// "LR" / "TB", as DOT's rankdir and Mermaid's flowchart line write it.
constexpr std::string_view direction_display(Direction d) {
  return d == Direction::Lr ? "LR" : "TB";
}

template <class E, std::size_t N>
std::optional<E> parse_option_value(const std::array<OptionValue<E>, N>& table,
                                    std::string_view text) {
  for (const auto& v : table)
    if (v.text == text) return v.value;
  return std::nullopt;
}

template <class E, std::size_t N>
std::string_view option_value_text(const std::array<OptionValue<E>, N>& table, E value) {
  for (const auto& v : table)
    if (v.value == value) return v.text;
  return {};
}

}  // namespace tovek_core
