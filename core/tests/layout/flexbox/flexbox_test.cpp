// The flexbox engine on its own: containers of leaves that behave like words of text (each
// word a fixed width, lines 10 px tall, no spaces), laid out and compared with positions worked
// out by hand from the CSS Flexible Box Layout algorithm.

#include "layout/flexbox/flexbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vellox::flexbox {
namespace {

// Every line of a leaf is 10 px tall, so a leaf's height is always a multiple of 10.
constexpr float line_height = 10;

// A leaf behaves like a run of unbreakable words with no spaces; its style is the flex item style
// given to add_leaf.
struct Leaf {
    std::vector<float> words;
    Style style = {};
};

// All words on one line, e.g. {100, 100} gives 200.
float max_content(const Leaf& l) {
    float w = 0;
    for (float word : l.words) w += word;
    return w;
}

// The widest single word, since no word can be broken; {100, 100} gives 100.
float min_content(const Leaf& l) {
    float w = 0;
    for (float word : l.words) w = std::max(w, word);
    return w;
}

// Greedy line breaking; a word wider than the line stands alone.
float height_at(const Leaf& l, float width) {
    // An empty leaf has no lines at all and so no height.
    if (l.words.empty()) return 0;
    int lines = 1;
    float used = 0;
    for (float word : l.words) {
        // The used > 0 check keeps an over-wide first word on the current line instead of opening
        // an empty one; e.g. {100, 100, 100} at width 200 fills one line with 200, then 300 > 200
        // starts a second, giving 20.
        if (used > 0 && used + word > width) {
            ++lines;
            used = 0;
        }
        used += word;
    }
    return static_cast<float>(lines) * line_height;
}

// One measure request as the engine made it, kept so the tests can check which questions were
// asked.
struct Call {
    KnownSize known;
    AvailableSize available;
    size_t leaf;
};

// Answers the engine's measure requests for the leaves, using the context value as an index into
// the leaf list.
class WordsMeasure final : public Measure {
public:
    explicit WordsMeasure(const std::vector<Leaf>& leaves) : leaves_(leaves) {}
    // A known width wins; a definite available width is clamped between min-content and
    // max-content; a min-content request gets the widest word; any other request gets max-content.
    // The height follows from that width. Example: {100, 100} offered 150 is clamped to 150 and
    // wraps to 20 px.
    Size measure(KnownSize known, AvailableSize available, std::optional<size_t> context) override {
        // Every leaf must carry its index as context; at() throws if the index is past the list.
        const Leaf& l = leaves_.at(*context);
        calls.push_back({known, available, *context});
        float w = 0;
        if (known.width)
            w = *known.width;
        else if (available.width.is_definite())
            w = std::min(std::max(available.width.value, min_content(l)), max_content(l));
        else if (available.width.kind == AvailableSpace::Kind::MinContent)
            w = min_content(l);
        else
            w = max_content(l);
        return {w, height_at(l, w)};
    }
    // Grows with every call and is never cleared, so a measure reused across layouts keeps earlier
    // calls.
    std::vector<Call> calls;

private:
    // Held by reference, so the leaf vector must outlive the measure.
    const std::vector<Leaf>& leaves_;
};

// An expected rectangle in the rounded coordinates the engine writes to each node.
struct Box {
    float x, y, w, h;
};

// Both sides of each comparison go through this same formatter, so floats are compared by their
// to_string text.
std::string show(const Layout& l) {
    return std::to_string(l.x) + "," + std::to_string(l.y) + " " + std::to_string(l.width) + "x" +
           std::to_string(l.height);
}

std::string show(const Box& b) {
    return show(Layout{b.x, b.y, b.w, b.h});
}

// One container of leaves laid out in the given space, with the expected container and leaf
// rectangles in leaf order.
struct Case {
    std::string_view name;
    Style container;
    std::vector<Leaf> leaves;
    AvailableSize available;
    Box expected_container;
    std::vector<Box> expected_leaves;
};

Leaf word(float w, Style s = {}) {
    return Leaf{{w}, s};
}
Leaf words(std::vector<float> ws, Style s = {}) {
    return Leaf{std::move(ws), s};
}
Style grow(float g) {
    Style s;
    s.grow = g;
    return s;
}
Style row(Justify j = Justify::FlexStart) {
    Style s;
    s.justify_content = j;
    return s;
}
// Copies the style and lets a lambda change a field, so one-off styles can be written inline in
// the case tables.
Style with(Style s, auto change) {
    change(s);
    return s;
}

// A definite width with a max-content height, so the container's height comes from its content.
AvailableSize width_of(float w) {
    return {AvailableSpace::definite(w), AvailableSpace::max_content()};
}

void check(const Case& c) {
    Tree tree;
    std::vector<NodeId> ids;
    // Each leaf's context is its index i, which WordsMeasure uses to find its words.
    for (size_t i = 0; i < c.leaves.size(); ++i) ids.push_back(add_leaf(tree, c.leaves[i].style, i));
    const NodeId root = add_container(tree, c.container, ids);
    WordsMeasure measure(c.leaves);
    compute_layout(tree, root, c.available, measure);
    EXPECT_EQ(show(tree.nodes[root].rounded), show(c.expected_container)) << c.name << ": container";
    // Stops before indexing if the expected list and the leaves differ in length.
    ASSERT_EQ(c.expected_leaves.size(), ids.size()) << c.name;
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(show(tree.nodes[ids[i]].rounded), show(c.expected_leaves[i])) << c.name << ": leaf " << i;
}

// Worked numbers: with grow 1 and 3, the free 400 splits 100 and 300, giving 200 and 400. Factors
// summing to 0.5 hand out only half of the 400, so 100 each. With free space 300, space-between
// puts 150 between items, space-around gives each item 100 split evenly around it, so it starts at
// 50, and space-evenly leaves 75 in each of four gaps. Two 400 items in 600 leave -200, and
// space-around centres them at -100.
TEST(Flexbox, MainAxisSizesAndJustification) {
    const Leaf w100 = word(100);
    const Case cases[] = {
        {"items keep their max-content widths",
         row(),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 100, 10}, {100, 0, 100, 10}, {200, 0, 100, 10}}},
        {"equal grow factors share the free space",
         row(),
         {word(100, grow(1)), word(100, grow(1)), word(100, grow(1))},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 200, 10}, {200, 0, 200, 10}, {400, 0, 200, 10}}},
        {"grow factors 1 and 3 share 400 as 100 and 300",
         row(),
         {word(100, grow(1)), word(100, grow(3))},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 200, 10}, {200, 0, 400, 10}}},
        {"factors summing below 1 take only that share of the free space",
         row(),
         {word(100, grow(0.25f)), word(100, grow(0.25f))},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 200, 10}, {200, 0, 200, 10}}},
        {"center",
         row(Justify::Center),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{150, 0, 100, 10}, {250, 0, 100, 10}, {350, 0, 100, 10}}},
        {"flex-end",
         row(Justify::FlexEnd),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{300, 0, 100, 10}, {400, 0, 100, 10}, {500, 0, 100, 10}}},
        {"space-between",
         row(Justify::SpaceBetween),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 100, 10}, {250, 0, 100, 10}, {500, 0, 100, 10}}},
        {"space-around",
         row(Justify::SpaceAround),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{50, 0, 100, 10}, {250, 0, 100, 10}, {450, 0, 100, 10}}},
        {"space-evenly",
         row(Justify::SpaceEvenly),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{75, 0, 100, 10}, {250, 0, 100, 10}, {425, 0, 100, 10}}},
        {"space-between with one item is flex-start",
         row(Justify::SpaceBetween),
         {w100},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 100, 10}}},
        {"space-around with negative free space centres",
         row(Justify::SpaceAround),
         {word(400), word(400)},
         width_of(600),
         {0, 0, 600, 10},
         {{-100, 0, 400, 10}, {300, 0, 400, 10}}},
        {"row-reverse puts the first item at the right",
         with(row(), [](Style& s) { s.direction = Direction::RowReverse; }),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{500, 0, 100, 10}, {400, 0, 100, 10}, {300, 0, 100, 10}}},
        {"row-reverse with flex-end packs against the left",
         with(row(Justify::FlexEnd), [](Style& s) { s.direction = Direction::RowReverse; }),
         {w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{100, 0, 100, 10}, {0, 0, 100, 10}}},
        {"margins sit outside the item and between neighbours",
         row(),
         {word(100, with(Style{},
                         [](Style& s) {
                             // The margins run top, right, bottom, left, as the expected numbers
                             // show: x 10 and y 5 for the first item, the next one at 10 + 100 +
                             // 20 = 130, and a 15 px line that the second item fills.
                             s.margin = {5, 20, 0, 10};
                         })),
          w100},
         width_of(600),
         {0, 0, 600, 15},
         {{10, 5, 100, 10}, {130, 0, 100, 15}}},
        {"a gap separates items",
         with(row(), [](Style& s) { s.gap = 10; }),
         {w100, w100, w100},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 100, 10}, {110, 0, 100, 10}, {220, 0, 100, 10}}},
        {"a definite basis replaces the content size before growing",
         row(),
         {word(20, with(grow(1), [](Style& s) { s.basis = 50; })),
          word(20, with(grow(1), [](Style& s) { s.basis = 150; }))},
         width_of(300),
         {0, 0, 300, 10},
         {{0, 0, 100, 10}, {100, 0, 200, 10}}},
        {"a basis below the min-content width is raised to it",
         row(),
         {word(80, with(Style{}, [](Style& s) { s.basis = 0; }))},
         width_of(300),
         {0, 0, 300, 10},
         {{0, 0, 80, 10}}},
        {"a fixed width is the base size",
         row(),
         {word(20, with(Style{}, [](Style& s) { s.width = 70; }))},
         width_of(300),
         {0, 0, 300, 10},
         {{0, 0, 70, 10}}},
        {"non-numeric factors and basis take their initial values",
         row(),
         {word(100, with(Style{},
                         [](Style& s) {
                             // A NaN grow and a NaN basis, like the grow of -1 on the second item,
                             // fall back to the initial values, so neither item grows beyond 100.
                             s.grow = NAN;
                             s.basis = NAN;
                         })),
          word(100, with(grow(-1), [](Style&) {}))},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 100, 10}, {100, 0, 100, 10}}},
    };
    for (const Case& c : cases) check(c);
}

