// Footnote sources, labels, marker binding, bands and the reservation loop.

#include <gtest/gtest.h>

#include "page_dump.h"
#include "paginate/footnote_band.h"

namespace vellox::paginate {
namespace {

using namespace vellox::paginate::testing;
using node::Attr;
using node::Element;
using node::Node;
using node::Tag;
using node::TKind;

// Shorthands for building node trees: `html` elements carry no attributes, and footnotes take
// optional attributes.
Node text(std::string t) {
    return Node::text(std::move(t));
}
Node html(std::string name, std::vector<Node> children) {
    return Node::element(Element{Tag::html(std::move(name)), {}, std::move(children)});
}
Node footnote(std::vector<Node> children, std::vector<Attr> attrs = {}) {
    return Node::element(Element{Tag::special(TKind::Footnote), std::move(attrs), std::move(children)});
}

// The walk is in document order. The footnote nested in the first one is no source, and its
// children are flattened into the outer body. Of the two "mark" attributes the first wins. An
// empty mark stays "", distinct from a missing one (nullopt).
TEST(FootnoteSources, CollectedInDocumentOrderWithTheirMarks) {
    std::vector<Node> doc = {
        html("p", {text("a"),
                   footnote({text("one"), footnote({text("nested")})}, {{"mark", "*"}, {"mark", "x"}})}),
        footnote({text("two")}, {{"mark", ""}}),
        html("div", {footnote({html("b", {text("three")})})}),
    };
    std::vector<FootnoteSrc> sources = collect_footnotes(doc);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].mark, "*");
    // The nested note is no note of its own; its text stays in the outer one.
    EXPECT_EQ(sources[0].body, (std::vector<Node>{text("one"), text("nested")}));
    EXPECT_EQ(sources[1].mark, "");
    EXPECT_EQ(sources[2].mark, std::nullopt);
    EXPECT_EQ(sources[2].body[0], html("b", {text("three")}));
}

// Footnotes without the attribute are skipped. The first one that has it decides, and only the
// exact value "page" turns the reset on. A footnote inside a footnote's text still counts as a
// carrier.
TEST(FootnoteSources, ResetModeIsDecidedByTheFirstFootnoteCarryingTheAttribute) {
    struct Case {
        std::string_view name;
        std::vector<Node> doc;
        bool expected;
    };
    const Case cases[] = {
        {"no footnotes", {html("p", {text("x")})}, false},
        {"page", {footnote({}, {{"footnote-reset", "page"}})}, true},
        {"capital Page", {footnote({}, {{"footnote-reset", "Page"}})}, false},
        {"a later footnote decides",
         {footnote({}), html("p", {footnote({}, {{"footnote-reset", "page"}})})},
         true},
        {"the first carrier wins",
         {footnote({}, {{"footnote-reset", "none"}}), footnote({}, {{"footnote-reset", "page"}})},
         false},
        {"inside a footnote's text", {footnote({footnote({}, {{"footnote-reset", "page"}})})}, true},
    };
    // The case name is streamed so a failure shows which case broke.
    for (const Case& c : cases) EXPECT_EQ(reset_mode(c.doc), c.expected) << c.name;
}

// Unmarked sources are numbered 1, 2, … and marked ones keep their mark without using a number:
// {"1", "*", "2"}.
TEST(FootnoteLabels, ContinuousAndPerPage) {
    std::vector<FootnoteSrc> sources(5);
    sources[1].mark = "*";
    EXPECT_EQ(continuous_marks(std::span(sources).first(3)), (std::vector<std::string>{"1", "*", "2"}));

    // Page 1 holds notes 0, 1 and 2, page 2 notes 3 and 4; note 1 is marked.
    auto marked = [](uint32_t id, std::vector<size_t> refs) {
        Fragment f = marker(id, 0);
        f.footnote_refs = std::move(refs);
        return f;
    };
    // Markers are found inside blocks as well as at the top level. Numbering restarts on each
    // page: page 1 gives 1, *, 2, and page 2 gives 1, 2.
    std::vector<Page> pages(2);
    pages[0].body.push_back(block(1, 0, 10, {marked(2, {0}), marked(3, {1})}));
    pages[0].body.push_back(marked(4, {2}));
    pages[1].body.push_back(marked(5, {3, 4}));
    EXPECT_EQ(page_reset_marks(sources, pages), (std::vector<std::string>{"1", "*", "2", "1", "2"}));
    // With no markers on page 2, notes 3 and 4 are referenced on no page and get empty labels.
    pages[1].body.clear();
    EXPECT_EQ(page_reset_marks(sources, pages), (std::vector<std::string>{"1", "*", "2", "", ""}));
}

