/*
 * Tests how `resolve_geometry` turns `@page` at-rules into a page geometry, and how `parse_raw`
 * reads single length tokens. The geometry cases each wrap one declaration body with `page_rule`
 * and resolve it against the A4 default. Each result is then projected through `box_of` so all six
 * numbers compare as one case. Failing inputs are checked for the `Render` code, an empty span and
 * the exact message, which quotes the offending text as written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paginate/paginate.h"
#include "paginate/text_scan.h"
#include "style/style.h"

namespace vellox::paginate {
namespace {

// Builds a one-rule list. The name defaults to "page" and the prelude to empty, so tests can pass
// other names to show which rules `resolve_geometry` passes over.
std::vector<style::AtRule> page_rule(std::string body, std::string name = "page", std::string prelude = "") {
    return {style::AtRule{std::move(name), std::move(prelude), std::move(body)}};
}

// The six values each case compares: margins clockwise from the top, then page width and height,
// in the order the case table lists them.
struct Box {
    float top, right, bottom, left, width, height;
};

Box box_of(const PageGeometry& g) {
    return {g.margin_top, g.margin_right, g.margin_bottom, g.margin_left, g.width, g.height};
}

TEST(ResolveGeometry, MarginAndSizeDeclarations) {
    // The margin on every side when a case's margin declaration is ignored or voided. Cases
    // expecting it show that the A4 default's margins were left untouched.
    const float m = 75.59055f;
    struct Case {
        std::string_view name;
        std::string body;
        Box expected;
    };
    // Worked examples: "10px 20px" gives top and bottom 10 and right and left 20. `landscape`
    // swaps the two sides, so "200px 100px landscape" yields width 100 and height 200. In "legal
    // landscape portrait" the last orientation applies, giving 816 wide by 1344 high.
    const Case cases[] = {
        {"1em is 16 on all sides", "margin: 1em", {16, 16, 16, 16, 793.7008f, 1122.5198f}},
        {"two tokens", "margin: 10px 20px", {10, 20, 10, 20, 793.7008f, 1122.5198f}},
        {"four tokens", "margin: 1px 2px 3px 4px", {1, 2, 3, 4, 793.7008f, 1122.5198f}},
        {"three tokens change nothing", "margin: 1px 2px 3px", {m, m, m, m, 793.7008f, 1122.5198f}},
        {"five tokens change nothing", "margin: 1px 2px 3px 4px 5px", {m, m, m, m, 793.7008f, 1122.5198f}},
        {"a percentage voids the declaration", "margin: 10px 5%", {m, m, m, m, 793.7008f, 1122.5198f}},
        {"margin units are not folded", "margin: 10PX", {m, m, m, m, 793.7008f, 1122.5198f}},
        {"negative margins pass", "margin: -5px", {-5, -5, -5, -5, 793.7008f, 1122.5198f}},
        {"12pt is 16px", "margin: 12pt", {16, 16, 16, 16, 793.7008f, 1122.5198f}},
        {"later declaration wins", "margin: 10px; margin: 20px", {20, 20, 20, 20, 793.7008f, 1122.5198f}},
        {"other properties are ignored",
         "margin-top: 3px; padding: 1px",
         {m, m, m, m, 793.7008f, 1122.5198f}},
        {"A5 landscape", "size: A5 landscape", {m, m, m, m, 793.7008f, 559.3701f}},
        {"landscape alone turns A4", "size: landscape", {m, m, m, m, 1122.5198f, 793.7008f}},
        {"lengths turn too", "size: 200px 100px landscape", {m, m, m, m, 100, 200}},
        {"one length is square", "size: 500px", {m, m, m, m, 500, 500}},
        {"a named size wins over lengths", "size: letter 100px", {m, m, m, m, 816, 1056}},
        {"size tokens are folded", "size: 10PX", {m, m, m, m, 10, 10}},
        {"empty size is A4 portrait", "size:", {m, m, m, m, 793.7008f, 1122.5198f}},
        {"later size wins", "size: a3; size: a5", {m, m, m, m, 559.3701f, 793.7008f}},
        {"last orientation wins", "size: legal landscape portrait", {m, m, m, m, 816, 1344}},
        {"name is trimmed and folded; pieces without a colon skipped",
         " MARGIN : 8px ; junk ; : 3px",
         {8, 8, 8, 8, 793.7008f, 1122.5198f}},
    };
    // `ASSERT_TRUE` ends this test at the first case that fails to resolve, and streaming `c.name`
    // identifies which case it was.
    for (const Case& c : cases) {
        auto rules = page_rule(c.body);
        auto g = resolve_geometry(rules, PageGeometry::a4());
        ASSERT_TRUE(g) << c.name;
        Box got = box_of(*g);
        EXPECT_FLOAT_EQ(got.top, c.expected.top) << c.name;
        EXPECT_FLOAT_EQ(got.right, c.expected.right) << c.name;
        EXPECT_FLOAT_EQ(got.bottom, c.expected.bottom) << c.name;
        EXPECT_FLOAT_EQ(got.left, c.expected.left) << c.name;
        EXPECT_FLOAT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_FLOAT_EQ(got.height, c.expected.height) << c.name;
    }
}

// Rules named "media" or "pages" are not page rules, so the start geometry, bands included, comes
// back unchanged. "PAGE" is matched without regard to case, and applying its margin keeps the
// header and footer bands.
TEST(ResolveGeometry, WithoutAPageRuleTheDefaultComesBackWithItsBands) {
    PageGeometry start = PageGeometry::a4();
    start.header_band = 30;
    start.footer_band = 12;
    std::vector<style::AtRule> none;
    // Compares whole geometries, so every field of `start`, including the bands, must survive.
    EXPECT_EQ(*resolve_geometry(none, start), start);
    auto media = page_rule("margin: 1px", "media");
    EXPECT_EQ(*resolve_geometry(media, start), start);
    auto pages = page_rule("margin: 1px", "pages");
    EXPECT_EQ(*resolve_geometry(pages, start), start);
    auto upper = page_rule("margin: 1px", "PAGE");
    auto g = resolve_geometry(upper, start);
    EXPECT_EQ(g->margin_left, 1);
    EXPECT_EQ(g->header_band, 30);
    EXPECT_EQ(g->footer_band, 12);
}

// The first `page` rule is applied even though its prelude is ":first". The later a3 rule is
// ignored, and the width 559.3701 matches the A5 cases above.
TEST(ResolveGeometry, OnlyTheFirstPageRuleCounts) {
    std::vector<style::AtRule> rules = {
        {"media", "print", "x"}, {"page", ":first", "size: a5"}, {"page", "", "size: a3"}};
    auto g = resolve_geometry(rules, PageGeometry::a4());
    EXPECT_FLOAT_EQ(g->width, 559.3701f);
}

// The bad token follows a valid "a4" and precedes a valid margin, yet the whole resolve fails.
// "Auto" appears verbatim in the message, so the token is quoted unfolded.
TEST(ResolveGeometry, UnknownSizeTokensFailWithTheTokenAsWritten) {
    for (std::string token : {"auto", "50%", "Auto", "12qq"}) {
        auto rules = page_rule("size: a4 " + token + "; margin: 1px");
        auto g = resolve_geometry(rules, PageGeometry::a4());
        ASSERT_FALSE(g) << token;
        EXPECT_EQ(g.error().code, error::ErrorCode::Render);
        // Geometry errors carry a default-constructed span, not a source position.
        EXPECT_EQ(g.error().span, error::Span{});
        EXPECT_EQ(g.error().message,
                  "unknown @page size `" + token + "` (valid: A3, A4, A5, Letter, Legal, or `W H` lengths)");
    }
}

// A zero or negative width or height is rejected, whether written bare ("0"), as one of two
// lengths, or before `landscape`. The message quotes the whole size value.
TEST(ResolveGeometry, PagesWithoutAreaAreRefused) {
    for (std::string size : {"0px", "0", "-100px 200px", "300px -1px", "200px 0mm", "0px landscape"}) {
        auto g = resolve_geometry(page_rule("size: " + size), PageGeometry::a4());
        ASSERT_FALSE(g) << size;
        EXPECT_EQ(g.error().code, error::ErrorCode::Render);
        EXPECT_EQ(g.error().message,
                  "unusable @page size `" + size + "` (width and height must be positive lengths)");
    }
    // Tiny but positive pages are still pages.
    auto g = resolve_geometry(page_rule("size: 1px 2px"), PageGeometry::a4());
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->height, 2.0f);
}

// Unitless numbers count as px, and units are case-sensitive. Exponents, doubled signs and a space
// before the unit make the token invalid. Absolute units convert to px at 96 per inch, while rem
// and % keep their number under their own kind.
TEST(PageLength, RawLengthGrammar) {
    using K = RawLength::Kind;
    struct Case {
        std::string_view text;
        K kind;
        float value;
    };
    const Case cases[] = {
        {"10", K::Px, 10},
        {"10px", K::Px, 10},
        {"10PX", K::Invalid, 0},
        {"1e3px", K::Invalid, 0},
        {"-5px", K::Px, -5},
        {"+5px", K::Px, 5},
        {"5 px", K::Invalid, 0},
        {"1in", K::Px, 96},
        {"1pc", K::Px, 16},
        {"2.54cm", K::Px, 96},
        {"25.4mm", K::Px, 96},
        {"2rem", K::Em, 2},
        {"50%", K::Percent, 50},
        {"", K::Invalid, 0},
        {"px", K::Invalid, 0},
        {"+-5", K::Invalid, 0},
        {"\xc2\xa0 7mm ", K::Px, 7 * (96.0f / 25.4f)},
    };
    for (const Case& c : cases) {
        RawLength got = parse_raw(c.text);
        EXPECT_EQ(got.kind, c.kind) << "'" << c.text << "'";
        // Invalid cases list 0 only to fill the struct; their value is never compared.
        if (c.kind != K::Invalid) {
            // The tolerance absorbs float rounding in conversions such as 25.4mm or 7mm, which
            // divide by 25.4.
            EXPECT_NEAR(got.value, c.value, 1e-4) << "'" << c.text << "'";
        }
    }
}

}  // namespace
}  // namespace vellox::paginate
