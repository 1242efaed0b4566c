/*
 * Golden-output tests for block layout. Each case lists root nodes built with the support helpers
 * el, txt and special, an available width and the expected dump of the laid-out tree. Dump lines
 * are indented by depth and give the kind, a # id, x,y and width x height, then extras such as
 * borders, background, link, face, size and glyph count. Every tree starts with a root Div as wide
 * as the given width. The image tests pass a TestImages set and an optional page height to
 * lay_with_images.
 */
#include <gtest/gtest.h>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;
using node::TKind;

// intent labels failures, roots are the top-level nodes, width is the available width given to
// lay, and expected is the full dump.
struct Golden {
    std::string_view intent;
    std::vector<N> roots;
    float width;
    std::string expected;
};

// Fails on a dump mismatch and also on any diagnostic, so a case that silently emits a report does
// not pass.
void check(const Golden& c) {
    Laid laid = lay(c.roots, c.width);
    EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
    EXPECT_TRUE(laid.diags.empty()) << c.intent;
}

// The test face makes each glyph as wide as the font size, 16 px by default, so "x" is 16x16 and
// "aa" is 32 wide.
TEST(BlockLayout, WidthsAndBoxModel) {
    // Worked numbers: 500 less margins of 20 + 20 leaves 460, placed at x 20. A content-box width
    // of 100 plus 2 x 10 padding and 2 x 2 border is 124, and the height is 50 + 20 + 4 = 74.
    // Under border-box the content is 100 - 24 = 76, too narrow for "aa aa" at 80 px, so the text
    // breaks into two lines and the box is 12 + 32 + 12 = 56 tall. Width 300 capped at 200 beats
    // the minimum of 250, and padding then gives 220. 50% of 300 is 150.
    const Golden cases[] = {
        {"auto width fills the container less the margins",
         {el("div", "margin: 10px 20px", {txt("x")})},
         500,
         "block #0 Div 0,0 500x26\n"
         "  block #1 Div 20,10 460x16\n"
         "    text #2 20,10 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"padding and border add to a content-box width; an explicit height is the content height",
         {el("div", "width: 100px; height: 50px; padding: 10px; border: 2px solid", {})},
         500,
         "block #0 Div 0,0 500x74\n"
         "  block #1 Div 0,0 124x74 border-top=2 border-right=2 border-bottom=2 border-left=2\n"},
        {"an explicit height is the content height under border-box too",
         {el("div", "width: 100px; height: 50px; padding: 10px; border: 2px solid; box-sizing: border-box",
             {})},
         500,
         "block #0 Div 0,0 500x74\n"
         "  block #1 Div 0,0 100x74 border-top=2 border-right=2 border-bottom=2 border-left=2\n"},
        {"border-box keeps the width and narrows the content to 76",
         {el("div", "width: 100px; padding: 10px; border: 2px solid; box-sizing: border-box",
             {txt("aa aa")})},
         500,
         "block #0 Div 0,0 500x56\n"
         "  block #1 Div 0,0 100x56 border-top=2 border-right=2 border-bottom=2 border-left=2\n"
         "    text #2 12,12 32x16 face=Test/400 size=16 glyphs=2\n"
         "    text #2 12,28 32x16 face=Test/400 size=16 glyphs=2\n"},
        {"a maximum below the minimum wins",
         {el("div", "width: 300px; max-width: 200px; min-width: 250px; padding: 0 10px")},
         500,
         "block #0 Div 0,0 500x0\n"
         "  block #1 Div 0,0 220x0\n"},
        {"percentage widths take the available width; percentage heights do nothing",
         {el("div", "width: 50%; height: 50%; min-height: 100px", {txt("x")})},
         300,
         "block #0 Div 0,0 300x16\n"
         "  block #1 Div 0,0 150x16\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a smaller explicit height keeps the smaller height",
         {el("div", "height: 4px", {txt("x")})},
         100,
         "block #0 Div 0,0 100x4\n"
         "  block #1 Div 0,0 100x4\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

// The root's height stops at its last child's border edge, so that child's bottom margin never
// adds to it.
TEST(BlockLayout, VerticalMargins) {
    // Traced: 16 + max(20, 30) puts the second box at 46. With -10 and 20 the gap is 20, not 10,
    // so the second box starts at 36. The section is 15 + 16 = 31 tall. In the last case, margins
    // of 10, 40, 40 and 10 collapse into one 40 px gap, putting both the empty div and the next
    // paragraph at 26 + 40 = 66.
    const Golden cases[] = {
        {"sibling margins collapse to the larger",
         {el("div", "margin-bottom: 20px", {txt("a")}), el("div", "margin-top: 30px", {txt("b")})},
         100,
         "block #0 Div 0,0 100x62\n"
         "  block #1 Div 0,0 100x16\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "  block #3 Div 0,46 100x16\n"
         "    text #4 0,46 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a negative margin loses to a positive one",
         {el("div", "margin-bottom: -10px", {txt("a")}), el("div", "margin-top: 20px", {txt("b")})},
         100,
         "block #0 Div 0,0 100x52\n"
         "  block #1 Div 0,0 100x16\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "  block #3 Div 0,36 100x16\n"
         "    text #4 0,36 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"the first child's top margin stays inside, the last child's bottom margin is dropped",
         {el("section", "", {el("div", "margin-top: 15px; margin-bottom: 50px", {txt("a")})})},
         100,
         "block #0 Div 0,0 100x31\n"
         "  block #1 Div 0,0 100x31\n"
         "    block #2 Div 0,15 100x16\n"
         "      text #3 0,15 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"margins collapse through an empty box, which sits where the next box starts",
         {el("p", "margin: 10px 0", {txt("a")}), el("div", "margin: 40px 0"),
          el("p", "margin: 10px 0", {txt("b")})},
         100,
         "block #0 Div 0,0 100x82\n"
         "  block #1 Paragraph 0,10 100x16\n"
         "    text #2 0,10 16x16 face=Test/400 size=16 glyphs=1\n"
         "  block #3 Div 0,66 100x0\n"
         "  block #4 Paragraph 0,66 100x16\n"
         "    text #5 0,66 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(BlockLayout, LinksMarkersAndSpecialBoxes) {
    // #top yields link=top, while neither a bare # nor x#y yields a link. In the marker case the
    // paragraph is 4 + 16 + 16 + 16 + 4 = 56 tall: the text takes the first row and each
    // inline-block a row below. The auto-width block spans 100 - 2 x 4 = 92. The footnote marker
    // is a 0x0 special at the content corner 4,4. The RunningHeader's children do not appear in
    // the dump.
    const Golden cases[] = {
        {"href #top links, # alone and other targets do not",
         {el("div", "", {}, {{"href", "#top"}}), el("div", "", {}, {{"href", "#"}}),
          el("div", "", {}, {{"href", "x#y"}})},
         100,
         "block #0 Div 0,0 100x0\n"
         "  block #1 Div 0,0 100x0 link=top\n"
         "  block #2 Div 0,0 100x0\n"
         "  block #3 Div 0,0 100x0\n"},
        {"a link that is a list item's whole content stays a box with its link",
         {el("li", "", {el("a", "display: inline", {txt("Intro")}, {{"href", "#intro"}})})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 ListItem 0,0 200x16\n"
         "    block #2 Span 0,0 200x16 link=intro\n"
         "      text #3 0,0 80x16 face=Test/400 size=16 glyphs=5\n"},
        {"inline boxes stack below the text; markers sit at the top-left corner",
         {el("p", "padding: 4px",
             {txt("ab"), el("span", "display: inline-block; width: 30px", {txt("c")}),
              special(TKind::Footnote), el("span", "display: inline-block", {txt("d")})})},
         100,
         "block #0 Div 0,0 100x56\n"
         "  block #1 Paragraph 0,0 100x56\n"
         "    text #2 4,4 32x16 face=Test/400 size=16 glyphs=2\n"
         "    block #3 Span 4,20 30x16\n"
         "      text #4 4,20 16x16 face=Test/400 size=16 glyphs=1\n"
         "    special #5 4,4 0x0 Footnote\n"
         "    block #6 Span 4,36 92x16\n"
         "      text #7 4,36 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a t: element that is not a marker is a special box",
         {special(TKind::RunningHeader, {}, {el("p", "", {txt("x")})})},
         100,
         "block #0 Div 0,0 100x0\n"
         "  special #1 0,0 100x0 RunningHeader\n"},
    };
    for (const Golden& c : cases) check(c);
}

// Issue #6: an internal link inside a paragraph stays where it is written, and a link
// fragment covers its words on each line it occupies.
TEST(BlockLayout, LinksInRunningTextStayInTheirLines) {
    // Every text row reports the whole line's width, 26 glyphs x 16 = 416 here, while the link
    // block has its own x and width. "See " is 4 glyphs, so the link starts at 64, and "section 2"
    // spans 144. At width 160 the link splits into "the" (48 wide at 64,0) and "section" (112 wide
    // at 0,16), both under block #3. Centred, "ab cd" is 80 wide, so the link starts at (100 - 80)
    // / 2 = 10.
    const Golden cases[] = {
        {"one line",
         {el("p", "",
             {txt("See "), el("a", "display: inline", {txt("section 2")}, {{"href", "#s2"}}),
              txt(" for details."), special(TKind::Footnote)})},
         500,
         "block #0 Div 0,0 500x16\n"
         "  block #1 Paragraph 0,0 500x16\n"
         "    text #2 0,0 416x16 face=Test/400 size=16 glyphs=3\n"
         "    text #4 0,0 416x16 face=Test/400 size=16 glyphs=8\n"
         "    text #5 0,0 416x16 face=Test/400 size=16 glyphs=11\n"
         "    block #3 64,0 144x16 link=s2\n"
         "    special #6 0,0 0x0 Footnote\n"},
        {"a link broken over two lines covers its words on each",
         {el("p", "",
             {txt("See "), el("a", "display: inline", {txt("the section")}, {{"href", "#s"}}), txt(" now")})},
         160,
         "block #0 Div 0,0 160x48\n"
         "  block #1 Paragraph 0,0 160x48\n"
         "    text #2 0,0 112x16 face=Test/400 size=16 glyphs=3\n"
         "    text #4 0,0 112x16 face=Test/400 size=16 glyphs=3\n"
         "    block #3 64,0 48x16 link=s\n"
         "    text #4 0,16 112x16 face=Test/400 size=16 glyphs=7\n"
         "    block #3 0,16 112x16 link=s\n"
         "    text #5 0,32 48x16 face=Test/400 size=16 glyphs=3\n"},
        {"centred lines carry the offset into the link",
         {el("p", "text-align: center",
             {el("a", "display: inline", {txt("ab")}, {{"href", "#x"}}), txt(" cd")})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #3 0,0 80x16 face=Test/400 size=16 glyphs=2\n"
         "    text #4 0,0 80x16 face=Test/400 size=16 glyphs=2\n"
         "    block #2 10,0 32x16 link=x\n"},
    };
    for (const Golden& c : cases) check(c);
}

// Issue #6: relative font sizes apply once; anonymous paragraphs do not repeat their parent's
// box model.
TEST(BlockLayout, FontSizesApplyOnce) {
    // Traced: 2em of 16 is 32, and "Big one" is 7 x 32 = 224. A 2em span inside 10px text is 20,
    // so that line is 10 + 20 = 30 wide and 20 tall. Nesting 2em then 150% gives 10 x 2 x 1.5 =
    // 30. In the anonymous-paragraph case the div sits at 5 with width 90, and its content starts
    // at 5 + 1 + 3 = 9 with width 90 - 8 = 82. Its height is 1 + 3 + 32 + 32 + 3 + 1 = 72.
    const Golden cases[] = {
        {"a heading of 2em is 32 px, its bold words too",
         {el("h1", "font-size: 2em",
             {txt("Big "), el("b", "display: inline; font-weight: bold", {txt("one")})})},
         300,
         "block #0 Div 0,0 300x32\n"
         "  block #1 Heading1 0,0 300x32\n"
         "    text #2 0,0 224x32 face=Test/400 size=32 glyphs=3\n"
         "    text #3 0,0 224x32 face=Test/400 size=32 glyphs=3\n"},
        {"a block inside a 2em block is not 64 px",
         {el("div", "font-size: 2em", {el("p", "", {txt("a")})})},
         100,
         "block #0 Div 0,0 100x32\n"
         "  block #1 Div 0,0 100x32\n"
         "    block #2 Paragraph 0,0 100x32\n"
         "      text #3 0,0 32x32 face=Test/400 size=32 glyphs=1\n"},
        {"a span's own relative size applies once against its paragraph",
         {el("p", "font-size: 10px", {txt("a"), el("span", "display: inline; font-size: 2em", {txt("b")})})},
         100,
         "block #0 Div 0,0 100x20\n"
         "  block #1 Paragraph 0,0 100x20\n"
         "    text #2 0,0 30x20 face=Test/400 size=10 glyphs=1\n"
         "    text #3 0,0 30x20 face=Test/400 size=20 glyphs=1\n"},
        {"nested spans compound their own sizes",
         {el("p", "font-size: 10px",
             {el("span", "display: inline; font-size: 2em",
                 {el("span", "display: inline; font-size: 150%", {txt("b")})})})},
         100,
         "block #0 Div 0,0 100x30\n"
         "  block #1 Paragraph 0,0 100x30\n"
         "    text #2 0,0 30x30 face=Test/400 size=30 glyphs=1\n"},
        {"a box inside a sized span takes the span's size",
         {el("p", "font-size: 10px",
             {el("span", "display: inline; font-size: 20px", {el("div", "", {txt("x")})})})},
         100,
         "block #0 Div 0,0 100x20\n"
         "  block #1 Paragraph 0,0 100x20\n"
         "    block #2 Div 0,0 100x20\n"
         "      text #3 0,0 20x20 face=Test/400 size=20 glyphs=1\n"},
        {"an anonymous paragraph takes the text styles, not the margins, borders or background",
         {el("div",
             "margin: 5px; padding: 3px; border: 1px solid red; background-color: blue; font-size: 2em; "
             "color: red",
             {txt("a"), el("p", "", {txt("b")})})},
         100,
         "block #0 Div 0,0 100x77\n"
         "  block #1 Div 5,5 90x72 border-top=1#ff0000ff border-right=1#ff0000ff border-bottom=1#ff0000ff "
         "border-left=1#ff0000ff bg=#0000ffff\n"
         "    block #5 Paragraph 9,9 82x32\n"
         "      text #2 9,9 32x32 face=Test/400 size=32 color=#ff0000ff glyphs=1\n"
         "    block #3 Paragraph 9,41 82x32\n"
         "      text #4 9,41 32x32 face=Test/400 size=32 color=#ff0000ff glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

// Issue #6: a colour whose alpha is 0 paints nothing; partial alpha is kept.
TEST(BlockLayout, TransparentColoursPaintNothing) {
    // The transparent border still puts the text at 2,2 and makes the box 16 + 4 = 20 tall, yet no
    // border= or bg= fields are printed. Alpha 0.5 shows as 80 in the printed colour.
    const Golden cases[] = {
        {"transparent background and border; the border still takes its space",
         {el("div", "background-color: transparent; border: 2px solid transparent; color: rgba(0, 0, 0, 0.5)",
             {txt("a")})},
         100,
         "block #0 Div 0,0 100x20\n"
         "  block #1 Div 0,0 100x20\n"
         "    text #2 2,2 16x16 face=Test/400 size=16 color=#00000080 glyphs=1\n"},
        {"partial alpha is kept",
         {el("div", "background-color: #ff000080; border-top: 1px #00ff0040")},
         100,
         "block #0 Div 0,0 100x1\n"
         "  block #1 Div 0,0 100x1 border-top=1#00ff0040 bg=#ff000080\n"},
    };
    for (const Golden& c : cases) check(c);
}

// Images are registered with only a natural size; each dump shows the chosen box size next to
// natural=.
TEST(BlockLayout, ImagesFromImgElements) {
    TestImages images;
    images.add("big", 800, 600);
    images.add("small", 100, 50);
    struct Case {
        std::string_view intent;
        N img;
        std::optional<float> page_height;
        std::string expected;
    };
    // Traced: 800x600 at width 400 becomes 400x300. With a 400 px page the height cap is 240 and
    // the width follows at 320. An explicit width of 200 gives 200 x 600 / 800 = 150, and a height
    // of 30 gives a width of 40. 50% of 400 is 200, and the 2:1 ratio makes it 100 tall, above the
    // natural 50. An unknown source falls back to the box model: 5 + 5 padding and 1 + 1 border
    // give 12.
    const Case cases[] = {
        {"narrowed to the available width", el("img", "", {}, {{"src", "big"}, {"alt", "A"}}), std::nullopt,
         "block #0 Div 0,0 400x300\n"
         "  image #1 Figure 0,0 400x300 src=big natural=800x600 alt=\"A\"\n"},
        {"capped at 60 % of the page body", el("img", "", {}, {{"src", "big"}}), 400.0f,
         "block #0 Div 0,0 400x240\n"
         "  image #1 Figure 0,0 320x240 src=big natural=800x600 alt=\"\"\n"},
        {"never enlarged", el("img", "", {}, {{"src", "small"}}), 400.0f,
         "block #0 Div 0,0 400x50\n"
         "  image #1 Figure 0,0 100x50 src=small natural=100x50 alt=\"\"\n"},
        {"a width alone keeps the aspect ratio; borders and paddings play no part",
         el("img", "width: 200px; padding: 10px; border: 3px solid", {}, {{"src", "big"}}), std::nullopt,
         "block #0 Div 0,0 400x150\n"
         "  image #1 Figure 0,0 200x150 src=big natural=800x600 alt=\"\"\n"},
        {"a height alone keeps the aspect ratio", el("img", "height: 30px", {}, {{"src", "big"}}),
         std::nullopt,
         "block #0 Div 0,0 400x30\n"
         "  image #1 Figure 0,0 40x30 src=big natural=800x600 alt=\"\"\n"},
        {"a percentage width takes the available width", el("img", "width: 50%", {}, {{"src", "small"}}),
         std::nullopt,
         "block #0 Div 0,0 400x100\n"
         "  image #1 Figure 0,0 200x100 src=small natural=100x50 alt=\"\"\n"},
        {"an unknown source is an empty box that keeps its alternative text, without a report",
         el("img", "padding: 5px; border: 1px solid", {}, {{"src", "nope"}, {"alt", "Sales chart"}}), std::nullopt,
         "block #0 Div 0,0 400x12\n"
         "  block #1 Figure 0,0 400x12 border-top=1 border-right=1 border-bottom=1 border-left=1 "
         "alt=\"Sales chart\"\n"},
    };
    for (const Case& c : cases) {
        // With page_height nullopt, these cases apply no height cap, only the width limit.
        Laid laid = lay_with_images({c.img}, 400, images, c.page_height);
        EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
        EXPECT_TRUE(laid.diags.empty()) << c.intent;
    }
}

// Laid out with lay instead of lay_with_images, the img becomes an empty 400x0 Figure and the
// background image draws nothing.
TEST(BlockLayout, FootnotesAndRegionsFindNoImages) {
    Laid laid =
        lay({el("img", "", {}, {{"src", "big"}}), el("div", "background-image: url(big)", {txt("x")})}, 400);
    EXPECT_EQ(dump(laid.root),
              "block #0 Div 0,0 400x16\n"
              "  block #1 Figure 0,0 400x0 alt=\"\"\n"
              "  block #2 Div 0,0 400x16\n"
              "    text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n");
}

// Issue #6: a background image covers the padding box, also of a box with an explicit height.
TEST(BlockLayout, BackgroundImagesCoverThePaddingBox) {
    // The image is 10x20, yet the drawn size follows the padding box, not the natural ratio.
    TestImages images;
    images.add("bg", 10, 20);
    struct Case {
        std::string_view intent;
        N box;
        std::string expected;
    };
    // The sized box's padding box is 200 - 2 wide and 300 + 10 = 310 tall, at 1,1 inside the
    // border. The image line reuses its box's #1 and is listed before the text, so it paints
    // beneath it.
    const Case cases[] = {
        {"sized box without content",
         el("div", "height: 300px; padding: 5px; border: 1px solid; background-image: url(bg)"),
         "block #0 Div 0,0 200x312\n"
         "  block #1 Div 0,0 200x312 border-top=1 border-right=1 border-bottom=1 border-left=1\n"
         "    image #1 1,1 198x310 src=bg natural=10x20\n"},
        {"beneath the content", el("div", "background-image: url('bg')", {txt("x")}),
         "block #0 Div 0,0 200x16\n"
         "  block #1 Div 0,0 200x16\n"
         "    image #1 0,0 200x16 src=bg natural=10x20\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"an unknown image is left out", el("div", "background-image: url(nope)"),
         "block #0 Div 0,0 200x0\n"
         "  block #1 Div 0,0 200x0\n"},
    };
    for (const Case& c : cases) {
        Laid laid = lay_with_images({c.box}, 200, images);
        EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
        EXPECT_TRUE(laid.diags.empty()) << c.intent;
    }
}

}  // namespace
}  // namespace vellox::layout
