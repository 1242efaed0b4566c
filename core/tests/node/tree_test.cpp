/*
 * Tests for the node tree helpers: the mapping between element names, `TKind` codes and debug
 * names, deep copying, unwrapping every element of one kind, and attribute lookup. Each test
 * builds small trees from `Node::text` and `Node::element` and compares them with `Node`'s
 * equality.
 */
#include <gtest/gtest.h>

#include "node/node.h"

namespace vellox::node {
namespace {

// Lookup is exact. Case matters, so "Footnote" fails. "footnotes" fails even though "endnotes" is
// valid. A trailing space or an empty name also gives nullopt rather than a near match.
TEST(TKind, KnownNamesMapExactly) {
    struct Case {
        std::string_view name;
        std::optional<TKind> expected;
    };
    const Case cases[] = {
        {"footnote", TKind::Footnote},
        {"endnotes", TKind::Endnotes},
        {"footnote-separator", TKind::FootnoteSeparator},
        {"use-master", TKind::UseMaster},
        {"Footnote", std::nullopt},
        {"footnotes", std::nullopt},
        {"page ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t_kind(c.name), c.expected) << "name '" << c.name << "'";
    }
}

// Every code from 0 below `t_kind_count` must round-trip through its element name, and Endnote is
// pinned at 13, so reordering the enum breaks this test.
TEST(TKind, CodesFollowTheFixedOrder) {
    for (int code = 0; code < t_kind_count; ++code) {
        TKind kind = static_cast<TKind>(code);
        EXPECT_EQ(t_kind(t_kind_element_name(kind)), kind);
    }
    EXPECT_EQ(static_cast<int>(TKind::Endnote), 13);
    EXPECT_EQ(t_kind_debug_name(TKind::FootnoteSeparator), "FootnoteSeparator");
}

// The tree is a footnote with two attributes, holding a span whose only text is whitespace,
// followed by a tail text node.
Node sample_tree() {
    Element inner{Tag::html("span"), {{"class", "x"}}, {Node::text("\n   ")}};
    Element outer{Tag::special(TKind::Footnote), {{"id", "n1"}, {"t:style", "a"}},
                  {Node::element(inner), Node::text("tail")}};
    return Node::element(outer);
}

TEST(Tree, DeepCopyIsEqualAndIndependent) {
    const Node source = sample_tree();
    Node copy = deep_copy(source);
    EXPECT_EQ(copy, source);

    // Editing the copy's first attribute and its deepest text must leave the source untouched, so
    // no storage may be shared.
    copy.as_element().attrs[0].value = "changed";
    copy.as_element().children[0].as_element().children[0].as_text() = "x";
    EXPECT_EQ(source.as_element().attrs[0].value, "n1");
    EXPECT_EQ(source.as_element().children[0].as_element().children[0].as_text(), "\n   ");
}

// The inner footnote inside `<i>` is unwrapped too. Each footnote's children take its place in the
// list, and the Endnote element is left as it is.
TEST(Tree, UnwrapKeepsTheChildrenOfEveryElementOfTheKindInPlace) {
    auto footnote = [](std::vector<Node> children) {
        return Node::element(Element{Tag::special(TKind::Footnote), {{"mark", "*"}}, std::move(children)});
    };
    auto html = [](std::string name, std::vector<Node> children) {
        return Node::element(Element{Tag::html(std::move(name)), {}, std::move(children)});
    };
    std::vector<Node> nodes;
    nodes.push_back(Node::text("a "));
    nodes.push_back(footnote({Node::text("b "), html("i", {footnote({Node::text("c")})}), Node::text(" d")}));
    nodes.push_back(Node::element(Element{Tag::special(TKind::Endnote), {}, {Node::text("e")}}));

    std::vector<Node> expected;
    expected.push_back(Node::text("a "));
    expected.push_back(Node::text("b "));
    expected.push_back(html("i", {Node::text("c")}));
    expected.push_back(Node::text(" d"));
    expected.push_back(Node::element(Element{Tag::special(TKind::Endnote), {}, {Node::text("e")}}));
    EXPECT_EQ(unwrap(std::move(nodes), TKind::Footnote), expected);
}

// `attr` returns a pointer to the value of the first attribute with that name, or nullptr when
// none matches.
TEST(Tree, AttrFindsFirstByName) {
    Element e{Tag::html("a"), {{"href", "#x"}, {"class", "c"}}, {}};
    ASSERT_NE(e.attr("class"), nullptr);
    EXPECT_EQ(*e.attr("class"), "c");
    EXPECT_EQ(e.attr("id"), nullptr);
}

}  // namespace
}  // namespace vellox::node
