// Flex layout through whole layout runs with the one-em test font (16 px per character, lines
// 16 px tall): item settings, container settings, how items are measured (images seen, true
// min-content widths, no re-wrapping after rounding) and what the container's height covers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

N flex(std::string css, std::vector<N> items) {
    return el("div", "display: flex; " + css, std::move(items));
}
// An item whose natural width is `width` px (a fixed width; its content is one character).
N sized(int width, std::string css = "") {
    return el("div", "width: " + std::to_string(width) + "px; " + css, {txt("x")});
}
N para(std::string text, std::string css = "") {
    return el("p", css, {txt(std::move(text))});
}

struct Golden {
    std::string_view intent;
    std::vector<N> roots;
    float width;
    std::string expected;
};

void check(const Golden& c, const image::ImageResolver* images = nullptr) {
    Laid laid = images ? lay_with_images(c.roots, c.width, *images) : lay(c.roots, c.width);
    if (std::getenv("PRINT_GOLDENS"))
        std::printf("--- %s\n%s", std::string(c.intent).c_str(), dump(laid.root).c_str());
    EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
    EXPECT_TRUE(laid.diags.empty()) << c.intent;
}

TEST(FlexLayout, MainAxis) {
    const Golden cases[] = {
        {"three items of natural width 100 sit side by side",
         {flex("", {sized(100), sized(100), sized(100)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 0,0 100x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 100,0 100x16\n"
         "      text #5 100,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Div 200,0 100x16\n"
         "      text #7 200,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"flex-grow 1 on each shares the free space",
         {flex("", {sized(100, "flex-grow: 1"), sized(100, "flex-grow: 1"), sized(100, "flex-grow: 1")})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 0,0 200x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 200,0 200x16\n"
         "      text #5 200,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Div 400,0 200x16\n"
         "      text #7 400,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"justify-content center",
         {flex("justify-content: center", {sized(100), sized(100), sized(100)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 150,0 100x16\n"
         "      text #3 150,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 250,0 100x16\n"
         "      text #5 250,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Div 350,0 100x16\n"
         "      text #7 350,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"row-reverse places the first item rightmost and keeps it the first child",
         {flex("flex-direction: row-reverse", {sized(100), sized(200)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 500,0 100x16\n"
         "      text #3 500,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 300,0 200x16\n"
         "      text #5 300,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a gap of 10px between items",
         {flex("gap: 10px", {sized(100), sized(100)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 0,0 100x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 110,0 100x16\n"
         "      text #5 110,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a gap of 2em is 32 px whatever the container's font size",
         {flex("gap: 2em; font-size: 10px", {sized(100), sized(100)})},
         600,
         "block #0 Div 0,0 600x10\n"
         "  block #1 Div 0,0 600x10\n"
         "    block #2 Div 0,0 100x10\n"
         "      text #3 0,0 10x10 face=Test/400 size=10 glyphs=1\n"
         "    block #4 Div 132,0 100x10\n"
         "      text #5 132,0 10x10 face=Test/400 size=10 glyphs=1\n"},
        {"flex-basis 50% is half the row's width; 2em in a 10px container is 20 px",
         {flex("font-size: 10px", {sized(100, "flex-basis: 50%"), el("div", "flex-basis: 2em", {})})},
         600,
         "block #0 Div 0,0 600x10\n"
         "  block #1 Div 0,0 600x10\n"
         "    block #2 Div 0,0 300x10\n"
         "      text #3 0,0 10x10 face=Test/400 size=10 glyphs=1\n"
         "    block #4 Div 300,0 20x0\n"},
        {"a flex-grow that is no number counts as 0, a flex-shrink that is no number as 1",
         {flex("", {sized(100, "flex-grow: abc"), para("aaaa aaaa aaaa", "flex-shrink: abc"),
                    para("aaaa aaaa aaaa", "flex-shrink: 1")})},
         400,
         "block #0 Div 0,0 400x32\n"
         "  block #1 Div 0,0 400x32\n"
         "    block #2 Div 0,0 100x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Paragraph 100,0 150x32\n"
         "      text #5 100,0 144x16 face=Test/400 size=16 glyphs=8\n"
         "      text #5 100,16 64x16 face=Test/400 size=16 glyphs=4\n"
         "    block #6 Paragraph 250,0 150x32\n"
         "      text #7 250,0 144x16 face=Test/400 size=16 glyphs=8\n"
         "      text #7 250,16 64x16 face=Test/400 size=16 glyphs=4\n"},
        {"a percentage margin is 0 for the engine",
         {flex("", {sized(100, "margin-left: 10%"), sized(100)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 0,0 100x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 100,0 100x16\n"
         "      text #5 100,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"padding and border add to a fixed width: the item measures 122 wide",
         {flex("", {sized(100, "padding: 10px; border: 1px solid"), sized(50)})},
         600,
         "block #0 Div 0,0 600x38\n"
         "  block #1 Div 0,0 600x38\n"
         "    block #2 Div 0,0 122x38 border-top=1 border-right=1 border-bottom=1 border-left=1\n"
         "      text #3 11,11 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 122,0 50x16\n"
         "      text #5 122,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a container whose only content is text holds it as one anonymous item",
         {flex("", {txt("kept")}), para("after")},
         600,
         "block #0 Div 0,0 600x32\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #3 Paragraph 0,0 64x16\n"
         "      text #2 0,0 64x16 face=Test/400 size=16 glyphs=4\n"
         "  block #4 Paragraph 0,16 600x16\n"
         "    text #5 0,16 80x16 face=Test/400 size=16 glyphs=5\n"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(FlexLayout, CrossAxisAndColumns) {
    const Golden cases[] = {
        {"items 40 and 80 tall: the content is 80 tall and the first item's fragment stays 40",
         {flex("", {el("div", "height: 40px", {}), el("div", "height: 80px", {})})},
         600,
         "block #0 Div 0,0 600x80\n"
         "  block #1 Div 0,0 600x80\n"
         "    block #2 Div 0,0 0x40\n"
         "    block #3 Div 0,0 0x80\n"},
        {"a column lays every item out at its content width less margins, paragraphs wrapped to it",
         {flex("flex-direction: column; width: 100px", {para("aaa aaa"), para("bb bb", "margin: 0 10px")})},
         600,
         "block #0 Div 0,0 600x48\n"
         "  block #1 Div 0,0 100x48\n"
         "    block #2 Paragraph 0,0 100x32\n"
         "      text #3 0,0 48x16 face=Test/400 size=16 glyphs=3\n"
         "      text #3 0,16 48x16 face=Test/400 size=16 glyphs=3\n"
         "    block #4 Paragraph 10,32 80x16\n"
         "      text #5 10,32 80x16 face=Test/400 size=16 glyphs=4\n"},
        {"column items of fractional height follow each other without overlapping",
         {flex("flex-direction: column; width: 100px",
               {para("a", "line-height: 19.4px"), para("b", "line-height: 19.4px"), para("c", "line-height: 19.4px")})},
         600,
         "block #0 Div 0,0 600x58.2\n"
         "  block #1 Div 0,0 100x58.2\n"
         "    block #2 Paragraph 0,0 100x19.4\n"
         "      text #3 0,0 16x19.4 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Paragraph 0,19.4 100x19.4\n"
         "      text #5 0,19.4 16x19.4 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Paragraph 0,38.8 100x19.4\n"
         "      text #7 0,38.8 16x19.4 face=Test/400 size=16 glyphs=1\n"},
        {"wrap starts a new line where the next item does not fit",
         {flex("flex-wrap: wrap; gap: 4px", {sized(300), sized(300), sized(100)})},
         600,
         "block #0 Div 0,0 600x36\n"
         "  block #1 Div 0,0 600x36\n"
         "    block #2 Div 0,0 300x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 0,20 300x16\n"
         "      text #5 0,20 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Div 304,20 100x16\n"
         "      text #7 304,20 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

// Items with text align on their first lines' baselines (the test font's ascent is 0.8 em);
// an item without text on its bottom edge.
TEST(FlexLayout, BaselineAlignmentUsesFirstLines) {
    const Golden cases[] = {
        {"a 32 px word and two 16 px lines share the first baseline",
         {flex("align-items: baseline", {el("div", "font-size: 32px", {txt("Big")}),
                                         el("div", "", {txt("small"), el("br", ""), txt("two")})})},
         600,
         "block #0 Div 0,0 600x45\n"
         "  block #1 Div 0,0 600x45\n"
         "    block #2 Div 0,0 96x32\n"
         "      text #3 0,0 96x32 face=Test/400 size=32 glyphs=3\n"
         "    block #4 Div 96,12.8 80x32\n"
         "      text #5 96,12.8 80x16 face=Test/400 size=16 glyphs=5\n"
         "      text #7 96,28.8 48x16 face=Test/400 size=16 glyphs=3\n"},
        {"the taller first line sets the baseline whichever item comes first",
         {flex("align-items: baseline",
               {el("div", "", {txt("a")}), el("div", "font-size: 48px", {txt("B")})})},
         600,
         "block #0 Div 0,0 600x48\n"
         "  block #1 Div 0,0 600x48\n"
         "    block #2 Div 0,25.6 16x16\n"
         "      text #3 0,25.6 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 16,0 48x48\n"
         "      text #5 16,0 48x48 face=Test/400 size=48 glyphs=1\n"},
        {"an item without text aligns its bottom edge on the baseline",
         {flex("align-items: baseline", {el("div", "height: 40px", {}), el("div", "", {txt("a")})})},
         600,
         "block #0 Div 0,0 600x43.2\n"
         "  block #1 Div 0,0 600x43.2\n"
         "    block #2 Div 0,0 0x40\n"
         "    block #3 Div 0,27.2 16x16\n"
         "      text #4 0,27.2 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"padding above the text counts towards its baseline",
         {flex("align-items: baseline",
               {el("div", "padding-top: 10px", {txt("a")}), el("div", "font-size: 32px", {txt("B")})})},
         600,
         "block #0 Div 0,0 600x32\n"
         "  block #1 Div 0,0 600x32\n"
         "    block #2 Div 0,2.8 16x26\n"
         "      text #3 0,12.8 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 16,0 32x32\n"
         "      text #5 16,0 32x32 face=Test/400 size=32 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

// A container inside an item is measured from its items' remembered sizes; the outer
// container must come out exactly as tall as the inner one is drawn.
TEST(FlexLayout, NestedContainerHeights) {
    check({"a column of wrapping paragraphs beside a paragraph",
           {flex("", {flex("flex-direction: column; flex-grow: 1; gap: 4px",
                           {para("aa aa aa aa"), para("bb bb", "margin-bottom: 6px")}),
                      para("cccc cccc cccc cccc")}),
            para("after")},
           300,
           "block #0 Div 0,0 300x74\n"
           "  block #1 Div 0,0 300x58\n"
           "    block #2 Div 0,0 110x58\n"
           "      block #3 Paragraph 0,0 110x32\n"
           "        text #4 0,0 80x16 face=Test/400 size=16 glyphs=4\n"
           "        text #4 0,16 80x16 face=Test/400 size=16 glyphs=4\n"
           "      block #5 Paragraph 0,36 110x16\n"
           "        text #6 0,36 80x16 face=Test/400 size=16 glyphs=4\n"
           "    block #7 Paragraph 110,0 190x32\n"
           "      text #8 110,0 144x16 face=Test/400 size=16 glyphs=8\n"
           "      text #8 110,16 144x16 face=Test/400 size=16 glyphs=8\n"
           "  block #9 Paragraph 0,58 300x16\n"
           "    text #10 0,58 80x16 face=Test/400 size=16 glyphs=5\n"});
}

// Items are asked for their smallest width as CSS means it (the widest word, image or fixed
// width), so paragraphs with the default flex-shrink fit side by side and wrap.
TEST(FlexLayout, ItemsShrinkToTheirContent) {
    const Golden cases[] = {
        {"two paragraphs too wide for one line shrink and wrap",
         {flex("", {para("aaaa aaaa aaaa aaaa"), para("bbbb bbbb bbbb bbbb")}), para("after")},
         400,
         "block #0 Div 0,0 400x48\n"
         "  block #1 Div 0,0 400x32\n"
         "    block #2 Paragraph 0,0 200x32\n"
         "      text #3 0,0 144x16 face=Test/400 size=16 glyphs=8\n"
         "      text #3 0,16 144x16 face=Test/400 size=16 glyphs=8\n"
         "    block #4 Paragraph 200,0 200x32\n"
         "      text #5 200,0 144x16 face=Test/400 size=16 glyphs=8\n"
         "      text #5 200,16 144x16 face=Test/400 size=16 glyphs=8\n"
         "  block #6 Paragraph 0,32 400x16\n"
         "    text #7 0,32 80x16 face=Test/400 size=16 glyphs=5\n"},
        // A fixed width would push the last item's text out of the row; its content allows less.
        {"items of fixed width too wide for the row shrink to share it",
         {flex("", {sized(300), sized(300), sized(300)})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Div 0,0 600x16\n"
         "    block #2 Div 0,0 200x16\n"
         "      text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #4 Div 200,0 200x16\n"
         "      text #5 200,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #6 Div 400,0 200x16\n"
         "      text #7 400,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a long word holds its item at the word's width",
         {flex("", {para("aaaaaaaaaaaaaaaaaaaa"), para("bb bb bb bb bb bb bb bb")})},
         400,
         "block #0 Div 0,0 400x64\n"
         "  block #1 Div 0,0 400x64\n"
         "    block #2 Paragraph 0,0 320x16\n"
         "      text #3 0,0 320x16 face=Test/400 size=16 glyphs=20\n"
         "    block #4 Paragraph 320,0 80x64\n"
         "      text #5 320,0 80x16 face=Test/400 size=16 glyphs=4\n"
         "      text #5 320,16 80x16 face=Test/400 size=16 glyphs=4\n"
         "      text #5 320,32 80x16 face=Test/400 size=16 glyphs=4\n"
         "      text #5 320,48 80x16 face=Test/400 size=16 glyphs=4\n"},
    };
    for (const Golden& c : cases) check(c);
}

// A width, largest width or basis in percent is a share of the row's width whatever the item's
// shrink factor: an aside of 30% that may not shrink keeps its share, rather than its text on
// one line pushing the main column out of the row.
TEST(FlexLayout, PercentagesAreSharesOfTheRow) {
    const std::string expected =
        "block #0 Div 0,0 400x64\n"
        "  block #1 Div 0,0 400x64\n"
        "    block #2 Paragraph 0,0 120x64\n"
        "      text #3 0,0 64x16 face=Test/400 size=16 glyphs=4\n"
        "      text #3 0,16 64x16 face=Test/400 size=16 glyphs=4\n"
        "      text #3 0,32 64x16 face=Test/400 size=16 glyphs=4\n"
        "      text #3 0,48 64x16 face=Test/400 size=16 glyphs=4\n"
        "    block #4 Paragraph 120,0 280x32\n"
        "      text #5 120,0 224x16 face=Test/400 size=16 glyphs=12\n"
        "      text #5 120,16 144x16 face=Test/400 size=16 glyphs=8\n";
    for (const char* css : {"width: 30%; flex-shrink: 0", "max-width: 30%; flex-shrink: 0",
                            "flex-basis: 30%; flex-shrink: 0", "max-width: 120px; flex-shrink: 0"})
        check(
            {css,
             {flex("", {para("aaaa aaaa aaaa aaaa", css), para("bbbb bbbb bbbb bbbb bbbb", "flex-grow: 1")})},
             400,
             expected});
}

// A row inside a flex item gives way as a top-level row does: its item of 900px shrinks to
// its share, and the text beside it stays in the row.
TEST(FlexLayout, NestedRowsGiveWay) {
    check({"a 900px item inside a nested row",
           {flex("", {para("aa aa", "flex-grow: 1"),
                      flex("flex-grow: 1", {el("div", "width: 900px", {txt("bbbb bbbb")}), para("cc cc")})})},
           400,
           "block #0 Div 0,0 400x32\n"
           "  block #1 Div 0,0 400x32\n"
           "    block #2 Paragraph 0,0 33x32\n"
           "      text #3 0,0 32x16 face=Test/400 size=16 glyphs=2\n"
           "      text #3 0,16 32x16 face=Test/400 size=16 glyphs=2\n"
           "    block #4 Div 33,0 367.35x32\n"
           "      block #5 Div 33,0 335.35x16\n"
           "        text #6 33,0 144x16 face=Test/400 size=16 glyphs=8\n"
           "      block #7 Paragraph 368,0 32x32\n"
           "        text #8 368,0 32x16 face=Test/400 size=16 glyphs=2\n"
           "        text #8 368,16 32x16 face=Test/400 size=16 glyphs=2\n"});
}

// A table whose longest words would carry its row past the page's edge goes below them, its
// words cut, so that the text beside it stays on the page; where the row at its longest words
// still ends on the page, the table keeps them and the row reaches into the margin.
TEST(FlexLayout, TablesInARowPastThePageCutTheirWords) {
    const auto row = [] {
        const auto cell = [](std::string text) {
            return el("td", "display: table-cell", {txt(std::move(text))});
        };
        return flex("", {el("div", "",
                            {el("table", "display: table",
                                {el("tr", "display: table-row", {cell("aaaaaaaaaa"), cell("bbbbbbbbbb")})})}),
                         para("cc cc cc cc")});
    };
    // The table's words need 320 px and the text beside them 32: 352 in all.
    struct Case {
        float page_right;
        bool cut;
    } cases[] = {{400, false}, {300, true}};
    for (const Case& c : cases) {
        const Laid laid = lay_on_page({row()}, 200, c.page_right);
        float right = 0;
        std::vector<const Fragment*> pending{&laid.root};
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            if (f->content.is_text()) right = std::max(right, f->x + f->width);
            for (const Fragment& child : f->children) pending.push_back(&child);
        }
        const Fragment& text = laid.root.children[0].children[1];
        if (c.cut) {
            EXPECT_LE(right, 200.5f) << c.page_right << "\n" << dump(laid.root);
            EXPECT_LE(text.x + text.width, 200.5f) << dump(laid.root);
        } else {
            EXPECT_FLOAT_EQ(right, 352) << c.page_right << "\n" << dump(laid.root);
        }
    }
}

// Rounding the engine's widths down must not re-wrap an item's last word: at 10.1 px per
// character "ab c" needs 40.4 px, which rounds to 40.
TEST(FlexLayout, ItemsAreLaidOutNoNarrowerThanMeasured) {
    check({"one line each",
           {flex("", {para("ab c", "font-size: 10.1px"), para("ab c", "font-size: 10.1px")})},
           300,
           "block #0 Div 0,0 300x10.1\n"
           "  block #1 Div 0,0 300x10.1\n"
           "    block #2 Paragraph 0,0 40.4x10.1\n"
           "      text #3 0,0 40.4x10.1 face=Test/400 size=10.1 glyphs=3\n"
           "    block #4 Paragraph 40,0 41x10.1\n"
           "      text #5 40,0 40.4x10.1 face=Test/400 size=10.1 glyphs=3\n"});
}

// Images inside items count when the items are measured, so the container is as tall as what
// it draws and the content after it does not overlap.
TEST(FlexLayout, MeasuringSeesImages) {
    TestImages images;
    images.add("photo", 120, 90);
    images.add("tile", 8, 8);
    const node::Attr src{"src", "photo"};
    check({"an image in an item makes the item and the container taller",
           {flex("", {el("div", "", {el("img", "", {}, {src})}), para("x")}), para("after")},
           400,
           "block #0 Div 0,0 400x106\n"
           "  block #1 Div 0,0 400x90\n"
           "    block #2 Div 0,0 120x90\n"
           "      image #3 Figure 0,0 120x90 src=photo natural=120x90 alt=\"\"\n"
           "    block #4 Paragraph 120,0 16x16\n"
           "      text #5 120,0 16x16 face=Test/400 size=16 glyphs=1\n"
           "  block #6 Paragraph 0,90 400x16\n"
           "    text #7 0,90 80x16 face=Test/400 size=16 glyphs=5\n"},
          &images);
    check({"an img item shows its image",
           {flex("", {el("img", "", {}, {src}), para("x")})},
           400,
           "block #0 Div 0,0 400x90\n"
           "  block #1 Div 0,0 400x90\n"
           "    image #2 Figure 0,0 120x90 src=photo natural=120x90 alt=\"\"\n"
           "    block #3 Paragraph 120,0 16x16\n"
           "      text #4 120,0 16x16 face=Test/400 size=16 glyphs=1\n"},
          &images);
    check({"an item's background image is found when it is laid out",
           {flex("", {el("div", "background-image: url(tile); height: 10px; width: 10px", {})})},
           400,
           "block #0 Div 0,0 400x10\n"
           "  block #1 Div 0,0 400x10\n"
           "    block #2 Div 0,0 10x10\n"
           "      image #2 0,0 10x10 src=tile natural=8x8\n"},
          &images);
}

// An image sized in percent follows the width its item gets; its natural width is no minimum,
// so it never takes the room of the text beside it.
TEST(FlexLayout, ImagesInPercentTakeTheirItemsShare) {
    TestImages images;
    images.add("wide", 900, 200);
    const node::Attr src{"src", "wide"};
    struct Case {
        std::string_view image_css;
        float width, height;
    };
    const Case cases[] = {
        {"width: 100%", 200, 200 * 200 / 900.0f},
        {"width: 50%", 100, 100 * 200 / 900.0f},
        {"max-width: 100%", 200, 200 * 200 / 900.0f},
        {"max-width: 50%", 100, 100 * 200 / 900.0f},
    };
    for (const Case& c : cases) {
        const std::string half = "flex-grow: 1; flex-basis: 0";
        Laid laid = lay_with_images({flex("", {el("div", half, {el("img", std::string(c.image_css), {}, {src})}),
                                               el("div", half, {txt("aaaa bbbb cccc")})})},
                                    400, images);
        EXPECT_TRUE(laid.diags.empty()) << c.image_css;
        const Fragment& row = laid.root.children[0];
        ASSERT_EQ(row.children.size(), 2u) << c.image_css;
        const Fragment& image = row.children[0].children[0];
        EXPECT_FLOAT_EQ(image.width, c.width) << c.image_css;
        EXPECT_NEAR(image.height, c.height, 0.01) << c.image_css;
        EXPECT_FLOAT_EQ(row.children[1].x, 200) << c.image_css;
        EXPECT_FLOAT_EQ(row.children[1].width, 200) << c.image_css;
    }
}

// An image in percent in an item the row leaves no room for is drawn with no size: that is
// reported, once, rather than the image vanishing in silence.
TEST(FlexLayout, AnImageLeftNoRoomIsReported) {
    TestImages images;
    images.add("wide", 900, 200);
    const node::Attr src{"src", "wide"};
    Laid laid = lay_with_images(
        {flex("", {el("div", "flex-grow: 1; flex-basis: 0", {el("img", "max-width: 100%", {}, {src})}),
                   el("div", "width: 200px; flex-shrink: 0", {txt("aaaa bbbb")})})},
        200, images);
    ASSERT_EQ(laid.diags.size(), 1u);
    EXPECT_EQ(laid.diags[0].kind, error::DiagnosticKind::UndrawableImage);
    EXPECT_EQ(laid.diags[0].message, "image \"wide\" got no room: the box holding it is 0 px wide");
}

// Measuring runs many times and lays nothing out for good: only the final layout reports.
TEST(FlexLayout, DiagnosticsOfMeasuringAreDropped) {
    Laid laid = lay({flex("", {para("a\u00e9 b"), para("c")})}, 300);
    ASSERT_EQ(laid.diags.size(), 1u);
    EXPECT_EQ(laid.diags[0].message, "glyph missing from all fonts");
}

// Twelve levels of flex containers, each asking its item about several widths: remembered
// measurements keep this to polynomial work (the benchmark shows the growth); here the
// nesting must lay out like a single paragraph.
TEST(FlexLayout, DeeplyNestedContainers) {
    N inner = para("aa aa");
    for (int depth = 0; depth < 12; ++depth) inner = flex(depth % 2 ? "flex-direction: column" : "", {inner});
    Laid laid = lay({inner}, 40);
    const Fragment* f = &laid.root;
    while (!f->children.empty()) f = &f->children.back();
    EXPECT_FLOAT_EQ(f->y, 16);  // the second line of the paragraph
    EXPECT_TRUE(laid.diags.empty());
}

// Values at the ends of the float range must not turn into NaN positions or sizes.
TEST(FlexLayout, ExtremeValuesStayNumbers) {
    const std::string extremes[] = {"gap: 3e38px",
                                    "gap: -5px",
                                    "flex-wrap: wrap; gap: 3e38px",
                                    "flex-direction: column; gap: 3e38px",
                                    "justify-content: space-evenly",
                                    "justify-content: space-around; width: 1px"};
    for (const std::string& css : extremes) {
        Laid laid =
            lay({flex(css, {para("aa aa", "flex-grow: 3e38; flex-basis: 3e38px; margin: 0 3e38px"),
                            para("b", "flex-shrink: 1e38; flex-basis: -4px"), para("c", "flex-grow: nan")})},
                300);
        std::vector<const Fragment*> pending{&laid.root};
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            EXPECT_FALSE(std::isnan(f->x) || std::isnan(f->y) || std::isnan(f->width) ||
                         std::isnan(f->height))
                << css << "\n"
                << dump(laid.root);
            for (const Fragment& c : f->children) pending.push_back(&c);
        }
    }
}

// As deep as the markup reader lets documents nest: flex containers and tables inside each
// other must neither exhaust the stack nor take long.
TEST(FlexLayout, NestingAtTheReaderDepthBound) {
    N flexes = para("x");
    for (int depth = 0; depth < 500; ++depth)
        flexes = flex(depth % 2 ? "flex-direction: column" : "", {flexes});
    Laid laid = lay({flexes}, 300);
    EXPECT_FLOAT_EQ(laid.root.height, 16);

    N tables = para("x");
    for (int depth = 0; depth < 166; ++depth)
        tables = el("table", "display: table",
                    {el("tr", "display: table-row", {el("td", "display: table-cell", {tables})})});
    laid = lay({tables}, 300);
    EXPECT_FLOAT_EQ(laid.root.height, 16);
    EXPECT_TRUE(laid.diags.empty());
}

}  // namespace
}  // namespace vellox::layout
