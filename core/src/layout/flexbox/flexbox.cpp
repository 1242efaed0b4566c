// The flex layout algorithm over the engine's tree. A container is computed in one function
// that either only sizes it (a parent measuring its content) or also places its items and
// computes the containers among them. Sizing answers are remembered per node and request for
// the length of one compute_layout call, so a parent that asks a nested container the same
// question several times (base size, minimum size, cross size) pays once, and nesting costs
// polynomial rather than exponential time.
//
// Work happens in main/cross terms; the physical axis is chosen once per container. Reversed
// directions and wrap-reverse are laid out forwards and mirrored at the end, which is the
// definition of main-start/main-end and cross-start/cross-end swapping.

#include "layout/flexbox/flexbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vellox::flexbox {

namespace {

// The engine links nothing of the core library, so it cannot use the shared check helper; a
// broken invariant of its caller is reported the same way: the fixed message, then abort.
#define FLEXBOX_CHECK(condition, message)     \
    do {                                      \
        if (!(condition)) {                   \
            std::fputs(message "\n", stderr); \
            std::abort();                     \
        }                                     \
    } while (false)

constexpr float infinity = std::numeric_limits<float>::infinity();

struct CacheEntry {
    KnownSize known;
    AvailableSize available;
    Size size;
};

struct Engine {
    Tree& tree;
    Measure& measure;
    std::vector<std::vector<CacheEntry>> cache;
};

Size compute(Engine& e, NodeId id, KnownSize known, AvailableSize available, bool perform);

bool is_row(Direction d) {
    return d == Direction::Row || d == Direction::RowReverse;
}
bool is_reversed(Direction d) {
    return d == Direction::RowReverse || d == Direction::ColumnReverse;
}

// One item of a container while its layout is worked out, in main/cross terms.
struct Item {
    NodeId id = 0;
    float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
    std::optional<float> known_cross;  // fixed, or stretched against a definite line
    bool has_fixed_cross = false;
    float base = 0;
    float hypothetical = 0;
    float min_main = 0;
    float grow = 0, shrink = 1;
    float target = 0;
    bool frozen = false;
    bool held_at_min = false;  // in the current round of the freeze loop
    float cross = 0;
    float main_pos = 0;
    float cross_pos = 0;
    Align align = Align::Stretch;
    std::optional<float> first_baseline;  // from the top border edge

    float margins_main() const { return margin_main_start + margin_main_end; }
    float margins_cross() const { return margin_cross_start + margin_cross_end; }
    float outer_hypothetical() const { return hypothetical + margins_main(); }
    float outer_target() const { return target + margins_main(); }
    float outer_cross() const { return cross + margins_cross(); }
    // From the top margin edge: the first line of text, else the synthesized baseline (the
    // bottom border edge).
    float baseline() const { return margin_cross_start + first_baseline.value_or(cross); }
};

struct Line {
    size_t first = 0, end = 0;  // item range
    float cross = 0;
    float baseline = 0;  // the largest baseline of its baseline-aligned items
    float cross_pos = 0;
};

// The axes of one container.
struct Axes {
    bool row = true;

