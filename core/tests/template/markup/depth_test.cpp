/*
 * Checks how deep the markup parser's trees may grow. parse bounds its converted tree at
 * max_tree_depth, and guard_depth rewrites HTML before the HTML5 parser so the parser's own stack
 * stays near a given cap. nested and repeat build the inputs. element_depth and parser_depth
 * measure trees with an explicit stack rather than recursion, so trees 100,000 levels deep can be
 * walked. Elements past the bound are expected to become empty children of the element at the
 * bound, followed by their content. guard_depth must return shallow documents unchanged and keep
 * deep ones within three times its cap.
 */
#include <gtest/gtest.h>

#include "template/markup/internal.h"
#include "template/markup/markup.h"

namespace vellox::markup {
namespace {

// nested(2, "<b>", "</b>", "x") gives "<b><b>x</b></b>"; an empty close leaves every element
// unclosed.
std::string nested(size_t depth, std::string_view open, std::string_view close, std::string_view inner) {
    std::string html;
    for (size_t i = 0; i < depth; ++i) html += open;
    html += inner;
    for (size_t i = 0; i < depth; ++i) html += close;
    return html;
}

// Depth of the deepest element, body children at depth 1.
size_t element_depth(const std::vector<node::Node>& nodes) {
    // Text nodes are skipped and add no depth, so <div><p>x</p></div> measures 2.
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
    // Follows the first child levels - 1 times, so levels 1 returns nodes[0]; at() throws if a
    // level has no children.
    const node::Element* e = &nodes.at(0).as_element();
    for (size_t i = 1; i < levels; ++i) e = &e->children.at(0).as_element();
    return *e;
}

TEST(MarkupDepth, below_the_bound_nothing_changes) {
    // Exactly max_tree_depth divs fit, so nothing is moved and the text stays in the deepest div.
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
    // The moved spans sit one level below the element at the bound, which gives max_tree_depth +
    // 1.
    EXPECT_EQ(element_depth(*result), max_tree_depth + 1);
    const node::Element& at_bound = descend(*result, max_tree_depth);
    ASSERT_EQ(at_bound.children.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(at_bound.children[i].is_element());
        EXPECT_TRUE(at_bound.children[i].as_element().tag.is("span"));
        EXPECT_TRUE(at_bound.children[i].as_element().children.empty());
    }
    EXPECT_EQ(at_bound.children[3].as_text(), "deep");
    // The trailing <p> is still a top-level sibling, so the end tags of the moved spans still
    // close back out to the root.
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
        {"nested formatting elements", nested(20000, "<b>", "", "x")},
        {"nested t: elements", nested(20000, "<t:footnote>", "</t:footnote>", "x")},
        {"nested tables", nested(10000, "<table><tr><td>", "</td></tr></table>", "x")},
        {"nested lists", nested(20000, "<ul><li>", "</li></ul>", "x")},
        {"nested svg", nested(20000, "<svg><g>", "", "x")},
    };
    // Each case must parse without error and stay within max_tree_depth + 1, whether its tags are
    // closed, unclosed, in tables, lists or svg.
    for (const Case& c : cases) {
        auto result = parse(c.html);
        ASSERT_TRUE(result) << c.name;
        EXPECT_LE(element_depth(*result), max_tree_depth + 1) << c.name;
    }
}

TEST(MarkupDepth, an_unknown_t_element_past_the_bound_is_still_reported) {
    // The unknown t: element sits ten levels past the bound, yet its name is still checked and the
    // parse fails with that message.
    auto result = parse(nested(max_tree_depth + 10, "<div>", "</div>", "<t:nope></t:nope>"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unknown t: element 't:nope'");
}

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Depth of the HTML5 parser's own tree for `html`, walked without recursion.
size_t parser_depth(const std::string& html) {
    // Measures the myhtml tree directly, counting from the document node at depth 0 through
    // first_child and next_sibling.
    const ParsedDocument doc = parse_document(html);
    size_t deepest = 0;
    std::vector<std::pair<myhtml_tree_node_t*, size_t>> stack{{myhtml_tree_get_document(doc.tree.get()), 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (myhtml_tree_node_t* c = first_child(n); c; c = next_sibling(c)) stack.push_back({c, depth + 1});
    }
    return deepest;
}

// test_cap is kept small so that 2000 or 5000 repetitions would go far past it if the guard did
// not act.
constexpr size_t test_cap = 64;

TEST(MarkupDepth, the_guard_leaves_shallow_documents_alone) {
    // Long runs of elements whose end tags the parser implies or ignores: the estimate must
    // not pile them up.
    struct Case {
        std::string_view name;
        std::string html;
    };
    const Case cases[] = {
        {"paragraphs", repeat("<p>para", 2000)},
        {"list items", "<ul>" + repeat("<li>item", 2000) + "</ul>"},
        {"definitions", "<dl>" + repeat("<dt>t<dd>d", 2000) + "</dl>"},
        {"options", "<select>" + repeat("<optgroup><option>a<option>b", 2000) + "</select>"},
        {"table cells", "<table>" + repeat("<tr><td>a<td>b<th>c", 2000) + "</table>"},
        {"tables with open cells", repeat("<table><tr><td>x</table>", 2000)},
        {"table parts outside a table", repeat("<tr><td>x", 2000)},
        {"links, voids and quoted brackets", repeat("<a href=x>link<img src=\"a>b\"><br><input>", 2000)},
        {"headings", repeat("<h1>a<h2>b</h2>", 2000)},
        {"raw text",
         "<script>" + repeat("<div>", 2000) + "</script><textarea>" + repeat("<b>", 2000) + "</textarea>"},
        {"comments", repeat("<!-- <div> --><!--><div></div>", 2000)},
        {"misnested formatting without a block", repeat("<a><span><a>x</a>", 2000)},
        {"svg self-closing", "<svg>" + repeat("<g><path/></g><rect/>", 2000) + "</svg>"},
        {"stray end tags", repeat("</div></span></b></li></td>", 2000)},
    };
    // Each document must already nest below the cap in the parser. guard_depth must then return it
    // byte for byte unchanged, which shows its depth estimate does not count implied or ignored
    // end tags.
    for (const Case& c : cases) {
        ASSERT_LT(parser_depth(c.html), test_cap) << c.name;
        EXPECT_TRUE(guard_depth(c.html, test_cap) == c.html) << c.name;
    }
}

TEST(MarkupDepth, the_guard_keeps_the_parser_stack_near_its_cap) {
    // Patterns that nest deeper in the parser than their tags suggest.
    struct Case {
        std::string_view name;
        std::string html;
    };
    const Case cases[] = {
        {"divs", repeat("<div>", 5000)},
        {"link around a block", repeat("<a><div>", 5000)},
        {"formatting end tag over a block", repeat("<b><div></b>", 5000)},
        {"end tag stopped by a special element", repeat("<span><div></span>", 5000)},
        {"list item end tag out of scope", repeat("<li><ul></li>", 5000)},
        {"form end tag keeps its content open", repeat("<form><div></form>", 5000)},
        {"list item inside a heading", repeat("<li><h1>", 5000)},
        {"foreign content with HTML inside", repeat("<svg><foreignObject><div><b>", 5000)},
        {"lists and definitions", repeat("<p>para<li>item<dt>t<dd>d<option>o", 5000)},
        {"nested tables", repeat("<table><tr><td>", 5000)},
        {"framesets", repeat("<frameset>", 5000)},
        {"unknown elements", repeat("<t:footnote><x-y>", 5000)},
        {"math", repeat("<math><mi><b>", 5000)},
    };
    for (const Case& c : cases) {
        // With test_cap 64 the parser may reach 192 levels. Each pattern nests deeper in the
        // parser than its tags suggest, so the guard's estimate is allowed that slack.
        EXPECT_LE(parser_depth(guard_depth(c.html, test_cap)), 3 * test_cap) << c.name;
    }
}

TEST(MarkupDepth, the_guard_flattens_past_its_cap) {
    // With cap 2 the two divs fit. The i and b past the cap become empty pairs in document order,
    // i keeps its attribute, and x follows them. The input's own </b></i> are dropped, and y stays
    // outside the divs.
    EXPECT_EQ(guard_depth("<div><div><i a=1><b>x</b></i></div></div>y", 2),
              "<div><div><i a=1></i><b></b>x</div></div>y");
}

}  // namespace
}  // namespace vellox::markup
