// Failures: syntax errors, unsupported features, strict undefined uses, and the limits.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/small_stack.h"
#include "tovek_core/extract/jinja/engine.h"

namespace jinja = tovek_core::extract::jinja;

namespace {

// Compiles or renders templates that must fail, and checks that the failure comes back as an error
// value with the expected words. Many tests build an Environment, set Limits where they matter,
// and hand a table of ErrorCase rows to expect_errors, which gets the error text through error_of
// and looks for the row's message part in it. Compile errors and render errors share that path,
// because render_string reports both through one result. The remaining tests read error fields
// directly, run on threads with small stacks, or feed in randomly damaged corpus templates.
struct ErrorCase {
  const char* source;
  const char* message_part;  // expected inside the error text
};

// A template that renders gives a "NO ERROR" string holding its output, so a row that wrongly
// succeeds misses its message part and the test log shows what was printed.
std::string error_of(const jinja::Environment& env, const std::string& src) {
  auto r = jinja::render_string(env, src);
  if (r.ok()) return "NO ERROR, output: " + *r;
  return r.error().text();
}

// Matches a substring, so a row names just the part of the message it cares about and the "line N:
// " prefix that text() adds does not matter. A failed EXPECT does not stop the loop, so the rows
// after it still run.
void expect_errors(const jinja::Environment& env, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    std::string e = error_of(env, c.source);
    EXPECT_NE(e.find(c.message_part), std::string::npos) << "template: " << c.source << "\nerror: " << e;
  }
}

TEST(JinjaErrors, SyntaxErrorsFailTheCompile) {
  jinja::Environment env;
  // Sources that must fail in compile alone; nothing here is rendered. Some have well-formed tags
  // and fail on structure: "{% break %}" stands outside a loop, "{% endif %}" closes nothing,
  // "m(a=1, b)" puts a parameter without a default after one that has it, and "{% call m %}" names
  // a macro without calling it.
  const char* bad[] = {
      "{{ x ",        "{% if x %}",        "{% for x in y %}",  "{{ 1 + }}",    "{% endif %}",
      "{# open",      "{% raw %}no end",   "{{ 'unterminated }}", "{{ a b }}",  "{% macro m( %}{% endmacro %}",
      "{% set %}",    "{{ (1 }}",          "{{ [1, 2 }}",       "{{ } }}",      "{% break %}",
      "{% macro m(a=1, b) %}{% endmacro %}", "{% call m %}{% endcall %}", "{{ @ }}",
  };
  for (const char* src : bad) {
    auto t = env.compile(src);
    EXPECT_FALSE(t.ok()) << "template compiled: " << src;
  }
}

TEST(JinjaErrors, ErrorsCarryTheLine) {
  jinja::Environment env;
  auto t = env.compile("a\nb\n{{ x +* }}");
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().line, 3);
  // This source compiles and fails when the undefined name is called, so the line must be kept for
  // use during the render as well.
  auto r = jinja::render_string(env, "line1\n{% set y = 1 %}\n{{ missing() }}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 3);
  // text() is the message with the line put in front; the tests that compare the message field do
  // so without that prefix.
  EXPECT_EQ(r.error().text(), "line 3: 'missing' is undefined");
}

TEST(JinjaErrors, UnsupportedFeaturesFailClearly) {
  jinja::Environment env;
  // The wording tells the cases apart: tags that pull in another template mention the template
  // loader, recognised tags without support say "unsupported tag", and a word that is no tag at
  // all is reported as unknown, by name.
  expect_errors(env, {
                         {"{% include 'x.sql' %}", "template loader"},
                         {"{% import 'm' as m %}", "template loader"},
                         {"{% from 'm' import x %}", "template loader"},
                         {"{% extends 'base' %}", "template loader"},
                         {"{% block b %}{% endblock %}", "unsupported tag 'block'"},
                         {"{% materialization table, default %}{% endmaterialization %}", "unsupported tag"},
                         {"{% test not_null(model) %}{% endtest %}", "unsupported tag"},
                         {"{% frobnicate %}", "unknown tag 'frobnicate'"},
                         {"{% for x in y recursive %}{% endfor %}", "recursive"},
                         {"{{ 1 | nosuchfilter }}", "no filter named 'nosuchfilter'"},
                         {"{{ 1 is nosuchtest }}", "no test named 'nosuchtest'"},
                         {"{{ '%x' % 5 }}", "unsupported"},
                         {"{{ '{:q}'.format(1) }}", "unsupported"},
                     });
}

