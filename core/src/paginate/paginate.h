#pragma once
// Pagination and page composition: the page box of a render, and the pages that the laid-out
// document is broken into.
//
// All lengths are CSS pixels (96 per inch) as single-precision floats, y downwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "layout/layout.h"
#include "node/node.h"
#include "style/style.h"
#include "text/text.h"

namespace vellox::paginate {

// The page box shared by every page of a render. From top to bottom a page is: top margin,
// header band, body, footnote band (taken out of the body), footer band, bottom margin.
// Nothing checks that margins and bands leave a positive body; readers cope with a zero or
// negative one.
struct PageGeometry {
    float margin_top = 0;
    float margin_right = 0;
    float margin_bottom = 0;
    float margin_left = 0;  // x of the body, the footnote band and both running bands
    float width = 0;
    float height = 0;
    float header_band = 0;  // height of the running header band below the top margin; 0: none
    float footer_band = 0;  // height of the running footer band above the bottom margin; 0: none

    // A4 portrait with 20 mm margins and no bands.
    static PageGeometry a4();

    float content_width() const { return width - (margin_left + margin_right); }
    float body_top() const { return margin_top + header_band; }
    float body_height() const { return height - (margin_top + margin_bottom) - header_band - footer_band; }
    float footer_band_top() const { return height - margin_bottom - footer_band; }

    bool operator==(const PageGeometry&) const = default;
};

// Applies the first `@page` at-rule (name "page" in any letter case, prelude ignored) of the
// author sheet over `default_geometry`: its "margin" and "size" declarations, later ones
// winning. Unreadable margins and other properties are ignored silently; bands always come
// from `default_geometry`. Fails with a Render error naming the token when a size token is
// neither a known page size, an orientation nor a length.
error::Result<PageGeometry> resolve_geometry(std::span<const style::AtRule> at_rules,
                                             const PageGeometry& default_geometry);

// A rectangle in page coordinates.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Rect&) const = default;
};

// One output page. Every list is in page coordinates. A `*_clip` rectangle is present only
// when something in its list reaches outside the area the list belongs to; the writer paints
// that list clipped to it, so overflowing content never covers the neighbouring areas.
struct Page {
    std::vector<layout::Fragment> body;       // the page's share of the document
    std::vector<layout::Fragment> header;     // running header band (filled by place_band)
    std::vector<layout::Fragment> footer;     // running footer band (filled by place_band)
    // The separator, then one Role::Note fragment per note the band prints (or the part of it
    // that fits), holding one Role::Paragraph fragment per paragraph with its lines' runs.
    std::vector<layout::Fragment> footnotes;
    PageGeometry geometry;                    // the same for every page of a render
    uint32_t number = 1;                      // 1-based
    uint8_t side = 0;                         // 0 first page, 1 even-numbered, 2 odd-numbered from 3 on
    std::optional<Rect> body_clip;
    std::optional<Rect> header_clip;
    std::optional<Rect> footer_clip;
    std::optional<Rect> footnotes_clip;
};

// What a running header or footer sees as `page`.
struct PageContext {
    uint32_t number = 1;
    uint32_t total = 1;
    bool is_first = true;
    bool is_last = true;
};

// ---------------------------------------------------------------------------------------------
// Footnotes
//
// A render uses these in this order: collect_footnotes and reset_mode on the document nodes
// (after endnotes are expanded, before styling); after layout, continuous_marks, flow_notes,
// footnote_marker_sources and tag_markers, then paginate_with_footnotes. When numbers restart
// on every page, page_reset_marks of those pages gives the labels, and flow_notes and
// paginate_with_footnotes run again on the same laid-out document; the first pagination then
// only places labels, so its findings belong in a scratch list.

// One `t:footnote` taken out of the document tree: copies of its children and its own label
// (attribute "mark"; an empty value is an empty label, not none).
struct FootnoteSrc {
    std::vector<node::Node> body;
    std::optional<std::string> mark;
};

// One laid-out footnote. `lines` are copies of the note's text runs in note-layout
// coordinates; runs that share a line's rectangle form one line. `paragraph_of` has one entry
// per entry of `lines`: the note's paragraph (a block of lines, counted from 0) it belongs to,
// the same for every entry of one line. `height` is the sum of the heights of its lines (each
// line counted once). `id` is the index of its FootnoteSrc.
struct Note {
    std::vector<layout::Fragment> lines;
    std::vector<uint32_t> paragraph_of;
    size_t id = 0;
    float height = 0;

    // Takes the note's laid-out root; only its text runs, with the links and anchors on their
    // lines, are kept.
    static Note from_root(size_t id, const layout::Fragment& root);
};

// Every `t:footnote` in document order (not those inside another footnote's text).
std::vector<FootnoteSrc> collect_footnotes(const std::vector<node::Node>& nodes);
// True when the first footnote carrying "footnote-reset" says exactly "page": numbers then
// restart on every page.
bool reset_mode(const std::vector<node::Node>& nodes);
// One label per source: its mark, or the next number of a counter that marked notes do not
// advance.
std::vector<std::string> continuous_marks(std::span<const FootnoteSrc> sources);
// Labels that restart at 1 on every page of an earlier pagination; a note whose marker lies on
// no page gets an empty label.
std::vector<std::string> page_reset_marks(std::span<const FootnoteSrc> sources, std::span<const Page> pages);
// The note's own small document: `<p class="footnote">` holding "label " and copies of `body`.
std::vector<node::Node> note_nodes(std::string_view label, const std::vector<node::Node>& body);
// Styles and lays out every note at the content width, without images. `labels` has one entry
// per source. Layout findings go to `diagnostics`.
std::vector<Note> flow_notes(const style::Cascade& cascade, const text::FontRegistry& fonts,
                             std::span<const FootnoteSrc> sources, std::span<const std::string> labels,
                             const PageGeometry& geometry, error::Diagnostics& diagnostics);

// For each footnote marker that layout will make from `styled` (document order), the index of
// the source it came from. A `t:footnote` that makes no marker (under `display: none`, inside
// a `t:` element whose children are not laid out) is skipped, so later markers keep their own
// notes. `styled` is the styled form of the nodes the sources were collected from.
std::vector<size_t> footnote_marker_sources(const std::vector<style::StyledNode>& styled);
// Numbers the footnote markers of the laid-out document, depth first: the k-th marker refers
// to note `marker_sources[k]`; markers past the end of the list get nothing.
void tag_markers(layout::Fragment& root, std::span<const size_t> marker_sources);

// ---------------------------------------------------------------------------------------------
// Pagination

// Breaks the laid-out document into pages of `geometry` (bands included), leaving room at the
// foot of each page for the notes whose markers land there. Borrows `root` and `notes`; the
// pages own copies. Never fails: what cannot be fitted is placed, clipped and reported once.
std::vector<Page> paginate_with_footnotes(const layout::Fragment& root, const PageGeometry& geometry,
                                          std::span<const Note> notes, error::Diagnostics& diagnostics);
// The same pages from a tree handed over: they take its fragments instead of copying them
// (only what appears on several pages, a table's repeated header rows, is copied), and the
// tree is released as the pages are made. `root` is left empty.
std::vector<Page> paginate_with_footnotes(layout::Fragment&& root, const PageGeometry& geometry,
                                          std::span<const Note> notes, error::Diagnostics& diagnostics);
// The same without notes.
std::vector<Page> paginate(const layout::Fragment& root, const PageGeometry& geometry,
                           error::Diagnostics& diagnostics);

}  // namespace vellox::paginate
