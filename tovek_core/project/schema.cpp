/*
 * Parses schema YAML into typed records and answers questions about them afterwards. Each record
 * type has a field table held in a function-local static; schema_file_spec reaches the others
 * through function pointers, and read_record walks them from the document's top. A value of the
 * wrong shape for its field fails the whole file, except among test entries, which are held whole,
 * and a version's columns, which are skipped. read_schema_files takes many files down the same
 * path in parallel: the tasks share the constant tables and write to separate result slots. The
 * name lookups return views into the records, so the records must outlive them.
 */
#include "tovek_core/project/schema.h"

#include <tbb/parallel_for.h>

#include <algorithm>

#include "tovek_core/error.h"
#include "tovek_core/project/record_reader.h"
#include "tovek_core/project/text_file.h"
#include "tovek_core/heap.h"

namespace tovek_core::project {

using records::Field;
using records::PathSeg;
using records::RecordSpec;

namespace {

constexpr std::string_view kNoPathName = "<input>";

// Builds the field for a list of tests. Text items become simple tests and all other items are
// held whole, so no single entry can fail the file; a value that is neither a list nor null still
// does.
template <class R>
Field<R> tests_field(std::vector<TestDefinition> R::*m) {
  // Both keys lead to this one field, so a record that has "tests" and "data_tests" together is
  // refused as a duplicate, and the error speaks of "tests" whichever key came second.
  Field<R> field{"tests", "data_tests", false,
          [m](R& r, const Value& v, const PathSeg* p) -> base::Result<void, YamlError> {
            auto t = records::read_list<TestDefinition>(
                v, p, [](const Value& item, const PathSeg*) -> records::Read<TestDefinition> {
                  // Only a text item takes the string form, which is_simple() reports; a number or
                  // a mapping goes into the Value form, where test_name() and argument() look into
                  // it.
                  if (const std::string* s = item.text_if()) return TestDefinition{*s};
                  return TestDefinition{item};
                });
            if (!t) return base::err(std::move(t).error());
            r.*m = std::move(t).value();
            return {};
          }};
  return records::null_as_empty(std::move(field));
}

// The table is built on the first call and constant afterwards; C++ guards that initialisation, so
// parallel readers may arrive at it together. Field order matters: a column written as a sequence
// is filled by position, so ["id", null, ["unique"]] gives the name id, no description and one
// test. A field inserted in the middle would shift the positions after it.
const RecordSpec<ColumnDefinition>& column_spec() {
  static const RecordSpec<ColumnDefinition> spec{
      "ColumnDefinition",
      {records::text_field("name", &ColumnDefinition::name),
       records::opt_text_field("description", &ColumnDefinition::description),
       tests_field(&ColumnDefinition::tests)}};
  return spec;
}

// Of the schema records' lists, dbt reads only those of tests and of columns as empty when their
// key has no value; any other list key with no value fails the file, as it does in dbt.
template <class R>
Field<R> columns_field(std::vector<ColumnDefinition> R::*m) {
  // The spec function is passed, not called: the column table is fetched when an item is read.
  return records::null_as_empty(records::record_list_field("columns", m, &column_spec));
}

const RecordSpec<SourceTable>& source_table_spec() {
  static const RecordSpec<SourceTable> spec{
      "SourceTable",
      {records::text_field("name", &SourceTable::name),
       records::opt_text_field("description", &SourceTable::description),
       columns_field(&SourceTable::columns)}};
  return spec;
}

// Errors in nested records carry the whole path. If the second table of the first source has no
// name, the error is "missing field `name`" at sources[0].tables[1].
const RecordSpec<SourceDefinition>& source_spec() {
  static const RecordSpec<SourceDefinition> spec{
      "SourceDefinition",
      {records::text_field("name", &SourceDefinition::name),
       records::opt_text_field("description", &SourceDefinition::description),
       records::record_list_field("tables", &SourceDefinition::tables, &source_table_spec)}};
  return spec;
}

// "columns" is not in this table, so read_record skips it as an unknown key and versions_field
// reads it separately. "v" must be present, but any value is stored, null included.
const RecordSpec<VersionSpec>& version_spec() {
  static const RecordSpec<VersionSpec> spec{
      "VersionSpec",
      {records::value_field("v", &VersionSpec::v),
       records::opt_text_field("defined_in", &VersionSpec::defined_in)}};
  return spec;
}

// dbt reads a single text where a list of tags is expected as that one tag.
template <class R>
Field<R> tags_field(std::vector<std::string> R::*m) {
  using Tags = std::vector<std::string>;
  return records::read_member_field(
      "tags", false, m, [](const Value& v, const PathSeg* p) -> records::Read<Tags> {
        // The text is not split: "a, b" becomes the single tag "a, b". Null is not a text either
        // and goes on to read_text_list, which refuses it.
        if (const std::string* s = v.text_if()) return Tags{*s};
        return records::read_text_list(v, p);
      });
}

const RecordSpec<ModelConfig>& model_config_spec() {
  static const RecordSpec<ModelConfig> spec{
      "ModelConfig",
      {records::opt_text_field("materialized", &ModelConfig::materialized),
       tags_field(&ModelConfig::tags)}};
  return spec;
}

// The texts of a sequence, its other items passed over.
std::vector<std::string> texts_of(const Value* v) {
  std::vector<std::string> out;
  // A missing value and one that is not a sequence both give an empty list, so callers need not
  // check first.
  if (v == nullptr || !v->is_sequence()) return out;
  for (const Value& item : v->as_sequence())
    if (const std::string* s = item.text_if()) out.push_back(*s);
  return out;
}

// A version's "columns" as dbt reads them: one entry with `include` (a list of names, or "all"
// or "*") and `exclude` (a list of names), and the version's own columns. Reading never fails,
// so that a version's columns never cost the file its other records: a value of another shape,
// a second include/exclude entry or a column that does not read as one is left out.
VersionColumns read_version_columns(const Value* v) {
  VersionColumns out;
  if (v == nullptr || !v->is_sequence()) return out;
  bool include_seen = false;
  for (const Value& entry : v->as_sequence()) {
    if (!entry.is_mapping()) continue;
    const Value* include = entry.member("include");
    const Value* exclude = entry.member("exclude");
    if (include != nullptr || exclude != nullptr) {
      // The first include/exclude entry wins; later ones are dropped whole, not merged.
      if (include_seen) continue;
      include_seen = true;
      // Only a list sets `include`. A text such as "all" leaves it as none, which keeps every
      // column, whereas an empty list is set and keeps no column of the model.
      if (include != nullptr && include->is_sequence()) out.include = texts_of(include);
      out.exclude = texts_of(exclude);
      continue;
    }
    // The path is null because a failed read is dropped here and its error never shown.
    auto column = records::read_record(entry, column_spec(), nullptr);
    if (column) out.own.push_back(std::move(column).value());
  }
  return out;
}

// Reads each version in two steps: the strict record first, whose errors fail the file, then the
// lenient columns.
Field<ModelDefinition> versions_field() {
  return {"versions", {}, false,
          [](ModelDefinition& m, const Value& v,
             const PathSeg* p) -> base::Result<void, YamlError> {
            auto t = records::read_list<VersionSpec>(
                v, p, [](const Value& item, const PathSeg* ip) -> records::Read<VersionSpec> {
                  auto spec = records::read_record(item, version_spec(), ip);
                  // A version written as a sequence has no keys to look up, so its columns stay at
                  // their defaults: every model column kept, none of its own.
                  if (spec && item.is_mapping())
                    spec->columns = read_version_columns(item.member("columns"));
                  return spec;
                });
            if (!t) return base::err(std::move(t).error());
            m.versions = std::move(t).value();
            return {};
          }};
}

// Tags under "config" and tags beside it land in separate members and are not merged here.
// "versions" is not wrapped in null_as_empty, so that key with no value fails the file, unlike
// "columns" and "tests".
const RecordSpec<ModelDefinition>& model_spec() {
  static const RecordSpec<ModelDefinition> spec{
      "ModelDefinition",
      {records::text_field("name", &ModelDefinition::name),
       records::opt_text_field("description", &ModelDefinition::description),
       columns_field(&ModelDefinition::columns),
       records::opt_record_field("config", &ModelDefinition::config, &model_config_spec),
       tags_field(&ModelDefinition::tags),
       tests_field(&ModelDefinition::tests),
       versions_field(),
       records::opt_value_field("latest_version", &ModelDefinition::latest_version)}};
  return spec;
}

const RecordSpec<SnapshotDefinition>& snapshot_spec() {
  static const RecordSpec<SnapshotDefinition> spec{
      "SnapshotDefinition",
      {records::text_field("name", &SnapshotDefinition::name),
       records::opt_text_field("description", &SnapshotDefinition::description),
       records::opt_text_field("relation", &SnapshotDefinition::relation)}};
  return spec;
}

const RecordSpec<ExposureOwner>& exposure_owner_spec() {
  static const RecordSpec<ExposureOwner> spec{
      "ExposureOwner",
      {records::opt_text_field("name", &ExposureOwner::name),
       records::opt_text_field("email", &ExposureOwner::email)}};
  return spec;
}

// Each "depends_on" item must be a text; an item of another shape fails the file with its index in
// the path, as in exposures[0].depends_on[2].
const RecordSpec<ExposureDefinition>& exposure_spec() {
  static const RecordSpec<ExposureDefinition> spec{
      "ExposureDefinition",
      {records::text_field("name", &ExposureDefinition::name),
       records::opt_text_field("description", &ExposureDefinition::description),
       records::opt_text_field("label", &ExposureDefinition::label),
       records::opt_text_field("type", &ExposureDefinition::type),
       records::opt_text_field("url", &ExposureDefinition::url),
       records::opt_text_field("maturity", &ExposureDefinition::maturity),
       records::text_list_field("depends_on", &ExposureDefinition::depends_on),
       records::opt_record_field("owner", &ExposureDefinition::owner, &exposure_owner_spec)}};
  return spec;
}

// Only the name is kept; a measure's other keys are unknown here and skipped.
const RecordSpec<MeasureDefinition>& measure_spec() {
  static const RecordSpec<MeasureDefinition> spec{
      "MeasureDefinition", {records::text_field("name", &MeasureDefinition::name)}};
  return spec;
}

const RecordSpec<SemanticModelDefinition>& semantic_model_spec() {
  static const RecordSpec<SemanticModelDefinition> spec{
      "SemanticModelDefinition",
      {records::text_field("name", &SemanticModelDefinition::name),
       records::opt_text_field("description", &SemanticModelDefinition::description),
       records::opt_text_field("label", &SemanticModelDefinition::label),
       records::opt_text_field("model", &SemanticModelDefinition::model),
       records::record_list_field("measures", &SemanticModelDefinition::measures,
                                  &measure_spec)}};
  return spec;
}

// The four value fields are stored without a check of their shape, so an unusual metric does not
// fail the file. metric_refs() and measure_refs() later pick out the names they recognise.
const RecordSpec<MetricDefinition>& metric_spec() {
  static const RecordSpec<MetricDefinition> spec{
      "MetricDefinition",
      {records::text_field("name", &MetricDefinition::name),
       records::opt_text_field("description", &MetricDefinition::description),
       records::opt_text_field("label", &MetricDefinition::label),
       records::opt_value_field("type_params", &MetricDefinition::type_params),
       records::opt_value_field("base_metric", &MetricDefinition::base_metric),
       records::opt_value_field("conversion_metric", &MetricDefinition::conversion_metric),
       records::opt_value_field("input_metric", &MetricDefinition::input_metric)}};
  return spec;
}

const RecordSpec<SavedQueryQueryParams>& query_params_spec() {
  static const RecordSpec<SavedQueryQueryParams> spec{
      "SavedQueryQueryParams",
      {records::text_list_field("metrics", &SavedQueryQueryParams::metrics)}};
  return spec;
}

const RecordSpec<SavedQueryDefinition>& saved_query_spec() {
  static const RecordSpec<SavedQueryDefinition> spec{
      "SavedQueryDefinition",
      {records::text_field("name", &SavedQueryDefinition::name),
       records::opt_text_field("description", &SavedQueryDefinition::description),
       records::opt_text_field("label", &SavedQueryDefinition::label),
       records::opt_record_field("query_params", &SavedQueryDefinition::query_params,
                                 &query_params_spec)}};
  return spec;
}

// No field is required, so a mapping with none of these keys, say only "version: 2", reads as an
// empty SchemaFile. A document that is neither a mapping nor a sequence is an error.
const RecordSpec<SchemaFile>& schema_file_spec() {
  static const RecordSpec<SchemaFile> spec{
      "SchemaFile",
      {records::record_list_field("sources", &SchemaFile::sources, &source_spec),
       records::record_list_field("models", &SchemaFile::models, &model_spec),
       records::record_list_field("snapshots", &SchemaFile::snapshots, &snapshot_spec),
       records::record_list_field("exposures", &SchemaFile::exposures, &exposure_spec),
       records::record_list_field("semantic_models", &SchemaFile::semantic_models,
                                  &semantic_model_spec),
       records::record_list_field("metrics", &SchemaFile::metrics, &metric_spec),
       records::record_list_field("saved_queries", &SchemaFile::saved_queries,
                                  &saved_query_spec)}};
  return spec;
}

// A reference written as a bare name, or as a mapping with a "name" (and a filter, say).
std::optional<std::string_view> name_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const std::string* s = v->text_if()) return std::string_view(*s);
  if (const Value* n = v->member("name")) {
    if (const std::string* s = n->text_if()) return std::string_view(*s);
  }
  return std::nullopt;
}

