// The entry operations: the top-level styled nodes of one flow, under an invisible root box,
// into the root fragment. The box tree lives only for the run. What the finished tree draws
// past the flow's left or right edge is reported, since the page may cut it off.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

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

// The body's two edges: what is drawn left of 0 or right of the flow's width may be cut off.
enum class Side : uint8_t { Left, Right };

// What of one box's own lines and images reaches furthest past one edge: the first line or
// image that does, and how far the furthest one goes.
struct PastEdge {
    const Fragment* first = nullptr;
    float past = 0;

    void note(const Fragment& c, float past_edge) {
        if (!(past_edge > edge_tolerance && past_edge > past)) return;
        past = past_edge;
        if (!first) first = &c;
    }
};

// Both edges of one box in one look at its lines, whose offsets it takes once.
void find_past_edges(const Fragment& f, float width, PastEdge& right, PastEdge& left) {
    const std::map<float, float> offsets = line_offsets(f);
    for (const Fragment& c : f.children) {
        float x = 0;
        if (c.content.is_image())
            x = c.x;
        else if (c.content.is_text() && !c.content.as_text().glyphs.empty())
            x = c.x + offsets.at(c.y);
        else
            continue;
        right.note(c, x + c.width - width);
        left.note(c, -x);
    }
}

void push_past_edge(const PastEdge& found, Side side, error::Diagnostics& diags) {
    const long past = std::max(1L, std::lround(found.past));
    diags.push(error::DiagnosticKind::PastPageEdge, what_is_drawn(*found.first) + " runs " + std::to_string(past) +
                                                        " px past the " + (side == Side::Left ? "left" : "right") +
                                                        " edge of the page body");
}

// Nothing is drawn past the body's edges in silence (the page cuts it off, or it stands in the
// margin). For each edge, each box whose own lines or images reach past it is reported once,
// with the start of the first line or image that runs past, so that every box that lost words
// is named, the neighbours of a wide item as well as the item. The right edge's reports come
// first, then the left's. Only the final layout reports: measuring passes never come here.
void find_past_edge_reports(const Fragment& f, float width, error::Diagnostics& right, error::Diagnostics& left) {
    PastEdge past_right, past_left;
    find_past_edges(f, width, past_right, past_left);
    if (past_right.first) push_past_edge(past_right, Side::Right, right);
    if (past_left.first) push_past_edge(past_left, Side::Left, left);
    for (const Fragment& c : f.children)
        if (!c.children.empty()) find_past_edge_reports(c, width, right, left);
}

void report_past_edge(const Fragment& f, float width, error::Diagnostics& diags) {
    error::Diagnostics left;
    find_past_edge_reports(f, width, diags, left);
    diags.append(std::move(left));
}

// A length the sheet declares but layout cannot read (an exponent, an unknown unit, a keyword it
// does not know) silently takes its default; say so, once per property and value in a flow.
// Inherited copies are the declaring element's, reported there.
void report_unreadable_lengths(const std::vector<style::StyledNode>& nodes, error::Diagnostics& diags) {
    std::set<std::string> seen;
    std::vector<const style::StyledNode*> stack;  // no recursion: trees may nest deeply
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const style::StyledNode& node = *stack.back();
        stack.pop_back();
        if (!node.is_element()) continue;
        const style::StyledElement& element = node.as_element();
        for (const auto& [name, value] : element.style) {
            if (element.style.is_inherited(name) || length_value_readable(name, value).value_or(true)) continue;
            std::string declared = name + ": " + std::string(trim_white(value));
            if (seen.insert(declared).second)
                diags.push(error::DiagnosticKind::UnsupportedCss,
                           "\"" + declared + "\" is no length this renderer reads; " + name + " takes its default");
        }
        for (auto it = element.children.rbegin(); it != element.children.rend(); ++it) stack.push_back(&*it);
    }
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
    report_unreadable_lengths(nodes, diags);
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
