#include "tovek_core/input.h"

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
