#pragma once
// The markup reader: rendered template HTML -> the children of the document's body as Nodes.
// An HTML5 parser builds the tree with the standard error recovery (implied html/head/body,
// foster parenting, adoption agency; an end tag closes the open element of its own name,
// unknown elements such as `t:` ones included); this reader prepares the text for it and
// converts the body's content, rejecting unknown `t:` elements.
//
// One difference from the current standard stays: inside a select element the older rules
// hold, so a select keeps only options, option groups and text, and other elements there are
// dropped or close it.

#include <string_view>
#include <vector>

#include "error/error.h"
#include "node/node.h"

namespace vellox::markup {

// The deepest element nesting the converted tree keeps, counting the body's children as level
// 1. Everything below an element at this level becomes its children, in document order, each
// element of it emptied (its own content follows it as siblings): the way browser engines
// bound their trees. Every later stage walks the tree recursively and a template loop can emit
// any depth; this keeps those walks small on an 8 MB stack. Below the bound nothing changes.
inline constexpr size_t max_tree_depth = 512;

// Parses `html` (UTF-8; invalid bytes are replaced by the parser) and returns the body's
// children in document order, or an UnknownElement error naming the first unknown `t:`
// element. Malformed HTML is never an error; a frameset document (no body) gives an empty
// list. Borrows `html` for the call only.
error::Result<std::vector<node::Node>> parse(std::string_view html);

}  // namespace vellox::markup
