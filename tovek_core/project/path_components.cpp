#include "tovek_core/project/path_components.h"

namespace tovek_core::project {

namespace fs = std::filesystem;

namespace {

int component_rank(const fs::path& c) {
  const std::string& s = c.native();
  if (!s.empty() && s.front() == '/') return 0;
  if (s == ".") return 1;
  if (s == "..") return 2;
  return 3;
}

}  // namespace

std::optional<fs::path> strip_path_prefix(const fs::path& path, const fs::path& dir) {
  PathComponents f(path), d(dir);
  for (; !d.done(); d.next(), f.next()) {
    if (f.done() || (*f).native() != (*d).native()) return std::nullopt;
  }
  fs::path rest;
  for (; !f.done(); f.next()) rest /= *f;
  return rest;
}

bool path_components_less(const fs::path& a, const fs::path& b) {
  PathComponents ca(a), cb(b);
  for (; !ca.done() && !cb.done(); ca.next(), cb.next()) {
    int ra = component_rank(*ca), rb = component_rank(*cb);
    if (ra != rb) return ra < rb;
    int c = (*ca).native().compare((*cb).native());
    if (c != 0) return c < 0;
  }
  return ca.done() && !cb.done();
}

}  // namespace tovek_core::project