TEST(JinjaErrors, UndefinedIsLenientToPrintStrictToUse) {
  jinja::Environment env;
  // The error names the value that was undefined, not the step that failed on it: {}.nokey gives
  // an undefined called nokey, and reading .deeper from it reports 'nokey'. This environment has
  // no adapter global, so the dispatch row fails the same way.
  expect_errors(env, {
                         {"{{ missing() }}", "'missing' is undefined"},
                         {"{{ missing.attr }}", "'missing' is undefined"},
                         {"{{ missing['k'] }}", "'missing' is undefined"},
                         {"{{ missing + 1 }}", "'missing' is undefined"},
                         {"{{ {}.nokey.deeper }}", "'nokey' is undefined"},
                         {"{{ adapter.dispatch('x')() }}", "undefined"},
                     });
  // Printing an undefined name gives nothing, upper of it gives nothing, and as a condition it is
  // false, so the three parts come out as "", "" and "f".
  auto ok = jinja::render_string(env, "[{{ missing }}|{{ missing | upper }}|{% if missing %}t{% else %}f{% endif %}]");
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(*ok, "[||f]");

  // A second environment, because the undefined behaviour is a setting of the environment and the
  // rows above need the lenient default.
  jinja::Environment strict;
  strict.set_undefined(jinja::UndefinedBehavior::Strict);
  expect_errors(strict, {{"{{ missing }}", "'missing' is undefined"},
                         {"{% if missing %}{% endif %}", "'missing' is undefined"},
                         {"{% for x in missing %}{% endfor %}", "'missing' is undefined"}});
  // Strict mode must still allow "is defined", since a template uses it to find out whether a name
  // may be used.
  auto defined_test = jinja::render_string(strict, "{{ missing is defined }}");
  ASSERT_TRUE(defined_test.ok());
  EXPECT_EQ(*defined_test, "False");
}

