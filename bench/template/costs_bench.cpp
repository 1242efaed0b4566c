// What single operations and runaway templates cost with the default settings: slicing a large
// string, cutting excerpts, appending in a loop (the time per appended piece must stay flat as
// the loop grows), and templates that would run for minutes without the work budget, each of
// which must end with a limit error within a few seconds (reported in the label).

#include <benchmark/benchmark.h>

#include <string>

#include "template/engine/jinja.h"

namespace {

using vellox::jinja::Environment;
using vellox::jinja::Value;
using vellox::jinja::ValueMap;

// Renders `source` with `data` once per iteration; the label is the error, if any.
void render_each_time(benchmark::State& state, const std::string& source, const Value& data) {
    Environment env;
    if (auto r = env.add_template("t", source); !r) {
        state.SkipWithError(r.error().display().c_str());
        return;
    }
    std::string label = "ok";
    for (auto _ : state) {
        auto out = env.render("t", data);
        if (!out) label = out.error().detail;
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(label);
}

Value text_data(std::string_view key, size_t bytes) {
    std::string text;
    text.reserve(bytes);
    // Mixed widths, so a walk by bytes would find the wrong characters.
    while (text.size() < bytes) text += "añb€c𝄞d ";
    ValueMap map;
    map.insert(key, Value(std::move(text)));
    return Value(std::move(map));
}

void BM_slices_of_a_4mb_string(benchmark::State& state) {
    render_each_time(state, "{{ s[:12] }}{{ s[5] }}{{ s[-3:] }}{{ s|first }}{{ s|last }}",
                     text_data("s", 4 << 20));
}

void BM_excerpts_of_1000_texts_of_10kb(benchmark::State& state) {
    Value one = text_data("t", 10 << 10);
    std::vector<Value> items(1000, *one.get("t"));
    ValueMap map;
    map.insert("items", Value(std::move(items)));
    render_each_time(state, "{% for t in items %}{{ t[:100] }}{% endfor %}", Value(std::move(map)));
}

// Per piece appended; flat from 10k to 50k pieces when appending is amortised.
void append_loop(benchmark::State& state, const std::string& step) {
    std::string source = "{% set ns = namespace(s='', l=[]) %}{% for i in range(" +
                         std::to_string(state.range(0)) + ") %}{% set " + step +
                         " %}{% endfor %}{{ ns.s|length }}{{ ns.l|length }}";
    render_each_time(state, source, Value());
    state.counters["per_piece"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_append_text(benchmark::State& state) {
    append_loop(state, "ns.s = ns.s ~ '0123456789'");
}
void BM_append_items(benchmark::State& state) {
    append_loop(state, "ns.l = ns.l + [i]");
}

BENCHMARK(BM_slices_of_a_4mb_string)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_excerpts_of_1000_texts_of_10kb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_append_text)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_append_items)->Arg(5000)->Arg(25000)->Unit(benchmark::kMillisecond);

// A list that holds the previous one twice, 30 levels deep: 2^30 leaves when expanded.
std::string self_doubling(std::string_view use) {
    return "{% set ns = namespace(s=[1], t=[1]) %}{% for i in range(30) %}{% set ns.s = [ns.s, ns.s] %}"
           "{% set ns.t = [ns.t, ns.t] %}{% endfor %}" +
           std::string(use);
}

// Each must end with a limit error (see the label) within a few seconds.
void BM_runaway(benchmark::State& state, std::string source) {
    render_each_time(state, source, Value());
}

BENCHMARK_CAPTURE(
    BM_runaway, loop_steps,
    std::string("{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(
    BM_runaway, macro_calls,
    std::string("{% macro m() %}{% endmacro %}{% for i in range(100000) %}{% for j in range(100000) %}"
                "{{ m() }}{% endfor %}{% endfor %}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(
    BM_runaway, replace_10mib,
    std::string("{% set s = 'x' * 10000000 %}{% for i in range(100000) %}{{ s|replace('x', 'y')|length "
                "}}{% endfor %}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_runaway, sorting_a_large_list,
                  std::string("{% set l = range(100000)|reverse|list %}{% for i in range(100000) %}"
                              "{{ l|sort|first }}{% endfor %}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_runaway, tojson_of_a_self_doubling_list, self_doubling("{{ ns.s|tojson }}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_runaway, string_of_a_self_doubling_list, self_doubling("{{ ns.s|string }}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_runaway, comparing_self_doubling_lists, self_doubling("{{ ns.s == ns.t }}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(
    BM_runaway, appending_text_past_the_cap,
    std::string("{% set ns = namespace(s='') %}{% for i in range(100000) %}{% for j in range(100) %}"
                "{% set ns.s = ns.s ~ '0123456789' %}{% endfor %}{% endfor %}"))
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Lists that hold one sub-list twice per level: sixty levels are refused where they are built;
// seventeen levels (2^17 leaves, within the value cap) are charged for every path when used.
std::string shared_twice(int levels, std::string_view use) {
    return "{% set ns = namespace(a=[1], b=[1]) %}{% for i in range(" + std::to_string(levels) +
           ") %}{% set ns.a = [ns.a, ns.a] %}{% set ns.b = [ns.b, ns.b] %}{% endfor %}" + std::string(use);
}

std::string in_a_loop(std::string_view use) {
    return "{% for i in range(100000) %}" + std::string(use) + "{% endfor %}";
}

#define RUNAWAY(name, source) \
    BENCHMARK_CAPTURE(BM_runaway, name, source)->Unit(benchmark::kSecond)->Iterations(1)

RUNAWAY(shared_60_levels_ordered, shared_twice(60, "{{ ns.a < ns.b }}"));
RUNAWAY(shared_ordered, shared_twice(17, in_a_loop("{{ ns.a < ns.b }}")));
RUNAWAY(shared_sorted, shared_twice(17, in_a_loop("{{ [ns.a, ns.b]|sort|length }}")));
RUNAWAY(shared_unique, shared_twice(17, in_a_loop("{{ [ns.a, ns.b]|unique|length }}")));
RUNAWAY(shared_max, shared_twice(17, in_a_loop("{{ [ns.a, ns.b]|max|length }}")));
RUNAWAY(shared_groupby, shared_twice(17, in_a_loop("{{ [ns.a, ns.b]|groupby('g')|length }}")));
RUNAWAY(shared_dictsort, shared_twice(17, in_a_loop("{{ {'k': ns.a}|dictsort(by='value')|length }}")));
RUNAWAY(shared_urlencode, shared_twice(17, in_a_loop("{{ {'k': ns.a}|urlencode|length }}")));
RUNAWAY(shared_xmlattr, shared_twice(17, in_a_loop("{{ {'k': ns.a}|xmlattr|length }}")));

// Whole-text filters and methods on a 5 MB string, a hundred thousand times.
std::string on_5mb(std::string_view expr) {
    return "{% set s = 'abcd efgh ' * 500000 %}" + in_a_loop("{% set t = " + std::string(expr) + " %}");
}
RUNAWAY(text_upper, on_5mb("s|upper"));
RUNAWAY(text_trim, on_5mb("s|trim"));
RUNAWAY(text_escape, on_5mb("s|escape"));
RUNAWAY(text_title, on_5mb("s|title"));
RUNAWAY(text_reverse, on_5mb("s|reverse"));
RUNAWAY(text_reversed_slice, on_5mb("s[::-1]"));
RUNAWAY(text_title_method, on_5mb("s.title()"));
RUNAWAY(text_length, on_5mb("s|length"));
RUNAWAY(ranges_built_in_a_loop, in_a_loop("{% set r = range(100000) %}"));

// A report of the usual shape must render under the default budget: a 10,000-row table from
// about 1 MB of data, sorted and grouped, with 5,000 macro calls.
void BM_normal_report(benchmark::State& state) {
    std::vector<Value> rows;
    for (int i = 0; i < 10000; ++i) {
        ValueMap row;
        row.insert("name", Value("Item number " + std::to_string(9999 - i)));
        row.insert("group", Value("group " + std::to_string(i % 12)));
        row.insert("qty", Value(i % 97));
        row.insert("price", Value(1.25 + i % 13));
        row.insert("note", Value(std::string(40, static_cast<char>('a' + i % 26))));
        rows.push_back(Value(std::move(row)));
    }
    ValueMap data;
    data.insert("rows", Value(std::move(rows)));
    render_each_time(state,
                     "{% macro money(v) %}{{ '%.2f'|format(v) }}{% endmacro %}<table>"
                     "{% for row in rows|sort(attribute='name') %}<tr><td>{{ row.name|title }}</td>"
                     "<td>{{ row.group|upper }}</td><td>{{ row.qty }}</td><td>{{ row.note|truncate(20) if false "
                     "else row.note[:20] }}</td>"
                     "<td>{% if loop.index is even %}{{ money(row.qty * row.price) }}{% endif %}</td></tr>"
                     "{% endfor %}</table>{% for g in rows|groupby('group') %}<h2>{{ g.grouper }}</h2>"
                     "{{ g.list|sum(attribute='qty') }} {{ g.list|map(attribute='name')|join(', ')|length }}"
                     "{% endfor %}{{ rows|tojson|length }}",
                     Value(std::move(data)));
}
BENCHMARK(BM_normal_report)->Unit(benchmark::kMillisecond);

}  // namespace
