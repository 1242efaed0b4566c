/*
 * Tests inline layout through two entry points: layout_paragraph on hand-built InlineRun lists,
 * inspecting lines, glyph runs and placed glyphs, and lay on styled element trees whose dump is
 * compared with golden text. In the test face every glyph advances 16 px at size 16, and dump
 * lists glyph positions as x,baseline within the line, the plain baseline being 12.8. Each case
 * also checks the diagnostics, which must stay empty or hold exactly the expected reports.
 */
#include "layout/inline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

// One golden case: intent labels failures, roots and width feed lay, and expected is the dump with
// glyph positions.
struct Golden {
    std::string_view intent;
    std::vector<N> roots;
    float width;
    std::string expected;
    // The report of text drawn past the run's right edge, when there is some.
    std::string past_edge = {};
};

// with_fallback goes to lay to make the fallback face available; without past_edge the layout must
// report nothing, otherwise exactly one PastPageEdge diagnostic with that message.
void check(const Golden& c, bool with_fallback = false) {
    Laid laid = lay(c.roots, c.width, with_fallback);
    EXPECT_EQ(dump(laid.root, {.glyphs = true}), c.expected) << c.intent;
    if (c.past_edge.empty()) {
        EXPECT_TRUE(laid.diags.empty()) << c.intent;
        return;
    }
    ASSERT_EQ(laid.diags.size(), 1u) << c.intent;
    EXPECT_EQ(laid.diags[0].kind, error::DiagnosticKind::PastPageEdge) << c.intent;
    EXPECT_EQ(laid.diags[0].message, c.past_edge) << c.intent;
}

// Every run is 16 px in the given face; the ids let tests that type several runs tell them apart.
InlineRun run_of(const text::FontFace& face, std::string text, uint32_t id = 1) {
    InlineRun run;
    run.text = std::move(text);
    run.face = &face;
    run.size = 16;
    run.id = id;
    return run;
}

TEST(InlineLayout, EmptyAndWhiteSpaceOnlyTextMakeNoLines) {
    const auto registry = test_registry();
    error::Diagnostics diags;
    // The third string mixes a space, line feed, tab and a UTF-8 no-break space, all of which must
    // count as white space here.
    for (std::string text : {"", " ", " \n\t\xC2\xA0 "}) {
        ParagraphLayout p =
            layout_paragraph({run_of(registry.user[0], text)}, registry, TextAlign::Left, diags, 100);
        EXPECT_TRUE(p.lines.empty()) << "'" << text << "'";
        // With no lines, the paragraph's width and height are both zero.
        EXPECT_EQ(p.width, 0);
        EXPECT_EQ(p.height, 0);
    }
    EXPECT_TRUE(diags.empty());
}