TEST(JinjaErrors, RuntimeTypeErrors) {
  jinja::Environment env;
  // Integers end at 9223372036854775807, the largest signed 64-bit value, so adding 1 to it and
  // computing 2 ** 64 must both report overflow instead of wrapping. The macros in these rows do
  // not read varargs, kwargs or caller in their bodies, so an extra argument, an unknown keyword
  // or a call block is refused. Giving a parameter both by position and by keyword, as in m(1,
  // a=2), is an error of its own.
  expect_errors(env, {
                         {"{{ 1 + 'a' }}", "unsupported operand"},
                         {"{{ 1 / 0 }}", "division by zero"},
                         {"{{ 1 // 0 }}", "division"},
                         {"{{ 9223372036854775807 + 1 }}", "integer overflow"},
                         {"{{ 2 ** 64 }}", "integer overflow"},
                         {"{{ 1 < 'a' }}", "not supported"},
                         {"{{ 1 in 5 }}", "not iterable"},
                         {"{% for x in 5 %}{% endfor %}", "not iterable"},
                         {"{% for a, b in [(1, 2, 3)] %}{% endfor %}", "too many values to unpack"},
                         {"{% set a, b = [1] %}", "not enough values to unpack"},
                         {"{{ 'abc'() }}", "not callable"},
                         {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", "takes not more than 1 argument"},
                         {"{% macro m(a) %}{% endmacro %}{{ m(b=1) }}", "no keyword argument 'b'"},
                         {"{% macro m(a) %}{% endmacro %}{{ m(1, a=2) }}", "multiple values for argument 'a'"},
                         {"{% macro m() %}{% endmacro %}{% call m() %}x{% endcall %}", "no keyword argument 'caller'"},
                         {"{% set x = 1 %}{% set x.y = 2 %}", "non-namespace"},
                         {"{{ {[1]: 2} }}", "unhashable"},
                         {"{{ [].pop() }}", "pop from empty list"},
                         {"{{ ''.join([1]) }}", "expected str instance"},
                     });
}

// Builds an environment with limits low enough for a runaway template to hit one quickly. The
// values depend on each other: each case below must reach its own limit before any other, so
// changing one number can change which message a case ends with.
jinja::Environment limited() {
  jinja::Environment env;
  jinja::Limits l;
  l.max_call_depth = 20;
  // Smaller than the loop limit, so one loop over a full range(1000) is allowed, while two nested
  // ones ask for 1,000,000 turns and stop at 5000.
  l.max_range = 1000;
  l.max_loop_iterations = 5000;
  l.max_output_bytes = 10000;
  // t(18) calls itself twice at each level down to t(0). That nests 19 calls, just under the depth
  // limit of 20, but makes 2^19 - 1 = 524287 calls in all, so this counter has to stop it.
  l.max_macro_calls = 3000;
  l.max_nesting = 40;
  // l.extend(l) doubles the list each turn: 65536 items after 16 turns, and the 17th would make
  // 131072, past this limit.
  l.max_container_items = 100000;
  // The cases end on the counters above; the default stack budget holds their nesting in an
  // optimised build's frames, and a sanitized build's take several times as much.
  l.max_stack_bytes = stack_support::scaled_stack(jinja::Limits{}.max_stack_bytes);
  env.set_limits(l);
  return env;
}

TEST(JinjaErrors, LimitsEndTheRenderWithAnError) {
  jinja::Environment env = limited();
  // The range from -9223372036854775807 to 9223372036854775807 has 2^64 - 2 items, more than a
  // signed 64-bit count can hold, so the size check must not wrap to a small or negative number.
  // The doubling string in ns.s is never printed, yet it must end in "output too large", so
  // building a string is bounded too. The last row wraps a list 200 times; building such a value
  // is no error, as a later test shows, but printing it is.
  expect_errors(env, {
                         {"{% macro r(n) %}{{ r(n + 1) }}{% endmacro %}{{ r(0) }}", "macro calls nested too deep (limit 20)"},
                         {"{% macro r() %}{{ caller() }}{% endmacro %}{% macro s() %}{% call r() %}{{ s() }}{% endcall %}{% endmacro %}{{ s() }}",
                          "macro calls nested too deep"},
                         // Doubling recursion below the depth limit still ends: the call count stops it.
                         {"{% macro t(n) %}{% if n > 0 %}{{ t(n - 1) }}{{ t(n - 1) }}{% endif %}{% endmacro %}{{ t(18) }}",
                          "too many macro calls"},
                         {"{{ range(1001) | length }}", "range() too large: 1001 items (limit 1000)"},
                         {"{{ range(-9223372036854775807, 9223372036854775807) }}", "range() too large"},
                         {"{% for i in range(1000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}",
                          "too many loop iterations (limit 5000)"},
                         {"{% for i in range(1000) %}{{ 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' }}{% endfor %}",
                          "output too large"},
                         {"{{ 'x' * 100000 }}", "output too large"},
                         {"{% set ns = namespace(s='x') %}{% for i in range(40) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}",
                          "output too large"},
                         {"{% set l = [1] %}{% for i in range(40) %}{% do l.extend(l) %}{% endfor %}", "container too large"},
                         {"{% set ns = namespace(x=[]) %}{% for i in range(200) %}{% set ns.x = [ns.x] %}{% endfor %}{{ ns.x }}",
                          "value nesting too deep"},
                     });
}

TEST(JinjaErrors, RepeatedScansOfLargeValuesRunOutOfWork) {
  jinja::Environment env;
  jinja::Limits l;
  // Work is counted apart from loop turns. Searching a million characters 100000 times would take
  // 10^11 steps in a loop whose turns alone are allowed.
  l.max_work = 20'000'000;
  env.set_limits(l);
  // With 20,000,000 units for 100,000 turns, a turn may cost 200 on average. The extend([]) row
  // therefore passes only if that call on a 100000-item list is charged far more than an ordinary
  // call, though it adds nothing. The nested loop over l stops on the loop count instead, as its
  // body does no work.
  expect_errors(env, {
                         {"{% set s = 'x' * 1000000 %}{% for i in range(100000) %}{% if 'y' in s %}{% endif %}{% endfor %}",
                          "too much work"},
                         {"{% set l = range(100000) %}{% for i in l %}{% for j in l %}{% endfor %}{% endfor %}",
                          "too many loop iterations"},
                         {"{% set l = range(100000) %}{% for i in range(100000) %}{% do l.extend([]) %}{% endfor %}",
                          "too much work"},
                         {"{% set s = 'ab' * 500000 %}{% for i in range(100000) %}{% set t = s | upper %}{% endfor %}",
                          "too much work"},
                     });
}

TEST(JinjaErrors, DeepSourceNestingFailsTheCompile) {
  jinja::Environment env;
  // The brackets balance and the expression is valid, so depth is the one reason to refuse it. The
  // parser must notice before its own recursion uses up the stack.
  std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
  auto t = env.compile("{{ " + parens + " }}");
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().message.find("nesting too deep"), std::string::npos) << t.error().message;

  std::string ifs;
  for (int i = 0; i < 3000; ++i) ifs += "{% if true %}";
  for (int i = 0; i < 3000; ++i) ifs += "{% endif %}";
  auto t2 = env.compile(ifs);
  ASSERT_FALSE(t2.ok());

  std::string nots = "{{ " + std::string(0, ' ');
  // Prefix operators nest as well: each "not" takes the rest of the expression as its operand, so
  // 3000 of them are 3000 levels without a single bracket.
  for (int i = 0; i < 3000; ++i) nots += "not ";
  nots += "x }}";
  EXPECT_FALSE(env.compile(nots).ok());

  // Long flat chains are not nesting.
  std::string chain = "{{ (1";
  // The result is 20001 ones in a row: the first and 20000 appended. The brackets around the chain
  // are needed because a filter binds tighter than ~, and without them length would apply to the
  // last 1 only.
  for (int i = 0; i < 20000; ++i) chain += " ~ 1";
  chain += ") | length }}";
  auto r = jinja::render_string(env, chain);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "20001");
}

