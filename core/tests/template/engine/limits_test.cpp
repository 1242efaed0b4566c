// Bounds on what one render may take: size of any built string or list, total output, work
// (loop iterations, calls and data handled), and name lookups that stay constant time with many
// names. Each hostile template runs in a child process with a time limit, so a regression fails
// here instead of hanging the suite or exhausting the machine.

#include <gtest/gtest.h>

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

// Every guarded case runs under these small caps, so it ends within a fraction of a second
// even under the sanitizers; the mechanism is the same at any size. The defaults keep one cheap
// test of their own (limits_default_to_the_documented_values). A range counts against the value
// cap like any list (16 bytes an item), so loops here stay within range(1000).
constexpr uint64_t small_steps = 20'000;
constexpr size_t small_output = size_t{64} << 10;
constexpr size_t small_value = size_t{16} << 10;
// The child's time limit only catches a hang: each case needs well under a second there.
constexpr unsigned hang_seconds = 20;

constexpr std::string_view value_limit =
    "err:invalid operation: string exceeds the limit of 16 KiB per value (in t:1)";
constexpr std::string_view list_limit =
    "err:invalid operation: list exceeds the limit of 16 KiB per value (in t:1)";
constexpr std::string_view output_limit =
    "err:invalid operation: output exceeds the limit of 64 KiB per render (in t:1)";
constexpr std::string_view step_limit =
    "err:invalid operation: render exceeds the limit of 20000 steps of work (loop iterations, calls and data "
    "handled) "
    "(in t:1)";

Settings bounded() {
    Settings s = testing::html_settings();
    s.max_steps = small_steps;
    s.max_output_bytes = small_output;
    s.max_value_bytes = small_value;
    return s;
}

std::string run_bounded(const std::string& source, const std::string& data = "{}", Settings settings = bounded()) {
    return run_in_child([&] { return run(source, data, settings); }, hang_seconds);
}

// The value cap is the subject: work on text is charged a step per byte, so growing text to
// 16 KiB by doubling takes more than the small budget.
Settings bounded_values() {
    Settings s = bounded();
    s.max_steps = 1'000'000;
    return s;
}

// Doubles `expr` forty times through a namespace attribute: 2^40 items unless capped.
std::string doubling(std::string_view init, std::string_view step) {
    return "{% set ns = namespace(s=" + std::string(init) + ") %}{% for i in range(40) %}{% set ns.s = " +
           std::string(step) + " %}{% endfor %}{{ ns.s|length }}";
}

// A list that holds the previous one twice, `levels` deep: 2^levels leaves when expanded.
std::string self_doubling(int levels, std::string_view use) {
    return "{% set ns = namespace(s=[1], t=[1]) %}{% for i in range(" + std::to_string(levels) +
           ") %}{% set ns.s = [ns.s, ns.s] %}{% set ns.t = [ns.t, ns.t] %}{% endfor %}" + std::string(use);
}

TEST(JinjaLimits, limits_default_to_the_documented_values) {
    Settings defaults;
    EXPECT_EQ(defaults.max_steps, 50'000'000u);
    EXPECT_EQ(defaults.max_output_bytes, size_t{256} << 20);
    EXPECT_EQ(defaults.max_value_bytes, size_t{10} << 20);
    // The value cap by default, reached with one concatenation of two 6 MB strings.
    EXPECT_EQ(run("{% set s = ('x' * 6000) * 1000 %}{{ s ~ s }}"),
              "err:invalid operation: string exceeds the limit of 10 MiB per value (in t:1)");
}

