// Flex containers nested N deep, alternating rows and columns, each level holding the next
// container beside two paragraphs, with the built-in fonts. Every level asks its items about
// several widths; remembered measurements keep the work polynomial in the depth (the fit
// reports the growth; without them it would multiply by the number of questions per level).
//
//   build/bench/flex/flex_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "layout/layout.h"

namespace {

using namespace vellox;
using style::ComputedStyle;
using style::StyledElement;
using style::StyledNode;

StyledNode element(const char* tag, ComputedStyle style, std::vector<StyledNode> children) {
    StyledElement e;
    e.tag = node::Tag::html(tag);
    e.style = std::move(style);
    e.children = std::move(children);
    return StyledNode::element(std::move(e));
}

StyledNode paragraph(const std::string& text) {
    const ComputedStyle p{{"font-family", "serif"}, {"font-size", "12px"}, {"flex-shrink", "1"}};
    return element("p", p, {StyledNode::text(text)});
}

std::vector<StyledNode> nested_flex(int depth) {
    StyledNode inner = paragraph("the innermost paragraph of the nested containers");
    for (int level = 0; level < depth; ++level) {
        const ComputedStyle flex{{"display", "flex"},   {"font-family", "serif"},
                                 {"font-size", "12px"}, {"flex-direction", level % 2 ? "column" : "row"},
                                 {"flex-grow", "1"},    {"gap", "4px"}};
        std::vector<StyledNode> items;
        items.push_back(paragraph("level " + std::to_string(level) + " before"));
        items.push_back(std::move(inner));
        items.push_back(paragraph("and some words after it on level " + std::to_string(level)));
        inner = element("div", flex, std::move(items));
    }
    std::vector<StyledNode> roots;
    roots.push_back(std::move(inner));
    return roots;
}

void BM_NestedFlex(benchmark::State& state) {
    const auto doc = nested_flex(static_cast<int>(state.range(0)));
    const text::FontRegistry registry = text::FontRegistry::create();
    for (auto _ : state) {
        error::Diagnostics diags;
        layout::Fragment root = layout::layout(doc, registry, diags, 600);
        benchmark::DoNotOptimize(root.height);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedFlex)->DenseRange(2, 12, 2)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oAuto);

}  // namespace
