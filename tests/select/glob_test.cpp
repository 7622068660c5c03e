// Glob translation: separators, "**", classes, braces, escapes, and malformed globs.
#include <gtest/gtest.h>

#include "tovek_core/graph/glob.h"

using tovek_core::graph::glob::Glob;

TEST(Glob, Matching) {
  struct Case {
    const char* glob;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"stg_*", "stg_orders", true},
      {"stg_*", "model.stg_orders", false},  // anchored at both ends
      {"stg_*", "stg_a/b", false},           // "*" never matches "/"
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"a?c", "ac", false},
      {"a?c", "a\xC3\xA9""c", true},  // "?" is one character, not one byte
      {"models/**/x.sql", "models/a/b/x.sql", true},
      {"models/**/x.sql", "models/x.sql", true},  // "**/" may match no directory
      {"models/**", "models/a/b.sql", true},
      {"**/x.sql", "x.sql", true},
      {"**/x.sql", "a/b/x.sql", true},
      {"a**b", "a/x/b", true},
      {"*", "", true},
      {"*.SQL", "a.sql", false},  // case-sensitive
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]x", "dx", true},
      {"[^a-c]x", "ax", false},
      {"[!a]", "/", false},  // a negated class does not match the separator either
      {"[]a]", "]", true},
      {"[a-]", "-", true},
      {"[\\]]", "]", true},
      {"[.]", ".", true},
      {"[z-a]x", "ax", false},  // a reversed range matches nothing
      {"[z-ab]x", "bx", true},
      {"[.]", "a", false},
      {"{a,b}.sql", "b.sql", true},
      {"{a,b}.sql", "c.sql", false},
      {"{a,b{c,d}}*", "bdx", true},
      {"x,y*", "x,yz", true},  // a comma outside braces is literal
      {"a}*", "a}b", true},    // a stray closing brace is literal
      {"\\*x*", "*xy", true},
      {"\\*x*", "axy", false},
      {"a.b*", "a.bc", true},
      {"a.b*", "axbc", false},  // regex characters are literal
      {"(a|b)*", "(a|b)z", true},
      {"+^$*", "+^$", true},
      {"a b-c#~%&=<>'\"@!*", "a b-c#~%&=<>'\"@!x", true},
      {"\xC3\xA9t\xC3\xA9*", "\xC3\xA9t\xC3\xA9s", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.glob) + " ~ " + c.text);
    auto g = Glob::compile(c.glob);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->matches(c.text), c.match);
  }
}

TEST(Glob, MalformedGlobsDoNotCompile) {
  for (const char* bad : {"[abc", "[", "[!", "{a,b", "a\\", "[a\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Glob::compile(bad).has_value());
  }
}
