// Footnotes after layout: laying out each note as a small document of its own, binding the
// markers that layout left in the body to their notes, and per-page labels.

#include <string>

#include "paginate/line_runs.h"
#include "paginate/paginate.h"
#include "paginate/text_scan.h"

namespace vellox::paginate {
namespace {

using layout::Fragment;
using node::TKind;
using style::StyledElement;
using style::StyledNode;

// A note's lines as they are gathered: the text runs, link stretches and anchors, each with
// the paragraph it belongs to.
struct KeptLines {
    std::vector<Fragment> lines;
    std::vector<uint32_t> paragraph_of;
    uint32_t paragraphs = 0;  // paragraphs begun so far

    // A link stretch or an anchor joins the paragraph of the run before it, whose line it is on.
    uint32_t last_paragraph(uint32_t fallback) const {
        return paragraph_of.empty() ? fallback : paragraph_of.back();
    }
    void push(Fragment f, uint32_t paragraph) {
        lines.push_back(std::move(f));
        paragraph_of.push_back(paragraph);
    }
};

// A block element's lines are one paragraph: any fragment with a role but an inline element's
// (layout gives anonymous blocks the paragraph role, so mixed content splits as it is drawn).
bool begins_paragraph(const Fragment& f) {
    return f.role != layout::Role::None && f.role != layout::Role::Span;
}

// A link in a note's running text is a fragment of its own after its line's runs, covering the
// link's words, with no content and no children; the lines carry it to the page. A childless
// link fragment on no line of text (the empty box of an image) stays out, as before: it would
// add a line of its own to the note.
bool is_link_span(const Fragment& f, const std::vector<Fragment>& lines) {
    if (!f.xref.link || f.content.is_text() || !f.children.empty()) return false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->content.is_text()) return on_line_of(*it, f);
    }
    return false;
}

// A link laid out as a box of its own gets one span per line of its text, so each line of the
// note keeps its part of the link on whatever page the line lands.
void add_link_spans(const Fragment& box, KeptLines& kept, size_t first) {
    std::vector<Fragment> inside(std::make_move_iterator(kept.lines.begin() + static_cast<ptrdiff_t>(first)),
                                 std::make_move_iterator(kept.lines.end()));
    std::vector<uint32_t> paragraphs(kept.paragraph_of.begin() + static_cast<ptrdiff_t>(first),
                                     kept.paragraph_of.end());
    kept.lines.resize(first);
    kept.paragraph_of.resize(first);
    for (const LineSpan& line : group_lines(inside)) {
        Fragment span;
        span.id = box.id;
        span.xref.link = box.xref.link;
        span.x = box.x;
        span.width = box.width;
        span.y = inside[line.begin].y;
        span.height = inside[line.begin].height;
        for (size_t r = line.begin; r < line.end; ++r) kept.push(std::move(inside[r]), paragraphs[r]);
        kept.push(std::move(span), paragraphs[line.end - 1]);
    }
}

bool is_anchor_marker(const Fragment& f) {
    return f.xref.anchor && f.content.is_special() && f.children.empty();
}

// An anchor marks the top of its paragraph, and layout puts it after the paragraph's lines. It
// joins the first line at or below that top, taking the line's top and height, so it reaches
// the page (and the place in the band) of that line. With no line below it, it stands alone as
// a line of no height after the others: a link to it still finds a destination.
void place_anchor(const Fragment& f, KeptLines& kept, uint32_t paragraph) {
    Fragment anchor = f.deep_copy();
    for (const LineSpan& line : group_lines(kept.lines)) {
        const Fragment& first = kept.lines[line.begin];
        if (!first.content.is_text() || first.y < f.y) continue;
        anchor.y = first.y;
        anchor.height = first.height;
        const auto at = static_cast<ptrdiff_t>(line.end);
        kept.paragraph_of.insert(kept.paragraph_of.begin() + at, kept.paragraph_of[line.end - 1]);
        kept.lines.insert(kept.lines.begin() + at, std::move(anchor));
        return;
    }
    anchor.height = 0;
    kept.push(std::move(anchor), kept.last_paragraph(paragraph));
}

// Depth is bounded by the markup reader's tree depth, far below what the stack holds.
void keep_lines(const Fragment& f, KeptLines& kept, uint32_t paragraph) {
    if (is_anchor_marker(f)) {
        place_anchor(f, kept, paragraph);
        return;
    }
    if (begins_paragraph(f)) paragraph = kept.paragraphs++;
    if (f.content.is_text() || is_link_span(f, kept.lines)) {
        Fragment run = f.deep_copy();
        run.children.clear();
        const uint32_t in = run.content.is_text() ? paragraph : kept.last_paragraph(paragraph);
        kept.push(std::move(run), in);
    }
    const size_t first = kept.lines.size();
    for (const Fragment& child : f.children) keep_lines(child, kept, paragraph);
    if (f.xref.link && !f.content.is_text() && kept.lines.size() > first) add_link_spans(f, kept, first);
}

}  // namespace

