// The name trie.
#include <gtest/gtest.h>

#include "quilm_sql/trie.h"

namespace sql_tokens_test {
namespace {

using quilm_sql::trie::Trie;
using quilm_sql::trie::TrieMatch;

// Checks the three answers of a trie lookup: Complete with a value pointer for an inserted key,
// Prefix with a null value for text that ends inside a longer key, and Absent for the rest.
TEST(Trie, CompletePrefixAndAbsent) {
  Trie t;
  t.insert("a.b.c");
  EXPECT_EQ(t.lookup("a.b.c").match, TrieMatch::Complete);
  EXPECT_NE(t.lookup("a.b.c").value, nullptr);
  EXPECT_EQ(t.lookup("a.b").match, TrieMatch::Prefix);
  EXPECT_EQ(t.lookup("a.b").value, nullptr);
  EXPECT_EQ(t.lookup("a").match, TrieMatch::Prefix);
  for (auto k : {"a.b.c.d", "b", "a.x"}) EXPECT_EQ(t.lookup(k).match, TrieMatch::Absent) << k;
}

TEST(Trie, KeysThatArePrefixesOfOthers) {
  Trie t;
  t.insert("ab");
  t.insert("abc");
  // Inserting a key again must neither unmark it nor cut off the longer "abc" below it.
  t.insert("ab");
  EXPECT_EQ(t.lookup("ab").match, TrieMatch::Complete);
  EXPECT_EQ(t.lookup("abc").match, TrieMatch::Complete);
  EXPECT_EQ(t.lookup("a").match, TrieMatch::Prefix);
}

TEST(Trie, EmptyKeyIsAlwaysAbsent) {
  Trie t;
  EXPECT_EQ(t.lookup("").match, TrieMatch::Absent);
  // Even after this insert the empty key is not found.
  t.insert("");
  EXPECT_EQ(t.lookup("").match, TrieMatch::Absent);
  EXPECT_EQ(t.lookup("x").match, TrieMatch::Absent);
}

TEST(Trie, WalksCharactersNotBytes) {
  Trie t;
  t.insert("é");
  EXPECT_EQ(t.lookup("é").match, TrieMatch::Complete);
  // This is the first of the two bytes of "é"; a trie keyed on bytes would answer Prefix.
  EXPECT_EQ(t.lookup("\xc3").match, TrieMatch::Absent);
}

TEST(Trie, StoresValues) {
  quilm_sql::trie::BasicTrie<int> t;
  t.insert("db.t", 7);
  auto r = t.lookup("db.t");
  ASSERT_EQ(r.match, TrieMatch::Complete);
  EXPECT_EQ(*r.value, 7);
}

TEST(Trie, VeryLongKeysNeedNoDeepRecursion) {
  Trie t;
  // Insertion, lookup and the trie's destruction must all cope with a path a million characters
  // long.
  std::string key(1'000'000, 'k');
  t.insert(key);
  EXPECT_EQ(t.lookup(key).match, TrieMatch::Complete);
  key.pop_back();
  EXPECT_EQ(t.lookup(key).match, TrieMatch::Prefix);
}

}  // namespace
}  // namespace sql_tokens_test
