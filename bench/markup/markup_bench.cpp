// The markup reader on documents where the HTML5 rules keep adding text to one text node: text
// between the cells of a table row, which the tree builder moves in front of the table (foster
// parenting), and text between end tags that match no open element, which are ignored. Each
// size doubles the previous one: the time per row (`per_row`) and the heap the parse holds at
// its peak per row (`peak_per_row`, the parser's document and the converted nodes together)
// should stay flat down each table, so one doubling costs about 2x in time and in memory.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace {

// What `<table>{% for i in range(n) %}<tr><td>a</td> {{ pad }} </tr>{% endfor %}</table>`
// renders to with a pad of 100 characters.
std::string table_with_text_between_cells(int64_t rows) {
    const std::string pad(100, 'x');
    std::string html = "<table>";
    for (int64_t i = 0; i < rows; ++i) html += "<tr><td>a</td> " + pad + " </tr>";
    return html + "</table>";
}

std::string text_between_stray_end_tags(int64_t runs) {
    const std::string pad(100, 'x');
    std::string html = "<p>";
    for (int64_t i = 0; i < runs; ++i) html += pad + "</span>";
    return html + "</p>";
}

// Freed memory stays with the process between iterations: on a loaded virtual machine the
// page faults of memory handed back and asked for again took from 1 to 20 us per row at the
// largest sizes, run to run, and hid the reader's own cost.
const bool keep_freed_memory = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The reader's peak: its parser's document with the converted nodes beside it, just before
// the document is dropped. The documents here hold no `t:` tags, no ill-formed UTF-8 and no
// deep nesting, so the reader's preparation of the text leaves it unchanged.
size_t peak_heap(const std::string& html) {
    const size_t before = heap_in_use();
    const vellox::markup::ParsedDocument doc = vellox::markup::parse_document(html);
    std::vector<vellox::node::Node> nodes;
    myhtml_tree_node_t* body =
        vellox::markup::find_element(doc.tree.get(), myhtml_tree_get_document(doc.tree.get()));
    auto converted = vellox::markup::convert_children(doc.tree.get(), body, 0, nodes);
    benchmark::DoNotOptimize(converted);
    return heap_in_use() - before;
}

void run(benchmark::State& state, const std::string& html) {
    for (auto _ : state) benchmark::DoNotOptimize(vellox::markup::parse(html));
    const double rows = static_cast<double>(state.range(0));
    state.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = static_cast<double>(peak_heap(html)) / 1e6;
    state.counters["peak_per_row"] = static_cast<double>(peak_heap(html)) / rows;
}

void doubling_rows(benchmark::internal::Benchmark* b) {
    for (int64_t rows = 2000; rows <= 64000; rows *= 2) b->Arg(rows);
}

void BM_foster_parented_text(benchmark::State& state) {
    run(state, table_with_text_between_cells(state.range(0)));
}
BENCHMARK(BM_foster_parented_text)->Apply(doubling_rows)->Unit(benchmark::kMillisecond);

void BM_text_between_stray_end_tags(benchmark::State& state) {
    run(state, text_between_stray_end_tags(state.range(0)));
}
BENCHMARK(BM_text_between_stray_end_tags)->Apply(doubling_rows)->Unit(benchmark::kMillisecond);

}  // namespace
