// Stand-in for table and flex layout until their own engines land: such boxes are laid out as
// plain blocks, their rows or items stacked one below another.
// TODO: replaced by the table and flex layouts (rows and columns, the flexbox engine); no test
// relies on this stacking.

#include "layout/dispatch.h"

namespace vellox::layout {

ContentLayout layout_table(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                           float content_left, float content_top, float content_width) {
    const auto& rows = std::get<BoxKind::Table>(box.kind.value).rows;
    return layout_blocks(rows, style, env, content_left, content_top, content_width);
}

ContentLayout layout_flex(const LayoutBox& box, const BoxStyle& style, const LayoutEnv& env,
                          float content_left, float content_top, float content_width) {
    const auto& items = std::get<BoxKind::Flex>(box.kind.value).items;
    return layout_blocks(items, style, env, content_left, content_top, content_width);
}

}  // namespace vellox::layout
