#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tovek_core/input.h"

using namespace tovek_core::input;

namespace {

std::vector<std::string> lines_of_pipe(const std::string& data) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  auto lines = read_lines_from_fd(fds[0]);
  ::close(fds[0]);
  return lines;
}

TEST(StdinLines, TrimsDropsEmptyAndStopsAtInvalidUtf8) {
  EXPECT_EQ(lines_of_pipe("  a \n\nb\r\na"), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(lines_of_pipe("\xc2\xa0x\xe3\x80\x80\n"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(lines_of_pipe("a\nb\xff\nc\n"), (std::vector<std::string>{"a"}));
}

TEST(StdinLines, DevicesAreNeverRead) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(read_lines_from_fd(fd).empty());
  ::close(fd);
}

TEST(StdinLines, PathLikeInputs) {
  struct Case {
    std::vector<std::string> in;
    bool expected;
  };
  const Case cases[] = {
      {{"stg_orders"}, false},          {{"models/stg_orders.sql"}, true},
      {{"stg_orders.sql"}, true},       {{"a\\b"}, true},
      {{"STG.SQL"}, false},             {{}, false},
      {{"x", "schema.yaml"}, true},     {{"raw.customers"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_path_like_input(c.in), c.expected) << c.in.size();
}

}  // namespace
