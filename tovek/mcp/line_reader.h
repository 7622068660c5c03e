// Lines of a file descriptor, each held whole up to a limit; a longer line is passed over
// without being kept, so one runaway line cannot exhaust memory.
#pragma once

#include <cstddef>
#include <string>

namespace tovek::mcp {

class LineReader {
 public:
  enum class Status { Line, TooLong, End, Error };

  LineReader(int fd, std::size_t max_line_bytes) : fd_(fd), max_(max_line_bytes) {}

  // The next line without its line feed (and a carriage return just before it). A last line
  // without a line feed is a line too. Error leaves errno set.
  Status next(std::string& line);

 private:
  bool fill();  // false at end of input or on a read error (error_ set)

  int fd_;
  std::size_t max_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace tovek::mcp
