// Templates and their output, grouped by grammar area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tovek_core/extract/jinja/engine.h"

namespace jinja = tovek_core::extract::jinja;

namespace {

// Pins the exact output of templates, one table per area of the language. Each row pairs a source
// with its whole expected output, and run_table passes the sources to render, which makes a new
// Environment for each call, so names and changed lists do not carry over between rows.
// Backslashes in a source are read twice, first by C++ and then by the template.
struct Case {
  const char* source;
  const char* expected;
};

// Uses the default settings, under which an undefined name prints as nothing; many rows depend on
// that. A failure comes back as "ERROR: " text, so it shows up as an ordinary mismatch and the
// later rows still run.
std::string render(const std::string& src) {
  jinja::Environment env;
  auto r = jinja::render_string(env, src);
  if (!r.ok()) return "ERROR: " + r.error().text();
  return *r;
}

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.source), c.expected) << "template: " << c.source;
  }
}

TEST(JinjaRender, TextCommentsAndWhitespaceControl) {
  // A minus sign inside a tag removes all whitespace on its side, newlines included, so "a\n{%-
  // if" joins up with the a. Without it a comment leaves the spaces on both sides. One newline at
  // the end of the source is dropped, so "line\n\n" keeps one of its two. The end of a tag is not
  // simply the first closing marker: '}}' inside a string and the two braces that close a nested
  // dict must not end the expression.
  run_table({
      {"plain text", "plain text"},
      {"a {# comment #} b", "a  b"},
      {"a {#- comment -#} b", "ab"},
      {"a\n{%- if true %} x {% endif -%}\n b", "a x b"},
      {"  {{- 'x' -}}  ", "x"},
      {"line\n", "line"},
      {"line\n\n", "line\n"},
      {"{% raw %}{{ not rendered }}{% endraw %}", "{{ not rendered }}"},
      {"a {%- raw -%} {{ x }} {%- endraw -%} b", "a{{ x }}b"},
      {"{{ '}}' }}", "}}"},
      {"{{ {'a': {'b': 1}} }}", "{'a': {'b': 1}}"},
      {"{% set s = '%}' %}{{ s }}", "%}"},
      {"{ not a tag } {", "{ not a tag } {"},
  });
}

TEST(JinjaRender, PrintsValuesAsJinja) {
  // Inside a list or dict a string prints in quotes, and the quotes turn double when it holds an
  // apostrophe, as with it's; on its own it prints bare. Floats keep a ".0" and switch to an
  // exponent for very large or small values, so 0.00001 becomes 1e-05. "\\n" in the C++ text
  // reaches the template as backslash and n, which the template reads as a newline, while an
  // escape it does not know, such as \d, keeps its backslash.
  run_table({
      {"{{ none }}|{{ None }}", "None|None"},
      {"{{ true }} {{ False }}", "True False"},
      {"{{ 42 }} {{ -7 }} {{ 1_000 }}", "42 -7 1000"},
      {"{{ 1.0 }} {{ 0.1 }} {{ 2.5e3 }} {{ 1e20 }} {{ 0.00001 }}", "1.0 0.1 2500.0 1e+20 1e-05"},
      {"{{ ['a', 'b'] }}", "['a', 'b']"},
      {"{{ [1, none, true, 'it\\'s'] }}", "[1, None, True, \"it's\"]"},
      {"{{ {'a': 1, 'b': [2]} }}", "{'a': 1, 'b': [2]}"},
      {"{{ (1, 2) }} {{ (1,) }} {{ () }}", "(1, 2) (1,) ()"},
      {"{{ 1, 2 }}", "(1, 2)"},
      {"[{{ undefined_name }}]", "[]"},
      {"{{ 'a\\nb' }}", "a\nb"},
      {"{{ '\\d+' }}", "\\d+"},
      {"{{ 'a' 'b' }}", "ab"},
      {"{{ '\\u00e9' }}", "\xc3\xa9"},
  });
}

