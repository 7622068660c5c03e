// Paths taken apart component by component: the project-relative form and the file order.
#include <gtest/gtest.h>

#include "tovek_core/project/path_components.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;

// Paths are compared by whole components and not by characters, so "/p/qa.sql" does not lie under
// "/p/q", while "/p/./a.sql" and "/p//a.sql" both give "a.sql". A ".." is kept as it stands:
// "/p/../q/a.sql" gives "../q/a.sql".
TEST(PathComponents, PrefixStripping) {
  struct Case {
    const char* path;
    const char* dir;
    // None means that path is not under dir; an empty text means that both name the same place.
    std::optional<std::string> rest;
  };
  const Case cases[] = {
      {"/p/models/a.sql", "/p", "models/a.sql"},
      {"/p/models/a.sql", "/p/", "models/a.sql"},
      {"/p/./models/a.sql", "/p", "models/a.sql"},
      {"/p/models//a.sql", "/p/models", "a.sql"},
      {"/p", "/p", ""},
      {"/pp/models/a.sql", "/p", std::nullopt},
      {"/p", "/p/models", std::nullopt},
      {"./models/a.sql", "models", std::nullopt},
      {"models/a.sql", "", "models/a.sql"},
      {"/p/models/./a.sql", "/p", "models/a.sql"},
      {"/p/models/a.sql/", "/p", "models/a.sql"},
      {"/p/./a.sql", "/p", "a.sql"},
      {"/p/../q/a.sql", "/p", "../q/a.sql"},
      {"/p/a.sql", "/p/.", "a.sql"},
      {"/p/.", "/p", ""},
      {"/p//a.sql", "/p", "a.sql"},
      {"/p/q/a.sql", "/p/q", "a.sql"},
      {"/p/qa.sql", "/p/q", std::nullopt},
      {"p/a.sql", "p", "a.sql"},
      {"./p/a.sql", "./p", "a.sql"},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> got = strip_path_prefix(c.path, c.dir);
    SCOPED_TRACE(std::string(c.path) + " minus " + c.dir);
    // Fatal, because the dereference of c.rest below needs both sides to agree.
    ASSERT_EQ(got.has_value(), c.rest.has_value());
    if (got) {
      // Compares the raw text, since fs::path equality works by component and would let a doubled
      // slash pass.
      EXPECT_EQ(got->native(), *c.rest);
    }
  }
}

// "a/b.yml" comes before "a.yml" because the component "a" is a prefix of "a.yml"; by plain
// characters '.' would sort before '/'.
TEST(PathComponents, OrderIsByComponentThenPrefixFirst) {
  const char* ascending[] = {"/a", "./b", "../c", "a", "a/b.yml", "a.yml", "a.yml/x", "b"};
  const std::size_t n = std::size(ascending);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(path_components_less(ascending[i], ascending[j]), i < j)
          << ascending[i] << " < " << ascending[j];
    }
  }
  // A trailing slash does not count, so neither spelling is less than the other.
  EXPECT_FALSE(path_components_less("a/b/", "a/b"));
  EXPECT_FALSE(path_components_less("a/b", "a/b/"));
}

}  // namespace
}  // namespace tovek_core::project
