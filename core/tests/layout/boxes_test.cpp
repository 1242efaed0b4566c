/*
 * Checks box generation: each test styles a small tree of test nodes, runs build_flow on it with a
 * default parent style and an id counter starting at 1, and inspects the BoxKind that comes back.
 * Most cases compare against a one-line text picture made by shape and shape_box, which recurse
 * through the variant so that a whole tree is checked with one string comparison. Because the
 * picture carries every box and text id, it also pins down the order in which build_flow hands out
 * ids from the shared counter. The other tests read single fields of chosen boxes: images, alt
 * text, roles, heading levels, styles and font-size rules.
 */
#include "layout/boxes.h"

#include <gtest/gtest.h>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;
using node::TKind;

// Holds the styled nodes next to the result; counter is passed by reference into build_flow and
// ends one past the last id handed out, e.g. 10 after the nine ids of IdsFollowCreationOrder.
struct Built {
    std::vector<style::StyledNode> nodes;
    BoxKind kind;
    uint32_t counter = 1;
};

Built build(const std::vector<N>& roots) {
    Built b;
    b.nodes = styled(roots);
    // The counter starts at 1, so the first node built gets id 1.
    b.kind = build_flow(b.nodes, style::ComputedStyle{}, b.counter);
    return b;
}

// A compact picture of a box tree: B(id role) for boxes, T(id "text") for texts,
// M(id kind name) for markers, X(id) for inline boxes, A(...) for anonymous paragraphs.
std::string shape(const BoxKind& kind);

// Prints one box as its letter and id followed by the picture of its contents.
std::string shape_box(const LayoutBox& box) {
    std::string s = "B" + std::to_string(box.id);
    // Any box with no attributes and the Paragraph role prints as A, so an attribute-less
    // paragraph element would print the same way as an anonymous one.
    if (box.attrs.empty() && box.role == Role::Paragraph) s = "A" + std::to_string(box.id);
    return s + shape(box.kind);
}

// Walks the variant: inline flows list their items, special boxes print no contents, and block,
// flex and table kinds list their child boxes recursively.
std::string shape(const BoxKind& kind) {
    std::string s = "[";
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // The branch is picked at compile time for each alternative, so each instantiation of
            // the lambda only touches the members its own type has.
            if constexpr (std::is_same_v<K, BoxKind::Inline>) {
                s += "inline";
                for (const InlineItem& item : k.items) {
                    if (const auto* t = std::get_if<InlineItem::Text>(&item.value)) {
                        s += " T" + std::to_string(t->id) + "'" + t->text + "'";
                        // Link targets print without the leading '#': an href of "#s2" shows as
                        // ->s2.
                        if (t->link) s += "->" + t->link->target;
                    } else if (const auto* b = std::get_if<InlineItem::Box>(&item.value)) {
                        s += " X" + shape_box(*b->box);
                    } else {
                        // Text and Box are ruled out above, so std::get here expects a Marker and
                        // would throw if the item held anything else.
                        const auto& m = std::get<InlineItem::Marker>(item.value);
                        s += " M" + std::to_string(m.id) + std::string(node::t_kind_debug_name(m.kind));
                        // A marker without a name prints only its kind, as in the "M2Anchor"
                        // produced by an empty name attribute.
                        if (m.name) s += "=" + *m.name;
                    }
                }
            } else if constexpr (std::is_same_v<K, BoxKind::Special>) {
                s += "special";
            } else {
                // Every alternative that is neither Inline nor Special lands here and is labelled
                // by elimination, so an unlisted kind would print as "table".
                s += std::is_same_v<K, BoxKind::Blocks> ? "blocks"
                     : std::is_same_v<K, BoxKind::Flex> ? "flex"
                                                        : "table";
                // Exactly one of the three assignments below compiles in for a given K, which is
                // how one loop serves the three differently named child lists.
                const std::vector<LayoutBox>* boxes = nullptr;
                if constexpr (std::is_same_v<K, BoxKind::Blocks>) boxes = &k.boxes;
                if constexpr (std::is_same_v<K, BoxKind::Flex>) boxes = &k.items;
                if constexpr (std::is_same_v<K, BoxKind::Table>) boxes = &k.rows;
                for (const LayoutBox& b : *boxes) s += " " + shape_box(b);
            }
        },
        kind.value);
    return s + "]";
}