// Integer division and remainder round towards minus infinity: -7 // 2 is -4 and -7 % 3 is 2.
// Powers group from the left, so 2 ** 3 ** 2 is 8 ** 2 = 64, and a leading minus binds before the
// power, so -2 ** 2 is 4. A chained comparison holds when each neighbouring pair does: 1 < 3 < 2
// is false because 3 < 2 is.
TEST(JinjaRender, Expressions) {
  // The rows with x.y.z check that and / or stop early: x is undefined, so evaluating x.y.z would
  // be an error, but '' already decides the and, and 1 the or. Both operators give back the
  // deciding operand rather than True or False. A missing key or an index past the end gives
  // undefined and prints nothing, as does an inline if without else whose condition is false.
  run_table({
      {"{{ 1 + 2 * 3 }}", "7"},
      {"{{ (1 + 2) * 3 }}", "9"},
      {"{{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % 3 }} {{ -7 % 3 }} {{ 7 / 2 }}", "3 -4 1 2 3.5"},
      {"{{ 2 ** 10 }} {{ 2 ** 3 ** 2 }}", "1024 64"},
      {"{{ 1 + 2.5 }} {{ 10 / 4 }}", "3.5 2.5"},
      {"{{ 'a' ~ 1 ~ none ~ true }}", "a1NoneTrue"},
      {"{{ 'a' ~ missing ~ 'b' }}", "ab"},
      {"{{ 'ab' + 'cd' }} {{ [1] + [2] }} {{ 'x' * 3 }} {{ [0] * 2 }}", "abcd [1, 2] xxx [0, 0]"},
      {"{{ 1 < 2 < 3 }} {{ 1 < 3 < 2 }} {{ 1 == 1.0 }} {{ 'a' != 'b' }}", "True False True True"},
      {"{{ 'b' in 'abc' }} {{ 2 in [1, 2] }} {{ 'k' in {'k': 1} }} {{ 3 not in [1] }}", "True True True True"},
      {"{{ 'x' in missing }}", "False"},
      {"{{ not true }} {{ not 0 }} {{ not not 'a' }}", "False True True"},
      {"{{ 0 or 'b' }} {{ 'a' and 'b' }} {{ '' and x.y.z }} {{ 1 or x.y.z }}", "b b  1"},
      {"{{ 'y' if 1 > 0 else 'n' }} {{ 'y' if 0 else 'n' }} [{{ 'y' if false }}]", "y n []"},
      {"{{ 'a' if false else 'b' if false else 'c' }}", "c"},
      {"{{ [1, 2, 3][0] }} {{ [1, 2, 3][-1] }} {{ 'abc'[1] }} {{ {'a': 5}['a'] }}", "1 3 b 5"},
      {"{{ [1, 2, 3, 4][1:3] }} {{ 'hello'[::-1] }} {{ [1, 2, 3][:-1] }} {{ 'abcdef'[::2] }}", "[2, 3] olleh [1, 2] ace"},
      {"{{ {'a': {'b': 3}}.a.b }} {{ [[1, 2]][0][1] }} {{ (5, 6).1 }}", "3 2 6"},
      {"[{{ {'a': 1}.zzz }}] [{{ [1][5] }}]", "[] []"},
      {"{{ -(3) }} {{ +4 }} {{ -2 ** 2 }}", "-3 4 4"},
      {"{{ 10 - 2 - 3 }} {{ 2 * 3 % 4 }}", "5 2"},
      {"{{ '%s-%d' % ('a', 5) }} {{ '%05.1f|%-3s|' % (3.14159, 'x') }} {{ '%s' % 'one' }}", "a-5 003.1|x  | one"},
  });
}