// Worked numbers: three 300 px items in 600 must lose 300; equal base sizes lose 100 each and wrap
// to two lines. Bases 100 and 400 must lose 200, shared 1:4 as 40 and 160, giving 60 and 240. In
// the freeze case the 250 word would shrink below its 250 min-content, so it is frozen there and
// the other item takes the remaining 250.
TEST(Flexbox, ShrinkingAndTheFreezeLoop) {
    const Leaf three = words({100, 100, 100});
    const Case cases[] = {
        {"equal items shrink alike and wrap their words",
         row(),
         {three, three, three},
         width_of(600),
         {0, 0, 600, 20},
         {{0, 0, 200, 20}, {200, 0, 200, 20}, {400, 0, 200, 20}}},
        {"shrinking is weighted by base size",
         row(),
         {words({50, 50}), words({100, 100, 100, 100})},
         width_of(300),
         {0, 0, 300, 20},
         {{0, 0, 60, 20}, {60, 0, 240, 20}}},
        {"an item held at its min-content width is frozen and the rest shrink further",
         row(),
         {word(250), words({100, 100, 100, 100})},
         width_of(500),
         {0, 0, 500, 20},
         {{0, 0, 250, 20}, {250, 0, 250, 20}}},
        {"flex-shrink 0 keeps the item's size; the other takes all the shrinking",
         row(),
         {words({100, 100, 100}, with(Style{}, [](Style& s) { s.shrink = 0; })), three},
         width_of(500),
         {0, 0, 500, 20},
         {{0, 0, 300, 20}, {300, 0, 200, 20}}},
        {"items that cannot be narrower overflow",
         row(),
         {word(300), word(300), word(300)},
         width_of(600),
         {0, 0, 600, 10},
         {{0, 0, 300, 10}, {300, 0, 300, 10}, {600, 0, 300, 10}}},
    };
    // The last case keeps every item at its 300 min-content width, so they run past the 600
    // container to x 900.
    for (const Case& c : cases) check(c);
}

