#pragma once
// The markup reader's adapter to the HTML5 parser. Only this folder sees the parser's types.

#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "node/node.h"

namespace vellox::markup {

// Rewrites every self-closing "<t:NAME .../>" as "<t:NAME ...></t:NAME>", because an HTML5
// parser ignores the self-closing mark on unknown elements. Purely textual: it knows no
// quotes, comments or scripts.
std::string expand_self_closing(std::string_view html);

// Depth-first, pre-order: the first element whose local name is "body", or nullptr.
const GumboNode* find_element(const GumboNode* node);

// Appends the converted children of `node` (at `depth`, the body being 0) to `out`; stops at
// the first unknown `t:` element. Below max_tree_depth the children of deeper elements are
// flattened into the element at that depth.
error::Result<error::Unit> convert_children(const GumboNode* node, size_t depth,
                                            std::vector<node::Node>& out);

// The element's local name as an HTML5 tokenizer names it: lower case for HTML elements,
// the adjusted mixed case for known SVG elements.
std::string local_name(const GumboElement& element);

// Rewrites start tags that would nest deeper than `cap` into empty elements ("<x ...></x>")
// and drops their end tags, so the parser never holds a deep stack of open elements (its
// scope checks walk that stack for every tag). Tracks nesting the way the tree builder would
// for the common cases (void and raw-text elements, implied end tags); it only acts far below
// max_tree_depth, where conversion flattens the tree anyway.
std::string guard_depth(std::string_view html, size_t cap);

}  // namespace vellox::markup
