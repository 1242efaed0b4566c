/*
 * Checks Fragment trees built by hand or by lay(), comparing them mostly through dump, which
 * writes one indented line per fragment with its kind, id, role, position, size and any
 * non-default properties. translate must shift every fragment of a tree, even a 2000-deep chain.
 * deep_copy must duplicate glyph storage while sharing the face's faces pointer. Inner text, image
 * and special fragments must keep default break, orphan and widow values while their paragraph
 * carries the styled ones.
 */
#include <gtest/gtest.h>

#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

// Builds three levels with offsets at each, some fractional, so that a translation's effect shows
// at every depth; calling it twice gives an untouched reference.
Fragment small_tree() {
    Fragment root;
    root.width = 100;
    Fragment child;
    child.x = 5;
    child.y = 7;
    Fragment grandchild;
    grandchild.x = 1.5f;
    grandchild.y = 2.25f;
    child.children.push_back(std::move(grandchild));
    root.children.push_back(std::move(child));
    return root;
}

TEST(Fragment, TranslateMovesEveryDescendant) {
    Fragment tree = small_tree();
    // A zero translation must leave the tree equal to a fresh copy.
    tree.translate(0, 0);
    EXPECT_EQ(dump(tree), dump(small_tree()));
    // Each fragment's own coordinates gain the offset: the child's 5,7 becomes 15,4 and the
    // grandchild's 1.5,2.25 becomes 11.5,-0.75.
    tree.translate(10, -3);
    EXPECT_EQ(dump(tree),
              "block #0 10,-3 100x0\n"
              "  block #0 15,4 0x0\n"
              "    block #0 11.5,-0.75 0x0\n");
}

TEST(Fragment, TranslateHandlesDeepTrees) {
    Fragment root;
    Fragment* at = &root;
    // Each vector gets exactly one child, so the pointer taken into its parent's vector stays
    // valid while the chain grows.
    for (int i = 0; i < 2000; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
    }
    root.translate(1, 2);
    EXPECT_EQ(at->x, 1);
    EXPECT_EQ(at->y, 2);
}

TEST(Fragment, DeepCopySharesTheFaceOnly) {
    Laid laid = lay({el("p", "", {txt("Hi")})}, 100);
    ASSERT_TRUE(laid.diags.empty());
    const Fragment& text = laid.root.children[0].children[0];
    ASSERT_TRUE(text.content.is_text());
    // Records the shared owner count of the faces so that the copy's effect on it can be measured.
    const long before = text.content.as_text().face.faces.use_count();
    std::optional<Fragment> copy = laid.root.deep_copy();
    const Fragment& copied_text = copy->children[0].children[0];
    EXPECT_EQ(copied_text.content.as_text().face.faces.get(), text.content.as_text().face.faces.get());
    // Exactly one more owner after the copy shows that the face is shared, not duplicated.
    EXPECT_EQ(text.content.as_text().face.faces.use_count(), before + 1);
    EXPECT_NE(copied_text.content.as_text().glyphs.data(), text.content.as_text().glyphs.data());
    // Dropping the original shows that the copy stands on its own: its dump and its shaping
    // through the shared face still work.
    laid.root = Fragment{};
    EXPECT_EQ(dump(*copy),
              "block #0 Div 0,0 100x16\n"
              "  block #1 Paragraph 0,0 100x16\n"
              "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=2\n");
    EXPECT_FALSE(copy->children[0].children[0].content.as_text().face.shape("Hi").empty());
}

// Text runs, markers and background images never take the breaks, orphans, widows or role of
// the box around them.
TEST(Fragment, InnerFragmentsKeepTheDefaults) {
    // A 10x10 image named bg, which the paragraph's background-image refers to.
    TestImages images;
    images.add("bg", 10, 10);
    Laid laid = lay_with_images(
        {el("p",
            "break-before: page; break-after: avoid; break-inside: avoid; orphans: 4; widows: 5; "
            "background-image: url(bg)",
            {txt("Hi"), special(node::TKind::Anchor, {{"name", "n"}})})},
        100, images);
    EXPECT_EQ(dump(laid.root),
              "block #0 Div 0,0 100x16\n"
              "  block #1 Paragraph 0,0 100x16 break-inside=avoid break-before=page break-after=avoid "
              "orphans=4 widows=5\n"
              "    image #1 0,0 100x16 src=bg natural=10x10\n"
              "    text #2 0,0 32x16 face=Test/400 size=16 glyphs=2\n"
              "    special #3 0,0 0x0 Anchor anchor=n\n");
    EXPECT_TRUE(laid.diags.empty());
}

}  // namespace
}  // namespace vellox::layout
