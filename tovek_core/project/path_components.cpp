#include "tovek_core/project/path_components.h"

#include <string>
#include <string_view>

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

namespace {

// Whether the text's components are its separator-split pieces as they count here: no empty one
// (a doubled or trailing separator) and no "." after the first.
bool plain_components(std::string_view t) {
  return !t.empty() && t.find("//") == std::string_view::npos &&
         t.find("/./") == std::string_view::npos && t.back() != '/' &&
         !(t.size() >= 2 && t.substr(t.size() - 2) == "/.");
}

}  // namespace

std::optional<fs::path> strip_path_prefix(const fs::path& path, const fs::path& dir) {
  // Every model file is keyed and shown by its path below the project: where both texts hold
  // only plain components, the text after the directory's and a separator is the answer.
  const std::string& p = path.native();
  const std::string& t = dir.native();
  if (p.size() > t.size() + 1 && p[t.size()] == '/' && p.compare(0, t.size(), t) == 0 &&
      plain_components(t)) {
    const std::string_view rest = std::string_view(p).substr(t.size() + 1);
    if (plain_components(rest) && rest.front() != '/' && rest != "." &&
        rest.substr(0, 2) != "./")
      return fs::path(std::string(rest));
  }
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