// The label and a space come first as their own text node, then the body, all in one `p` of class
// "footnote".
TEST(FootnoteLabels, NoteNodesPutTheLabelInFront) {
    std::vector<Node> nodes = note_nodes("7", {text("see "), html("i", {text("there")})});
    Element expected{
        Tag::html("p"), {Attr{"class", "footnote"}}, {text("7 "), text("see "), html("i", {text("there")})}};
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0], Node::element(expected));
}

// Builds a styled element; `StyledElement` takes attributes, children, tag and style in that
// order.
style::StyledNode styled(Tag tag, std::vector<style::StyledNode> children, style::ComputedStyle style = {},
                         std::vector<Attr> attrs = {}) {
    return style::StyledNode::element(
        style::StyledElement{std::move(attrs), std::move(children), std::move(tag), std::move(style)});
}
style::StyledNode styled_note() {
    return styled(Tag::special(TKind::Footnote), {style::StyledNode::text("n")});
}

// A footnote that makes no marker must not hand its note to the next marker.
TEST(FootnoteMarkers, EachMarkerIsBoundToItsOwnSource) {
    const style::ComputedStyle hidden{{"display", " none "}};
    const style::ComputedStyle flex{{"display", "flex"}};
    // Sources are counted over every footnote in order, 0 to 6. The one nested in 6 is text, not a
    // source. The display value " none " hides despite its spaces. Per the expected list, only
    // sources 1 and 2 make no marker.
    std::vector<style::StyledNode> doc = {
        styled(Tag::html("p"), {styled_note()}),                            // 0: marker
        styled(Tag::html("div"), {styled_note()}, hidden),                  // 1: hidden
        styled(Tag::special(TKind::RunningHeader), {styled_note()}),        // 2: not laid out
        styled(Tag::html("a"), {styled_note()}, hidden, {{"href", "#x"}}),  // 3: link box
        styled(Tag::html("div"), {styled(Tag::special(TKind::Footnote), {}, hidden)},
               flex),                                     // 4: box of its own
        styled(Tag::html("div"), {styled_note()}, flex),  // 5: flex item box
        styled(Tag::html("p"),
               {styled(Tag::special(TKind::Footnote), {styled_note()})}),  // 6 (7 inside is text)
    };
    std::vector<size_t> sources = footnote_marker_sources(doc);
    EXPECT_EQ(sources, (std::vector<size_t>{0, 3, 4, 5, 6}));

    // Six markers but five sources. `tag_markers` hands the sources out in document order, going
    // into blocks, so the sixth marker gets no refs.
    Fragment root = root_of({block(1, 0, 10, {marker(2, 0)}), marker(3, 10),
                             block(4, 10, 10, {marker(5, 10)}), marker(6, 20), marker(7, 20), marker(8, 20)});
    tag_markers(root, sources);
    EXPECT_EQ(root.children[0].children[0].footnote_refs, (std::vector<size_t>{0}));
    EXPECT_EQ(root.children[1].footnote_refs, (std::vector<size_t>{3}));
    EXPECT_EQ(root.children[2].children[0].footnote_refs, (std::vector<size_t>{4}));
    EXPECT_EQ(root.children[3].footnote_refs, (std::vector<size_t>{5}));
    EXPECT_EQ(root.children[4].footnote_refs, (std::vector<size_t>{6}));
    EXPECT_TRUE(root.children[5].footnote_refs.empty());
}