// The else branch of a for runs when there is nothing to loop over, and an undefined value counts
// as empty. Strings are walked by character, not by byte, so the two-byte \xc3\xa9 makes one turn.
// Dicts are walked in the order their keys were written, b before a. A name set inside the loop
// body is gone after it, so the last row prints [].
TEST(JinjaRender, IfAndFor) {
  // For 'abc' the first turn prints index 1, index0 0, revindex 3, revindex0 2, then first, last
  // and length, which gives "1032TrueFalse3". A filter on the loop is applied before loop is
  // filled in: of range(10) only the odd numbers are counted, so loop.last is true at 9 and no
  // comma follows it. previtem and nextitem are undefined at the two ends and print nothing.
  run_table({
      {"{% if 0 %}a{% elif 1 %}b{% else %}c{% endif %}", "b"},
      {"{% if '' %}a{% elif [] %}b{% else %}c{% endif %}", "c"},
      {"{% for x in [1, 2, 3] %}{{ x }}{% endfor %}", "123"},
      {"{% for x in [] %}{{ x }}{% else %}empty{% endfor %}", "empty"},
      {"{% for x in missing %}{{ x }}{% else %}none{% endfor %}", "none"},
      {"{% for a, b in [(1, 2), (3, 4)] %}{{ a + b }},{% endfor %}", "3,7,"},
      {"{% for k, v in {'x': 1, 'y': 2}.items() %}{{ k }}={{ v }};{% endfor %}", "x=1;y=2;"},
      {"{% for (a, (b, c)) in [(1, (2, 3))] %}{{ a }}{{ b }}{{ c }}{% endfor %}", "123"},
      {"{% for k in {'b': 1, 'a': 2} %}{{ k }}{% endfor %}", "ba"},
      {"{% for c in 'h\xc3\xa9' %}[{{ c }}]{% endfor %}", "[h][\xc3\xa9]"},
      {"{% for x in 'abc' %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}"
       "{{ loop.first }}{{ loop.last }}{{ loop.length }}|{% endfor %}",
       "1032TrueFalse3|2121FalseFalse3|3210FalseTrue3|"},
      {"{% for x in [1, 2, 3] %}{{ loop.previtem }}-{{ loop.nextitem }},{% endfor %}", "-2,1-3,2-,"},
      {"{% for x in range(4) %}{{ loop.cycle('a', 'b') }}{% endfor %}", "abab"},
      {"{% for x in [1, 1, 2] %}{% if loop.changed(x) %}{{ x }}{% endif %}{% endfor %}", "12"},
      {"{% for x in range(10) if x is odd %}{{ x }}{{ ',' if not loop.last }}{% endfor %}", "1,3,5,7,9"},
      {"{% for x in range(10) %}{% if x == 3 %}{% break %}{% endif %}{{ x }}{% endfor %}", "012"},
      {"{% for x in range(5) %}{% if x is even %}{% continue %}{% endif %}{{ x }}{% endfor %}", "13"},
      {"{% for x in [1] %}{% for y in [2] %}{{ x }}{{ y }}{{ loop.index }}{% endfor %}{% endfor %}", "121"},
      {"{{ range(3) }} {{ range(1, 7, 2) }} {{ range(3, 0, -1) }} {{ range(0) }}", "[0, 1, 2] [1, 3, 5] [3, 2, 1] []"},
      {"{% for x in [1, 2] %}{% set y = x %}{% endfor %}[{{ y }}]", "[]"},
  });
}

// A plain set inside a loop stays in the loop, so a running total has to live on a namespace:
// ns.total goes 0, 1, 3, 6 and is still 6 after endfor. Names bound by with end at endwith in the
// same way, which is why a prints nothing there.
TEST(JinjaRender, SetNamespaceWithAndDo) {
  // The block form of set renders its body and stores the text, passing it through a filter if one
  // is given. do evaluates an expression for its effect and prints nothing; the same append inside
  // {{ }} prints its result, None.
  run_table({
      {"{% set x = 5 %}{{ x }}", "5"},
      {"{% set a, b = 1, 2 %}{{ a }}{{ b }}", "12"},
      {"{% set x %}inner {{ 1 + 1 }}{% endset %}[{{ x }}]", "[inner 2]"},
      {"{% set x | upper %}abc{% endset %}{{ x }}", "ABC"},
      {"{% set ns = namespace() %}{% set ns.b %}in{% endset %}{{ ns.b }}", "in"},
      {"{% set ns = namespace(total=0) %}{% for i in [1, 2, 3] %}{% set ns.total = ns.total + i %}"
       "{% endfor %}{{ ns.total }}",
       "6"},
      {"{% set ns = namespace() %}{% set ns.items = [] %}{% do ns.items.append(1) %}{{ ns.items }}", "[1]"},
      {"{% set l = [] %}{% do l.append('a') %}{% do l.extend(['b', 'c']) %}{{ l }} {{ l | length }}", "['a', 'b', 'c'] 3"},
      {"{% set d = {} %}{% do d.update({'k': 1}) %}{% do d.update(j=2) %}{{ d }}", "{'k': 1, 'j': 2}"},
      {"{% with a = 1, b = 2 %}{{ a + b }}{% endwith %}[{{ a }}]", "3[]"},
      {"{{ [1].append(2) }}", "None"},
      {"{% filter upper %}hello {{ 'x' }}{% endfilter %}", "HELLO X"},
  });
}

