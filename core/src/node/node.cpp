/*
 * Names the template's t: elements through one table indexed by TKind code, looks up element
 * attributes, and splices elements of a chosen kind into their parents, children first, so nested
 * ones vanish too.
 */
#include "node/node.h"

#include <array>

namespace vellox::node {
namespace {

struct KindNames {
    std::string_view debug;
    std::string_view element;
};

// Entry order must follow the TKind codes: lookups index by code and t_kind returns the position,
// so "region" at index 5 gives Region.
constexpr std::array<KindNames, t_kind_count> kind_names{{
    {"Footnote", "footnote"},
    {"FootnoteSeparator", "footnote-separator"},
    {"RunningHeader", "running-header"},
    {"RunningFooter", "running-footer"},
    {"PageMaster", "page-master"},
    {"Region", "region"},
    {"Variant", "variant"},
    {"Page", "page"},
    {"Pages", "pages"},
    {"UseMaster", "use-master"},
    {"Counter", "counter"},
    {"Leader", "leader"},
    {"Anchor", "anchor"},
    {"Endnote", "endnote"},
    {"Endnotes", "endnotes"},
}};

}  // namespace

// Exact, case-sensitive scan of element names only, so "Footnote" gives nullopt.
std::optional<TKind> t_kind(std::string_view name) {
    for (size_t i = 0; i < kind_names.size(); ++i) {
        if (kind_names[i].element == name) return static_cast<TKind>(i);
    }
    return std::nullopt;
}

std::string_view t_kind_debug_name(TKind kind) { return kind_names[static_cast<size_t>(kind)].debug; }

std::string_view t_kind_element_name(TKind kind) {
    return kind_names[static_cast<size_t>(kind)].element;
}

// With duplicate names the first attribute wins.
const std::string* Element::attr(std::string_view name) const {
    for (const Attr& a : attrs) {
        if (a.name == name) return &a.value;
    }
    return nullptr;
}

// Recurses once per tree level; the markup reader bounds the depth.
std::vector<Node> unwrap(std::vector<Node> nodes, TKind kind) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (Node& n : nodes) {
        if (!n.is_element()) {
            out.push_back(std::move(n));
            continue;
        }
        Element& e = n.as_element();
        // Children are flattened before this element is tested, so unwrapping footnote turns
        // footnote(a, footnote(b)) into a, b.
        e.children = unwrap(std::move(e.children), kind);
        if (!e.tag.is(kind)) {
            out.push_back(std::move(n));
            continue;
        }
        // The element's attributes are dropped; its children keep their order.
        for (Node& child : e.children) out.push_back(std::move(child));
    }
    return out;
}

}  // namespace vellox::node