// A value without a name adds nothing, so the result can be shorter than the list it came from.
void push_name(std::vector<std::string_view>& out, const Value* v) {
  if (auto n = name_of(v)) out.push_back(*n);
}

void push_names_of_list(std::vector<std::string_view>& out, const Value* list) {
  if (list == nullptr || !list->is_sequence()) return;
  for (const Value& item : list->as_sequence()) push_name(out, &item);
}

const Value* opt_ptr(const std::optional<Value>& v) { return v ? &*v : nullptr; }

}  // namespace

// The view points into this entry, either at a text value or at a mapping key.
std::optional<std::string_view> TestDefinition::test_name() const {
  if (const std::string* s = std::get_if<std::string>(&form)) return std::string_view(*s);
  const Value& v = std::get<Value>(form);
  if (!v.is_mapping()) return std::nullopt;
  // An explicit "test_name" text goes before any key.
  if (const Value* t = v.member("test_name")) {
    if (const std::string* s = t->text_if()) return std::string_view(*s);
  }
  for (const auto& [key, item] : v.as_mapping()) {
    (void)item;
    // These keys describe the entry rather than name its test: with "config", "name" and
    // "not_null" present, the first two are passed over and the result is not_null.
    if (key != "name" && key != "config" && key != "arguments") return std::string_view(key);
  }
  return std::nullopt;
}

