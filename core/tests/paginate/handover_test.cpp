// Pagination of a laid-out tree that the caller hands over: the pages take its fragments
// instead of copying them, and must come out exactly as the pages of the same tree borrowed.

#include <gtest/gtest.h>

#include "page_dump.h"
#include "template/markup/markup.h"

namespace vellox::paginate {
namespace {

using namespace vellox::paginate::testing;

// The page dump with everything a painter reads that it leaves out: every glyph, the text,
// the size and colour of runs, links, anchors and alternative texts.
void dump_detail(const Fragment& f, std::string& out) {
    out += std::to_string(f.id) + ":";
    if (f.xref.anchor) out += " anchor=" + *f.xref.anchor;
    if (f.xref.link) out += " link=" + *f.xref.link;
    if (f.alt) out += " alt=" + *f.alt;
    if (f.content.is_text()) {
        const auto& t = f.content.as_text();
        out += " size=" + num(t.size) + " color=" + std::to_string(t.color.r) + "," +
               std::to_string(t.color.g) + "," + std::to_string(t.color.b) + " text=\"" + t.text + "\"";
        for (const layout::PlacedGlyph& g : t.glyphs) {
            out += " " + std::to_string(g.glyph) + "@" + num(g.x) + "," + num(g.y) + "/" + std::to_string(g.cluster);
        }
    }
    if (f.content.is_image()) out += " image=" + f.content.as_image().src;
    out += "\n";
    for (const Fragment& c : f.children) dump_detail(c, out);
}

std::string dump_all(const std::vector<Page>& pages) {
    std::string out = dump_pages(pages);
    for (const Page& p : pages) {
        for (const auto* list : {&p.body, &p.footnotes}) {
            for (const Fragment& f : *list) dump_detail(f, out);
        }
    }
    return out;
}

struct Laid {
    layout::Fragment root;
    std::vector<Note> notes;
};

Laid lay_out(std::string_view html, std::string_view css, const PageGeometry& g) {
    auto nodes = markup::parse(html);
    EXPECT_TRUE(nodes);
    std::vector<FootnoteSrc> sources = collect_footnotes(*nodes);
    style::Cascade cascade = style::build_cascade(css, "", {});
    std::vector<style::StyledNode> styled = style::style_tree(*nodes, cascade);
    text::FontRegistry fonts = text::FontRegistry::create();
    error::Diagnostics diags;
    Laid laid{layout::layout(styled, fonts, diags, g.content_width()), {}};
    laid.notes = flow_notes(cascade, fonts, sources, continuous_marks(sources), g, diags);
    tag_markers(laid.root, footnote_marker_sources(styled));
    return laid;
}

std::string words(int n) {
    static constexpr const char* list[] = {"lorem", "ipsum", "dolor", "sit", "amet", "elit", "sed", "do"};
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + list[(i * 5 + 3) % 8];
    return out;
}

std::string table_rows(int n) {
    std::string out = "<table><thead><tr><th>Head one</th><th>Head <b>two</b></th></tr></thead><tbody>";
    for (int i = 0; i < n; ++i) out += "<tr><td>" + std::to_string(i) + "</td><td>" + words(i % 7 + 1) + "</td></tr>";
    return out + "</tbody></table>";
}

// Documents that take every way a fragment reaches a page: whole, split into lines, inside a
// box split over pages, as a header row repeated on every page of its table, in columns split
// side by side, beside footnotes, and after a forced break.
TEST(Handover, PagesAreTheSameAsFromABorrowedTree) {
    const std::string css =
        "p { margin: 0 0 6px 0; font-size: 10px; line-height: 12px } td, th { font-size: 9px }"
        ".row { display: flex } .row > div { width: 50% } .brk { break-before: page }"
        "a { color: #0000ff }";
    std::string flowing;
    for (int i = 0; i < 12; ++i) flowing += "<p>" + words(30 + i * 7) + "</p>";
    struct Case {
        std::string_view name;
        std::string html;
    } cases[] = {
        {"paragraphs", flowing},
        {"table with repeated header rows", "<p>" + words(20) + "</p>" + table_rows(60)},
        {"nested boxes", "<div><div><div>" + flowing + "</div></div></div>"},
        {"columns side by side", "<div class=row><div>" + flowing + "</div><div>" + words(300) + "</div></div>" +
                                     "<p>after</p>"},
        {"footnotes and links",
         "<p>" + words(80) + "<t:footnote>" + words(40) + "</t:footnote> <a href=\"#x\">link</a></p>" + flowing +
             "<p id=x>" + words(50) + "<t:footnote>" + words(12) + "</t:footnote></p>"},
        {"forced breaks", "<p>" + words(10) + "</p><p class=brk>" + words(10) + "</p>" + table_rows(5)},
    };
    const PageGeometry g = small_page(150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid laid = lay_out(c.html, css, g);
        error::Diagnostics borrowed_diags;
        const std::string borrowed = dump_all(paginate_with_footnotes(laid.root, g, laid.notes, borrowed_diags));
        error::Diagnostics handed_diags;
        std::vector<Page> pages = paginate_with_footnotes(std::move(laid.root), g, laid.notes, handed_diags);
        EXPECT_GE(pages.size(), 2u);
        EXPECT_EQ(dump_all(pages), borrowed);
        EXPECT_EQ(dump_diagnostics(handed_diags), dump_diagnostics(borrowed_diags));
        EXPECT_TRUE(laid.root.children.empty()) << "the tree was handed over";
    }
}

// Every page of a long table carries complete header rows, not the husk of rows moved to an
// earlier page, and the rows below them are each on exactly one page.
TEST(Handover, RepeatedHeaderRowsKeepTheirTextOnEveryPage) {
    error::Diagnostics diags;
    const PageGeometry g = small_page(120);
    Laid laid = lay_out(table_rows(80), "td, th { font-size: 9px }", g);
    std::vector<Page> pages = paginate_with_footnotes(std::move(laid.root), g, {}, diags);
    ASSERT_GE(pages.size(), 3u);
    std::string first_header;
    for (const Page& page : pages) {
        ASSERT_FALSE(page.body.empty());
        std::string header;
        std::vector<const Fragment*> pending{&page.body[0]};
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            if (f->row_group == layout::RowGroup::Header) {
                std::string rows;
                dump_detail(*f, rows);
                header += rows;
                continue;
            }
            for (const Fragment& c : f->children) pending.push_back(&c);
        }
        EXPECT_NE(header.find("text=\"Head \""), std::string::npos) << "page " << page.number;
        EXPECT_NE(header.find("text=\"two\""), std::string::npos) << "page " << page.number;
        if (first_header.empty()) first_header = header;
        // The same rows at the same place on every page.
        EXPECT_EQ(header, first_header) << "page " << page.number;
    }
}

}  // namespace
}  // namespace vellox::paginate