TEST(JinjaLimits, growing_strings_and_lists_stop_at_the_value_cap) {
    const Case cases[] = {
        {"concatenation with ~", doubling("'x'", "ns.s ~ ns.s"), value_limit},
        {"string +", doubling("'x'", "ns.s + ns.s"), value_limit},
        {"list +", doubling("[1]", "ns.s + ns.s"), list_limit},
        // Sixteenfold each time: every replacement counts as work, so doubling would spend the
        // budget first.
        {"replace", doubling("'x'", "ns.s|replace('x', 'xxxxxxxxxxxxxxxx')"), value_limit},
        {"join", doubling("['x']", "[ns.s|join, ns.s|join]"), value_limit},
        {"format", doubling("'x'", "'%s%s'|format(ns.s, ns.s)"), value_limit},
        {"percent", doubling("'x'", "'%s%s' % (ns.s, ns.s)"), value_limit},
        {"method", doubling("'x'", "ns.s.replace('x', 'xxxxxxxxxxxxxxxx')"), value_limit},
        {"set block",
         "{% set ns = namespace(s='x') %}{% for i in range(40) %}{% set ns.s %}{{ ns.s }}{{ ns.s }}"
         "{% endset %}{% endfor %}{{ ns.s|length }}",
         output_limit},
        {"filter", doubling("'x'", "(ns.s ~ ns.s)|upper"), value_limit},
        {"appending text in place",
         "{% set ns = namespace(s='') %}{% for i in range(100) %}{% for j in range(50) %}{% set ns.s = ns.s "
         "~ 'abcdefgh' %}{% endfor %}{% endfor %}",
         value_limit},
        {"appending items in place",
         "{% set ns = namespace(l=[]) %}{% for i in range(100) %}{% for j in range(50) %}{% set ns.l = ns.l "
         "+ [j] %}{% endfor %}{% endfor %}",
         list_limit},
    };
    for (const Case& c : cases) EXPECT_EQ(run_bounded(c.source, "{}", bounded_values()), c.expected) << c.name;
}

TEST(JinjaLimits, text_just_below_the_caps_renders) {
    // A value of 15 KiB and an output of 60 KiB are within caps of 16 KiB and 64 KiB.
    std::string big =
        "{% set s = 'x' * 15360 %}{{ (s ~ '')|length }}{% for i in range(4) %}{{ s }}{% endfor %}";
    std::string out = run_in_child(
        [&] {
            std::string r = run(big, "{}", bounded());
            return r.substr(0, 9) + ":" + std::to_string(r.size());
        },
        hang_seconds);
    EXPECT_EQ(out, "out:15360:" + std::to_string(4 + 5 + 4 * 15360));
    // Data larger than the value cap passes through filters and operators that do not grow it.
    std::string data = R"({"big": ")" + std::string(20000, 'a') + R"("})";
    EXPECT_EQ(run_bounded("{{ (big|upper|trim ~ '')|length }}", data, bounded_values()), "out:20000");
}

TEST(JinjaLimits, total_output_of_one_render_is_capped) {
    const Case cases[] = {
        {"many loops of moderate text", "{% for i in range(1000) %}{{ 'x' * 3000 }}{% endfor %}",
         output_limit},
        {"literal text in nested loops",
         "{% for i in range(1000) %}{% for j in range(100) %}" + std::string(100, 'y') +
             "{% endfor %}{% endfor %}",
         output_limit},
        {"a list that holds itself twice per level, printed", self_doubling(30, "{{ ns.s }}"), list_limit},
    };
    for (const Case& c : cases) EXPECT_EQ(run_bounded(c.source), c.expected) << c.name;
}

TEST(JinjaLimits, runaway_loops_and_calls_end_at_the_step_budget) {
    const Case cases[] = {
        {"nested ranges", "{% for i in range(1000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}",
         step_limit},
        {"nested loop with filtered items",
         "{% for i in range(1000) %}{% for j in range(1000) if j is odd %}{% endfor %}{% endfor %}",
         step_limit},
        {"macro calls",
         "{% macro m() %}{% endmacro %}{% for i in range(1000) %}{% for j in range(1000) %}"
         "{{ m() }}{% endfor %}{% endfor %}",
         step_limit},
        {"filter calls in a comprehension-like loop",
         "{% for i in range(1000) %}{{ range(1000)|map('string')|list|length }}{% endfor %}", step_limit},
    };
    for (const Case& c : cases) EXPECT_EQ(run_bounded(c.source), c.expected) << c.name;
}