// A parameter left out and without a default is undefined, not an error, so m() prints "[]".
// Defaults are worked out at the call and can read earlier parameters: with a = 'hi', b=a ~ '!'
// becomes hi!. Surplus arguments are accepted here only because the body reads varargs and kwargs;
// the error tests show them refused otherwise.
TEST(JinjaRender, Macros) {
  // A macro returns the text it rendered, so fact needs the int filter on its own result. The
  // filter binds tighter than the product, so each level computes n times an integer: 1, 2, 6, 24,
  // 120. caller runs the body of the call block, and with call(x) the macro passes it an argument
  // on each turn. The macro defined inside a loop is made anew every turn and sees that turn's i.
  run_table({
      {"{% macro m(a, b=2) %}{{ a }}-{{ b }}{% endmacro %}{{ m(1) }} {{ m(1, 3) }} {{ m(b=4, a=0) }}",
       "1-2 1-3 0-4"},
      {"{% macro m(a) %}[{{ a }}]{% endmacro %}{{ m() }}", "[]"},
      {"{% macro m() %}{{ varargs }}{{ kwargs }}{% endmacro %}{{ m(1, 2, k=3) }}", "(1, 2){'k': 3}"},
      {"{% macro m(a, b=a ~ '!') %}{{ b }}{% endmacro %}{{ m('hi') }}", "hi!"},
      {"{% macro outer() %}<{{ caller() }}>{% endmacro %}{% call outer() %}body{% endcall %}", "<body>"},
      {"{% macro list(items) %}{% for i in items %}{{ caller(i) }}{% endfor %}{% endmacro %}"
       "{% call(x) list([1, 2]) %}({{ x }}){% endcall %}",
       "(1)(2)"},
      {"{% set greeting = 'hi' %}{% macro m() %}{{ greeting }}{% endmacro %}{{ m() }}", "hi"},
      {"{% macro fact(n) %}{% if n <= 1 %}1{% else %}{{ n * fact(n - 1) | int }}{% endif %}{% endmacro %}{{ fact(5) }}",
       "120"},
      {"{% macro m() %}x{% endmacro %}{% set r = m() %}{{ r ~ r }} {{ m.name }}", "xx m"},
      {"{% for i in [1, 2] %}{% macro m() %}{{ i }}{% endmacro %}{{ m() }}{% endfor %}", "12"},
      {"{% macro m(x) %}{{ x }}{% endmacro %}{{ m(*[7]) }}{{ m(**{'x': 8}) }}", "78"},
  });
}