    std::optional<float> main(const KnownSize& k) const { return row ? k.width : k.height; }
    std::optional<float> cross(const KnownSize& k) const { return row ? k.height : k.width; }
    AvailableSpace main(const AvailableSize& a) const { return row ? a.width : a.height; }
    AvailableSpace cross(const AvailableSize& a) const { return row ? a.height : a.width; }
    float main(const Size& s) const { return row ? s.width : s.height; }
    float cross(const Size& s) const { return row ? s.height : s.width; }
    KnownSize known(std::optional<float> main, std::optional<float> cross) const {
        return row ? KnownSize{main, cross} : KnownSize{cross, main};
    }
    AvailableSize available(AvailableSpace main, AvailableSpace cross) const {
        return row ? AvailableSize{main, cross} : AvailableSize{cross, main};
    }
    Size size(float main, float cross) const { return row ? Size{main, cross} : Size{cross, main}; }
};

AvailableSpace shrink_by(AvailableSpace space, float amount) {
    if (!space.is_definite()) return space;
    return AvailableSpace::definite(std::max(0.0f, space.value - amount));
}

// Lengths and factors that are no numbers count as their neutral values, so no NaN reaches a
// position.
float finite_or(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

Item make_item(Engine& e, const Style& container, const Axes& axes, NodeId id,
               std::optional<float> inner_cross, AvailableSpace available_main,
               AvailableSpace available_cross) {
    const Style& s = e.tree.nodes[id].style;
    Item it;
    it.id = id;
    const Edges m{finite_or(s.margin.top, 0), finite_or(s.margin.right, 0), finite_or(s.margin.bottom, 0),
                  finite_or(s.margin.left, 0)};
    it.margin_main_start = axes.row ? m.left : m.top;
    it.margin_main_end = axes.row ? m.right : m.bottom;
    it.margin_cross_start = axes.row ? m.top : m.left;
    it.margin_cross_end = axes.row ? m.bottom : m.right;
    it.align = container.align_items;
    // Negative or non-numeric factors are invalid in CSS and take the initial values.
    it.grow = std::isfinite(s.grow) && s.grow >= 0 ? s.grow : 0;
    it.shrink = std::isfinite(s.shrink) && s.shrink >= 0 ? s.shrink : 1;
    auto fixed = [](std::optional<float> v) -> std::optional<float> {
        if (v && std::isfinite(*v)) return std::max(0.0f, *v);
        return std::nullopt;
    };
    const std::optional<float> fixed_main = fixed(axes.row ? s.width : s.height);
    it.known_cross = fixed(axes.row ? s.height : s.width);
    it.has_fixed_cross = it.known_cross.has_value();
    // A stretched item on the one line of a container with a definite cross size has a
    // definite cross size before its main size is found (it decides a column item's width).
    if (!it.known_cross && it.align == Align::Stretch && container.wrap == Wrap::NoWrap && inner_cross)
        it.known_cross = std::max(0.0f, *inner_cross - it.margins_cross());
    const AvailableSpace cross_space = shrink_by(available_cross, it.margins_cross());
    auto content_size = [&](AvailableSpace main_space) {
        const float v = axes.main(compute(e, id, axes.known(std::nullopt, it.known_cross),
                                          axes.available(main_space, cross_space), false));
        return std::max(0.0f, finite_or(v, 0));
    };
    // Under a min-content constraint on the container, items are sized under it too.
    const AvailableSpace content_main = available_main.kind == AvailableSpace::Kind::MinContent
                                            ? available_main
                                            : AvailableSpace::max_content();
    if (s.basis && std::isfinite(*s.basis))
        it.base = std::max(0.0f, *s.basis);
    else if (fixed_main)
        it.base = *fixed_main;
    else
        it.base = content_size(content_main);
    // The automatic minimum size: the min-content size, or the fixed size when smaller.
    float min_content = content_size(AvailableSpace::min_content());
    if (fixed_main) min_content = std::min(min_content, *fixed_main);
    it.min_main = min_content;
    it.hypothetical = std::max(it.base, it.min_main);
    return it;
}

std::vector<Line> collect_lines(const std::vector<Item>& items, const Style& s, float gap, float line_limit) {
    std::vector<Line> lines;
    size_t i = 0;
    while (i < items.size()) {
        Line line{i, i + 1};
        float used = items[i].outer_hypothetical();
        if (s.wrap == Wrap::NoWrap) {
            line.end = items.size();
        } else {
            while (line.end < items.size()) {
                const float next = used + gap + items[line.end].outer_hypothetical();
                if (next > line_limit) break;
                used = next;
                ++line.end;
            }
        }
        lines.push_back(line);
        i = line.end;
    }
    return lines;
}

float gaps_of(const Line& line, float gap) {
    return gap * static_cast<float>(line.end - line.first - 1);
}

float line_hypothetical_sum(const std::vector<Item>& items, const Line& line, float gap) {
    float sum = 0;
    for (size_t i = line.first; i < line.end; ++i) sum += items[i].outer_hypothetical();
    return sum + gaps_of(line, gap);
}

float line_target_sum(const std::vector<Item>& items, const Line& line, float gap) {
    float sum = 0;
    for (size_t i = line.first; i < line.end; ++i) sum += items[i].outer_target();
    return sum + gaps_of(line, gap);
}

// Resolving flexible lengths on one line. Items with a zero factor, or whose base size already
// lies past their hypothetical size in the direction of flexing, are frozen at the hypothetical
// size; the others share the free space by their factors (shrinking weighted by base size)
// and each round freezes the items clamped by their minimum, until all are frozen.
void resolve_flexible_lengths(std::vector<Item>& items, const Line& line, float inner_main, float gap) {
    const bool growing = line_hypothetical_sum(items, line, gap) < inner_main;
    auto factor = [&](const Item& it) { return growing ? it.grow : it.shrink; };
    for (size_t i = line.first; i < line.end; ++i) {
        Item& it = items[i];
        it.frozen = factor(it) == 0 || (growing && it.base > it.hypothetical) ||
                    (!growing && it.base < it.hypothetical);
        it.target = it.frozen ? it.hypothetical : it.base;
    }
    auto free_space = [&] {
        float used = gaps_of(line, gap);
        for (size_t i = line.first; i < line.end; ++i) used += items[i].outer_target();
        return inner_main - used;
    };
    const float initial_free = free_space();
    // Every round freezes at least one item, so the loop ends after at most one round per item.
    for (size_t round = 0; round <= line.end - line.first; ++round) {
        float factors = 0, scaled_shrink = 0;
        bool any_unfrozen = false;
        for (size_t i = line.first; i < line.end; ++i) {
            const Item& it = items[i];
            if (it.frozen) continue;
            any_unfrozen = true;
            factors += factor(it);
            scaled_shrink += it.shrink * it.base;
        }
        if (!any_unfrozen) break;
        for (size_t i = line.first; i < line.end; ++i)
            if (!items[i].frozen) items[i].target = items[i].base;
        float remaining = free_space();
        if (factors < 1) {
            const float limited = initial_free * factors;
            if (std::fabs(limited) < std::fabs(remaining)) remaining = limited;
        }
        float violation = 0;
        for (size_t i = line.first; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            if (growing && factors > 0)
                it.target = it.base + remaining * (it.grow / factors);
            else if (!growing && scaled_shrink > 0)
                it.target = it.base + remaining * (it.shrink * it.base / scaled_shrink);
            it.held_at_min = it.target < it.min_main;
            if (it.held_at_min) {
                violation += it.min_main - it.target;
                it.target = it.min_main;
            }
        }
        for (size_t i = line.first; i < line.end; ++i) {
            Item& it = items[i];
            if (it.frozen) continue;
            // Without maximum sizes a violation is never negative: freeze the items held at
            // their minimum, or everything when none is.
            if (violation == 0 || it.held_at_min) it.frozen = true;
        }
    }
}

// The main size of a container without a fixed one: its longest line, and when the space is
// definite no more than that space unless its content cannot be narrower (fit-content).
float intrinsic_main(const std::vector<Item>& items, const std::vector<Line>& lines, const Style& s,
                     float gap, AvailableSpace available_main) {
    float longest = 0;
    for (const Line& line : lines) longest = std::max(longest, line_hypothetical_sum(items, line, gap));
    if (!available_main.is_definite()) return longest;
    float min_content = 0;
    for (const Item& it : items) {
        const float outer = it.min_main + it.margins_main();
        min_content = s.wrap == Wrap::NoWrap ? min_content + outer : std::max(min_content, outer);
    }
    if (s.wrap == Wrap::NoWrap && !items.empty()) min_content += gap * static_cast<float>(items.size() - 1);
    return std::min(longest, std::max(min_content, available_main.value));
}

void size_line_cross(std::vector<Item>& items, Line& line, const Axes& axes) {
    float outer = 0, ascent = 0, descent = 0;
    bool any_baseline = false;
    for (size_t i = line.first; i < line.end; ++i) {
        const Item& it = items[i];
        // Baselines run along the main axis only in rows; in columns baseline means flex-start.
        if (it.align == Align::Baseline && axes.row) {
            any_baseline = true;
            ascent = std::max(ascent, it.baseline());
            descent = std::max(descent, it.outer_cross() - it.baseline());
        } else {
            outer = std::max(outer, it.outer_cross());
        }
    }
    line.baseline = ascent;
    line.cross = any_baseline ? std::max(outer, ascent + descent) : outer;
}

struct Distribution {
    float start = 0;
    float between = 0;
};

Distribution distribute(Justify justify, float free, size_t n) {
    const float count = static_cast<float>(n);
    switch (justify) {
        case Justify::FlexStart:
            return {};
        case Justify::FlexEnd:
            return {free, 0};
        case Justify::Center:
            return {free / 2, 0};
        case Justify::SpaceBetween:
            if (free > 0 && n > 1) return {0, free / (count - 1)};
            return {};
        case Justify::SpaceAround:
            if (free > 0) return {free / count / 2, free / count};
            return {free / 2, 0};
        case Justify::SpaceEvenly:
            if (free > 0) return {free / (count + 1), free / (count + 1)};
            return {free / 2, 0};
    }
    return {};
}

float cross_offset(const Item& it, const Line& line, const Axes& axes) {
    const float free = line.cross - it.outer_cross();
    switch (it.align) {
        case Align::Stretch:
        case Align::FlexStart:
            return 0;
        case Align::FlexEnd:
            return free;
        case Align::Center:
            return free / 2;
        case Align::Baseline:
            return axes.row ? line.baseline - it.baseline() : 0;
    }
    return 0;
}

void place_items(Engine& e, const Style& s, const Axes& axes, std::vector<Item>& items,
                 std::vector<Line>& lines, float gap, float main_size, float cross_size) {
    float line_pos = 0;
    for (Line& line : lines) {
        line.cross_pos = line_pos;
        line_pos += line.cross + gap;
        const Distribution d = distribute(s.justify_content, main_size - line_target_sum(items, line, gap),
                                          line.end - line.first);
        float pos = d.start;
        for (size_t i = line.first; i < line.end; ++i) {
            Item& it = items[i];
            it.main_pos = pos + it.margin_main_start;
            pos += it.outer_target() + gap + d.between;
            it.cross_pos = line.cross_pos + cross_offset(it, line, axes) + it.margin_cross_start;
        }
    }
    for (Item& it : items) {
        float main = it.main_pos, cross = it.cross_pos;
        if (is_reversed(s.direction)) main = main_size - main - it.target;
        if (s.wrap == Wrap::WrapReverse) cross = cross_size - cross - it.cross;
        Node& child = e.tree.nodes[it.id];
        const Size size = axes.size(it.target, it.cross);
        child.unrounded.x = axes.row ? main : cross;
        child.unrounded.y = axes.row ? cross : main;
        child.unrounded.width = size.width;
        child.unrounded.height = size.height;
        if (!child.is_leaf)
            compute(
                e, it.id, KnownSize{size.width, size.height},
                AvailableSize{AvailableSpace::definite(size.width), AvailableSpace::definite(size.height)},
                true);
    }
}

Size compute_container(Engine& e, NodeId id, KnownSize known, AvailableSize available, bool perform) {
    const Style s = e.tree.nodes[id].style;
    const std::vector<NodeId> children = e.tree.nodes[id].children;
    const Axes axes{is_row(s.direction)};
    const float gap = std::max(0.0f, finite_or(s.gap, 0));
    const std::optional<float> inner_main = axes.main(known);
    const std::optional<float> inner_cross = axes.cross(known);
    const AvailableSpace available_main =
        inner_main ? AvailableSpace::definite(*inner_main) : axes.main(available);
    const AvailableSpace available_cross =
        inner_cross ? AvailableSpace::definite(*inner_cross) : axes.cross(available);

    std::vector<Item> items;
    items.reserve(children.size());
    for (NodeId child : children)
        items.push_back(make_item(e, s, axes, child, inner_cross, available_main, available_cross));

    float line_limit = infinity;
    if (available_main.is_definite()) line_limit = available_main.value;
    if (available_main.kind == AvailableSpace::Kind::MinContent) line_limit = 0;
    std::vector<Line> lines = collect_lines(items, s, gap, line_limit);
    const float main_size = inner_main ? *inner_main : intrinsic_main(items, lines, s, gap, available_main);
    for (const Line& line : lines) resolve_flexible_lengths(items, line, main_size, gap);

    for (Item& it : items) {
        if (it.known_cross) {
            it.cross = *it.known_cross;
            continue;
        }
        const Size size = compute(e, it.id, axes.known(it.target, std::nullopt),
                                  axes.available(AvailableSpace::definite(it.target),
                                                 shrink_by(available_cross, it.margins_cross())),
                                  false);
        it.cross = std::max(0.0f, finite_or(axes.cross(size), 0));
        if (axes.row && size.first_baseline && std::isfinite(*size.first_baseline))
            it.first_baseline = *size.first_baseline;
    }
    float total_cross = 0;
    for (Line& line : lines) {
        if (s.wrap == Wrap::NoWrap && inner_cross)
            line.cross = *inner_cross;
        else
            size_line_cross(items, line, axes);
        total_cross += line.cross;
    }
    if (!lines.empty()) total_cross += gap * static_cast<float>(lines.size() - 1);
    const float cross_size = inner_cross ? *inner_cross : total_cross;
    // Lines stretch into the free cross space of a multi-line container (the initial
    // align-content); a single-line container's line already fills it.
    if (s.wrap != Wrap::NoWrap && !lines.empty() && cross_size > total_cross) {
        const float extra = (cross_size - total_cross) / static_cast<float>(lines.size());
        for (Line& line : lines) line.cross += extra;
    }
    for (const Line& line : lines)
        for (size_t i = line.first; i < line.end; ++i) {
            Item& it = items[i];
            if (it.align == Align::Stretch && !it.has_fixed_cross)
                it.cross = std::max(0.0f, line.cross - it.margins_cross());
        }
    if (perform) place_items(e, s, axes, items, lines, gap, main_size, cross_size);
    return axes.size(main_size, cross_size);
}

Size compute_leaf(Engine& e, NodeId id, KnownSize known, AvailableSize available) {
    const Node& node = e.tree.nodes[id];
    if (known.width && known.height) return {*known.width, *known.height};
    const Size measured = e.measure.measure(known, available, node.context);
    return {known.width.value_or(std::max(0.0f, finite_or(measured.width, 0))),
            known.height.value_or(std::max(0.0f, finite_or(measured.height, 0))), measured.first_baseline};
}

Size compute(Engine& e, NodeId id, KnownSize known, AvailableSize available, bool perform) {
    const Style& s = e.tree.nodes[id].style;
    if (!known.width && s.width && std::isfinite(*s.width)) known.width = std::max(0.0f, *s.width);
    if (!known.height && s.height && std::isfinite(*s.height)) known.height = std::max(0.0f, *s.height);
    if (e.tree.nodes[id].is_leaf) return compute_leaf(e, id, known, available);
    if (!perform) {
        for (const CacheEntry& c : e.cache[id])
            if (c.known == known && c.available == available) return c.size;
    }
    const Size size = compute_container(e, id, known, available, perform);
    if (!perform) e.cache[id].push_back({known, available, size});
    return size;
}

float round_edge(float v) {
    return std::floor(v + 0.5f);
}

// Absolute edges are rounded, so the walk carries each node's absolute unrounded origin and
// its parent's rounded one. Iterative, so that deep trees do not deepen the stack.
void round_layout(Tree& tree, NodeId root) {
    struct Pending {
        NodeId id;
        float parent_x, parent_y;                  // absolute, unrounded
        float parent_rounded_x, parent_rounded_y;  // absolute, rounded
    };
    std::vector<Pending> pending{{root, 0, 0, 0, 0}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        Node& n = tree.nodes[p.id];
        const float x = p.parent_x + n.unrounded.x;
        const float y = p.parent_y + n.unrounded.y;
        const float left = round_edge(x), top = round_edge(y);
        n.rounded.x = left - p.parent_rounded_x;
        n.rounded.y = top - p.parent_rounded_y;
        n.rounded.width = round_edge(x + n.unrounded.width) - left;
        n.rounded.height = round_edge(y + n.unrounded.height) - top;
        for (NodeId child : n.children) pending.push_back({child, x, y, left, top});
    }
}

}  // namespace

NodeId add_leaf(Tree& tree, const Style& style, std::optional<size_t> context) {
    Node n;
    n.style = style;
    n.context = context;
    tree.nodes.push_back(std::move(n));
    return tree.nodes.size() - 1;
}

NodeId add_container(Tree& tree, const Style& style, std::vector<NodeId> children) {
    std::vector<bool> has_parent(tree.nodes.size(), false);
    for (const Node& n : tree.nodes)
        for (NodeId c : n.children) has_parent[c] = true;
    for (NodeId c : children) {
        FLEXBOX_CHECK(c < tree.nodes.size() && !has_parent[c], "flexbox child");
        has_parent[c] = true;
    }
    Node n;
    n.style = style;
    n.children = std::move(children);
    n.is_leaf = false;
    tree.nodes.push_back(std::move(n));
    return tree.nodes.size() - 1;
}

void compute_layout(Tree& tree, NodeId root, AvailableSize available, Measure& measure) {
    FLEXBOX_CHECK(root < tree.nodes.size(), "flexbox root");
    Engine e{tree, measure, std::vector<std::vector<CacheEntry>>(tree.nodes.size())};
    KnownSize known;
    const Style& s = tree.nodes[root].style;
    if (!s.width && available.width.is_definite())
        known.width = std::max(0.0f, finite_or(available.width.value, 0));
    const Size size = compute(e, root, known, available, true);
    Node& r = tree.nodes[root];
    r.unrounded = Layout{0, 0, size.width, size.height};
    round_layout(tree, root);
}

}  // namespace vellox::flexbox