// Table of small documents and the exact picture each must produce.
TEST(BoxGeneration, Flows) {
    struct Case {
        std::string_view name;
        std::vector<N> roots;
        std::string expected;
    };
    // Built once and copied into the first case; it is an inline element holding one text.
    const N inline_b = el("b", "display: inline", {txt("bold")});
    // Ids trace creation order: in the second case the texts a, b and c take 1, 3 and 4 and the
    // div 2, and the anonymous paragraphs around a and c are made afterwards as 5 and 6. In the
    // white-space case the text between the divs still uses id 2 although it yields no box. None
    // of the pictures shows an id taken by the inline b or span.
    const Case cases[] = {
        {"text and inline elements make one inline flow",
         {txt("a "), inline_b, txt(" c")},
         "[inline T1'a ' T2'bold' T3' c']"},
        {"a block in the middle wraps both sides",
         {txt("a"), el("div", "", {txt("b")}), txt("c")},
         "[blocks A5[inline T1'a'] B2[inline T3'b'] A6[inline T4'c']]"},
        {"white space between blocks makes no box",
         {el("div", "", {}), txt(" \n\xC2\xA0 "), el("div", "", {})},
         "[blocks B1[inline] B3[inline]]"},
        {"a marker alone between blocks keeps its box",
         {el("div", "", {}), special(TKind::Footnote), el("div", "", {})},
         "[blocks B1[inline] A4[inline M2Footnote] B3[inline]]"},
        {"a div inside a span is an inline box",
         {el("span", "display: inline", {txt("x"), el("div", "", {txt("y")})})},
         "[inline T1'x' XB2[inline T3'y']]"},
        {"display none drops the element and its children",
         {el("div", "display: none", {txt("gone")}), txt("kept")},
         "[inline T1'kept']"},
        {"inline-block is an inline box",
         {el("span", "display: inline-block", {txt("x")})},
         "[inline XB1[inline T2'x']]"},
        {"anchor names: first name attribute, empty gives none",
         {special(TKind::Anchor, {{"name", "top"}, {"name", "other"}}),
          special(TKind::Anchor, {{"name", ""}}), special(TKind::Page, {}, {txt("ignored")})},
         "[inline M1Anchor=top M2Anchor M3Page]"},
        {"t: elements that are not markers become special boxes",
         {special(TKind::RunningHeader, {}, {el("p", "", {txt("x")})})},
         "[blocks B1[special]]"},
        // Text and inline elements beside it read as typed in one anonymous item.
        {"text in a flex container is an anonymous item with the inline elements beside it",
         {el("div", "display: flex",
             {txt("loose"), el("span", "display: inline", {txt("i")}), el("p", "display: none"),
              el("p", "", {txt("p")}), txt(" tail ")})},
         "[blocks B1[flex A4[inline T2'loose' T3'i'] A5[inline T6'p'] A8[inline T7' tail ']]]"},
        {"inline children with only white space between them are items; the white space goes",
         {el("div", "display: flex",
             {txt(" "), el("span", "display: inline", {txt("a")}), txt("\n "),
              el("b", "display: inline", {txt("b")}), txt(" ")})},
         "[blocks B1[flex B2[inline T3'a'] B4[inline T5'b']]]"},
        {"an inline img beside text in a flex container stays an item of its own",
         {el("div", "display: flex", {el("img", "display: inline", {}, {{"src", "p"}}), txt("caption")})},
         "[blocks B1[flex B2[inline] A4[inline T3'caption']]]"},
        {"a link whose href is # alone stays an inline element",
         {el("a", "display: inline", {txt("x")}, {{"href", "#"}}),
          el("a", "display: inline", {txt("y")}, {{"href", "/p"}})},
         "[inline T1'x' T2'y']"},
        {"a link that is the whole content is a box whatever its display",
         {el("a", "display: block", {txt("Chapter")}, {{"href", "#c1"}})},
         "[inline XB1[inline T2'Chapter']]"},
        // Hidden links once printed their text on a line of their own.
        {"a hidden link is no box, internal or not",
         {txt("x"), el("a", "display: none", {txt("Chapter")}, {{"href", "#c1"}}),
          el("a", "display: none", {txt("Web")}, {{"href", "https://example.org"}})},
         "[inline T1'x']"},
    };
    // The case name is streamed into the failure message so a mismatch shows which case failed.
    for (const Case& c : cases) {
        Built b = build(c.roots);
        EXPECT_EQ(shape(b.kind), c.expected) << c.name;
    }
}