// default replaces undefined values only; an empty string needs the second argument true, and none
// is left as it is. int falls back to 0, or to its first argument, when the text is no number.
// sort and unique ignore case: 'A' and 'a' stay in their given order when sorted and count as one
// value for unique, which keeps the first. round takes a half to the even neighbour, so 2.5 gives
// 2.0 and 3.5 gives 4.0.
TEST(JinjaRender, Filters) {
  run_table({
      {"{{ ['a', 'b'] | join(', ') }} {{ [1, 2] | join }} {{ [{'n': 'x'}, {'n': 'y'}] | join('+', attribute='n') }}",
       "a, b 12 x+y"},
      {"{{ 'AbC' | lower }} {{ 'abc' | upper }} {{ '  x  ' | trim }} {{ 'xxaxx' | trim('x') }}", "abc ABC x a"},
      {"{{ 'a-b-c' | replace('-', '_') }} {{ 'aaa' | replace('a', 'b', 2) }}", "a_b_c bba"},
      {"{{ missing | default('d') }} {{ '' | default('d') }} {{ '' | default('d', true) }} {{ none | d('x') }}",
       "d  d None"},
      {"{{ [1, 2, 3] | length }} {{ 'abc' | count }} {{ {'a': 1} | length }} {{ missing | length }}", "3 3 1 0"},
      {"{{ 'ab' | list }} {{ (1, 2) | list }} {{ 5 | string ~ 'x' }}", "['a', 'b'] [1, 2] 5x"},
      {"{{ '42' | int + 1 }} {{ '3.7' | int }} {{ 'x' | int }} {{ 'x' | int(7) }} {{ 3.9 | int }} {{ 'ff' | int(0, 16) }}",
       "43 3 0 7 3 255"},
      {"{{ '2.5' | float }} {{ 'x' | float }} {{ 3 | float }}", "2.5 0.0 3.0"},
      {"{{ [3, 1, 2] | first }} {{ [3, 1, 2] | last }} {{ 'abc' | first }} [{{ [] | first }}]", "3 2 a []"},
      {"{{ [3, 1, 2] | sort }} {{ [3, 1, 2] | sort(reverse=true) }} {{ ['b', 'A', 'a'] | sort }}",
       "[1, 2, 3] [3, 2, 1] ['A', 'a', 'b']"},
      {"{{ [{'n': 2}, {'n': 1}] | sort(attribute='n') | map(attribute='n') | list }}", "[1, 2]"},
      {"{{ [1, 2, 1, 3] | unique | list }} {{ ['A', 'a'] | unique | list }}", "[1, 2, 3] ['A']"},
      {"{{ ['a', 'b'] | map('upper') | list }} {{ [1, 2, 3] | map('string') | join }}", "['A', 'B'] 123"},
      {"{{ [1, 2, 3, 4] | select('even') | list }} {{ [1, 2, 3] | reject('odd') | list }} {{ [0, 1, ''] | select | list }}",
       "[2, 4] [2] [1]"},
      {"{{ [1, 5, 9] | select('gt', 4) | list }} {{ ['a', 'b'] | select('in', ['b']) | list }}", "[5, 9] ['b']"},
      {"{{ [{'a': 1}, {'a': 0}, {}] | selectattr('a') | list }} {{ [{'a': 1}, {'a': 2}] | rejectattr('a', 'equalto', 1) | list }}",
       "[{'a': 1}] [{'a': 2}]"},
      {"{{ {'b': 1, 'a': 2} | dictsort }} {{ {'b': 1, 'a': 2} | dictsort(by='value') }}",
       "[('a', 2), ('b', 1)] [('b', 1), ('a', 2)]"},
      {"{{ {'a': 1} | items | list }}", "[('a', 1)]"},
      {"{{ {'b': [1, 'x'], 'a': none, 'c': true} | tojson }} {{ '<&>' | tojson }}",
       "{\"a\": null, \"b\": [1, \"x\"], \"c\": true} \"\\u003c\\u0026\\u003e\""},
      {"{{ '<a>' | safe }} {{ '<a href=\"x\">' | e }}", "<a> &lt;a href=&#34;x&#34;&gt;"},
      {"{{ 'a\nb' | indent(2) }}|{{ 'a\nb' | indent(2, true) }}|{{ 'a\n\nb' | indent(1) }}", "a\n  b|  a\n  b|a\n\n b"},
      {"{{ 2.567 | round(2) }} {{ 2.5 | round }} {{ 3.5 | round }} {{ 2.1 | round(0, 'ceil') }} {{ -3 | abs }}",
       "2.57 2.0 4.0 3.0 3"},
      {"{{ [1, 2, 3] | reverse | list }} {{ 'abc' | reverse }}", "[3, 2, 1] cba"},
      {"{{ [1, 2, 3] | sum }} {{ [{'v': 2}, {'v': 3}] | sum(attribute='v') }}", "6 5"},
      {"{{ 'hello WORLD' | capitalize }} {{ 'hello big-world' | title }} {{ 'one two  three' | wordcount }}",
       "Hello world Hello Big-World 3"},
      {"{{ [1, 2, 3, 4, 5] | batch(2) | list }} {{ [1, 2, 3] | batch(2, 0) | list }}",
       "[[1, 2], [3, 4], [5]] [[1, 2], [3, 0]]"},
      {"{{ [3, 1, 2] | max }} {{ [3, 1, 2] | min }}", "3 1"},
      {"{{ 'abc' | center(7) }}|{{ 'hello world foo' | truncate(9, leeway=0) }}", "  abc  |hello..."},
      {"{{ '%s=%s' | format('a', 1) }}", "a=1"},
      {"{{ {'a': 1} | attr('keys') is callable }}", "True"},
  });
}

