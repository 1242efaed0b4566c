// The entry operations: the top-level styled nodes of one flow, under an invisible root box,
// into the root fragment. The box tree lives only for the run.

#include "layout/block.h"

namespace vellox::layout {

// The root's font size: em values of top-level boxes resolve against it.
constexpr float root_font_size = 16.0f;

Fragment layout_with_images(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                            const LayoutContext& ctx, error::Diagnostics& diags, float width) {
    uint32_t counter = 1;
    const style::ComputedStyle empty;
    LayoutBox root;
    root.kind = build_flow(nodes, empty, counter);
    root.id = 0;
    root.role = Role::Div;
    root.display = Display::Block;
    StyleMemo styles;
    const LayoutEnv env{registry, ctx, diags, &styles};
    return layout_box(root, env, 0, 0, width, root_font_size);
}

Fragment layout(const std::vector<style::StyledNode>& nodes, const text::FontRegistry& registry,
                error::Diagnostics& diags, float width) {
    const image::NoImages no_images;
    const LayoutContext ctx{std::nullopt, no_images};
    return layout_with_images(nodes, registry, ctx, diags, width);
}

}  // namespace vellox::layout
