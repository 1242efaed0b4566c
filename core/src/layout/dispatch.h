#pragma once
// The layouts that block layout hands tables and flex containers to. Each receives the box,
// its resolved style, the run's environment and the content box's left, top and width, and
// returns the children (one fragment per table row, or per flex item, in item order) and the
// content height. Block layout then builds the box's own fragment around them.
//
// What these layouts build on: LayoutBox::resolved (pass env.styles) and resolve_box_style for
// styles, layout_box_sized for cells and items, natural_width for automatic sizes (it takes the
// environment, so measuring passes decide whether images are probed), build_runs and
// layout_paragraph for text measured directly, and Fragment::translate to move results.

#include <vector>

#include "layout/block.h"

namespace vellox::layout {

ContentLayout layout_table(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                           float content_left, float content_top, float content_width);

ContentLayout layout_flex(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                          float content_left, float content_top, float content_width);

// The narrowest border-box width the box's content allows (its widest unbreakable word, image
// or fixed-width box), under the font size it is drawn at; remembered on the box.
float min_content_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size);

// The narrowest a table cell's column can be with its words cut.
float cut_floor(const LayoutBox& cell, float font_size, const LayoutEnv& env);

// The narrowest border-box width the box's content allows, whatever width the box asks for.
float content_min_border_width(const LayoutBox& box, const LayoutEnv& env, float parent_font_size);

// The narrowest a table cell's column can be: its min_content_border_width, and never less than
// its content's narrowest, whatever width the cell asks for.
float cell_min_content_width(const LayoutBox& cell, const LayoutEnv& env, float parent_font_size);

}  // namespace vellox::layout
