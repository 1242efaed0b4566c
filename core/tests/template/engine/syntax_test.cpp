// Expressions, statements and whitespace control, checked against what Jinja renders.

#include <gtest/gtest.h>

#include "render_helper.h"

namespace vellox::jinja {
namespace {

using testing::run;

// One rendered case: a name for the failure message, the source, and the exact out: or err:
// string.
struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
};

// The shared context. d's keys are out of alphabetical order so tests can see insertion order
// kept, and name holds markup for escaping checks.
constexpr std::string_view data = R"({
  "name": "<World>", "items": [1, 2, 3], "d": {"b": 2, "a": 1, "c": 3}, "x": 1.5,
  "users": [{"name": "ann", "age": 31, "city": "Oslo"}, {"name": "bob", "age": 25, "city": "Bergen"}]
})";

// Renders each case through run() with its HTML settings, so quotes and angle brackets in the
// output appear as entities such as &#39;.
void run_cases(const Case* begin, const Case* end, std::string_view json = data) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(run(c->source, json), c->expected) << c->name << ": " << c->source;
}

TEST(JinjaSyntax, literals_and_arithmetic_follow_python) {
    // -7 // 2 is -4 and -7 % 3 is 2, because both round toward negative infinity. -2 ** 2 is 4,
    // because the minus binds to 2 before the power is taken.
    const Case cases[] = {
        {"ints and floats", "{{ 1 }} {{ 1.0 }} {{ 0.1 + 0.2 }} {{ 1e20 }} {{ 1_000 }}",
         "out:1 1.0 0.30000000000000004 1e+20 1000"},
        {"true division is float", "{{ 10 / 4 }} {{ 2 / 2 }}", "out:2.5 1.0"},
        {"floor division and modulo round down",
         "{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 10.5 // 2 }} {{ 10.5 % 3 }}", "out:3 -4 2 5.0 1.5"},
        {"power", "{{ 2 ** 10 }} {{ 2 ** -1 }} {{ -2 ** 2 }}", "out:1024 0.5 4"},
        {"mixed int and float", "{{ 1 + 1.5 }} {{ 3.0 * 2 }} {{ true + 1 }}", "out:2.5 6.0 2"},
        {"strings and lists", "{{ 'a' + 'b' }} {{ 'ab' * 3 }} {{ 2 * 'x' }} {{ [1, 2] + [3] }} {{ [0] * 3 }}",
         "out:ab ababab xx [1, 2, 3] [0, 0, 0]"},
        {"tilde joins anything", "{{ 'a' ~ 1 ~ none ~ true ~ 1.0 }}", "out:a1NoneTrue1.0"},
        {"unary", "{{ -items[0] }} {{ +1.5 }} {{ not items }} {{ not [] }}", "out:-1 1.5 False True"},
        {"string escapes", R"({{ 'a\tb' }}|{{ "q'uote" }}|{{ '\u00e9\x41' }}|{{ 'a' 'b' }})",
         "out:a\tb|q&#39;uote|\xC3\xA9"
         "A|ab"},
        {"none and booleans print as python", "{{ none }} {{ true }} {{ false }} {{ [none, true] }}",
         "out:None True False [None, True]"},
        {"tuples", "{{ (1, 2) }} {{ (1,) }} {{ () }} {{ (1, 2)|list }}", "out:(1, 2) (1,) () [1, 2]"},
        {"maps keep insertion order", "{{ {'b': 1, 'a': {'c': 2}} }}",
         "out:{&#39;b&#39;: 1, &#39;a&#39;: {&#39;c&#39;: 2}}"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(JinjaSyntax, number_literals_and_float_floor_division_follow_jinja) {
    // 0x_ff allows an underscore right after the prefix. 1_0e1_0 is 10e10, printed as
    // 100000000000.0. 75 // 0.1 gives 749.0 because the double nearest 0.1 lies slightly above it.
    const Case cases[] = {
        {"prefixed integers", "{{ 0x1F }} {{ 0XfF }} {{ 0o17 }} {{ 0b101 }} {{ 0x_ff }} {{ 0b1_0 }}",
         "out:31 255 15 5 255 2"},
        {"underscores between digits", "{{ 1_000 }} {{ 1_000.5 }} {{ 1_0e1_0 }} {{ 0_0 }}",
         "out:1000 1000.5 100000000000.0 0"},
        {"float forms", "{{ 1e3 }} {{ 2.5E-1 }} {{ 007.5 }}", "out:1000.0 0.25 7.5"},
        {"floor division of floats", "{{ 75 // 0.1 }} {{ 7.5 // -2 }} {{ -7.5 // 2 }} {{ 1 // 0.3 }} {{ -0.0 // 1 }}",
         "out:749.0 -4.0 -4.0 3.0 -0.0"},
        {"floor division by zero", "{{ 1.5 // 0 }}", "err:invalid operation: float floor division by zero (in t:1)"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(JinjaSyntax, templates_jinja_rejects_are_syntax_errors) {
    // Each source breaks Jinja's number grammar and must fail at compile time, not render as some
    // value.
    const std::string_view sources[] = {
        "{{ 007 }}",         // leading zeros
        "{{ 0x }}",          // prefix without digits
        "{{ 1__000 }}",      // doubled underscore
        "{{ 1_ }}",          // trailing underscore
        "{{ 0b102 }}",       // digit outside the base
    };
    // Only the 17-character prefix "err:syntax error:" is compared, so the wording of each message
    // is left open here.
    for (std::string_view source : sources) EXPECT_EQ(run(source).substr(0, 17), "err:syntax error:") << source;
}

// Assignments and signatures Jinja refuses when it compiles a template; each is refused at the
// line of its tag, so the report points at the slip, not at a wrong value later.
TEST(JinjaSyntax, assignments_and_signatures_jinja_rejects_fail_at_their_line) {
    // A refused tag and the exact text expected after "syntax error: ".
    struct Refused {
        std::string_view name;
        std::string_view tag;
        std::string_view detail;
    };
    // Covers the targets of for, set, set blocks, with, macro parameters and imports, plus the
    // argument lists of macros, call blocks, calls and filters.
    const Refused cases[] = {
        {"for assigns loop", "{% for loop in items %}{% endfor %}",
         "Can't assign to special loop variable in for-loop target"},
        {"for assigns loop in a tuple", "{% for (k, loop) in items %}{% endfor %}",
         "Can't assign to special loop variable in for-loop target"},
        {"for assigns none", "{% for none in items %}{% endfor %}", "can't assign to the constant 'none'"},
        {"set assigns true", "{% set true = 1 %}", "can't assign to the constant 'true'"},
        {"set assigns False in a tuple", "{% set a, False = 1, 2 %}", "can't assign to the constant 'False'"},
        {"set block assigns None", "{% set None %}x{% endset %}", "can't assign to the constant 'None'"},
        {"with assigns true", "{% with true = 1 %}{% endwith %}", "can't assign to the constant 'true'"},
        {"macro parameter named false", "{% macro m(false) %}{% endmacro %}",
         "can't assign to the constant 'false'"},
        {"import as none", "{% import 'x' as none %}", "can't assign to the constant 'none'"},
        {"from import true", "{% from 'x' import true %}", "can't assign to the constant 'true'"},
        {"required after default", "{% macro m(a=1, b) %}{% endmacro %}",
         "non-default argument follows default argument"},
        {"call block parameters in the wrong order", "{% call(a=1, b) m() %}{% endcall %}",
         "non-default argument follows default argument"},
        {"parameter twice", "{% macro m(a, a=1) %}{% endmacro %}", "duplicate argument 'a'"},
        {"caller without a default", "{% macro m(a, caller) %}{{ caller() }}{% endmacro %}",
         "When defining macros or call blocks the special \"caller\" argument must be omitted or be "
         "given a default."},
        {"caller without a default in a call block", "{% call(caller) m() %}{{ caller }}{% endcall %}",
         "When defining macros or call blocks the special \"caller\" argument must be omitted or be "
         "given a default."},
        {"keyword argument twice", "{{ m(a=1, b=2, a=3) }}", "keyword argument repeated: a"},
        {"keyword argument twice to a filter", "{{ x|round(precision=1, precision=2) }}",
         "keyword argument repeated: precision"},
        {"keyword argument twice in a call block", "{% call m(a=1, a=2) %}{% endcall %}",
         "keyword argument repeated: a"},
        {"positional after keyword", "{{ m(a=1, 2) }}", "positional argument after keyword argument"},
        {"set with a trailing comma", "{% set a, = [1] %}", "unexpected '=', expected name"},
        {"set of two with a trailing comma", "{% set a, b, = [1, 2] %}", "unexpected '=', expected name"},
        {"with with a trailing comma", "{% with a, = [1] %}{% endwith %}", "unexpected '=', expected name"},
    };
    for (const Refused& c : cases) {
        const std::string source = "first\n\nthird " + std::string(c.tag);
        EXPECT_EQ(run(source), "err:syntax error: " + std::string(c.detail) + " (in t:3)") << c.name;
    }
}

// What Jinja accepts beside the refused forms above.
TEST(JinjaSyntax, near_misses_of_refused_assignments_still_render) {
    // Each case mirrors a refused form above with the same word in a place Jinja allows, such as
    // an attribute name, a parameter, a name outside a for, or a parenthesised target.
    const Case cases[] = {
        {"a namespace attribute named true", "{% set ns = namespace() %}{% set ns.true = 1 %}{{ ns.true }}",
         "out:1"},
        {"set loop outside a for", "{% set loop = 2 %}{{ loop }}", "out:2"},
        {"loop as a macro parameter", "{% macro m(loop) %}{{ loop }}{% endmacro %}{{ m(3) }}", "out:3"},
        {"names that only begin like constants",
         "{% for nonex, truely in [[1, 2]] %}{{ nonex }}{{ truely }}{% endfor %}", "out:12"},
        {"caller declared but not read", "{% macro m(caller) %}x{% endmacro %}{{ m(1) }}", "out:x"},
        {"caller with a default",
         "{% macro m(caller=none) %}[{{ caller() }}]{% endmacro %}{% call m() %}in{% endcall %}", "out:[in]"},
        {"same keyword in different calls", "{{ dict(a=1)|length }}{{ dict(a=2)|length }}", "out:11"},
        {"a trailing comma before the end of a set block", "{% set a, %}x{% endset %}{{ a }}", "out:x"},
        {"a trailing comma inside parentheses", "{% for (a,) in [[1]] %}{{ a }}{% endfor %}", "out:1"},
        {"parentheses around set and with targets",
         "{% set (a, b) = [1, 2] %}{% with (c,) = [3] %}{{ a }}{{ b }}{{ c }}{% endwith %}", "out:123"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(JinjaSyntax, comparisons_logic_and_membership) {
    // 1 == 1.0 holds across int and float. 3 > 2 > 2 chains as 3 > 2 and 2 > 2, hence False.
    // and/or return an operand, not a bool, so none or 'dflt' gives dflt. 'q' if 0 without else
    // prints nothing.
    const Case cases[] = {
        {"chained comparisons", "{{ 1 < 2 < 3 }} {{ 3 > 2 > 2 }}", "out:True False"},
        {"int equals float", "{{ 1 == 1.0 }} {{ [1, 2] == [1, 2] }} {{ 'a' < 'b' }} {{ [1, 2] < [1, 3] }}",
         "out:True True True True"},
        {"and/or return operands", "{{ none or 'dflt' }} {{ 0 and 1 }} {{ 'a' and 'b' }}", "out:dflt 0 b"},
        {"in and not in", "{{ 'x' in 'xyz' }} {{ 2 in items }} {{ 'k' not in {'k': 1} }} {{ 'a' in d }}",
         "out:True True False True"},
        {"inline if", "{{ 'y' if items else 'n' }} {{ 'q' if 0 }}|{{ 1 if none else 2 }}", "out:y |2"},
        {"tests",
         "{{ 3 is odd }} {{ 4 is not odd }} {{ 9 is divisibleby 3 }} {{ x is number }} {{ 'a' is in 'abc' }}",
         "out:True True True True True"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(JinjaSyntax, access_slices_calls_and_methods) {
    // Missing index, key and attribute lookups, even on none, print as empty under run()'s
    // settings instead of failing. In percent formatting, %05.1f turns 3.14159 into 003.1 and %-4d
    // pads 7 to four characters on the right.
    const Case cases[] = {
        {"attribute and subscript",
         "{{ d.a }} {{ d['b'] }} {{ items[0] }} {{ items.1 }} {{ items[-1] }} {{ users[1].name }}",
         "out:1 2 1 2 3 bob"},
        {"missing lookups are undefined", "[{{ items[5] }}|{{ d.zz }}|{{ 'abc'[10] }}|{{ none.x }}]",
         "out:[|||]"},
        {"slices",
         "{{ 'abcdef'[1:4] }} {{ items[::-1] }} {{ items[-2:] }} {{ [1, 2, 3, 4, 5][1:-1:2] }} {{ "
         "'hello'[::-1] }}",
         "out:bcd [3, 2, 1] [2, 3] [2, 4] olleh"},
        {"string methods",
         "{{ 'x'.upper() }} {{ ' a '.strip() }} {{ 'a,b'.split(',') }} {{ 'abc'.startswith('a') }} {{ '{} "
         "{}'.format(1, 2) }}",
         "out:X a [&#39;a&#39;, &#39;b&#39;] True 1 2"},
        {"map methods", "{{ d.get('zz', 5) }} {{ d.keys()|list }} {{ d.items()|first }}",
         "out:5 [&#39;b&#39;, &#39;a&#39;, &#39;c&#39;] (&#39;b&#39;, 2)"},
        {"keyword arguments", "{{ dict(a=1, b=2) }} {{ range(2, 10, 3)|list }}",
         "out:{&#39;a&#39;: 1, &#39;b&#39;: 2} [2, 5, 8]"},
        {"percent formatting",
         "{{ '%s-%d-%.2f' % ('a', 3, 2.5) }} {{ '%05.1f|%-4d|%x' % (3.14159, 7, 255) }} {{ '%s' % [1, 2] }}",
         "out:a-3-2.50 003.1|7   |ff [1, 2]"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// A set inside a for stays in the loop, so a is still 1 after it, while a namespace attribute
// carries the sum 1 + 2 + 3 = 6 out. A macro reads top when it is called, after the set that
// follows its definition.
TEST(JinjaSyntax, statements) {
    // For the first of three items the loop variables give index 1, index0 0, revindex 3,
    // revindex0 2, first True, last False, length 3, an empty previtem, nextitem 2 and cycle a,
    // hence 1032TrueFalse32a. With an inline if, length counts only the kept items, so both show
    // /2.
    const Case cases[] = {
        {"if elif else", "{% if x > 2 %}A{% elif x > 1 %}B{% else %}C{% endif %}", "out:B"},
        {"for with else", "{% for x in [] %}x{% else %}empty{% endfor %}", "out:empty"},
        {"loop variables",
         "{% for x in items %}{{ loop.index }}{{ loop.index0 }}{{ loop.revindex }}{{ loop.revindex0 }}{{ "
         "loop.first }}{{ loop.last }}{{ loop.length }}{{ loop.previtem }}{{ loop.nextitem }}{{ "
         "loop.cycle('a', 'b') }};{% endfor %}",
         "out:1032TrueFalse32a;2121FalseFalse313b;3210FalseTrue32a;"},
        {"tuple unpacking", "{% for k, v in d.items() %}{{ k }}={{ v }},{% endfor %}", "out:b=2,a=1,c=3,"},
        {"iterating a map yields keys", "{% for k in d %}{{ k }}{% endfor %}", "out:bac"},
        {"inline loop filter counts only kept items",
         "{% for x in items if x > 1 %}{{ x }}/{{ loop.length }} {% endfor %}", "out:2/2 3/2 "},
        {"loop scope does not leak", "{% set a = 1 %}{% for x in items %}{% set a = x %}{% endfor %}{{ a }}",
         "out:1"},
        {"namespace carries state out of loops",
         "{% set ns = namespace(t=0) %}{% for x in items %}{% set ns.t = ns.t + x %}{% endfor %}{{ ns.t }}",
         "out:6"},
        {"recursive loops",
         "{% for x in [[1, [[2, []]]], [3, []]] recursive %}{{ loop.depth }}:{{ x[0] }}{% if x[1] %}({{ "
         "loop(x[1]) }}){% endif %}{% endfor %}",
         "out:1:1(2:2)1:3"},
        {"loop.changed", "{% for x in [1, 1, 2] %}{{ loop.changed(x) }}{% endfor %}", "out:TrueFalseTrue"},
        {"set with tuple", "{% set a, b = 1, 2 %}{{ a }}{{ b }}", "out:12"},
        // Cycles must still be freed (the sanitizer build checks for leaks).
        {"namespace holding itself",
         "{% set ns = namespace() %}{% set ns.me = ns %}{% set ns.l = [ns] %}{{ ns.me.l|length }}", "out:1"},
        {"block set and filters", "{% set y | upper %}abc{% endset %}{{ y }}", "out:ABC"},
        {"block set keeps markup", "{% set x %}<b>{{ '<' }}</b>{% endset %}{{ x }}", "out:<b>&lt;</b>"},
        {"with scopes", "{% with a = 3, b = 4 %}{{ a * b }}{% endwith %}[{{ a }}]", "out:12[]"},
        {"macro defaults and keywords",
         "{% macro m(a, b=2) %}[{{ a }}{{ b }}]{% endmacro %}{{ m(1) }}{{ m(1, 3) }}{{ m(b=5, a=0) }}",
         "out:[12][13][05]"},
        {"macro varargs and kwargs",
         "{% macro m(a) %}{{ varargs }}{{ kwargs }}{% endmacro %}{{ m(1, 2, x=3) }}",
         "out:(2,){&#39;x&#39;: 3}"},
        {"missing macro argument is undefined", "{% macro m(a) %}[{{ a }}]{% endmacro %}{{ m() }}", "out:[]"},
        {"macro output is markup", "{% macro m() %}<b>{% endmacro %}{{ m() }}{{ m() ~ '<i>' }}",
         "out:<b><b>&lt;i&gt;"},
        {"macros see later top-level names",
         "{% macro m() %}{{ top }}{% endmacro %}{% set top = 3 %}{{ m() }}", "out:3"},
        {"recursive macro",
         "{% macro r(n) %}{% if n > 0 %}{{ n }}{{ r(n - 1) }}{% endif %}{% endmacro %}{{ r(3) }}", "out:321"},
        {"call block",
         "{% macro outer() %}<{{ caller() }}>{% endmacro %}{% call outer() %}in{{ 1 + 1 }}{% endcall %}",
         "out:<in2>"},
        {"call block with arguments",
         "{% macro each(xs) %}{% for i in xs %}{{ caller(i) }}{% endfor %}{% endmacro %}{% call(x) each([1, "
         "2]) %}[{{ x }}]{% endcall %}",
         "out:[1][2]"},
        {"filter block", "{% filter upper %}hello {{ '<x>' }}{% endfilter %}", "out:HELLO &LT;X&GT;"},
        {"autoescape block", "{% autoescape false %}{{ '<b>' }}{% endautoescape %}{{ '<b>' }}",
         "out:<b>&lt;b&gt;"},
        {"raw", "{% raw %}{{ not parsed }}{% endraw %}", "out:{{ not parsed }}"},
        {"comments", "a{# gone #}b", "out:ab"},
    };
    // In the recursive case, loop(x[1]) runs the body again one level deeper, so 2 prints at depth
    // 2 while 1 and 3 print at depth 1.
    run_cases(std::begin(cases), std::end(cases));
}

TEST(JinjaSyntax, whitespace_control) {
    Settings plain = testing::html_settings();
    Settings blocks = testing::html_settings();
    // trim_blocks drops the newline after a block tag, and lstrip_blocks drops the spaces before a
    // tag at the start of its line.
    blocks.trim_blocks = true;
    blocks.lstrip_blocks = true;
    // Points at one of the two local Settings, so the case array does not copy them.
    struct WCase {
        std::string_view name;
        std::string_view source;
        const Settings* settings;
        std::string_view expected;
    };
    // In the newline case, \r\n and a lone \r in template text become \n, and so does a raw \r\n
    // inside a string literal. The escape \r written in a literal stays a carriage return.
    const WCase cases[] = {
        {"minus strips both sides", "a  {{- ' b ' -}}  c {#- c -#} d", &plain, "out:a b cd"},
        {"block minus", "{% for i in [1, 2] -%}\n  {{ i }}\n{%- endfor %}", &plain, "out:12"},
        {"one trailing newline is dropped", "x\n", &plain, "out:x"},
        {"newlines become \\n", "a\r\nb\rc{{ 'd\r\ne' }}{{ '\\r' }}", &plain, "out:a\nb\ncd\ne\r"},
        {"without trim a block line leaves its newline", "a\n{% if true %}\nb\n{% endif %}\nc", &plain,
         "out:a\n\nb\n\nc"},
        {"trim and lstrip leave no blank lines",
         "<ul>\n  {% for x in [1, 2] %}\n    <li>{{ x }}</li>\n  {% endfor %}\n</ul>\n", &blocks,
         "out:<ul>\n    <li>1</li>\n    <li>2</li>\n</ul>"},
        {"plus keeps what lstrip and trim would drop", "a\n  {%+ if true %}b{% endif +%}\nc", &blocks,
         "out:a\n  b\nc"},
        {"lstrip only at line start", "x {% if true %}y{% endif %}", &blocks, "out:x y"},
        {"variables are not lstripped", "  {{ 1 }}\n", &blocks, "out:  1"},
        {"comments take part", "x {# c #}\n  {# c2 #}\ny", &blocks, "out:x y"},
        {"raw keeps its content", "a\n  {% raw %}\n  {{ r }}\n  {% endraw %}\nz", &blocks,
         "out:a\n\n  {{ r }}\nz"},
    };
    // run takes Settings by value, so each case renders with its own copy.
    for (const WCase& c : cases) EXPECT_EQ(run(c.source, "{}", *c.settings), c.expected) << c.name;
    Settings keep = plain;
    // keep_trailing_newline turns off the drop seen in the "one trailing newline is dropped" case,
    // so x\n keeps its newline.
    keep.keep_trailing_newline = true;
    EXPECT_EQ(run("x\n", "{}", keep), "out:x\n");
}

TEST(JinjaSyntax, includes_imports_and_inheritance) {
    // All templates share one Environment, so extends, include and import find each other by name.
    Environment env(testing::html_settings());
    const std::pair<std::string_view, std::string_view> templates[] = {
        {"base", "<{% block b %}base{% endblock %}><{% block c %}C{% endblock %}>"},
        {"mid", "{% extends 'base' %}{% block b %}M[{{ super() }}]{% endblock %}"},
        {"child", "{% extends 'mid' %}{% block b %}C[{{ super() }}]{% endblock %}ignored"},
        {"part", "P{{ v }}"},
        {"macros",
         "{% set v = 5 %}{% macro hi(n) %}hi {{ n }}{{ v }}{% endmacro %}{% macro two() %}{{ hi('2') }}{% "
         "endmacro %}"},
        {"ctx_macro", "{% macro f() %}{{ g }}{% endmacro %}"},
        {"inc", "{% include 'part' %}|{% include 'nope' ignore missing %}|{% include ['nope', 'part'] %}"},
        {"loop_inc", "{% for v in [1, 2] %}{% include 'part' %}{% endfor %}"},
        {"imp",
         "{% import 'macros' as m %}{{ m.hi('x') }} {{ m.v }}{% from 'macros' import hi as h, two %} {{ "
         "h('y') }} {{ two() }}"},
        {"no_ctx", "{% import 'ctx_macro' as m %}[{{ m.f() }}]"},
        {"with_ctx", "{% import 'ctx_macro' as m with context %}[{{ m.f() }}]"},
        {"private", "{% import 'macros' as m %}[{{ m._hidden }}]{% from 'macros' import nope %}[{{ nope }}]"},
        {"blocks",
         "{% for i in [1, 2] %}{% block plain %}<{{ i }}>{% endblock %}{% block sc scoped %}{{ i }}{% "
         "endblock %}{% endfor %}|{{ self.plain() }}"},
        {"block_sees_top_level",
         "{% extends 'base' %}{% set top = 'T' %}{% block b %}{{ top }}{% endblock %}"},
    };
    // A compile failure stops the test here, before any render that needs the template.
    for (const auto& [name, src] : templates)
        ASSERT_TRUE(env.add_template(std::string(name), src).ok()) << name;
    // The context sets v = 9 and g = G. The macros template sets its own v = 5, which its macros
    // and m.v read instead of 9.
    auto ctx = Value::from_json(nlohmann::ordered_json::parse(R"({"v": 9, "g": "G"})"));
    // In child, each level wraps its parent's block through super(), giving C[M[base]], and
    // child's text outside blocks is not output. In inc, the missing include prints nothing and
    // the list form uses its first template that exists. In blocks, the plain block does not see
    // the loop's i and the scoped one does.
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"child", "<C[M[base]]><C>"},
        {"inc", "P9||P9"},
        {"loop_inc", "P1P2"},
        {"imp", "hi x5 5 hi y5 hi 25"},
        {"no_ctx", "[]"},
        {"with_ctx", "[G]"},
        {"private", "[][]"},
        {"blocks", "<>1<>2|<>"},
        {"block_sees_top_level", "<T><C>"},
    };
    // Every render uses the same ctx. A failed render stops the test and shows its error text.
    for (const auto& [name, want] : expected) {
        auto out = env.render(name, ctx);
        ASSERT_TRUE(out.ok()) << name << ": " << out.error().display();
        EXPECT_EQ(*out, want) << name;
    }
    // Importing an underscore name compiles fine. Only the render fails.
    ASSERT_TRUE(env.add_template("underscore", "{% from 'macros' import _hidden %}").ok());
    auto private_import = env.render("underscore", ctx);
    ASSERT_FALSE(private_import.ok());
    EXPECT_EQ(private_import.error().display(),
              "invalid operation: names starting with an underscore cannot be imported (in underscore:1)");
}

}  // namespace
}  // namespace vellox::jinja