// Worked numbers: with a 10 gap, 200 + 10 + 200 = 410 fits in 500 but a third item would reach
// 620, so each line holds two and the second line starts at 10 + 10 = 20. Alignment is against the
// 30 px line set by the tall item: flex-end puts the short item at 20 and center at 10. For
// baseline, the item with a 25 top margin ends at 35, so the tall one sits at 5 to end there too.
TEST(Flexbox, LinesAndCrossAxis) {
    Style wrap = row();
    wrap.wrap = Wrap::Wrap;
    wrap.gap = 10;
    Style wrap_reverse = wrap;
    wrap_reverse.wrap = Wrap::WrapReverse;
    const Leaf w200 = word(200);
    Style tall;
    tall.height = 30;
    auto aligned = [](Align a) {
        Style s;
        s.align_items = a;
        return s;
    };
    Style column;
    column.direction = Direction::Column;
    Style column_reverse = column;
    column_reverse.direction = Direction::ColumnReverse;
    const Leaf four = words({100, 100, 100, 100});
    const Case cases[] = {
        {"wrap breaks lines where the next item would not fit; the gap applies both ways",
         wrap,
         {w200, w200, w200, w200},
         width_of(500),
         {0, 0, 500, 30},
         {{0, 0, 200, 10}, {210, 0, 200, 10}, {0, 20, 200, 10}, {210, 20, 200, 10}}},
        {"wrap-reverse stacks the lines from the bottom",
         wrap_reverse,
         {w200, w200, w200, w200},
         width_of(500),
         {0, 0, 500, 30},
         {{0, 20, 200, 10}, {210, 20, 200, 10}, {0, 0, 200, 10}, {210, 0, 200, 10}}},
        {"an item wider than the line stands alone",
         wrap,
         {word(600), word(100)},
         width_of(500),
         {0, 0, 500, 30},
         {{0, 0, 600, 10}, {0, 20, 100, 10}}},
        {"stretch makes items as tall as the line",
         aligned(Align::Stretch),
         {word(100), word(100, tall)},
         width_of(300),
         {0, 0, 300, 30},
         {{0, 0, 100, 30}, {100, 0, 100, 30}}},
        {"flex-start",
         aligned(Align::FlexStart),
         {word(100), word(100, tall)},
         width_of(300),
         {0, 0, 300, 30},
         {{0, 0, 100, 10}, {100, 0, 100, 30}}},
        {"flex-end",
         aligned(Align::FlexEnd),
         {word(100), word(100, tall)},
         width_of(300),
         {0, 0, 300, 30},
         {{0, 20, 100, 10}, {100, 0, 100, 30}}},
        {"center",
         aligned(Align::Center),
         {word(100), word(100, tall)},
         width_of(300),
         {0, 0, 300, 30},
         {{0, 10, 100, 10}, {100, 0, 100, 30}}},
        {"baseline lines up bottom edges, margins included in the line",
         aligned(Align::Baseline),
         {word(100, with(Style{}, [](Style& s) { s.margin.top = 25; })), word(100, tall)},
         width_of(300),
         {0, 0, 300, 35},
         {{0, 25, 100, 10}, {100, 5, 100, 30}}},
        {"a column stretches items to its width and stacks them",
         column,
         {four, four},
         width_of(300),
         {0, 0, 300, 40},
         {{0, 0, 300, 20}, {0, 20, 300, 20}}},
        {"a stretched column item's margins narrow it",
         column,
         {words({100, 100, 100, 100}, with(Style{},
                                           [](Style& s) {
                                               // Right and left margins of 50 leave 200 of the 300
                                               // column width for the stretched item, which then
                                               // wraps its four words into two lines.
                                               s.margin = {0, 50, 0, 50};
                                           }))},
         width_of(300),
         {0, 0, 300, 20},
         {{50, 0, 200, 20}}},
        {"column-reverse stacks from the bottom of its content height",
         column_reverse,
         {four, word(100)},
         width_of(300),
         {0, 0, 300, 30},
         {{0, 10, 300, 20}, {0, 0, 300, 10}}},
        {"a centred column item takes its fit-content width",
         with(column, [](Style& s) { s.align_items = Align::Center; }),
         {word(100)},
         width_of(300),
         {0, 0, 300, 10},
         {{100, 0, 100, 10}}},
    };
    for (const Case& c : cases) check(c);
}

