// `column upstream` over every model of a corpus manifest, as the corpus tests read it: run once
// per manifest and list of models in a test program's run and kept, so that the tests judging the
// same answers in different ways do not compute them again.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "json/reader.h"

namespace cl_test {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct UpstreamRun {
  std::string failure;  // empty: `records` is the command's JSON array, one record per model
  json::Value records;
};

// The JSON of `column upstream --no-cache -q` over the models `ids` of the manifest at
// `manifest_path`, handed on standard input in ascending order (the records follow it). An exit
// other than 0 or 1, or an output that is no JSON array, is the run's failure.
inline const UpstreamRun& upstream_of_models(const std::filesystem::path& manifest_path,
                                             std::vector<std::string> ids) {
  static std::map<std::string, UpstreamRun> runs;
  std::sort(ids.begin(), ids.end());
  std::string names;
  for (const std::string& id : ids) names += id + "\n";
  std::string key = manifest_path.string() + "\n" + names;
  if (auto found = runs.find(key); found != runs.end()) return found->second;
  cli_test::RunOptions o;
  o.args = {"column", "upstream", "--manifest-path", manifest_path.string(), "--no-cache", "-q"};
  o.stdin_text = names;
  cli_test::RunResult r = cli_test::run_tovek(o);
  UpstreamRun run;
  if (r.code != 0 && r.code != 1) {
    run.failure = "exit " + std::to_string(r.code) + "\n" + r.err;
  } else if (auto records = json::parse(r.out); !records.ok() || !records->is_array()) {
    run.failure = "output is no JSON array\n" + r.err;
  } else {
    run.records = std::move(*records);
  }
  return runs.emplace(std::move(key), std::move(run)).first->second;
}

}  // namespace cl_test
