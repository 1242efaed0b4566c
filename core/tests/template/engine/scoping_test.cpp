// Where names are visible and how inheritance ends, as Jinja does it: includes inside blocks,
// captured blocks in child templates, namespace attributes set from blocks, `with` evaluating
// in the outer scope, imports with context, if-expressions without else, and templates that
// extend themselves.

#include <gtest/gtest.h>

#include "child_process.h"
#include "render_helper.h"

namespace vellox::jinja {
namespace {

using testing::run;
using testing::run_in_child;

using Templates = std::vector<std::pair<std::string, std::string>>;

// Adds the templates and renders the first; "out:" or "err:" as run() gives.
std::string render_set(const Templates& templates, std::string_view data = "{}",
                       Settings settings = testing::html_settings()) {
    // Each call builds a fresh Environment, so no template or setting carries over between cases.
    Environment env(std::move(settings));
    // Stops at the first template that fails to compile and returns that error without rendering
    // anything.
    for (const auto& [name, src] : templates)
        if (auto r = env.add_template(name, src); !r) return "err:" + r.error().display();
    // The first template is the entry point. The others are reached only by name, through extends,
    // include or import.
    auto out = env.render(templates.front().first, Value::from_json(nlohmann::ordered_json::parse(data)));
    return out ? "out:" + *out : "err:" + out.error().display();
}

// One named case: its template set (the first one is rendered) and the exact out: or err: string
// expected.
struct Case {
    std::string_view name;
    Templates templates;
    std::string_view expected;
};

TEST(JinjaScoping, names_are_visible_where_jinja_shows_them) {
    const Case cases[] = {
        {"include inside a block sees the child's top-level names",
         {{"child", "{% extends 'base' %}{% set title = 'T' %}{% block body %}{% include 'part' %}{% endblock %}"},
          {"base", "<{% block body %}{% endblock %}>"},
          {"part", "[{{ title }}]"}},
         "out:<[T]>"},
        {"include inside a macro sees the macro's module",
         {{"main", "{% set who = 'W' %}{% macro m() %}{% include 'part' %}{% endmacro %}{{ m() }}"},
          {"part", "[{{ who }}]"}},
         "out:[W]"},
        {"include without context sees no top-level names",
         {{"main", "{% set who = 'W' %}{% include 'part' without context %}"}, {"part", "[{{ who }}]"}},
         "out:[]"},
        {"set block in a child template captures its body",
         {{"child", "{% extends 'base' %}{% set x %}captured {{ 1 + 1 }}{% endset %}{% block b %}{{ x }}{% endblock %}"},
          {"base", "<{% block b %}{% endblock %}>"}},
         "out:<captured 2>"},
        {"set block assigns a namespace attribute",
         {{"main", "{% set ns = namespace(x='old') %}{% set ns.x %}new {{ 'v' }}{% endset %}{{ ns.x }}"}},
         "out:new v"},
        {"set block with filters assigns a namespace attribute",
         {{"main", "{% set ns = namespace() %}{% set ns.x | upper %}abc{% endset %}{{ ns.x }}"}},
         "out:ABC"},
        {"set block into a plain value is refused",
         {{"main", "{% set s = 'str' %}{% set s.x %}abc{% endset %}"}},
         "err:invalid operation: cannot assign attribute on non-namespace object (in main:1)"},
        {"with reads every value in the outer scope",
         {{"main", "{% set a = 'outer' %}{% with a = 'inner', b = a %}{{ a }} {{ b }}{% endwith %} {{ a }}"}},
         "out:inner outer outer"},
        {"from import with context sees names set before it",
         {{"main", "{% set greeting = 'hi' %}{% from 'macros' import greet with context %}{{ greet('ann') }}"},
          {"macros", "{% macro greet(n) %}{{ greeting }} {{ n }}{% endmacro %}"}},
         "out:hi ann"},
        {"import with context sees names set before it",
         {{"main", "{% set greeting = 'yo' %}{% import 'macros' as m with context %}{{ m.greet('bo') }}"},
          {"macros", "{% macro greet(n) %}{{ greeting }} {{ n }}{% endmacro %}"}},
         "out:yo bo"},
        {"import without context does not",
         {{"main", "{% set greeting = 'hi' %}{% from 'macros' import greet %}{{ greet('ann') }}"},
          {"macros", "{% macro greet(n) %}[{{ greeting }}] {{ n }}{% endmacro %}"}},
         "out:[] ann"},
    };
    // Every case renders with the HTML settings and is reported by its name on a mismatch.
    for (const Case& c : cases) EXPECT_EQ(render_set(c.templates), c.expected) << c.name;
}

// Appending to a namespace attribute may grow its value in place; what Jinja shows must not
// change: other holders keep the old value, markup is escaped as `~` escapes it, and a right
// side that reassigns the attribute appends to the value read before it ran.
TEST(JinjaScoping, appending_to_a_namespace_attribute_reads_as_building_a_new_value) {
    // In the second case, t and m were read before the appends and still show a and [1]. In the
    // fifth, the right side reads ns.s as 'a' before m() sets it to 'X', so the result is 'a' plus
    // m's output 'y'. In the third and fourth, safe text stays as it is and plain text is escaped,
    // whichever side of ~ it is on.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{% set ns = namespace(s='', l=[]) %}{% for i in range(5) %}{% set ns.s = ns.s ~ i %}"
         "{% set ns.l = ns.l + [i] %}{% endfor %}{{ ns.s }} {{ ns.l }}",
         "out:01234 [0, 1, 2, 3, 4]"},
        {"{% set ns = namespace(s='a', l=[1]) %}{% set t = ns.s %}{% set m = ns.l %}{% set ns.s = ns.s ~ 'b' "
         "%}"
         "{% set ns.l = ns.l + [2] %}{{ t }} {{ m }} {{ ns.s }} {{ ns.l }}",
         "out:a [1] ab [1, 2]"},
        {"{% set ns = namespace(s='<b>'|safe) %}{% set ns.s = ns.s ~ '<i>' %}{% set ns.s = ns.s ~ "
         "('<u>'|safe) %}"
         "{{ ns.s }}",
         "out:<b>&lt;i&gt;<u>"},
        {"{% set ns = namespace(s='<b>') %}{% set ns.s = ns.s ~ ('<i>'|safe) %}{{ ns.s }}",
         "out:&lt;b&gt;<i>"},
        {"{% set ns = namespace(s='a') %}{% macro m() %}{% set ns.s = 'X' %}y{% endmacro %}"
         "{% set ns.s = ns.s ~ m() %}{{ ns.s }}",
         "out:ay"},
        {"{% set ns = namespace(s='a', l=[1]) %}{% set ns.s = ns.s ~ none ~ 1.5 ~ true %}{% set ns.s = ns.s "
         "~ [1] %}"
         "{% set ns.l = ns.l + [[2]] %}{{ ns.s }} {{ ns.l }}",
         "out:aNone1.5True[1] [1, [2]]"},
        {"{% set ns = namespace(s=(1, 2)) %}{% set ns.s = ns.s + (3,) %}{{ ns.s }}", "out:(1, 2, 3)"},
        {"{% set ns = namespace(s='a') %}{% set ns.s = ns.s + 1 %}",
         "err:invalid operation: unsupported operand type(s) for +: 'str' and 'int' (in t:1)"},
    };
    // These use run()'s defaults: an empty context and HTML escaping.
    for (const auto& [source, expected] : cases) EXPECT_EQ(run(source), expected) << source;
}

