// Flows longer than a float holds to a fraction of a pixel: every page cut from one must still
// end inside the body, with nothing clipped and nothing reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "page_dump.h"

namespace vellox::paginate {
namespace {

using namespace vellox::paginate::testing;

// Past 2^18 px a float is a multiple of 1/32 px, so a flow of 72.2 px steps advances there by
// 72.1875 px a step. A body 12 such steps high is filled exactly by the rounded steps, while
// the 12th line still ends 1/80 px lower: a page measured by differences of flow positions
// takes one line too many.
constexpr float line_height = 72.2f;
constexpr float body_height = 12 * 72.1875f;
constexpr float coarse_flow = 262144;
constexpr float flow_end = coarse_flow + 8 * body_height;

// A line in a block of its own, as a templated list lays out one entry.
Fragment entry(uint32_t& id, float y) {
    const uint32_t box = id++;
    return block(box, y, line_height, {text_run(id++, y, line_height)});
}

// Entries stacked from 0 until the flow is well past `coarse_flow`, each at the float sum of
// the heights before it, as layout places them.
std::vector<Fragment> entries(uint32_t& id) {
    std::vector<Fragment> list;
    for (float y = 0; y < flow_end; y += line_height) list.push_back(entry(id, y));
    return list;
}

Fragment long_paragraph(uint32_t& id) {
    const uint32_t box = id++;
    std::vector<Fragment> lines;
    float y = 0;
    for (; y < flow_end; y += line_height) lines.push_back(text_run(id++, y, line_height));
    return block(box, 0, y, std::move(lines), layout::Role::Paragraph);
}

Fragment cell(uint32_t& id, float x, float y) {
    const uint32_t box = id++;
    Fragment c = block(box, y, line_height, {text_run(id++, y, line_height, x, 40)}, layout::Role::TableCell);
    c.x = x;
    c.width = 40;
    return c;
}

// Rows of two cells side by side below a header row.
Fragment long_table(uint32_t& id) {
    const uint32_t table = id++;
    std::vector<Fragment> rows;
    const uint32_t header_row = id++;
    Fragment header =
        block(header_row, 0, line_height, {text_run(id++, 0, line_height)}, layout::Role::TableRow);
    header.row_group = layout::RowGroup::Header;
    rows.push_back(std::move(header));
    float y = line_height;
    for (; y < flow_end; y += line_height) {
        const uint32_t row = id++;
        std::vector<Fragment> cells;
        cells.push_back(cell(id, 0, y));
        cells.push_back(cell(id, 40, y));
        rows.push_back(block(row, y, line_height, std::move(cells), layout::Role::TableRow));
    }
    return block(table, 0, y, std::move(rows), layout::Role::Table);
}

void visit(const Fragment& f, const std::function<void(const Fragment&)>& fn) {
    fn(f);
    for (const Fragment& c : f.children) visit(c, fn);
}

std::vector<uint32_t> text_ids(const std::vector<Fragment>& list) {
    std::vector<uint32_t> ids;
    for (const Fragment& f : list) {
        visit(f, [&](const Fragment& g) {
            if (g.content.is_text()) ids.push_back(g.id);
        });
    }
    return ids;
}

TEST(LongFlow, EveryPageEndsInsideTheBodyAndNothingIsReported) {
    struct Case {
        std::string_view name;
        std::function<std::vector<Fragment>(uint32_t&)> build;
        uint32_t repeated = 0;  // a text run placed on every page
    };
    const Case cases[] = {
        {"stacked entries", entries},
        {"entries inside one split box",
         [](uint32_t& id) {
             const uint32_t box = id++;
             std::vector<Fragment> inner = entries(id);
             const float height = inner.back().y + line_height;
             return std::vector<Fragment>{block(box, 0, height, std::move(inner))};
         }},
        {"one paragraph of many lines",
         [](uint32_t& id) { return std::vector<Fragment>{long_paragraph(id)}; }},
        {"table with a repeated header row",
         [](uint32_t& id) { return std::vector<Fragment>{long_table(id)}; }, 3},
    };
    const PageGeometry g = small_page(body_height);
    const float body_bottom = g.margin_top + body_height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = 1;
        Fragment root = root_of(c.build(id));
        ASSERT_GT(root.height, coarse_flow);
        const std::vector<uint32_t> expected = text_ids(root.children);
        error::Diagnostics diags;
        std::vector<Page> pages = paginate(root, g, diags);
        EXPECT_EQ(dump_diagnostics(diags), "");
        std::vector<uint32_t> placed;
        for (const Page& page : pages) {
            EXPECT_FALSE(page.body_clip) << "page " << page.number;
            float lowest = 0;
            for (const Fragment& f : page.body) {
                visit(f, [&](const Fragment& g) { lowest = std::max(lowest, g.y + g.height); });
            }
            EXPECT_LE(lowest, body_bottom) << "page " << page.number;
            std::vector<uint32_t> ids = text_ids(page.body);
            placed.insert(placed.end(), ids.begin(), ids.end());
        }
        // Apart from a repeated header row, every run appears once, in order.
        std::vector<uint32_t> once = expected;
        if (c.repeated != 0) {
            std::erase(placed, c.repeated);
            std::erase(once, c.repeated);
        }
        EXPECT_EQ(placed, once);
    }
}

}  // namespace
}  // namespace vellox::paginate
