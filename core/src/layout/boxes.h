#pragma once
// The box tree: what box generation makes of the styled tree and what the layout algorithms
// walk. Boxes borrow nothing from the styled tree (styles are shared immutable handles), own
// their children, and are dropped before a layout run returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include "layout/values.h"

namespace vellox::layout {

struct LayoutBox;
struct InlineItem;

// The font-size declarations between a paragraph's box and one of its texts: the inline
// elements whose own font-size differs from the one they inherited, outermost first. Applied
// in order to the box's resolved size, they give the text's size. Shared by the texts of one
// inline element.
using FontSteps = std::vector<style::ComputedStyle>;
using FontStepsRef = std::shared_ptr<const FontSteps>;

// The internal link an inline text belongs to when a link sits in running text.
struct InlineLink {
    std::string target;  // without the leading "#"
    uint32_t id = 0;     // the link element's id
};

// Styles resolved against their bases, remembered for one layout run: many boxes and texts
// share one computed style (every cell of a long table). Keyed by the identity of the shared
// computed style, the font steps, the registry and the bases; all of them live as long as the
// run that owns the memo, so a key never outlives what it names. Results are identical
// without it.
struct StyleMemo {
    struct Key {
        const void* style;
        const void* steps;
        const void* registry;  // set for texts, whose entry also holds the selected face
        float font_size;
        float width;
        FontSizeRule rule;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Entry {
        BoxStyle style;
        const text::FontFace* face = nullptr;
    };
    std::unordered_map<Key, Entry, KeyHash> entries;
};

// A box's resolved style, filled on the first request (see LayoutBox::resolved).
struct StyleCache {
    enum class State : uint8_t { Empty, Uncacheable, Cached };
    State state = State::Empty;
    std::optional<BoxStyle> style;
};

struct BoxKind {
    struct Blocks {
        std::vector<LayoutBox> boxes;  // flow order
    };
    struct Inline {
        std::vector<InlineItem> items;  // possibly none
    };
    struct Flex {
        std::vector<LayoutBox> items;
    };
    struct Table {
        std::vector<LayoutBox> rows;  // rows and row groups
    };
    struct Special {
        node::TKind kind = node::TKind::Footnote;
    };
    std::variant<Blocks, Inline, Flex, Table, Special> value;
};

struct LayoutBox {
    std::vector<node::Attr> attrs;  // empty for the root and anonymous boxes
    std::optional<std::string> image;
    bool image_from_img = false;     // image came from an img src, not a background-image
    std::optional<std::string> alt;  // present exactly for img elements
    BoxKind kind;
    style::ComputedStyle style;
    mutable StyleCache cache;
    uint32_t id = 0;
    Role role = Role::None;
    uint8_t heading_level = 0;
    Display display = Display::Block;
    // Inherit when the box's font-size is the one its parent handed down, not its own.
    FontSizeRule font_rule = FontSizeRule::Apply;
    // The box's natural width, remembered with what it was measured against (registry, image
    // resolver, page height, parent font size): nested tables and flex containers ask for it again and again.
    struct NaturalWidthMemo {
        const void* registry = nullptr;
        const void* images = nullptr;  // null for a resolver that knows no images
        const std::type_info* images_type = nullptr;
        std::optional<float> page_height;
        float parent_font_size = 0;
        float width = 0;
    };
    mutable std::optional<NaturalWidthMemo> natural;
    // Measurements of the box as a flex item, remembered with what they were measured against
    // like `natural`: its min-content width and its heights at the widths it was laid out at.
    // Measuring records no diagnostics and draws nothing, so a remembered answer is exact;
    // nested flex containers would otherwise measure their subtrees exponentially often.
    struct MeasureMemo {
        const void* registry = nullptr;
        const void* images = nullptr;
        std::optional<float> page_height;
        struct MinContent {
            float parent_font_size = 0, width = 0;
        };
        // One per GiveWay setting (see layout_flex): what a box needs depends on how far the
        // rows inside it give way.
        std::optional<MinContent> min_content[3];
        struct Height {
            float parent_font_size = 0, width = 0, height = 0;
            std::optional<float> page_right;      // the edge its tables kept to
            std::optional<float> first_baseline;  // from the top border edge
        };
        std::vector<Height> heights;
    };
    mutable std::unique_ptr<MeasureMemo> measured;

    // The box's resolved style through its cache. A style without relative units and with a
    // px font size is stored on the first request and served for any bases afterwards.
    // `memo` serves styles that other boxes of the run resolved with the same bases.
    static BoxStyle resolved(const LayoutBox& box, float parent_font_size, float containing_width,
                             StyleMemo* memo = nullptr);

    LayoutBox() = default;
    LayoutBox(LayoutBox&&) noexcept = default;
    LayoutBox& operator=(LayoutBox&&) noexcept = default;
    LayoutBox(const LayoutBox&) = delete;
    LayoutBox& operator=(const LayoutBox&) = delete;
};

struct InlineItem {
    struct Text {
        std::string text;            // verbatim
        style::ComputedStyle style;  // of the containing element; empty at the top level
        uint32_t id = 0;
        FontStepsRef font_steps;                 // null: the paragraph box's own size
        std::shared_ptr<const InlineLink> link;  // set inside a link in running text
        // A forced line break (`br`): no text; `style` is the br's own, so an empty line it
        // ends takes the height of the br's font.
        bool is_break = false;
    };
    struct Box {
        // Held apart: a paragraph's items are mostly texts, and a box is ten times their size.
        std::unique_ptr<LayoutBox> box;  // never null
        FontStepsRef font_steps;         // in force where the box sits; used when a link is inlined
    };
    struct Marker {
        std::optional<std::string> name;  // anchors only
        uint32_t id = 0;
        node::TKind kind = node::TKind::Footnote;
    };
    std::variant<Text, Box, Marker> value;
};

// `display` of the box is the element's; `font_rule` Inherit unless the element declares its
// own font-size.
LayoutBox build_block_box(const style::StyledElement& element, uint32_t& counter);
// The content of one flow: Inline when no child is block-level, else Blocks with runs of
// paragraph content wrapped in anonymous paragraph boxes.
BoxKind build_flow(const std::vector<style::StyledNode>& nodes, const style::ComputedStyle& parent_style,
                   uint32_t& counter);
std::optional<std::string> internal_link_href(const std::vector<node::Attr>& attrs);

// The font size inside the inline elements of `steps`, starting from a paragraph box's size.
float font_size_through(const FontStepsRef& steps, float paragraph_font_size);

// The role and heading level an element name gives.
std::pair<Role, uint8_t> role_of(const node::Tag& tag);

}  // namespace vellox::layout
