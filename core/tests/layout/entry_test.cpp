#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <set>

#include "layout/block.h"
#include "layout_support.h"

namespace vellox::layout {
namespace {

using namespace testing;

TEST(LayoutEntry, EmptyFlowStillHasARoot) {
    Laid laid = lay({}, 321);
    EXPECT_EQ(dump(laid.root), "block #0 Div 0,0 321x0\n");
    EXPECT_TRUE(laid.diags.empty());
}

void collect_box_ids(const Fragment& f, std::vector<uint32_t>& ids) {
    if ((f.content.is_block() && !f.xref.link) || f.content.is_special()) ids.push_back(f.id);
    for (const Fragment& c : f.children) collect_box_ids(c, ids);
}

TEST(LayoutEntry, IdsAreUniqueWithinARun) {
    Laid laid =
        lay({el("div", "",
                {txt("a"), el("p", "", {txt("b"), special(node::TKind::Anchor, {{"name", "n"}})}), txt("c")}),
             txt("d")},
            200);
    std::vector<uint32_t> ids;
    collect_box_ids(laid.root, ids);
    EXPECT_EQ(ids.front(), 0u);
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
}

// Builds the box tree of `roots` and hands its top-level boxes to `use`.
void with_boxes(const std::vector<N>& roots, const std::function<void(const std::vector<LayoutBox>&)>& use) {
    const auto nodes = styled(roots);
    uint32_t counter = 1;
    BoxKind kind = build_flow(nodes, style::ComputedStyle{}, counter);
    use(std::get<BoxKind::Blocks>(kind.value).boxes);
}

TEST(NaturalWidth, TextOnOneLineAndTheWidestChild) {
    const auto registry = test_registry();
    const image::NoImages no_images;
    const LayoutContext ctx{std::nullopt, no_images};
    error::Diagnostics diags;
    const LayoutEnv env{registry, ctx, diags};
    with_boxes(
        {el("p", "padding: 5px; border: 1px solid", {txt("ab\ncd")}),
         el("div", "", {el("p", "", {txt("ab")}), el("p", "", {txt("abcde")})}),
         el("p", "width: 50px; padding: 0 2px; margin: 0 30px; box-sizing: border-box", {txt("abcdefgh")}),
         el("p", "width: 50%", {txt("a")}), el("hr", ""), el("p", "", {txt("\xE2\x82\xAC")}),
         el("div", "font-size: 2em", {el("p", "", {txt("ab")})})},
        [&](const std::vector<LayoutBox>& boxes) {
            EXPECT_EQ(natural_width(boxes[0], env), 92);
            EXPECT_EQ(natural_width(boxes[1], env), 80);
            EXPECT_EQ(natural_width(boxes[2], env), 54);
            EXPECT_EQ(natural_width(boxes[3], env), 16);
            EXPECT_EQ(natural_width(boxes[4], env), 0);
            // Measuring reports nothing: the missing euro sign is only reported when the text
            // is really laid out.
            EXPECT_EQ(natural_width(boxes[5], env), 16);
            // Measured at the size it is drawn at: the paragraph inherits the div's size
            // instead of applying 2em again.
            EXPECT_EQ(natural_width(boxes[6], env), 64);
            EXPECT_EQ(natural_width(boxes[6], env, 10), 40);
        });
    EXPECT_TRUE(diags.empty());
}

// Issue #6: an automatic table column or flex item holding only an image is as wide as the
// image, after the scaling rules.
TEST(NaturalWidth, ImagesCount) {
    const auto registry = test_registry();
    TestImages images;
    images.add("big", 800, 600);
    error::Diagnostics diags;
    with_boxes(
        {el("td", "padding: 3px", {el("img", "", {}, {{"src", "big"}})}),
         el("p", "", {txt("a"), el("img", "display: inline-block; width: 100px", {}, {{"src", "big"}})}),
         el("td", "", {el("img", "", {}, {{"src", "missing"}})})},
        [&](const std::vector<LayoutBox>& boxes) {
            // Measured first without images: what is remembered must not leak over.
            const image::NoImages none;
            const LayoutContext without{std::nullopt, none};
            EXPECT_EQ(natural_width(boxes[0], LayoutEnv{registry, without, diags}), 6);
            const LayoutContext unbounded{std::nullopt, images};
            const LayoutEnv env{registry, unbounded, diags};
            EXPECT_EQ(natural_width(boxes[0], env), 806);
            EXPECT_EQ(natural_width(boxes[1], env), 100);
            EXPECT_EQ(natural_width(boxes[2], env), 0);
            const LayoutContext capped{400.0f, images};
            const LayoutEnv capped_env{registry, capped, diags};
            EXPECT_FLOAT_EQ(natural_width(boxes[0], capped_env), 326);
        });
    EXPECT_TRUE(diags.empty());
}

// The address sanitizer puts guard zones around every frame's locals, about doubling what a
// deep recursion takes; the release and musl builds, which are what ships, run at the host's size.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t sanitizer_stack_factor = 2;
#else
constexpr size_t sanitizer_stack_factor = 1;
#endif

// Runs `work` on a thread with the stack of the JavaScript host's main thread (8 MiB).
void on_host_sized_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, sanitizer_stack_factor * 8u * 1024 * 1024);
    pthread_t thread;
    auto call = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// The markup reader nests elements at most this deep.
constexpr int reader_depth_bound = 512;

// Children moved in: an initializer list would copy the whole subtree at every level.
template <class... T>
std::vector<N> moved(T&&... nodes) {
    std::vector<N> v;
    (v.push_back(std::forward<T>(nodes)), ...);
    return v;
}

N nest(int depth, const std::function<N(N)>& wrap, N leaf) {
    N n = std::move(leaf);
    for (int i = 0; i < depth; ++i) n = wrap(std::move(n));
    return n;
}

size_t fragment_depth(const Fragment& f) {
    size_t deepest = 0;
    for (const Fragment& c : f.children) deepest = std::max(deepest, fragment_depth(c));
    return deepest + 1;
}

// Issue #6: no document within the reader's depth bound can overflow the stack.
TEST(LayoutEntry, DocumentsAtTheDepthBoundLayOut) {
    struct Case {
        std::string_view intent;
        std::function<N(N)> wrap;
    };
    const Case cases[] = {
        {"blocks with text beside each level",
         [](N inner) {
             return el("div", "padding: 0.1em; font-size: 99%",
                       moved(txt("x "), std::move(inner), txt(" y")));
         }},
        {"inline elements",
         [](N inner) {
             return el("span", "display: inline; font-size: 101%", moved(txt("a "), std::move(inner)));
         }},
        {"inline blocks",
         [](N inner) { return el("span", "display: inline-block", moved(txt("a "), std::move(inner))); }},
        {"links in running text",
         [](N inner) {
             return el("a", "display: inline", moved(txt("a "), std::move(inner)), {{"href", "#t"}});
         }},
        {"tables and flex containers",
         [](N inner) {
             return el("div", "display: flex", moved(el("div", "display: table", moved(std::move(inner)))));
         }},
    };
    for (const Case& c : cases) {
        const N doc = nest(reader_depth_bound, c.wrap, txt("leaf"));
        on_host_sized_stack([&] {
            Laid laid = lay({doc}, 600);
            EXPECT_GT(fragment_depth(laid.root), 1u) << c.intent;
            Fragment copy = laid.root.deep_copy();
            copy.translate(1, 1);
        });
    }
}

}  // namespace
}  // namespace vellox::layout