// A note laid out as `lines` lines of height `h`; the first line holds a label run and a text run.
Note note_of(size_t id, int lines, float h) {
    std::vector<Fragment> runs = {text_run(100, 0, h, 0, 10), text_run(101, 0, h, 10, 70)};
    for (int i = 1; i < lines; ++i) runs.push_back(text_run(static_cast<uint32_t>(101 + i), h * i, h));
    Fragment p = block(99, 0, h * lines, runs, layout::Role::Paragraph);
    p.content.value = layout::FragmentContent::Block{{}, layout::Rgba8{1, 2, 3, 255}};
    return Note::from_root(id, root_of({p}));
}

Fragment with_refs(Fragment f, std::vector<size_t> refs) {
    f.footnote_refs = std::move(refs);
    return f;
}

// Two lines of 10 give three runs but a height of 20, because the label and text share a line. In
// the dump the separator stands 5 above the note, and the marker's note ends up in the band of the
// page holding the marker.
TEST(FootnoteBands, NoteLinesCountOnceAndTheLabelStaysOnItsLine) {
    Note note = note_of(0, 2, 10);
    EXPECT_EQ(note.lines.size(), 3u);
    EXPECT_EQ(note.height, 20);
    PageGeometry g = small_page();
    Fragment root = root_of({block(1, 0, 10, {marker(2, 0)}), block(3, 10, 10)});
    tag_markers(root, std::vector<size_t>{0});
    std::vector<Note> notes{note};
    error::Diagnostics diags;
    EXPECT_EQ(dump_pages(paginate_with_footnotes(root, g, notes, diags)),
              "page 1 side=0\n"
              "  body:\n"
              "    block #1 Div 10,10 80x10\n"
              "      special #2 10,10 0x0 refs=0\n"
              "    block #3 Div 10,20 80x10\n"
              "  footnotes:\n"
              "    block #0 10,65 1x1 bg\n"
              "    block #0 Note 10,70 80x20\n"
              "      block #0 Paragraph 10,70 80x20\n"
              "        text #100 10,70 10x10\n"
              "        text #101 10,70 70x10\n"
              "        text #102 10,80 80x10\n");
    EXPECT_TRUE(diags.empty());
}

// The bands of two pages for a note of four lines of 10 when the first page has room for two.
std::string dump_split_note(const Note& note) {
    std::vector<FootnoteBand> bands = assemble({{&note}, {}}, std::vector<float>{29, 80}, 80);
    if (bands.size() != 2) return "bands: " + std::to_string(bands.size());
    return dump_list("band 1", bands[0].fragments, std::nullopt) +
           dump_list("band 2", bands[1].fragments, std::nullopt);
}

// A link in a note reaches the page with its line: the stretch of a link in running text
// keeps its place along the line, and a link laid out as a box becomes one stretch per line,
// so a note split over two pages keeps its links on both.
TEST(FootnoteBands, LinksInNotesGoToThePageWithTheirLines) {
    Fragment span = block(110, 0, 10);
    span.role = layout::Role::None;
    span.x = 25, span.width = 30;
    span.xref.link = "a";
    Fragment boxed =
        block(120, 20, 20, {text_run(102, 20, 10, 5, 70), text_run(103, 30, 10, 5, 70)}, layout::Role::Span);
    boxed.x = 5, boxed.width = 40;
    boxed.xref.link = "b";
    // The empty box of a linked image stands on no line of text and adds none.
    Fragment image_box = block(130, 40, 8);
    image_box.xref.link = "c";
    Fragment p =
        block(99, 0, 48, {text_run(100, 0, 10, 5, 70), span, text_run(101, 10, 10, 5, 70), boxed, image_box},
              layout::Role::Paragraph);
    std::vector<Note> notes{Note::from_root(0, root_of({p}))};
    EXPECT_EQ(notes[0].height, 40) << "a link's stretch adds no line";
    EXPECT_EQ(notes[0].lines.size(), 7u);

    EXPECT_EQ(dump_split_note(notes[0]),
              "  band 1:\n"
              "    block #0 0,4 1x1 bg\n"
              "    block #0 Note 0,9 70x20\n"
              "      block #0 Paragraph 0,9 70x20\n"
              "        text #100 0,9 70x10\n"
              "        block #110 20,9 30x10 link=a\n"
              "        text #101 0,19 70x10\n"
              "  band 2:\n"
              "    block #0 0,4 1x1 bg\n"
              "    block #0 Note 0,9 70x20\n"
              "      block #0 Paragraph 0,9 70x20\n"
              "        text #102 0,9 70x10\n"
              "        block #120 0,9 40x10 link=b\n"
              "        text #103 0,19 70x10\n"
              "        block #120 0,19 40x10 link=b\n");
}

