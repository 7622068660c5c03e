/*
 * Turns a project's settings file into a DbtProject and its directory lists into full paths.
 * Loading goes from a metadata check to text, to a parsed document, to a record read through a
 * field table, and then fills in defaults for absent lists; each step has its own error. The
 * target path is looked up apart from this, by a lenient reader that falls back to a default
 * instead of failing. Resolving paths works on the lists alone and does not need the file.
 */
#include "tovek_core/project/dbt_project.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "tovek_core/input.h"
#include "tovek_core/project/record_reader.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::project {

using records::Field;
using records::PathSeg;
using records::RecordSpec;

std::vector<std::string> default_model_paths() { return {"models"}; }
std::vector<std::string> default_seed_paths() { return {"seeds"}; }
std::vector<std::string> default_snapshot_paths() { return {"snapshots"}; }
std::vector<std::string> default_test_paths() { return {"tests"}; }
std::vector<std::string> default_macro_paths() { return {"macros"}; }
std::vector<std::string> default_analysis_paths() { return {"analyses"}; }

namespace {

constexpr std::string_view kPackagesInstallPathKey = "packages-install-path";
constexpr std::string_view kTargetPathKey = "target-path";

// The key's value when the document is a mapping holding it as a text.
const Value* text_member(const Value& doc, std::string_view key) {
  // The kind is tested first, so a document that is a list or a plain text simply has no such key.
  const Value* v = doc.is_mapping() ? doc.member(key) : nullptr;
  return v && v->is_text() ? v : nullptr;
}

// A reader of its own, as the values under "vars" may be of any kind: only the outer mapping is
// checked, and its content is kept unconverted.
Field<DbtProject> vars_field() {
  return {"vars", {}, false,
          [](DbtProject& r, const Value& v, const PathSeg* p) -> base::Result<void, YamlError> {
            if (!v.is_mapping()) return base::err(records::invalid_type(v, records::kExpectMap, p));
            r.vars = v.as_mapping();
            return {};
          }};
}

// Built once, on first use. The order of the fields matters: dbt_project_from_value counts on it
// when the document is a sequence, with "name" at position 0 and the six lists at 1 to 6.
const RecordSpec<DbtProject>& project_spec() {
  static const RecordSpec<DbtProject> spec{
      "DbtProject",
      {records::text_field("name", &DbtProject::name),
       records::text_list_field("model-paths", &DbtProject::model_paths),
       records::text_list_field("seed-paths", &DbtProject::seed_paths),
       records::text_list_field("snapshot-paths", &DbtProject::snapshot_paths),
       records::text_list_field("test-paths", &DbtProject::test_paths),
       records::text_list_field("macro-paths", &DbtProject::macro_paths),
       records::text_list_field("analysis-paths", &DbtProject::analysis_paths), vars_field()}};
  return spec;
}

std::vector<std::filesystem::path> resolve_list(const std::vector<std::string>& entries,
                                                const std::filesystem::path& project_dir) {
  std::vector<std::filesystem::path> out;
  out.reserve(entries.size());
  for (const std::string& e : entries) {
    // An absolute entry replaces project_dir in the join, so a list may point outside the project.
    out.push_back(input::canonicalize_lenient(project_dir / e));
  }
  return out;
}

}  // namespace

base::Result<DbtProject, YamlError> dbt_project_from_value(const Value& value) {
  // Defaults apply to keys that are absent; a key that is present replaces them, even when empty.
  auto rec = records::read_record(value, project_spec(), nullptr);
  if (!rec) return rec;
  DbtProject p = std::move(rec).value();
  // Tells an absent key from an empty list, which look the same in the record. In a sequence,
  // presence goes by length: with three items, positions 1 and 2 are present and "snapshot-paths"
  // at 3 gets its default.
  auto has = [&](std::string_view key, size_t position) {
    if (value.is_mapping()) return value.member(key) != nullptr;
    return value.is_sequence() && value.as_sequence().size() > position;
  };
  if (!has("model-paths", 1)) p.model_paths = default_model_paths();
  if (!has("seed-paths", 2)) p.seed_paths = default_seed_paths();
  if (!has("snapshot-paths", 3)) p.snapshot_paths = default_snapshot_paths();
  if (!has("test-paths", 4)) p.test_paths = default_test_paths();
  if (!has("macro-paths", 5)) p.macro_paths = default_macro_paths();
  if (!has("analysis-paths", 6)) p.analysis_paths = default_analysis_paths();
  // Not part of the field table, so a value of another kind raises no error here, and a sequence
  // document keeps the default.
  if (const Value* install = text_member(value, kPackagesInstallPathKey))
    p.packages_install_path = install->as_text();
  return p;
}

std::string read_target_path(const std::filesystem::path& project_dir) {
  auto text = read_text_file(project_dir / kProjectFileName);
  if (!text) return std::string(kDefaultTargetPath);
  // Takes the parser's warnings so that they are dropped with it when the function returns.
  std::vector<std::string> unprinted_warnings;
  auto doc = parse_yaml_document(text.value(), "", {}, &unprinted_warnings);
  if (!doc) return std::string(kDefaultTargetPath);
  const Value* target = text_member(doc.value(), kTargetPathKey);
  return target ? target->as_text() : std::string(kDefaultTargetPath);
}

base::Result<DbtProject, Failure> DbtProject::load(const std::filesystem::path& project_dir) {
  std::filesystem::path file = project_dir / kProjectFileName;
  // Checked before reading so that a missing project gets an error naming the directory, not a
  // read error on the file.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0)
    return base::err(Failure(OrvaneError::project_not_found(project_dir)));

  auto text = read_text_file(file);
  if (!text) {
    return base::err(Failure(OrvaneError::file_read_error(file, std::move(text).error().message)));
  }
  std::string shown = display_path(file);
  // Makes the YAML or record error the cause and puts the message with the file's path around it,
  // alike for both steps below.
  auto fail = [&](const YamlError& e) {
    Failure f(e.to_string());
    return std::move(f).context(fmt::format(fmt::runtime(kFailedToParse), shown));
  };
  auto doc = parse_yaml_document(text.value(), shown);
  if (!doc) return base::err(fail(doc.error()));
  auto project = dbt_project_from_value(doc.value());
  if (!project) return base::err(fail(project.error()));
  return std::move(project).value();
}

ResolvedPaths DbtProject::resolve_paths(const std::filesystem::path& project_dir) const {
  // All six members have the same type, so the order here must match their declaration: swapping
  // two would still compile.
  return ResolvedPaths{
      resolve_list(model_paths, project_dir),    resolve_list(seed_paths, project_dir),
      resolve_list(snapshot_paths, project_dir), resolve_list(test_paths, project_dir),
      resolve_list(macro_paths, project_dir),    resolve_list(analysis_paths, project_dir)};
}

ResolvedPaths ResolvedPaths::default_for(const std::filesystem::path& project_dir) {
  // The name stays empty, which does no harm as resolve_paths reads only the lists.
  DbtProject defaults;
  defaults.model_paths = default_model_paths();
  defaults.seed_paths = default_seed_paths();
  defaults.snapshot_paths = default_snapshot_paths();
  defaults.test_paths = default_test_paths();
  defaults.macro_paths = default_macro_paths();
  defaults.analysis_paths = default_analysis_paths();
  return defaults.resolve_paths(project_dir);
}

}  // namespace tovek_core::project
