// Lines from a descriptor: line endings, a last line without a line feed, and lines past the
// limit, which are passed over without being kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tovek/mcp/line_reader.h"

namespace {

using tovek::mcp::LineReader;

// Everything the reader gives for `input`, a too-long line shown as "<too long>".
std::vector<std::string> lines_of(const std::string& input, std::size_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return {"<no pipe>"};
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < input.size()) {
      ssize_t n = write(fds[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  LineReader reader(fds[0], limit);
  std::vector<std::string> out;
  std::string line;
  for (;;) {
    auto status = reader.next(line);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::Error) {
      out.push_back("<error>");
      break;
    }
    out.push_back(status == LineReader::Status::TooLong ? "<too long>" : line);
  }
  writer.join();
  close(fds[0]);
  return out;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  EXPECT_EQ(lines_of("a\nb\r\n\r\r\n\nlast", 100), (Lines{"a", "b", "\r", "", "last"}));
  EXPECT_EQ(lines_of("x\r", 100), (Lines{"x\r"}));  // no line feed: the carriage return stays
  EXPECT_EQ(lines_of("", 100), Lines{});
  EXPECT_EQ(lines_of("\n", 100), (Lines{""}));
}

TEST(LineReader, LinesPastTheLimitArePassedOverAndReadingGoesOn) {
  EXPECT_EQ(lines_of("12345678\n123456789\n12345678\r\nok", 8),
            (Lines{"12345678", "<too long>", "12345678", "ok"}));
  // Far longer than one read, and a too-long last line without a line feed.
  const std::string big(300000, 'x');
  EXPECT_EQ(lines_of(big + "\nnext\n" + big, 1000), (Lines{"<too long>", "next", "<too long>"}));
}

}  // namespace