// Steps are weighted by the work they do, and long operations are charged before they build
// their result: a few steps must not hide unbounded work.
TEST(JinjaLimits, work_on_data_is_charged_to_the_budget) {
    const std::string text(12000, 'a');
    const std::string data = R"({"big": ")" + text + R"(", "copy": ")" + text + R"("})";
    const Case cases[] = {
        // 300 steps as calls, 150 steps per call as bytes read and written.
        {"replace over a large text",
         "{% for i in range(100) %}{{ big|replace('a', 'b')|length }}{% endfor %}", step_limit},
        {"comparing large texts", "{% for i in range(300) %}{{ big == copy }}{% endfor %}", step_limit},
        {"joining many items", "{% for i in range(40) %}{{ range(1000)|join|length }}{% endfor %}",
         step_limit},
        // A built-in filter or method pays for the items or bytes it walks.
        // Ten walks of 1,000 items fit the budget; ten sorts of them, n log n each, do not.
        {"sorting a list", "{% for i in range(10) %}{{ range(1000)|sort|first }}{% endfor %}", step_limit},
        {"upper-casing a text", "{% for i in range(200) %}{{ big|upper|first }}{% endfor %}", step_limit},
        {"a method of a text", "{% for i in range(200) %}{{ big.upper()|first }}{% endfor %}", step_limit},
        {"slicing a text", "{% for i in range(300) %}{% set x = big[1:-1] %}{% endfor %}", step_limit},
        {"indexing far into a text", "{% for i in range(300) %}{% set x = big[-6000] %}{% endfor %}",
         step_limit},
        {"searching a text", "{% for i in range(300) %}{% set x = 'b' in big %}{% endfor %}", step_limit},
        {"ordering texts", "{% for i in range(300) %}{% set x = big < copy %}{% endfor %}", step_limit},
        // 3,000 iterations are within the budget; 3,000 macro calls weigh more than it.
        {"macro calls weigh more than iterations",
         "{% macro m() %}{% endmacro %}{% for i in range(100) %}{% for j in range(30) %}{{ m() }}{% endfor %}"
         "{% endfor %}",
         step_limit},
        // 2^9 leaves, each reached once per path: a use is charged for all of them.
        {"serialized", self_doubling(9, "{{ ns.s|tojson|length }}"), step_limit},
        {"made a string", self_doubling(9, "{{ ns.s|string|length }}"), step_limit},
        {"concatenated", self_doubling(9, "{{ (ns.s ~ '')|length }}"), step_limit},
        {"joined", self_doubling(9, "{{ ns.s|join|length }}"), step_limit},
        {"upper-cased", self_doubling(9, "{{ ns.s|upper|length }}"), step_limit},
        {"formatted", self_doubling(9, "{{ '%s'|format(ns.s)|length }}"), step_limit},
        {"formatted with %", self_doubling(9, "{{ ('%s' % [ns.s])|length }}"), step_limit},
        {"compared with an equal copy",
         self_doubling(9, "{% for i in range(10) %}{{ ns.s == ns.t }}{% endfor %}"), step_limit},
        {"searched", self_doubling(9, "{% for i in range(10) %}{{ ns.t in [ns.s] }}{% endfor %}"), step_limit},
        // 2^30 leaves are refused where the list is built.
        {"built past the cap", self_doubling(30, "{{ ns.s|length }}"), list_limit},
    };
    for (const Case& c : cases) EXPECT_EQ(run_bounded(c.source, data), c.expected) << c.name;
    EXPECT_EQ(run_bounded("{% for i in range(100) %}{% for j in range(30) %}{% endfor %}{% endfor %}done"),
              "out:done");
    // Distinct items are found through a hash, not compared with every item kept before.
    EXPECT_EQ(run_bounded("{{ range(1000)|unique|list|length }}"), "out:1000");
    // A value equals itself without a look inside, however large it expands.
    EXPECT_EQ(run_bounded(self_doubling(9, "{{ ns.s == ns.s }} {{ ns.s in [ns.s] }}")), "out:True True");
}

