// Renders three realistic templates (a 2,000-row table with filters, a macro-heavy page and a
// document built from includes) with a compiled environment, many times; and templates with 10k
// to 100k top-level names, whose cost per name must not grow. compare_with_jinja2.py
// runs this and python3-jinja2 on the same templates and data and prints both side by side.
//
// When VELLOX_BENCH_DUMP_DIR is set, the data and each rendered output are written there first,
// so the comparison can feed jinja2 identical data and check that the outputs match.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "template/engine/jinja.h"

// The templates' folder, from a source file the build writes (see CMakeLists.txt).
extern const char* const bench_template_dir;

namespace {

using vellox::jinja::Environment;
using vellox::jinja::Value;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A small linear congruential generator: the data must be the same on every run.
struct Lcg {
    uint64_t state = 42;
    uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
    int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
};

nlohmann::ordered_json make_data() {
    Lcg rng;
    const char* first[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
    const char* last[] = {"smith", "o'neil", "nguyen", "garcia", "müller", "kowalski"};
    const char* statuses[] = {"open", "in_progress", "shipped", "on_hold"};
    const char* words[] = {"quality",     "fast",    "<b>bold</b>", "durable",
                           "eco & green", "compact", "premium",     "\"quoted\""};
    nlohmann::ordered_json data;
    data["headers"] = {"#", "customer", "email", "items", "skus", "total", "rounded", "note", "status"};
    auto& rows = data["rows"] = nlohmann::ordered_json::array();
    for (int i = 0; i < 2000; ++i) {
        nlohmann::ordered_json row;
        std::string name = std::string(first[rng.below(8)]) + " " + last[rng.below(6)];
        row["customer"] = name + " #" + std::to_string(i);
        row["email"] = "User" + std::to_string(i) + "@Example.COM";
        auto& items = row["lines"] = nlohmann::ordered_json::array();
        for (int k = 0, n = 1 + static_cast<int>(rng.below(4)); k < n; ++k)
            items.push_back({{"sku", "SKU-" + std::to_string(rng.below(100000))}, {"qty", rng.below(9) + 1}});
        row["total"] = static_cast<double>(rng.below(10000000)) / 100.0;
        row["overdue"] = rng.below(5) == 0;
        if (rng.below(3) == 0) row["note"] = "  please <call> & confirm  ";
        row["status"] = statuses[rng.below(4)];
        rows.push_back(row);
    }
    auto& products = data["products"] = nlohmann::ordered_json::array();
    for (int i = 0; i < 500; ++i) {
        nlohmann::ordered_json p;
        p["name"] = "Product " + std::to_string(i) + " <" + words[rng.below(8)] + ">";
        p["description"] =
            std::string("A ") + words[rng.below(8)] + " and " + words[rng.below(8)] + " thing.";
        auto& tags = p["tags"] = nlohmann::ordered_json::array();
        for (int k = 0, n = static_cast<int>(rng.below(4)); k < n; ++k) tags.push_back(words[rng.below(8)]);
        p["price"] = static_cast<double>(rng.below(100000)) / 100.0;
        p["stock"] = rng.below(4) == 0 ? 0 : rng.below(500);
        p["sku"] = "sku-" + std::to_string(i);
        products.push_back(p);
    }
    data["title"] = "Annual <Report> & Summary";
    data["author"] = "R. O'Hara";
    auto& sections = data["sections"] = nlohmann::ordered_json::array();
    for (int i = 0; i < 200; ++i) {
        nlohmann::ordered_json s;
        s["heading"] = std::string("Section on ") + words[rng.below(8)];
        auto& paras = s["paragraphs"] = nlohmann::ordered_json::array();
        for (int k = 0; k < 4; ++k)
            paras.push_back(std::string("Paragraph text with ") + words[rng.below(8)] + " content, " +
                            std::to_string(k) + ".");
        sections.push_back(s);
    }
    return data;
}

struct Fixture {
    Environment env;
    Value data;
    Fixture() {
        vellox::jinja::Settings s;
        s.trim_blocks = true;
        s.lstrip_blocks = true;
        s.auto_escape = [](std::string_view) { return vellox::jinja::AutoEscape::Html; };
        env = Environment(s);
        const std::string dir = bench_template_dir;
        for (const char* name : {"table.html", "macros.html", "document.html", "header.html", "section.html",
                                 "paragraph.html", "footer.html"}) {
            auto r = env.add_template(name, read_file(dir + "/" + name));
            if (!r) {
                std::fprintf(stderr, "%s\n", r.error().display().c_str());
                std::abort();
            }
        }
        auto json = make_data();
        data = Value::from_json(json);
        if (const char* dump = std::getenv("VELLOX_BENCH_DUMP_DIR")) {
            std::ofstream(std::string(dump) + "/data.json") << json.dump();
            for (const char* name : {"table.html", "macros.html", "document.html"}) {
                auto out = env.render(name, data);
                std::ofstream(std::string(dump) + "/ours_" + name)
                    << (out ? *out : "ERROR: " + out.error().display());
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void render(benchmark::State& state, const char* name) {
    Fixture& f = fixture();
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = f.env.render(name, f.data);
        if (!out) {
            state.SkipWithError(out.error().display().c_str());
            return;
        }
        bytes = out->size();
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["output_bytes"] = static_cast<double>(bytes);
}

void BM_table_2000_rows(benchmark::State& state) {
    render(state, "table.html");
}
void BM_macro_page(benchmark::State& state) {
    render(state, "macros.html");
}
void BM_include_document(benchmark::State& state) {
    render(state, "document.html");
}

BENCHMARK(BM_table_2000_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macro_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_include_document)->Unit(benchmark::kMillisecond);

// A template with N distinct top-level names (`set` or `macro`), each read once at the end of a
// loop over all of them: the time per name must stay flat from 10k to 100k names (names are
// looked up through a hash, not a scan). Reported as per_name, in seconds.
std::string many_names_source(int64_t count, bool macros) {
    std::string src;
    for (int64_t i = 0; i < count; ++i) {
        std::string n = "n" + std::to_string(i);
        src += macros ? "{% macro " + n + "() %}" + std::to_string(i) + "{% endmacro %}"
                      : "{% set " + n + " = " + std::to_string(i) + " %}";
    }
    for (int64_t i = 0; i < count; i += 97)
        src += macros ? "{{ n" + std::to_string(i) + "() }}" : "{{ n" + std::to_string(i) + " }}";
    return src;
}

void top_level_names(benchmark::State& state, bool macros) {
    Environment env;
    if (auto r = env.add_template("names", many_names_source(state.range(0), macros)); !r) {
        state.SkipWithError(r.error().display().c_str());
        return;
    }
    for (auto _ : state) {
        auto out = env.render("names", Value());
        if (!out) {
            state.SkipWithError(out.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
    state.counters["per_name"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_top_level_sets(benchmark::State& state) {
    top_level_names(state, false);
}
void BM_top_level_macros(benchmark::State& state) {
    top_level_names(state, true);
}

BENCHMARK(BM_top_level_sets)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_top_level_macros)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
