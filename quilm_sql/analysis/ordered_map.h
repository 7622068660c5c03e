// A map from text keys that iterates in insertion order. The schema's namespaces, a scope's
// sources and the USING map are read in order by the passes that walk them, and that order
// reaches the output; a hash order would make it differ from run to run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quilm_sql::analysis {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Inserts or replaces; a replaced entry keeps its place in the order.
  V& insert_or_assign(std::string key, V value) {
    if (V* at = find(key)) {
      *at = std::move(value);
      return *at;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty()) {
      index_.emplace(entries_.back().first, entries_.size() - 1);
    } else if (entries_.size() > kScanned) {
      for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }
    return entries_.back().second;
  }

  V* find(std::string_view key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  const V* find(std::string_view key) const {
    if (index_.empty()) {
      for (const Entry& e : entries_)
        if (e.first == key) return &e.second;
      return nullptr;
    }
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

 private:
  // Looked up by any text without making a string of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  // Most maps hold a few entries (the columns of one table, the sources of one query), which a
  // scan finds sooner than a hash: the index is made only past this many.
  static constexpr std::size_t kScanned = 8;
  std::vector<Entry> entries_;
  // Empty while the map holds no more than kScanned entries; then it indexes every entry.
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

}  // namespace quilm_sql::analysis
