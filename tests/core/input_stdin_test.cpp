/*
 * Checks how input names arrive on standard input and how they are told apart from file paths.
 * Lines are read from a descriptor and cleaned, then names are judged either by spelling alone or
 * by looking for a real file under a list of base folders. The later tests build small folder
 * trees under the temp folder, named by process id so that parallel runs stay apart, and remove
 * them at the end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tovek_core/input.h"

using namespace tovek_core::input;

namespace {

// All data is written before anything reads it, so it must fit the pipe's buffer or the write
// would block forever. The write end is closed first because the reader sees the end of input only
// when no writer is left.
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
  // Repeated names are kept, and so is a last line without a line break.
  EXPECT_EQ(lines_of_pipe("  a \n\nb\r\na"), (std::vector<std::string>{"a", "b", "a"}));
  // The bytes are U+00A0 and U+3000, so trimming covers Unicode spaces and not just ASCII ones.
  EXPECT_EQ(lines_of_pipe("\xc2\xa0x\xe3\x80\x80\n"), (std::vector<std::string>{"x"}));
  // Invalid UTF-8 ends the reading: the bad line is dropped and so is the valid "c" after it,
  // while earlier lines stay.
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
  // A slash, a backslash or a lower-case .sql or .yaml ending makes a name path-like, and one such
  // name is enough for the whole list. A dot by itself is not, as raw.customers shows.
  const Case cases[] = {
      {{"stg_orders"}, false},          {{"models/stg_orders.sql"}, true},
      {{"stg_orders.sql"}, true},       {{"a\\b"}, true},
      {{"STG.SQL"}, false},             {{}, false},
      {{"x", "schema.yaml"}, true},     {{"raw.customers"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_path_like_input(c.in), c.expected) << c.in.size();
}

// The folders a relative path is tried against: the current folder, the nearest folder at or
// above the project holding a `.git` entry (a folder, or the file of a worktree), the project.
TEST(StdinLines, BaseFoldersAndExistingFiles) {
  namespace fs = std::filesystem;
  // Resolved first because the temp folder may itself be a link, and the results are compared with
  // these paths by spelling.
  const fs::path root = fs::canonical(fs::temp_directory_path()) / ("tovek_bases_" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path repo = root / "repo", worktree = root / "wt", plain = root / "plain";
  for (const fs::path& d : {repo / ".git", repo / "a" / "p", worktree / "p", plain / "p", root / "cwd"})
    fs::create_directories(d);
  std::ofstream(worktree / ".git") << "gitdir: elsewhere\n";
  std::ofstream(repo / "README.md") << "x";
  using Bases = std::vector<fs::path>;
  const fs::path cwd = root / "cwd";
  EXPECT_EQ(input_base_dirs(cwd, repo / "a" / "p"), (Bases{cwd, repo, repo / "a" / "p"}));
  EXPECT_EQ(input_base_dirs(cwd, worktree / "p"), (Bases{cwd, worktree, worktree / "p"}));
  // Holds only while no folder above the temp folder has a .git entry, since the search goes
  // upwards.
  EXPECT_EQ(input_base_dirs(cwd, plain / "p"), (Bases{cwd, plain / "p"}));
  // One folder in all three roles is listed once.
  EXPECT_EQ(input_base_dirs(repo, repo), (Bases{repo}));
  EXPECT_EQ(input_base_dirs(cwd, repo / "a" / "p" / "." / ".." / "p"), (Bases{cwd, repo, repo / "a" / "p"}));

  const Bases bases = input_base_dirs(cwd, repo / "a" / "p");
  EXPECT_TRUE(names_existing_file("README.md", bases));
  // An absolute path needs no base folder.
  EXPECT_TRUE(names_existing_file((repo / "README.md").string(), {}));
  EXPECT_FALSE(names_existing_file("a", bases));  // a folder
  EXPECT_FALSE(names_existing_file("NOTES.md", bases));
  EXPECT_FALSE(names_existing_file("", bases));
  EXPECT_TRUE(has_path_input({"orders", "README.md"}, bases));
  EXPECT_FALSE(has_path_input({"orders", "a"}, bases));
  fs::remove_all(root);
}

// Past a few dozen names the base folders' listings answer for the names not in them: each kind
// of entry, among many names that name nothing, must still decide as a lookup of that one name.
TEST(StdinLines, ManyNamesDecideAsEachNameAlone) {
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(fs::temp_directory_path()) / ("tovek_many_" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path cwd = root / "cwd", project = root / "p";
  fs::create_directories(cwd / "folder");
  fs::create_directories(project);
  std::ofstream(cwd / "README.md") << "x";
  std::ofstream(project / "Makefile") << "x";
  fs::create_symlink(cwd / "README.md", cwd / "to_file");
  fs::create_symlink(cwd / "folder", project / "to_folder");
  fs::create_symlink(cwd / "missing", cwd / "dangling");
  const std::vector<fs::path> bases{cwd, project};
  struct Case {
    std::string name;
    bool expected;
  };
  // The readme.md case relies on a file system that tells upper from lower case. Links count as
  // what they lead to, so to_file is a file while to_folder and dangling are not. The NUL case
  // passes its length, 9 + 1 + 4 = 14, as the text would otherwise be cut at the NUL.
  const Case cases[] = {
      {"README.md", true},  {"Makefile", true},   {"to_file", true},
      {"readme.md", false}, {"folder", false},    {"to_folder", false},
      {"dangling", false},  {".", false},         {"..", false},
      {std::string("README.md\0tail", 14), true},  // the system reads the name up to the NUL
  };
  for (const auto& c : cases) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 100; ++i) inputs.push_back("model.shop.m" + std::to_string(i));
    // Placed amid 100 names that match no file, so the list of 101 is long enough for the listings
    // to be used; the single-name check gives the answer to agree with.
    inputs.insert(inputs.begin() + 50, c.name);
    EXPECT_EQ(names_existing_file(c.name, bases), c.expected) << c.name;
    EXPECT_EQ(has_path_input(inputs, bases), c.expected) << c.name;
  }
  fs::remove_all(root);
}

}  // namespace
