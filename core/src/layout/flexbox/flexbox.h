#pragma once
// A small flexbox engine: a tree of containers and leaves in, a position and size for every
// node out, following the CSS Flexible Box Layout algorithm (line collection, flexible lengths
// resolved with the freeze loop, cross sizes, main and cross alignment). It knows nothing of
// documents: leaves are sized by the caller's measure callback, containers by their items.
//
// Lengths are CSS px. What the engine supports is only what its caller needs: containers have
// no padding or border, items no minimum or maximum size settings (the automatic minimum, the
// item's min-content size, always applies), lines take the default line distribution
// (stretch), and baseline alignment uses each item's first baseline as its measure reports it
// (the bottom border edge for an item that reports none, and for nested containers).
//
// Rounding rule: every edge is placed on the whole pixel nearest to its absolute position from
// the root's top-left corner, halves rounded up (floor(v + 0.5)). A node's rounded location is
// its rounded left/top edge less its parent's, and its rounded size the distance between its
// rounded edges, so neighbours that touch before rounding still touch after it and a row of
// items never gains or loses a pixel in total.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace vellox::flexbox {

enum class Direction : uint8_t { Row = 0, RowReverse = 1, Column = 2, ColumnReverse = 3 };
enum class Wrap : uint8_t { NoWrap = 0, Wrap = 1, WrapReverse = 2 };
enum class Justify : uint8_t {
    FlexStart = 0,
    FlexEnd = 1,
    Center = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5
};
enum class Align : uint8_t { Stretch = 0, FlexStart = 1, FlexEnd = 2, Center = 3, Baseline = 4 };

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
};

// The settings of one node. Container settings act on a node's children; item settings on the
// node as a child of its container.
struct Style {
    // As a container.
    Direction direction = Direction::Row;
    Wrap wrap = Wrap::NoWrap;
    Justify justify_content = Justify::FlexStart;
    Align align_items = Align::Stretch;
    float gap = 0;  // between items on a line and between lines alike
    // As an item.
    Edges margin;
    float grow = 0;
    float shrink = 1;
    std::optional<float> basis;  // absent: auto (the main size, else the content size)
    // Both roles: a fixed border-box size; absent is auto.
    std::optional<float> width;
    std::optional<float> height;
};

// Space offered along one axis: a definite length, or a request for the min-content or
// max-content size.
struct AvailableSpace {
    enum class Kind : uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0;  // only for Definite

    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
    bool is_definite() const { return kind == Kind::Definite; }
    bool operator==(const AvailableSpace&) const = default;
};

struct KnownSize {
    std::optional<float> width, height;
    bool operator==(const KnownSize&) const = default;
};

struct AvailableSize {
    AvailableSpace width, height;
    bool operator==(const AvailableSize&) const = default;
};

struct Size {
    float width = 0, height = 0;
    // From the top border edge down to the item's first line of text; absent when it has none.
    std::optional<float> first_baseline;
};

// Sizes the leaves. Called synchronously inside compute_layout, possibly several times for one
// leaf with different requests. `context` is the value the leaf was added with. A known
// dimension is the one the engine has already decided; the answer for it is ignored. The first
// baseline is read only when the width is known.
class Measure {
public:
    virtual ~Measure() = default;
    virtual Size measure(KnownSize known, AvailableSize available, std::optional<size_t> context) = 0;
};

// Where a node ended up, relative to its parent's top-left corner (the root's relative to the
// available space's origin).
struct Layout {
    float x = 0, y = 0, width = 0, height = 0;
};

using NodeId = size_t;

struct Node {
    Style style;
    std::vector<NodeId> children;
    std::optional<size_t> context;
    bool is_leaf = true;
    Layout unrounded;
    Layout rounded;
};

// The nodes of one layout. Children are added before their container; ids index `nodes`.
struct Tree {
    std::vector<Node> nodes;
};

NodeId add_leaf(Tree& tree, const Style& style, std::optional<size_t> context);
// A container, even when `children` is empty. Each child must already be in the tree and have
// no other parent (a broken invariant aborts).
NodeId add_container(Tree& tree, const Style& style, std::vector<NodeId> children);

// Lays out the subtree of `root` in `available` space, calling `measure` for its leaves, and
// fills every node's `unrounded` and `rounded` layouts. A root without a fixed width takes a
// definite available width, as a block-level box does; otherwise its size comes from its items.
// `measure` is borrowed for the call.
void compute_layout(Tree& tree, NodeId root, AvailableSize available, Measure& measure);

}  // namespace vellox::flexbox
