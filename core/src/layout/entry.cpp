// The entry operations: the top-level styled nodes of one flow, under an invisible root box,
// into the root fragment. The box tree lives only for the run. What the finished tree draws
// past the flow's right edge is reported, since the page may cut it off.

#include <algorithm>
#include <cmath>
#include <map>

#include "layout/block.h"

namespace vellox::layout {

namespace {

// The root's font size: em values of top-level boxes resolve against it.
constexpr float root_font_size = 16.0f;
// How much of a box's text a report quotes: enough to find it in the document.
constexpr size_t quoted_bytes = 40;

// The start of `text`, cut at a character boundary.
std::string text_start(const std::string& text) {
    if (text.size() <= quoted_bytes) return text;
    size_t end = quoted_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// The fragments of one line share the line's box; its glyphs start at the alignment offset,
// which the line's leftmost first glyph shows.
std::map<float, float> line_offsets(const Fragment& f) {
    std::map<float, float> offsets;  // by line top
    for (const Fragment& c : f.children)
        if (c.content.is_text() && !c.content.as_text().glyphs.empty()) {
            const float first = std::max(0.0f, c.content.as_text().glyphs.front().x);
            auto [it, added] = offsets.emplace(c.y, first);
            if (!added) it->second = std::min(it->second, first);
        }
    return offsets;
}

std::string what_is_drawn(const Fragment& c) {
    if (c.content.is_image()) return "image \"" + c.content.as_image().src + "\"";
    return "\"" + text_start(c.content.as_text().text) + "\"";
}

// What of one box's own lines and images reaches furthest past `edge`: the first line or
// image that does, and the furthest right edge.
struct PastEdge {
    const Fragment* first = nullptr;
    float right = 0;
};

void find_past_edge(const Fragment& f, float edge, PastEdge& found) {
    const std::map<float, float> offsets = line_offsets(f);
    for (const Fragment& c : f.children) {
        float r = 0;
        if (c.content.is_image())
            r = c.x + c.width;
        else if (c.content.is_text() && !c.content.as_text().glyphs.empty())
            r = c.x + offsets.at(c.y) + c.width;
        else
            continue;
        if (r > edge + edge_tolerance && r > found.right) {
            found.right = r;
            if (!found.first) found.first = &c;
        }
    }
}

void push_past_edge(const PastEdge& found, float edge, error::Diagnostics& diags) {
    const long past = std::max(1L, std::lround(found.right - edge));
    diags.push(error::DiagnosticKind::PastPageEdge, what_is_drawn(*found.first) + " runs " + std::to_string(past) +
                                                        " px past the right edge of the page body");
}

// Nothing is drawn past the body's right edge in silence (the page cuts it off, or it stands in
// the margin). Each box whose own lines or images reach past `edge` is reported once, with the
// start of the first line or image that runs past, so that every box that lost words is named,
// the neighbours of a wide item as well as the item. Only the final layout reports: measuring
// passes never come here.
void report_past_edge(const Fragment& f, float edge, error::Diagnostics& diags) {
    PastEdge found;
    find_past_edge(f, edge, found);
    if (found.first) push_past_edge(found, edge, diags);
    for (const Fragment& c : f.children)
        if (!c.children.empty()) report_past_edge(c, edge, diags);
}

}  // namespace

Fragment layout_with_images(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                            const LayoutContext& ctx, error::Diagnostics& diags, float width) {
    uint32_t counter = 1;
    const style::ComputedStyle empty;
    LayoutBox root;
    root.kind = build_flow(nodes, empty, counter);
    root.id = 0;
    root.role = Role::Div;
    root.display = Display::Block;
    StyleMemo styles;
    const LayoutEnv env{registry, ctx, diags, &styles};
    Fragment laid = layout_box(root, env, 0, 0, width, root_font_size);
    report_past_edge(laid, width, diags);
    return laid;
}

Fragment layout(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                error::Diagnostics& diags, float width) {
    const image::NoImages no_images;
    const LayoutContext ctx{std::nullopt, no_images};
    return layout_with_images(nodes, registry, ctx, diags, width);
}

}  // namespace vellox::layout
