// Running header and footer bands.

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "render/render.h"

namespace vellox::render {
namespace {

using layout::Fragment;

// Builds a child fragment whose top is at y and whose height is h. The width is fixed at 50
// because clipping only looks at vertical extent.
Fragment child_at(uint32_t id, float y, float h) {
    Fragment f;
    f.id = id;
    f.y = y;
    f.height = h;
    f.width = 50;
    return f;
}

// Wraps children in a root whose height is set by hand. That height need not equal the children's
// extent, so a case can make the root taller than the band independently of where its children
// start.
Fragment region_root(std::vector<Fragment> children, float height) {
    Fragment root;
    root.height = height;
    root.children = std::move(children);
    return root;
}

// The exact message expected for a region overflow finding. Both the clipping test and the
// placement tests compare against it.
constexpr std::string_view overflow = "running region content taller than its band was clipped";

// The table separates two outcomes. clip_region returns true whenever the root is taller than the
// band. A finding is reported only past a small tolerance: 20.4 against a band of 20 is clipped
// silently, while 20.6 is reported. Children are kept only when their top lies strictly above the
// band: y 20 with band 20 is dropped, and y 0 with band 0 is dropped too. A NaN position is
// dropped as well.
TEST(ClipRegion, DropsWhatStartsBelowTheBandAndReportsOverflow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view name;
        Fragment root;
        float band;
        size_t kept;
        bool reported;
        bool clipped;
    };
    const Case cases[] = {
        {"fits", region_root({child_at(1, 0, 10), child_at(2, 10, 10)}, 20), 20, 2, false, false},
        {"0.4 taller is tolerated", region_root({child_at(1, 0, 10), child_at(2, 10, 10.4f)}, 20.4f), 20, 2,
         false, true},
        {"0.6 taller is reported", region_root({child_at(1, 0, 10), child_at(2, 10, 10.6f)}, 20.6f), 20, 2,
         true, true},
        {"a child starting at the band height is dropped",
         region_root({child_at(1, 0, 10), child_at(2, 20, 5)}, 20), 20, 1, true, true},
        {"band 0 drops everything", region_root({child_at(1, 0, 0), child_at(2, 0, 5)}, 5), 0, 0, true, true},
        {"a position that is not a number is dropped", region_root({child_at(1, nan, 5)}, 5), 20, 0, true,
         true},
    };
    for (const Case& c : cases) {
        // Copies the root because clip_region removes children in place, and the case table is
        // const.
        Fragment root = c.root;
        error::Diagnostics diags;
        bool clipped = clip_region(root, diags, c.band);
        EXPECT_EQ(root.children.size(), c.kept) << c.name;
        EXPECT_EQ(clipped, c.clipped) << c.name;
        // ASSERT rather than EXPECT, so that diags[0] below is only read when exactly one finding
        // exists.
        ASSERT_EQ(diags.size(), c.reported ? 1u : 0u) << c.name;
        if (c.reported) {
            EXPECT_EQ(diags[0].kind, error::DiagnosticKind::RegionOverflow);
            EXPECT_EQ(diags[0].message, overflow);
        }
    }
}

// Only the exact name "__header__" fills the header; any other name, here "anything", writes the
// footer. The later footer call replaces the earlier one: the two fragments 2 and 3 are gone, and
// only id 4 remains.
TEST(StoreBand, HeaderByNameEverythingElseIsTheFooter) {
    paginate::Page page;
    store_band(page, "__header__", {child_at(1, 0, 1)});
    store_band(page, "__footer__", {child_at(2, 0, 1), child_at(3, 1, 1)});
    store_band(page, "anything", {child_at(4, 0, 1)});
    ASSERT_EQ(page.header.size(), 1u);
    EXPECT_EQ(page.header[0].id, 1u);
    ASSERT_EQ(page.footer.size(), 1u);
    EXPECT_EQ(page.footer[0].id, 4u);
}

// Minimal render inputs: an empty program with no regions, an empty JSON object as data, a cascade
// built from empty stylesheets, no at-rules, and a registry from FontRegistry::create().
struct Fixture {
    tmpl::Program program;
    nlohmann::json data = nlohmann::json::object();
    style::Cascade cascade = style::build_cascade("", "", {});
    std::vector<style::AtRule> at_rules;
    text::FontRegistry fonts = text::FontRegistry::create();
};

// With no region defined, place_band still succeeds. It leaves header, footer and footer_clip
// untouched and adds no finding.
TEST(PlaceBand, MissingRegionLeavesThePageAlone) {
    Fixture f;
    RegionEnv env{std::nullopt, f.program, f.data, f.cascade, f.at_rules, f.fonts};
    paginate::Page page;
    page.geometry = paginate::PageGeometry::a4();
    error::Diagnostics diags;
    ASSERT_TRUE(place_band(env, page, PageContext{}, footer_region, diags));
    ASSERT_TRUE(place_band(env, page, PageContext{}, header_region, diags));
    EXPECT_TRUE(page.footer.empty());
    EXPECT_TRUE(page.header.empty());
    EXPECT_FALSE(page.footer_clip);
    EXPECT_TRUE(diags.empty());
    // The result is a success holding an empty optional. The outer check is for failure, and the
    // inner empty value means that no such region exists.
    auto region = render_region(env, footer_region, PageContext{}, diags);
    ASSERT_TRUE(region);
    EXPECT_FALSE(*region);
}

// Counts glyphs in every text fragment of the tree using an explicit stack instead of recursion.
// Visiting order does not matter for a count.
size_t glyphs_in(const std::vector<Fragment>& list) {
    size_t n = 0;
    std::vector<const Fragment*> pending;
    for (const Fragment& f : list) pending.push_back(&f);
    while (!pending.empty()) {
        const Fragment* f = pending.back();
        pending.pop_back();
        if (f->content.is_text()) n += f->content.as_text().glyphs.size();
        for (const Fragment& c : f->children) pending.push_back(&c);
    }
    return n;
}

// Needs the template engine; skipped, saying so, while it cannot render regions.
std::optional<tmpl::Program> compile_regions(std::string_view source) {
    // A compile failure and a program without a header template are both mapped to nullopt, so the
    // caller can skip the test rather than fail it.
    auto compiled = tmpl::compile(source, {});
    if (!compiled || !compiled->program.env.has_template(header_region)) return std::nullopt;
    return std::move(compiled->program);
}

TEST(PlaceBand, EachPageSeesItsOwnNumberAndFindingsAreReportedOnce) {
    auto program = compile_regions(
        "<t:running-header><div>\xe2\x98\x83</div></t:running-header>"
        "<t:running-footer><div>{{ page.number }}/{{ page.total }}</div></t:running-footer><p>x</p>");
    if (!program) GTEST_SKIP() << "the template engine cannot render regions yet";
    Fixture f;
    RegionEnv env{std::nullopt, *program, f.data, f.cascade, f.at_rules, f.fonts};
    paginate::PageGeometry g = paginate::PageGeometry::a4();
    g.header_band = 40;
    g.footer_band = 40;
    error::Diagnostics diags;
    std::vector<paginate::Page> pages(3);
    // The third page repeats the first page's number, so its band is drawn for a context already
    // seen. Its header must match the first page's header.
    const uint32_t numbers[] = {3, 10, 3};
    for (size_t i = 0; i < pages.size(); ++i) {
        pages[i].geometry = g;
        // The fields are page number, total, and whether this is the first and the last page. Here
        // the total is 12 on every page and neither flag is set.
        PageContext ctx{numbers[i], 12, false, false};
        ASSERT_TRUE(place_band(env, pages[i], ctx, header_region, diags));
        ASSERT_TRUE(place_band(env, pages[i], ctx, footer_region, diags));
    }
    // "3/12" is four characters and "10/12" is five. The glyph count therefore proves that each
    // page saw its own number.
    EXPECT_EQ(glyphs_in(pages[0].footer), 4u);  // 3/12
    EXPECT_EQ(glyphs_in(pages[1].footer), 5u);  // 10/12
    ASSERT_FALSE(pages[0].header.empty());
    EXPECT_EQ(pages[0].header[0].x, g.margin_left);
    EXPECT_EQ(pages[0].header[0].y, g.margin_top);
    // The footer band sits directly above the bottom margin. Its top is the page height minus
    // margin_bottom minus the 40 set as footer_band.
    EXPECT_EQ(pages[0].footer[0].y, g.height - g.margin_bottom - g.footer_band);
    // The snowman has no glyph in any font: one finding for the render, however many pages
    // draw the band, fresh or reused; a list that has not heard of it yet gets it once too.
    const auto notdefs = [](const error::Diagnostics& list) {
        size_t n = 0;
        for (const error::Diagnostic& d : list) n += d.kind == error::DiagnosticKind::NotdefGlyph ? 1 : 0;
        return n;
    };
    EXPECT_EQ(notdefs(diags), 1u);
    EXPECT_EQ(pages[0].header.size(), pages[2].header.size());
    // A fresh list, placed into twice, still receives the notdef finding exactly once.
    error::Diagnostics other;
    paginate::Page extra;
    extra.geometry = g;
    ASSERT_TRUE(place_band(env, extra, PageContext{}, header_region, other));
    ASSERT_TRUE(place_band(env, extra, PageContext{}, header_region, other));
    EXPECT_EQ(notdefs(other), 1u);
    EXPECT_EQ(extra.header.size(), pages[0].header.size());
}

TEST(PlaceBand, ContentTallerThanTheBandIsClippedToIt) {
    auto program =
        compile_regions("<t:running-header><div>a</div><div>b</div><div>c</div></t:running-header><p>x</p>");
    if (!program) GTEST_SKIP() << "the template engine cannot render regions yet";
    Fixture f;
    // Makes each div exactly 10 high, so the three lines start at 0, 10 and 20. With a 15 band,
    // only the first two start above it and are kept.
    f.cascade = style::build_cascade("div { font-size: 10px; line-height: 10px }", "", {});
    RegionEnv env{std::nullopt, *program, f.data, f.cascade, f.at_rules, f.fonts};
    paginate::Page page;
    page.geometry = paginate::PageGeometry::a4();
    page.geometry.header_band = 15;
    error::Diagnostics diags;
    ASSERT_TRUE(place_band(env, page, PageContext{}, header_region, diags));
    EXPECT_EQ(page.header.size(), 2u);
    ASSERT_TRUE(page.header_clip);
    // The clip rectangle starts at the top margin and is as tall as the band, not as tall as the
    // content.
    EXPECT_EQ(page.header_clip->y, page.geometry.margin_top);
    EXPECT_EQ(page.header_clip->height, 15);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].message, overflow);
}

