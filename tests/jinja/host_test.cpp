// Host functions, objects and globals, rendering in parts, and shared templates on many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tovek_core/extract/jinja/engine.h"

namespace jinja = tovek_core::extract::jinja;
using jinja::CallArgs;

namespace {

// Checks how C++ code gives a template its own functions, objects and values, and how compiled
// templates are shared. Host values enter through add_function and add_global on an Environment,
// or through the context passed to render. Compiled templates can be rendered by an environment
// other than the one that compiled them, several at a time as parts of one render, and from many
// threads. This helper turns a failed render into "ERROR: " text, so success and failure are
// compared as plain strings.
std::string render(const jinja::Environment& env, const std::string& src) {
  auto r = jinja::render_string(env, src);
  return r.ok() ? *r : "ERROR: " + r.error().text();
}

TEST(JinjaHost, FunctionsReceivePositionalAndKeywordArguments) {
  jinja::Environment env;
  std::vector<std::string> seen;
  env.add_function("f", [&](const CallArgs& a) -> base::Result<jinja::Value, std::string> {
    std::string s = std::to_string(a.positional.size()) + ":";
    // Keyword names are recorded in the order the host receives them, and the check below expects
    // call order: k before j.
    for (const auto& [k, v] : a.keyword) s += k + ",";
    seen.push_back(s);
    return jinja::Value::string("r");
  });
  env.add_function("fails", [](const CallArgs&) -> base::Result<jinja::Value, std::string> {
    // The host returns only a message; the engine adds the line, and the "before" already written
    // is not part of the result.
    return base::err(std::string("host said no"));
  });
  env.add_function("make_list", [](const CallArgs&) -> base::Result<jinja::Value, std::string> {
    return jinja::Value::list({jinja::Value::integer(1), jinja::Value::string("a")});
  });
  // f answers "r" to both calls, so the output is "rr", and seen holds one entry per call, the
  // second with no arguments.
  EXPECT_EQ(render(env, "{{ f(1, 2, k=3, j=4) }}{{ f() }}"), "rr");
  EXPECT_EQ(seen, (std::vector<std::string>{"2:k,j,", "0:"}));
  EXPECT_EQ(render(env, "{% for x in make_list() %}{{ x }}{% endfor %} {{ make_list() | length }}"), "1a 2");
  EXPECT_EQ(render(env, "before {{ fails() }} after"), "ERROR: line 1: host said no");
  EXPECT_EQ(render(env, "{{ f is callable }} {{ f }}"), "True <function f>");
}

TEST(JinjaHost, ObjectsWithAttributesAndNestedObjects) {
  jinja::Environment env;
  jinja::Value dispatch =
      jinja::Value::function("dispatch", [](const CallArgs& a) -> base::Result<jinja::Value, std::string> {
        return jinja::Value::string("dispatched:" +
                                    (a.positional.empty() ? std::string() : a.positional[0].str()));
      });
  // The first argument of object is the text it prints as, and the map holds its attributes. {{
  // this }} therefore prints db.schema.tbl, while .name and ['schema'] read the map.
  env.add_global("adapter", jinja::Value::object("<adapter>", {{"dispatch", dispatch}}));
  env.add_global("this", jinja::Value::object("db.schema.tbl", {{"name", jinja::Value::string("tbl")},
                                                                {"schema", jinja::Value::string("schema")}}));
  env.add_global("pkg", jinja::Value::object(
                            "pkg", {{"sub", jinja::Value::object("sub", {{"v", jinja::Value::integer(3)}})}}));
  env.add_global("flag", jinja::Value::boolean(true));
  // this has no database attribute, so that lookup is undefined and prints nothing.
  EXPECT_EQ(render(env, "{{ this }} {{ this.name }} {{ this['schema'] }} [{{ this.database }}]"),
            "db.schema.tbl tbl schema []");
  EXPECT_EQ(render(env, "{{ adapter.dispatch('m') }}"), "dispatched:m");
  EXPECT_EQ(render(env, "{{ pkg.sub.v + 1 }} {% if flag %}yes{% endif %}"), "4 yes");
  // Calling a missing attribute is an error, unlike printing one. rfind with position 0 tests
  // whether the text starts with "ERROR".
  EXPECT_EQ(render(env, "{{ adapter.nothing('m') }}").rfind("ERROR", 0), 0u);
  // A template's own names shadow globals.
  EXPECT_EQ(render(env, "{% set flag = false %}{{ flag }}"), "False");
}

TEST(JinjaHost, ContextValuesAndPartsShareTopLevelNames) {
  jinja::Environment env;
  auto lib = env.compile("{% macro greet(n) %}hello {{ n }}{% endmacro %}{% set shared = 'S' %}");
  ASSERT_TRUE(lib.ok());
  auto main = env.compile("{{ greet(who) }} {{ shared }}");
  ASSERT_TRUE(main.ok());
  // The parts run in array order over one set of top-level names, so lib must come first for greet
  // and shared to exist when main reads them. The array holds pointers, so both templates must
  // outlive the render.
  const jinja::Template* parts[] = {&*lib, &*main};
  auto r =
      env.render(std::span<const jinja::Template* const>(parts), {{"who", jinja::Value::string("you")}});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "hello you S");
}

TEST(JinjaHost, OneCompiledTemplateRendersOnManyThreads) {
  jinja::Environment compile_env;
  auto lib = compile_env.compile(
      "{% macro cols(prefix, n) %}{% set out = [] %}{% for i in range(n) %}{% do out.append(prefix ~ i) %}"
      "{% endfor %}{{ out | join(', ') }}{% endmacro %}");
  ASSERT_TRUE(lib.ok());
  auto main = compile_env.compile("select {{ cols(name, 5) }} from {{ src(name) }}");
  ASSERT_TRUE(main.ok());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads are running. The templates
    // and the counter are captured by reference and stay alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // A new environment for each render keeps src and its recorded list private to that turn,
        // so the two compiled templates and the failure counter are all that the threads share.
        jinja::Environment env;
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        std::vector<std::string> recorded;
        env.add_function("src", [&](const CallArgs& a) -> base::Result<jinja::Value, std::string> {
          recorded.push_back(a.positional.at(0).str());
          return jinja::Value::string("src_" + a.positional.at(0).str());
        });
        const jinja::Template* parts[] = {&*lib, &*main};
        auto r = env.render(std::span<const jinja::Template* const>(parts),
                            {{"name", jinja::Value::string(name)}});
        std::string want = "select " + name + "0, " + name + "1, " + name + "2, " + name + "3, " + name +
                           "4 from src_" + name;
        // Comparing recorded with a single name checks that src ran exactly once and did not
        // receive a name from another thread. Mismatches are only counted here and reported after
        // the joins.
        if (!r.ok() || *r != want || recorded != std::vector<std::string>{name}) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
