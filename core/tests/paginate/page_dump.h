/*
 * The pagination tests build input trees with `block`, `text_run`, `marker`, `paragraph`,
 * `root_of` and `small_page`, paginate them, and compare the result as text. `dump_pages` walks
 * each page's four lists through `dump_list` and the recursive `dump_fragment`, formatting every
 * coordinate with `num`. Two trees therefore dump the same exactly when the fields printed agree
 * to two decimals. `text_runs` and `dump_diagnostics` give the other views the tests compare.
 */
#pragma once
// Builders of small fragment trees and the text dump of pages that the pagination tests
// compare: one line per fragment, children indented two spaces, only fields that differ from
// the defaults, numbers rounded to two decimals.

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "paginate/paginate.h"

namespace vellox::paginate::testing {

using layout::Fragment;

// Rounds to hundredths, prints fixed with two decimals, then trims. For example, 10.5 becomes
// "10.50" and then "10.5", and 80 becomes "80.00" and then "80". NaN is caught first because
// rounding would not make it printable.
inline std::string num(float v) {
    if (std::isnan(v)) return "nan";
    double r = std::round(static_cast<double>(v) * 100.0) / 100.0;
    // A small negative value such as -0.001 rounds to -0, which compares equal to 0. Assigning 0
    // clears the sign.
    if (r == 0) r = 0;  // no "-0"
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 2);
    std::string s(buf, res.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

inline std::string_view role_name(layout::Role role) {
    // Indexed by the enum's value, so this order must match the declaration order of
    // `layout::Role`.
    static constexpr std::string_view names[] = {
        "Div",      "Heading",     "Paragraph", "List",   "ListItem", "ListBody", "Table",
        "TableRow", "TableHeader", "TableCell", "Figure", "Span",     "None",     "Note"};
    return names[static_cast<int>(role)];
}

// Prints the kind, id, role (unless None) and box, then each optional mark only when it is set.
// Children follow, one indent level deeper.
inline void dump_fragment(const Fragment& f, int depth, std::string& out) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (f.content.is_block()) out += "block";
    if (f.content.is_text()) out += "text";
    if (f.content.is_special()) out += "special";
    if (f.content.is_image()) out += "image";
    out += " #" + std::to_string(f.id);
    if (f.role != layout::Role::None) out += " " + std::string(role_name(f.role));
    out += " " + num(f.x) + "," + num(f.y) + " " + num(f.width) + "x" + num(f.height);
    if (f.row_group == layout::RowGroup::Header) out += " header-row";
    if (!f.footnote_refs.empty()) {
        out += " refs=";
        for (size_t i = 0; i < f.footnote_refs.size(); ++i) {
            out += (i ? "," : "") + std::to_string(f.footnote_refs[i]);
        }
    }
    if (f.content.is_block() && f.content.as_block().background) out += " bg";
    if (f.xref.link) out += " link=" + *f.xref.link;
    if (f.xref.anchor) out += " anchor=" + *f.xref.anchor;
    if (f.content.is_text() && !f.content.as_text().glyphs.empty()) {
        // The blank glyphs of word spaces are left out: dumps count the drawn glyphs.
        const auto& t = f.content.as_text();
        size_t drawn = 0;
        // `cluster` indexes a byte of the run's text. Glyphs on a space byte are not counted, and
        // a cluster past the end of the text counts as drawn.
        for (const layout::PlacedGlyph& g : t.glyphs) drawn += g.cluster < t.text.size() && t.text[g.cluster] == ' ' ? 0 : 1;
        out += " glyphs=" + std::to_string(drawn);
    }
    out += "\n";
    for (const Fragment& child : f.children) dump_fragment(child, depth + 1, out);
}

// The text runs of a list and everything below it, depth first: a footnote band holds its runs
// inside its notes' paragraphs.
inline void collect_text_runs(const std::vector<Fragment>& list, std::vector<const Fragment*>& out) {
    // Each parent is pushed before its children. The pointers stay valid only while `list` is
    // alive and unmodified.
    for (const Fragment& f : list) {
        if (f.content.is_text()) out.push_back(&f);
        collect_text_runs(f.children, out);
    }
}
inline std::vector<const Fragment*> text_runs(const std::vector<Fragment>& list) {
    std::vector<const Fragment*> out;
    collect_text_runs(list, out);
    return out;
}

inline std::string dump_list(std::string_view name, const std::vector<Fragment>& list,
                             const std::optional<Rect>& clip) {
    // An empty list prints nothing, but a clip forces the heading even with no fragments.
    if (list.empty() && !clip) return "";
    std::string out = "  " + std::string(name);
    if (clip) {
        out +=
            " clip=" + num(clip->x) + "," + num(clip->y) + " " + num(clip->width) + "x" + num(clip->height);
    }
    out += ":\n";
    for (const Fragment& f : list) dump_fragment(f, 2, out);
    return out;
}

inline std::string dump_pages(const std::vector<Page>& pages) {
    std::string out;
    for (const Page& p : pages) {
        // Lists are printed in the fixed order header, body, footnotes, footer.
        out += "page " + std::to_string(p.number) + " side=" + std::to_string(p.side) + "\n";
        out += dump_list("header", p.header, p.header_clip);
        out += dump_list("body", p.body, p.body_clip);
        out += dump_list("footnotes", p.footnotes, p.footnotes_clip);
        out += dump_list("footer", p.footer, p.footer_clip);
    }
    return out;
}

inline std::string dump_diagnostics(const error::Diagnostics& diags) {
    std::string out;
    // One line per diagnostic, kind name then message. With no diagnostics the dump is "", which
    // tests compare directly.
    for (const error::Diagnostic& d : diags) {
        out += std::string(error::diagnostic_kind_name(d.kind)) + ": " + d.message + "\n";
    }
    return out;
}

// Builders. Every fragment is at x 0 unless said otherwise.
inline Fragment block(uint32_t id, float y, float h, std::vector<Fragment> children = {},
                      layout::Role role = layout::Role::Div) {
    // Content stays at its default, which dumps as "block". The width of 80 matches the body width
    // of `small_page`.
    Fragment f;
    f.id = id;
    f.y = y;
    f.height = h;
    f.width = 80;
    f.role = role;
    f.children = std::move(children);
    return f;
}

inline Fragment text_run(uint32_t id, float y, float h, float x = 0, float w = 80) {
    Fragment f;
    // Setting `Text` content makes the fragment count as a run for `text_runs` and the dumps.
    f.content.value = layout::FragmentContent::Text{};
    f.id = id;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    return f;
}

inline Fragment marker(uint32_t id, float y) {
    Fragment f;
    // A footnote marker with zero width and height, dumped as "special".
    f.content.value = layout::FragmentContent::Special{node::TKind::Footnote};
    f.id = id;
    f.y = y;
    return f;
}

// A paragraph of `lines` lines of height `h` starting at `y`, ids from `first_id` + 1.
inline Fragment paragraph(uint32_t id, float y, int lines, float h, uint8_t orphans = 2, uint8_t widows = 2) {
    std::vector<Fragment> runs;
    // For example, `paragraph(10, 0, 3, 10)` makes runs 11, 12 and 13 at y 0, 10 and 20, inside a
    // block of height 30.
    for (int i = 0; i < lines; ++i) runs.push_back(text_run(id + 1 + i, y + h * i, h));
    Fragment p = block(id, y, h * lines, std::move(runs), layout::Role::Paragraph);
    p.orphans = orphans;
    p.widows = widows;
    return p;
}

inline Fragment root_of(std::vector<Fragment> children) {
    float bottom = 0;
    // The root's height is the lowest child bottom, not the sum of heights. It is 0 for no
    // children.
    for (const Fragment& c : children) bottom = std::max(bottom, c.y + c.height);
    return block(0, 0, bottom, std::move(children));
}

// A 100 x 100 page with margins of 10: body 80 x 80 at (10, 10).
inline PageGeometry small_page(float body_height = 80) {
    // All four margins are 10, width is 100, height is the body plus both margins, and the last
    // two fields are zero. For example, `small_page(150)` gives a page 170 high.
    return PageGeometry{10, 10, 10, 10, 100, body_height + 20, 0, 0};
}

}  // namespace vellox::paginate::testing
