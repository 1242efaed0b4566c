/*
 * Builds styled trees from HTML and CSS for the styling tests and looks elements up in them by id.
 * style_html parses the markup, builds a cascade from the CSS and any tokens, and styles the
 * parsed nodes; Styled keeps the parsed nodes next to the styled tree, and its lookups go through
 * find_id and describe.
 */
#pragma once
// Small helpers for styling tests: parse HTML with the markup reader, style it, and find the
// element carrying a given id.

#include <string>
#include <vector>

#include "style/style.h"
#include "template/markup/markup.h"

namespace vellox::style::testing {

inline std::vector<node::Node> html_nodes(std::string_view html) {
    auto nodes = markup::parse(html);
    // A parse failure throws with the reader's message, so a bad fixture stops the test loudly
    // instead of styling nothing.
    if (!nodes) throw std::runtime_error(nodes.error().message);
    return std::move(*nodes);
}

inline const StyledElement* find_id(const std::vector<StyledNode>& nodes, std::string_view id) {
    for (const StyledNode& n : nodes) {
        if (!n.is_element()) continue;
        const StyledElement& e = n.as_element();
        if (const std::string* v = e.attr("id"); v && *v == id) return &e;
        // Children are searched before later siblings, so the first match in document order wins
        // when an id repeats.
        if (const StyledElement* found = find_id(e.children, id)) return found;
    }
    return nullptr;
}

// "name=value;name=value" in name order.
inline std::string describe(const ComputedStyle& style) {
    std::string out;
    for (const auto& [name, value] : style) {
        if (!out.empty()) out += ";";
        out += name + "=" + value;
    }
    return out;
}

struct Styled {
    std::vector<node::Node> nodes;
    std::vector<StyledNode> tree;

    std::string style_of(std::string_view id) const {
        const StyledElement* e = find_id(tree, id);
        return e ? describe(e->style) : "no element #" + std::string(id);
    }
    const std::string* prop(std::string_view id, std::string_view name) const {
        const StyledElement* e = find_id(tree, id);
        return e ? e->style.get(name) : nullptr;
    }
};

inline Styled style_html(std::string_view html, std::string_view css, TokenMap tokens = {}) {
    Styled s;
    s.nodes = html_nodes(html);
    const Cascade cascade = build_cascade(css, "", std::move(tokens));
    s.tree = style_tree(s.nodes, cascade);
    return s;
}

}  // namespace vellox::style::testing
