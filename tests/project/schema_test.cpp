// Schema YAML files: every record kind, the record error texts, test names, latest versions and
// metric references.
#include <gtest/gtest.h>

#include "tests/project/project_test_util.h"
#include "tovek_core/project/schema.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Views = std::vector<std::string_view>;

// ASSERT macros cannot be used in a function that returns a value, so a failed parse is recorded
// with EXPECT and the caller goes on with an empty SchemaFile.
SchemaFile parse_ok(std::string_view text) {
  auto r = parse_schema_file(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? std::move(r).value() : SchemaFile{};
}

// Walks one fixture that holds every kind of record. The size checks are fatal because the lines
// after them index into the lists.
TEST(SchemaFileRead, EveryRecordKindOfTheFixture) {
  fs::path file = fixture_project("schema_kinds") / "models" / "schema.yml";
  auto r = read_schema_file(file);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const SchemaFile& s = r.value();

  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_EQ(s.sources[0].name, "raw");
  EXPECT_EQ(s.sources[0].description, "Raw data");
  ASSERT_EQ(s.sources[0].tables.size(), 2u);
  EXPECT_EQ(s.sources[0].tables[1].name, "customers");
  ASSERT_EQ(s.sources[0].tables[0].columns.size(), 1u);
  // A reference into s, which itself refers into r, so r has to stay alive to the end of the test.
  const auto& src_tests = s.sources[0].tables[0].columns[0].tests;
  ASSERT_EQ(src_tests.size(), 2u);
  EXPECT_EQ(src_tests[1].test_name(), "not_null");

  ASSERT_EQ(s.models.size(), 2u);
  const ModelDefinition& orders = s.models[0];
  EXPECT_EQ(orders.name, "orders");
  EXPECT_EQ(orders.description, "All orders");
  ASSERT_TRUE(orders.config.has_value());
  EXPECT_EQ(orders.config->materialized, "table");
  EXPECT_EQ(orders.config->tags, Names{"finance"});
  // The model's own tags and those under its config are separate lists: "finance" appears only in
  // the config and is not merged in here.
  EXPECT_EQ(orders.tags, (Names{"core", "daily"}));
  ASSERT_EQ(orders.columns.size(), 1u);
  ASSERT_EQ(orders.columns[0].tests.size(), 2u);
  // A test given as bare text counts as simple.
  EXPECT_TRUE(orders.columns[0].tests[0].is_simple());
  EXPECT_EQ(orders.columns[0].tests[1].test_name(), "relationships");
  ASSERT_EQ(orders.tests.size(), 1u);
  // A test from a package keeps its prefix, so the name is the whole dotted text.
  EXPECT_EQ(orders.tests[0].test_name(), "dbt_utils.expression_is_true");
  // A model with neither versions nor a latest version has no answer here, rather than an empty
  // text.
  EXPECT_FALSE(orders.resolved_latest_version_str().has_value());

  const ModelDefinition& dim = s.models[1];
  ASSERT_EQ(dim.versions.size(), 3u);
  // The version keeps its YAML type, here an unsigned integer, whereas the resolved latest version
  // below is text.
  EXPECT_EQ(dim.versions[0].v, Value(uint64_t{1}));
  EXPECT_EQ(dim.versions[0].defined_in, "dim_customers_v1");
  EXPECT_EQ(dim.resolved_latest_version_str(), "2");

  ASSERT_EQ(s.snapshots.size(), 1u);
  // The ref call is stored as written; reading the file does not resolve it to a model.
  EXPECT_EQ(s.snapshots[0].relation, "ref('orders')");

  ASSERT_EQ(s.exposures.size(), 1u);
  const ExposureDefinition& e = s.exposures[0];
  EXPECT_EQ(e.label, "Weekly report");
  EXPECT_EQ(e.type, "dashboard");
  EXPECT_EQ(e.url, "https://example.com/report");
  EXPECT_EQ(e.maturity, "high");
  EXPECT_EQ(e.depends_on, (Names{"ref('orders')", "source('raw', 'customers')"}));
  ASSERT_TRUE(e.owner.has_value());
  EXPECT_EQ(e.owner->email, "ana@example.com");

  ASSERT_EQ(s.semantic_models.size(), 1u);
  EXPECT_EQ(s.semantic_models[0].model, "ref('orders')");
  ASSERT_EQ(s.semantic_models[0].measures.size(), 2u);
  EXPECT_EQ(s.semantic_models[0].measures[1].name, "order_count");

  ASSERT_EQ(s.metrics.size(), 2u);
  EXPECT_EQ(s.metrics[0].metric_refs(), (Views{"revenue_total", "order_total"}));
  EXPECT_TRUE(s.metrics[0].measure_refs().empty());
  EXPECT_EQ(s.metrics[1].measure_refs(), Views{"revenue"});

  ASSERT_EQ(s.saved_queries.size(), 1u);
  ASSERT_TRUE(s.saved_queries[0].query_params.has_value());
  EXPECT_EQ(s.saved_queries[0].query_params->metrics,
            (Names{"revenue_total", "revenue_per_order"}));
}

TEST(SchemaFileRead, EmptyFilesAndDefaults) {
  // An empty text, a lone comment, a null document and a mapping with no record lists all count as
  // an empty schema. The "version" key is accepted without a warning.
  for (const char* text : {"", "# comment\n", "~\n", "version: 2\n"}) {
    // Made anew for each text, so that output is tied to the text that caused it; take() ends this
    // capture before the next one starts.
    StderrCapture err;
    SchemaFile s = parse_ok(text);
    EXPECT_TRUE(s.sources.empty() && s.models.empty() && s.snapshots.empty() &&
                s.exposures.empty() && s.semantic_models.empty() && s.metrics.empty() &&
                s.saved_queries.empty())
        << text;
    EXPECT_EQ(err.take(), "");
  }
  // Sets null, empty and absent values side by side. A null leaves an optional field unset, ''
  // sets it to an empty text, and {} creates the nested record with its own fields unset.
  SchemaFile s = parse_ok(
      "models:\n"
      "  - name: m\n    description: ~\n    config: {other: 1}\n"
      "  - name: '5'\n    description: ''\n    config: ~\n"
      "exposures:\n  - name: e\n    owner: {}\n  - name: f\n"
      "saved_queries:\n  - name: q\n    query_params: ~\n  - name: r\n    query_params: {}\n");
  EXPECT_FALSE(s.models[0].description.has_value());
  // An unknown key such as "other" is ignored, yet the config still counts as present.
  ASSERT_TRUE(s.models[0].config.has_value());
  EXPECT_FALSE(s.models[0].config->materialized.has_value());
  EXPECT_TRUE(s.models[0].config->tags.empty());
  // The quotes make '5' a text and so a valid name; an unquoted 5 is refused as an integer.
  EXPECT_EQ(s.models[1].name, "5");
  EXPECT_EQ(s.models[1].description, "");
  // The null config is none, unlike the config of the first model, which exists but holds nothing
  // known.
  EXPECT_FALSE(s.models[1].config.has_value());
  ASSERT_TRUE(s.exposures[0].owner.has_value());
  EXPECT_FALSE(s.exposures[0].owner->name.has_value());
  EXPECT_FALSE(s.exposures[1].owner.has_value());
  EXPECT_TRUE(s.exposures[1].depends_on.empty());
  EXPECT_FALSE(s.saved_queries[0].query_params.has_value());
  ASSERT_TRUE(s.saved_queries[1].query_params.has_value());
  EXPECT_TRUE(s.saved_queries[1].query_params->metrics.empty());
}

struct BadFile {
  const char* yaml;
  const char* error;  // the whole located text
};

TEST(SchemaFileRead, RecordErrorTextsAreLocated) {
  // Some less obvious rules are held here. A null is refused where a list of records is expected.
  // "data_tests" and "tests" fill the same field, so giving both is a duplicate. A record written
  // as a list must have a fitting length: an empty version fails, and so does a model with nine
  // elements. A second YAML document is an error and is not silently dropped.
  const BadFile cases[] = {
      {"just text\n", "invalid type: string \"just text\", expected struct SchemaFile at line 1 column 1"},
      {"models:\n", "models: invalid type: null, expected a sequence"},
      {"models:\n  - name: a\n  - description: b\n",
       "models[1]: missing field `name` at line 3 column 5"},
      {"models:\n  - name: 5\n",
       "models[0].name: invalid type: integer `5`, expected a string at line 2 column 11"},
      {"models:\n  - orders\n",
       "models[0]: invalid type: string \"orders\", expected struct ModelDefinition at line 2 column 5"},
      {"models:\n  - name: m\n    tags: 5\n",
       "models[0].tags: invalid type: integer `5`, expected a sequence at line 3 column 11"},
      {"models:\n  - name: m\n    config:\n      tags: [x, 1]\n",
       "models[0].config.tags[1]: invalid type: integer `1`, expected a string at line 4 column 17"},
      {"models:\n  - name: m\n    config: table\n",
       "models[0].config: invalid type: string \"table\", expected struct ModelConfig at line 3 column 13"},
      {"models:\n  - name: m\n    columns: 5\n",
       "models[0].columns: invalid type: integer `5`, expected a sequence at line 3 column 14"},
      {"models:\n  - name: m\n    columns:\n      - name: c\n        tests: unique\n",
       "models[0].columns[0].tests: invalid type: string \"unique\", expected a sequence at line 5 column 16"},
      {"models:\n  - name: m\n    columns:\n      - name: c\n        data_tests: [unique]\n"
       "        tests: [not_null]\n",
       "models[0].columns[0].tests: duplicate field `tests` at line 6 column 16"},
      {"models:\n  - name: m\n    versions:\n      - defined_in: x\n",
       "models[0].versions[0]: missing field `v` at line 4 column 9"},
      {"models:\n  - name: m\n    versions:\n      - []\n",
       "models[0].versions[0]: invalid length 0, expected struct VersionSpec with 2 elements"},
      {"models:\n  - [m, d, [], ~, [], [], [], ~, extra]\n",
       "models[0]: invalid length 9, expected fewer elements in array"},
      {"sources:\n  - name: s\n    tables:\n      - description: t\n",
       "sources[0].tables[0]: missing field `name`"},
      {"sources:\n  - tables: []\n", "sources[0]: missing field `name`"},
      {"snapshots:\n  - name: s\n    relation: 1.5\n",
       "snapshots[0].relation: invalid type: floating point `1.5`, expected a string"},
      {"exposures:\n  - label: x\n", "exposures[0]: missing field `name`"},
      {"exposures:\n  - name: e\n    owner: Ana\n",
       "exposures[0].owner: invalid type: string \"Ana\", expected struct ExposureOwner"},
      {"exposures:\n  - name: e\n    depends_on: ref('a')\n",
       "exposures[0].depends_on: invalid type: string \"ref('a')\", expected a sequence"},
      {"exposures:\n  - name: e\n    owner:\n      email: true\n",
       "exposures[0].owner.email: invalid type: boolean `true`, expected a string"},
      {"semantic_models:\n  - name: sm\n    measures:\n      - agg: sum\n",
       "semantic_models[0].measures[0]: missing field `name`"},
      {"semantic_models:\n  - name: sm\n    measures: [5]\n",
       "semantic_models[0].measures[0]: invalid type: integer `5`, expected struct MeasureDefinition"},
      {"metrics:\n  - label: m\n", "metrics[0]: missing field `name`"},
      {"metrics:\n  - name: m\n    label: [a]\n",
       "metrics[0].label: invalid type: sequence, expected a string"},
      {"saved_queries:\n  - name: q\n    query_params:\n      metrics: revenue\n",
       "saved_queries[0].query_params.metrics: invalid type: string \"revenue\", expected a sequence"},
      {"saved_queries:\n  - name: q\n    query_params: 3\n",
       "saved_queries[0].query_params: invalid type: integer `3`, expected struct SavedQueryQueryParams"},
      {"saved_queries:\n  - {description: d}\n", "saved_queries[0]: missing field `name`"},
      {"snapshots:\n  - {description: d}\n", "snapshots[0]: missing field `name`"},
      {"sources:\n  - 1\n", "sources[0]: invalid type: integer `1`, expected struct SourceDefinition"},
      {"sources:\n  - name: s\n    tables: [x]\n",
       "sources[0].tables[0]: invalid type: string \"x\", expected struct SourceTable"},
      {"models:\n  - name: m\n    columns: [c]\n",
       "models[0].columns[0]: invalid type: string \"c\", expected struct ColumnDefinition"},
      {"metrics:\n  - x\n", "metrics[0]: invalid type: string \"x\", expected struct MetricDefinition"},
      {"exposures: [x]\n", "exposures[0]: invalid type: string \"x\", expected struct ExposureDefinition"},
      {"snapshots: [x]\n", "snapshots[0]: invalid type: string \"x\", expected struct SnapshotDefinition"},
      {"semantic_models: [x]\n",
       "semantic_models[0]: invalid type: string \"x\", expected struct SemanticModelDefinition"},
      {"saved_queries: [x]\n",
       "saved_queries[0]: invalid type: string \"x\", expected struct SavedQueryDefinition"},
      {"a: 1\n---\nb: 2\n", "more than one document"},
  };
  for (const auto& c : cases) {
    auto r = parse_schema_file(c.yaml);
    // Fatal, since there is an error to read only when the parse has failed.
    ASSERT_FALSE(r.ok()) << c.yaml;
    std::string text = r.error().to_string();
    // A substring search, so that a case may leave out the position, as the ones for sources and
    // exposures do.
    EXPECT_NE(text.find(c.error), std::string::npos) << c.yaml << "\n  gave: " << text;
  }
}

// dbt reads a single text where tags are expected as that one tag; the file's other records are
// read as ever.
TEST(SchemaFileRead, TagsAsOneTextOrAList) {
  struct Case {
    const char* model_yaml;  // keys of one model entry after its name
    Names tags;
    // None and an empty list differ: the last case has a config whose tag list is empty, while the
    // first has no config at all.
    std::optional<Names> config_tags;  // none: no config
  };
  // An empty text is still one tag, so "tags: ''" gives a list with one empty entry. With tags in
  // both places neither list takes from the other: x stays on the model and y in its config.
  const Case cases[] = {
      {"tags: finance", {"finance"}, std::nullopt},
      {"tags: [finance, daily]", {"finance", "daily"}, std::nullopt},
      {"tags: ''", {""}, std::nullopt},
      {"config:\n      tags: finance", {}, Names{"finance"}},
      {"config:\n      tags: [a, b]\n      materialized: table", {}, Names{"a", "b"}},
      {"tags: x\n    config: {tags: y}", {"x"}, Names{"y"}},
      {"tags: []\n    config: {tags: []}", {}, Names{}},
  };
  for (const Case& c : cases) {
    // The case is placed between a description and a column list, which shows that the keys on
    // both sides of it are still read. The text goes in after four spaces, so a case with several
    // keys must indent its later lines to match.
    SchemaFile s = parse_ok(std::string("models:\n  - name: m\n    description: d\n    ") +
                            c.model_yaml +
                            "\n    columns:\n      - name: id\n        tests: [unique]\n");
    ASSERT_EQ(s.models.size(), 1u) << c.model_yaml;
    const ModelDefinition& m = s.models[0];
    EXPECT_EQ(m.tags, c.tags) << c.model_yaml;
    EXPECT_EQ(m.config.has_value(), c.config_tags.has_value()) << c.model_yaml;
    // The check above does not stop the test, so both optionals are tested before they are
    // dereferenced.
    if (m.config && c.config_tags) {
      EXPECT_EQ(m.config->tags, *c.config_tags) << c.model_yaml;
    }
    EXPECT_EQ(m.description, "d") << c.model_yaml;
    ASSERT_EQ(m.columns.size(), 1u) << c.model_yaml;
    EXPECT_EQ(m.columns[0].tests.size(), 1u) << c.model_yaml;
  }
}

// A version's columns: the one include/exclude entry and the version's own columns. Whatever
// shape they have, they never fail the file, as they did not before they were read.
TEST(ModelVersions, VersionColumnsIncludeExcludeAndOwnColumns) {
  struct Case {
    const char* columns_yaml;  // the value of one version's "columns"
    // None means no limit on the model's columns. It results from a missing include, from "all" or
    // '*', and also from an unusable value such as 5.
    std::optional<Names> include;
    Names exclude;
    Names own;
    // A column is kept if include allows it, exclude does not name it and the version has no
    // column of that name. With include [a, c] and exclude [c], only a remains.
    Names kept;  // of the model's columns a, b and c
  };
  // Of two include/exclude entries the first counts, so b survives in the last case. A lone text
  // is not taken as a list here, unlike for tags: "exclude: b" excludes nothing. A column whose
  // tests have the wrong shape is dropped whole, which is why f is missing from the own columns.
  const Case cases[] = {
      {"~", std::nullopt, {}, {}, {"a", "b", "c"}},
      {"[{include: all, exclude: [b]}]", std::nullopt, {"b"}, {}, {"a", "c"}},
      {"[{include: '*'}]", std::nullopt, {}, {}, {"a", "b", "c"}},
      {"[{include: [a, c]}]", Names{"a", "c"}, {}, {}, {"a", "c"}},
      {"[{include: [a, c], exclude: [c]}]", Names{"a", "c"}, {"c"}, {}, {"a"}},
      {"[{exclude: [a]}, {name: d}]", std::nullopt, {"a"}, {"d"}, {"b", "c"}},
      // A column of the version's own replaces the model's column of that name.
      {"[{name: b, tests: [unique]}, {name: e}]", std::nullopt, {}, {"b", "e"}, {"a", "c"}},
      // Shapes dbt would reject, left out rather than failing the file.
      {"all", std::nullopt, {}, {}, {"a", "b", "c"}},
      {"[5, [x], {description: no name}, {name: f, tests: 3}, {name: g}]", std::nullopt, {}, {"g"},
       {"a", "b", "c"}},
      {"[{include: 5, exclude: b}]", std::nullopt, {}, {}, {"a", "b", "c"}},
      {"[{exclude: [a]}, {exclude: [b]}]", std::nullopt, {"a"}, {}, {"b", "c"}},
  };
  for (const Case& c : cases) {
    // The second version has no columns entry and serves as a control for the first.
    SchemaFile s = parse_ok(std::string("models:\n  - name: m\n    columns: [{name: a}, {name: b}, "
                                        "{name: c}]\n    versions:\n      - v: 1\n        columns: ") +
                            c.columns_yaml + "\n      - v: 2\n");
    ASSERT_EQ(s.models.size(), 1u) << c.columns_yaml;
    const VersionColumns& vc = s.models[0].versions[0].columns;
    EXPECT_EQ(vc.include, c.include) << c.columns_yaml;
    EXPECT_EQ(vc.exclude, c.exclude) << c.columns_yaml;
    Names own, kept;
    for (const ColumnDefinition& col : vc.own) own.push_back(col.name);
    // Asks about each of the model's three columns in order, so the expected lists can be compared
    // directly.
    for (const char* name : {"a", "b", "c"})
      if (vc.keeps_model_column(name)) kept.push_back(name);
    EXPECT_EQ(own, c.own) << c.columns_yaml;
    EXPECT_EQ(kept, c.kept) << c.columns_yaml;
    // Column rules belong to one version: even where the first excludes a, the second still keeps
    // it.
    EXPECT_TRUE(s.models[0].versions[1].columns.keeps_model_column("a"));
  }
  // The version's own columns keep their tests.
  SchemaFile s = parse_ok(
      "models:\n  - name: m\n    versions:\n      - v: 1\n        columns:\n"
      "          - name: x\n            data_tests: [not_null]\n");
  // Fatal, because the next line indexes the list; "data_tests" is read into the same field as
  // "tests" here too.
  ASSERT_EQ(s.models[0].versions[0].columns.own.size(), 1u);
  EXPECT_EQ(s.models[0].versions[0].columns.own[0].tests[0].test_name(), "not_null");
}

// A record may be written as a list, whose elements fill the fields in a fixed order: [m, desc]
// sets name and description, and [1, v_one] sets v and defined_in. Trailing elements may be left
// out if their fields are optional, so [2] is a version without defined_in.
TEST(SchemaFileRead, PositionalRecordsAndTestForms) {
  SchemaFile s = parse_ok(
      "models:\n"
      "  - [m, desc]\n"
      "  - name: v\n    versions:\n      - [1, v_one]\n      - [2]\n"
      "  - name: t\n    tests: [unique, {accepted_values: {values: [a]}}, 5, ~, [x]]\n");
  EXPECT_EQ(s.models[0].name, "m");
  EXPECT_EQ(s.models[0].description, "desc");
  EXPECT_EQ(s.models[1].versions[0].defined_in, "v_one");
  EXPECT_FALSE(s.models[1].versions[1].defined_in.has_value());
  const auto& tests = s.models[2].tests;
  // Entries of a tests list are not checked for shape: the 5, the null and the [x] are kept as raw
  // values, so all five remain and the indexes match the YAML.
  ASSERT_EQ(tests.size(), 5u);
  EXPECT_TRUE(tests[0].is_simple());
  EXPECT_FALSE(tests[1].is_simple());
  EXPECT_FALSE(tests[2].is_simple());
  // std::get throws if the variant holds another alternative, so this also shows that a null is
  // stored as a Value and not as a test name.
  EXPECT_EQ(std::get<Value>(tests[3].form), Value());
}

// The last of two equal keys wins as a whole. The two "models" lists are not joined, so only b is
// left, and the user learns of it through a warning and not an error.
TEST(SchemaFileRead, DuplicateKeyWarningNamesTheFile) {
  {
    StderrCapture err;
    SchemaFile s = parse_ok("models:\n  - name: a\nmodels:\n  - name: b\n");
    ASSERT_EQ(s.models.size(), 1u);
    EXPECT_EQ(s.models[0].name, "b");
    // Text parsed without a file is called <input>. Comparing the whole output also proves that
    // the warning is printed once.
    EXPECT_EQ(err.take(), "Warning: duplicate YAML key 'models' in <input> (using last value)\n");
  }
  TempDir d;
  // The same rule holds for a key repeated inside one record.
  d.write("schema.yml", "models:\n  - name: a\n    name: b\n");
  StderrCapture err;
  auto r = read_schema_file(d.path() / "schema.yml");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->models[0].name, "b");
  // When read from disk, the warning carries the full path in place of <input>.
  EXPECT_EQ(err.take(), "Warning: duplicate YAML key 'name' in " + (d.path() / "schema.yml").string() +
                            " (using last value)\n");
}