// Worked numbers: the 100 tall column holds two 10 px items, leaving 80 that grow 1 splits as 40
// each, so 50 each. In the wrapping case two lines of 10 and a 10 gap leave 70 of 100, so each
// line gets 35 more and is 45 tall, and the second line starts at 45 + 10 = 55.
TEST(Flexbox, DefiniteCrossAndColumnSizes) {
    Style tall_column;
    tall_column.direction = Direction::Column;
    tall_column.height = 100;
    Style tall_wrap;
    tall_wrap.wrap = Wrap::Wrap;
    tall_wrap.gap = 10;
    tall_wrap.height = 100;
    const Case cases[] = {
        {"a column of fixed height grows its items along the height",
         tall_column,
         {word(50, grow(1)), word(50, grow(1))},
         width_of(300),
         {0, 0, 300, 100},
         {{0, 0, 300, 50}, {0, 50, 300, 50}}},
        {"lines of a taller multi-line container share its free height and stretch their items",
         tall_wrap,
         {word(200), word(200), word(200)},
         width_of(450),
         {0, 0, 450, 100},
         {{0, 0, 200, 45}, {210, 0, 200, 45}, {0, 55, 200, 45}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Flexbox, RoundingKeepsSharedEdges) {
    // Thirds of 100: edges at 0, 33.33, 66.67 and 100 round to 0, 33, 67 and 100.
    check({"thirds",
           row(),
           {word(0, grow(1)), word(0, grow(1)), word(0, grow(1))},
           width_of(100),
           {0, 0, 100, 10},
           {{0, 0, 33, 10}, {33, 0, 34, 10}, {67, 0, 33, 10}}});
    // Halves round up: a left edge at 0.5 goes to 1, the right edge at 10.5 to 11.
    check({"halves",
           row(),
           {word(10, with(Style{}, [](Style& s) { s.margin.left = 0.5f; }))},
           width_of(100),
           {0, 0, 100, 10},
           {{1, 0, 10, 10}}});
    // Edges at 0, 30.3, 60.6 and 90.9 round to 0, 30, 61 and 91, so widths are 30, 31 and 30 and
    // neighbours still share each edge.
    check({"fractional content",
           row(),
           {word(30.3f), word(30.3f), word(30.3f)},
           width_of(100),
           {0, 0, 100, 10},
           {{0, 0, 30, 10}, {30, 0, 31, 10}, {61, 0, 30, 10}}});
}

// Under max-content, items sit at 60 and 80, giving 140. A single line under min-content sums the
// widest words, 30 + 40 = 70, and each item wraps to 20. A wrapping container under min-content is
// as wide as the widest of them, 40, with one item per line.
TEST(Flexbox, IntrinsicSizesOfTheRoot) {
    const Case cases[] = {
        {"max-content: items side by side at their max-content widths",
         row(),
         {words({30, 30}), words({40, 40})},
         {AvailableSpace::max_content(), AvailableSpace::max_content()},
         {0, 0, 140, 10},
         {{0, 0, 60, 10}, {60, 0, 80, 10}}},
        {"min-content of a single line: the sum of min-content widths",
         row(),
         {words({30, 30}), words({40, 40})},
         {AvailableSpace::min_content(), AvailableSpace::max_content()},
         {0, 0, 70, 20},
         {{0, 0, 30, 20}, {30, 0, 40, 20}}},
        {"min-content of a wrapping container: the widest min-content width",
         with(row(), [](Style& s) { s.wrap = Wrap::Wrap; }),
         {words({30, 30}), words({40, 40})},
         {AvailableSpace::min_content(), AvailableSpace::max_content()},
         {0, 0, 40, 40},
         {{0, 0, 30, 20}, {0, 20, 40, 20}}},
        {"a fixed width wins over the available width",
         with(row(), [](Style& s) { s.width = 50; }),
         {word(10)},
         width_of(600),
         {0, 0, 50, 10},
         {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Flexbox, MeasureRequests) {
    // Row items are asked for max-content and min-content widths, then for their height at the
    // width they got; a stretched column item knows its width before anything else.
    std::vector<Leaf> leaves{words({100, 100})};
    {
        // A row container at 150 wide holding {100, 100}: the width is clamped from 200 to 150, so
        // the item wraps to two lines.
        Tree tree;
        const NodeId leaf = add_leaf(tree, {}, 0);
        const NodeId root = add_container(tree, {}, {leaf});
        WordsMeasure m(leaves);
        compute_layout(tree, root, width_of(150), m);
        bool asked_min = false, asked_max = false, asked_height_at_150 = false;
        for (const Call& c : m.calls) {
            asked_min |= c.available.width.kind == AvailableSpace::Kind::MinContent;
            asked_max |= c.available.width.kind == AvailableSpace::Kind::MaxContent;
            // An unset known width compares unequal to 150, so only calls that fixed the width set
            // this flag.
            asked_height_at_150 |= c.known.width == 150.0f;
        }
        EXPECT_TRUE(asked_min && asked_max && asked_height_at_150);
        EXPECT_EQ(show(tree.nodes[leaf].rounded), show(Box{0, 0, 150, 20}));
    }
    {
        Tree tree;
        const NodeId leaf = add_leaf(tree, {}, 0);
        Style column;
        column.direction = Direction::Column;
        const NodeId root = add_container(tree, column, {leaf});
        WordsMeasure m(leaves);
        compute_layout(tree, root, width_of(150), m);
        ASSERT_FALSE(m.calls.empty());
        // In a column the stretched item already knows its width, so no call may arrive without
        // it.
        for (const Call& c : m.calls) EXPECT_EQ(c.known.width, 150.0f);
    }
}

// A container nested in a container, as a grown item beside a leaf.
TEST(Flexbox, NestedContainers) {
    // The inner column's widest max-content is 100 and c is 100, so the 100 left over in 300 goes
    // to the grown column, making it 200. There a and b each fit on one 10 px line, b sits at 10 +
    // 5 = 15, and c stretches to the 25 px line.
    std::vector<Leaf> leaves{words({50, 50}), word(80), word(100)};
    Tree tree;
    const NodeId a = add_leaf(tree, {}, 0);
    const NodeId b = add_leaf(tree, {}, 1);
    Style column;
    column.direction = Direction::Column;
    column.grow = 1;
    column.gap = 5;
    const NodeId inner = add_container(tree, column, {a, b});
    const NodeId c = add_leaf(tree, {}, 2);
    const NodeId root = add_container(tree, {}, {inner, c});
    WordsMeasure m(leaves);
    compute_layout(tree, root, width_of(300), m);
    EXPECT_EQ(show(tree.nodes[root].rounded), show(Box{0, 0, 300, 25}));
    EXPECT_EQ(show(tree.nodes[inner].rounded), show(Box{0, 0, 200, 25}));
    EXPECT_EQ(show(tree.nodes[a].rounded), show(Box{0, 0, 200, 10}));
    EXPECT_EQ(show(tree.nodes[b].rounded), show(Box{0, 15, 200, 10}));
    EXPECT_EQ(show(tree.nodes[c].rounded), show(Box{200, 0, 100, 25}));
}

// Each level asks its child a handful of questions; answers are remembered per node and
// request, so twelve levels cost a handful of measurements per level, not a handful to the
// twelfth power.
TEST(Flexbox, NestedContainersAreMeasuredPolynomially) {
    std::vector<Leaf> leaves{words({10, 10, 10})};
    Tree tree;
    // The leaf is the first node added, so it is tree.nodes[0] in the check below.
    NodeId node = add_leaf(tree, {}, 0);
    for (int depth = 0; depth < 12; ++depth) {
        Style s;
        // Even depths are rows and odd ones columns, so the leaf's direct parent is a row and the
        // axes alternate all the way up.
        s.direction = depth % 2 ? Direction::Column : Direction::Row;
        s.grow = 1;
        node = add_container(tree, s, {node});
    }
    WordsMeasure m(leaves);
    compute_layout(tree, node, width_of(25), m);
    // The bound stays well below what re-asking every question at every level would cost, and only
    // holds while answers are remembered per node and request.
    EXPECT_LT(m.calls.size(), 200u);
    // Every level passes the full 25 px down, and the words 10, 10, 10 break after the second one,
    // giving two lines.
    EXPECT_EQ(show(tree.nodes[0].rounded), show(Box{0, 0, 25, 20}));
}

TEST(Flexbox, EmptyContainerAndLeafRoot) {
    Tree tree;
    const NodeId empty = add_container(tree, {}, {});
    std::vector<Leaf> leaves{word(40)};
    WordsMeasure m(leaves);
    // With no items the container takes the definite width and no height.
    compute_layout(tree, empty, width_of(100), m);
    EXPECT_EQ(show(tree.nodes[empty].rounded), show(Box{0, 0, 100, 0}));
    // Nodes can be appended to a tree that has already been laid out, and a leaf can itself be the
    // root, sizing to its max-content 40 under a max-content request.
    const NodeId leaf = add_leaf(tree, {}, 0);
    compute_layout(tree, leaf, {AvailableSpace::max_content(), AvailableSpace::max_content()}, m);
    EXPECT_EQ(show(tree.nodes[leaf].rounded), show(Box{0, 0, 40, 10}));
}

}  // namespace
}  // namespace vellox::flexbox
