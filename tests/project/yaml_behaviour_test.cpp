// Every behaviour of the YAML reader, one case each, with the exact value, warning, or error
// message and position; then the parallel reading of many schema files in input order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/project/project_test_util.h"
#include "tovek_core/project/schema.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;

// Seven levels of ten aliases each: ten million values from a few hundred bytes.
std::string alias_bomb() {
  std::string s = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'g'; ++c) {
    s += std::string(1, c) + ": &" + c + " [";
    // The `std::string` wrapper makes `+` join text; a bare literal plus a `char` would be pointer
    // arithmetic.
    for (int i = 0; i < 10; ++i) s += std::string(i ? ", *" : "*") + prev;
    s += "]\n";
    prev = c;
  }
  return s;
}

// The outer mapping is level 1, so bracket n opens level n + 1. The 128th bracket opens level 129,
// at column 4 + 127 = 131.
std::string deep_flow_sequence() {
  return "x: " + std::string(10000, '[') + std::string(10000, ']') + "\n";
}

// Each `{a: ` takes four columns and the first brace is at column 4, so the 128th, which opens
// level 129, is at 4 + 127 * 4 = 512.
std::string deep_flow_mapping() {
  std::string s = "x: ";
  for (int i = 0; i < 10000; ++i) s += "{a: ";
  s += "1" + std::string(10000, '}') + "\n";
  return s;
}

// Changes the size cap alone; the other limits keep their defaults.
YamlLimits input_cap(std::size_t bytes) {
  YamlLimits l;
  l.max_input_bytes = bytes;
  return l;
}

// One row of the table. `error` also picks the branch in the test: when it is empty the read must
// succeed and `value` is compared, otherwise `value` is not looked at.
struct Case {
  const char* name;
  std::string yaml;
  // The compact JSON of the value when the read succeeds, else empty.
  std::string value;
  // YamlError::to_string() when the read fails, else empty.
  std::string error;
  std::string warnings = "";
  YamlLimits limits = {};
};

TEST(YamlBehaviours, OneCaseEach) {
  // Columns count characters, not bytes: the invalid byte after `b: café ` is the tenth byte of
  // its line but column 9. The duplicate key case repeats both `c` and `a`, yet warns about `c`
  // alone, the first repeat met while reading. An unclosed quote or flow mapping is reported where
  // it opens, the broken flow sequence where the stray `:` stands.
  const Case cases[] = {
      {"core typing of plain scalars",
       "a: yes\nb: 0x1F\nc: 1e3\nd: ~\ne: '5'\nf: !!str 6\ng: !!int 7\nh: .NaN\n",
       R"({"a":"yes","b":31,"c":1000.0,"d":null,"e":"5","f":"6","g":7,"h":".nan"})", ""},
      {"merge", "base: &b {a: 1, b: 2}\nm:\n  <<: *b\n  b: 3\n",
       R"({"base":{"a":1,"b":2},"m":{"a":1,"b":3}})", ""},
      {"merge of a scalar", "a:\n  <<: 5\n", "",
       "expected a mapping or a sequence of mappings as the value of a merge key `<<` at line 2 "
       "column 7"},
      {"duplicate key", "a: 1\nb:\n  c: 1\n  c: 2\na: 3\n", R"({"a":3,"b":{"c":2}})", "",
       "Warning: duplicate YAML key 'c' in doc.yml (using last value)\n"},
      {"alias bomb", alias_bomb(), "",
       "alias expansion limit exceeded: more than 1000000 values produced by aliases at line 6 "
       "column 36"},
      {"unknown alias", "a: *nowhere\n", "", "unknown anchor at line 1 column 4"},
      {"10,000-deep flow sequence", deep_flow_sequence(), "",
       "recursion limit exceeded: nesting deeper than 128 levels at line 1 column 131"},
      {"10,000-deep flow mapping", deep_flow_mapping(), "",
       "recursion limit exceeded: nesting deeper than 128 levels at line 1 column 512"},
      {"invalid UTF-8", "a: 1\nb: caf\xc3\xa9 \xff\n", "",
       "invalid UTF-8 in YAML input at line 2 column 9"},
      {"control character", "a: 1\nb: x\x01y\n", "",
       "control characters are not allowed at line 2 column 5"},
      {"input cap", "a: 123456789\n", "", "YAML input of 13 bytes exceeds the limit of 8 bytes",
       "", input_cap(8)},
      {"tab in indentation", "a:\n\tb: 1\n", "",
       "found character that cannot start any token while scanning for the next token at line 2 "
       "column 1"},
      {"tab after indentation", "a:\n  b: 1\n\tc: 2\n", "",
       "found a tab character that violates indentation while scanning a plain scalar at line 3 "
       "column 1"},
      {"quoted text cut off at the end", "a: 1\nb: 'it''s\n", "",
       "found unexpected end of stream while scanning a quoted scalar at line 2 column 4"},
      {"flow mapping never closed", "a: {b: 1", "",
       "did not find expected ',' or '}' while parsing a flow mapping at line 1 column 4"},
      {"flow sequence broken by a key", "a: [1, 2\nb: 3\n", "",
       "did not find expected ',' or ']' while parsing a flow sequence at line 2 column 2"},
      {"mapping value in a plain scalar", "a: b: c\n", "",
       "mapping values are not allowed in this context at line 1 column 5"},
      {"unknown escape", "a: \"\\q\"\n", "",
       "found unknown escape character while parsing a quoted scalar at line 1 column 5"},
      {"collection key", "[a]: 1\n", "", "mapping keys must be scalars at line 1 column 1"},
      {"second document", "a: 1\n---\nb: 2\n", "",
       "deserializing from YAML containing more than one document is not supported at line 2 "
       "column 1"},
  };
  for (const Case& c : cases) {
    StderrCapture err;
    auto r = parse_yaml_document(c.yaml, "doc.yml", c.limits);
    EXPECT_EQ(err.take(), c.warnings) << c.name;
    if (c.error.empty()) {
      // An ASSERT ends the whole test, so a row that goes the wrong way stops the rows after it; a
      // failed EXPECT lets them run.
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(to_compact_json(r.value()), c.value) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().to_string(), c.error) << c.name;
    }
  }
}

