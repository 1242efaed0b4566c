// Table layout through whole layout runs with the one-em test font (16 px per character, lines
// 16 px tall): rows and groups, the grid of spans, column widths in both layouts, row heights
// and vertical alignment.

#include <gtest/gtest.h>

#include <cstdlib>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

N table(std::string css, std::vector<N> rows) {
    return el("table", "display: table; " + css, std::move(rows));
}
N tr(std::vector<N> cells, std::string css = "") {
    return el("tr", "display: table-row; " + css, std::move(cells));
}
N td(std::string text, std::string css = "", std::vector<node::Attr> attrs = {}) {
    return el("td", "display: table-cell; " + css, {txt(std::move(text))}, std::move(attrs));
}
// A cell with no text whose natural width is `width` px.
N cell_of(int width, std::vector<node::Attr> attrs = {}) {
    return el("td", "display: table-cell", {el("div", "width: " + std::to_string(width) + "px", {txt("x")})},
              std::move(attrs));
}
node::Attr attr(std::string name, std::string value) {
    return node::Attr{std::move(name), std::move(value)};
}

struct Golden {
    std::string_view intent;
    std::vector<N> roots;
    float width;
    std::string expected;
};

void check(const Golden& c) {
    Laid laid = lay(c.roots, c.width);
    if (std::getenv("PRINT_GOLDENS"))
        std::printf("--- %s\n%s", std::string(c.intent).c_str(), dump(laid.root).c_str());
    EXPECT_EQ(dump(laid.root), c.expected) << c.intent;
    EXPECT_TRUE(laid.diags.empty()) << c.intent;
}

