// dbt models rendered with the recording functions: what is recorded, what renders, what fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tovek_core/extract/jinja/dbt.h"

namespace jinja = tovek_core::extract::jinja;
namespace fs = std::filesystem;
using tovek_core::extract::JinjaExtraction;
using tovek_core::extract::RefCall;
using tovek_core::extract::SourceCall;
using tovek_core::project::Value;

namespace {

// Name first, package second: the template call `ref('pkg', 'orders', v=2)` is expected as
// `ref("orders", "pkg", "2")`.
RefCall ref(std::string name, std::optional<std::string> package = std::nullopt,
            std::optional<std::string> version = std::nullopt) {
  return RefCall{std::move(package), std::move(name), std::move(version)};
}

TEST(DbtRender, RecordsRefsSourcesAndVersions) {
  struct Case {
    const char* model;
    std::vector<RefCall> refs;
  };
  // The number `2` and the texts `'2'`, `'+2'` and `'002'` are all recorded as the version `2`, so
  // different spellings of one version compare equal. When both keywords are given, `version` wins
  // over `v`. What is recorded depends on what runs: the loop gives `x` and `y` although `ref(m)`
  // names neither, and the false branch gives nothing.
  const Case cases[] = {
      {"select * from {{ ref('orders') }}", {ref("orders")}},
      {"{{ ref('pkg', 'orders', v=2) }}", {ref("orders", "pkg", "2")}},
      {"{{ ref('orders', version='03') }}", {ref("orders", std::nullopt, "3")}},
      {"{{ ref('m', version=2) }}{{ ref('m', version='2') }}{{ ref('m', v='+2') }}{{ ref('m', v='002') }}",
       {ref("m", std::nullopt, "2"), ref("m", std::nullopt, "2"), ref("m", std::nullopt, "2"), ref("m", std::nullopt, "2")}},
      {"{{ ref('m', version='beta') }}", {ref("m", std::nullopt, "beta")}},
      {"{{ ref('m', version=1, v=9) }}", {ref("m", std::nullopt, "1")}},
      {"{{ ref('a') }}{{ ref('a') }}", {ref("a"), ref("a")}},
      {"{% for m in ['x', 'y'] %}{{ ref(m) }}{% endfor %}", {ref("x"), ref("y")}},
      {"{% if false %}{{ ref('hidden') }}{% endif %}{{ ref('shown') }}", {ref("shown")}},
      {"{% if execute %}{{ ref('exec') }}{% endif %}", {ref("exec")}},
  };
  for (const Case& c : cases) {
    tovek_core::extract::JinjaRender r = jinja::extract_via_jinja_with_vars(c.model, "", {});
    EXPECT_TRUE(r.success) << c.model;
    EXPECT_EQ(r.extraction.refs, c.refs) << c.model;
  }
  tovek_core::extract::JinjaRender s = jinja::extract_via_jinja_with_vars(
      "{{ source('raw', 'orders') }} {{ source('raw', 'users') }}", "", {});
  ASSERT_TRUE(s.success);
  EXPECT_EQ(s.extraction.sources,
            (std::vector<SourceCall>{{"raw", "orders"}, {"raw", "users"}}));
}

TEST(DbtRender, WrongCallsFailTheRenderAndRecordNothingForThem) {
  // The rows fail for different reasons: a wrong number of arguments, a positional argument to
  // `config`, a tag that needs a loader, an `if` without a condition, and calls through `adapter`
  // and `dbt_utils`, which these renders cannot carry out.
  const char* failing[] = {
      "{{ ref() }}", "{{ ref('a', 'b', 'c') }}", "{{ source('raw') }}", "{{ config('table') }}",
      "{{ is_incremental(1) }}", "{% include 'other.sql' %}", "{% if %}", "{{ adapter.dispatch('x')() }}",
      "{{ dbt_utils.star(ref('a')) }}",
  };
  for (const char* model : failing) {
    tovek_core::extract::JinjaRender r = jinja::extract_via_jinja_with_vars(model, "", {});
    EXPECT_FALSE(r.success) << model;
  }
  // The arguments are checked before anything is stored, so a rejected `ref()` leaves no
  // half-filled record.
  EXPECT_TRUE(jinja::extract_via_jinja_with_vars("{{ ref() }}", "", {}).extraction.refs.empty());
  // Calls made before the failing point stay recorded.
  tovek_core::extract::JinjaRender partial =
      jinja::extract_via_jinja_with_vars("{{ ref('a') }}{{ ref('x', 'y', 'z') }}{{ ref('b') }}", "", {});
  EXPECT_FALSE(partial.success);
  // `b` is absent because nothing after the failing call runs. `extract_all` fills that gap from
  // the text when it is given a failed render.
  EXPECT_EQ(partial.extraction.refs, std::vector<RefCall>{ref("a")});
  tovek_core::extract::JinjaRender dispatch = jinja::extract_via_jinja_with_vars(
      "{{ ref('before') }}{{ dbt_utils.star(ref('inside')) }}", "", {});
  EXPECT_FALSE(dispatch.success);
  // The callee fails before its arguments are evaluated, as in Python.
  EXPECT_EQ(dispatch.extraction.refs, std::vector<RefCall>{ref("before")});
}

TEST(DbtRender, ConfigMaterializedAndTags) {
  // The check inside has to be an `EXPECT`: a gtest `ASSERT` returns without a value, which does
  // not compile in a lambda that returns the config.
  auto config_of = [](const char* model) {
    tovek_core::extract::JinjaRender r = jinja::extract_via_jinja_with_vars(model, "", {});
    EXPECT_TRUE(r.success) << model;
    return r.extraction.config;
  };
  // The calls add up key by key. The second one replaces `table` with `view` but names no tags, so
  // `a` and `b` from the first remain. The regular-expression pass differs here: it reads the
  // first block alone and would answer `table`.
  auto c1 = config_of("{{ config(materialized='table', tags=['a', 'b']) }}{{ config(materialized='view') }}");
  EXPECT_EQ(c1.materialized, "view");
  EXPECT_EQ(c1.tags, (std::vector<std::string>{"a", "b"}));
  // A value that is not text is ignored and does not fail the render.
  auto c2 = config_of("{{ config(materialized=1) }}");
  EXPECT_FALSE(c2.materialized.has_value());
  EXPECT_TRUE(c2.tags.empty());
  auto c3 = config_of("{{ config(tags='nightly') }}");
  EXPECT_EQ(c3.tags, std::vector<std::string>{"nightly"});
  // A key that is not recorded, such as `unique_key`, is accepted. The later `tags=5` is neither a
  // text nor a list, so it leaves the earlier tags as they are.
  auto c4 = config_of("{{ config(tags=['x'], unique_key='id') }}{{ config(tags=5) }}");
  EXPECT_EQ(c4.tags, std::vector<std::string>{"x"});
}

// `extract_via_jinja_with_vars` renders twice, with `is_incremental()` false and then true, and
// merges the second result into the first. The flag is true when both renders succeed.
TEST(DbtRender, BothIncrementalBranchesAreRecorded) {
  tovek_core::extract::JinjaRender r = jinja::extract_via_jinja_with_vars(
      "{% if is_incremental() %}{{ ref('a') }}{% else %}{{ ref('b') }}{% endif %}{{ ref('b') }}", "", {});
  ASSERT_TRUE(r.success);
  // The first render records b twice; the second adds a only.
  EXPECT_EQ(r.extraction.refs, (std::vector<RefCall>{ref("b"), ref("b"), ref("a")}));

  // `render_with_incremental` renders once with the given answer, so one branch can be checked
  // without the merge.
  tovek_core::extract::JinjaRender inc = jinja::render_with_incremental("{% if is_incremental() %}{{ ref('a') }}{% endif %}", true, {});
  EXPECT_TRUE(inc.success);
  EXPECT_EQ(inc.extraction.refs, std::vector<RefCall>{ref("a")});
  tovek_core::extract::JinjaRender full = jinja::render_with_incremental("{% if is_incremental() %}{{ ref('a') }}{% endif %}", false, {});
  EXPECT_TRUE(full.extraction.refs.empty());

  // Only the incremental render fails: the result is not a success, its calls still count.
  tovek_core::extract::JinjaRender half = jinja::extract_via_jinja_with_vars(
      "{{ ref('x') }}{% if is_incremental() %}{{ ref() }}{% endif %}", "", {});
  EXPECT_FALSE(half.success);
  // Both renders record `x`, the second just before it fails, and the merge keeps it once.
  EXPECT_EQ(half.extraction.refs, std::vector<RefCall>{ref("x")});
}

TEST(DbtRender, VarsEnvVarsAndStandInsRenderTheirTexts) {
  // The values cover a number, a list, a mapping, false and null. The last two matter most: a
  // variable that is set to false or null must be returned as it is and not be taken for a missing
  // one.
  jinja::Vars vars;
  vars.emplace("x", Value(int64_t{5}));
  vars.emplace("tables", Value(Value::Sequence{Value("t1"), Value("t2")}));
  Value::Mapping nested;
  nested.emplace("schema", Value("raw"));
  vars.emplace("cfg", Value(std::move(nested)));
  vars.emplace("flag", Value(false));
  vars.emplace("nothing", Value(nullptr));
  // Each text is recorded through ref() so that the test sees what the template computed.
  struct Case {
    const char* expr;
    const char* shown;
  };
  // Values print as in Python, hence `False` and `None`. The environment of the machine is not
  // consulted: `env_var('HOME', 'h')` gives `h` even where HOME is set. The start time and the dbt
  // version are fixed texts too, so a render gives the same result on any day. `ref` and `source`
  // return texts built from their arguments, such as `__dbt_source_raw_users__`.
  const Case cases[] = {
      {"var('x')", "5"},
      {"var('missing')", "__dbt_var_unknown__"},
      {"var('missing', 'd')", "d"},
      {"var()", "__dbt_var_unknown__"},
      {"var('x', 'ignored')", "5"},
      {"var('tables') | join('+')", "t1+t2"},
      {"var('cfg').schema", "raw"},
      {"var('flag')", "False"},
      {"var('nothing')", "None"},
      {"env_var('HOME')", ""},
      {"env_var('HOME', 'h')", "h"},
      {"this", "__dbt_this__"},
      {"this.name", ""},
      {"run_query('select 1')", ""},
      {"log('x', info=true)", ""},
      {"return('r')", "r"},
      {"return()", ""},
      {"target", "__dbt_target__"},
      {"run_started_at", "2025-01-01T00:00:00Z"},
      {"dbt_version", "1.0.0"},
      {"execute", "True"},
      {"ref('orders')", "__dbt_ref_orders__"},
      {"source('raw', 'users')", "__dbt_source_raw_users__"},
      {"config(materialized='table')", ""},
  };
  for (const Case& c : cases) {
    std::string model = std::string("{{ ref(") + c.expr + ") }}";
    tovek_core::extract::JinjaRender r = jinja::render_with_incremental(model, false, vars);
    ASSERT_TRUE(r.success) << model;
    // Has to stop the test here, because calling `back()` on an empty vector is undefined
    // behaviour.
    ASSERT_FALSE(r.extraction.refs.empty()) << model;
    // The last record is the one to look at, since arguments are evaluated before the call around
    // them. For `ref(ref('orders'))` the inner call records `orders` first, and then the outer one
    // records `__dbt_ref_orders__`.
    EXPECT_EQ(r.extraction.refs.back().name, c.shown) << model;
  }
}

TEST(DbtRender, MacroPrefixMakesProjectMacrosCallable) {
  std::vector<std::string> files = {
      "{% macro orders_source() %}{{ ref('stg_orders') }}{% endmacro %}",
      "{% macro broken( %}",  // does not compile: left out
      "{{ ref('everywhere') }}\n{% macro cents(col) %}({{ col }} / 100){% endmacro %}",
  };
  // Files are judged one by one, so the broken second file costs nothing but itself. Each block
  // taken over is followed by a line feed, which is why the expected text has one after
  // `files[0]`.
  std::string prefix = jinja::build_macro_prefix(files);
  // Only the macro definitions: the top-level ref('everywhere') would otherwise run in every model.
  EXPECT_EQ(prefix, files[0] + "\n{% macro cents(col) %}({{ col }} / 100){% endmacro %}\n");
  EXPECT_EQ(jinja::build_macro_prefix({}), "");

  tovek_core::extract::JinjaRender r =
      jinja::extract_via_jinja_with_vars("select {{ cents('x') }} from {{ orders_source() }}", prefix, {});
  ASSERT_TRUE(r.success);
  // Both renders call the macro, yet the merge leaves one `stg_orders`. A leaked `everywhere`
  // would show up in this list as well.
  EXPECT_EQ(r.extraction.refs, (std::vector<RefCall>{ref("stg_orders")}));

  // The same through a renderer holding the compiled prefix.
  auto compiled = std::make_shared<const jinja::CompiledPrefix>(prefix);
  // The renderer takes a prefix that is already compiled, so one prefix can serve many models
  // without its macros being compiled again.
  tovek_core::extract::JinjaRenderer renderer = jinja::make_renderer(compiled, std::make_shared<const jinja::Vars>());
  tovek_core::extract::JinjaRender r2 = renderer("{{ orders_source() }}");
  EXPECT_TRUE(r2.success);
  EXPECT_EQ(r2.extraction.refs, (std::vector<RefCall>{ref("stg_orders")}));

  // A model that is not valid Jinja yields nothing, whatever the prefix recorded.
  tovek_core::extract::JinjaRender bad = jinja::extract_via_jinja_with_vars("{{ ref('a') ", prefix, {});
  EXPECT_FALSE(bad.success);
  // The model lacks its closing braces and does not compile, so not even `ref('a')` runs. A render
  // that fails midway is different: it keeps the calls made before that point.
  EXPECT_EQ(bad.extraction, JinjaExtraction{});
  // A prefix that does not compile fails every render.
  EXPECT_FALSE(jinja::extract_via_jinja_with_vars("{{ ref('a') }}", "{% if %}", {}).success);
}

TEST(DbtRender, MacroPrefixTakesTheTopLevelMacroBlocksOnly) {
  struct Case {
    const char* file;
    const char* prefix;
  };
  // Blocks are copied as written, including the trim marks in `{%-` and `-%}`. Finding the end of
  // a macro takes more than a search for the next `endmacro`: a nested macro has its own, and one
  // inside a comment or a raw block does not count. In the same way the `%}` in the quoted default
  // `s='%}'` does not end the opening tag. In that row the text ` x ` between the two macros is
  // dropped, and each macro gets a line of its own.
  const Case cases[] = {
      {"-- {{ ref('x') }}\n{% set y = ref('y') %}\n", ""},
      {"{%- macro a() -%}\n  {%- if true %}{{ ref('x') }}{% endif -%}\n{%- endmacro -%}\ntrailing",
       "{%- macro a() -%}\n  {%- if true %}{{ ref('x') }}{% endif -%}\n{%- endmacro -%}\n"},
      // Blocks inside another macro come with it; those under a top-level if are not definitions.
      {"{% macro outer() %}{% macro inner() %}i{% endmacro %}{{ inner() }}{% endmacro %}",
       "{% macro outer() %}{% macro inner() %}i{% endmacro %}{{ inner() }}{% endmacro %}\n"},
      {"{% if true %}{% macro hidden() %}h{% endmacro %}{% endif %}", ""},
      {"{% macro a(s='%}') %}{# {% endmacro %} #}{% raw %}{% endmacro %}{% endraw %}{% endmacro %} x {% macro b() %}{% endmacro %}",
       "{% macro a(s='%}') %}{# {% endmacro %} #}{% raw %}{% endmacro %}{% endraw %}{% endmacro %}\n"
       "{% macro b() %}{% endmacro %}\n"},
      // The file's own final line feed is not part of the block.
      {"{% macro a() %}{% endmacro %}\n", "{% macro a() %}{% endmacro %}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(jinja::build_macro_prefix({c.file}), c.prefix) << c.file;
  // A file may call its macros at the top level; nothing of that reaches the models.
  std::string prefix = jinja::build_macro_prefix({"{% macro m() %}{{ ref('inner') }}{% endmacro %}{{ m() }}"});
  // The prefix still defines `m`, but this model never calls it, so `inner` must not be recorded.
  EXPECT_TRUE(jinja::extract_via_jinja_with_vars("select 1", prefix, {}).extraction.refs.empty());
}

TEST(DbtRender, LoaderTagsFailWhenTheRenderReachesThem) {
  for (const char* tag : {"{% include 'x' %}", "{% import 'm' as m %}", "{% from 'm' import a, b as c %}"}) {
    // The name `q` exists only once `var` has been evaluated, so finding it recorded proves that
    // the render ran up to the tag. The missing `after` proves that it stopped there.
    std::string model = std::string("{{ ref(var('chosen', 'q')) }}") + tag + "{{ ref('after') }}";
    EXPECT_TRUE(jinja::compile(model).ok()) << model;
    tovek_core::extract::JinjaRender r = jinja::extract_via_jinja_with_vars(model, "", {});
    EXPECT_FALSE(r.success) << model;
    EXPECT_EQ(r.extraction.refs, std::vector<RefCall>{ref("q")}) << model;
    // In a branch the render does not take, or a macro nobody calls, the tag is harmless.
    std::string unused = std::string("{% if false %}") + tag + "{% endif %}{% macro m() %}" + tag +
                         "{% endmacro %}{{ ref('a') }}";
    EXPECT_TRUE(jinja::extract_via_jinja_with_vars(unused, "", {}).success) << unused;
  }
  jinja::Environment env;
  // The tag is put on the second line so that the error text below shows lines being counted from
  // 1.
  auto r = jinja::render_string(env, "a\n{% include 'x' %}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "line 2: 'include' needs a template loader, and there is none");
  // `extends` is refused when the template is compiled, unlike the three tags above, so a model
  // that uses it fails before any call is recorded.
  EXPECT_FALSE(jinja::compile("{% extends 'base' %}").ok());
}

TEST(DbtRender, FailedRendersFallBackToTheRegularExpressionPass) {
  tovek_core::extract::JinjaRenderer renderer =
      jinja::make_renderer(std::make_shared<const jinja::CompiledPrefix>(""), nullptr);
  JinjaExtraction e = tovek_core::extract::extract_all(
      "{{ ref('a') }}{{ adapter.dispatch('x', 'dbt_utils')() }}{{ ref('b') }}", renderer);
  // The render records `a` and stops at `adapter.dispatch`. The patterns then find both calls in
  // the text, of which only `b` is new.
  EXPECT_EQ(e.refs, (std::vector<RefCall>{ref("a"), ref("b")}));
  // A clean render gets no regular-expression results: the false branch stays unrecorded.
  JinjaExtraction clean = tovek_core::extract::extract_all("{% if false %}{{ ref('x') }}{% endif %}", renderer);
  EXPECT_TRUE(clean.refs.empty());
}

// Binary mode hands the bytes on without translating line endings. A file that cannot be opened
// gives an empty text, not an error, just as an empty file does.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Every model of the corpus projects renders with the project's macros, and dbt_utils' macro
// files compile, except its generic tests, whose {% test %} blocks the engine does not run.
TEST(DbtRender, CorpusProjectsRender) {
  fs::path root = fs::path(TOVEK_CORPUS_DIR) / "projects";
  // Without the corpus the test counts as skipped, not failed. Once the folder exists, the two
  // counts at the end must be above zero.
  if (!fs::exists(root)) GTEST_SKIP() << "corpus not present at " << root;
  size_t models = 0;
  size_t macro_files = 0;
  for (const auto& project : fs::directory_iterator(root)) {
    if (!project.is_directory()) continue;
    // Models are collected first and rendered after the whole project has been walked. Directory
    // order is unspecified, so a model may turn up before the file with the macro it calls. Both
    // lists start empty for each project, so macros of one project never reach the models of
    // another.
    std::vector<fs::path> model_paths;
    std::vector<std::string> macros;
    for (const auto& e : fs::recursive_directory_iterator(project.path())) {
      if (e.path().extension() != ".sql") continue;
      std::string p = e.path().string();
      // The slashes on both sides make this match a whole folder name, so a folder such as
      // `my_macros` does not count. A path with both folders is treated as a macro file, because
      // this check comes first.
      if (p.find("/macros/") != std::string::npos) {
        std::string text = read_file(e.path());
        bool is_test = text.find("{% test") != std::string::npos || text.find("{%- test") != std::string::npos;
        // Checked in both directions: a file with a `{% test` block must fail to compile, and any
        // other must succeed. An engine that learned to read such blocks would therefore fail here
        // too.
        EXPECT_EQ(jinja::compile(text).ok(), !is_test) << p;
        ++macro_files;
        // Macros of installed packages are compiled above as a check but stay out of the prefix,
        // so models cannot call them. A project file that does not compile may be added here,
        // since `build_macro_prefix` leaves it out. The text is moved away, so this must remain
        // its last use.
        if (p.find("dbt_packages") == std::string::npos) macros.push_back(std::move(text));
      } else if (p.find("/models/") != std::string::npos && p.find("dbt_packages") == std::string::npos) {
        model_paths.push_back(e.path());
      }
    }
    auto prefix = std::make_shared<const jinja::CompiledPrefix>(jinja::build_macro_prefix(macros));
    // A prefix that does not compile would fail all models of the project, so the test stops here,
    // at the cause.
    ASSERT_TRUE(prefix->ok());
    for (const fs::path& m : model_paths) {
      // Uses the prefix compiled once for the project and passes no variables, so `var` calls in
      // the models get their defaults or the fixed text for unknown ones.
      tovek_core::extract::JinjaRender r = jinja::extract_with_prefix(read_file(m), *prefix, {});
      EXPECT_TRUE(r.success) << m;
      // Catches a render that reports success but recorded neither a ref nor a source.
      EXPECT_FALSE(r.extraction.refs.empty() && r.extraction.sources.empty()) << m;
      ++models;
    }
  }
  // If the folder layout changed and no path matched, the loops above would check nothing and the
  // test would pass; these counts prevent that.
  EXPECT_GT(models, 0u);
  EXPECT_GT(macro_files, 0u);
}

}  // namespace
