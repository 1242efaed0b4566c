// Footnotes from markup to bands, through the real reader, styling and layout.

#include <gtest/gtest.h>

#include "endnotes/endnotes.h"
#include "page_dump.h"
#include "template/markup/markup.h"

namespace vellox::paginate {
namespace {

using testing::small_page;

struct Flow {
    std::vector<Page> pages;
    std::vector<Note> notes;
    error::Diagnostics diags;
};

Flow paginate_markup(std::string_view html, std::string_view css, const PageGeometry& g) {
    Flow flow;
    auto nodes = markup::parse(html);
    EXPECT_TRUE(nodes);
    std::vector<node::Node> doc = endnotes::expand_endnotes(std::move(*nodes));
    std::vector<FootnoteSrc> sources = collect_footnotes(doc);
    style::Cascade cascade = style::build_cascade(css, "", {});
    std::vector<style::StyledNode> styled = style::style_tree(doc, cascade);
    text::FontRegistry fonts = text::FontRegistry::create();
    layout::Fragment root = layout::layout(styled, fonts, flow.diags, g.content_width());
    flow.notes = flow_notes(cascade, fonts, sources, continuous_marks(sources), g, flow.diags);
    tag_markers(root, footnote_marker_sources(styled));
    flow.pages = paginate_with_footnotes(root, g, flow.notes, flow.diags);
    return flow;
}

size_t glyphs_of(const std::vector<layout::Fragment>& list) {
    size_t n = 0;
    for (const layout::Fragment* f : testing::text_runs(list)) n += f->content.as_text().glyphs.size();
    return n;
}

// A footnote under display: none makes no marker; the next marker must still print its own
// note, not the hidden one's.
TEST(FootnoteFlow, HiddenFootnoteDoesNotShiftLaterNotes) {
    Flow flow = paginate_markup(
        "<div class=hidden><t:footnote>hidden note text</t:footnote></div>"
        "<p>Body<t:footnote>abc</t:footnote></p>",
        ".hidden { display: none } p { margin: 0; font-size: 10px; line-height: 12px }", small_page(200));
    ASSERT_EQ(flow.notes.size(), 2u);
    ASSERT_EQ(flow.pages.size(), 1u);
    const std::vector<layout::Fragment>& band = flow.pages[0].footnotes;
    ASSERT_FALSE(band.empty());
    // The label "2 " and the text "abc", all on one line.
    EXPECT_EQ(glyphs_of(band), glyphs_of(flow.notes[1].lines));
    EXPECT_LT(glyphs_of(band), glyphs_of(flow.notes[0].lines));
    const auto runs = testing::text_runs(band);
    ASSERT_FALSE(runs.empty());
    for (const layout::Fragment* f : runs) EXPECT_EQ(f->y, runs.front()->y);
    EXPECT_TRUE(flow.diags.empty());
}

TEST(FootnoteFlow, LabelStaysOnTheLineOfItsNoteText) {
    Flow flow = paginate_markup("<p>a<t:footnote mark=\"*\"><b>bold</b> rest</t:footnote></p>",
                                "p { margin: 0; font-size: 10px; line-height: 12px }", small_page(200));
    ASSERT_EQ(flow.notes.size(), 1u);
    const Note& note = flow.notes[0];
    ASSERT_GE(note.lines.size(), 2u);
    EXPECT_EQ(note.height, note.lines[0].height) << "one line, counted once";
    for (const layout::Fragment& run : note.lines) EXPECT_EQ(run.y, note.lines[0].y);
}

// Lines with bold words are several runs sharing one rectangle: a split keeps each line whole.
TEST(FootnoteFlow, LinesWithSeveralRunsStayWholeAcrossPages) {
    std::string html = "<p>";
    for (int i = 0; i < 40; ++i) html += "word <b>bold</b> more ";
    html += "</p>";
    const PageGeometry g = small_page(60);
    auto nodes = markup::parse(html);
    ASSERT_TRUE(nodes);
    style::Cascade cascade = style::build_cascade("p { margin: 0 }", "", {});
    std::vector<style::StyledNode> styled = style::style_tree(*nodes, cascade);
    text::FontRegistry fonts = text::FontRegistry::create();
    error::Diagnostics diags;
    layout::Fragment root = layout::layout(styled, fonts, diags, g.content_width());
    std::vector<Page> pages = paginate(root, g, diags);
    ASSERT_GE(pages.size(), 3u);
    // The runs of the document, in order, are cut into one piece per page; every cut must fall
    // between two lines.
    const std::vector<layout::Fragment>& runs = root.children[0].children;
    size_t placed = 0;
    for (const Page& page : pages) {
        if (placed > 0 && placed < runs.size()) {
            EXPECT_NE(runs[placed].y, runs[placed - 1].y) << "page " << page.number << " starts mid-line";
        }
        std::vector<const layout::Fragment*> pending;
        for (const layout::Fragment& f : page.body) pending.push_back(&f);
        while (!pending.empty()) {
            const layout::Fragment* f = pending.back();
            pending.pop_back();
            if (f->content.is_text()) ++placed;
            for (const layout::Fragment& c : f->children) pending.push_back(&c);
        }
    }
    EXPECT_EQ(placed, runs.size());
    EXPECT_TRUE(diags.empty());
}

}  // namespace
}  // namespace vellox::paginate
