#pragma once
// The markup reader's adapter to the HTML5 parser. Only this folder sees the parser's types.

#include <myhtml/api.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "node/node.h"

namespace vellox::markup {

// Rewrites every self-closing "<t:NAME .../>" (the prefix in either case) as
// "<t:NAME ...></t:NAME>", because an HTML5 parser ignores the self-closing mark on unknown
// elements. It reads the tag's quoted attribute values, so a ">" inside one does not end the
// tag, but knows no comments or scripts.
std::string expand_self_closing(std::string_view html);

// Replaces every ill-formed UTF-8 sequence by U+FFFD as the standard's decoder does (one per
// maximal ill-formed subpart), since the parser passes such bytes through unchanged.
void repair_utf8(std::string& text);

struct ParserDeleter {
    void operator()(myhtml_t* parser) const;
    void operator()(myhtml_tree_t* tree) const;
};

// One parsed document. The tree refers to the parser, so the parser goes last.
struct ParsedDocument {
    std::unique_ptr<myhtml_t, ParserDeleter> parser;
    std::unique_ptr<myhtml_tree_t, ParserDeleter> tree;
};

// Parses `html` (valid UTF-8) as a whole document with the parser's default settings. The
// tree may point into `html`, which must outlive the document.
ParsedDocument parse_document(std::string_view html);

// The children of a parser node in order: the first, then each one's next.
inline myhtml_tree_node_t* first_child(myhtml_tree_node_t* node) { return myhtml_node_child(node); }
inline myhtml_tree_node_t* next_sibling(myhtml_tree_node_t* node) { return myhtml_node_next(node); }
bool is_element(myhtml_tree_node_t* node);

// Depth-first, pre-order: the first element whose local name is "body", or nullptr.
myhtml_tree_node_t* find_element(myhtml_tree_t* tree, myhtml_tree_node_t* node);

// Appends the converted children of `node` (at `depth`, the body being 0) to `out`; stops at
// the first unknown `t:` element. Below max_tree_depth the children of deeper elements are
// flattened into the element at that depth.
error::Result<error::Unit> convert_children(myhtml_tree_t* tree, myhtml_tree_node_t* node, size_t depth,
                                            std::vector<node::Node>& out);

// The element's local name as the HTML5 tokenizer names it: lower case for HTML elements,
// the adjusted mixed case for known SVG elements.
std::string local_name(myhtml_tree_t* tree, myhtml_tree_node_t* element);

// Rewrites start tags that would nest deeper than `cap` into empty elements ("<x ...></x>")
// and drops their end tags, so the parser never holds a deep stack of open elements (its
// scope checks walk that stack for every tag). Tracks nesting the way the tree builder would
// for the common cases (void and raw-text elements, implied end tags); it only acts far below
// max_tree_depth, where conversion flattens the tree anyway.
std::string guard_depth(std::string_view html, size_t cap);

}  // namespace vellox::markup
