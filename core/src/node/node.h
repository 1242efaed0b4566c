#pragma once
// The document tree that the markup reader builds from rendered HTML and that styling, box
// generation and the note passes read. A plain owned hierarchy: no parent links, no sharing,
// so copying a Node is a deep copy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellox::node {

// The template's own `t:` elements. Codes and order are fixed; the enumerator names double
// as debug names (the cascade counts :nth-of-type by them).
enum class TKind : uint8_t {
    Footnote = 0,
    FootnoteSeparator = 1,
    RunningHeader = 2,
    RunningFooter = 3,
    PageMaster = 4,
    Region = 5,
    Variant = 6,
    Page = 7,
    Pages = 8,
    UseMaster = 9,
    Counter = 10,
    Leader = 11,
    Anchor = 12,
    Endnote = 13,
    Endnotes = 14,
};

inline constexpr int t_kind_count = 15;

// The part after "t:" of a known element name, exact and case-sensitive; anything else is
// nothing.
std::optional<TKind> t_kind(std::string_view name);

// "Footnote", "FootnoteSeparator", ...
std::string_view t_kind_debug_name(TKind kind);
// "footnote", "footnote-separator", ...
std::string_view t_kind_element_name(TKind kind);

// An element's name: a `t:` kind, or the local name the HTML parser reports.
struct Tag {
    std::variant<TKind, std::string> value;

    static Tag special(TKind kind) { return Tag{kind}; }
    static Tag html(std::string name) { return Tag{std::move(name)}; }

    bool is_special() const { return value.index() == 0; }
    bool is_html() const { return value.index() == 1; }
    TKind kind() const { return std::get<0>(value); }
    const std::string& name() const { return std::get<1>(value); }
    // True for an HTML element of exactly this local name.
    bool is(std::string_view html_name) const { return is_html() && name() == html_name; }
    bool is(TKind k) const { return is_special() && kind() == k; }

    bool operator==(const Tag&) const = default;
};

struct Attr {
    std::string name;
    std::string value;
    bool operator==(const Attr&) const = default;
};

struct Node;

struct Element {
    Tag tag;
    std::vector<Attr> attrs;
    std::vector<Node> children;

    // The value of the first attribute of this name, if any.
    const std::string* attr(std::string_view name) const;
    bool operator==(const Element&) const;
};

// A text run exactly as the parser delivered it: entities decoded, whitespace untouched.
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};

struct Node {
    std::variant<Element, Text> value;

    static Node element(Element e) { return Node{std::move(e)}; }
    static Node text(std::string t) { return Node{Text{std::move(t)}}; }

    bool is_element() const { return value.index() == 0; }
    bool is_text() const { return value.index() == 1; }
    Element& as_element() { return std::get<0>(value); }
    const Element& as_element() const { return std::get<0>(value); }
    const std::string& as_text() const { return std::get<1>(value).text; }
    std::string& as_text() { return std::get<1>(value).text; }

    bool operator==(const Node&) const = default;
};

inline bool Element::operator==(const Element& other) const {
    return tag == other.tag && attrs == other.attrs && children == other.children;
}

// A copy that shares nothing with the source (the copy constructor already is one; this
// names the intent where notes are lifted out of a tree).
inline Node deep_copy(const Node& node) { return node; }
inline std::vector<Node> deep_copy(const std::vector<Node>& nodes) { return nodes; }

// The nodes with every element of `kind`, at any depth, replaced by its own children (its
// attributes dropped). For notes written inside a note of the same kind: the inner note has no
// place of its own, so its text stays where it was written.
std::vector<Node> unwrap(std::vector<Node> nodes, TKind kind);

}  // namespace vellox::node
