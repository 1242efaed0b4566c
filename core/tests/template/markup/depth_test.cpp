#include <gtest/gtest.h>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

std::string nested(size_t depth, std::string_view open, std::string_view close, std::string_view inner) {
    std::string html;
    for (size_t i = 0; i < depth; ++i) html += open;
    html += inner;
    for (size_t i = 0; i < depth; ++i) html += close;
    return html;
}

// Depth of the deepest element, body children at depth 1.
size_t element_depth(const std::vector<node::Node>& nodes) {
    size_t deepest = 0;
    std::vector<std::pair<const std::vector<node::Node>*, size_t>> stack{{&nodes, 1}};
    while (!stack.empty()) {
        auto [list, depth] = stack.back();
        stack.pop_back();
        for (const node::Node& n : *list) {
            if (!n.is_element()) continue;
            deepest = std::max(deepest, depth);
            stack.push_back({&n.as_element().children, depth + 1});
        }
    }
    return deepest;
}

const node::Element& descend(const std::vector<node::Node>& nodes, size_t levels) {
    const node::Element* e = &nodes.at(0).as_element();
    for (size_t i = 1; i < levels; ++i) e = &e->children.at(0).as_element();
    return *e;
}

TEST(MarkupDepth, below_the_bound_nothing_changes) {
    auto result = parse(nested(max_tree_depth, "<div>", "</div>", "x"));
    ASSERT_TRUE(result);
    EXPECT_EQ(element_depth(*result), max_tree_depth);
    const node::Element& deepest = descend(*result, max_tree_depth);
    ASSERT_EQ(deepest.children.size(), 1u);
    EXPECT_EQ(deepest.children[0].as_text(), "x");
}

TEST(MarkupDepth, deeper_elements_become_children_of_the_element_at_the_bound) {
    // Three levels past the bound: each becomes an empty child of the element at the bound,
    // in document order, the text after them.
    auto result = parse(nested(max_tree_depth + 3, "<span>", "</span>", "deep") + "<p>after</p>");
    ASSERT_TRUE(result);
    EXPECT_EQ(element_depth(*result), max_tree_depth + 1);
    const node::Element& at_bound = descend(*result, max_tree_depth);
    ASSERT_EQ(at_bound.children.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(at_bound.children[i].is_element());
        EXPECT_TRUE(at_bound.children[i].as_element().tag.is("span"));
        EXPECT_TRUE(at_bound.children[i].as_element().children.empty());
    }
    EXPECT_EQ(at_bound.children[3].as_text(), "deep");
    ASSERT_EQ(result->size(), 2u);
    EXPECT_TRUE((*result)[1].as_element().tag.is("p"));
}

TEST(MarkupDepth, hostile_nesting_parses_within_the_bound) {
    struct Case {
        std::string_view name;
        std::string html;
    };
    const Case cases[] = {
        {"100,000 nested divs, closed", nested(100000, "<div>", "</div>", "x")},
        {"100,000 nested divs, unclosed", nested(100000, "<div>", "", "x")},
        {"nested formatting elements", nested(50000, "<b>", "", "x")},
        {"nested t: elements", nested(50000, "<t:footnote>", "</t:footnote>", "x")},
        {"nested tables", nested(20000, "<table><tr><td>", "</td></tr></table>", "x")},
        {"nested lists", nested(50000, "<ul><li>", "</li></ul>", "x")},
        {"nested svg", nested(50000, "<svg><g>", "", "x")},
    };
    for (const Case& c : cases) {
        auto result = parse(c.html);
        ASSERT_TRUE(result) << c.name;
        EXPECT_LE(element_depth(*result), max_tree_depth + 1) << c.name;
    }
}

TEST(MarkupDepth, an_unknown_t_element_past_the_bound_is_still_reported) {
    auto result = parse(nested(max_tree_depth + 10, "<div>", "</div>", "<t:nope></t:nope>"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unknown t: element 't:nope'");
}

TEST(MarkupDepth, the_guard_leaves_shallow_documents_alone) {
    // Many siblings whose end tags the parser implies: the estimate must not pile them up.
    std::string html;
    for (int i = 0; i < 3000; ++i) html += "<p>para<li>item<dt>t<dd>d<tr><td>c<option>o";
    html += "<table>";
    for (int i = 0; i < 3000; ++i) html += "<tr><td>a<td>b";
    html += "</table><script>";
    for (int i = 0; i < 3000; ++i) html += "<div>";
    html += "</script>";
    for (int i = 0; i < 3000; ++i) html += "<a href=x>link<img src=\"a>b\"><br><input>";
    EXPECT_EQ(guard_depth(html, 64), html);
}

TEST(MarkupDepth, the_guard_flattens_past_its_cap) {
    EXPECT_EQ(guard_depth("<div><div><i a=1><b>x</b></i></div></div>y", 2),
              "<div><div><i a=1></i><b></b>x</div></div>y");
}

}  // namespace
}  // namespace vellox::markup
