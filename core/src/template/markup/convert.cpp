// The HTML5 parser's tree -> Nodes. Elements keep their local name and attributes in source
// order, text is kept as delivered (whitespace-only runs included), everything else is
// dropped. A `t:` name must be one of the known kinds; the first unknown one fails the whole
// conversion.
//
// The converted tree is at most max_tree_depth elements deep: the element at that depth
// receives everything below it, in document order, as its own children, each element of it
// emptied. Conversion recurses only down to that depth; the flattening walk keeps its own
// stack, so no input depth reaches the machine stack.

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

bool is_text(myhtml_tree_node_t* n) { return myhtml_node_tag_id(n) == MyHTML_TAG__TEXT; }

std::string_view text_of(myhtml_tree_node_t* n) {
    size_t length = 0;
    const char* text = myhtml_node_text(n, &length);
    return text ? std::string_view(text, length) : std::string_view();
}

error::Result<node::Tag> tag_of(std::string name) {
    if (name.size() > 1 && name.starts_with("t:")) {
        const std::string_view rest = std::string_view(name).substr(2);
        if (auto kind = node::t_kind(rest)) return node::Tag::special(*kind);
        return error::CompileError{
            "unknown t: element 't:" + std::string(rest) + "'", {}, error::ErrorCode::UnknownElement};
    }
    return node::Tag::html(std::move(name));
}

// The attribute's name as written once the tokenizer lower-cased it: foreign attributes that
// the parser files under the XLink, XML or XMLNS namespace get their prefix back
// ("xlink:href"), as the tree's serialisation and every earlier reader name them.
std::string attr_name(myhtml_tree_attr_t* attr) {
    size_t length = 0;
    const char* key = myhtml_attribute_key(attr, &length);
    std::string name(key ? key : "", key ? length : 0);
    switch (myhtml_attribute_namespace(attr)) {
        case MyHTML_NAMESPACE_XLINK: return "xlink:" + name;
        case MyHTML_NAMESPACE_XML: return "xml:" + name;
        case MyHTML_NAMESPACE_XMLNS: return name == "xmlns" ? name : "xmlns:" + name;
        default: return name;
    }
}

std::string attr_value(myhtml_tree_attr_t* attr) {
    size_t length = 0;
    const char* value = myhtml_attribute_value(attr, &length);
    return std::string(value ? value : "", value ? length : 0);
}

// Source order; a repeated name keeps its first value, as the tokenizer is meant to (the
// parser keeps the repeats). Short lists are searched; long ones, which a template loop can
// emit, are indexed.
std::vector<node::Attr> attrs_of(myhtml_tree_node_t* element) {
    constexpr size_t searched = 16;
    std::vector<node::Attr> attrs;
    std::unordered_set<std::string> seen;
    for (myhtml_tree_attr_t* a = myhtml_node_attribute_first(element); a; a = myhtml_attribute_next(a)) {
        std::string name = attr_name(a);
        if (attrs.size() == searched && seen.empty()) {
            for (const node::Attr& attr : attrs) seen.insert(attr.name);
        }
        const bool repeated =
            attrs.size() < searched
                ? std::any_of(attrs.begin(), attrs.end(), [&](const node::Attr& at) { return at.name == name; })
                : !seen.insert(name).second;
        if (!repeated) attrs.push_back(node::Attr{std::move(name), attr_value(a)});
    }
    return attrs;
}

// One node without its children: an element, a text, or nothing for everything else.
error::Result<std::optional<node::Node>> convert_shallow(myhtml_tree_t* tree, myhtml_tree_node_t* n) {
    if (is_text(n)) return std::optional<node::Node>(node::Node::text(std::string(text_of(n))));
    if (!is_element(n)) return std::optional<node::Node>{};
    auto tag = tag_of(local_name(tree, n));
    if (!tag) return std::move(tag).error();
    return std::optional<node::Node>(node::Node::element(node::Element{std::move(*tag), attrs_of(n), {}}));
}

// Everything below `node`, pre-order, as a flat list of childless nodes.
error::Result<error::Unit> flatten_descendants(myhtml_tree_t* tree, myhtml_tree_node_t* node,
                                               std::vector<node::Node>& out) {
    std::vector<myhtml_tree_node_t*> next{first_child(node)};
    while (!next.empty()) {
        myhtml_tree_node_t* child = next.back();
        if (child == nullptr) {
            next.pop_back();
            continue;
        }
        next.back() = next_sibling(child);
        auto converted = convert_shallow(tree, child);
        if (!converted) return std::move(converted).error();
        if (!*converted) continue;
        out.push_back(std::move(**converted));
        if (is_element(child)) next.push_back(first_child(child));
    }
    return error::Unit{};
}

}  // namespace

bool is_element(myhtml_tree_node_t* n) {
    const myhtml_tag_id_t id = myhtml_node_tag_id(n);
    return id != MyHTML_TAG__UNDEF && id != MyHTML_TAG__TEXT && id != MyHTML_TAG__COMMENT &&
           id != MyHTML_TAG__DOCTYPE && id != MyHTML_TAG__END_OF_FILE;
}

std::string local_name(myhtml_tree_t* tree, myhtml_tree_node_t* element) {
    size_t length = 0;
    const char* chars = myhtml_tag_name_by_id(tree, myhtml_node_tag_id(element), &length);
    std::string name(chars ? chars : "", chars ? length : 0);
    // The parser keeps one name per tag, in SVG's case ("foreignObject"); outside SVG the
    // element is an HTML (or MathML) one, named in lower case.
    if (myhtml_node_namespace(element) != MyHTML_NAMESPACE_SVG) {
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

myhtml_tree_node_t* find_element(myhtml_tree_t* tree, myhtml_tree_node_t* root) {
    std::vector<myhtml_tree_node_t*> stack{root};
    while (!stack.empty()) {
        myhtml_tree_node_t* n = stack.back();
        stack.pop_back();
        if (n != root && is_element(n) && local_name(tree, n) == "body") return n;
        const size_t first = stack.size();
        for (myhtml_tree_node_t* c = first_child(n); c; c = next_sibling(c)) stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    return nullptr;
}

error::Result<error::Unit> convert_children(myhtml_tree_t* tree, myhtml_tree_node_t* parent, size_t depth,
                                            std::vector<node::Node>& out) {
    for (myhtml_tree_node_t* child = first_child(parent); child; child = next_sibling(child)) {
        auto converted = convert_shallow(tree, child);
        if (!converted) return std::move(converted).error();
        if (!*converted) continue;
        node::Node n = std::move(**converted);
        if (n.is_element()) {
            auto& kids = n.as_element().children;
            auto done = depth + 1 < max_tree_depth ? convert_children(tree, child, depth + 1, kids)
                                                   : flatten_descendants(tree, child, kids);
            if (!done) return std::move(done).error();
        }
        out.push_back(std::move(n));
    }
    return error::Unit{};
}

}  // namespace vellox::markup