// An anchor in a note is a destination: it reaches the page of the line at the top of its
// paragraph, where layout puts it, and stands there in the band; one below every line still
// reaches the page after the note's last line.
TEST(FootnoteBands, AnchorsInNotesGoToThePageOfTheirLines) {
    // Builds an anchor: a marker turned into an Anchor special at x 5 that carries the name.
    auto anchor = [](uint32_t id, float y, std::string name) {
        Fragment f = marker(id, y);
        f.content.value = layout::FragmentContent::Special{TKind::Anchor};
        f.x = 5;
        f.xref.anchor = std::move(name);
        return f;
    };
    auto runs_at = [](uint32_t id, float y) { return text_run(id, y, 10, 5, 70); };
    Fragment first =
        block(98, 0, 20, {runs_at(100, 0), runs_at(101, 10), anchor(110, 0, "a")}, layout::Role::Paragraph);
    Fragment second = block(99, 20, 20, {runs_at(102, 20), runs_at(103, 30), anchor(111, 20, "b")},
                            layout::Role::Paragraph);
    Fragment empty = block(97, 40, 0, {anchor(112, 40, "c")}, layout::Role::Paragraph);
    std::vector<Note> notes{Note::from_root(0, root_of({first, second, empty}))};
    // Anchor "c" sits at y 40, below every line. It follows the last line into band 2 with zero
    // height, while "a" and "b" take the height of the lines they share.
    EXPECT_EQ(notes[0].height, 40) << "an anchor adds no height";

    EXPECT_EQ(dump_split_note(notes[0]),
              "  band 1:\n"
              "    block #0 0,4 1x1 bg\n"
              "    block #0 Note 0,9 70x20\n"
              "      block #0 Paragraph 0,9 70x20\n"
              "        text #100 0,9 70x10\n"
              "        special #110 0,9 0x10 anchor=a\n"
              "        text #101 0,19 70x10\n"
              "  band 2:\n"
              "    block #0 0,4 1x1 bg\n"
              "    block #0 Note 0,9 70x20\n"
              "      block #0 Paragraph 0,9 70x20\n"
              "        text #102 0,9 70x10\n"
              "        special #111 0,9 0x10 anchor=b\n"
              "        text #103 0,19 70x10\n"
              "        special #112 0,29 0x0 anchor=c\n");
}

// A note's paragraphs stay apart in its band, for readers of the tagged file: a block of lines
// is one paragraph, while an inline element's box (role Span) belongs to the paragraph around
// it. Two notes on a page are two groups.
TEST(FootnoteBands, ANoteKeepsItsParagraphsApart) {
    // The Span box's run #102 joins the first paragraph's group. The box itself does not appear in
    // the band, only its run.
    Fragment inline_box = block(111, 10, 10, {text_run(102, 10, 10, 40, 30)}, layout::Role::Span);
    Fragment first = block(98, 0, 20, {text_run(100, 0, 10, 0, 70), text_run(101, 10, 10, 0, 40), inline_box},
                           layout::Role::Paragraph);
    Fragment second = block(99, 20, 10, {text_run(103, 20, 10, 0, 70)}, layout::Role::Paragraph);
    const Note note = Note::from_root(0, root_of({first, second}));
    // `paragraph_of` holds one entry per line, naming that line's paragraph.
    ASSERT_EQ(note.paragraph_of.size(), note.lines.size());
    const Note other = note_of(1, 1, 10);
    // Both notes share one page, each in its own Note block. The second is placed after the
    // first's 30 of lines, at 39.
    std::vector<FootnoteBand> bands = assemble({{&note, &other}}, std::vector<float>{80}, 80);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(dump_list("band", bands[0].fragments, std::nullopt),
              "  band:\n"
              "    block #0 0,4 1x1 bg\n"
              "    block #0 Note 0,9 70x30\n"
              "      block #0 Paragraph 0,9 70x20\n"
              "        text #100 0,9 70x10\n"
              "        text #101 0,19 40x10\n"
              "        text #102 0,19 30x10\n"
              "      block #0 Paragraph 0,29 70x10\n"
              "        text #103 0,29 70x10\n"
              "    block #0 Note 0,39 70x10\n"
              "      block #0 Paragraph 0,39 70x10\n"
              "        text #100 0,39 10x10\n"
              "        text #101 0,39 70x10\n");
}