TEST(JinjaScoping, if_expression_without_else_is_empty_even_when_strict) {
    // Strict turns any undefined value into an error, so each case shows which uses of an
    // else-less if still render.
    Settings strict = testing::html_settings();
    strict.undefined = UndefinedPolicy::Strict;
    // A false if without else yields a value that prints, joins, filters and iterates as empty and
    // tests as not defined. Reading an attribute of it still fails, and so does a missing name in
    // the condition.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{{ 'active' if false }}|", "out:|"},
        {"{{ ('a' if false) ~ 'x' }}", "out:x"},
        {"{{ ('a' if false) is defined }}", "out:False"},
        {"{% if ('a' if false) %}y{% else %}n{% endif %}", "out:n"},
        {"{{ ('a' if false)|upper }}|", "out:|"},
        {"{% for c in ('a' if false) %}{{ c }}{% endfor %}|", "out:|"},
        {"{{ ('a' if false).attr }}", "err:undefined value (in t:1)"},
        {"{{ missing }}", "err:undefined value (in t:1)"},
        {"{{ 'a' if missing }}", "err:undefined value (in t:1)"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(run(source, "{}", strict), expected) << source;
}

TEST(JinjaScoping, templates_that_extend_themselves_end_at_the_recursion_limit) {
    const Case cases[] = {
        {"directly", {{"main", "{% extends 'main' %}<p>x</p>"}},
         "err:invalid operation: recursion limit exceeded (in main:0)"},
        {"through a cycle",
         {{"a", "{% extends 'b' %}{% block x %}a{% endblock %}"}, {"b", "{% extends 'c' %}"}, {"c", "{% extends 'a' %}"}},
         "err:invalid operation: recursion limit exceeded (in b:0)"},
        {"a partial extending itself with blocks",
         {{"main", "{% extends 'base' %}{% block b %}{{ super() }}{% endblock %}"},
          {"base", "{% extends 'base' %}{% block b %}B{% endblock %}"}},
         "err:invalid operation: recursion limit exceeded (in base:0)"},
    };
    // Small caps of its own besides the default recursion limit, so a case that loops some other
    // way ends within a fraction of a second; the child's time limit only catches a hang.
    Settings bounded = testing::html_settings();
    // At most 20,000 steps, 64 KiB of output (64 << 10 = 65,536 bytes) and 16 KiB per value.
    bounded.max_steps = 20'000;
    bounded.max_output_bytes = size_t{64} << 10;
    bounded.max_value_bytes = size_t{16} << 10;
    // Each cyclic case renders inside run_in_child, and the string it returns is compared with the
    // expected error.
    for (const Case& c : cases)
        EXPECT_EQ(run_in_child([&] { return render_set(c.templates, "{}", bounded); }), c.expected) << c.name;
    // A chain as deep as the limit allows still renders.
    Templates chain;
    // t0 to t59 each extend the next one, 60 hops in all, and t60 ends the chain with plain text.
    for (int i = 0; i < 60; ++i)
        chain.emplace_back("t" + std::to_string(i), "{% extends 't" + std::to_string(i + 1) + "' %}");
    chain.emplace_back("t60", "end");
    // This render uses default settings, so the chain meets only the default recursion limit and
    // none of the caps above.
    EXPECT_EQ(render_set(chain), "out:end");
}

}  // namespace
}  // namespace vellox::jinja