// Work that walks a value or a text is charged where the operation is dispatched, whatever the
// operation: a list that holds one sub-list twice per level is charged for every path, and a
// text for every byte a whole-text filter reads.
TEST(JinjaLimits, every_operation_pays_for_what_it_walks) {
    // 2^14 leaves: well within the default value cap, far past a small budget once walked.
    auto doubled = [](std::string_view use) {
        return "{% set ns = namespace(a=[1], b=[1]) %}{% for i in range(14) %}{% set ns.a = [ns.a, ns.a] %}"
               "{% set ns.b = [ns.b, ns.b] %}{% endfor %}" +
               std::string(use);
    };
    Settings budget_only = bounded();
    budget_only.max_value_bytes = default_max_value_bytes;
    const Case shared[] = {
        {"ordered", doubled("{{ ns.a < ns.b }}"), step_limit},
        {"sorted", doubled("{{ [ns.a, ns.b]|sort|length }}"), step_limit},
        {"made unique", doubled("{{ [ns.a, ns.b]|unique|length }}"), step_limit},
        {"largest", doubled("{{ [ns.a, ns.b]|max|length }}"), step_limit},
        {"grouped", doubled("{{ [ns.a, ns.b]|groupby('g')|length }}"), step_limit},
        {"sorted by value", doubled("{{ {'k': ns.a}|dictsort(by='value')|length }}"), step_limit},
        {"url-encoded", doubled("{{ {'k': ns.a}|urlencode|length }}"), step_limit},
        {"as attributes", doubled("{{ {'k': ns.a}|xmlattr|length }}"), step_limit},
        {"counted in", doubled("{{ [ns.a, ns.b].count(ns.a) }}"), step_limit},
        {"tested equal", doubled("{{ ns.a is eq ns.b }}"), step_limit},
        {"a filter applied by map", doubled("{{ [ns.a]|map('string')|list|length }}"), step_limit},
        {"a test applied by select", doubled("{{ [ns.a]|select('eq', ns.b)|list|length }}"), step_limit},
    };
    for (const Case& c : shared) EXPECT_EQ(run_bounded(c.source, "{}", budget_only), c.expected) << c.name;

    // 15 KB of text, read whole a hundred times.
    const std::string data = R"({"s": ")" + [] {
        std::string t;
        while (t.size() < 15000) t += "ab cd, ";
        return t;
    }() + R"("})";
    auto hundred_times = [](std::string_view expr) {
        return "{% for i in range(100) %}{% set t = " + std::string(expr) + " %}{% endfor %}";
    };
    const Case text[] = {
        {"upper", hundred_times("s|upper"), step_limit},
        {"trim", hundred_times("s|trim"), step_limit},
        {"escape", hundred_times("s|escape"), step_limit},
        {"title", hundred_times("s|title"), step_limit},
        {"reverse", hundred_times("s|reverse"), step_limit},
        {"reversed by a slice", hundred_times("s[::-1]"), step_limit},
        {"every other character", hundred_times("s[::2]"), step_limit},
        {"a method", hundred_times("s.title()"), step_limit},
        {"counted characters", hundred_times("s|length"), step_limit},
        {"ranges built in a loop", "{% for i in range(100) %}{% set t = range(1000) %}{% endfor %}", step_limit},
    };
    for (const Case& c : text) EXPECT_EQ(run_bounded(c.source, data), c.expected) << c.name;

    // Doubling sixty times is refused where the list passes the cap, long before it is used.
    EXPECT_EQ(run_bounded("{% set ns = namespace(a=[1], b=[1]) %}{% for i in range(60) %}"
                          "{% set ns.a = [ns.a, ns.a] %}{% set ns.b = [ns.b, ns.b] %}{% endfor %}{{ ns.a < ns.b }}"),
              list_limit);
    EXPECT_EQ(run_bounded("{% set ns = namespace(m={}) %}{% for i in range(60) %}"
                          "{% set ns.m = {'a': ns.m, 'b': ns.m} %}{% endfor %}{{ ns.m|length }}"),
              "err:invalid operation: dict exceeds the limit of 16 KiB per value (in t:1)");
    // A namespace that holds itself has no size of its own: walking it ends at the budget.
    EXPECT_EQ(run_bounded("{% set ns = namespace(x=1) %}{% set ns.me = ns %}{{ [ns] == [ns.me] }}"), step_limit);
}