// Both notes on one page give a single band of 59, which is 20 + 30 + 9.
TEST(FootnoteBands, ReservationsFollowTheNotesOfEachPage) {
    Note a = note_of(0, 1, 20);
    Note b = note_of(1, 1, 30);
    Note tall = note_of(2, 10, 10);
    struct Case {
        std::string_view name;
        std::vector<std::vector<const Note*>> page_notes;
        float body;
        std::vector<float> expected;
    };
    // The tall note (100 high on an 80 body) carries into a second page's reservation, and the
    // third page reserves nothing.
    const Case cases[] = {
        {"no notes", {{}, {}}, 900, {0, 0}},
        {"two notes on one page", {{&a, &b}}, 900, {63}},
        {"a note taller than the body carries on", {{&tall}, {}, {}}, 80, {80, 38, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(measure_reservation(c.page_notes, c.body), c.expected) << c.name;

    std::vector<float> empty_pages{900};
    std::vector<FootnoteBand> bands = assemble({{&a, &b}}, empty_pages, 900);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].height, 59);
    std::vector<float> one_empty_page{80};
    // On an 80 room, seven lines fit (70 + 9 = 79). The three lines left go on an added page with
    // a band of 39.
    bands = assemble({{&tall}}, one_empty_page, 80);
    ASSERT_EQ(bands.size(), 2u) << "lines left after the last page continue on an added page";
    EXPECT_EQ(bands[0].height, 79);
    EXPECT_EQ(bands[1].height, 39);
    // Only the label line has two runs, so three lines over page 2 give three runs.
    EXPECT_EQ(bands[1].fragments.size(), 2u) << "the separator and the note";
    EXPECT_EQ(text_runs(bands[1].fragments).size(), 3u);
}

// A band takes only the room its page's body leaves: what does not fit there waits for the
// next pages, and a page without room gets no band (not even a separator).
TEST(FootnoteBands, BandsStayInTheRoomTheBodyLeaves) {
    Note tall = note_of(0, 10, 10);
    Note small = note_of(1, 1, 10);
    struct Case {
        std::string_view name;
        std::vector<std::vector<const Note*>> page_notes;
        std::vector<float> rooms;
        std::vector<float> heights;
    };
    // Room 40 takes three lines (39). Room 18 is under the 19 one line needs, so there is no band
    // at all. In the last case, page 2 takes 2 carried lines (29) and the small note waits. The
    // added page then holds 3 tall lines plus the small one: 40 + 9 = 49.
    const Case cases[] = {
        {"carried to the next page", {{&tall}, {}}, {40, 80}, {39, 79}},
        {"no room for a single line", {{&small}, {}}, {18, 80}, {0, 19}},
        {"past the end on pages of their own", {{&tall}}, {30}, {29, 79, 19}},
        {"carried lines come first", {{&tall}, {&small}}, {60, 30}, {59, 29, 49}},
    };
    for (const Case& c : cases) {
        std::vector<FootnoteBand> bands = assemble(c.page_notes, c.rooms, 80);
        std::vector<float> heights;
        size_t lines = 0;
        for (size_t i = 0; i < bands.size(); ++i) {
            heights.push_back(bands[i].height);
            // Added pages beyond the listed rooms are checked against the full body of 80.
            float room = i < c.rooms.size() ? c.rooms[i] : 80;
            EXPECT_LE(bands[i].height, room) << c.name << " page " << i;
            // Runs are counted on both sides, so a first line holding label and text counts twice
            // in each, and the totals match only if no line is lost or doubled.
            lines += text_runs(bands[i].fragments).size();
        }
        EXPECT_EQ(heights, c.heights) << c.name;
        size_t written = 0;
        for (const auto& notes : c.page_notes) {
            for (const Note* n : notes) written += n->lines.size();
        }
        EXPECT_EQ(lines, written) << c.name << ": every line once";
    }
}

// On a 900 page both one-line notes fit in one band: the separator at 855, the notes at 860 and
// 880, stacked by their heights.
TEST(FootnoteBands, TwoNotesOnATallPage) {
    std::vector<Note> notes{note_of(0, 1, 20), note_of(1, 1, 30)};
    Fragment root = root_of({with_refs(marker(1, 0), {0}), with_refs(marker(2, 0), {1})});
    error::Diagnostics diags;
    auto pages = paginate_with_footnotes(root, small_page(900), notes, diags);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(dump_list("footnotes", pages[0].footnotes, pages[0].footnotes_clip),
              "  footnotes:\n"
              "    block #0 10,855 1x1 bg\n"
              "    block #0 Note 10,860 70x20\n"
              "      block #0 Paragraph 10,860 70x20\n"
              "        text #100 10,860 10x20\n"
              "        text #101 10,860 70x20\n"
              "    block #0 Note 10,880 70x30\n"
              "      block #0 Paragraph 10,880 70x30\n"
              "        text #100 10,880 10x30\n"
              "        text #101 10,880 70x30\n");
    EXPECT_TRUE(diags.empty());
}

// A 20-line note has 21 runs. Those that do not fit go on added pages with empty bodies, and those
// pages are still numbered in sequence.
TEST(FootnoteBands, NoteLinesLeftAfterTheLastPageGetPagesOfTheirOwn) {
    std::vector<Note> notes{note_of(0, 20, 10)};
    Fragment root = root_of({block(1, 0, 10, {with_refs(marker(2, 0), {0})})});
    error::Diagnostics diags;
    auto pages = paginate_with_footnotes(root, small_page(), notes, diags);
    size_t runs = 0;
    for (const Page& p : pages) {
        runs += text_runs(p.footnotes).size();
    }
    EXPECT_EQ(runs, 21u);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(pages.back().body.empty());
    EXPECT_EQ(pages.back().number, pages.size());
}

// The 200-high block cannot fit any body. The footnote loop paginates more than once, yet the
// overflow is reported once, and page 2 is marked as clipped.
TEST(FootnoteBands, OverflowIsReportedOnceHoweverManyWalks) {
    std::vector<Note> notes{note_of(0, 1, 10)};
    Fragment root = root_of({block(1, 0, 10, {with_refs(marker(2, 0), {0})}), block(3, 10, 200)});
    error::Diagnostics diags;
    auto pages = paginate_with_footnotes(root, small_page(), notes, diags);
    EXPECT_EQ(dump_diagnostics(diags), "RegionOverflow: content taller than the page body was clipped\n");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].body_clip);
}

