// Pagination of a long document: a footnoted paragraph and one long table with a header row
// and footnotes on most pages; a sidebar beside one long column split in parallel over every
// page; and running header and footer bands for every page. The per-page counters should stay
// flat as the page count grows.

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

Fragment marker_for(size_t note, float y) {
    Fragment marker;
    marker.content.value = layout::FragmentContent::Special{node::TKind::Footnote};
    marker.y = y;
    marker.footnote_refs.push_back(note);
    return marker;
}

// An opening paragraph, then one long table of two-cell rows under a header row; every 40th
// row carries a footnote marker, so most pages have a note. About 45 rows fill an A4 page.
Document build_document(int pages) {
    Document doc;
    doc.root = box(0, 0, 0, layout::Role::Div);
    uint32_t id = 1;
    std::vector<Fragment> lines;
    for (int l = 0; l < 6; ++l) lines.push_back(run(id++, 16.0f * l, 16));
    lines.push_back(marker_for(0, 0));
    doc.root.children.push_back(box(id++, 0, 96, layout::Role::Paragraph, std::move(lines)));
    float y = 106;
    const float table_top = y;
    const int rows = pages * 45;
    std::vector<Fragment> table_rows;
    for (int r = 0; r <= rows; ++r) {
        std::vector<Fragment> cells;
        for (int c = 0; c < 2; ++c) {
            Fragment cell = box(id++, y, 20, layout::Role::TableCell, {run(id++, y, 20, 300.0f * c, 300)});
            cell.x = 300.0f * c;
            cell.width = 300;
            if (c == 1 && r > 0 && r % 40 == 0) cell.children.push_back(marker_for(doc.notes.size() + 1, y));
            cells.push_back(std::move(cell));
            if (c == 1 && r > 0 && r % 40 == 0) doc.notes.emplace_back();
        }
        Fragment row = box(id++, y, 20, layout::Role::TableRow, std::move(cells));
        if (r == 0) row.row_group = layout::RowGroup::Header;
        table_rows.push_back(std::move(row));
        y += 20;
    }
    doc.root.children.push_back(
        box(id++, table_top, y - table_top, layout::Role::Table, std::move(table_rows)));
    doc.root.height = y;
    const size_t notes = doc.notes.size() + 1;
    doc.notes.clear();
    for (size_t n = 0; n < notes; ++n) {
        Fragment note_root = box(id++, 0, 28, layout::Role::Paragraph,
                                 {run(1, 0, 14, 0, 20), run(2, 0, 14, 20, 580), run(3, 14, 14)});
        doc.notes.push_back(paginate::Note::from_root(n, note_root));
    }
    return doc;
}

// Runs one pagination per iteration and reports the page count and the time per page.
template <typename Paginate>
void measure_pages(benchmark::State& state, Paginate paginate_once) {
    size_t pages = 0;
    for (auto _ : state) {
        error::Diagnostics diags;
        std::vector<paginate::Page> result = paginate_once(diags);
        pages = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PaginateWithFootnotes(benchmark::State& state) {
    Document doc = build_document(static_cast<int>(state.range(0)));
    paginate::PageGeometry geometry = paginate::PageGeometry::a4();
    measure_pages(state, [&](error::Diagnostics& diags) {
        return paginate::paginate_with_footnotes(doc.root, geometry, doc.notes, diags);
    });
}
BENCHMARK(BM_PaginateWithFootnotes)->Arg(75)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// A narrow sidebar beside a main column of many paragraphs, the whole row longer than every
// page: the row is split in parallel on every page.
Fragment sidebar_row(int pages) {
    uint32_t id = 1;
    std::vector<Fragment> nav_lines;
    for (int l = 0; l < 30; ++l) nav_lines.push_back(run(id++, 16.0f * l, 16, 0, 120));
    Fragment nav = box(id++, 0, 16.0f * 30, layout::Role::Div, std::move(nav_lines));
    nav.width = 120;
    std::vector<Fragment> paragraphs;
    float y = 0;
    for (int p = 0; p < pages * 6; ++p) {
        std::vector<Fragment> lines;
        for (int l = 0; l < 10; ++l) lines.push_back(run(id++, y + 16.0f * l, 16, 130, 470));
        paragraphs.push_back(box(id++, y, 160, layout::Role::Paragraph, std::move(lines)));
        y += 170;
    }
    Fragment main = box(id++, 0, y, layout::Role::Div, std::move(paragraphs));
    main.x = 130;
    main.width = 470;
    return box(id++, 0, y, layout::Role::Div, {std::move(nav), std::move(main)});
}

void BM_PaginateSideBySide(benchmark::State& state) {
    Fragment root = box(0, 0, 0, layout::Role::Div);
    root.children.push_back(sidebar_row(static_cast<int>(state.range(0))));
    paginate::PageGeometry geometry = paginate::PageGeometry::a4();
    measure_pages(state, [&](error::Diagnostics& diags) { return paginate::paginate(root, geometry, diags); });
}
BENCHMARK(BM_PaginateSideBySide)->Arg(75)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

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
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(total) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceBands)->Arg(75)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