// Read and Parse separate files that could not be taken in as text from those whose text is not a
// valid schema.
TEST(SchemaFileRead, ReadAndParseFailuresAreTold) {
  TempDir d;
  d.write("bad.yml", "models: [\n");
  // The byte E9 opens a three-byte UTF-8 sequence, but a line end follows it, so the file is not
  // valid UTF-8.
  d.write("latin1.yml", "models:\n  - name: caf\xe9\n");
  auto parse = read_schema_file(d.path() / "bad.yml");
  ASSERT_FALSE(parse.ok());
  EXPECT_EQ(parse.error().kind, SchemaFileError::Kind::Parse);
  EXPECT_NE(parse.error().message.find(" at line "), std::string::npos);

  auto latin = read_schema_file(d.path() / "latin1.yml");
  ASSERT_FALSE(latin.ok());
  // The encoding is judged while reading, before any YAML is parsed, so this is a Read failure.
  EXPECT_EQ(latin.error().kind, SchemaFileError::Kind::Read);
  EXPECT_EQ(latin.error().message, kInvalidUtf8Message);

  auto missing = read_schema_file(d.path() / "missing.yml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, SchemaFileError::Kind::Read);
  // Also of kind Read; the code is what identifies a file that does not exist.
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

// Shared by the two tests below; in the second one, name holds the expected value of the argument
// instead of a test name.
struct TestNameCase {
  const char* yaml;  // one entry of a tests list
  std::optional<std::string> name;
};

// A text under "test_name" wins. Otherwise a key of the mapping is the name, with "name", "config"
// and "arguments" passed over, so {arguments, zeta, config} gives zeta. "description" is not
// passed over and is chosen ahead of not_null. If test_name is not a text, the key itself becomes
// the name, as for {test_name: 5, name: n}.
TEST(TestDefinitionName, NamesOfEveryForm) {
  const TestNameCase cases[] = {
      {"unique", "unique"},
      {"{accepted_values: {values: [a, b]}}", "accepted_values"},
      {"{name: my_test, test_name: relationships, arguments: {to: x}}", "relationships"},
      {"{name: n, config: {severity: warn}}", std::nullopt},
      {"{}", std::nullopt},
      {"5", std::nullopt},
      {"{description: d, not_null: {}}", "description"},
      {"{test_name: 5, name: n}", "test_name"},
      {"{arguments: {}, zeta: 1, config: {}}", "zeta"},
  };
  for (const auto& c : cases) {
    SchemaFile s = parse_ok(std::string("models:\n  - name: m\n    tests:\n      - ") + c.yaml + "\n");
    ASSERT_EQ(s.models[0].tests.size(), 1u) << c.yaml;
    auto got = s.models[0].tests[0].test_name();
    // Not fatal, so that one wrong form does not hide the results of the forms after it.
    EXPECT_EQ(got.has_value(), c.name.has_value()) << c.yaml;
    if (got && c.name) {
      EXPECT_EQ(*got, *c.name) << c.yaml;
    }
  }
}

// The "arguments" mapping is searched first and the level around it second: with ref('a') under
// arguments and ref('b') beside it the answer is ref('a'), but if arguments holds only a field,
// ref('b') is found. In the test_name form that outer level is the entry itself. A value that is
// not text gives none, and "config" is not searched.
TEST(TestDefinitionArgument, ToUnderTheTestOrUnderArguments) {
  const TestNameCase cases[] = {
      {"{relationships: {to: \"ref('c')\", field: id}}", "ref('c')"},
      {"{relationships: {arguments: {to: \"ref('c', v=2)\", field: id}}}", "ref('c', v=2)"},
      {"{relationships: {arguments: {to: \"ref('a')\"}, to: \"ref('b')\"}}", "ref('a')"},
      {"{relationships: {arguments: {field: id}, to: \"ref('b')\"}}", "ref('b')"},
      {"{name: r, test_name: relationships, to: \"source('s', 't')\"}", "source('s', 't')"},
      {"{name: r, test_name: relationships, arguments: {to: \"ref('x')\"}}", "ref('x')"},
      {"{relationships: {to: 5}}", std::nullopt},
      {"{relationships: \"ref('c')\"}", std::nullopt},
      {"{accepted_values: {values: [a]}}", std::nullopt},
      {"unique", std::nullopt},
      {"{name: n, config: {to: x}}", std::nullopt},
  };
  for (const auto& c : cases) {
    SchemaFile s = parse_ok(std::string("models:\n  - name: m\n    tests:\n      - ") + c.yaml + "\n");
    ASSERT_EQ(s.models[0].tests.size(), 1u) << c.yaml;
    auto got = s.models[0].tests[0].argument("to");
    EXPECT_EQ(got.has_value(), c.name.has_value()) << c.yaml;
    if (got && c.name) {
      EXPECT_EQ(*got, *c.name) << c.yaml;
    }
  }
}

// As the expected value is optional, a missing latest version stays distinct from the text "null".
struct LatestCase {
  const char* model_yaml;  // keys of one model entry after its name
  std::optional<std::string> latest;
};

// A set latest_version wins even if it is not among the versions, as 3 is not; a null one falls
// back to the list. Whole numbers compare by value, quoted or not, so 10 beats 2. One version that
// is not whole turns the comparison to text for all: of 9, 10 and 2.5 the greatest is "9".
TEST(ModelVersions, LatestVersionRules) {
  // Whole numbers come out in plain form: '02' gives "2" and 2.0 gives "2". A lone null version
  // yields the text "null", while an empty list yields none.
  const LatestCase cases[] = {
      {"latest_version: 3\n    versions: [{v: 1}, {v: 2}]", "3"},
      {"latest_version: '02'", "2"},
      {"latest_version: ~\n    versions: [{v: 1}, {v: 2}, {v: 10}]", "10"},
      {"versions: [{v: '1'}, {v: '2'}, {v: '10'}]", "10"},
      {"versions: [{v: 1.0}, {v: 2.0}]", "2"},
      {"versions: [{v: 1}, {v: 1.5}]", "1.5"},
      {"versions: [{v: 9}, {v: 10}, {v: 2.5}]", "9"},
      {"versions: [{v: 9}, {v: 10}, {v: beta}]", "beta"},
      {"versions: [{v: -3}, {v: -20}]", "-3"},
      {"versions: [{v: ~}]", "null"},
      {"versions: [{v: a}, {v: ab}]", "ab"},
      {"description: none", std::nullopt},
      {"versions: []", std::nullopt},
  };
  for (const auto& c : cases) {
    SchemaFile s = parse_ok(std::string("models:\n  - name: m\n    ") + c.model_yaml + "\n");
    EXPECT_EQ(s.models[0].resolved_latest_version_str(), c.latest) << c.model_yaml;
  }
}

struct MetricCase {
  const char* metric_yaml;  // keys of one metric entry after its name
  Views metrics;
  Views measures;
};

// A reference is either a plain name or a mapping with a "name"; other shapes are skipped without
// an error, so the 3 in the metrics list vanishes. Repeats are kept: a as numerator and again in
// the list gives a twice.
TEST(MetricReferences, MetricAndMeasureNames) {
  // References stand both under type_params and directly on the metric, as base_metric does. A
  // lone text for input_metrics is not taken as a list of one, and a type_params that is itself
  // text gives no references.
  const MetricCase cases[] = {
      {"type_params: {numerator: orders_total, denominator: {name: order_count}}",
       {"orders_total", "order_count"},
       {}},
      {"type_params: {metrics: [{name: a}, b, 3]}", {"a", "b"}, {}},
      {"type_params: {numerator: a, metrics: [a]}", {"a", "a"}, {}},
      {"type_params: {input_metrics: [x, {name: y}], metrics: [z]}", {"x", "y", "z"}, {}},
      {"base_metric: x\n    input_metric: {name: y}", {"x", "y"}, {}},
      {"conversion_metric: {name: c}", {"c"}, {}},
      {"type_params: {measure: {name: revenue, filter: f}}", {}, {"revenue"}},
      {"type_params: {measure: a, base_measure: {name: b}, conversion_measure: c}", {}, {"a", "b", "c"}},
      {"type_params: {measure: 5, input_metrics: single}", {}, {}},
      {"type_params: text", {}, {}},
  };
  for (const auto& c : cases) {
    SchemaFile s = parse_ok(std::string("metrics:\n  - name: m\n    ") + c.metric_yaml + "\n");
    ASSERT_EQ(s.metrics.size(), 1u) << c.metric_yaml;
    EXPECT_EQ(s.metrics[0].metric_refs(), c.metrics) << c.metric_yaml;
    // Both lists are checked for each case, so a measure that leaked into the metrics, or the
    // reverse, would show.
    EXPECT_EQ(s.metrics[0].measure_refs(), c.measures) << c.metric_yaml;
  }
}

}  // namespace
}  // namespace tovek_core::project