TEST(JinjaErrors, DeeplyNestedValuesAreReleasedWithoutRecursion) {
  jinja::Environment env;
  jinja::Limits l;
  // The loop below makes 200000 turns over range(200000), so this limit and the next must both be
  // above that for the template to finish.
  l.max_loop_iterations = 2'000'000;
  l.max_range = 1'000'000;
  env.set_limits(l);
  // Each turn puts the previous list inside a new one, giving a value 200000 levels deep. It is
  // not printed, so the test is about letting go of it: one nested destructor call per level could
  // overflow the stack before "done" is returned.
  auto r = jinja::render_string(env,
                                "{% set ns = namespace(x=[]) %}{% for i in range(200000) %}{% set ns.x = [ns.x] %}"
                                "{% endfor %}done");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "done");
}

// Runs `fn` on a thread with a small stack.
template <class Fn>
void on_small_stack(size_t bytes, Fn fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t th;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and receives fn
  // through the void pointer.
  auto thunk = [](void* p) -> void* {
    (*static_cast<Fn*>(p))();
    return nullptr;
  };
  // A failed ASSERT returns from this function, so the join below is reached only when a thread
  // was started.
  ASSERT_EQ(pthread_create(&th, &attr, thunk, &fn), 0);
  // The thread works on the caller's fn and on the locals it captured, so the join must come
  // before this function returns. It also makes the results visible to the checks that follow.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JinjaErrors, DeepTemplatesOnASmallStackFailCleanly) {
  // 400 pairs of if and for give 800 open blocks, with 20 brackets inside the innermost.
  std::string nested_ifs;
  for (int i = 0; i < 400; ++i) nested_ifs += "{% if true %}{% for x in [1] %}";
  nested_ifs += "{{ " + std::string(20, '(') + "1" + std::string(20, ')') + " }}";
  for (int i = 0; i < 400; ++i) nested_ifs += "{% endfor %}{% endif %}";
  std::string recursion = "{% macro r(n) %}{{ r(n + 1) }}{% endmacro %}{{ r(0) }}";
  // Filled in by the small thread and checked after it has been joined. A string stays empty if
  // its template did not fail, and the search for "too deep" then fails the test.
  std::string compile_error;
  std::string render_error;
  on_small_stack(512 * 1024, [&] {
    jinja::Environment env;
    jinja::Limits l;
    // Above the 820 levels of nested_ifs, and the call depth is set just as far out of reach, so
    // the stack budget is what has to end both templates.
    l.max_nesting = 1000;
    l.max_call_depth = 100000;
    // A quarter of the thread's 512 KiB, so the budget runs out while real stack is still left to
    // build and return the error.
    l.max_stack_bytes = 128 * 1024;
    env.set_limits(l);
    auto t = env.compile(nested_ifs);
    if (!t.ok()) compile_error = t.error().message;
    auto r = jinja::render_string(env, recursion);
    if (!r.ok()) render_error = r.error().message;
  });
  EXPECT_NE(compile_error.find("too deep"), std::string::npos) << compile_error;
  EXPECT_NE(render_error.find("too deep"), std::string::npos) << render_error;

  // With the default limits a recursing macro ends in the call-depth error on any stack and in
  // any build: where frames are large (a sanitizer's build) the stack left is checked at each
  // call, before the next call could run out of it.
  auto default_error = [&] {
    jinja::Environment env;
    auto r = jinja::render_string(env, recursion);
    return r.ok() ? std::string("rendered") : r.error().message;
  };
  EXPECT_EQ(default_error(), "macro calls nested too deep (limit 64)");
  for (size_t kib : {size_t{128}, size_t{512}}) {
    std::string error;
    on_small_stack(kib * 1024, [&] { error = default_error(); });
    EXPECT_EQ(error, "macro calls nested too deep (limit 64)") << kib << " KiB stack";
  }
}