// Concatenates text in document order. Children are pushed in reverse, so popping from the back
// visits them first to last, depth first.
std::string text_of(const std::vector<Fragment>& list) {
    std::string out;
    std::vector<const Fragment*> pending;
    for (auto it = list.rbegin(); it != list.rend(); ++it) pending.push_back(&*it);
    while (!pending.empty()) {
        const Fragment* f = pending.back();
        pending.pop_back();
        if (f->content.is_text()) out += f->content.as_text().text;
        for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
    }
    return out;
}

// A band has no notes of its own; the text of a note written in a region stays in its place.
TEST(PlaceBand, NotesInARegionKeepTheirTextInPlace) {
    struct Case {
        std::string_view name;
        std::string_view source;
        std::string_view region;
        std::string_view text;
    };
    const Case cases[] = {
        {"footnote in the header",
         "<t:running-header><p>Top<t:footnote mark=\"*\"> note</t:footnote> end</p></t:running-header>",
         header_region, "Top note end"},
        {"endnote in the footer",
         "<t:running-footer><p>Foot<t:endnote> later</t:endnote></p></t:running-footer>", footer_region,
         "Foot later"},
        {"footnote inside an endnote",
         "<t:running-footer><p>a<t:endnote> b<t:footnote> c</t:footnote></t:endnote> "
         "d</p></t:running-footer>",
         footer_region, "a b c d"},
        {"endnote list beside a note",
         "<t:running-header><p>x<t:endnote> y</t:endnote></p><t:endnotes/></t:running-header>", header_region,
         "x y"},
    };
    for (const Case& c : cases) {
        // Each case adds a body paragraph after the region markup.
        auto compiled = tmpl::compile(std::string(c.source) + "<p>body</p>", {});
        // Unlike compile_regions, this test fails rather than skips when compilation fails.
        ASSERT_TRUE(compiled.ok()) << c.name;
        Fixture f;
        RegionEnv env{std::nullopt, compiled->program, f.data, f.cascade, f.at_rules, f.fonts};
        paginate::Page page;
        page.geometry = paginate::PageGeometry::a4();
        page.geometry.header_band = 40;
        page.geometry.footer_band = 40;
        error::Diagnostics diags;
        ASSERT_TRUE(place_band(env, page, PageContext{}, c.region, diags)) << c.name;
        // Note markers must not split or drop text. A footnote nested in an endnote still reads "a
        // b c d", and the <t:endnotes/> list adds no text of its own.
        EXPECT_EQ(text_of(c.region == header_region ? page.header : page.footer), c.text) << c.name;
        EXPECT_TRUE(diags.empty()) << c.name;
    }
}

}  // namespace
}  // namespace vellox::render
