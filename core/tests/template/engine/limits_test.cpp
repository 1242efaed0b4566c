// Bounds on what one render may take: size of any built string or list, total output, steps
// (loop iterations and calls), and name lookups that stay constant time with many names. Each
// hostile template runs in a child process with a time limit, so a regression fails here
// instead of hanging the suite or exhausting the machine.

#include <gtest/gtest.h>

#include <chrono>

#include "child_process.h"
#include "render_helper.h"

namespace vellox::jinja {
namespace {

using testing::run;
using testing::run_in_child;

struct Case {
    std::string_view name;
    std::string source;
    std::string_view expected;
};

constexpr std::string_view value_limit = "err:invalid operation: string exceeds the limit of 10 MiB per value (in t:1)";
constexpr std::string_view list_limit = "err:invalid operation: list exceeds the limit of 10 MiB per value (in t:1)";
constexpr std::string_view output_limit = "err:invalid operation: output exceeds the limit of 16 MiB per render (in t:1)";
constexpr std::string_view step_limit =
    "err:invalid operation: render exceeds the limit of 2000000 steps (loop iterations and calls) (in t:1)";

// Lower budgets than the defaults keep the hostile cases quick under the sanitizers too; the
// mechanism is the same at any size.
Settings bounded() {
    Settings s = testing::html_settings();
    s.max_steps = 2'000'000;
    s.max_output_bytes = size_t{16} << 20;
    return s;
}

// Doubles `expr` forty times through a namespace attribute: 2^40 items unless capped.
std::string doubling(std::string_view init, std::string_view step) {
    return "{% set ns = namespace(s=" + std::string(init) + ") %}{% for i in range(40) %}{% set ns.s = " +
           std::string(step) + " %}{% endfor %}{{ ns.s|length }}";
}

TEST(JinjaLimits, growing_strings_and_lists_stop_at_the_value_cap) {
    const Case cases[] = {
        {"concatenation with ~", doubling("'x'", "ns.s ~ ns.s"), value_limit},
        {"string +", doubling("'x'", "ns.s + ns.s"), value_limit},
        {"list +", doubling("[1]", "ns.s + ns.s"), list_limit},
        {"replace", doubling("'x'", "ns.s|replace('x', 'xx')"), value_limit},
        {"join", doubling("['x']", "[ns.s|join, ns.s|join]"), value_limit},
        {"format", doubling("'x'", "'%s%s'|format(ns.s, ns.s)"), value_limit},
        {"percent", doubling("'x'", "'%s%s' % (ns.s, ns.s)"), value_limit},
        {"method", doubling("'x'", "ns.s.replace('x', 'xx')"), value_limit},
        {"set block", "{% set ns = namespace(s='x') %}{% for i in range(40) %}{% set ns.s %}{{ ns.s }}{{ ns.s }}"
                      "{% endset %}{% endfor %}{{ ns.s|length }}",
         output_limit},
        {"filter", doubling("'x'", "(ns.s ~ ns.s)|upper"), value_limit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_in_child([&] { return run(c.source, "{}", bounded()); }, 60), c.expected) << c.name;
}

TEST(JinjaLimits, text_just_below_the_caps_renders) {
    // A nine MiB value and an output of 72 MiB are large for a document but allowed by default.
    std::string big = "{% set s = 'x' * 9437184 %}{{ (s ~ '')|length }}{% for i in range(8) %}{{ s }}{% endfor %}";
    std::string out = run_in_child(
        [&] {
            std::string r = run(big, "{}");
            return r.substr(0, 11) + ":" + std::to_string(r.size());
        },
        60);
    EXPECT_EQ(out, "out:9437184:" + std::to_string(4 + 7 + 8 * 9437184));
    // Large data passes through filters and operators that do not grow it.
    std::string data = R"({"big": ")" + std::string(12 << 20, 'a') + R"("})";
    EXPECT_EQ(run_in_child([&] { return run("{{ (big|upper|trim ~ '')|length }}", data); }, 60), "out:12582912");
}

TEST(JinjaLimits, total_output_of_one_render_is_capped) {
    const Case cases[] = {
        {"many loops of moderate text", "{% for i in range(100000) %}{{ 'x' * 3000 }}{% endfor %}", output_limit},
        {"literal text in nested loops",
         "{% for i in range(100000) %}{% for j in range(100) %}" + std::string(100, 'y') +
             "{% endfor %}{% endfor %}",
         output_limit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_in_child([&] { return run(c.source, "{}", bounded()); }, 60), c.expected) << c.name;
}

TEST(JinjaLimits, runaway_loops_and_calls_end_at_the_step_budget) {
    const Case cases[] = {
        {"nested ranges", "{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}",
         step_limit},
        {"nested loop with filtered items",
         "{% for i in range(100000) %}{% for j in range(100000) if j is odd %}{% endfor %}{% endfor %}",
         step_limit},
        {"macro calls", "{% macro m() %}{% endmacro %}{% for i in range(100000) %}{% for j in range(1000) %}"
                        "{{ m() }}{% endfor %}{% endfor %}",
         step_limit},
        {"filter calls in a comprehension-like loop",
         "{% for i in range(100000) %}{{ range(1000)|map('string')|list|length }}{% endfor %}", step_limit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run_in_child([&] { return run(c.source, "{}", bounded()); }, 60), c.expected) << c.name;
}

TEST(JinjaLimits, a_loop_within_the_budget_renders) {
    // About a million steps: within the default budget; within a budget a tenth larger, not
    // within one a tenth smaller.
    const std::string source = "{% for i in range(1000) %}{% for j in range(999) %}{% endfor %}{% endfor %}done";
    EXPECT_EQ(run_in_child([&] { return run(source); }, 60), "out:done");
    Settings budget = testing::html_settings();
    budget.max_steps = 1'100'000;
    EXPECT_EQ(run(source, "{}", budget), "out:done");
    budget.max_steps = 900'000;
    EXPECT_EQ(run(source, "{}", budget),
              "err:invalid operation: render exceeds the limit of 900000 steps (loop iterations and calls) (in t:1)");
}

// Renders `count` distinct top-level names of the given kind and reads the last one back.
std::string many_names(size_t count, std::string_view kind) {
    std::string src;
    for (size_t i = 0; i < count; ++i) {
        std::string n = "v" + std::to_string(i);
        src += kind == "set" ? "{% set " + n + " = " + std::to_string(i) + " %}"
                             : "{% macro " + n + "() %}" + std::to_string(i) + "{% endmacro %}";
    }
    std::string last = "v" + std::to_string(count - 1);
    src += kind == "set" ? "{{ " + last + " }}{{ v0 }}" : "{{ " + last + "() }}{{ v0() }}";
    return run(src, "{}");
}

TEST(JinjaLimits, many_top_level_names_render_in_linear_time) {
    // 100,000 names took over a minute when each lookup scanned every name; hashed, well under a
    // second (bench_template measures the cost per name). The child's time limit is the test: no
    // timing inside; it is generous for the sanitizer build.
    for (std::string_view kind : {"set", "macro"})
        EXPECT_EQ(run_in_child([&] { return many_names(100000, kind); }, 240), "out:999990") << kind;
}

TEST(JinjaLimits, shadowing_survives_the_switch_to_hashed_lookup) {
    // More locals than the scan handles, then shadowing in loops, macros and with blocks, which
    // must restore the outer values when they end.
    std::string src;
    for (int i = 0; i < 200; ++i) src += "{% set n" + std::to_string(i) + " = " + std::to_string(i) + " %}";
    src += "{% for n5 in ['a', 'b'] %}{{ n5 }}{% set n6 = 'in' %}{{ n6 }}{% endfor %}{{ n5 }}{{ n6 }}"
           "{% macro m(n7) %}{{ n7 }}{{ n8 }}{% endmacro %}{{ m('x') }}{{ n7 }}"
           "{% with n9 = 'w' %}{{ n9 }}{% for k in range(100) %}{% set q = k %}{% endfor %}{% endwith %}{{ n9 }}"
           "{{ q is defined }}";
    EXPECT_EQ(run(src), "out:ainbin56x87w9False");
}

}  // namespace
}  // namespace vellox::jinja
