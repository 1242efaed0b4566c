// Footnotes taken out of the document tree before it is styled, and their labels. A note's
// number is its position among the sources in document order; labels are what is printed in
// front of its text.

#include <string>

#include "paginate/paginate.h"

namespace vellox::paginate {
namespace {

using node::Element;
using node::Node;
using node::TKind;

void collect_into(const std::vector<Node>& nodes, std::vector<FootnoteSrc>& out) {
    for (const Node& n : nodes) {
        if (!n.is_element()) continue;
        const Element& e = n.as_element();
        if (e.tag.is(TKind::Footnote)) {
            FootnoteSrc src;
            // A footnote inside a footnote has no band of its own: its text stays in the outer note.
            src.body = node::unwrap(node::deep_copy(e.children), TKind::Footnote);
            if (const std::string* mark = e.attr("mark")) src.mark = *mark;
            out.push_back(std::move(src));
            continue;
        }
        collect_into(e.children, out);
    }
}

// The first footnote that carries the attribute decides; footnote bodies are searched too.
const std::string* first_reset_attr(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
        if (!n.is_element()) continue;
        const Element& e = n.as_element();
        if (e.tag.is(TKind::Footnote)) {
            if (const std::string* value = e.attr("footnote-reset")) return value;
        }
        if (const std::string* found = first_reset_attr(e.children)) return found;
    }
    return nullptr;
}

}  // namespace

std::vector<FootnoteSrc> collect_footnotes(const std::vector<Node>& nodes) {
    std::vector<FootnoteSrc> out;
    collect_into(nodes, out);
    return out;
}

bool reset_mode(const std::vector<Node>& nodes) {
    const std::string* value = first_reset_attr(nodes);
    return value && *value == "page";
}

std::vector<std::string> continuous_marks(std::span<const FootnoteSrc> sources) {
    std::vector<std::string> labels;
    labels.reserve(sources.size());
    uint64_t counter = 0;
    for (const FootnoteSrc& src : sources) {
        if (src.mark) {
            labels.push_back(*src.mark);
        } else {
            labels.push_back(std::to_string(++counter));
        }
    }
    return labels;
}

std::vector<Node> note_nodes(std::string_view label, const std::vector<Node>& body) {
    Element p{node::Tag::html("p"), {node::Attr{"class", "footnote"}}, {}};
    p.children.reserve(body.size() + 1);
    p.children.push_back(Node::text(std::string(label) + " "));
    for (const Node& n : body) p.children.push_back(n);
    std::vector<Node> out;
    out.push_back(Node::element(std::move(p)));
    return out;
}

}  // namespace vellox::paginate
