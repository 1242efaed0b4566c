// Two passes over the tree: the first replaces every reference and collects the note bodies,
// the second puts the whole list in place of the first `t:endnotes`. Collecting everything
// first lets a list that stands before its references still receive every note. Both passes
// recurse once per tree level; the markup reader bounds the depth, so the stack suffices.
// A document without a `t:endnotes` gets the list at its end, so no note text is lost; an
// endnote inside another one's text keeps its text in place, as it has no place of its own.

#include "endnotes/endnotes.h"

#include <string>
#include <utility>

namespace vellox::endnotes {
namespace {

using node::Attr;
using node::Element;
using node::Node;
using node::Tag;
using node::TKind;
using Bodies = std::vector<std::vector<Node>>;

Attr class_attr(std::string value) {
    return Attr{"class", std::move(value)};
}

Node reference(size_t number) {
    return Node::element(
        Element{Tag::html("sup"), {class_attr("endnote-ref")}, {Node::text(std::to_string(number))}});
}

std::vector<Node> mark_nodes(std::vector<Node> nodes, Bodies& bodies) {
    for (Node& node : nodes) {
        if (!node.is_element()) continue;
        Element& element = node.as_element();
        if (element.tag.is(TKind::Endnote)) {
            bodies.push_back(node::unwrap(std::move(element.children), TKind::Endnote));
            node = reference(bodies.size());
            continue;
        }
        element.children = mark_nodes(std::move(element.children), bodies);
    }
    return nodes;
}

Node note_list(Bodies& bodies) {
    Element list{Tag::html("div"), {class_attr("endnotes")}, {}};
    list.children.reserve(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        Element note{Tag::html("div"), {class_attr("endnote")}, {}};
        note.children.reserve(bodies[i].size() + 1);
        note.children.push_back(Node::text(std::to_string(i + 1) + ". "));
        for (Node& body_node : bodies[i]) note.children.push_back(std::move(body_node));
        list.children.push_back(Node::element(std::move(note)));
    }
    return Node::element(std::move(list));
}

// Once the list is placed nothing further down is visited: a later `t:endnotes` among the
// siblings on the way back up is removed, one nested deeper in a later element stays.
std::vector<Node> place_into(std::vector<Node> nodes, Bodies& bodies, bool& placed) {
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (Node& node : nodes) {
        if (node.is_element() && node.as_element().tag.is(TKind::Endnotes)) {
            if (placed) continue;
            placed = true;
            out.push_back(note_list(bodies));
            continue;
        }
        if (node.is_element() && !placed) {
            Element& element = node.as_element();
            element.children = place_into(std::move(element.children), bodies, placed);
        }
        out.push_back(std::move(node));
    }
    return out;
}

}  // namespace

std::vector<Node> expand_endnotes(std::vector<Node> nodes) {
    Bodies bodies;
    nodes = mark_nodes(std::move(nodes), bodies);
    if (bodies.empty()) return nodes;
    bool placed = false;
    nodes = place_into(std::move(nodes), bodies, placed);
    if (!placed) nodes.push_back(note_list(bodies));
    return nodes;
}

}  // namespace vellox::endnotes
