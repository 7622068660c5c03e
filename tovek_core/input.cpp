#include "tovek_core/input.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <deque>
#include <system_error>

namespace tovek_core::input {

namespace fs = std::filesystem;

namespace {

bool try_canonical(const fs::path& p, fs::path& out) {
  if (p.empty()) return false;
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return false;
  out = std::move(c);
  return true;
}

}  // namespace

fs::path canonicalize_lenient(const fs::path& path) {
  fs::path result;
  if (try_canonical(path, result)) return result;
  fs::path candidate = path;
  std::deque<fs::path> trailing;
  while (true) {
    if (try_canonical(candidate, result)) {
      for (const auto& name : trailing) result /= name;
      return result;
    }
    fs::path last = candidate.filename();
    if (!last.empty() && last != ".." && last != "." ) {
      trailing.push_front(last);
    }
    fs::path parent = candidate.parent_path();
    if (parent == candidate) return path;
    if (parent.empty()) return path;
    candidate = std::move(parent);
  }
}

}  // namespace tovek_core::input

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "tovek_core/error.h"

namespace tovek_core::input {

namespace {

constexpr std::string_view kGitEntry = ".git";

bool is_unicode_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) { len = 1; return true; }
  // The multi-byte White_Space characters: U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029,
  // U+202F, U+205F, U+3000.
  auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) { len = 2; return true; }
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) { len = 3; return true; }
  if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                     at(2) == 0xA9 || at(2) == 0xAF)) { len = 3; return true; }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) { len = 3; return true; }
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) { len = 3; return true; }
  return false;
}

std::string trim_unicode(std::string_view s) {
  std::size_t b = 0, len = 0;
  while (b < s.size() && is_unicode_space_at(s, b, len)) b += len;
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    if (is_unicode_space_at(s, k, len) && k + len == e) e = k;
    else break;
  }
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::string trim_unicode_whitespace(std::string_view text) { return trim_unicode(text); }

std::vector<std::string> read_lines_from_fd(int fd) {
  std::vector<std::string> lines;
  if (::isatty(fd) == 1) return lines;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return lines;
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return lines;
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    std::string_view line(data.data() + pos, (nl == std::string::npos ? data.size() : nl) - pos);
    pos = nl == std::string::npos ? data.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) break;
    std::string t = trim_unicode(line);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  return lines;
}

std::vector<std::string> read_stdin_lines() { return read_lines_from_fd(STDIN_FILENO); }

bool has_path_like_input(const std::vector<std::string>& inputs) {
  auto ends = [](std::string_view s, std::string_view suf) {
    return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
  };
  for (const auto& in : inputs) {
    if (in.find('/') != std::string::npos || in.find('\\') != std::string::npos) return true;
    if (ends(in, ".sql") || ends(in, ".yml") || ends(in, ".yaml")) return true;
  }
  return false;
}

std::vector<std::filesystem::path> input_base_dirs(const std::filesystem::path& current_dir,
                                                   const std::filesystem::path& project_dir) {
  namespace fs = std::filesystem;
  const fs::path project = canonicalize_lenient(project_dir);
  std::vector<fs::path> bases{current_dir};
  auto add = [&](const fs::path& dir) {
    if (std::find(bases.begin(), bases.end(), dir) == bases.end()) bases.push_back(dir);
  };
  // A worktree's or a submodule's `.git` is a file: any entry of that name marks the root.
  for (fs::path dir = project; !dir.empty(); dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / kGitEntry, ec))) {
      add(dir);
      break;
    }
    if (dir == dir.parent_path()) break;
  }
  add(project);
  return bases;
}

bool names_existing_file(const std::string& input,
                         const std::vector<std::filesystem::path>& bases) {
  namespace fs = std::filesystem;
  auto is_file = [](const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return fs::exists(st) && !fs::is_directory(st);
  };
  if (input.empty()) return false;
  fs::path p(input);
  if (p.is_absolute()) return is_file(p);
  return std::any_of(bases.begin(), bases.end(),
                     [&](const fs::path& base) { return is_file(base / p); });
}

namespace {

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

// The names at the top of a folder, read once. A name without '/' reaches something in the
// folder only if it is one of them, so for thousands of model names piped in, one listing per
// folder stands in for thousands of failed lookups. The listing is used only where a name found
// by a lookup is exactly an entry's name: on file systems that compare names byte for byte and
// in folders not marked as folding case; anywhere else, or for a folder too big to be worth
// reading, each name is looked up as before.
struct FolderNames {
  bool listed = false;
  std::unordered_set<std::string> names;
};

bool compares_names_exactly(int dir_fd) {
  struct statfs fs_info {};
  if (::fstatfs(dir_fd, &fs_info) != 0) return false;
  switch (static_cast<unsigned long>(fs_info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      break;
    default:
      return false;
  }
  // Where the flag cannot be read, the file system predates folders that fold case.
  int flags = 0;
  if (::ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) return false;
  return true;
}

FolderNames read_folder_names(const fs::path& dir, std::size_t max_entries) {
  FolderNames out;
  if (dir.empty()) return out;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  if (!compares_names_exactly(fd)) {
    ::close(fd);
    return out;
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return out;
  }
  bool complete = true;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      complete = errno == 0;
      break;
    }
    if (out.names.size() >= max_entries) {
      complete = false;
      break;
    }
    out.names.emplace(e->d_name);
  }
  ::closedir(d);
  out.listed = complete;
  if (!complete) out.names.clear();
  return out;
}

// Below this many names, looking each up costs less than reading the folders.
constexpr std::size_t kListFoldersFrom = 32;

}  // namespace

bool has_path_input(const std::vector<std::string>& inputs,
                    const std::vector<std::filesystem::path>& bases) {
  if (has_path_like_input(inputs)) return true;
  // Past here no input holds a '/', so none is absolute and each names an entry at the top of a
  // base folder, if anything.
  std::vector<FolderNames> listings(bases.size());
  if (inputs.size() >= kListFoldersFrom)
    for (std::size_t b = 0; b != bases.size(); ++b)
      listings[b] = read_folder_names(bases[b], 16 * inputs.size() + 256);
  auto names_file = [&](const std::string& input) {
    // A NUL ends the name the system looks up, so such a name is not an entry's whole name.
    if (input.empty() || input.find('\0') != std::string::npos)
      return names_existing_file(input, bases);
    for (std::size_t b = 0; b != bases.size(); ++b) {
      if (listings[b].listed && listings[b].names.count(input) == 0) continue;
      std::error_code ec;
      fs::file_status st = fs::status(bases[b] / input, ec);
      if (fs::exists(st) && !fs::is_directory(st)) return true;
    }
    return false;
  };
  // Names missing from a listing cost nothing; a file looked for under every base for each of
  // thousands of names is thousands of system calls: they are made side by side on the worker
  // pool.
  std::atomic<bool> found{false};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, inputs.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        if (found.load(std::memory_order_relaxed)) return;
                        if (names_file(inputs[i])) found.store(true, std::memory_order_relaxed);
                      }
                    });
  return found.load();
}

}  // namespace tovek_core::input
