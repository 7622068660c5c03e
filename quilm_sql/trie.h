// A character trie over texts: tells whether a name is a complete key, only the beginning of
// one, or neither. The schema keeps its table paths in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quilm_sql::trie {

enum class TrieMatch : std::uint8_t { Absent, Prefix, Complete };

template <class V>
struct TrieLookup {
  TrieMatch match = TrieMatch::Absent;
  const V* value = nullptr;  // present only with Complete
};

namespace detail {
// Decodes the character at text[i] and moves i past it; invalid bytes read as U+FFFD.
char32_t next_char(std::string_view text, std::size_t& i);
}  // namespace detail

// Keys are walked character by character (Unicode scalar values), not byte by byte. Nodes live
// in one flat list, so neither lookups nor destruction recurse however long a key is.
template <class V>
class BasicTrie {
 public:
  BasicTrie() : nodes_(1) {}

  void insert(std::string_view key, V value = V{}) {
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < key.size();) {
      char32_t c = detail::next_char(key, i);
      auto it = nodes_[at].children.find(c);
      if (it != nodes_[at].children.end()) {
        at = it->second;
      } else {
        auto next = static_cast<std::uint32_t>(nodes_.size());
        nodes_[at].children.emplace(c, next);
        nodes_.emplace_back();
        at = next;
      }
    }
    nodes_[at].value = std::move(value);
  }

  // The empty key is always Absent, even after the empty key was inserted.
  TrieLookup<V> lookup(std::string_view key) const {
    if (key.empty()) return {};
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < key.size();) {
      char32_t c = detail::next_char(key, i);
      const auto& children = nodes_[at].children;
      auto it = children.find(c);
      if (it == children.end()) return {};
      at = it->second;
    }
    const auto& node = nodes_[at];
    if (node.value) return {TrieMatch::Complete, &*node.value};
    return {TrieMatch::Prefix, nullptr};
  }

 private:
  struct Node {
    std::unordered_map<char32_t, std::uint32_t> children;
    std::optional<V> value;
  };
  std::vector<Node> nodes_;
};

// The schema's trie stores no data with its keys: the value only marks where a key ends.
using Trie = BasicTrie<std::monostate>;

}  // namespace quilm_sql::trie
