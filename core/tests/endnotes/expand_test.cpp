/*
 * Checks expand_endnotes with a table of cases. Each case builds a node tree with the small
 * text/html/special builders, runs the expansion and compares a markup-like dump of the result
 * with an expected string. The cases fix how references are numbered and where the generated list
 * lands: at the first placeholder, or appended at the end when there is none. They also cover
 * dropped attributes, notes nested in notes or footnotes, and later placeholders. A second test
 * nests a note 600 levels deep.
 */
#include <gtest/gtest.h>

#include <string>

#include "endnotes/endnotes.h"

namespace vellox::endnotes {
namespace {

using node::Attr;
using node::Element;
using node::Node;
using node::Tag;
using node::TKind;

Node text(std::string t) {
    return Node::text(std::move(t));
}
// Builds an ordinary HTML element; attributes default to empty, so most cases give only a tag and
// children.
Node html(std::string name, std::vector<Node> children, std::vector<Attr> attrs = {}) {
    return Node::element(Element{Tag::html(std::move(name)), std::move(attrs), std::move(children)});
}
// Builds a `t:` element of the given kind; children and attributes default to empty, which is how
// a bare list placeholder is written.
Node special(TKind kind, std::vector<Node> children = {}, std::vector<Attr> attrs = {}) {
    return Node::element(Element{Tag::special(kind), std::move(attrs), std::move(children)});
}

// Markup-like text of a tree: attributes in order, `t:` elements by their element name.
std::string dump(const std::vector<Node>& nodes) {
    std::string out;
    for (const Node& n : nodes) {
        // Text goes out raw, without escaping, so expected strings hold the literal characters.
        if (n.is_text()) {
            out += n.as_text();
            continue;
        }
        const Element& e = n.as_element();
        // An untouched list placeholder therefore shows up as <t:endnotes> in the expectations.
        std::string name =
            e.tag.is_html() ? e.tag.name() : "t:" + std::string(node::t_kind_element_name(e.tag.kind()));
        out += "<" + name;
        for (const Attr& a : e.attrs) out += " " + a.name + "=\"" + a.value + "\"";
        // Children are dumped recursively, and an element with no children still prints both its
        // open and close tags.
        out += ">" + dump(e.children) + "</" + name + ">";
    }
    return out;
}

TEST(ExpandEndnotes, ReferencesAreNumberedAndTheListReplacesTheFirstPlaceholder) {
    struct Case {
        std::string_view name;
        std::vector<Node> input;
        std::string expected;
    };
    // Expected output: each reference becomes a sup of class endnote-ref holding its 1-based
    // number in document order. The list becomes a div.endnotes of div.endnote entries prefixed
    // "N. ". In the first case, "one" and "<i>two</i>" become 1 and 2. The nested cases show that
    // an inner note's text stays inline in its outer note's text rather than getting a number.
    const Case cases[] = {
        {"two notes and a list at the end",
         {html("p", {text("a"), special(TKind::Endnote, {text("one")}), text("b"),
                     special(TKind::Endnote, {html("i", {text("two")})})}),
          special(TKind::Endnotes)},
         "<p>a<sup class=\"endnote-ref\">1</sup>b<sup class=\"endnote-ref\">2</sup></p>"
         "<div class=\"endnotes\"><div class=\"endnote\">1. one</div>"
         "<div class=\"endnote\">2. <i>two</i></div></div>"},
        {"list before its references still receives every note",
         {special(TKind::Endnotes), html("p", {special(TKind::Endnote, {text("x")})})},
         "<div class=\"endnotes\"><div class=\"endnote\">1. x</div></div>"
         "<p><sup class=\"endnote-ref\">1</sup></p>"},
        {"no list: the list goes at the end of the document",
         {html("p", {special(TKind::Endnote, {text("kept")})}), html("p", {text("last")})},
         "<p><sup class=\"endnote-ref\">1</sup></p><p>last</p>"
         "<div class=\"endnotes\"><div class=\"endnote\">1. kept</div></div>"},
        {"a list without notes leaves the tree unchanged",
         {html("p", {text("a")}), special(TKind::Endnotes, {text("kept")}, {{"id", "e"}})},
         "<p>a</p><t:endnotes id=\"e\">kept</t:endnotes>"},
        {"attributes of both elements are dropped",
         {special(TKind::Endnote, {text("n")}, {{"class", "mine"}}),
          special(TKind::Endnotes, {}, {{"id", "l"}})},
         "<sup class=\"endnote-ref\">1</sup><div class=\"endnotes\"><div class=\"endnote\">1. n</div></div>"},
        {"an endnote inside an endnote's text keeps its text in place",
         {special(TKind::Endnote,
                  {text("a "), special(TKind::Endnote, {text("b"), html("i", {text("c")})}), text(" d")}),
          special(TKind::Endnotes)},
         "<sup class=\"endnote-ref\">1</sup><div class=\"endnotes\"><div class=\"endnote\">1. "
         "a b<i>c</i> d</div></div>"},
        {"an endnote in a footnote in an endnote keeps its text too",
         {special(TKind::Endnote, {special(TKind::Footnote, {special(TKind::Endnote, {text("x")})})}),
          special(TKind::Endnotes)},
         "<sup class=\"endnote-ref\">1</sup><div class=\"endnotes\"><div class=\"endnote\">1. "
         "<t:footnote>x</t:footnote></div></div>"},
        {"a footnote in an endnote's text moves to the list",
         {special(TKind::Endnote, {special(TKind::Footnote, {text("f")})}), special(TKind::Endnotes)},
         "<sup class=\"endnote-ref\">1</sup><div class=\"endnotes\"><div class=\"endnote\">1. "
         "<t:footnote>f</t:footnote></div></div>"},
        {"a later sibling list is removed, one nested in a later element stays",
         {special(TKind::Endnote, {text("n")}),
          html("div", {special(TKind::Endnotes), special(TKind::Endnotes)}), special(TKind::Endnotes),
          html("div", {special(TKind::Endnotes)})},
         "<sup class=\"endnote-ref\">1</sup><div><div class=\"endnotes\"><div class=\"endnote\">1. "
         "n</div></div>"
         "</div><div><t:endnotes></t:endnotes></div>"},
    };
    // The case table is const, so each input is copied before being moved into expand_endnotes;
    // the case name labels any failure.
    for (const Case& c : cases) {
        std::vector<Node> input = c.input;
        EXPECT_EQ(dump(expand_endnotes(std::move(input))), c.expected) << c.name;
    }
}

// 600 span wrappers around one note check that expansion copes with deep nesting. Only the list is
// inspected, along with the top-level count.
TEST(ExpandEndnotes, DeepTreesAreSafe) {
    Node deep = special(TKind::Endnote, {text("deep")});
    for (int i = 0; i < 600; ++i) deep = html("span", {std::move(deep)});
    std::vector<Node> nodes;
    nodes.push_back(std::move(deep));
    nodes.push_back(special(TKind::Endnotes));
    std::vector<Node> out = expand_endnotes(std::move(nodes));
    // Two nodes in and two out: the list replaced the placeholder instead of being appended after
    // it.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(dump({out[1]}), "<div class=\"endnotes\"><div class=\"endnote\">1. deep</div></div>");
}

}  // namespace
}  // namespace vellox::endnotes
