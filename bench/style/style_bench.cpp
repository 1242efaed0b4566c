// Styling cost of a long table plus nested lists under a 300-rule author sheet. Run with
// element counts of 20,000 and 40,000: the time should double with the document (linear
// growth) and stay well under 100 ms for the smaller one. Also times the markup reader on
// the same document written as HTML.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "style/style.h"
#include "template/markup/markup.h"

namespace {

using vellox::node::Attr;
using vellox::node::Element;
using vellox::node::Node;
using vellox::node::Tag;

// Builds a synthetic node tree of one large table followed by sections of nested lists, sized to a
// target element count, and a sheet of 300 rule blocks whose class, id and attribute selectors
// match parts of that tree. `DocBuilder` counts every element it creates, and `make_document`
// keeps adding list sections until that count reaches the target. The benchmarks time styling that
// tree against a prebuilt cascade, building the cascade alone, parsing the tree written back out
// as HTML, and parsing a run of unclosed divs.
Node element(std::string name, std::vector<Attr> attrs, std::vector<Node> children) {
    return Node::element(Element{Tag::html(std::move(name)), std::move(attrs), std::move(children)});
}

struct DocBuilder {
    // Incremented by each `el` call; `make_document` reads it to decide when the document is big
    // enough.
    size_t elements = 0;

    Node el(std::string name, std::vector<Attr> attrs, std::vector<Node> children) {
        ++elements;
        return element(std::move(name), std::move(attrs), std::move(children));
    }

    // Each row adds five elements (four cells and the row), plus two for table and tbody.
    Node table(size_t rows) {
        std::vector<Node> trs;
        for (size_t r = 0; r < rows; ++r) {
            std::vector<Node> tds;
            for (size_t c = 0; c < 4; ++c) {
                // Cell classes cycle through c0..c99, so each class recurs every 25 rows.
                tds.push_back(el("td", {{"class", "c" + std::to_string((r * 4 + c) % 100)}},
                                 {Node::text("cell " + std::to_string(r))}));
            }
            // Values v0..v19 line up with the 20 attribute rules in the sheet.
            trs.push_back(el("tr", {{"data-k", "v" + std::to_string(r % 20)}}, std::move(tds)));
        }
        // The id matches exactly one of the sheet's #id0..#id29 rules.
        return el("table", {{"id", "id1"}}, {el("tbody", {}, std::move(trs))});
    }

