#pragma once
// The markup reader: rendered template HTML -> the children of the document's body as Nodes.
// An HTML5 parser builds the tree with the standard error recovery (implied html/head/body,
// foster parenting, adoption agency); this reader prepares the text for it and converts the
// body's content, rejecting unknown `t:` elements.

#include <string_view>
#include <vector>

#include "error/error.h"
#include "node/node.h"

namespace vellox::markup {

// Elements nested deeper than this many levels below the body become children of the element
// at this depth, the way browser engines bound their trees: every later stage walks the tree
// recursively, and a template loop can emit any depth. Below the bound nothing changes.
inline constexpr size_t max_tree_depth = 512;

// Parses `html` (UTF-8; invalid bytes are replaced by the parser) and returns the body's
// children in document order, or an UnknownElement error naming the first unknown `t:`
// element. Malformed HTML is never an error. Borrows `html` for the call only.
error::Result<std::vector<node::Node>> parse(std::string_view html);

// Rewrites every self-closing "<t:NAME .../>" as "<t:NAME ...></t:NAME>", because an HTML5
// parser ignores the self-closing mark on unknown elements. Purely textual.
std::string expand_self_closing(std::string_view html);

}  // namespace vellox::markup