// With include [id, amount] and exclude [amount], id is kept and amount is not; if the version
// also declares id itself, id is dropped too, so that the column does not appear twice.
bool VersionColumns::keeps_model_column(std::string_view name) const {
  auto listed = [name](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (include && !listed(*include)) return false;
  if (listed(exclude)) return false;
  return std::none_of(own.begin(), own.end(),
                      [name](const ColumnDefinition& c) { return c.name == name; });
}

std::optional<std::string_view> TestDefinition::argument(std::string_view key) const {
  const Value* entry = std::get_if<Value>(&form);
  if (entry == nullptr || !entry->is_mapping()) return std::nullopt;
  // A test named by "test_name" has its settings beside that key; one named by its key, under it.
  const Value* settings = entry;
  const Value* named = entry->member("test_name");
  if (named == nullptr || !named->is_text()) {
    auto name = test_name();
    // Here the name is the entry's own key, so the settings are the value under it. A bare
    // `unique:` has null there and thus no arguments.
    settings = name ? entry->member(*name) : nullptr;
    if (settings == nullptr || !settings->is_mapping()) return std::nullopt;
  }
  // "arguments" is searched first and so wins when both places give a text. If its value for the
  // key is missing or not a text, the search goes on to the settings themselves.
  for (const Value* scope : {settings->member("arguments"), settings}) {
    if (scope == nullptr) continue;
    if (const Value* a = scope->member(key)) {
      if (const std::string* s = a->text_if()) return std::string_view(*s);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ModelDefinition::resolved_latest_version_str() const {
  // A given latest_version is used as it stands, without checking that it is among the versions.
  if (latest_version && !latest_version->is_null()) return yaml_value_to_string(*latest_version);
  if (versions.empty()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(versions.size());
  for (const VersionSpec& v : versions) texts.push_back(yaml_value_to_string(v.v));
  // One text that is not an integer switches the whole comparison to bytes: 2 and 10 give "10",
  // but 2, 10 and "1a" give "2", since '2' sorts after '1'.
  bool all_integers = true;
  // This start value is never compared with: the first version replaces it, so -3 and -1 give -1
  // rather than 0.
  int64_t greatest = 0;
  for (size_t i = 0; i < texts.size() && all_integers; ++i) {
    auto n = parse_decimal_i64(texts[i]);
    if (!n) {
      all_integers = false;
    } else if (i == 0 || *n > greatest) {
      greatest = *n;
    }
  }
  if (all_integers) return std::to_string(greatest);
  // The early return for empty `versions` ensures there is an element to dereference.
  return *std::max_element(texts.begin(), texts.end());
}

// The order is fixed: numerator, denominator, the two lists, then the metric's own three members.
// A metric named as both numerator and denominator comes out twice.
std::vector<std::string_view> MetricDefinition::metric_refs() const {
  std::vector<std::string_view> out;
  if (type_params) {
    push_name(out, type_params->member("numerator"));
    push_name(out, type_params->member("denominator"));
    push_names_of_list(out, type_params->member("input_metrics"));
    push_names_of_list(out, type_params->member("metrics"));
  }
  push_name(out, opt_ptr(base_metric));
  push_name(out, opt_ptr(conversion_metric));
  push_name(out, opt_ptr(input_metric));
  return out;
}

std::vector<std::string_view> MetricDefinition::measure_refs() const {
  std::vector<std::string_view> out;
  // Measures are named only inside type_params, so without it there is nothing to collect.
  if (!type_params) return out;
  push_name(out, type_params->member("measure"));
  push_name(out, type_params->member("base_measure"));
  push_name(out, type_params->member("conversion_measure"));
  return out;
}

base::Result<SchemaFile, YamlError> parse_schema_file(std::string_view content,
                                                      const std::filesystem::path* path,
                                                      std::vector<std::string>* held_warnings) {
  std::string display = path != nullptr ? display_path(*path) : std::string(kNoPathName);
  auto doc = parse_yaml_document(content, display, {}, held_warnings);
  if (!doc) return base::err(std::move(doc).error());
  // The null path marks the document's top, so error paths begin with a key such as "models".
  return records::read_record(doc.value(), schema_file_spec(), nullptr);
}

base::Result<SchemaFile, SchemaFileError> read_schema_file(
    const std::filesystem::path& path, std::vector<std::string>* held_warnings) {
  auto text = read_text_file(path);
  if (!text) {
    ReadFailure f = std::move(text).error();
    // A read failure keeps its error code so the caller can tell its cause; a parse failure below
    // is reduced to its text and has an empty code.
    return base::err(SchemaFileError{SchemaFileError::Kind::Read, std::move(f.message), f.code});
  }
  auto parsed = parse_schema_file(text.value(), &path, held_warnings);
  if (!parsed) {
    return base::err(
        SchemaFileError{SchemaFileError::Kind::Parse, parsed.error().to_string(), {}});
  }
  return std::move(parsed).value();
}

std::vector<SchemaFileRead> read_schema_files(const std::vector<std::filesystem::path>& paths) {
  // All slots exist before the tasks start and each task touches only its own, so no lock is
  // needed and the vector never reallocates under them. A file that fails leaves its error in its
  // slot and the others go on.
  std::vector<SchemaFileRead> out(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    // Called inside the body so that it runs on the thread that does the parsing; it therefore
    // runs once for each file, not once for each thread.
    prefer_huge_pages_for_thread_heap();
    out[i].result = read_schema_file(paths[i], &out[i].warnings);
  });
  return out;
}

}  // namespace tovek_core::project
