// A map from text keys that iterates in insertion order. The schema's namespaces, a scope's
// sources and the USING map are read in order by the passes that walk them, and that order
// reaches the output; a hash order would make it differ from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quilm_sql::analysis {

// Whether two names are the same, for scans over short lists of names: names of another length,
// or of another first letter, are passed without a comparison.
inline bool same_listed_name(std::string_view a, std::string_view b) noexcept {
  const std::size_t size = a.size();
  return b.size() == size &&
         (size == 0 || (a[0] == b[0] && std::memcmp(a.data(), b.data(), size) == 0));
}

// `Key` is std::string, or std::string_view for a map whose keys live in texts that outlive it.
template <class V, class Key = std::string>
class OrderedMap {
 public:
  using Entry = std::pair<Key, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Inserts or replaces; a replaced entry keeps its place in the order. The key and the value
  // are moved (or copied) straight into their place, and the key only when it is new.
  template <class K>
  V& insert_or_assign(K&& key, V&& value) {
    return put(std::forward<K>(key), std::move(value));
  }
  template <class K>
  V& insert_or_assign(K&& key, const V& value) {
    return put(std::forward<K>(key), value);
  }

  V* find(std::string_view key) { return const_cast<V*>(std::as_const(*this).find(key)); }
  const V* find(std::string_view key) const {
    return find(key, slots_.empty() ? 0 : hash_of(key));
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The place of the key's entry in the order, npos where the key is absent. A map of a few
  // entries (nearly every one) is scanned where it is asked.
  std::size_t position(std::string_view key) const {
    if (slots_.empty()) return scanned_position(key);
    return position(key, hash_of(key));
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void clear() noexcept {
    entries_.clear();
    slots_.clear();
  }

  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

 private:
  template <class K, class Value>
  V& put(K&& key, Value&& value) {
    const std::string_view view(key);
    const std::size_t hash = slots_.empty() ? 0 : hash_of(view);
    if (V* at = find(view, hash)) {
      *at = std::forward<Value>(value);
      return *at;
    }
    entries_.emplace_back(std::forward<K>(key), std::forward<Value>(value));
    if (!slots_.empty()) {
      if ((entries_.size() + 1) * 2 > slots_.size()) {
        rebuild_index(slots_.size() * 2);
      } else {
        place(hash, entries_.size() - 1);
      }
    } else if (entries_.size() > kScanned) {
      rebuild_index(kFirstSlots);
    }
    return entries_.back().second;
  }
  V* find(std::string_view key, std::size_t hash) {
    return const_cast<V*>(std::as_const(*this).find(key, hash));
  }
  const V* find(std::string_view key, std::size_t hash) const {
    const std::size_t at = position(key, hash);
    return at == npos ? nullptr : &entries_[at].second;
  }
  std::size_t scanned_position(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (same_listed_name(entries_[i].first, key)) return i;
    return npos;
  }
  std::size_t position(std::string_view key, std::size_t hash) const {
    if (slots_.empty()) return scanned_position(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return npos;
      if (entries_[slot - 1].first == key) return slot - 1;
    }
  }
  static std::size_t hash_of(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }
  // Puts the entry at `index` in the first free slot from its hash on.
  void place(std::size_t hash, std::size_t index) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(index + 1);
  }
  void rebuild_index(std::size_t count) {
    slots_.assign(count, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(hash_of(entries_[i].first), i);
  }

  // Most maps hold a few entries (the columns of one table, the sources of one query), which a
  // scan finds sooner than a hash: the index is made only past this many.
  static constexpr std::size_t kScanned = 8;
  static constexpr std::size_t kFirstSlots = 32;
  std::vector<Entry> entries_;
  // Empty while the map holds no more than kScanned entries; then an open-addressed table of
  // every entry, its position plus one (0 is a free slot), kept at most half full. It holds
  // positions rather than copies of the keys: an entry's key is stored once, in the order.
  std::vector<std::uint32_t> slots_;
};

}  // namespace quilm_sql::analysis