    // Each item charges 2 to the shared budget (its span and li), and nested lists draw on the
    // same budget, so deep recursion stops once it is spent. The ul itself is not charged, so a
    // section can run a few elements past its budget.
    Node list(size_t depth, size_t& budget) {
        std::vector<Node> items;
        for (size_t i = 0; i < 4 && budget > 0; ++i) {
            std::vector<Node> content{
                el("span", {{"class", "s" + std::to_string(i + depth * 4)}}, {Node::text("item")})};
            // Clamps to zero so a budget of 1 cannot wrap around as an unsigned value.
            budget = budget > 2 ? budget - 2 : 0;
            if (depth > 0) content.push_back(list(depth - 1, budget));
            items.push_back(el("li", {{"class", "c" + std::to_string(depth * 10 + i)}}, std::move(content)));
        }
        return el("ul", {}, std::move(items));
    }
};

std::vector<Node> make_document(size_t target_elements) {
    DocBuilder b;
    std::vector<Node> body;
    body.push_back(b.el("h2", {}, {Node::text("Invoice")}));
    // The table takes about half the target: 20,000 gives 2,000 rows, which is 10,002 elements.
    body.push_back(b.table(target_elements / 2 / 5));
    // The check comes only between sections, so the final count can go past the target.
    while (b.elements < target_elements) {
        // Each section gets at most 400 elements, or whatever remains if that is smaller.
        size_t budget = std::min<size_t>(400, target_elements - b.elements);
        body.push_back(b.el("section", {{"class", "lists"}}, {b.list(5, budget)}));
    }
    return body;
}

std::string make_sheet() {
    std::string css;
    for (int i = 0; i < 100; ++i)
        css += ".c" + std::to_string(i) + " { color: #" + std::to_string(100 + i) + "; }\n";
    for (int i = 0; i < 30; ++i)
        css += "#id" + std::to_string(i) + " { margin: " + std::to_string(i) + "px }\n";
    for (int i = 0; i < 50; ++i)
        css += "table tr td.c" + std::to_string(i) + " { padding: 2px; text-align: right }\n";
    for (int i = 0; i < 50; ++i)
        css += "ul li > span.s" + std::to_string(i) + " { font-weight: " + std::to_string(100 + i) + " }\n";
    for (int i = 0; i < 20; ++i) css += "[data-k=v" + std::to_string(i) + "] { background: #eee }\n";
    const char* misc[] = {
        "li:nth-child(2n+1) span { font-style: italic }",
        "td:first-child { border-left: 1px solid }",
        "tr:nth-of-type(odd) { background: #f8f8f8 }",
        "td:last-child { font-weight: bold }",
        "section ul { margin: 0 0 0 1em }",
        "section > ul > li { list-style-type: square }",
        "div p { margin: 0 }",
        "h2 { font-size: 1.4em }",
        "* { box-sizing: border-box }",
        "body table { width: 100% }",
    };
    // The same ten rules are repeated five times, adding 50 duplicate rules to the sheet.
    for (int i = 0; i < 5; ++i) {
        for (const char* rule : misc) css += std::string(rule) + "\n";
    }
    return css;
}

// Counts element nodes depth-first and skips text nodes, so the counter reflects the styled
// elements only.
void count_elements(const std::vector<vellox::style::StyledNode>& nodes, size_t& n) {
    for (const auto& node : nodes) {
        if (!node.is_element()) continue;
        ++n;
        count_elements(node.as_element().children, n);
    }
}

void BM_style_tree(benchmark::State& state) {
    const std::vector<Node> doc = make_document(static_cast<size_t>(state.range(0)));
    const vellox::style::Cascade cascade = vellox::style::build_cascade(make_sheet(), "", {});
    size_t elements = 0;
    for (auto _ : state) {
        auto styled = vellox::style::style_tree(doc, cascade);
        benchmark::DoNotOptimize(styled);
        // Reset each iteration so the counter reports one tree, not the sum over all iterations.
        elements = 0;
        count_elements(styled, elements);
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.counters["rules"] = static_cast<double>(cascade.rules.size());
}
BENCHMARK(BM_style_tree)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_build_cascade(benchmark::State& state) {
    const std::string css = make_sheet();
    for (auto _ : state) benchmark::DoNotOptimize(vellox::style::build_cascade(css, "", {}));
}
BENCHMARK(BM_build_cascade)->Unit(benchmark::kMillisecond);

// Writes tags, attributes and text without escaping; this works here because the generated names,
// values and text contain no markup characters or quotes.
void write_html(const std::vector<Node>& nodes, std::string& out) {
    for (const Node& n : nodes) {
        if (n.is_text()) {
            out += n.as_text();
            continue;
        }
        const Element& e = n.as_element();
        out += "<" + e.tag.name();
        for (const Attr& a : e.attrs) out += " " + a.name + "=\"" + a.value + "\"";
        out += ">";
        write_html(e.children, out);
        out += "</" + e.tag.name() + ">";
    }
}

void BM_markup_parse(benchmark::State& state) {
    std::string html;
    write_html(make_document(static_cast<size_t>(state.range(0))), html);
    for (auto _ : state) benchmark::DoNotOptimize(vellox::markup::parse(html));
    // Reports the input size so parse time can be read per byte.
    state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_markup_parse)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_markup_parse_deep(benchmark::State& state) {
    std::string html;
    // Opens `range(0)` nested divs and never closes them, so the tree is that deep.
    for (int64_t i = 0; i < state.range(0); ++i) html += "<div>";
    html += "x";
    for (auto _ : state) benchmark::DoNotOptimize(vellox::markup::parse(html));
}
BENCHMARK(BM_markup_parse_deep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