TEST(JinjaRender, Tests) {
  // A test may take one argument without brackets, so "3 is eq 3" and "3 is equalto(4)" have the
  // same shape. sameas asks for the same object, not an equal one: l matches itself, but two
  // separate [1] lists do not match. 'upper' is filter and 'odd' is test look the string up as a
  // filter or test name. "is" binds tighter than "and", which lets the two checks on 1 and 2 be
  // joined without brackets.
  run_table({
      {"{{ x is defined }} {{ x is undefined }} {{ none is none }} {{ 1 is none }}", "False True True False"},
      {"{{ 'a' is string }} {{ 1 is number }} {{ 1.5 is number }} {{ 'a' is number }} {{ 1 is integer }} {{ 1.0 is float }}",
       "True True True False True True"},
      {"{{ {} is mapping }} {{ [] is mapping }} {{ [] is iterable }} {{ 'a' is iterable }} {{ 1 is iterable }}",
       "True False True True False"},
      {"{{ [] is sequence }} {{ 1 is sequence }} {{ true is boolean }} {{ false is false }} {{ true is true }}",
       "True False True True True"},
      {"{{ 3 is eq 3 }} {{ 3 is equalto(4) }} {{ 3 is ne 4 }} {{ 3 is gt 2 }} {{ 3 is le 3 }} {{ 2 is lessthan 1 }}",
       "True False True True True False"},
      {"{{ 2 is in [1, 2] }} {{ 6 is divisibleby 3 }} {{ 3 is odd }} {{ 3 is even }}", "True True True False"},
      {"{{ 'abc' is lower }} {{ 'ABC' is upper }} {{ range is callable }} {{ 'upper' is filter }} {{ 'odd' is test }}",
       "True True True True True"},
      {"{{ x is not defined }} {{ 1 is not none and 2 is not string }}", "True True"},
      {"{% set l = [1] %}{{ l is sameas l }} {{ [1] is sameas [1] }} {{ none is sameas none }}", "True False True"},
  });
}