// Damaged copies of real dbt templates either render or fail with an error; none may crash or
// hang. The damage is seeded, so a failure reproduces.
TEST(JinjaErrors, DamagedCorpusTemplatesNeverCrash) {
  namespace fs = std::filesystem;
  // A checkout without the corpus skips the test, but a corpus folder holding no .sql file fails
  // it below, as there would be nothing to damage.
  fs::path root = fs::path(TOVEK_CORPUS_DIR) / "projects";
  if (!fs::exists(root)) GTEST_SKIP() << "corpus not present at " << root;
  std::vector<std::string> texts;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".sql") continue;
    // Binary mode keeps the bytes as they are on disk, line endings included.
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    texts.push_back(ss.str());
  }
  ASSERT_FALSE(texts.empty());
  // Fragments of template syntax; inserted at random they open blocks that are not closed, close
  // ones that are not open, or turn text into code.
  const char* pieces[] = {"{{", "}}", "{%", "%}", "{#", "#}", "(", ")", "[", "]", "{", "}", "'", "|",
                          " if ", " else ", "endfor", "endif", "macro", "endmacro", "loop", "caller()",
                          "range(", "99999", "raw", "endraw", "call", "-", "~", "**"};
  std::mt19937 rng(20240611);
  jinja::Environment env;
  jinja::Limits l;
  // Damage can turn a harmless template into a long loop or a recursion, so these limits keep each
  // of the 3000 renders short.
  l.max_loop_iterations = 20000;
  l.max_macro_calls = 2000;
  env.set_limits(l);
  int rendered = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string t = texts[rng() % texts.size()];
    int damage = 1 + static_cast<int>(rng() % 5);
    // Makes one to five edits on a copy. An erase can leave the string empty, and the modulo by
    // t.size() would then divide by zero, so the loop stops there.
    for (int d = 0; d < damage && !t.empty(); ++d) {
      size_t pos = rng() % t.size();
      switch (rng() % 4) {
        case 0: t.erase(pos, 1 + rng() % 10); break;
        case 1: t.insert(pos, pieces[rng() % (sizeof pieces / sizeof *pieces)]); break;
        // Can be any byte value, so the engine also meets zero bytes and broken UTF-8.
        case 2: t[pos] = static_cast<char>(rng() % 256); break;
        // Copies up to 49 characters from elsewhere in the same text, which can duplicate half a
        // tag or a whole one.
        default: t.insert(pos, t.substr(rng() % t.size(), rng() % 50));
      }
    }
    if (jinja::render_string(env, t).ok()) ++rendered;
  }
  // An error is an acceptable outcome for a single copy, but if none rendered, the loop would have
  // exercised just the failure paths.
  EXPECT_GT(rendered, 0);
}

}  // namespace
