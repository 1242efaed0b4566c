/*
 * Tests the layout value parsers and resolvers by feeding text or a ComputedStyle through each
 * public function and comparing the result with an expected value. Most tests are tables of cases,
 * and each case streams its input or name into the failure message. The resolvers take an em base
 * and a container width, so each expected number is traced from those two arguments. The last
 * tests check the per-box style cache in LayoutBox::resolved and the Unicode-aware whitespace
 * trimming that the parsers rely on.
 */
#include "layout/values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layout/boxes.h"

namespace vellox::layout {
namespace {

using style::ComputedStyle;

// Units are matched in lower case only; exponents, a space before the unit, doubled signs and
// unknown units are all invalid. The in and pc units become px at 96 and 16 per unit, and rem is
// folded into em rather than kept apart.
TEST(ParseRaw, UnitsAndBrokenNumbers) {
    struct Case {
        std::string_view text;
        RawLength expected;
    };
    const Case cases[] = {
        {"10", RawLength::px(10)},       {"10px", RawLength::px(10)},    {"  -5px ", RawLength::px(-5)},
        {"+2.5px", RawLength::px(2.5f)}, {".5px", RawLength::px(0.5f)},  {"1in", RawLength::px(96)},
        {"2pc", RawLength::px(32)},      {"1.5em", RawLength::em(1.5f)}, {"2rem", RawLength::em(2)},
        {"50%", RawLength::percent(50)}, {"10PX", RawLength::invalid()}, {"1e3px", RawLength::invalid()},
        {"5 px", RawLength::invalid()},  {"px", RawLength::invalid()},   {"", RawLength::invalid()},
        {"--5px", RawLength::invalid()}, {"10vh", RawLength::invalid()}, {"auto", RawLength::invalid()},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_raw(c.text), c.expected) << "'" << c.text << "'";
}

// The cm and mm results are compared exactly as floats, so the conversion must stay in 32-bit
// arithmetic; 12pt gives exactly 16px because 12 * 96 / 72 = 16.
TEST(ParseRaw, PhysicalUnitsConvertAtThirtyTwoBits) {
    EXPECT_EQ(parse_raw("12pt"), RawLength::px(16));
    EXPECT_NEAR(parse_raw("2.54cm").value, 96, 1e-4);
    EXPECT_NEAR(parse_raw("25.4mm").value, 96, 1e-4);
    EXPECT_EQ(parse_raw("1cm").value, 37.795277f);
    EXPECT_EQ(parse_raw("1mm").value, 3.7795277f);
}

// Short hex repeats each digit, so 0f0 gives green 255, and the eighth and ninth digits carry
// alpha, 0x80 = 128. rgb() takes commas or slashes but not bare spaces, accepts exponents, rejects
// percents, clamps channels (300 to 255, -5 to 0) and rounds alpha 0.5 up to 128. Keywords ignore
// case but function names do not. cmyk() takes percents or fractions, and k 0.5 gives 128 per
// channel.
TEST(ParseColor, Forms) {
    struct Case {
        std::string_view text;
        std::optional<Rgba8> expected;
    };
    const Case cases[] = {
        {"#0f0", Rgba8{0, 255, 0, 255}},
        {"#00ff0080", Rgba8{0, 255, 0, 128}},
        {"#A0b0C0", Rgba8{160, 176, 192, 255}},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"#+1+2+3", std::nullopt},
        {"#\xC3\xA9\xC3\xA9\xC3\xA9", std::nullopt},
        {"RED", Rgba8{255, 0, 0, 255}},
        {" grey ", Rgba8{128, 128, 128, 255}},
        {"transparent", Rgba8{0, 0, 0, 0}},
        {"purple", std::nullopt},
        {"rgb(255, 0, 0, 0.5)", Rgba8{255, 0, 0, 128}},
        {"rgba(1,2,3)", Rgba8{1, 2, 3, 255}},
        {"rgb(10 / 20 / 30)", Rgba8{10, 20, 30, 255}},
        {"rgb(1e2, 0, 0)", Rgba8{100, 0, 0, 255}},
        {"rgb(255 0 0)", std::nullopt},
        {"rgb(100%, 0%, 0%)", std::nullopt},
        {"rgb(300, -5, 0)", Rgba8{255, 0, 0, 255}},
        {"rgb(1, 2)", std::nullopt},
        {"RGB(1, 2, 3)", std::nullopt},
        {"rgb(", std::nullopt},
        {"cmyk(0%, 100%, 100%, 0%)", Rgba8{255, 0, 0, 255}},
        {"cmyk(0, 1, 1, 0)", Rgba8{255, 0, 0, 255}},
        {"cmyk(0, 0, 0, 0.5)", Rgba8{128, 128, 128, 255}},
        {"cmyk(0, 1, 1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_color(c.text), c.expected) << "'" << c.text << "'";
}

// A leading plus is accepted here, so parse_color must reject "#+1+2+3" on its own; values above
// 255 and a sign with no digit fail.
TEST(HexPair, AcceptsPlusAndRejectsOverflow) {
    EXPECT_EQ(hex_pair("ff"), 255);
    EXPECT_EQ(hex_pair("+f"), 15);
    EXPECT_EQ(hex_pair("100"), std::nullopt);
    EXPECT_EQ(hex_pair("+"), std::nullopt);
    EXPECT_EQ(hex_pair(""), std::nullopt);
    EXPECT_EQ(hex_pair("-1"), std::nullopt);
}

// Edges are ordered top, right, bottom, left, so three tokens reuse the second for left. More than
// four tokens zeroes every edge, and a longhand that cannot be read overrides the shorthand with 0
// for its one edge.
TEST(ResolveEdges, ShorthandsAndLonghands) {
    struct Case {
        std::string_view name;
        ComputedStyle style;
        Edges expected;
    };
    const Case cases[] = {
        {"one token", ComputedStyle{{"margin", "4px"}}, {4, 4, 4, 4}},
        {"auto is 0", ComputedStyle{{"margin", "10px auto"}}, {10, 0, 10, 0}},
        {"three tokens", ComputedStyle{{"margin", "1px 2px 3px"}}, {1, 2, 3, 2}},
        {"five tokens", ComputedStyle{{"margin", "1px 2px 3px 4px 5px"}}, {0, 0, 0, 0}},
        {"unreadable longhand zeroes its edge",
         ComputedStyle{{"margin", "10px"}, {"margin-top", "x"}},
         {0, 10, 10, 10}},
        {"percent of container width, vertical too", ComputedStyle{{"margin", "10%"}}, {40, 40, 40, 40}},
        {"em uses em base", ComputedStyle{{"margin", "1em 0"}}, {20, 0, 20, 0}},
    };
    // The em base is 20 and the container width 400, so 10% gives 40 on every edge and 1em gives
    // 20.
    for (const Case& c : cases) EXPECT_EQ(resolve_edges(c.style, "margin", 20, 400), c.expected) << c.name;
}

// A side shorthand replaces the whole side: border-top "blue" keeps the blue but resets the width
// to 0, and only a later side-width longhand such as thick (5) sets it again.
TEST(ResolveBorderSide, ShorthandOrder) {
    const ComputedStyle all{{"border", "2px solid red"}};
    EXPECT_EQ(resolve_border_side(all, "left", 16), (BorderSide{2, Rgba8{255, 0, 0, 255}}));
    const ComputedStyle side{{"border", "2px solid red"}, {"border-top", "blue"}};
    EXPECT_EQ(resolve_border_side(side, "top", 16), (BorderSide{0, Rgba8{0, 0, 255, 255}}));
    const ComputedStyle width{
        {"border", "2px solid red"}, {"border-top", "blue"}, {"border-top-width", "thick"}};
    EXPECT_EQ(resolve_border_side(width, "top", 16), (BorderSide{5, Rgba8{0, 0, 255, 255}}));
    // The border-width and border-color shorthands are not read at all, so the side keeps its
    // default.
    const ComputedStyle ignored{{"border-width", "3px"}, {"border-color", "red"}};
    EXPECT_EQ(resolve_border_side(ignored, "top", 16), BorderSide{});
    // Widths round half up: 1.5px gives 2, and 0.5em at base 5 is 2.5, giving 3.
    const ComputedStyle rounded{{"border-left-width", "1.5px"}, {"border-right-width", "0.5em"}};
    EXPECT_EQ(resolve_border_side(rounded, "left", 16).width, 2);
    EXPECT_EQ(resolve_border_side(rounded, "right", 5).width, 3);
    // Widths clamp to the 0 to 65535 range, and percents are refused.
    EXPECT_EQ(border_width_token("99999px", 16), 65535);
    EXPECT_EQ(border_width_token("-3px", 16), 0);
    EXPECT_EQ(border_width_token("10%", 16), std::nullopt);
}

// The font-size of 20px here is the em base for the other lengths, so letter-spacing 0.1em gives 2
// and unitless line-height 1.5 gives 30.
TEST(ResolveBoxStyle, KeywordsAndSmallIntegers) {
    const ComputedStyle style{
        {"font-weight", "550"},
        {"font-style", "oblique"},
        {"line-height", "1.5"},
        {"font-size", "20px"},
        {"font-family", "'Inter', , \"Times New Roman\""},
        {"orphans", "0"},
        {"widows", "300"},
        {"text-align", "justify"},
        {"vertical-align", "10px"},
        {"break-before", "column"},
        {"break-inside", "avoid"},
        {"letter-spacing", "0.1em"},
        {"box-sizing", "border-box"},
        {"background-color", "#000000ff"},
    };
    const BoxStyle s = resolve_box_style(style, 16, 100);
    EXPECT_EQ(s.font_weight, 550);
    EXPECT_TRUE(s.italic);
    EXPECT_EQ(s.line_height, 30.0f);
    // The empty family between the commas is dropped and the quotes are stripped.
    EXPECT_EQ(s.font_families, (std::vector<std::string>{"Inter", "Times New Roman"}));
    EXPECT_EQ(s.orphans, 0);
    // A widows count of 300 is out of range and falls back to 2, while 0 orphans is kept.
    EXPECT_EQ(s.widows, 2);
    EXPECT_EQ(s.text_align, TextAlign::Justify);
    // A length vertical-align is not supported and becomes Baseline; a column break is treated as
    // a page break.
    EXPECT_EQ(s.vertical_align, VerticalAlign::Baseline);
    EXPECT_EQ(s.break_before, BreakRule::Page);
    EXPECT_TRUE(s.break_inside);
    EXPECT_FLOAT_EQ(s.letter_spacing, 2);
    EXPECT_TRUE(s.border_box);
    EXPECT_EQ(s.background, (Rgba8{0, 0, 0, 255}));

    // Each unreadable value falls back to its default: lighter gives weight 400, a percent
    // line-height gives no value, negative widows give 2 and an unknown color gives opaque black.
    const BoxStyle other = resolve_box_style(
        ComputedStyle{
            {"font-weight", "lighter"}, {"line-height", "150%"}, {"widows", "-1"}, {"color", "nope"}},
        16, 0);
    EXPECT_EQ(other.font_weight, 400);
    EXPECT_EQ(other.line_height, std::nullopt);
    EXPECT_EQ(other.widows, 2);
    EXPECT_EQ(other.color, (Rgba8{0, 0, 0, 255}));
}

// The rem and percent sizes scale the base argument (10), while the keyword large is not resolved
// and leaves the base unchanged.
TEST(ResolveBoxStyle, FontSizeBases) {
    EXPECT_EQ(resolve_box_style(ComputedStyle{{"font-size", "2rem"}}, 10, 0).font_size, 20);
    EXPECT_EQ(resolve_box_style(ComputedStyle{{"font-size", "150%"}}, 10, 0).font_size, 15);
    EXPECT_EQ(resolve_box_style(ComputedStyle{{"font-size", "large"}}, 10, 0).font_size, 10);
    EXPECT_EQ(resolve_box_style(ComputedStyle{}, 12, 0).font_size, 12);
    // Lengths in em use the box's own size.
    const BoxStyle s = resolve_box_style(ComputedStyle{{"font-size", "2em"}, {"width", "10em"}}, 10, 0);
    // The em base is the box's own 20px, giving 10 * 20 = 200.
    EXPECT_EQ(s.width, SizeValue::px(200));
    // An inherited font-size text is not applied again.
    EXPECT_EQ(resolve_box_style(ComputedStyle{{"font-size", "2em"}}, 32, 0, FontSizeRule::Inherit).font_size,
              32);
}

// Both none and AUTO in any case give auto even when the default is a length; a missing property
// returns the default unchanged.
TEST(LengthProp, DefaultsAndAuto) {
    const ComputedStyle style{{"max-width", "none"}, {"min-width", "AUTO"}, {"width", "50%"}};
    EXPECT_EQ(length_prop(style, "max-width", SizeValue::auto_(), 16), SizeValue::auto_());
    EXPECT_EQ(length_prop(style, "min-width", SizeValue::px(0), 16), SizeValue::auto_());
    EXPECT_EQ(length_prop(style, "width", SizeValue::auto_(), 16), SizeValue::percent(50));
    EXPECT_EQ(length_prop(style, "height", SizeValue::px(7), 16), SizeValue::px(7));
}

// Values are trimmed and matched without regard to case, and any keyword not in the known set,
// including none and grid, falls back to Block.
TEST(DisplayOf, Keywords) {
    EXPECT_EQ(display_of(ComputedStyle{}), Display::Block);
    EXPECT_EQ(display_of(ComputedStyle{{"display", " inline-block "}}), Display::InlineBlock);
    EXPECT_EQ(display_of(ComputedStyle{{"display", "table-row-group"}}), Display::Block);
    EXPECT_EQ(display_of(ComputedStyle{{"display", "grid"}}), Display::Block);
    EXPECT_EQ(display_of(ComputedStyle{{"display", "None"}}), Display::Block);
    EXPECT_EQ(display_of(ComputedStyle{{"display", "list-item"}}), Display::ListItem);
}

// A style with only absolute values is cached on first resolve, so a second call with other bases
// returns the first font size.
TEST(StyleCache, AbsoluteStylesAreResolvedOnce) {
    LayoutBox fixed;
    fixed.style = ComputedStyle{{"font-size", "12px"}, {"color", "red"}};
    const BoxStyle first = LayoutBox::resolved(fixed, 16, 100);
    EXPECT_EQ(fixed.cache.state, StyleCache::State::Cached);
    const BoxStyle second = LayoutBox::resolved(fixed, 99, 7);
    EXPECT_EQ(second.font_size, first.font_size);

    LayoutBox relative;
    relative.style = ComputedStyle{{"font-size", "12px"}, {"width", "50%"}};
    (void)LayoutBox::resolved(relative, 16, 100);
    // A percent width depends on the container, so the cache is marked Uncacheable and every call
    // resolves again.
    EXPECT_EQ(relative.cache.state, StyleCache::State::Uncacheable);
    EXPECT_EQ(LayoutBox::resolved(relative, 16, 100).width, SizeValue::percent(50));

    LayoutBox no_font_size;
    no_font_size.style = ComputedStyle{{"color", "red"}};
    // Without a font-size the result follows whichever base is passed on each call.
    EXPECT_EQ(LayoutBox::resolved(no_font_size, 16, 0).font_size, 16);
    EXPECT_EQ(LayoutBox::resolved(no_font_size, 20, 0).font_size, 20);
}

// Multi-byte white-space sequences are trimmed alongside ASCII ones, while other multi-byte
// characters are kept.
TEST(TrimWhite, UnicodeWhiteSpace) {
    EXPECT_EQ(trim_white("\xC2\xA0 x\t\xE3\x80\x80"), "x");
    EXPECT_EQ(trim_white("\xC2\xA0"), "");
    EXPECT_EQ(trim_white("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace vellox::layout