// Issue #6: an internal link in running text keeps its words in reading order.
TEST(BoxGeneration, LinksInRunningTextFlowWithTheWords) {
    struct Case {
        std::string_view name;
        std::vector<N> roots;
        std::string expected;
    };
    // Prepends '#', so every link made here points inside the document.
    const auto link = [](std::string target, std::string text) {
        return el("a", "display: inline", {txt(std::move(text))}, {{"href", "#" + target}});
    };
    // The a element takes an id of its own even when it becomes a plain link run: "See " is 1, the
    // link 2 and its text 3, which is why T3 follows T1. In "two links" the ids run link 1, A 2,
    // space 3, link 4, B 5.
    const Case cases[] = {
        {"link among words",
         {txt("See "), link("s2", "section 2"), txt(" for details.")},
         "[inline T1'See ' T3'section 2'->s2 T4' for details.']"},
        {"two links", {link("a", "A"), txt(" "), link("b", "B")}, "[inline T2'A'->a T3' ' T5'B'->b]"},
        {"link beside a marker only stays a box",
         {link("c1", "Chapter"), special(TKind::Anchor, {{"name", "x"}})},
         "[inline XB1[inline T2'Chapter'] M3Anchor=x]"},
        {"link with display block stays a box",
         {txt("See "), el("a", "", {txt("s")}, {{"href", "#s"}})},
         "[inline T1'See ' XB2[inline T3's']]"},
        {"link in an anonymous paragraph",
         {txt("See "), link("s", "s"), el("div", "", {})},
         "[blocks A5[inline T1'See ' T3's'->s] B4[inline]]"},
    };
    // Same driver as in Flows: one build per case, with the case name on failure.
    for (const Case& c : cases) {
        Built b = build(c.roots);
        EXPECT_EQ(shape(b.kind), c.expected) << c.name;
    }
}

TEST(BoxGeneration, ImagesAltAndRoles) {
    Built b = build({
        el("img", "", {}, {{"src", ""}}),
        el("img", "background-image: url( \"bg.png\" )", {}, {{"alt", "A"}}),
        el("div", "background-image: url()", {}),
        el("div", "background-image: none", {}),
        el("h01", ""),
        el("h7", ""),
        el("header", ""),
        el("hr", ""),
    });
    // std::get throws unless the top-level flow is Blocks; here every root is a block-level
    // element.
    const auto& boxes = std::get<BoxKind::Blocks>(b.kind.value).boxes;
    // ASSERT rather than EXPECT, so a wrong count stops the test before boxes[7] is read out of
    // range.
    ASSERT_EQ(boxes.size(), 8u);
    // An img with an empty src still counts as an image from img, recorded as an empty string
    // rather than as no image.
    EXPECT_EQ(boxes[0].image, "");
    EXPECT_TRUE(boxes[0].image_from_img);
    EXPECT_EQ(boxes[0].alt, "");
    EXPECT_EQ(boxes[0].role, Role::Figure);
    // The url() argument loses its surrounding spaces and quotes, and this img, having no src,
    // takes the background image instead.
    EXPECT_EQ(boxes[1].image, "bg.png");
    EXPECT_FALSE(boxes[1].image_from_img);
    EXPECT_EQ(boxes[1].alt, "A");
    // Both an empty url() and none leave the image unset.
    EXPECT_EQ(boxes[2].image, std::nullopt);
    EXPECT_EQ(boxes[3].image, std::nullopt);
    // "h01" still parses as a level-1 heading, while "h7" gets no heading role.
    EXPECT_EQ(boxes[4].role, Role::Heading);
    EXPECT_EQ(boxes[4].heading_level, 1);
    EXPECT_EQ(boxes[5].role, Role::None);
    EXPECT_EQ(boxes[6].role, Role::Div);
    EXPECT_EQ(boxes[7].role, Role::None);
    EXPECT_EQ(boxes[7].alt, std::nullopt);
}