// split(',') keeps empty pieces, so 'a,b,,c' gives four, while split() breaks on runs of
// whitespace and gives none. A count limits the number of cuts, and rsplit makes them from the
// right, so 'a.b.c' becomes 'a.b' and 'c'. In format, doubled braces stand for one literal brace.
TEST(JinjaRender, StringListDictMethods) {
  // List methods change the list in place, and expressions run from left to right: after insert
  // the list is [9, 3, 1], pop takes the 1, and "1 in l" is then false, so index is not called.
  // setdefault hands back the list it stored and prints it while empty; the later append through
  // d.k changes the same list. joiner gives an empty string on its first call and the separator
  // afterwards, which puts bars only between items.
  run_table({
      {"{{ 'Ab'.upper() }} {{ 'Ab'.lower() }} {{ '  x '.strip() }}|{{ 'xyx'.strip('x') }} {{ ' a '.lstrip() }}|{{ ' a '.rstrip() }}|",
       "AB ab x|y a | a|"},
      {"{{ 'a,b,,c'.split(',') }} {{ ' a  b '.split() }} {{ 'a,b,c'.split(',', 1) }} {{ 'a.b.c'.rsplit('.', 1) }}",
       "['a', 'b', '', 'c'] ['a', 'b'] ['a', 'b,c'] ['a.b', 'c']"},
      {"{{ 'abc'.replace('b', 'X') }} {{ 'abc'.startswith('a') }} {{ 'abc'.endswith(('x', 'c')) }}", "aXc True True"},
      {"{{ '{} and {}'.format(1, 'two') }} {{ '{1}{0}'.format('a', 'b') }} {{ '{n}!'.format(n=3) }} {{ '{{}}'.format() }}",
       "1 and two ba 3! {}"},
      {"{{ '{:>5}|{:<4}|{:^5}|{:05d}|{:.2f}|{:,}'.format('a', 'b', 'c', 42, 3.14159, 1234567) }}",
       "    a|b   |  c  |00042|3.14|1,234,567"},
      {"{{ ', '.join(['a', 'b']) }} {{ 'hello world'.title() }} {{ 'hello'.capitalize() }} {{ 'abcb'.find('b') }} {{ 'abcb'.count('b') }}",
       "a, b Hello World Hello 1 2"},
      {"{{ '12'.isdigit() }} {{ 'ab'.isalpha() }} {{ '5'.zfill(3) }} {{ 'a=b'.partition('=') }}", "True True 005 ('a', '=', 'b')"},
      {"{% set l = [3, 1] %}{% do l.insert(0, 9) %}{{ l }} {{ l.pop() }} {{ l }} {{ l.index(1) if 1 in l else 'no' }}",
       "[9, 3, 1] 1 [9, 3] no"},
      {"{% set l = [3, 1, 2] %}{% do l.sort() %}{{ l }}{% do l.reverse() %}{{ l }}{% do l.remove(2) %}{{ l }}", "[1, 2, 3][3, 2, 1][3, 1]"},
      {"{% set d = {'a': 1, 'b': 2} %}{{ d.keys() | list }} {{ d.values() | list }} {{ d.items() | list }}",
       "['a', 'b'] [1, 2] [('a', 1), ('b', 2)]"},
      {"{% set d = {'a': 1} %}{{ d.get('a') }} {{ d.get('z') }} {{ d.get('z', 0) }} {{ d.pop('a') }} {{ d }}",
       "1 None 0 1 {}"},
      {"{% set d = {} %}{{ d.setdefault('k', []) }}{% do d.k.append(1) %}{{ d }}", "[]{'k': [1]}"},
      {"{{ dict(a=1, b='x') }} {{ dict({'z': 0}, y=1) }}", "{'a': 1, 'b': 'x'} {'z': 0, 'y': 1}"},
      {"{% set j = joiner('|') %}{% for x in 'abc' %}{{ j() }}{{ x }}{% endfor %}", "a|b|c"},
  });
}

TEST(JinjaRender, ManyNamesInOneScope) {
  // Past a handful of names a scope is indexed; setting again, shadowing and reading must agree.
  std::string src;
  std::string want;
  // Puts 60 macros and 60 variables into the same top-level scope. The numbers in the names double
  // as the values, so a lookup that lands on the wrong entry shows up in the output.
  for (int i = 0; i < 60; ++i) {
    src += "{% macro m" + std::to_string(i) + "() %}" + std::to_string(i) + "{% endmacro %}";
    src += "{% set v" + std::to_string(i) + " = " + std::to_string(i) + " %}";
  }
  // Redefines one variable and one macro once the scope is already large; a read must find the new
  // entry, not the one from the loop above.
  src += "{% set v3 = 'again' %}{% macro m7() %}seven{% endmacro %}";
  for (int i = 0; i < 60; ++i) src += "{{ m" + std::to_string(i) + "() }}:{{ v" + std::to_string(i) + " }},";
  for (int i = 0; i < 60; ++i) {
    // Only the redefined side differs from the plain number: entry 3 reads "3:again" and entry 7
    // reads "seven:7".
    want += (i == 7 ? std::string("seven") : std::to_string(i)) + ":" + (i == 3 ? std::string("again") : std::to_string(i)) + ",";
  }
  EXPECT_EQ(render(src), want);
}

}  // namespace