TEST(TableLayout, RowsAndGroups) {
    const Golden cases[] = {
        {"rows without cells make no row fragments",
         {table("", {tr({}), tr({})})},
         200,
         "block #0 Div 0,0 200x0\n"
         "  block #1 Table 0,0 200x0\n"},
        {"thead rows are header rows, tfoot rows footer rows, in document order",
         {table("", {el("tfoot", "display: table-footer-group", {tr({td("f")})}),
                     el("tbody", "", {tr({td("b")})}),
                     el("thead", "display: table-header-group", {tr({td("h")})}), tr({td("r")})})},
         200,
         "block #0 Div 0,0 200x64\n"
         "  block #1 Table 0,0 200x64\n"
         "    block #3 TableRow 0,0 16x16 footer-row\n"
         "      block #4 TableCell 0,0 16x16\n"
         "        text #5 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #7 TableRow 0,16 16x16\n"
         "      block #8 TableCell 0,16 16x16\n"
         "        text #9 0,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #11 TableRow 0,32 16x16 header-row\n"
         "      block #12 TableCell 0,32 16x16\n"
         "        text #13 0,32 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #14 TableRow 0,48 16x16\n"
         "      block #15 TableCell 0,48 16x16\n"
         "        text #16 0,48 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a text directly in a row is a cell",
         {table("", {tr({td("a"), txt("bb")})})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Table 0,0 200x16\n"
         "    block #2 TableRow 0,0 48x16\n"
         "      block #3 TableCell 0,0 16x16\n"
         "        text #4 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #6 Paragraph 16,0 32x16\n"
         "        text #5 16,0 32x16 face=Test/400 size=16 glyphs=2\n"},
        {"a row of text alone gets one anonymous cell",
         {table("", {tr({txt("row text")}), tr({td("a"), td("b")})})},
         200,
         "block #0 Div 0,0 200x32\n"
         "  block #1 Table 0,0 200x32\n"
         "    block #2 TableRow 0,0 144x16\n"
         "      block #9 TableCell 0,0 128x16\n"
         "        text #3 0,0 128x16 face=Test/400 size=16 glyphs=7\n"
         "    block #4 TableRow 0,16 144x16\n"
         "      block #5 TableCell 0,16 128x16\n"
         "        text #6 0,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #7 TableCell 128,16 16x16\n"
         "        text #8 128,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"text and inline elements of a row make one anonymous cell",
         {table("", {tr({txt("ab "), el("b", "display: inline", {txt("cd")})})})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Table 0,0 200x16\n"
         "    block #2 TableRow 0,0 80x16\n"
         "      block #5 TableCell 0,0 80x16\n"
         "        text #3 0,0 80x16 face=Test/400 size=16 glyphs=2\n"
         "        text #4 0,0 80x16 face=Test/400 size=16 glyphs=2\n"},
        {"text between the rows of a group, and a paragraph there, become rows of their own",
         {table("", {el("tbody", "", {tr({td("a")}), txt("between"), el("p", "", {txt("para")})})})},
         200,
         "block #0 Div 0,0 200x48\n"
         "  block #1 Table 0,0 200x48\n"
         "    block #3 TableRow 0,0 112x16\n"
         "      block #4 TableCell 0,0 112x16\n"
         "        text #5 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #11 TableRow 0,16 112x16\n"
         "      block #10 TableCell 0,16 112x16\n"
         "        block #9 Paragraph 0,16 112x16\n"
         "          text #6 0,16 112x16 face=Test/400 size=16 glyphs=7\n"
         "    block #13 TableRow 0,32 112x16\n"
         "      block #12 TableCell 0,32 112x16\n"
         "        block #7 Paragraph 0,32 112x16\n"
         "          text #8 0,32 64x16 face=Test/400 size=16 glyphs=4\n"},
        {"a white-space row stays without cells",
         {table("", {tr({txt("  ")}), tr({td("a")})})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Table 0,0 200x16\n"
         "    block #2 TableRow 0,0 16x0\n"
         "    block #4 TableRow 0,0 16x16\n"
         "      block #5 TableCell 0,0 16x16\n"
         "        text #6 0,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"text before, between and after the rows stands in anonymous rows where it was written",
         {table("", {txt("kept"), tr({td("a")}), txt("mid"), tr({td("b")}), txt("end")})},
         200,
         "block #0 Div 0,0 200x80\n"
         "  block #1 Table 0,0 200x80\n"
         "    block #8 TableRow 0,0 64x16\n"
         "      block #7 TableCell 0,0 64x16\n"
         "        block #3 Paragraph 0,0 64x16\n"
         "          text #2 0,0 64x16 face=Test/400 size=16 glyphs=4\n"
         "    block #4 TableRow 0,16 64x16\n"
         "      block #5 TableCell 0,16 64x16\n"
         "        text #6 0,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #15 TableRow 0,32 64x16\n"
         "      block #14 TableCell 0,32 64x16\n"
         "        block #10 Paragraph 0,32 64x16\n"
         "          text #9 0,32 48x16 face=Test/400 size=16 glyphs=3\n"
         "    block #11 TableRow 0,48 64x16\n"
         "      block #12 TableCell 0,48 64x16\n"
         "        text #13 0,48 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #19 TableRow 0,64 64x16\n"
         "      block #18 TableCell 0,64 64x16\n"
         "        block #17 Paragraph 0,64 64x16\n"
         "          text #16 0,64 48x16 face=Test/400 size=16 glyphs=3\n"},
        {"cells without a row share one anonymous row; text between them is one anonymous cell",
         {table("", {td("a"), txt("bb "), el("b", "display: inline", {txt("c")}), td("d"), tr({td("e")})})},
         200,
         "block #0 Div 0,0 200x32\n"
         "  block #1 Table 0,0 200x32\n"
         "    block #13 TableRow 0,0 96x16\n"
         "      block #2 TableCell 0,0 16x16\n"
         "        text #3 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #12 TableCell 16,0 64x16\n"
         "        block #6 Paragraph 16,0 64x16\n"
         "          text #4 16,0 64x16 face=Test/400 size=16 glyphs=2\n"
         "          text #5 16,0 64x16 face=Test/400 size=16 glyphs=1\n"
         "      block #7 TableCell 80,0 16x16\n"
         "        text #8 80,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #9 TableRow 0,16 96x16\n"
         "      block #10 TableCell 0,16 16x16\n"
         "        text #11 0,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a caption stays above the rows wherever it is written",
         {table("", {tr({td("a")}), el("caption", "", {txt("cap")})})},
         200,
         "block #0 Div 0,0 200x32\n"
         "  block #1 Table 0,0 200x32\n"
         "    block #5 0,0 200x16\n"
         "      text #6 0,0 48x16 face=Test/400 size=16 glyphs=3\n"
         "    block #2 TableRow 0,16 16x16\n"
         "      block #3 TableCell 0,16 16x16\n"
         "        text #4 0,16 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(TableLayout, GridAndColumns) {
    const Golden cases[] = {
        {"a column left no width in fixed layout is widened to its longest word, past the table's box",
         {table("table-layout: fixed; width: 32px",
                {tr({el("td", "display: table-cell; width: 32px", {txt("a")}), td("ab cd")})})},
         600,
         "block #0 Div 0,0 600x32\n"
         "  block #1 Table 0,0 32x32\n"
         "    block #2 TableRow 0,0 64x32\n"
         "      block #3 TableCell 0,0 32x32\n"
         "        text #4 0,8 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 32,0 32x32\n"
         "        text #6 32,0 32x16 face=Test/400 size=16 glyphs=2\n"
         "        text #6 32,16 32x16 face=Test/400 size=16 glyphs=2\n"},
        {"a cell spanning two rows in column 0 pushes the next row's first cell to column 1",
         {table("", {tr({cell_of(30, {attr("rowspan", "2")}), cell_of(40)}), tr({cell_of(50)})})},
         600,
         "block #0 Div 0,0 600x32\n"
         "  block #1 Table 0,0 600x32\n"
         "    block #2 TableRow 0,0 80x16\n"
         "      block #3 TableCell 0,0 30x32\n"
         "        block #4 Div 0,8 30x16\n"
         "          text #5 0,8 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #6 TableCell 30,0 50x16\n"
         "        block #7 Div 30,0 40x16\n"
         "          text #8 30,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #9 TableRow 0,16 80x16\n"
         "      block #10 TableCell 30,16 50x16\n"
         "        block #11 Div 30,16 50x16\n"
         "          text #12 30,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"automatic layout keeps natural widths that fit: rows 300 wide in a 600 wide table",
         {table("", {tr({cell_of(100), cell_of(200)})})},
         600,
         "block #0 Div 0,0 600x16\n"
         "  block #1 Table 0,0 600x16\n"
         "    block #2 TableRow 0,0 300x16\n"
         "      block #3 TableCell 0,0 100x16\n"
         "        block #4 Div 0,0 100x16\n"
         "          text #5 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #6 TableCell 100,0 200x16\n"
         "        block #7 Div 100,0 200x16\n"
         "          text #8 100,0 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a spanning cell wider than its columns widens the last of them",
         {table("", {tr({cell_of(100), cell_of(100)}), tr({cell_of(400, {attr("colspan", "2")})})})},
         1000,
         "block #0 Div 0,0 1000x32\n"
         "  block #1 Table 0,0 1000x32\n"
         "    block #2 TableRow 0,0 400x16\n"
         "      block #3 TableCell 0,0 100x16\n"
         "        block #4 Div 0,0 100x16\n"
         "          text #5 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #6 TableCell 100,0 300x16\n"
         "        block #7 Div 100,0 100x16\n"
         "          text #8 100,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #9 TableRow 0,16 400x16\n"
         "      block #10 TableCell 0,16 400x16\n"
         "        block #11 Div 0,16 400x16\n"
         "          text #12 0,16 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"fixed layout: first-row widths given, the rest share what is left; later rows and spanning "
         "cells change nothing",
         {table("table-layout: fixed; width: 600px",
                {tr({el("td", "display: table-cell; width: 100px", {txt("a")}), td("b"), td("c")}),
                 tr({td("d"), el("td", "display: table-cell; width: 300px", {txt("e")}), td("f")})})},
         800,
         "block #0 Div 0,0 800x32\n"
         "  block #1 Table 0,0 600x32\n"
         "    block #2 TableRow 0,0 600x16\n"
         "      block #3 TableCell 0,0 100x16\n"
         "        text #4 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 100,0 250x16\n"
         "        text #6 100,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #7 TableCell 350,0 250x16\n"
         "        text #8 350,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #9 TableRow 0,16 600x16\n"
         "      block #10 TableCell 0,16 100x16\n"
         "        text #11 0,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #12 TableCell 100,16 250x16\n"
         "        text #13 100,16 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #14 TableCell 350,16 250x16\n"
         "        text #15 350,16 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(TableLayout, RowHeightsAndVerticalAlignment) {
    auto aligned = [](std::string align) {
        return table(
            "", {tr({el("td", "display: table-cell; padding: 2px 0; vertical-align: " + align, {txt("a")}),
                     el("td", "display: table-cell; height: 60px", {})})});
    };
    const Golden cases[] = {
        {"the default alignment centres a 20 tall cell in a 60 tall row",
         {aligned("baseline")},
         200,
         "block #0 Div 0,0 200x60\n"
         "  block #1 Table 0,0 200x60\n"
         "    block #2 TableRow 0,0 16x60\n"
         "      block #3 TableCell 0,0 16x60\n"
         "        text #4 0,22 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 16,0 0x60\n"},
        {"bottom moves the content down by 40",
         {aligned("bottom")},
         200,
         "block #0 Div 0,0 200x60\n"
         "  block #1 Table 0,0 200x60\n"
         "    block #2 TableRow 0,0 16x60\n"
         "      block #3 TableCell 0,0 16x60\n"
         "        text #4 0,42 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 16,0 0x60\n"},
        {"top leaves it",
         {aligned("top")},
         200,
         "block #0 Div 0,0 200x60\n"
         "  block #1 Table 0,0 200x60\n"
         "    block #2 TableRow 0,0 16x60\n"
         "      block #3 TableCell 0,0 16x60\n"
         "        text #4 0,2 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 16,0 0x60\n"},
        {"a cell spanning two rows that is taller than both makes the second row taller",
         {table("", {tr({el("td", "display: table-cell; height: 100px", {txt("t")}, {attr("rowspan", "2")}),
                         td("a")}),
                     tr({td("b")})})},
         200,
         "block #0 Div 0,0 200x100\n"
         "  block #1 Table 0,0 200x100\n"
         "    block #2 TableRow 0,0 32x16\n"
         "      block #3 TableCell 0,0 16x100\n"
         "        text #4 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 16,0 16x16\n"
         "        text #6 16,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #7 TableRow 0,16 32x84\n"
         "      block #8 TableCell 16,16 16x84\n"
         "        text #9 16,50 16x16 face=Test/400 size=16 glyphs=1\n"},
        {"a row span past the last row ends at the last row",
         {table("", {tr({el("td", "display: table-cell; height: 100px", {txt("t")}, {attr("rowspan", "5")}),
                         td("a")}),
                     tr({td("b")})})},
         200,
         "block #0 Div 0,0 200x100\n"
         "  block #1 Table 0,0 200x100\n"
         "    block #2 TableRow 0,0 32x16\n"
         "      block #3 TableCell 0,0 16x100\n"
         "        text #4 0,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "      block #5 TableCell 16,0 16x16\n"
         "        text #6 16,0 16x16 face=Test/400 size=16 glyphs=1\n"
         "    block #7 TableRow 0,16 32x84\n"
         "      block #8 TableCell 16,16 16x84\n"
         "        text #9 16,50 16x16 face=Test/400 size=16 glyphs=1\n"},
    };
    for (const Golden& c : cases) check(c);
}

// The widths of the cells of the table's first row, from a run at `width`.
std::vector<float> first_row_cells(const N& t, float width) {
    Laid laid = lay({t}, width);
    std::vector<float> widths;
    const Fragment* f = &laid.root;
    while (f->role != Role::Table && !f->children.empty()) f = &f->children[0];
    float right = 0;
    if (!f->children.empty()) {
        for (const Fragment& cell : f->children[0].children) {
            widths.push_back(cell.width);
            right = std::max(right, cell.x + cell.width);
        }
    }
    // Only a table wider than the run reports, and only that it runs past the edge.
    if (right <= width) {
        EXPECT_TRUE(laid.diags.empty());
    }
    for (const error::Diagnostic& d : laid.diags) EXPECT_EQ(d.kind, error::DiagnosticKind::PastPageEdge);
    return widths;
}

TEST(TableLayout, ColumnWidthsScaleToTheTable) {
    struct Case {
        std::string_view intent;
        N table;
        float width;
        std::vector<float> expected;
    };
    const auto two = [](std::string css) { return table(css, {tr({cell_of(100), cell_of(200)})}); };
    const Case cases[] = {
        {"natural widths that fit are kept", two(""), 600, {100, 200}},
        {"a table width stretches the columns proportionally", two("width: 600px"), 800, {200, 400}},
        {"boxes of fixed width keep their width in a narrow container", two(""), 150, {100, 200}},
        // Natural widths 32 and 16 x 99 = 1584, minimums 32 and 64: the long text gives way.
        {"a short label beside a long text keeps its words' width",
         table("", {tr({td("ab"), td("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj "
                                     "kkkk llll mmmm nnnn oooo pppp qqqq rrrr ssss tttt")})}),
         200,
         {32, 168}},
        // Minimums 32 and 96 in 80: narrower columns would print words over each other, so
        // each keeps its longest word and the table runs past its box.
        {"columns too wide even for their words keep their words' width",
         table("", {tr({td("ab cd"), td("aaaaaa bb")})}),
         80,
         {32, 96}},
        // Natural widths 96 (the word, not the 32 asked for) and 16 x 34 = 544, minimums 96 and
        // 64: the text gives way, the narrow cell keeps its word whole.
        {"a cell's width narrower than its word widens its column to the word",
         table("width: 200px", {tr({el("td", "display: table-cell; width: 32px", {txt("abcdef")}),
                                    td("aaaa bbbb cccc dddd eeee ffff gggg")})}),
         600,
         {96, 104}},
        {"the same in a table without a width",
         table("", {tr({el("td", "display: table-cell; width: 32px; padding: 0 2px", {txt("abcdef")}),
                        td("aaaa bbbb cccc dddd eeee ffff gggg")})}),
         200,
         {100, 100}},
        {"a cell's width wider than its words is kept",
         table("width: 200px", {tr({el("td", "display: table-cell; width: 64px", {txt("ab")}),
                                    td("aaaa bbbb cccc dddd eeee ffff gggg")})}),
         600,
         {64, 136}},
        {"a percentage width is applied once: 50% of 600 gives 300 of columns",
         table("width: 50%", {tr({cell_of(50), cell_of(100)})}),
         600,
         {100, 200}},
        {"fixed layout keeps given widths past the table width; the rest get their longest word",
         table("table-layout: fixed; width: 300px",
               {tr({el("td", "display: table-cell; width: 200px", {}),
                    el("td", "display: table-cell; width: 190px; padding: 0 5px", {}), td("c")})}),
         800,
         {200, 200, 16}},
        // 400 - 32 - 48 shared by the two columns left without a width: 160 each. The second
        // cell's word needs 96: its column takes it, and the third gives way.
        {"fixed layout widens a given width narrower than its word, the columns without one giving way",
         table("table-layout: fixed; width: 400px",
               {tr({el("td", "display: table-cell; width: 32px", {txt("ab")}),
                    el("td", "display: table-cell; width: 48px", {txt("abcdef")}), td("c"), td("d")}),
                tr({td("x"), td("y"), td("z"), td("aaaaaaaaaaaa")})}),
         800,
         {32, 96, 80, 192}},
        {"fixed layout reads em cell widths in the table's font size, as the cells are drawn",
         table("table-layout: fixed; width: 300px; font-size: 10px",
               {tr({el("td", "display: table-cell; width: 5em", {}),
                    el("td", "display: table-cell; width: 8em", {}), td("c")})}),
         800,
         {50, 80, 170}},
        {"a percentage table width in fixed layout is the content width",
         table("table-layout: fixed; width: 50%", {tr({td("a"), td("b")})}),
         800,
         {200, 200}},
        {"border-box: columns fill the width property, not the content box",
         two("width: 500px; padding: 10px; box-sizing: border-box"),
         800,
         {500.0f / 3, 1000.0f / 3}},
        {"an em table width resolves for the columns as if the parent font size were 16px: 15em of 24px",
         el("div", "font-size: 20px", {two("font-size: 1.5em; width: 15em")}),
         800,
         {120, 240}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = first_row_cells(c.table, c.width);
        ASSERT_EQ(got.size(), c.expected.size()) << c.intent;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.intent;
    }
}

// An image in a fixed-layout cell is scaled to its column, so it asks for no wider column, as
// words do.
TEST(TableLayout, FixedLayoutScalesImagesToTheirColumn) {
    TestImages images;
    images.add("photo", 400, 100);
    const N t = table("table-layout: fixed; width: 300px",
                      {tr({el("td", "display: table-cell; width: 100px", {el("img", "", {}, {{"src", "photo"}})}),
                           td("ab cd")})});
    const Laid laid = lay_with_images({t}, 600, images);
    const Fragment& row = laid.root.children[0].children[0];
    ASSERT_EQ(row.children.size(), 2u);
    EXPECT_FLOAT_EQ(row.children[0].width, 100);
    EXPECT_FLOAT_EQ(row.children[1].width, 200);
    ASSERT_EQ(row.children[0].children.size(), 1u);
    EXPECT_FLOAT_EQ(row.children[0].children[0].width, 100);
}

// Columns keep their longest words, so a table too wide for the run runs past its right edge,
// and each cell that does is reported once, by the first of its lines that runs past: every
// box whose words may be lost is named, not only the first of its row.
TEST(TableLayout, CellsPastTheRightEdgeAreReportedOnceEach) {
    const Laid laid = lay({table("", {tr({td("ab cd"), td("aaaaaa bb"), td("cc")}), tr({td("x"), td("y")}),
                                      tr({td("z"), td("bb yyyyyy")})})},
                          80);
    std::vector<std::string> messages;
    for (const error::Diagnostic& d : laid.diags) {
        EXPECT_EQ(d.kind, error::DiagnosticKind::PastPageEdge);
        messages.push_back(d.message);
    }
    // Columns 32, 96 and 32 wide: the second column's long words end 48 px past the edge,
    // the third column's 80 px past it.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "\"aaaaaa\" runs 48 px past the right edge of the page body",
                            "\"cc\" runs 80 px past the right edge of the page body",
                            "\"yyyyyy\" runs 48 px past the right edge of the page body",
                        }));
}

// A table whose columns' longest words would reach past the page's edge is fitted to its box,
// those words cut between letters; one that stays on the page keeps them whole (and stands in
// the margin, reported), and so does every table when the page is not known.
TEST(TableLayout, WordsThatWouldLeaveThePageAreCut) {
    struct Case {
        std::string_view intent;
        N table;
        float page_right;
        std::vector<float> columns;
        std::vector<std::string> lines;  // of the last cell, each its glyph count
        bool reported;
    };
    const Case cases[] = {
        // Longest words 32 and 96 in 80 px, the page's edge at 100: the short column keeps its
        // word, the long one takes the remaining 48 px and its word is cut into two pieces.
        {"past the page: cut", table("", {tr({td("ab cd"), td("aaaaaa bb")})}), 100, {32, 48}, {"3", "3", "2"}, false},
        {"in the margin: kept whole", table("", {tr({td("ab cd"), td("aaaa bb")})}), 100, {32, 64}, {"4", "2"}, true},
        {"a cell's own width is no narrower limit: cut the same",
         table("", {tr({td("ab cd"), el("td", "display: table-cell; width: 16px", {txt("aaaaaa bb")})})}),
         100, {32, 48}, {"3", "3", "2"}, false},
        {"a word of seven in four-letter lines", table("", {tr({td("x"), td("abcdefg")})}), 70, {16, 64},
         {"4", "3"}, false},
        // Six columns of 16 px floors do not fit 80 px: none goes below one glyph, and the table
        // runs past its box, reported, rather than print glyphs over each other.
        {"no column below one em of its font",
         table("", {tr({td("aaaa"), td("aaaa"), td("aaaa"), td("aaaa"), td("aaaa"), td("aaaa")})}), 100,
         {16, 16, 16, 16, 16, 16}, {"1", "1", "1", "1"}, true},
    };
    for (const Case& c : cases) {
        const Laid laid = lay_on_page({c.table}, 80, c.page_right);
        const Fragment* t = &laid.root.children[0];
        const Fragment& row = t->children[0];
        ASSERT_EQ(row.children.size(), c.columns.size()) << c.intent;
        for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_FLOAT_EQ(row.children[i].width, c.columns[i]) << c.intent;
        std::vector<std::string> lines;
        for (const Fragment& f : row.children.back().children)
            if (f.content.is_text()) lines.push_back(std::to_string(f.content.as_text().glyphs.size()));
        // A line's glyphs include the blank of a word space after it.
        EXPECT_EQ(lines, c.lines) << c.intent;
        EXPECT_EQ(!laid.diags.empty(), c.reported) << c.intent;
    }
}

// Fixed layout with no widths given shares 400 px equally among the columns, so the second
// cell's width shows how many columns the first one's span made (it holds no word that would
// widen its column).
TEST(TableLayout, SpanAttributes) {
    struct Case {
        std::string value;
        float second_width;
    };
    const Case cases[] = {
        {"0", 200},
        {"-1", 200},
        {"2x", 200},
        {"", 200},
        {" 3 ", 100},
        {"+2", 400.0f / 3},
        {"1e2", 200},
        {"99999999999999999999", 400.0f / 1001},
        {"1000", 400.0f / 1001},
        {"5000", 400.0f / 1001},
    };
    for (const Case& c : cases) {
        const N spanning = td("a", "", {attr("colspan", c.value)});
        const N empty = el("td", "display: table-cell", {});
        const N t = table("table-layout: fixed; width: 400px", {tr({spanning, empty})});
        const std::vector<float> got = first_row_cells(t, 500);
        ASSERT_EQ(got.size(), 2u) << c.value;
        EXPECT_FLOAT_EQ(got[1], c.second_width) << "colspan \"" << c.value << "\"";
    }
}

// A span taken from data cannot make the grid huge: rows are bounded by the rows there are,
// columns by the capped colspan.
TEST(TableLayout, HugeSpansStayBounded) {
    const N t = table("", {tr({td("a", "", {attr("rowspan", "4294967297"), attr("colspan", "4294967297")}),
                               td("b", "", {attr("rowspan", "65535")})}),
                           tr({td("c")})});
    Laid laid = lay({t}, 500);
    const Fragment& table_fragment = laid.root.children.at(0);
    ASSERT_EQ(table_fragment.children.size(), 2u);
    // "a" takes columns 0 to 999 (only the last gets its width), "b" column 1000, and both
    // reach down into the second row, so "c" starts at column 1001.
    EXPECT_FLOAT_EQ(table_fragment.children[0].children[1].x, 16);
    EXPECT_FLOAT_EQ(table_fragment.children[1].children.at(0).x, 32);
    EXPECT_FLOAT_EQ(table_fragment.children[0].children[0].height, 16);
}

// Overlapping spans: a colspan in the second row runs over a slot a row span from the first
// row holds; the later cell takes the columns after its cursor regardless, as the grid rules
// say, and the row after them both starts past every slot still held.
TEST(TableLayout, OverlappingSpans) {
    const N t = table("table-layout: fixed; width: 400px",
                      {tr({td("a"), td("b", "", {attr("rowspan", "3")}), td("c"), td("d")}),
                       tr({td("e", "", {attr("colspan", "3")})}), tr({td("f"), td("g")})});
    Laid laid = lay({t}, 500);
    const Fragment& rows = laid.root.children.at(0);
    ASSERT_EQ(rows.children.size(), 3u);
    // Four columns of 100: "e" starts at column 0 and spans 0 to 2 over "b"'s slot.
    EXPECT_FLOAT_EQ(rows.children[1].children.at(0).x, 0);
    EXPECT_FLOAT_EQ(rows.children[1].children.at(0).width, 300);
    // Row 2: column 1 is still "b"'s, so "f" takes column 0 and "g" column 2.
    EXPECT_FLOAT_EQ(rows.children[2].children.at(0).x, 0);
    EXPECT_FLOAT_EQ(rows.children[2].children.at(1).x, 200);
}

}  // namespace
}  // namespace vellox::layout