// Reports of the usual shape stay well inside the budget: sorting and grouping by attribute
// reads keys, not rows; lookups in a map and the first item of a list cost one step.
TEST(JinjaLimits, a_normal_report_stays_within_a_small_budget) {
    std::string rows;
    for (int i = 0; i < 200; ++i)
        rows += std::string(i ? "," : "") + R"({"name": "item )" + std::to_string(199 - i) +
                R"(", "group": "g)" + std::to_string(i % 7) + R"(", "qty": )" + std::to_string(i) +
                R"(, "price": 1.5})";
    const std::string data = R"({"rows": [)" + rows + R"(], "labels": {"g1": "One", "g2": "Two"}})";
    const std::string source =
        "{% macro cell(v) %}<td>{{ v }}</td>{% endmacro %}<table>"
        "{% for row in rows|sort(attribute='name') %}<tr>{{ cell(row.name|upper) }}{{ cell(row.qty * row.price) }}"
        "{{ cell(labels.get(row.group, row.group)) }}{{ cell(row.group in labels) }}"
        "{{ cell(rows|length) }}{{ cell(rows|first == row) }}</tr>{% endfor %}</table>"
        "{% for g in rows|groupby('group') %}{{ g.grouper }}={{ g.list|sum(attribute='qty') }} {% endfor %}"
        "{{ rows|selectattr('qty', 'gt', 100)|map(attribute='name')|join(', ')|length }}";
    // 200 rows with six macro calls each take about 15,000 steps.
    Settings budget = bounded();
    budget.max_steps = 25'000;
    std::string out = run_bounded(source, data, budget);
    EXPECT_EQ(out.substr(0, 15), "out:<table><tr>") << out.substr(0, 200);
    EXPECT_NE(out.find("</table>g0=2842 g1=2871 "), std::string::npos) << out.substr(0, 200);
}

TEST(JinjaLimits, appending_in_a_loop_costs_what_it_appends) {
    // 2,000 appends to a text of up to 16 KB: copying it whole each time would charge about
    // 250,000 steps, far past the budget; appended in place, about 2,300.
    const Case cases[] = {
        {"text",
         "{% set ns = namespace(s='') %}{% for i in range(100) %}{% for j in range(20) %}"
         "{% set ns.s = ns.s ~ 'abcdefgh' %}{% endfor %}{% endfor %}{{ ns.s|length }}",
         "out:16000"},
        {"text with +",
         "{% set ns = namespace(s='') %}{% for i in range(100) %}{% for j in range(20) %}"
         "{% set ns.s = ns.s + 'abcdefgh' %}{% endfor %}{% endfor %}{{ ns.s|length }}",
         "out:16000"},
        {"items",
         "{% set ns = namespace(l=[]) %}{% for i in range(1000) %}{% set ns.l = ns.l + [i] %}{% endfor %}"
         "{{ ns.l|length }} {{ ns.l[999] }}",
         "out:1000 999"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_bounded(c.source), c.expected) << c.name;
}

TEST(JinjaLimits, a_loop_within_the_budget_renders) {
    // 10,000 steps: within a budget a tenth larger, not within one a tenth smaller. Each
    // range is built once (a step per item it builds).
    const std::string source =
        "{% set outer = range(100) %}{% set inner = range(99) %}"
        "{% for i in outer %}{% for j in inner %}{% endfor %}{% endfor %}done";
    Settings budget = testing::html_settings();
    budget.max_steps = 11'000;
    EXPECT_EQ(run(source, "{}", budget), "out:done");
    budget.max_steps = 9'000;
    EXPECT_EQ(run(source, "{}", budget),
              "err:invalid operation: render exceeds the limit of 9000 steps of work (loop iterations, calls "
              "and data "
              "handled) (in t:1)");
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
    return run(src, "{}", bounded());
}

TEST(JinjaLimits, many_top_level_names_render_in_linear_time) {
    // 100,000 names took over a minute when each lookup scanned every name; hashed, 10,000 take
    // a fraction of a second even under the sanitizers (bench_template measures the cost per
    // name). The child's time limit only catches a return of the scan; no timing inside.
    for (std::string_view kind : {"set", "macro"})
        EXPECT_EQ(run_in_child([&] { return many_names(10000, kind); }, hang_seconds), "out:99990") << kind;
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
