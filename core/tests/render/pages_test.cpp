// Whole pages: a template with running header and footer, footnotes and endnotes, through
// the reader, styling, layout, pagination and band placement, in the order a render runs them.
// Every glyph of the test font is one em square, so every number below can be checked by hand.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "../paginate/page_dump.h"
#include "endnotes/endnotes.h"
#include "render/render.h"
#include "template/markup/markup.h"
#include "test_paths.h"

namespace vellox::render {
namespace {

// Loads the test font from the build directory under the family name "Test", weight 400, not
// italic. A failed load is recorded by EXPECT_TRUE without stopping the test, and an empty
// registry is returned.
text::FontRegistry test_fonts() {
    std::ifstream in(vellox::test::test_build_dir() + "/render/fonts/layout_test.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text::FontRegistry fonts;
    auto face = text::FontFace::load(bytes, "Test", 400, false);
    EXPECT_TRUE(face);
    if (face) fonts.add(*face);
    return fonts;
}

struct Rendered {
    std::vector<paginate::Page> pages;
    error::Diagnostics diags;
};

// Runs the full pipeline in render order and stops at the first failing step, returning its error.
// Footnote sources are collected from the tree after endnote expansion but before styling.
error::Result<Rendered> render_pages(std::string_view source, std::string_view css) {
    auto compiled = tmpl::compile(source, {});
    if (!compiled) return compiled.error();
    const tmpl::Program& program = compiled->program;
    nlohmann::json data = nlohmann::json::object();
    style::Cascade cascade = style::build_cascade(css, "", {});
    std::vector<style::AtRule> at_rules = style::parse_stylesheet(css).at_rules;
    text::FontRegistry fonts = test_fonts();
    Rendered out;
    RegionEnv env{std::nullopt, program, data, cascade, at_rules, fonts};

    auto html = tmpl::render_template(program, "__main__", nlohmann::json::object());
    if (!html) return html.error();
    auto nodes = markup::parse(*html);
    if (!nodes) return nodes.error();
    std::vector<node::Node> doc = endnotes::expand_endnotes(std::move(*nodes));
    std::vector<paginate::FootnoteSrc> sources = paginate::collect_footnotes(doc);
    std::vector<style::StyledNode> styled = style::style_tree(doc, cascade);
    // Page geometry starts from A4 and is overridden by any @page rule in the stylesheet. With
    // page_css that gives 200 by 150 with 20 margins.
    auto geometry = paginate::resolve_geometry(at_rules, paginate::PageGeometry::a4());
    if (!geometry) return geometry.error();
    paginate::PageGeometry g = *geometry;
    // The body is laid out at the content width, which is 200 - 2 x 20 = 160 for page_css,
    // matching the 160-wide blocks in the dump.
    layout::Fragment root = layout::layout(styled, fonts, out.diags, g.content_width());
    // A throwaway list, so findings from measuring the regions never reach the render's
    // diagnostics.
    error::Diagnostics measuring;
    for (std::string_view name : {header_region, footer_region}) {
        auto region = render_region(env, name, PageContext{}, measuring);
        if (!region) return region.error();
        // A missing region leaves its band as the geometry had it.
        if (!*region) continue;
        float& band = name == header_region ? g.header_band : g.footer_band;
        float margin = name == header_region ? g.margin_top : g.margin_bottom;
        // A band is the region's height, capped at its margin. A 30 high header under a 20 top
        // margin gets a band of 20.
        band = std::min(margin, (*region)->height);
    }
    // Notes are flowed and pages cut only after both bands are set, because the bands shrink the
    // body area that pagination fills.
    std::vector<paginate::Note> notes =
        paginate::flow_notes(cascade, fonts, sources, paginate::continuous_marks(sources), g, out.diags);
    paginate::tag_markers(root, paginate::footnote_marker_sources(styled));
    out.pages = paginate::paginate_with_footnotes(root, g, notes, out.diags);
    // The total is known only after pagination, so bands are placed in a second pass where each
    // page can show its number out of the total.
    const uint32_t total = static_cast<uint32_t>(out.pages.size());
    for (paginate::Page& page : out.pages) {
        // A one-page render marks its only page as both first and last.
        PageContext ctx{page.number, total, page.number == 1, page.number == total};
        for (std::string_view name : {header_region, footer_region}) {
            auto placed = place_band(env, page, ctx, name, out.diags);
            if (!placed) return placed.error();
        }
    }
    return out;
}

// Each line is exactly 10 high and each glyph 10 wide.
constexpr std::string_view page_css =
    "@page { size: 200px 150px; margin: 20px }"
    "div, p { margin: 0; font-family: Test; font-size: 10px; line-height: 10px }";

TEST(Pages, HeaderFooterFootnotesAndBody) {
    auto rendered = render_pages(
        "<t:running-header><div>Head</div></t:running-header>"
        "<t:running-footer><div>{{ page.number }}/{{ page.total }}</div></t:running-footer>"
        "<p>aa<t:footnote>note</t:footnote></p>"
        "{% for i in range(8) %}<p>l{{ i }}</p>{% endfor %}",
        page_css);
    ASSERT_TRUE(rendered) << rendered.error().message;
    // Body 150 - 2 x 20 - 10 - 10 = 90 high from y 30; the note's band of 9 + 10 takes 19 of
    // page 1, leaving room for 7 paragraphs; the label and the note text share one line.
    EXPECT_EQ(paginate::testing::dump_pages(rendered->pages),
              "page 1 side=0\n"
              "  header:\n"
              "    block #1 Div 20,20 160x10\n"
              "      text #2 20,20 40x10 glyphs=4\n"
              "  body:\n"
              "    block #1 Paragraph 20,30 160x10\n"
              "      text #2 20,30 20x10 glyphs=2\n"
              "      special #3 20,30 0x0 refs=0\n"
              "    block #4 Paragraph 20,40 160x10\n"
              "      text #5 20,40 20x10 glyphs=2\n"
              "    block #6 Paragraph 20,50 160x10\n"
              "      text #7 20,50 20x10 glyphs=2\n"
              "    block #8 Paragraph 20,60 160x10\n"
              "      text #9 20,60 20x10 glyphs=2\n"
              "    block #10 Paragraph 20,70 160x10\n"
              "      text #11 20,70 20x10 glyphs=2\n"
              "    block #12 Paragraph 20,80 160x10\n"
              "      text #13 20,80 20x10 glyphs=2\n"
              "    block #14 Paragraph 20,90 160x10\n"
              "      text #15 20,90 20x10 glyphs=2\n"
              "  footnotes:\n"
              "    block #0 20,105 1x1 bg\n"
              "    block #0 Note 20,110 60x10\n"
              "      block #0 Paragraph 20,110 60x10\n"
              "        text #2 20,110 60x10 glyphs=1\n"
              "        text #3 20,110 60x10 glyphs=4\n"
              "  footer:\n"
              "    block #1 Div 20,120 160x10\n"
              "      text #2 20,120 30x10 glyphs=3\n"
              "page 2 side=1\n"
              "  header:\n"
              "    block #1 Div 20,20 160x10\n"
              "      text #2 20,20 40x10 glyphs=4\n"
              "  body:\n"
              "    block #16 Paragraph 20,30 160x10\n"
              "      text #17 20,30 20x10 glyphs=2\n"
              "    block #18 Paragraph 20,40 160x10\n"
              "      text #19 20,40 20x10 glyphs=2\n"
              "  footer:\n"
              "    block #1 Div 20,120 160x10\n"
              "      text #2 20,120 30x10 glyphs=3\n");
    // A normal render with a fitting header must produce no findings at all.
    EXPECT_TRUE(rendered->diags.empty());
}

// The band is as high as the top margin; what starts below it is dropped on every page and
// reported once for the render, and the measuring pass reports nothing.
TEST(Pages, HeaderTallerThanItsMarginIsClippedOnEveryPage) {
    auto rendered = render_pages(
        "<t:running-header><div>a</div><div>b</div><div>c</div></t:running-header>"
        "{% for i in range(12) %}<p>l{{ i }}</p>{% endfor %}",
        page_css);
    ASSERT_TRUE(rendered) << rendered.error().message;
    // Three 10-high divs exceed the 20 margin, so the band is 20. The body gets 150 - 40 - 20 =
    // 90, which holds 9 of the 12 paragraphs, leaving 3 for a second page.
    ASSERT_EQ(rendered->pages.size(), 2u);
    for (const paginate::Page& page : rendered->pages) {
        EXPECT_EQ(page.geometry.header_band, 20);
        EXPECT_EQ(page.header.size(), 2u);
        ASSERT_TRUE(page.header_clip);
        EXPECT_EQ(page.header_clip->y, 20);
        EXPECT_EQ(page.header_clip->height, 20);
    }
    // Exactly one overflow finding for two clipped pages, and none from measuring.
    EXPECT_EQ(paginate::testing::dump_diagnostics(rendered->diags),
              "RegionOverflow: running region content taller than its band was clipped\n");
}

}  // namespace
}  // namespace vellox::render
