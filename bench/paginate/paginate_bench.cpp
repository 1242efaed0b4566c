// Pagination of a long document: sections of a footnoted paragraph and a table with a header
// row, about two sections per A4 page, plus running header and footer bands when the template
// engine can render them. The per-page counter should stay flat as the page count grows.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "paginate/paginate.h"
#include "render/render.h"

namespace {

using vellox::layout::Fragment;
using namespace vellox;

Fragment run(uint32_t id, float y, float h, float x = 0, float w = 600) {
    Fragment f;
    f.content.value = layout::FragmentContent::Text{};
    f.content.as_text().glyphs.resize(40);
    f.id = id;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

Fragment box(uint32_t id, float y, float h, layout::Role role, std::vector<Fragment> children = {}) {
    Fragment f;
    f.id = id;
    f.y = y;
    f.width = 600;
    f.height = h;
    f.role = role;
    f.children = std::move(children);
    return f;
}

struct Document {
    Fragment root;
    std::vector<paginate::Note> notes;
};

// A section: a 6-line paragraph holding one footnote marker, then a table of a header row and
// 20 body rows of two cells.
Document build_document(int sections) {
    Document doc;
    doc.root = box(0, 0, 0, layout::Role::Div);
    uint32_t id = 1;
    float y = 0;
    for (int s = 0; s < sections; ++s) {
        std::vector<Fragment> lines;
        for (int l = 0; l < 6; ++l) lines.push_back(run(id++, y + 16.0f * l, 16));
        Fragment marker;
        marker.content.value = layout::FragmentContent::Special{node::TKind::Footnote};
        marker.y = y;
        marker.footnote_refs.push_back(static_cast<size_t>(s));
        lines.push_back(marker);
        doc.root.children.push_back(box(id++, y, 96, layout::Role::Paragraph, std::move(lines)));
        y += 106;
        std::vector<Fragment> rows;
        const float table_top = y;
        for (int r = 0; r < 21; ++r) {
            std::vector<Fragment> cells;
            for (int c = 0; c < 2; ++c) {
                Fragment cell = box(id++, y, 20, layout::Role::TableCell, {run(id++, y, 20, 300.0f * c, 300)});
                cell.x = 300.0f * c;
                cell.width = 300;
                cells.push_back(std::move(cell));
            }
            Fragment row = box(id++, y, 20, layout::Role::TableRow, std::move(cells));
            if (r == 0) row.row_group = layout::RowGroup::Header;
            rows.push_back(std::move(row));
            y += 20;
        }
        doc.root.children.push_back(box(id++, table_top, y - table_top, layout::Role::Table, std::move(rows)));
        y += 10;
        Fragment note_root = box(id++, 0, 28, layout::Role::Paragraph, {run(1, 0, 14, 0, 20), run(2, 0, 14, 20, 580), run(3, 14, 14)});
        doc.notes.push_back(paginate::Note::from_root(static_cast<size_t>(s), note_root));
    }
    doc.root.height = y;
    return doc;
}

void BM_PaginateWithFootnotes(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    Document doc = build_document(sections);
    paginate::PageGeometry geometry = paginate::PageGeometry::a4();
    size_t pages = 0;
    for (auto _ : state) {
        error::Diagnostics diags;
        std::vector<paginate::Page> result = paginate::paginate_with_footnotes(doc.root, geometry, doc.notes, diags);
        pages = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PaginateWithFootnotes)->Arg(75)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// Header and footer bands for every page; the header never changes, the footer prints the
// page number.
void BM_PlaceBands(benchmark::State& state) {
    const uint32_t total = static_cast<uint32_t>(state.range(0));
    auto compiled = tmpl::compile(
        "<t:running-header><div>Report</div></t:running-header>"
        "<t:running-footer><div>Page {{ page.number }} of {{ page.total }}</div></t:running-footer><p>x</p>",
        {});
    if (!compiled || !compiled->program.env.has_template(render::header_region)) {
        state.SkipWithError("the template engine cannot compile the region template");
        return;
    }
    nlohmann::json data = nlohmann::json::object();
    style::Cascade cascade = style::build_cascade("div { font-size: 10px }", "", {});
    std::vector<style::AtRule> at_rules;
    text::FontRegistry fonts = text::FontRegistry::create();
    paginate::PageGeometry geometry = paginate::PageGeometry::a4();
    geometry.header_band = 20;
    geometry.footer_band = 20;
    for (auto _ : state) {
        render::RegionEnv env{std::nullopt, compiled->program, data, cascade, at_rules, fonts};
        error::Diagnostics diags;
        std::vector<paginate::Page> pages(total);
        for (uint32_t i = 0; i < total; ++i) {
            pages[i].geometry = geometry;
            render::PageContext ctx{i + 1, total, i == 0, i + 1 == total};
            auto header = render::place_band(env, pages[i], ctx, render::header_region, diags);
            auto footer = render::place_band(env, pages[i], ctx, render::footer_region, diags);
            if (!header || !footer) {
                state.SkipWithError("the template engine cannot render the regions");
                return;
            }
        }
        benchmark::DoNotOptimize(pages);
    }
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(total) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceBands)->Arg(75)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
