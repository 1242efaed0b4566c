// The page walker and driver on hand-built fragment trees: 100 x 100 pages with margins of 10,
// so the body is 80 high at (10, 10) unless a test says otherwise.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "page_dump.h"

namespace vellox::paginate {
namespace {

using namespace vellox::paginate::testing;
using layout::BreakRule;
using layout::RowGroup;

std::string run(const Fragment& root, const PageGeometry& g, error::Diagnostics& diags) {
    return dump_pages(paginate(root, g, diags));
}

// The ids of the text runs on each page, pages separated by " | ".
std::string runs_per_page(const std::vector<Page>& pages) {
    std::string out;
    for (const Page& p : pages) {
        if (p.number > 1) out += " | ";
        std::string page;
        std::vector<const Fragment*> pending;
        for (auto it = p.body.rbegin(); it != p.body.rend(); ++it) pending.push_back(&*it);
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            if (f->content.is_text()) page += (page.empty() ? "" : " ") + std::to_string(f->id);
            for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
        }
        out += page;
    }
    return out;
}

TEST(Paginate, RootWithoutChildrenGivesOneEmptyPage) {
    error::Diagnostics diags;
    EXPECT_EQ(run(root_of({}), small_page(), diags), "page 1 side=0\n");
    EXPECT_TRUE(diags.empty());
}

TEST(Paginate, ForcedBreaks) {
    error::Diagnostics diags;
    Fragment first = block(1, 0, 20);
    first.break_before = BreakRule::Page;
    EXPECT_EQ(run(root_of({first}), small_page(), diags),
              "page 1 side=0\n"
              "page 2 side=1\n"
              "  body:\n"
              "    block #1 Div 10,10 80x20\n");
    Fragment last = block(1, 0, 20);
    last.break_after = BreakRule::Page;
    EXPECT_EQ(run(root_of({last}), small_page(), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    block #1 Div 10,10 80x20\n");
    EXPECT_TRUE(diags.empty());
}

TEST(Paginate, ChildlessFragmentTallerThanTheBodyGetsAClippedPageOfItsOwn) {
    error::Diagnostics diags;
    Fragment root = root_of({block(1, 0, 30), block(2, 30, 100), block(3, 130, 10)});
    EXPECT_EQ(run(root, small_page(), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    block #1 Div 10,10 80x30\n"
              "page 2 side=1\n"
              "  body clip=0,10 100x80:\n"
              "    block #2 Div 10,10 80x100\n"
              "page 3 side=2\n"
              "  body:\n"
              "    block #3 Div 10,10 80x10\n");
    EXPECT_EQ(dump_diagnostics(diags), "RegionOverflow: content taller than the page body was clipped\n");
}

TEST(Paginate, ParagraphSplitsFollowOrphansAndWidows) {
    struct Case {
        std::string_view name;
        float body;
        float before;  // height of a block ahead of the paragraph, 0 for none
        std::string expected;
    };
    const Case cases[] = {
        {"8 fit: 8 stay", 80, 0, "11 12 13 14 15 16 17 18 | 19 20"},
        {"9 fit: 8 stay and 2 move on", 90, 0, "11 12 13 14 15 16 17 18 | 19 20"},
        {"1 fits below content: the paragraph moves", 80, 70, " | 11 12 13 14 15 16 17 18 | 19 20"},
    };
    for (const Case& c : cases) {
        std::vector<Fragment> children;
        if (c.before > 0) children.push_back(block(1, 0, c.before));
        children.push_back(paragraph(10, c.before, 10, 10));
        error::Diagnostics diags;
        EXPECT_EQ(runs_per_page(paginate(root_of(children), small_page(c.body), diags)), c.expected)
            << c.name;
        EXPECT_TRUE(diags.empty()) << c.name;
    }
}

TEST(Paginate, SplitParagraphKeepsItsBoxOnEveryPage) {
    error::Diagnostics diags;
    Fragment p = paragraph(10, 0, 10, 10);
    p.content.value = layout::FragmentContent::Block{{}, layout::Rgba8{255, 0, 0, 255}};
    p.height = 104;  // 4 of bottom padding
    EXPECT_EQ(run(root_of({p}), small_page(), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x80 bg\n"
              "      text #11 10,10 80x10\n"
              "      text #12 10,20 80x10\n"
              "      text #13 10,30 80x10\n"
              "      text #14 10,40 80x10\n"
              "      text #15 10,50 80x10\n"
              "      text #16 10,60 80x10\n"
              "      text #17 10,70 80x10\n"
              "      text #18 10,80 80x10\n"
              "page 2 side=1\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x24 bg\n"
              "      text #19 10,10 80x10\n"
              "      text #20 10,20 80x10\n");
    EXPECT_TRUE(diags.empty());
}

// Bottom padding below the last line is cut at the body's foot, not reported as overflow.
TEST(Paginate, SplitBoxBottomStaysInsideTheBody) {
    Fragment box = block(1, 0, 170, {paragraph(10, 0, 16, 10)});
    error::Diagnostics diags;
    auto pages = paginate(root_of({box}), small_page(), diags);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].body[0].height, 80);
    EXPECT_FALSE(pages[1].body_clip);
    EXPECT_TRUE(diags.empty());
}

// A footnote marker makes a paragraph more than lines: it is split child by child, lines still
// whole, and the marker (at the paragraph's top in layout) follows the last line placed.
TEST(Paginate, ParagraphWithAMarkerSplitsChildByChild) {
    Fragment p = paragraph(10, 0, 10, 10, 5, 5);
    p.children.push_back(marker(30, 0));
    error::Diagnostics diags;
    EXPECT_EQ(run(root_of({p, block(40, 100, 10)}), small_page(), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x80\n"
              "      text #11 10,10 80x10\n"
              "      text #12 10,20 80x10\n"
              "      text #13 10,30 80x10\n"
              "      text #14 10,40 80x10\n"
              "      text #15 10,50 80x10\n"
              "      text #16 10,60 80x10\n"
              "      text #17 10,70 80x10\n"
              "      text #18 10,80 80x10\n"
              "page 2 side=1\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x20\n"
              "      text #19 10,10 80x10\n"
              "      text #20 10,20 80x10\n"
              "      special #30 10,30 0x0\n"
              "    block #40 Div 10,30 80x10\n");
    EXPECT_TRUE(diags.empty());
}

TEST(Paginate, FirstLineTallerThanTheBodyIsPlacedAloneAndReported) {
    std::vector<Fragment> lines = {text_run(2, 0, 100), text_run(3, 100, 10), text_run(4, 110, 10)};
    Fragment p = block(1, 0, 120, lines, layout::Role::Paragraph);
    error::Diagnostics diags;
    auto pages = paginate(root_of({p}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages), "2 | 3 4");
    EXPECT_EQ(dump_diagnostics(diags), "RegionOverflow: a single line is taller than the page body\n");
    ASSERT_TRUE(pages[0].body_clip);
    EXPECT_FALSE(pages[1].body_clip);
}

// The runs of one line share its rectangle; splitting must neither tear a line apart nor
// count its runs as lines of their own.
TEST(Paginate, RunsOfOneLineStayTogether) {
    std::vector<Fragment> runs = {text_run(11, 0, 10),          text_run(12, 10, 10, 0, 20),
                                  text_run(13, 10, 10, 20, 30), text_run(14, 10, 10, 50, 30),
                                  text_run(15, 20, 10),         text_run(16, 30, 10)};
    Fragment p = block(10, 0, 40, runs, layout::Role::Paragraph);
    p.orphans = 1;
    p.widows = 1;
    error::Diagnostics diags;
    EXPECT_EQ(run(root_of({p}), small_page(25), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x20\n"
              "      text #11 10,10 80x10\n"
              "      text #12 10,20 20x10\n"
              "      text #13 30,20 30x10\n"
              "      text #14 60,20 30x10\n"
              "page 2 side=1\n"
              "  body:\n"
              "    block #10 Paragraph 10,10 80x20\n"
              "      text #15 10,10 80x10\n"
              "      text #16 10,20 80x10\n");
    // Top-level inline text: the root's own children are the runs.
    EXPECT_EQ(run(root_of({text_run(1, 0, 10, 0, 40), text_run(2, 0, 10, 40, 40), text_run(3, 10, 10)}),
                  small_page(15), diags),
              "page 1 side=0\n"
              "  body:\n"
              "    text #1 10,10 40x10\n"
              "    text #2 50,10 40x10\n"
              "page 2 side=1\n"
              "  body:\n"
              "    text #3 10,10 80x10\n");
    EXPECT_TRUE(diags.empty());
}

// Two cells of ten lines each in one row: id + 1 to id + 10 are the runs of `first`'s
// paragraph, then the same for `second`.
Fragment two_cell_row(uint32_t id, float y, int lines_a, int lines_b) {
    Fragment cell_a = block(id + 1, y, 10.0f * lines_a, {paragraph(id + 10, y, lines_a, 10)}, layout::Role::TableCell);
    Fragment cell_b = block(id + 2, y, 10.0f * lines_b, {paragraph(id + 40, y, lines_b, 10)}, layout::Role::TableCell);
    cell_b.x = 40;
    cell_a.width = cell_b.width = 40;
    float h = 10.0f * std::max(lines_a, lines_b);
    return block(id, y, h, {cell_a, cell_b}, layout::Role::TableRow);
}

// Boxes side by side that fit on no page split in parallel: each keeps the lines that fit and
// continues at the top of the next page, beside the others, with its own box on both pages.
TEST(Paginate, SideBySideBoxesSplitInParallel) {
    error::Diagnostics diags;
    auto pages = paginate(root_of({block(1, 0, 20), two_cell_row(100, 20, 10, 10)}), small_page(), diags);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(runs_per_page(pages),
              "111 112 113 114 115 116 141 142 143 144 145 146 | 117 118 119 120 147 148 149 150");
    EXPECT_EQ(dump_pages({pages[1]}),
              "page 2 side=1\n"
              "  body:\n"
              "    block #100 TableRow 10,10 80x40\n"
              "      block #101 TableCell 10,10 40x40\n"
              "        block #110 Paragraph 10,10 80x40\n"
              "          text #117 10,10 80x10\n"
              "          text #118 10,20 80x10\n"
              "          text #119 10,30 80x10\n"
              "          text #120 10,40 80x10\n"
              "      block #102 TableCell 50,10 40x40\n"
              "        block #140 Paragraph 10,10 80x40\n"
              "          text #147 10,10 80x10\n"
              "          text #148 10,20 80x10\n"
              "          text #149 10,30 80x10\n"
              "          text #150 10,40 80x10\n");
    EXPECT_TRUE(diags.empty());
}

// Columns that end on different pages: what follows the boxes goes below the longest, and a
// short column leaves nothing behind on the pages it does not reach.
TEST(Paginate, ParallelColumnsOfDifferentLengths) {
    struct Case {
        std::string_view name;
        int lines_a;
        int lines_b;
        std::string runs;
    };
    const Case cases[] = {
        {"second longer", 2, 20,
         "111 112 141 142 143 144 145 146 147 148 | 149 150 151 152 153 154 155 156 | 157 158 159 160 9"},
        {"first longer", 20, 2,
         "111 112 113 114 115 116 117 118 141 142 | 119 120 121 122 123 124 125 126 | 127 128 129 130 9"},
    };
    for (const Case& c : cases) {
        error::Diagnostics diags;
        Fragment row = two_cell_row(100, 0, c.lines_a, c.lines_b);
        Fragment after = block(8, row.height, 10, {text_run(9, row.height, 10)});
        auto pages = paginate(root_of({row, after}), small_page(), diags);
        EXPECT_EQ(runs_per_page(pages), c.runs) << c.name;
        ASSERT_EQ(pages.size(), 3u) << c.name;
        EXPECT_EQ(pages[1].body.size(), 1u) << c.name;
        EXPECT_EQ(pages[1].body[0].children.size(), 1u) << c.name << ": only the long cell goes on";
        EXPECT_EQ(pages[2].body[1].y, 50) << c.name << ": below the last line of the long cell";
        EXPECT_TRUE(diags.empty()) << c.name;
    }
}

// Siblings stacked by layout may overlap by a rounding remainder; they are still split one
// after the other, not as one row.
TEST(Paginate, RoundingOverlapDoesNotMakeARow) {
    Fragment head = block(1, 0, 19.4f, {text_run(2, 0, 19.4f)});
    Fragment body = block(3, 19, 100, {paragraph(10, 19, 10, 10)});
    error::Diagnostics diags;
    auto pages = paginate(root_of({head, body}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages), "2 11 12 13 14 15 16 | 17 18 19 20");
    EXPECT_TRUE(diags.empty());
}

// A row that fits on an empty page but not in the room left moves there whole; one that fits
// on no page starts where it is.
TEST(Paginate, RowsMoveWholeWhenAPageCanHoldThem) {
    error::Diagnostics diags;
    auto pages = paginate(root_of({block(1, 0, 30), two_cell_row(100, 30, 6, 3)}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages), " | 111 112 113 114 115 116 141 142 143");
    pages = paginate(root_of({block(1, 0, 30), two_cell_row(100, 30, 9, 3)}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages), "111 112 113 114 115 141 142 143 | 116 117 118 119");
    EXPECT_TRUE(diags.empty());
}

// A background image overlaps all of its box's content but does not tie it together.
TEST(Paginate, BoxWithBackgroundImageStillSplits) {
    Fragment image;
    image.content.value = layout::FragmentContent::Image{"bg", 1, 1, false};
    image.id = 2;
    image.height = 60;
    Fragment tall = block(1, 0, 200, {image, paragraph(10, 0, 10, 20)});
    error::Diagnostics diags;
    tall.children[0].height = 200;
    auto pages = paginate(root_of({tall}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages), " | 11 12 13 14 | 15 16 17 18 | 19 20");
    EXPECT_EQ(dump_diagnostics(diags), "RegionOverflow: content taller than the page body was clipped\n");
}

// A table of one header row and `rows` body rows of height 10, 2 apart.
Fragment long_table(int rows, float header_height = 10) {
    Fragment header =
        block(2, 0, header_height, {text_run(100000, 0, header_height)}, layout::Role::TableRow);
    header.row_group = RowGroup::Header;
    std::vector<Fragment> children{header};
    for (int i = 0; i < rows; ++i) {
        float y = header_height + 2 + 12 * static_cast<float>(i);
        Fragment cell = block(static_cast<uint32_t>(3 + 2 * i), y, 10,
                              {text_run(static_cast<uint32_t>(4 + 2 * i), y, 10)}, layout::Role::TableCell);
        Fragment row = block(static_cast<uint32_t>(1000 + i), y, 10, {cell}, layout::Role::TableRow);
        children.push_back(row);
    }
    return block(1, 0, children.back().y + 10, children, layout::Role::Table);
}

TEST(Paginate, LongTableRepeatsItsHeaderAndKeepsEveryRowInOrder) {
    error::Diagnostics diags;
    auto pages = paginate(root_of({long_table(500)}), small_page(), diags);
    EXPECT_TRUE(diags.empty());
    int expected_row = 0;
    for (const Page& page : pages) {
        ASSERT_EQ(page.body.size(), 1u);
        const Fragment& table = page.body[0];
        EXPECT_EQ(table.role, layout::Role::Table);
        ASSERT_GE(table.children.size(), 2u);
        EXPECT_EQ(table.children[0].row_group, RowGroup::Header) << "page " << page.number;
        EXPECT_EQ(table.children[0].y, 10);
        if (page.number > 1) {
            EXPECT_EQ(table.children[1].y, 20)
                << "the first row follows the header directly, page " << page.number;
        }
        for (size_t i = 1; i < table.children.size(); ++i) {
            const Fragment& row = table.children[i];
            EXPECT_EQ(row.id, static_cast<uint32_t>(1000 + expected_row));
            EXPECT_LE(row.y + row.height, 90);
            ++expected_row;
        }
    }
    EXPECT_EQ(expected_row, 500);
    EXPECT_EQ(dump_pages({pages[1]}),
              "page 2 side=1\n"
              "  body:\n"
              "    block #1 Table 10,10 80x80\n"
              "      block #2 TableRow 10,10 80x10 header-row\n"
              "        text #100000 10,10 80x10\n"
              "      block #1005 TableRow 10,20 80x10\n"
              "        block #13 TableCell 10,20 80x10\n"
              "          text #14 10,20 80x10\n"
              "      block #1006 TableRow 10,32 80x10\n"
              "        block #15 TableCell 10,32 80x10\n"
              "          text #16 10,32 80x10\n"
              "      block #1007 TableRow 10,44 80x10\n"
              "        block #17 TableCell 10,44 80x10\n"
              "          text #18 10,44 80x10\n"
              "      block #1008 TableRow 10,56 80x10\n"
              "        block #19 TableCell 10,56 80x10\n"
              "          text #20 10,56 80x10\n"
              "      block #1009 TableRow 10,68 80x10\n"
              "        block #21 TableCell 10,68 80x10\n"
              "          text #22 10,68 80x10\n"
              "      block #1010 TableRow 10,80 80x10\n"
              "        block #23 TableCell 10,80 80x10\n"
              "          text #24 10,80 80x10\n");
}

// Header rows that would be clipped at the foot of a page open the table on the next page.
TEST(Paginate, TableStartsWhereItsHeaderFits) {
    error::Diagnostics diags;
    Fragment table = long_table(8);
    table.translate(0, 75);
    auto pages = paginate(root_of({block(1, 0, 75), table}), small_page(), diags);
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(pages[0].body.size(), 1u);
    EXPECT_EQ(pages[1].body[0].children[0].row_group, RowGroup::Header);
    EXPECT_EQ(pages[1].body[0].children[0].y, 10);
    EXPECT_FALSE(pages[0].body_clip);
    EXPECT_TRUE(diags.empty());
}

// Inputs on which a walk that waits for a better page would never end.
TEST(Paginate, ImpossibleInputsStillMakeProgress) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Fragment orphan_cell = block(4, 30, 200, {paragraph(5, 30, 20, 10, 10, 2)}, layout::Role::TableCell);
    Fragment orphan_row = block(3, 30, 200, {orphan_cell}, layout::Role::TableRow);
    Fragment orphan_header = block(2, 0, 30, {text_run(1, 0, 30)}, layout::Role::TableRow);
    orphan_header.row_group = RowGroup::Header;
    Fragment orphan_table = block(9, 0, 230, {orphan_header, orphan_row}, layout::Role::Table);

    struct Case {
        std::string_view name;
        Fragment root;
        float body;
    };
    const Case cases[] = {
        {"header taller than the body", root_of({long_table(6, 100)}), 80},
        {"orphans larger than the lines below the header", root_of({orphan_table}), 80},
        {"zero body", root_of({paragraph(10, 0, 3, 10), block(20, 30, 5), long_table(3)}), 0},
        {"negative body", root_of({paragraph(10, 0, 3, 10), block(20, 30, 5), long_table(3)}), -40},
        {"body that is not a number", root_of({paragraph(10, 0, 3, 10), block(20, 30, 5), long_table(3)}),
         nan},
    };
    for (const Case& c : cases) {
        error::Diagnostics diags;
        auto pages = paginate(c.root, small_page(c.body), diags);
        std::string runs = runs_per_page(pages);
        // Every run of the document appears, and none but the header's twice.
        std::vector<const Fragment*> pending{&c.root};
        size_t expected_runs = 0;
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            if (f->content.is_text()) {
                ++expected_runs;
                EXPECT_NE(runs.find(std::to_string(f->id)), std::string::npos) << c.name << ": " << f->id;
            }
            for (const Fragment& child : f->children) pending.push_back(&child);
        }
        EXPECT_LE(pages.size(), expected_runs + 2) << c.name;
    }
}

// The markup reader allows 512 levels; every level of a split box keeps a shell on each page.
TEST(Paginate, DeeplyNestedSplitBoxes) {
    Fragment inner = paragraph(10000, 0, 30, 10);
    for (uint32_t level = 0; level < 600; ++level) inner = block(level + 1, 0, 300, {std::move(inner)});
    error::Diagnostics diags;
    auto pages = paginate(root_of({std::move(inner)}), small_page(), diags);
    ASSERT_EQ(pages.size(), 4u);
    const Fragment* f = &pages[3].body[0];
    int depth = 0;
    while (!f->children.empty() && !f->children[0].content.is_text()) {
        f = &f->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, 600);
    EXPECT_EQ(f->children.size(), 6u);
    EXPECT_TRUE(diags.empty());
}

// Fewer lines than the orphans count fit below the header on every page, the first included:
// each page takes what fits, and the first is not left holding only the header.
TEST(Paginate, OrphansBelowRepeatedHeaderDoNotLoop) {
    Fragment cell = block(4, 30, 200, {paragraph(10, 30, 20, 10, 10, 2)}, layout::Role::TableCell);
    Fragment row = block(3, 30, 200, {cell}, layout::Role::TableRow);
    Fragment header = block(2, 0, 30, {text_run(1, 0, 30)}, layout::Role::TableRow);
    header.row_group = RowGroup::Header;
    Fragment table = block(9, 0, 230, {header, row}, layout::Role::Table);
    error::Diagnostics diags;
    auto pages = paginate(root_of({table}), small_page(), diags);
    EXPECT_EQ(runs_per_page(pages),
              "1 11 12 13 14 15 | 1 16 17 18 19 20 | 1 21 22 23 24 25 | 1 26 27 28 29 30");
    EXPECT_TRUE(diags.empty());
}

// A table whose rows are taller than what the repeated header leaves: the rows go on below
// the header where a first line fits, and the header is left out where none would.
TEST(Paginate, TallRepeatedHeadersNeverClipRows) {
    struct Case {
        std::string_view name;
        float header;
        std::string runs;
    };
    const Case cases[] = {
        // 80 - 30 leaves room for a first line: every page repeats the header.
        {"header of 30", 30,
         "1 111 112 113 114 115 141 142 143 144 145 | 1 116 117 118 119 120 146 147 148 149 150"},
        // 80 - 75 leaves no room for a line of 10: continuation pages go without it.
        {"header of 75", 75,
         "1 | 111 112 113 114 115 116 117 118 141 142 143 144 145 146 147 148 | 119 120 149 150"},
    };
    for (const Case& c : cases) {
        Fragment header = block(2, 0, c.header, {text_run(1, 0, c.header)}, layout::Role::TableRow);
        header.row_group = RowGroup::Header;
        Fragment row = two_cell_row(100, c.header, 10, 10);
        Fragment table = block(9, 0, c.header + row.height, {header, row}, layout::Role::Table);
        error::Diagnostics diags;
        auto pages = paginate(root_of({table}), small_page(), diags);
        EXPECT_EQ(runs_per_page(pages), c.runs) << c.name;
        EXPECT_TRUE(diags.empty()) << c.name << dump_diagnostics(diags);
        for (const Page& page : pages) EXPECT_FALSE(page.body_clip) << c.name << " page " << page.number;
    }
}

// A row that fits on an empty page but not below the header rows repeated there would be split
// on the next page anyway: it is split where it starts, right below the header, rather than
// leaving a page that holds nothing but the header. A row that fits below the repeated header
// still moves there whole.
TEST(Paginate, RowSplitAnywayStartsBelowTheHeader) {
    struct Case {
        std::string_view name;
        float header;
        int lines;
        std::string runs;
    };
    const Case cases[] = {
        // 30 + 60 > 80: each row is split; the 1 is the header's run.
        {"rows taller than the header leaves", 30, 6,
         "1 111 112 113 114 141 142 143 144 | 1 115 116 145 146 211 212 213 241 242 243 | "
         "1 214 215 216 244 245 246 311 312 341 342 | 1 313 314 315 316 343 344 345 346"},
        // 30 + 40 <= 80: each row moves whole below the repeated header.
        {"rows that fit below the header", 30, 4,
         "1 111 112 113 114 141 142 143 144 | 1 211 212 213 214 241 242 243 244 | "
         "1 311 312 313 314 341 342 343 344"},
    };
    for (const Case& c : cases) {
        Fragment header = block(2, 0, c.header, {text_run(1, 0, c.header)}, layout::Role::TableRow);
        header.row_group = RowGroup::Header;
        std::vector<Fragment> rows{header};
        float y = c.header;
        for (uint32_t id : {100u, 200u, 300u}) {
            rows.push_back(two_cell_row(id, y, c.lines, c.lines));
            y += rows.back().height;
        }
        Fragment table = block(9, 0, y, rows, layout::Role::Table);
        error::Diagnostics diags;
        auto pages = paginate(root_of({table}), small_page(), diags);
        EXPECT_EQ(runs_per_page(pages), c.runs) << c.name;
        EXPECT_TRUE(diags.empty()) << c.name << dump_diagnostics(diags);
        for (const Page& page : pages) EXPECT_FALSE(page.body_clip) << c.name << " page " << page.number;
    }
}

// Far down a long flow the walker measures in double rather than float; trees whose places are
// exact in both (whole pixels, 2^20 px down) must be paged the same way at either depth.
TEST(Paginate, TreesFarDownALongFlowPageAsAtItsTop) {
    Fragment header = block(2, 0, 30, {text_run(1, 0, 30)}, layout::Role::TableRow);
    header.row_group = RowGroup::Header;
    Fragment marked = paragraph(10, 0, 10, 10, 5, 5);
    marked.children.push_back(marker(30, 0));
    struct Case {
        std::string_view name;
        std::vector<Fragment> children;
    };
    const Case cases[] = {
        {"paragraph split under orphans and widows", {block(1, 0, 70), paragraph(10, 70, 10, 10)}},
        {"paragraph with a marker", {marked, block(40, 100, 10)}},
        {"boxes side by side", {block(1, 0, 20), two_cell_row(100, 20, 10, 14)}},
        {"table with a repeated header", {long_table(40)}},
        {"header above a tall row",
         {block(9, 0, 230, {header, two_cell_row(100, 30, 20, 20)}, layout::Role::Table)}},
        {"childless box taller than the body", {block(1, 0, 30), block(2, 30, 100), block(3, 130, 10)}},
    };
    constexpr float far_down = 1048576;
    for (const Case& c : cases) {
        error::Diagnostics top_diags;
        const std::string at_top = run(root_of(c.children), small_page(), top_diags);
        Fragment moved = root_of(c.children);
        moved.translate(0, far_down);
        error::Diagnostics far_diags;
        EXPECT_EQ(run(moved, small_page(), far_diags), at_top) << c.name;
        EXPECT_EQ(dump_diagnostics(far_diags), dump_diagnostics(top_diags)) << c.name;
    }
}

}  // namespace
}  // namespace vellox::paginate