// The marker's block fits on page 1 only while page 1 reserves nothing for its note, so
// replacing reservations would swing between the two pages for ever; once reservations only
// grow, the block and its note settle on page 2.
TEST(FootnoteBands, ReservationsThatChaseTheirMarkerSettle) {
    // Block 2 fits under block 1 on a 100 page only with no band reserved. Once its note's band is
    // reserved, both move to page 2, and page 1 keeps no band.
    std::vector<Note> notes{note_of(0, 1, 10)};
    Fragment root = root_of({block(1, 0, 80), block(2, 80, 15, {with_refs(marker(3, 80), {0})})});
    error::Diagnostics diags;
    auto pages = paginate_with_footnotes(root, small_page(100), notes, diags);
    EXPECT_TRUE(diags.empty()) << dump_diagnostics(diags);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].body.size(), 1u);
    EXPECT_TRUE(pages[0].footnotes.empty());
    EXPECT_EQ(pages[1].body.size(), 1u);
    EXPECT_EQ(pages[1].footnotes.size(), 2u) << "the separator and the note";
    EXPECT_EQ(text_runs(pages[1].footnotes).size(), 2u);
}

// However many notes a page's lines refer to, the band never reaches into the body above it:
// note lines that find no room continue in the next pages' bands, none is lost.
TEST(FootnoteBands, BodyAndBandNeverOverlap) {
    // The band top is taken from the highest footnote fragment minus 4, since the separator sits 4
    // below it. The body's lowest edge must not pass it, and nothing may be clipped.
    struct Case {
        std::string_view name;
        int note_lines;
        int paragraphs;
        float body;
    };
    const Case cases[] = {
        {"a two-line note per two-line paragraph", 2, 60, 80},
        {"a five-line note per line", 5, 40, 80},
        {"notes taller than the body", 12, 10, 80},
        {"one-line notes on a tall page", 1, 200, 900},
    };
    for (const Case& c : cases) {
        std::vector<Note> notes;
        std::vector<Fragment> children;
        for (int i = 0; i < c.paragraphs; ++i) {
            // Ids step by 10 so each paragraph's marker, id + 9, stays unique. Paragraph i sits at
            // 20 × i and holds two lines of 10 and one marker naming note i.
            uint32_t id = static_cast<uint32_t>(1000 + 10 * i);
            float y = 20.0f * static_cast<float>(i);
            Fragment p = paragraph(id, y, 2, 10);
            p.children.push_back(with_refs(marker(id + 9, y), {static_cast<size_t>(i)}));
            children.push_back(std::move(p));
            notes.push_back(note_of(static_cast<size_t>(i), c.note_lines, 10));
        }
        error::Diagnostics diags;
        auto pages = paginate_with_footnotes(root_of(children), small_page(c.body), notes, diags);
        size_t body_runs = 0;
        size_t note_runs = 0;
        for (const Page& page : pages) {
            float body_bottom = 0;
            for (const Fragment& f : page.body) body_bottom = std::max(body_bottom, f.y + f.height);
            float band_top = page.geometry.height - page.geometry.margin_bottom;
            for (const Fragment& f : page.footnotes) {
                band_top = std::min(band_top, f.y - 4);  // the separator sits 4 below the band's top
            }
            note_runs += text_runs(page.footnotes).size();
            EXPECT_LE(body_bottom, band_top) << c.name << " page " << page.number;
            for (const Fragment& f : page.body) {
                for (const Fragment& run : f.children) body_runs += run.content.is_text() ? 1 : 0;
            }
            EXPECT_FALSE(page.body_clip) << c.name;
            EXPECT_FALSE(page.footnotes_clip) << c.name;
        }
        // Every body line is placed once, and each note of n lines gives n + 1 runs, with label
        // and text sharing the first line.
        EXPECT_EQ(body_runs, static_cast<size_t>(2 * c.paragraphs)) << c.name;
        EXPECT_EQ(note_runs, static_cast<size_t>((c.note_lines + 1) * c.paragraphs)) << c.name;
        // Only convergence diagnostics are allowed; any overflow or other kind fails the case.
        for (const error::Diagnostic& d : diags) {
            EXPECT_EQ(d.kind, error::DiagnosticKind::FootnoteConvergence) << c.name << ": " << d.message;
        }
    }
}

TEST(FootnoteBands, NoNotesMeansEmptyBands) {
    // Twenty lines of 10 fill three small pages. With no notes no page gets a band, not even a
    // separator.
    Fragment root = root_of({paragraph(1, 0, 20, 10)});
    error::Diagnostics diags;
    auto pages = paginate_with_footnotes(root, small_page(), {}, diags);
    ASSERT_EQ(pages.size(), 3u);
    for (const Page& p : pages) EXPECT_TRUE(p.footnotes.empty());
    EXPECT_TRUE(diags.empty());
}

}  // namespace
}  // namespace vellox::paginate
