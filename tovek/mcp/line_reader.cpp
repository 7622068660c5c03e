/*
 * Reads a descriptor in chunks and cuts the bytes into lines, keeping what follows a line feed for
 * the next call. next takes from the buffer and calls fill only once it is used up, so a line may
 * span many reads. End of input and read errors are remembered, and no read follows either.
 */
#include "tovek/mcp/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovek::mcp {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

bool LineReader::fill() {
  if (eof_ || error_) return false;
  buffer_.resize(kChunk);
  pos_ = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      buffer_.clear();
      if (n < 0) error_ = true;
      else eof_ = true;
      return false;
    }
    buffer_.resize(static_cast<std::size_t>(n));
    return true;
  }
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  bool any = false, too_long = false, ended_by_line_feed = false;
  for (;;) {
    if (pos_ == buffer_.size() && !fill()) {
      if (error_) return Status::Error;
      if (!any) return Status::End;
      break;
    }
    any = true;
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = buffer_.size() - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    const std::size_t take =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    if (!too_long) {
      // One byte past the limit is kept while it may be the carriage return of "\r\n".
      if (line.size() + take > max_ + 1) {
        too_long = true;
        // Swapping with an empty string gives the memory back, which clear need not do. The loop
        // goes on to discard bytes up to the line feed.
        std::string().swap(line);
      } else {
        line.append(start, take);
      }
    }
    pos_ += take;
    if (nl) {
      ++pos_;
      ended_by_line_feed = true;
      break;
    }
  }
  if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
  // Measured after the carriage return is gone: with a limit of 10, ten bytes and "\r\n" pass,
  // eleven bytes and "\n" do not.
  if (too_long || line.size() > max_) {
    std::string().swap(line);
    return Status::TooLong;
  }
  return Status::Line;
}

}  // namespace tovek::mcp
