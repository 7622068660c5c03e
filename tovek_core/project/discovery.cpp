#include "tovek_core/project/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovek_core::project {

namespace fs = std::filesystem;

namespace {

enum class FileKind { Other, Sql, Yaml, Csv };

FileKind kind_of(const fs::path& file) {
  // The file name's extension, read off the text: a name whose only dot is its first character
  // has none (as with fs::path::extension, without building the paths it builds).
  const std::string& text = file.native();
  const std::string_view name = std::string_view(text).substr(text.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return FileKind::Other;
  const std::string_view ext = name.substr(dot);
  if (ext == ".sql") return FileKind::Sql;
  if (ext == ".yml" || ext == ".yaml") return FileKind::Yaml;
  if (ext == ".csv") return FileKind::Csv;
  return FileKind::Other;
}

// A directory's entries as the listing gives them: names, and the type when the file system
// reports it (DT_UNKNOWN otherwise).
struct Listed {
  std::string path;
  unsigned char type;
};

// The entries of `dir` but "." and "..", in listing order; nothing for a directory that cannot be
// opened, and only those listed before a failure of the listing.
std::vector<Listed> list_dir(const std::string& dir) {
  std::vector<Listed> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  // Joined as the path library joins a name to a directory: a separator unless the directory
  // ends in one (or is empty).
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (;;) {
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    out.push_back(Listed{prefix + std::string(name), e->d_type});
  }
  ::closedir(d);
  return out;
}

// The entry's type without following a link: the listing's, else lstat's (DT_UNKNOWN when that
// fails too).
unsigned char entry_type(const Listed& entry) {
  if (entry.type != DT_UNKNOWN) return entry.type;
  struct stat st {};
  if (::lstat(entry.path.c_str(), &st) != 0) return DT_UNKNOWN;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  return DT_UNKNOWN;
}

// Calls `visit` for every regular file of the tree at `root`, depth first in listing order. The
// walk keeps its own stack so that a deep tree costs heap, not call stack, and reads each
// directory whole before descending so that no directory handle stays open. It reads the
// listings itself: a project of thousands of files is walked before anything else can start,
// and the path library's entries cost several copies and a parse of each path.
void walk_files(const fs::path& root, const std::function<void(fs::path)>& visit) {
  std::error_code ec;
  fs::file_status root_status = fs::status(root, ec);  // follows a link at the root
  if (ec) return;
  if (fs::is_regular_file(root_status)) {
    visit(root);
    return;
  }
  if (!fs::is_directory(root_status)) return;

  struct Frame {
    std::vector<Listed> entries;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{list_dir(root.native())});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    Listed& entry = top.entries[top.next++];
    // Links below the root are not followed.
    const unsigned char type = entry_type(entry);
    if (type == DT_REG) {
      visit(fs::path(std::move(entry.path)));
    } else if (type == DT_DIR) {
      std::vector<Listed> inner = list_dir(entry.path);
      stack.push_back(Frame{std::move(inner)});  // may move `top`; it is not used again
    }
  }
}

struct TreeFiles {
  std::vector<fs::path> sql, yaml, csv;
};

TreeFiles walk_tree(const fs::path& dir) {
  TreeFiles out;
  walk_files(dir, [&](fs::path file) {
    switch (kind_of(file)) {
      case FileKind::Sql: out.sql.push_back(std::move(file)); break;
      case FileKind::Yaml: out.yaml.push_back(std::move(file)); break;
      case FileKind::Csv: out.csv.push_back(std::move(file)); break;
      case FileKind::Other: break;
    }
  });
  return out;
}

void append(std::vector<fs::path>& to, std::vector<fs::path>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

DirFiles discover_in_dir(const fs::path& dir) {
  TreeFiles t = walk_tree(dir);
  return DirFiles{std::move(t.sql), std::move(t.yaml)};
}

DiscoveredFiles discover_files(const ResolvedPaths& paths) {
  DiscoveredFiles out;
  for (const fs::path& d : paths.model_paths) {
    TreeFiles t = walk_tree(d);
    append(out.model_files, std::move(t.sql));
    append(out.yaml_files, std::move(t.yaml));
  }
  for (const fs::path& d : paths.seed_paths) {
    TreeFiles t = walk_tree(d);
    append(out.yaml_files, std::move(t.yaml));
    append(out.seed_files, std::move(t.csv));
  }
  for (const fs::path& d : paths.snapshot_paths) {
    TreeFiles t = walk_tree(d);
    append(out.snapshot_files, std::move(t.sql));
    append(out.yaml_files, std::move(t.yaml));
  }
  for (const fs::path& d : paths.test_paths) {
    TreeFiles t = walk_tree(d);
    append(out.test_files, std::move(t.sql));
    append(out.yaml_files, std::move(t.yaml));
  }
  for (const fs::path& d : paths.analysis_paths) {
    TreeFiles t = walk_tree(d);
    append(out.model_files, std::move(t.sql));
    append(out.yaml_files, std::move(t.yaml));
  }
  for (const fs::path& d : paths.macro_paths) {
    append(out.macro_files, std::move(walk_tree(d).sql));
  }
  return out;
}

}  // namespace tovek_core::project