TEST(SchemaFilesInParallel, EntriesAndWarningsKeepTheFileOrder) {
  TempDir dir;
  std::vector<fs::path> paths;
  for (int i = 0; i < 64; ++i) {
    fs::path p = dir.path() / ("schema_" + std::to_string(i) + ".yml");
    std::string text = "models:\n  - name: m" + std::to_string(i) + "\n";
    // Seven files (3, 13 and so on to 63) repeat the top-level key and get a warning. None of them
    // is 20, 40 or 50, whose text is replaced below.
    if (i % 10 == 3) text += "models:\n  - name: again" + std::to_string(i) + "\n";
    if (i == 20) text = "models: [\n";
    if (i == 40) text = "models:\n  - name: caf\xff\n";
    // Deep nesting read on a worker thread's stack.
    if (i == 50) text = deep_flow_sequence();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(p, std::ios::binary) << text;
    paths.push_back(p);
  }
  StderrCapture err;
  std::vector<SchemaFileRead> reads = read_schema_files(paths);
  // Nothing is printed by the workers: the caller prints in file order.
  EXPECT_EQ(err.take(), "");
  ASSERT_EQ(reads.size(), paths.size());
  for (int i = 0; i < 64; ++i) {
    const SchemaFileRead& r = reads[i];
    if (i == 20 || i == 40 || i == 50) {
      ASSERT_FALSE(r.result.ok()) << i;
      // The bad byte in file 40 counts as a failure to read the file; the unclosed list in 20 and
      // the deep nesting in 50 are failures to parse it.
      EXPECT_EQ(r.result.error().kind,
                i == 40 ? SchemaFileError::Kind::Read : SchemaFileError::Kind::Parse);
      continue;
    }
    ASSERT_TRUE(r.result.ok()) << i;
    ASSERT_EQ(r.result.value().models.size(), 1u);
    bool repeated = i % 10 == 3;
    EXPECT_EQ(r.result.value().models[0].name,
              (repeated ? "again" : "m") + std::to_string(i));
    if (repeated) {
      ASSERT_EQ(r.warnings.size(), 1u) << i;
      // The stored warning is the bare message: the `Warning: ` prefix and the line end of the
      // printed form are not part of it.
      EXPECT_EQ(r.warnings[0], "duplicate YAML key 'models' in " + paths[i].string() +
                                   " (using last value)");
    } else {
      EXPECT_TRUE(r.warnings.empty()) << i;
    }
  }
}

}  // namespace
}  // namespace tovek_core::project
