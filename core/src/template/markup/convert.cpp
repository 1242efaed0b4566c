// The HTML5 parser's tree -> Nodes. Elements keep their local name and attributes in source
// order, text is kept as delivered (whitespace-only runs included), everything else is
// dropped. A `t:` name must be one of the known kinds; the first unknown one fails the whole
// conversion.
//
// The converted tree is at most max_tree_depth elements deep: the element at that depth
// receives everything below it, in document order, as its own children, each element of it
// emptied. Conversion recurses only down to that depth; the flattening walk keeps its own
// stack, so no input depth reaches the machine stack.

#include <utility>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The tag name from the start tag's source text ("<t:Footnote a=1>" gives "t:footnote"),
// named the way the HTML5 tokenizer names it: ASCII letters lower-cased, NUL replaced.
std::string name_from_source(GumboStringPiece source) {
    std::string_view s(source.data ? source.data : "", source.data ? source.length : 0);
    if (!s.empty() && s.front() == '<') s.remove_prefix(1);
    std::string name;
    for (char c : s) {
        if (is_html_space(c) || c == '/' || c == '>') break;
        if (c >= 'A' && c <= 'Z') {
            name.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (c == '\0') {
            name.append("\xEF\xBF\xBD");
        } else {
            name.push_back(c);
        }
    }
    return name;
}

bool is_text(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

bool is_element(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector* children_of(const GumboNode* n) {
    if (n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
    if (is_element(n)) return &n->v.element.children;
    return nullptr;
}

error::Result<node::Tag> tag_of(const GumboElement& element) {
    std::string name = local_name(element);
    if (name.size() > 1 && name.starts_with("t:")) {
        const std::string_view rest = std::string_view(name).substr(2);
        if (auto kind = node::t_kind(rest)) return node::Tag::special(*kind);
        return error::CompileError{
            "unknown t: element 't:" + std::string(rest) + "'", {}, error::ErrorCode::UnknownElement};
    }
    return node::Tag::html(std::move(name));
}

std::vector<node::Attr> attrs_of(const GumboElement& element) {
    std::vector<node::Attr> attrs;
    attrs.reserve(element.attributes.length);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        attrs.push_back(node::Attr{a->name ? a->name : "", a->value ? a->value : ""});
    }
    return attrs;
}

// One node without its children: an element, a text, or nothing for everything else.
error::Result<std::optional<node::Node>> convert_shallow(const GumboNode* n) {
    if (is_text(n)) return std::optional<node::Node>(node::Node::text(n->v.text.text ? n->v.text.text : ""));
    if (!is_element(n)) return std::optional<node::Node>{};
    auto tag = tag_of(n->v.element);
    if (!tag) return std::move(tag).error();
    return std::optional<node::Node>(
        node::Node::element(node::Element{std::move(*tag), attrs_of(n->v.element), {}}));
}

// Everything below `node`, pre-order, as a flat list of childless nodes.
error::Result<error::Unit> flatten_descendants(const GumboNode* node, std::vector<node::Node>& out) {
    struct Frame {
        const GumboVector* children;
        unsigned next;
    };
    std::vector<Frame> stack;
    if (const GumboVector* c = children_of(node)) stack.push_back({c, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children->length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(top.children->data[top.next++]);
        auto converted = convert_shallow(child);
        if (!converted) return std::move(converted).error();
        if (!*converted) continue;
        out.push_back(std::move(**converted));
        if (is_element(child)) stack.push_back({&child->v.element.children, 0});
    }
    return error::Unit{};
}

}  // namespace

std::string local_name(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            const GumboStringPiece piece{
                gumbo_normalized_tagname(element.tag),
                std::char_traits<char>::length(gumbo_normalized_tagname(element.tag))};
            if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) return adjusted;
        }
        return gumbo_normalized_tagname(element.tag);
    }
    std::string name = name_from_source(element.original_tag);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const GumboStringPiece piece{name.data(), name.size()};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) return adjusted;
    }
    return name;
}

const GumboNode* find_element(const GumboNode* root) {
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (is_element(n) && local_name(n->v.element) == "body") return n;
        if (const GumboVector* c = children_of(n)) {
            for (unsigned i = c->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(c->data[i]));
        }
    }
    return nullptr;
}

error::Result<error::Unit> convert_children(const GumboNode* parent, size_t depth,
                                            std::vector<node::Node>& out) {
    const GumboVector* children = children_of(parent);
    if (!children) return error::Unit{};
    for (unsigned i = 0; i < children->length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children->data[i]);
        auto converted = convert_shallow(child);
        if (!converted) return std::move(converted).error();
        if (!*converted) continue;
        node::Node n = std::move(**converted);
        if (n.is_element()) {
            auto& kids = n.as_element().children;
            auto done = depth + 1 < max_tree_depth ? convert_children(child, depth + 1, kids)
                                                   : flatten_descendants(child, kids);
            if (!done) return std::move(done).error();
        }
        out.push_back(std::move(n));
    }
    return error::Unit{};
}

}  // namespace vellox::markup
