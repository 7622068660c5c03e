// The records of one schema YAML file: sources, models with versions, columns and data tests,
// snapshots, exposures, semantic models, metrics and saved queries. They hold only what the file
// says, as the file wrote it (a `ref('orders')` stays a text); graph building resolves them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/result.h"
#include "tovek_core/project/value.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::project {

// One entry of a "tests" or "data_tests" list: a bare test name (`unique`), or anything else held
// whole (a generic test with arguments, or an odd value).
struct TestDefinition {
  std::variant<std::string, Value> form;

  bool is_simple() const { return form.index() == 0; }
  // The name of the dbt test the entry applies; none when the entry names none.
  std::optional<std::string_view> test_name() const;
  // The text the entry gives its test for the argument `key` (the `to` of a relationships test):
  // under "arguments", else written directly among the test's settings; none when it is not a
  // text.
  std::optional<std::string_view> argument(std::string_view key) const;
};

struct ColumnDefinition {
  std::string name;
  std::optional<std::string> description;
  std::vector<TestDefinition> tests;  // from "tests" or "data_tests"
};

struct SourceTable {
  std::string name;
  std::optional<std::string> description;
  std::vector<ColumnDefinition> columns;
};

struct SourceDefinition {
  std::string name;
  std::optional<std::string> description;
  std::vector<SourceTable> tables;
};

// What a model version says of its columns: which of the model's columns it keeps (dbt's one
// `include`/`exclude` entry; all of them when it has none) and the columns it declares itself,
// which stand in for the model's column of the same name.
struct VersionColumns {
  std::optional<std::vector<std::string>> include;  // none: every column ("all" or "*")
  std::vector<std::string> exclude;
  std::vector<ColumnDefinition> own;

  // Whether the version keeps the model's column `name` (one it declares itself is not kept).
  bool keeps_model_column(std::string_view name) const;
};

struct VersionSpec {
  Value v;  // required; commonly a number or a text, stored whatever it is
  std::optional<std::string> defined_in;
  // Read leniently, apart from the record's fields: an entry it cannot make sense of is left
  // out, so a version's columns never make a file unreadable.
  VersionColumns columns;
};

struct ModelConfig {
  std::optional<std::string> materialized;
  std::vector<std::string> tags;
};

struct ModelDefinition {
  std::string name;
  std::optional<std::string> description;
  std::vector<ColumnDefinition> columns;
  std::optional<ModelConfig> config;
  std::vector<std::string> tags;
  std::vector<TestDefinition> tests;  // from "tests" or "data_tests"
  std::vector<VersionSpec> versions;
  std::optional<Value> latest_version;

  // The text of the model's latest version: `latest_version` when given, else the greatest of the
  // versions (numerically when all are integers, else byte-wise); none without either.
  std::optional<std::string> resolved_latest_version_str() const;
};

struct SnapshotDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> relation;
};

struct ExposureOwner {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

struct ExposureDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> label;
  std::optional<std::string> type;
  std::optional<std::string> url;
  std::optional<std::string> maturity;
  std::vector<std::string> depends_on;
  std::optional<ExposureOwner> owner;
};

struct MeasureDefinition {
  std::string name;
};

struct SemanticModelDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> label;
  std::optional<std::string> model;
  std::vector<MeasureDefinition> measures;
};

struct MetricDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> label;
  std::optional<Value> type_params;
  std::optional<Value> base_metric;
  std::optional<Value> conversion_metric;
  std::optional<Value> input_metric;

  // Names of the metrics this one is built from, in reference order, duplicates kept.
  std::vector<std::string_view> metric_refs() const;
  // Names of the measures this one reads ("measure", "base_measure", "conversion_measure").
  std::vector<std::string_view> measure_refs() const;
};

struct SavedQueryQueryParams {
  std::vector<std::string> metrics;
};

struct SavedQueryDefinition {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> label;
  std::optional<SavedQueryQueryParams> query_params;
};

struct SchemaFile {
  std::vector<SourceDefinition> sources;
  std::vector<ModelDefinition> models;
  std::vector<SnapshotDefinition> snapshots;
  std::vector<ExposureDefinition> exposures;
  std::vector<SemanticModelDefinition> semantic_models;
  std::vector<MetricDefinition> metrics;
  std::vector<SavedQueryDefinition> saved_queries;
};

// Reads one schema file's text. `path` names the file in the duplicate-key warning ("<input>"
// when absent); the error itself does not name the file. One bad record fails the whole file.
// `held_warnings` as for parse_yaml_document.
base::Result<SchemaFile, YamlError> parse_schema_file(
    std::string_view content, const std::filesystem::path* path = nullptr,
    std::vector<std::string>* held_warnings = nullptr);

// Why a schema file could not be used: it could not be read (missing, unreadable, not valid
// UTF-8), or its text did not parse. `message` is the reason alone, for a caller that prints
// "could not parse {}: {}" or forms a read error with the path.
struct SchemaFileError {
  enum class Kind { Read, Parse };
  Kind kind = Kind::Parse;
  std::string message;
  std::error_code code;  // set for Read failures of the file system
};

inline constexpr std::string_view kCouldNotParseWarning = "could not parse {}: {}";

// Reads the file at `path` and parses it with parse_schema_file.
base::Result<SchemaFile, SchemaFileError> read_schema_file(
    const std::filesystem::path& path, std::vector<std::string>* held_warnings = nullptr);

// One file read by read_schema_files: its records or why it could not be used, and the warnings
// its reading gave, not yet printed.
struct SchemaFileRead {
  base::Result<SchemaFile, SchemaFileError> result{base::err(SchemaFileError{})};
  std::vector<std::string> warnings;
};

// Reads the files several at a time. Entry i belongs to paths[i] whatever the scheduling; the
// caller prints each entry's warnings as it takes the entries in order, so the warnings come
// out in file order as a one-by-one reading gives them.
std::vector<SchemaFileRead> read_schema_files(const std::vector<std::filesystem::path>& paths);

}  // namespace tovek_core::project
