#include <gtest/gtest.h>

#include "node/node.h"

namespace vellox::node {
namespace {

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

TEST(TKind, CodesFollowTheFixedOrder) {
    for (int code = 0; code < t_kind_count; ++code) {
        TKind kind = static_cast<TKind>(code);
        EXPECT_EQ(t_kind(t_kind_element_name(kind)), kind);
    }
    EXPECT_EQ(static_cast<int>(TKind::Endnote), 13);
    EXPECT_EQ(t_kind_debug_name(TKind::FootnoteSeparator), "FootnoteSeparator");
}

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

    copy.as_element().attrs[0].value = "changed";
    copy.as_element().children[0].as_element().children[0].as_text() = "x";
    EXPECT_EQ(source.as_element().attrs[0].value, "n1");
    EXPECT_EQ(source.as_element().children[0].as_element().children[0].as_text(), "\n   ");
}

TEST(Tree, AttrFindsFirstByName) {
    Element e{Tag::html("a"), {{"href", "#x"}, {"class", "c"}}, {}};
    ASSERT_NE(e.attr("class"), nullptr);
    EXPECT_EQ(*e.attr("class"), "c");
    EXPECT_EQ(e.attr("id"), nullptr);
}

}  // namespace
}  // namespace vellox::node