// Text directly under the root carries the empty default style, and text inside an element carries
// that element's declarations.
TEST(BoxGeneration, TextCarriesItsElementStyle) {
    Built b = build({txt("top"), el("b", "display: inline; font-weight: bold", {txt("x")})});
    const auto& items = std::get<BoxKind::Inline>(b.kind.value).items;
    EXPECT_TRUE(std::get<InlineItem::Text>(items[0].value).style.empty());
    EXPECT_EQ(*std::get<InlineItem::Text>(items[1].value).style.get("font-weight"), "bold");
}

// Issue #6: an anonymous paragraph takes only what its parent hands down by inheritance.
TEST(BoxGeneration, AnonymousBoxesTakeInheritedPropertiesOnly) {
    // The div declares both non-inherited properties (margin, padding, border, background) and
    // inherited ones (color, font-size, widows); the text "a" beside the p forces an anonymous
    // paragraph as the div's first child.
    Built b = build({el("div",
                        "margin: 10px; padding: 5px; border: 1px solid; background-color: red; color: blue; "
                        "font-size: 2em; widows: 3",
                        {txt("a"), el("p", "")})});
    const auto& div = std::get<BoxKind::Blocks>(b.kind.value).boxes[0];
    const auto& anon = std::get<BoxKind::Blocks>(div.kind.value).boxes[0];
    ASSERT_EQ(anon.role, Role::Paragraph);
    // Only the three inherited properties reach the anonymous box, and margin, padding, border and
    // background stay on the div.
    EXPECT_EQ(anon.style.entries(),
              (style::ComputedStyle{{"color", "blue"}, {"font-size", "2em"}, {"widows", "3"}}.entries()));
    // Its values are handed down, not declared: the 2em is not applied a second time.
    EXPECT_TRUE(anon.style.is_inherited("color"));
    EXPECT_TRUE(anon.style.is_inherited("font-size"));
    // Inherit means the 2em is taken as already resolved by the div; Apply on the div below means
    // the div is the one box that multiplies by it.
    EXPECT_EQ(anon.font_rule, FontSizeRule::Inherit);
    const auto& p = std::get<BoxKind::Blocks>(div.kind.value).boxes[1];
    // The p comes second, after the anonymous paragraph, and also inherits the font size rather
    // than applying it again.
    EXPECT_EQ(p.font_rule, FontSizeRule::Inherit) << "p inherited the text 2em";
    EXPECT_EQ(div.font_rule, FontSizeRule::Apply);
}

// Children get ids before the anonymous paragraphs that wrap them, and each nesting level finishes
// its own wrappers before the parent's siblings are built.
TEST(BoxGeneration, IdsFollowCreationOrder) {
    Built b = build({el("div", "", {txt("a"), el("section", "", {txt("b")}), txt("c")}), txt("d")});
    // div 1, text a 2, p 3, text b 4, text c 5, anon(a) 6, anon(c) 7, text d 8, anon(d) 9.
    EXPECT_EQ(shape(b.kind),
              "[blocks B1[blocks A6[inline T2'a'] B3[inline T4'b'] A7[inline T5'c']] A9[inline T8'd']]");
    // Nine ids were handed out, 1 through 9, so the counter stands at the next free id.
    EXPECT_EQ(b.counter, 10u);
}

}  // namespace
}  // namespace vellox::layout