TEST(InlineLayout, WordsGapsAndLineBreaks) {
    // First case: glyphs at 0, 16, 48 and 64 show one 16 px gap at x 32 and nothing at the ends,
    // for a width of 80. Letter spacing of 2 px makes each advance 18: a at 0, b at 18, the gap
    // from 36, c at 54, width 72. The 96 px word bcdefg on a 50 px line overflows by 46.
    const Golden cases[] = {
        {"several white-space characters make one gap; none at the ends",
         {el("p", "", {txt("  ab  \n cd ")})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Paragraph 0,0 200x16\n"
         "    text #2 0,0 80x16 face=Test/400 size=16 glyphs=4 [0,12.8 16,12.8 48,12.8 64,12.8]\n"},
        {"a word exactly filling the line still fits",
         {el("p", "", {txt("ab cd")})},
         80,
         "block #0 Div 0,0 80x16\n"
         "  block #1 Paragraph 0,0 80x16\n"
         "    text #2 0,0 80x16 face=Test/400 size=16 glyphs=4 [0,12.8 16,12.8 48,12.8 64,12.8]\n"},
        {"a word wider than the line stands alone; the next starts a new line",
         {el("p", "", {txt("a bcdefg h")})},
         50,
         "block #0 Div 0,0 50x48\n"
         "  block #1 Paragraph 0,0 50x48\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1 [0,12.8]\n"
         "    text #2 0,16 96x16 face=Test/400 size=16 glyphs=6 [0,12.8 16,12.8 32,12.8 48,12.8 64,12.8 "
         "80,12.8]\n"
         "    text #2 0,32 16x16 face=Test/400 size=16 glyphs=1 [0,12.8]\n",
         "\"bcdefg\" runs 46 px past the right edge of the page body"},
        {"letter spacing follows every glyph, the last included, and widens the gap",
         {el("p", "letter-spacing: 2px", {txt("ab c")})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Paragraph 0,0 200x16\n"
         "    text #2 0,0 72x16 face=Test/400 size=16 glyphs=3 [0,12.8 18,12.8 54,12.8]\n"},
        {"adjacent texts of one style stay separate runs",
         {el("p", "", {txt("ab"), txt("cd")})},
         200,
         "block #0 Div 0,0 200x16\n"
         "  block #1 Paragraph 0,0 200x16\n"
         "    text #2 0,0 64x16 face=Test/400 size=16 glyphs=2 [0,12.8 16,12.8]\n"
         "    text #3 0,0 64x16 face=Test/400 size=16 glyphs=2 [32,12.8 48,12.8]\n"},
    };
    // check compares each dump and requires the diagnostics that the case names, or none.
    for (const Golden& c : cases) check(c);
}

// Each glyph says which characters it stands for, and the gap between two words of a line
// holds the space glyph of the gap's run (blank, but there for whoever reads the text back).
TEST(InlineLayout, GlyphsCarryTheirSourceTextAndWordSpacesArePainted) {
    const auto registry = test_registry();
    const text::FontFace& face = registry.user[0];
    // value_or(0) turns a face without a space glyph into 0, which the assert rejects, so later
    // comparisons against space refer to a real glyph.
    const uint16_t space = face.glyph_index(U' ').value_or(0);
    ASSERT_NE(space, 0);
    struct Case {
        std::string_view intent;
        std::vector<InlineRun> runs;
        float width;
        std::vector<std::string> line_texts;  // per line, the text of each glyph run
    };
    // In the last case each space stays in the run it was typed in: " cd" and "ef " keep theirs,
    // so the four runs join as "ab| cd|ef |gh".
    const Case cases[] = {
        {"white space collapses to one space between words", {run_of(face, "  ab \n\t cd  ")}, 500, {"ab cd"}},
        {"no space where the line breaks", {run_of(face, "ab cd")}, 40, {"ab", "cd"}},
        {"the space goes with the run it was typed in",
         {run_of(face, "ab", 1), run_of(face, " cd", 2), run_of(face, "ef ", 3), run_of(face, "gh", 4)},
         500,
         {"ab| cd|ef |gh"}},
    };
    for (const Case& c : cases) {
        error::Diagnostics diags;
        const ParagraphLayout p = layout_paragraph(c.runs, registry, TextAlign::Left, diags, c.width);
        std::vector<std::string> lines;
        for (const LineBox& line : p.lines) {
            std::string joined;
            for (const GlyphRun& run : line.runs) {
                if (!joined.empty()) joined += "|";
                joined += run.text;
                // One glyph per character in the test face: the clusters count up the run's text.
                ASSERT_EQ(run.glyphs.size(), run.text.size()) << c.intent;
                for (size_t i = 0; i < run.glyphs.size(); ++i) {
                    EXPECT_EQ(run.glyphs[i].cluster, i) << c.intent;
                    // Every position holding ' ' in the run's text must use the space glyph, and
                    // no other position may.
                    EXPECT_EQ(run.glyphs[i].glyph == space, run.text[i] == ' ') << c.intent << " glyph " << i;
                }
            }
            lines.push_back(joined);
        }
        EXPECT_EQ(lines, c.line_texts) << c.intent;
    }
}

TEST(InlineLayout, RightToLeftRunsArePlacedRightToLeftInLogicalOrderRuns) {
    // Uses the platform's font registry, not the test one, because the selected serif face (weight
    // 400, not italic) must cover Hebrew, which the next assert checks.
    const text::FontRegistry registry = text::FontRegistry::create();
    const std::vector<std::string> families = {"Liberation Serif"};
    const text::FontFace* serif = registry.select(families, 400, false);
    ASSERT_NE(serif, nullptr);
    ASSERT_TRUE(serif->glyph_index(U'\u05D0').has_value());
    const text::FontFace arabic = arabic_face();
    // Arabic-Indic digits and their separators used to be shaped in the direction guessed from
    // their script, right to left, so every number came out reversed.
    const std::string raqm = "\u0631\u0642\u0645";  // "number"
    const std::string one_two_three = "\u0661\u0662\u0663";
    const std::string grouped = "\u0661\u066C\u0662\u0663\u0664\u066B\u0665";  // 1,234.5
    const std::string persian = "\u06F1\u06F2\u06F3";
    struct Case {
        std::string_view intent;
        const text::FontFace* face;
        std::string text;
        std::vector<std::string> logical;  // run texts as written
        std::vector<std::string> visual;   // run texts left to right
        std::vector<std::string> rtl;      // the runs whose first character is drawn rightmost
    };
    // In the Hebrew case, spaces become runs of their own and the right-to-left words trade places
    // visually, while the digit run 12 keeps left-to-right order between them.
    const Case cases[] = {
        {"left-to-right text keeps one run", serif, "ab cd", {"ab cd"}, {"ab cd"}, {}},
        {"Hebrew words read from the right, digits inside from the left, Latin around them",
         serif,
         "ab \u05D0\u05D1 \u05D2\u05D3 12 \u05D4\u05D5 cd",
         {"ab", " ", "\u05D0\u05D1", " ", "\u05D2\u05D3", " ", "12", " ", "\u05D4\u05D5", " ", "cd"},
         {"ab", " ", "\u05D4\u05D5", " ", "12", " ", "\u05D2\u05D3", " ", "\u05D0\u05D1", " ", "cd"},
         {"\u05D0\u05D1", "\u05D2\u05D3", "\u05D4\u05D5"}},
        {"digits after Latin stay with it",
         serif,
         "ab 12 \u05D0\u05D1",
         {"ab", " ", "12", " ", "\u05D0\u05D1"},
         {"ab", " ", "12", " ", "\u05D0\u05D1"},
         {"\u05D0\u05D1"}},
        {"a separator between digits joins them",
         serif,
         "\u05D0 3.5 \u05D1",
         {"\u05D0", " ", "3.5", " ", "\u05D1"},
         {"\u05D1", " ", "3.5", " ", "\u05D0"},
         {}},
        {"Arabic-Indic digits alone read left to right",
         &arabic,
         one_two_three,
         {one_two_three},
         {one_two_three},
         {}},
        {"Persian digits alone read left to right", &arabic, persian, {persian}, {persian}, {}},
        {"Arabic separators stay inside their number", &arabic, grouped, {grouped}, {grouped}, {}},
        {"a number after an Arabic word stands left of it, read left to right",
         &arabic,
         raqm + " " + one_two_three,
         {raqm, " ", one_two_three},
         {one_two_three, " ", raqm},
         {raqm}},
        {"a grouped number between Arabic words",
         &arabic,
         raqm + " " + grouped + " " + raqm,
         {raqm, " ", grouped, " ", raqm},
         {raqm, " ", grouped, " ", raqm},
         {raqm}},
    };
    for (const Case& c : cases) {
        error::Diagnostics diags;
        const ParagraphLayout p =
            layout_paragraph({run_of(*c.face, c.text)}, registry, TextAlign::Left, diags, 2000);
        EXPECT_TRUE(diags.empty()) << c.intent;
        ASSERT_EQ(p.lines.size(), 1u) << c.intent;
        const LineBox& line = p.lines[0];
        std::vector<std::string> logical;
        std::vector<std::pair<float, std::string>> by_x;
        float right = 0;
        for (const GlyphRun& run : line.runs) {
            logical.push_back(run.text);
            // A run's left edge is its smallest glyph x, because a right-to-left run does not
            // start at its first stored glyph.
            float left = run.glyphs.front().x;
            for (const PlacedGlyph& g : run.glyphs) left = std::min(left, g.x);
            by_x.emplace_back(left, run.text);
            // Direction is read from clusters, so it needs two glyphs: the first stored glyph
            // having a larger cluster than the last must mean the run is one listed in rtl.
            if (run.glyphs.size() > 1) {
                const bool rtl = std::find(c.rtl.begin(), c.rtl.end(), run.text) != c.rtl.end();
                EXPECT_EQ(run.glyphs.front().cluster > run.glyphs.back().cluster, rtl)
                    << c.intent << ": " << run.text;
            }
            // right tracks the largest glyph x seen, which must stay within the line's width.
            right = std::max(right, run.glyphs.back().x);
        }
        // Sorting the runs by left edge gives their visual order, left to right.
        std::sort(by_x.begin(), by_x.end());
        std::vector<std::string> visual;
        for (const auto& [x, text] : by_x) visual.push_back(text);
        EXPECT_EQ(logical, c.logical) << c.intent;
        EXPECT_EQ(visual, c.visual) << c.intent;
        EXPECT_LE(right, line.width) << c.intent;
    }
}

// Only where asked (table cells narrower than their longest word) is a word wider than its
// line cut, between glyphs, into pieces that each fit; the test font's glyphs are 16 px wide.
// A line that wraps at white space says so on its last run ("+" here), so that tagged output can
// write the space no glyph shows; a forced break, a cut word or the paragraph's end is no such
// place.
TEST(InlineLayout, LinesWrappedAtWhiteSpaceMarkTheirLastRun) {
    const auto registry = test_registry();
    const text::FontFace& face = registry.user[0];
    // An empty run marked is_break forces a line break; id 2 places it between its neighbours.
    InlineRun br = run_of(face, "", 2);
    br.is_break = true;
    struct Case {
        std::string_view intent;
        std::vector<InlineRun> runs;
        float width;
        bool cut;
        std::vector<std::string> lines;  // per line, its runs' texts
    };
    // At width 40 two glyphs fit (32 px) and a third would not, so "ab cd ef " breaks after each
    // word. In the third case "ab " plus "cd" take 80 of 96 px, so only "cd" gets the mark. The
    // cut word "abcdefgh" at 64 px splits into four-glyph pieces, and only the piece followed by
    // white space is marked.
    const Case cases[] = {
        {"each wrapped line, not the last", {run_of(face, "ab cd ef ")}, 40, false, {"ab+", "cd+", "ef"}},
        {"the space typed in the next run", {run_of(face, "ab", 1), run_of(face, " cd", 2)}, 40, false, {"ab+", "cd"}},
        {"only the last run of a line", {run_of(face, "ab ", 1), run_of(face, "cd ef", 2)}, 96, false,
         {"ab |cd+", "ef"}},
        {"a forced break", {run_of(face, "ab ", 1), br, run_of(face, "cd", 3)}, 500, false, {"ab", "cd"}},
        {"a word cut into pieces", {run_of(face, "ab abcdefgh cd")}, 64, true, {"ab+", "abcd", "efgh+", "cd"}},
    };
    for (const Case& c : cases) {
        error::Diagnostics diags;
        // The final argument asks for overlong words to be cut.
        const ParagraphLayout p = layout_paragraph(c.runs, registry, TextAlign::Left, diags, c.width, c.cut);
        std::vector<std::string> lines;
        for (const LineBox& line : p.lines) {
            std::string joined;
            for (const GlyphRun& run : line.runs) {
                if (!joined.empty()) joined += "|";
                // "+" stands for breaks_at_space, set on a line's last run when the line wraps at
                // white space.
                joined += run.text + (run.breaks_at_space ? "+" : "");
            }
            lines.push_back(joined);
        }
        EXPECT_EQ(lines, c.lines) << c.intent;
    }
}

TEST(InlineLayout, WordsWiderThanTheLineAreCutOnlyWhenAsked) {
    struct Case {
        std::string_view intent;
        std::string text;
        float width;
        bool cut;
        std::vector<std::string> lines;
    };
    // At 48 px three glyphs fit, so cutting "abcdefg" gives abc, def, g; at 10 px even one glyph
    // overflows, yet each line still takes one.
    const Case cases[] = {
        {"a long word stands alone when not asked", "abcdefg", 48, false, {"abcdefg"}},
        {"a long word is cut into lines of three", "abcdefg", 48, true, {"abc", "def", "g"}},
        {"words around it keep their own lines", "ab abcdefgh cd", 64, true, {"ab", "abcd", "efgh", "cd"}},
        {"a word that fits exactly is not cut", "abcd ef", 64, true, {"abcd", "ef"}},
        {"a line narrower than a glyph holds one glyph", "abc", 10, true, {"a", "b", "c"}},
    };
    const auto registry = test_registry();
    for (const Case& c : cases) {
        error::Diagnostics diags;
        const ParagraphLayout p = layout_paragraph({run_of(registry.user[0], c.text)}, registry, TextAlign::Left,
                                                   diags, c.width, c.cut);
        std::vector<std::string> lines;
        for (const LineBox& line : p.lines) {
            std::string text;
            for (const GlyphRun& run : line.runs) text += run.text;
            lines.push_back(text);
            if (c.cut) {
                // Pieces are measured by their glyphs' advances, to float rounding.
                EXPECT_LE(line.width, std::max(c.width, 16.0f) + 0.01f) << c.intent;
            }
        }
        EXPECT_EQ(lines, c.lines) << c.intent;
    }
}

TEST(InlineLayout, Alignment) {
    // Right alignment starts the 32 px text at 100 - 32 = 68; centring starts it at (100 - 32) / 2
    // = 34. Justify leaves the gaps of "ab cd" at 16 px on a 90 px line. The 128 px overlong line
    // stays at 0 and reports 28 px of overflow.
    const Golden cases[] = {
        {"right",
         {el("p", "text-align: right", {txt("ab")})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=2 [68,12.8 84,12.8]\n"},
        {"center",
         {el("p", "text-align: center", {txt("ab")})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=2 [34,12.8 50,12.8]\n"},
        {"justify places lines like left",
         {el("p", "text-align: justify", {txt("ab cd ef")})},
         90,
         "block #0 Div 0,0 90x32\n"
         "  block #1 Paragraph 0,0 90x32\n"
         "    text #2 0,0 80x16 face=Test/400 size=16 glyphs=4 [0,12.8 16,12.8 48,12.8 64,12.8]\n"
         "    text #2 0,16 32x16 face=Test/400 size=16 glyphs=2 [0,12.8 16,12.8]\n"},
        {"an overlong line is not moved left",
         {el("p", "text-align: center", {txt("abcdefgh")})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 128x16 face=Test/400 size=16 glyphs=8 [0,12.8 16,12.8 32,12.8 48,12.8 64,12.8 "
         "80,12.8 96,12.8 "
         "112,12.8]\n",
         "\"abcdefgh\" runs 28 px past the right edge of the page body"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(InlineLayout, LineHeightsAndVerticalAlignment) {
    const Golden cases[] = {
        {"super raises by 0.33 em and makes the line taller",
         {el("p", "", {txt("a"), el("sup", "display: inline; vertical-align: super", {txt("b")})})},
         100,
         "block #0 Div 0,0 100x21.28\n"
         "  block #1 Paragraph 0,0 100x21.28\n"
         "    text #2 0,0 32x21.28 face=Test/400 size=16 glyphs=1 [0,18.08]\n"
         "    text #3 0,0 32x21.28 face=Test/400 size=16 glyphs=1 [16,12.8]\n"},
        {"sub lowers by 0.2 em",
         {el("p", "", {txt("a"), el("sub", "display: inline; vertical-align: sub", {txt("b")})})},
         100,
         "block #0 Div 0,0 100x19.2\n"
         "  block #1 Paragraph 0,0 100x19.2\n"
         "    text #2 0,0 32x19.2 face=Test/400 size=16 glyphs=1 [0,12.8]\n"
         "    text #3 0,0 32x19.2 face=Test/400 size=16 glyphs=1 [16,16]\n"},
        {"middle acts like baseline",
         {el("p", "", {txt("a"), el("span", "display: inline; vertical-align: middle", {txt("b")})})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=1 [0,12.8]\n"
         "    text #3 0,0 32x16 face=Test/400 size=16 glyphs=1 [16,12.8]\n"},
        {"a taller explicit line height splits the extra space",
         {el("p", "line-height: 2", {txt("a")})},
         100,
         "block #0 Div 0,0 100x32\n"
         "  block #1 Paragraph 0,0 100x32\n"
         "    text #2 0,0 16x32 face=Test/400 size=16 glyphs=1 [0,20.8]\n"},
        {"a smaller one never makes the line lower than the font",
         {el("p", "line-height: 4px", {txt("a")})},
         100,
         "block #0 Div 0,0 100x16\n"
         "  block #1 Paragraph 0,0 100x16\n"
         "    text #2 0,0 16x16 face=Test/400 size=16 glyphs=1 [0,12.8]\n"},
    };
    for (const Golden& c : cases) check(c);
}

TEST(InlineLayout, FallbackFacesGiveTheirOwnRuns) {
    // "Test" lacks U+00E9; "Fallback" has only it.
    const Golden c{"a word partly in a fallback face",
                   {el("p", "font-family: Test", {txt("caf\xC3\xA9s ok")})},
                   200,
                   "block #0 Div 0,0 200x16\n"
                   "  block #1 Paragraph 0,0 200x16\n"
                   "    text #2 0,0 128x16 face=Test/400 size=16 glyphs=3 [0,12.8 16,12.8 32,12.8]\n"
                   "    text #2 0,0 128x16 face=Fallback/400 size=16 glyphs=1 [48,12.8]\n"
                   "    text #2 0,0 128x16 face=Test/400 size=16 glyphs=3 [64,12.8 96,12.8 112,12.8]\n"};
    // Passing true lets the é fall back: it is drawn in the fallback face at x 48, splitting the
    // word into three runs that share the 128 px line.
    check(c, true);
}

// Issue #6: white space is never drawn, so a face that lacks it is no loss; every other
// missing character is reported once per run.
TEST(InlineLayout, MissingGlyphDiagnostics) {
    struct Case {
        std::string_view intent;
        std::vector<N> roots;
        size_t reports;
    };
    const Case cases[] = {
        {"line feeds, tabs and no-break spaces report nothing",
         {el("p", "",
             {txt("one\ntwo\tthree\xC2\xA0"
                  "four\r\n")})},
         0},
        {"a missing character reports once per run", {el("p", "", {txt("\xE2\x82\xAC \xE2\x82\xAC")})}, 1},
        {"each run reports",
         {el("p", "", {txt("\xE2\x82\xAC"), el("b", "display: inline", {txt("\xE2\x82\xAC")})})},
         2},
    };
    for (const Case& c : cases) {
        // No fallback face here, so the character is missing from every face lay uses.
        Laid laid = lay(c.roots, 200);
        ASSERT_EQ(laid.diags.size(), c.reports) << c.intent;
        for (const error::Diagnostic& d : laid.diags) {
            EXPECT_EQ(d.kind, error::DiagnosticKind::NotdefGlyph);
            EXPECT_EQ(d.message, "glyph missing from all fonts");
            // Each report carries an empty span.
            EXPECT_EQ(d.span, error::Span{});
        }
    }
}

TEST(InlineLayout, RegistryWithoutFacesDropsTheText) {
    const text::FontRegistry empty;
    error::Diagnostics diags;
    // With no faces in the registry the text is dropped: the paragraph keeps a height of 0 and
    // nothing is reported.
    const Fragment root = layout(styled({el("p", "", {txt("x")})}), empty, diags, 100);
    EXPECT_EQ(dump(root), "block #0 Div 0,0 100x0\n  block #1 Paragraph 0,0 100x0\n");
    EXPECT_TRUE(diags.empty());
}

}  // namespace
}  // namespace vellox::layout
