// The command memo's tables by name: every key put in is found with its own entry, however far
// the table grew past what it was made for, and a key never put in is not found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovek_core/column_lineage/command_memo.h"

namespace cl = tovek_core::column_lineage;

TEST(ViewTable, FindsEachKeyItWasGivenAndNoOther) {
  struct Case {
    std::size_t keys;
    std::size_t reserved;
  };
  // Empty, one key, made to fit, and grown many times over from nothing or from too little.
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 0}, {1000, 1000}, {5000, 0}, {3000, 10}}) {
    std::vector<std::string> names;
    // Keys alike but for a suffix, and a prefix of another, as ids and their parts are.
    for (std::size_t i = 0; i < c.keys; ++i) names.push_back("model.shop.m" + std::to_string(i));
    cl::ViewTable<std::size_t> table;
    table.reserve(c.reserved);
    for (std::size_t i = 0; i < names.size(); ++i) table[names[i]] += i + 1;
    // Asked again, a key has its one entry.
    for (std::size_t i = 0; i < names.size(); i += 7) table[names[i]] += 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t* found = table.find(names[i]);
      ASSERT_NE(found, nullptr) << names[i] << " of " << c.keys;
      EXPECT_EQ(*found, i + 1) << names[i] << " of " << c.keys;
    }
    for (const std::string missing : {"", "model.shop.m", "model.shop.m-1", "m0"})
      EXPECT_FALSE(table.contains(missing)) << missing << " of " << c.keys;
    EXPECT_EQ(table.contains("model.shop.m0"), c.keys > 0);
  }
}
