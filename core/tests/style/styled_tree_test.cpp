/*
 * Checks the styling pass end to end: most tests parse HTML, build a cascade from CSS, style the
 * nodes and read the computed style of elements found by id, while a few fill a Cascade by hand
 * with add_leveled. Table tests go through run, which reads one property of the element with id t
 * and writes "-" when it is absent. Expectations cover cascade order, inheritance and its origin
 * flag, selector matching, style tokens, shared styles and bounds on hostile input.
 */
#include <gtest/gtest.h>

#include "style/internal.h"
#include "styled_helpers.h"

namespace vellox::style {
namespace {

using testing::style_html;
using testing::Styled;

// One table row: the CSS and HTML to style, the property read on the element with id t, and the
// text expected for it.
struct Case {
    std::string_view name;
    std::string_view css;
    std::string_view html;
    std::string_view property;
    std::string_view expected;  // "-" for absent
};

void run(const Case& c) {
    const Styled s = style_html(c.html, c.css);
    const std::string* v = s.prop("t", c.property);
    // Naming the row in the failure message tells rows apart, since every row runs through this
    // one check.
    EXPECT_EQ(v ? *v : std::string("-"), c.expected) << c.name;
}

TEST(StyledTree, builtin_sheet_alone) {
    const Styled s =
        style_html("<b id=t>x</b>text<div id=root style=\"margin: 1px\"><span id=s></span></div>", "");
    // With empty author CSS only the built-in sheet applies; describe lists declarations in name
    // order, so display comes before font-weight.
    EXPECT_EQ(s.style_of("t"), "display=inline;font-weight=bold");
    // Top-level text between elements stays a node of its own, so the text sits at index 1 and the
    // div at index 2.
    EXPECT_TRUE(s.tree[1].is_text());
    EXPECT_EQ(s.tree[1].as_text(), "text");
    // The div shows only its inline margin, and span gets only its built-in display because margin
    // is not handed down.
    EXPECT_EQ(s.style_of("root"), "margin=1px");
    EXPECT_EQ(s.style_of("s"), "display=inline");
    // The body rule needs a body element, and the styled nodes are the body's children.
    const Styled plain = style_html("<p id=t>x</p>", "");
    EXPECT_EQ(plain.style_of("t"), "");
}

TEST(StyledTree, winners_by_importance_level_specificity_and_order) {
    // Each row sets two declarations of one property against each other and names the winner; for
    // example #t has specificity (1,0,0) and beats p.x.y.z at (0,3,1), however many classes the
    // latter adds.
    const Case cases[] = {
        {"class beats type", "p { color: red } .x { color: blue }", "<p id=t class=x>", "color", "blue"},
        {"id beats many classes", "#t { color: red } p.x.y.z { color: blue }", "<p id=t class=\"x y z\">",
         "color", "red"},
        {"important beats inline", "p { color: red !important }", "<p id=t style=\"color: blue\">", "color",
         "red"},
        {"inline beats normal", "p { color: red }", "<p id=t style=\"color: blue\">", "color", "blue"},
        {"author important beats builtin important", "b { font-weight: 300 !important }", "<b id=t>",
         "font-weight", "300"},
        {"author normal beats builtin of any specificity", "* { display: block }", "<b id=t>", "display",
         "block"},
        {"later rule wins", "p { margin: 0; color: red } p { color: blue }", "<p id=t>", "color", "blue"},
        {"later declaration wins", "p { color: red; color: blue }", "<p id=t>", "color", "blue"},
        {"later inline declaration wins", "", "<p id=t style=\"color: red; color: blue\">", "color", "blue"},
        {"important inline beats important author", "#t { color: red !important }",
         "<p id=t style=\"color: blue !important\">", "color", "blue"},
        {"specificity beats order", "p.x { color: red } p { color: blue }", "<p id=t class=x>", "color",
         "red"},
        {"value kept verbatim", "p { color: inherit }", "<p id=t>", "color", "inherit"},
    };
    for (const Case& c : cases) run(c);
}

TEST(StyledTree, levels_rank_before_specificity_for_important_declarations) {
    Cascade cascade;
    size_t counter = 0;
    // The same counter goes to each call. The built-in p#t.x rule is more specific, yet the
    // author's important blue wins because level ranks first among important declarations; the
    // built-in important margin still beats the author's normal 2px, and the second-level normal
    // green loses to both.
    add_leveled(cascade.rules, counter, level_builtin,
                parse_stylesheet("p#t.x { color: red !important; margin: 1px !important }"));
    add_leveled(cascade.rules, counter, level_author,
                parse_stylesheet("p { color: blue !important; margin: 2px }"));
    add_leveled(cascade.rules, counter, level_second, parse_stylesheet("p { color: green }"));
    const auto nodes = testing::html_nodes("<p id=t class=x></p>");
    const auto tree = style_tree(nodes, cascade);
    EXPECT_EQ(testing::describe(tree[0].as_element().style), "color=blue;margin=1px");
}

TEST(StyledTree, a_rule_matching_through_two_selectors_counts_once_with_the_greater_specificity) {
    // (0,1,0) from .x beats the later (0,0,1) rule; a double count would add nothing more.
    const Styled s = style_html("<p id=t class=x>", "p, .x { color: red } p { color: blue }");
    EXPECT_EQ(*s.prop("t", "color"), "red");
}

TEST(StyledTree, inheritance_passes_the_listed_properties_only) {
    const Styled s = style_html(
        "<div id=d style=\"color: red; margin: 1px; font-size: 2em; visibility: hidden\">"
        "<p id=t><span id=u style=\"color: inherit\"></span></p></div>",
        "");
    // Only colour, font-size and visibility reach p from the div; margin stays behind, and
    // font-size arrives as the declared text 2em.
    EXPECT_EQ(s.style_of("t"), "color=red;font-size=2em;visibility=hidden");
    // An explicit inherit is kept as written rather than replaced with red, and span adds its
    // built-in display.
    EXPECT_EQ(s.style_of("u"), "color=inherit;display=inline;font-size=2em;visibility=hidden");
}

TEST(StyledTree, combinators_match_through_the_ancestor_chain) {
    // Matching runs from the rightmost compound outwards. On div span em span em p, for div > span
    // > em p the nearest em's parent span sits under an em, not a div, so the match must back off
    // to the outer em, whose span has the div as parent.
    const Case cases[] = {
        {"descendant through a grandparent", "div p { x: 1 }", "<div><section><p id=t>", "x", "1"},
        {"child needs the parent", "div > p { x: 1 }", "<div><section><p id=t>", "x", "-"},
        {"every span ancestor is tried", "div > span p { x: 1 }", "<div><span><span><em><p id=t>", "x", "1"},
        {"backtracking past the nearest candidate", "div > span > em p { x: 1 }",
         "<div><span><em><span><em><p id=t>", "x", "1"},
        {"no match without the ancestor", "ul p { x: 1 }", "<div><p id=t>", "x", "-"},
        {"element itself is not its ancestor", "p p { x: 1 }", "<p id=t>", "x", "-"},
        {"chain of descendants", "a b c d { x: 1 }", "<a><b><c><q><d id=t>", "x", "1"},
        {"chain too long for the ancestors", "a b c d { x: 1 }", "<b><c><d id=t>", "x", "-"},
    };
    for (const Case& c : cases) run(c);
}

TEST(StyledTree, structural_pseudo_classes_count_element_siblings) {
    const char* html = "<div>text<em id=e>e</em>text<p id=t>p</p></div>";
    // Text nodes are skipped when counting, so p is the second element child though the fourth
    // child node; the top-level rows show that styled roots count as siblings of each other.
    const Case cases[] = {
        {"last child ignores text", "p:last-child { x: 1 }", html, "x", "1"},
        {"second child", "p:nth-child(2) { x: 1 }", html, "x", "1"},
        {"not the first child", "p:first-child { x: 1 }", html, "x", "-"},
        {"first child", "em:first-child { x: 1 }", "<div>text<em id=t></em><p></p></div>", "x", "1"},
        {"top-level nodes are siblings", ":first-child { x: 1 }", "<p></p><p id=t></p>", "x", "-"},
        {"top-level last", ":last-child { x: 1 }", "<p></p><p id=t></p>", "x", "1"},
    };
    for (const Case& c : cases) run(c);
}

TEST(StyledTree, nth_positions) {
    struct NthCase {
        std::string_view selector;
        std::string_view matched;  // 1-based positions among 8 li, as digits
    };
    // A position matches when it equals an+b for some n of 0 or more: -n+3 gives 3, 2, 1; -2n+5
    // gives 5, 3, 1; 0n+0 and an empty argument give nothing; -n-2147483647 is negative for every
    // n; 2n-2147483647 still reaches each odd position, e.g. 1 at n = 1073741824.
    const NthCase cases[] = {
        {"li:nth-child(-n+3)", "123"},
        {"li:nth-child(2n)", "2468"},
        {"li:nth-child(odd)", "1357"},
        {"li:nth-child(0n+0)", ""},
        {"li:nth-child()", ""},
        {"li:nth-child(3)", "3"},
        {"li:nth-child(-n-2147483647)", ""},
        {"li:nth-child(2n-2147483647)", "1357"},
        {"li:nth-child(-2n+5)", "135"},
    };
    const std::string html =
        "<ul><li id=1><li id=2><li id=3><li id=4><li id=5><li id=6><li id=7><li id=8></ul>";
    for (const NthCase& c : cases) {
        const Styled s = style_html(html, std::string(c.selector) + " { x: 1 }");
        std::string matched;
        // The ids are the digits 1 to 8, so each matched li appends its own digit, e.g. 2n yields
        // 2468.
        for (char id = '1'; id <= '8'; ++id) {
            if (s.prop(std::string(1, id), "x")) matched += id;
        }
        EXPECT_EQ(matched, c.matched) << c.selector;
    }
}

TEST(StyledTree, nth_of_type_counts_t_elements_by_kind_name) {
    const std::string html =
        "<div><t:footnote id=f1></t:footnote><p id=p1></p><t:footnote id=f2></t:footnote>"
        "<p id=p2></p><t:footnote id=f3></t:footnote></div>";
    // Elements are counted by kind: t:footnote elements among themselves and p among p, so f2 and
    // p2 are each the second of their kind. Neither the bare name footnote nor the escaped
    // t\:footnote type selector matches them.
    const Styled s = style_html(html, ":nth-of-type(2) { x: 1 } footnote { y: 1 } t\\:footnote { z: 1 }");
    for (const char* id : {"f1", "p1", "f3"}) EXPECT_FALSE(s.prop(id, "x")) << id;
    for (const char* id : {"f2", "p2"}) EXPECT_TRUE(s.prop(id, "x")) << id;
    for (const char* id : {"f1", "f2", "f3"}) {
        EXPECT_FALSE(s.prop(id, "y")) << id;
        EXPECT_FALSE(s.prop(id, "z")) << id;
    }
}

TEST(StyledTree, attribute_selectors) {
    struct AttrCase {
        std::string_view selector;
        std::string_view attrs;
        bool matches;
    };
    // |= needs the exact value or that value followed by a hyphen, ~= needs a whole
    // space-separated word and never matches an empty one, and ^=, $= and *= with an empty string
    // match any element that has the attribute, even a bare one. Values and attribute names
    // compare exactly, so [TITLE] misses title.
    const AttrCase cases[] = {
        {"[lang|=en]", "lang=en", true},       {"[lang|=en]", "lang=en-US", true},
        {"[lang|=en]", "lang=english", false}, {"[class~=a]", "class=\"a b\"", true},
        {"[class~=a]", "class=\"ab\"", false}, {"[class~=\"\"]", "class=\"\"", false},
        {"[title^=\"\"]", "title=x", true},    {"[title^=\"\"]", "", false},
        {"[title$=\"\"]", "title", true},      {"[title*=\"\"]", "title=x", true},
        {"[title^=ab]", "title=abc", true},    {"[title$=bc]", "title=abc", true},
        {"[title*=b]", "title=abc", true},     {"[title=abc]", "title=ABC", false},
        {"[TITLE]", "title=x", false},         {"[data-x]", "data-x", true},
        {"[t:style]", "t:style=a", true},
    };
    for (const AttrCase& c : cases) {
        const Styled s =
            style_html("<p id=t " + std::string(c.attrs) + ">", std::string(c.selector) + " { x: 1 }");
        EXPECT_EQ(s.prop("t", "x") != nullptr, c.matches) << c.selector << " on " << c.attrs;
    }
}

TEST(StyledTree, classes_and_ids_are_exact) {
    // Class lists split on spaces and tabs, a class repeated in the selector is met by the
    // element's one class list, and only the type selector is lower-cased.
    const Case cases[] = {
        {"class case-sensitive", ".A { x: 1 }", "<p id=t class=a>", "x", "-"},
        {"class among several", ".b { x: 1 }", "<p id=t class=\" a\tb \">", "x", "1"},
        {"repeated class", ".a.a { x: 1 }", "<p id=t class=\"a a\">", "x", "1"},
        {"id case-sensitive", "#T { x: 1 }", "<p id=t>", "x", "-"},
        {"t: element matched by class", ".n { x: 1 }", "<t:footnote id=t class=n></t:footnote>", "x", "1"},
        {"t: element matched by universal", "* { x: 1 }", "<t:footnote id=t></t:footnote>", "x", "1"},
        {"type selector is lower-cased", "P { x: 1 }", "<p id=t>", "x", "1"},
    };
    for (const Case& c : cases) run(c);
}

TEST(StyledTree, style_tokens_sit_between_author_and_inline) {
    TokenMap tokens;
    // warn declares no margin, so the 2px that a, b and c show comes through its reference to
    // base.
    tokens["warn"] = StyleToken{{"base"}, {{"color", "orange", false}}};
    tokens["base"] = StyleToken{{}, {{"color", "gray", false}, {"margin", "2px", false}}};
    tokens["strong"] = StyleToken{{}, {{"color", "black", true}}};
    const Styled s = style_html(
        "<p id=a t:style=\"warn\"></p><p id=b t:style=\"warn\" style=\"color: red\"></p>"
        "<p id=c t:style=\"strong warn\"></p><p id=d t:style=\"nope\"></p>",
        "p { color: blue !important; margin: 1px } #a { color: green }", tokens);
    EXPECT_EQ(s.style_of("a"), "color=blue;margin=2px");  // the author's important wins colour
    // The inline red loses to the author's important blue, while the token margin still beats the
    // author's normal 1px, placing tokens above normal author rules.
    EXPECT_EQ(s.style_of("b"), "color=blue;margin=2px");
    // An important token declaration outranks the author's important one, so strong's black wins.
    EXPECT_EQ(s.style_of("c"), "color=black;margin=2px");
    // An unknown token name adds nothing, leaving the author's rules in force.
    EXPECT_EQ(s.style_of("d"), "color=blue;margin=1px");
}

TEST(StyledTree, a_subtree_styled_alone_sees_no_ancestors) {
    const Styled whole = style_html("<div style=\"color: red\"><p id=t class=n></p></div>", "div p { x: 1 }");
    EXPECT_EQ(whole.style_of("t"), "color=red;x=1");
    const std::vector<node::Node> body = whole.nodes[0].as_element().children;
    // Styled alone, the div's children have no parent, so div p cannot match and the div's red is
    // not handed down.
    const std::vector<StyledNode> alone = style_tree(body, build_cascade("div p { x: 1 }", "", {}));
    EXPECT_EQ(testing::describe(alone[0].as_element().style), "");
}

TEST(StyledTree, the_tree_mirrors_the_document) {
    const Styled s = style_html("<div a=1 class=c> <p>x</p>\n<t:leader></t:leader></div>", "");
    ASSERT_EQ(s.tree.size(), 1u);
    const StyledElement& div = s.tree[0].as_element();
    EXPECT_EQ(div.attrs, (std::vector<node::Attr>{{"a", "1"}, {"class", "c"}}));
    EXPECT_TRUE(div.tag.is("div"));
    // White-space text between elements is kept as nodes of its own, giving four children, and
    // t:leader is recognised by its kind.
    ASSERT_EQ(div.children.size(), 4u);
    EXPECT_EQ(div.children[0].as_text(), " ");
    EXPECT_TRUE(div.children[1].as_element().tag.is("p"));
    EXPECT_EQ(div.children[2].as_text(), "\n");
    EXPECT_TRUE(div.children[3].as_element().tag.is(node::TKind::Leader));
}

// Relative values mean something else declared than handed down, so the style says which is
// which, even when the declared text equals the parent's.
TEST(StyledTree, inherited_values_are_told_from_declared_ones) {
    struct Origin {
        std::string_view name;
        std::string_view css;
        std::string_view html;
        std::string_view property;
        bool inherited;
    };
    // A value counts as inherited only when nothing matched on that element declares it, even if
    // the declared text equals the parent's or the value passed through an element that never
    // declared it; the inner small gets font-size from the built-in sheet, and non-inherited or
    // absent properties report false.
    const Origin cases[] = {
        {"handed down from the parent", "", "<p style=\"font-size: 2em\"><span id=t>x</span></p>",
         "font-size", true},
        {"declared with the parent's own text", "span { font-size: 2em }",
         "<p style=\"font-size: 2em\"><span id=t>x</span></p>", "font-size", false},
        {"declared inline with the parent's text", "",
         "<p style=\"font-size: 2em\"><span id=t style=\"font-size: 2em\">x</span></p>", "font-size", false},
        {"the built-in sheet declares too", "", "<small><small id=t>x</small></small>", "font-size", false},
        {"a child holding exactly its parent's values does not take the parent's origins", "",
         "<div style=\"color: red\"><div id=t>x</div></div>", "color", true},
        {"two levels down, still handed down", "", "<div style=\"color: red\"><p><b id=t>x</b></p></div>",
         "color", true},
        {"a property that is not inherited is always declared", "", "<p id=t style=\"margin: 1px\">x</p>",
         "margin", false},
        {"an absent property is not inherited", "", "<p id=t>x</p>", "color", false},
    };
    for (const Origin& c : cases) {
        const Styled s = style_html(c.html, c.css);
        const StyledElement* e = testing::find_id(s.tree, "t");
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->style.is_inherited(c.property), c.inherited) << c.name;
    }
}

TEST(StyledTree, equal_styles_are_shared) {
    const Styled s =
        style_html("<table><tr><td id=a>1</td><td id=b>2</td></tr><tr><td id=c>3</td></tr></table>",
                   "td { padding: 1px }");
    const StyledElement* a = testing::find_id(s.tree, "a");
    const StyledElement* c = testing::find_id(s.tree, "c");
    ASSERT_TRUE(a && c);
    // The cells sit in different rows, yet their equal styles are expected to be one shared style.
    EXPECT_TRUE(a->style.shares_with(c->style));
    EXPECT_EQ(testing::describe(a->style), "display=table-cell;padding=1px");
}

TEST(StyledTree, a_hand_built_cascade_is_indexed_on_the_fly) {
    Cascade cascade;
    size_t counter = 0;
    // This cascade was filled only through add_leveled, never through build_cascade, yet
    // style_tree still finds the rule.
    add_leveled(cascade.rules, counter, level_author, parse_stylesheet("p { x: 1 }"));
    const auto nodes = testing::html_nodes("<p id=t></p>");
    const auto tree = style_tree(nodes, cascade);
    EXPECT_EQ(testing::describe(tree[0].as_element().style), "x=1");
    // A built cascade whose rules changed afterwards is not matched through a stale index.
    Cascade built = build_cascade("", "", {});
    add_leveled(built.rules, counter, level_second, parse_stylesheet("p { y: 2 }"));
    EXPECT_EQ(testing::describe(style_tree(nodes, built)[0].as_element().style), "y=2");
}

TEST(StyledTree, hostile_selectors_and_documents_stay_fast_and_bounded) {
    // Forty descendant compounds on a 512-deep chain: exhaustive backtracking would never end.
    std::string selector;
    for (int i = 0; i < 40; ++i) selector += "div ";
    std::string html;
    for (int i = 0; i < 500; ++i) html += "<div>";
    html += "<p id=t>";
    // The x rule needs a span, which the chain lacks, so its match must fail without trying every
    // way to place the forty divs; the y rule matches because the chain is deeper than forty.
    const Styled s = style_html(html, selector + "span p { x: 1 } " + selector + "p { y: 1 }");
    EXPECT_FALSE(s.prop("t", "x"));
    EXPECT_TRUE(s.prop("t", "y"));

    // A document nested far past the markup reader's depth bound styles like any other.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<div class=d>";
    deep += "<p id=deep>";
    // The chain holds a .d div directly under another, so the child pair is found among p's
    // ancestors, and p takes red from its .d parent by inheritance.
    const Styled nested = style_html(deep, "div.d > div.d p { x: 1 } .d { color: red }");
    EXPECT_EQ(nested.style_of("deep"), "color=red;x=1");

    std::string classes;
    for (int i = 0; i < 20000; ++i) classes += "c ";
    // Twenty thousand repeats of one class name still match .c.
    const Styled many = style_html("<p id=t class=\"" + classes + "\">", ".c { x: 1 }");
    EXPECT_TRUE(many.prop("t", "x"));
}

}  // namespace
}  // namespace vellox::style
