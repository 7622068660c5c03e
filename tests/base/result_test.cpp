/*
 * Checks that a Result holds either a value or an error: values convert straight in, errors go
 * through base::err, a move-only value can be moved out, and a default-built void Result is a
 * success.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(Result, HoldsValueOrError) {
  base::Result<std::string, int> ok = std::string("x");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "x");
  base::Result<std::string, int> bad = base::err(7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), 7);
  base::Result<std::unique_ptr<int>, std::string> moved = std::make_unique<int>(3);
  std::unique_ptr<int> p = std::move(moved).value();
  EXPECT_EQ(*p, 3);
  base::Result<void, std::string> v;
  EXPECT_TRUE(v.ok());
  base::Result<void, std::string> e = base::err(std::string("no"));
  EXPECT_EQ(e.error(), "no");
}