Note Note::from_root(size_t id, const Fragment& root) {
    KeptLines kept;
    keep_lines(root, kept, kept.paragraphs++);
    Note note;
    note.id = id;
    note.lines = std::move(kept.lines);
    note.paragraph_of = std::move(kept.paragraph_of);
    for (const LineSpan& line : group_lines(note.lines)) note.height += line.height;
    return note;
}

std::vector<Note> flow_notes(const style::Cascade& cascade, const text::FontRegistry& fonts,
                             std::span<const FootnoteSrc> sources, std::span<const std::string> labels,
                             const PageGeometry& geometry, error::Diagnostics& diagnostics) {
    const float width = geometry.width - (geometry.margin_left + geometry.margin_right);
    std::vector<Note> notes;
    notes.reserve(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        std::vector<node::Node> nodes =
            note_nodes(i < labels.size() ? labels[i] : std::string(), sources[i].body);
        std::vector<StyledNode> styled = style::style_tree(nodes, cascade);
        Fragment root = layout::layout(styled, fonts, diagnostics, width);
        notes.push_back(Note::from_root(i, root));
    }
    return notes;
}

namespace {

// Mirrors how box generation treats an element, to know whether a `t:footnote` below it
// becomes a marker fragment. Flows turn marker kinds into inline markers and other `t:`
// elements into boxes whose children are never built; flex and table containers drop their
// `display: none` children except `t:` ones, which become boxes of their own kind.
enum class Context { Flow, Container };

std::string_view display_of(const StyledElement& e) {
    const std::string* v = e.style.get("display");
    return v ? trim_space(*v) : std::string_view("block");
}

bool has_internal_link(const StyledElement& e) {
    const std::string* href = e.attr("href");
    return href && href->size() >= 2 && (*href)[0] == '#';
}

struct MarkerScan {
    size_t next_source = 0;
    std::vector<size_t> reached;

    // Counts every footnote source below, reached or not, so indices match collect_footnotes.
    void scan(const std::vector<StyledNode>& nodes, Context context, bool live) {
        for (const StyledNode& n : nodes) {
            if (!n.is_element()) continue;
            const StyledElement& e = n.as_element();
            if (e.tag.is_special()) {
                scan_special(e, live);
                continue;
            }
            std::string_view display = display_of(e);
            bool linked_box = context == Context::Flow && e.tag.is("a") && has_internal_link(e);
            bool shown = live && (display != "none" || linked_box);
            Context inner = (display == "flex" || display == "table") ? Context::Container : Context::Flow;
            scan(e.children, inner, shown);
        }
    }

    // A `t:` element is a marker in a flow and a box of its own in a container, whatever its
    // display; a footnote's own text is never laid out.
    void scan_special(const StyledElement& e, bool live) {
        TKind kind = e.tag.kind();
        if (kind == TKind::Footnote) {
            if (live) reached.push_back(next_source);
            ++next_source;
            return;  // footnotes inside a footnote's text are no sources of their own
        }
        // Other kinds make a marker or a box, and neither builds the element's children.
        scan(e.children, Context::Flow, false);
    }
};

}  // namespace

std::vector<size_t> footnote_marker_sources(const std::vector<StyledNode>& styled) {
    MarkerScan scan;
    scan.scan(styled, Context::Flow, true);
    return std::move(scan.reached);
}

void tag_markers(Fragment& root, std::span<const size_t> marker_sources) {
    size_t next = 0;
    std::vector<Fragment*> pending{&root};
    while (!pending.empty()) {
        Fragment* f = pending.back();
        pending.pop_back();
        if (f->content.is_special() && f->content.as_special().kind == TKind::Footnote &&
            next < marker_sources.size()) {
            f->footnote_refs.push_back(marker_sources[next++]);
        }
        for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
    }
}

std::vector<std::string> page_reset_marks(std::span<const FootnoteSrc> sources, std::span<const Page> pages) {
    std::vector<std::string> labels(sources.size());
    std::vector<size_t> refs;
    for (const Page& page : pages) {
        refs.clear();
        std::vector<const Fragment*> pending;
        for (auto it = page.body.rbegin(); it != page.body.rend(); ++it) pending.push_back(&*it);
        while (!pending.empty()) {
            const Fragment* f = pending.back();
            pending.pop_back();
            refs.insert(refs.end(), f->footnote_refs.begin(), f->footnote_refs.end());
            for (auto it = f->children.rbegin(); it != f->children.rend(); ++it) pending.push_back(&*it);
        }
        uint64_t counter = 0;
        for (size_t ref : refs) {
            if (ref >= sources.size()) continue;
            labels[ref] = sources[ref].mark ? *sources[ref].mark : std::to_string(++counter);
        }
    }
    return labels;
}

}  // namespace vellox::paginate
