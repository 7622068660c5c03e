#include "tovek_core/project/discovery.h"

#include <functional>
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

// Calls `visit` for every regular file of the tree at `root`, depth first in listing order. The
// walk keeps its own stack so that a deep tree costs heap, not call stack, and reads each
// directory whole before descending so that no directory handle stays open.
void walk_files(const fs::path& root, const std::function<void(const fs::path&)>& visit) {
  std::error_code ec;
  fs::file_status root_status = fs::status(root, ec);  // follows a link at the root
  if (ec) return;
  if (fs::is_regular_file(root_status)) {
    visit(root);
    return;
  }
  if (!fs::is_directory(root_status)) return;

  struct Frame {
    std::vector<fs::directory_entry> entries;
    size_t next = 0;
  };
  auto list = [](const fs::path& dir) {
    Frame f;
    std::error_code lec;
    fs::directory_iterator it(dir, lec);
    if (lec) return f;  // unreadable directory: skipped
    for (fs::directory_iterator end; it != end; it.increment(lec)) {
      if (lec) break;
      f.entries.push_back(*it);
    }
    return f;
  };

  std::vector<Frame> stack;
  stack.push_back(list(root));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry& entry = top.entries[top.next++];
    // The entry's type as the listing gave it, without a stat of its own where the file system
    // reports it; links below the root are not followed.
    std::error_code sec;
    if (entry.is_symlink(sec) || sec) continue;
    if (entry.is_regular_file(sec)) {
      visit(entry.path());
    } else if (!sec && entry.is_directory(sec)) {
      fs::path dir = entry.path();
      stack.push_back(list(dir));  // may move `top`; it is not used again
    }
  }
}

struct TreeFiles {
  std::vector<fs::path> sql, yaml, csv;
};

TreeFiles walk_tree(const fs::path& dir) {
  TreeFiles out;
  walk_files(dir, [&](const fs::path& file) {
    switch (kind_of(file)) {
      case FileKind::Sql: out.sql.push_back(file); break;
      case FileKind::Yaml: out.yaml.push_back(file); break;
      case FileKind::Csv: out.csv.push_back(file); break;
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
