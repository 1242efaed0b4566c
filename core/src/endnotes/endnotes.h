#pragma once
// Endnotes are resolved on the document tree before footnotes are collected and the tree is
// styled, so everything later sees ordinary HTML elements.

#include <vector>

#include "node/node.h"

namespace vellox::endnotes {

// Consumes the document's top-level nodes and returns them with every `t:endnote` replaced by
// a numbered reference (`sup` of class "endnote-ref", numbers 1, 2, ... in document order) and
// the first `t:endnotes` replaced by the list of note texts (`div` of class "endnotes" holding
// one `div` of class "endnote" per note, each starting with its number and ". "). The
// attributes of both elements are dropped. Without any `t:endnote` the tree comes back
// unchanged; without a `t:endnotes` the list is appended after the last node. An endnote
// inside another endnote's text gets no number: its content stays in its place in that text.
std::vector<node::Node> expand_endnotes(std::vector<node::Node> nodes);

}  // namespace vellox::endnotes
