// Layout of long documents with the built-in fonts: a text document of N pages, a styled
// table of N rows and one paragraph of N lines ended by line breaks (an address list pasted
// into one paragraph). `per_unit` is the time per page (or row) and should stay flat as N grows;
// the complexity fit reports the growth. `tree_bytes` is the heap the finished fragment tree
// holds. One word in eight of the text document is new, so the faces' shaping caches grow with
// the document; the few-words variant keeps them small and shows layout's own cost.
//
//   build/bench/layout/layout_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "layout/layout.h"

namespace {

using namespace vellox;
using style::ComputedStyle;
using style::StyledElement;
using style::StyledNode;

// About 36 lines of 16 px text fit a page body 700 px tall; 4 paragraphs of 9 lines make one.
constexpr int paragraphs_per_page = 4;
constexpr int words_per_paragraph = 90;
constexpr float page_width = 600;

std::string word(uint32_t& seed, bool unique_words = true) {
    static const char* const stems[] = {"layout", "page", "text", "glyph", "render", "table", "flow",
                                        "margin", "font", "line", "break", "style",  "box",   "width"};
    seed = seed * 1103515245u + 12345u;
    std::string w = stems[(seed >> 16) % 14];
    // One word in eight is new to the shaping cache.
    if (unique_words && (seed >> 8) % 8 == 0) w += std::to_string(seed % 100000);
    return w;
}

StyledNode element(const char* tag, ComputedStyle style, std::vector<StyledNode> children) {
    StyledElement e;
    e.tag = node::Tag::html(tag);
    e.style = std::move(style);
    e.children = std::move(children);
    return StyledNode::element(std::move(e));
}

std::vector<StyledNode> text_document(int pages, bool unique_words) {
    const ComputedStyle body{{"font-family", "serif"}, {"font-size", "16px"}, {"line-height", "1.2"}};
    const ComputedStyle p{
        {"font-family", "serif"}, {"font-size", "16px"}, {"line-height", "1.2"}, {"margin", "0 0 8px"}};
    const ComputedStyle b{{"font-family", "serif"},
                          {"font-size", "16px"},
                          {"font-weight", "bold"},
                          {"display", "inline"},
                          {"line-height", "1.2"}};
    uint32_t seed = 7;
    std::vector<StyledNode> paragraphs;
    for (int i = 0; i < pages * paragraphs_per_page; ++i) {
        std::string head, tail;
        for (int w = 0; w < words_per_paragraph - 3; ++w)
            (w < 40 ? head : tail) += word(seed, unique_words) + " ";
        std::vector<StyledNode> inline_content;
        inline_content.push_back(StyledNode::text(head));
        inline_content.push_back(element("b", b, {StyledNode::text("three bold words")}));
        inline_content.push_back(StyledNode::text(" " + tail));
        paragraphs.push_back(element("p", p, std::move(inline_content)));
    }
    std::vector<StyledNode> roots;
    roots.push_back(element("div", body, std::move(paragraphs)));
    return roots;
}

std::vector<StyledNode> styled_table(int rows) {
    const ComputedStyle table{{"display", "table"}, {"font-family", "sans-serif"}, {"font-size", "12px"}};
    const ComputedStyle tr{{"display", "table-row"}, {"font-family", "sans-serif"}, {"font-size", "12px"}};
    const ComputedStyle td{{"display", "table-cell"},
                           {"font-family", "sans-serif"},
                           {"font-size", "12px"},
                           {"padding", "2px 4px"},
                           {"border-bottom", "1px solid #cccccc"}};
    uint32_t seed = 11;
    std::vector<StyledNode> trs;
    for (int r = 0; r < rows; ++r) {
        std::vector<StyledNode> cells;
        for (int c = 0; c < 4; ++c)
            cells.push_back(element("td", td, {StyledNode::text(word(seed) + " " + word(seed))}));
        trs.push_back(element("tr", tr, std::move(cells)));
    }
    std::vector<StyledNode> roots;
    roots.push_back(element("table", table, std::move(trs)));
    return roots;
}

// One paragraph of `lines` short lines, each ended by a br.
std::vector<StyledNode> break_lines(int lines) {
    const ComputedStyle p{{"font-family", "sans-serif"}, {"font-size", "12px"}};
    uint32_t seed = 5;
    std::vector<StyledNode> content;
    content.reserve(2 * static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        content.push_back(StyledNode::text(word(seed, false) + " " + std::to_string(i)));
        content.push_back(element("br", p, {}));
    }
    std::vector<StyledNode> roots;
    roots.push_back(element("p", p, std::move(content)));
    return roots;
}

size_t heap_in_use() {
    return mallinfo2().uordblks;
}

void run(benchmark::State& state, const std::vector<StyledNode>& doc, double units) {
    const text::FontRegistry registry = text::FontRegistry::create();
    const image::NoImages images;
    const layout::LayoutContext ctx{700.0f, images};
    size_t tree_bytes = 0;
    for (auto _ : state) {
        error::Diagnostics diags;
        const size_t before = heap_in_use();
        layout::Fragment root = layout::layout_with_images(doc, registry, ctx, diags, page_width);
        tree_bytes = heap_in_use() - before;
        benchmark::DoNotOptimize(root.height);
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_unit"] = benchmark::Counter(
        units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["tree_bytes"] = static_cast<double>(tree_bytes);
}

void BM_TextDocument(benchmark::State& state) {
    const auto doc = text_document(static_cast<int>(state.range(0)), true);
    run(state, doc, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_TextDocument)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same pages from a small vocabulary: the faces' shaping caches stay small, so what is left
// is layout's own cost, which should be flat per page.
void BM_TextDocumentFewWords(benchmark::State& state) {
    const auto doc = text_document(static_cast<int>(state.range(0)), false);
    run(state, doc, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_TextDocumentFewWords)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_StyledTable(benchmark::State& state) {
    const auto doc = styled_table(static_cast<int>(state.range(0)));
    run(state, doc, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_StyledTable)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Breaking is linear: the time per line stays flat from 25k to 100k lines.
void BM_LinesInOneParagraph(benchmark::State& state) {
    const auto doc = break_lines(static_cast<int>(state.range(0)));
    run(state, doc, static_cast<double>(state.range(0)));
}
BENCHMARK(BM_LinesInOneParagraph)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
