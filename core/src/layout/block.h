#pragma once
// Block layout: one box and everything inside it into a Fragment. Table cells and flex items
// are laid out through layout_box_sized, since their widths come from the table columns and
// the flex engine rather than from their own width properties.

#include "layout/boxes.h"
#include "layout/inline.h"

namespace vellox::layout {

// Less than this past the page's edge is float rounding, not content the page cuts off.
constexpr float edge_tolerance = 0.5f;

// The children a box's kind produced and the height of its content.
struct ContentLayout {
    std::vector<Fragment> children;
    float height = 0;
};

// Lays out `box` with its border box's top-left corner at (x, y) (the caller has added the
// box's margins) inside a containing content width of `available_width`; `parent_font_size`
// is the em base of the box's own font-size (16 for the root). An `img` box whose image is
// found becomes a single image fragment.
Fragment layout_box(const LayoutBox& box, const LayoutEnv& env, float x, float y, float available_width,
                    float parent_font_size);

// Lays out `box` at border-box width `width` with the style the caller resolved. The fragment
// has exactly this x, y and width.
Fragment layout_box_sized(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env, float x, float y,
                          float width);

// Stacks `boxes` as a block flow at the content box (left, top, width): vertical margins of
// siblings collapse to the larger, the first child's top margin stays inside, the last
// child's bottom margin is dropped, and a child of height 0 lets margins collapse through it.
ContentLayout layout_blocks(const std::vector<LayoutBox>& boxes, const BoxStyle& style, const LayoutEnv& env,
                            float content_left, float content_top, float content_width);

// The width `box` takes when nothing constrains it: borders, paddings and the content on
// unbroken lines (or the widest child), or the size a found `img` is drawn at when nothing
// narrows it. Looks images up through env.ctx.images; reports nothing. `parent_font_size` is
// the em base of the box's own font-size; pass the size the box will be laid out under (the
// container's), so that it is measured at the size it is drawn at. Children are measured under
// the box's own size.
float natural_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size = 16.0f);

}  // namespace vellox::layout
